// The LZW step over arbitrary code streams, with every ceiling from 0 to 13
// and with and without the run-length stage.
// Settings: ceiling (low 4 bits, taken modulo 14) and run-length stage (bit
// 4); the byte that stale table entries hold.
#include "decoders.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t choice = in.setting();
    const uint16_t ceiling = static_cast<uint16_t>((choice & 0x0F) % (MAX_CODE_WIDTH + 1));
    const uint16_t runLengthStage = (choice >> 4) & 1;
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    fuzzing::lzwDecode(in.payload(), plan, ceiling, runLengthStage, staleFill);
    return 0;
}
