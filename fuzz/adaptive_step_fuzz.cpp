// The adaptive step of method 10 over arbitrary packed bytes; and the step
// with its fast path against the same step alone, call by call, over the
// same division.
// Settings: the byte that stale table entries hold.
#include <vector>

#include "decoders.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes stream = in.payload();
    fuzzing::adaptiveDecode(stream, plan, staleFill);
    std::vector<uint8_t> record(sizeof(AdaptiveState), staleFill);
    adaptiveInit(dos::FarPtr<AdaptiveState>(reinterpret_cast<AdaptiveState*>(record.data())));
    fuzzing::adaptiveFastAgainstAlone(record, stream, plan);
    return 0;
}
