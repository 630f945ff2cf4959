// The run-length encoder against the method-3 expander: the packed form reads
// back as the data, whatever lastByte the expander starts with.
// Settings: the expander's lastByte before the member.
#include "decoders.h"
#include "fuzz_input.h"
#include "pack/run_length_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t lastByteBefore = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes original = in.payload();
    fuzzing::require(fuzzing::runLengthDecode(pack::runLengthEncode(original), plan, lastByteBefore) == original);
    return 0;
}
