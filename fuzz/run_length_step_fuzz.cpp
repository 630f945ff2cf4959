// The method-3 expander over arbitrary packed bytes.
// Settings: the byte the previous member's last literal left in lastByte.
#include "decoders.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t lastByteBefore = in.setting();
    const fuzzing::Bytes plan = in.plan();
    fuzzing::runLengthDecode(in.payload(), plan, lastByteBefore);
    return 0;
}
