// The adaptive step of method 10 over arbitrary packed bytes.
// Settings: the byte that stale table entries hold.
#include "decoders.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    fuzzing::adaptiveDecode(in.payload(), plan, staleFill);
    return 0;
}
