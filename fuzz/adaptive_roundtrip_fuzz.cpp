// Method 10 packing against the adaptive decoder, whatever an earlier member
// left in the tables.
// Settings: the byte of stale table entries.
#include "decoders.h"
#include "fuzz_input.h"
#include "pack/adaptive_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes original = in.payload();
    fuzzing::require(fuzzing::adaptiveDecode(pack::adaptivePackMethod10(original), plan, staleFill) == original);
    return 0;
}
