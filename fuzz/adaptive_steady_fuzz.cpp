// The adaptive step of method 10 over arbitrary packed bytes that carry on a
// member already in its steady state: shared mode, 13-bit codes, the table
// full, as the first part of steady_member.h leaves the record; and from
// there the step with its fast path against the same step alone, call by
// call, over the same division.
#include <algorithm>
#include <vector>

#include "decoders.h"
#include "fuzz_input.h"
#include "steady_member.h"

namespace {

// The record after the member's bytes up to its cut, taken once.
const std::vector<uint8_t>& steadyRecord() {
    static const std::vector<uint8_t> record = [] {
        const fuzzing::SteadyMember member = fuzzing::steadyMember();
        fuzzing::StateBlock<AdaptiveState> block(0);
        block.makeStale();
        adaptiveInit(block.far());
        fuzzing::Bytes out(STEP_OUTPUT_LIMIT);
        size_t position = 0;
        while (position < member.cut) {
            uint16_t inputCount = static_cast<uint16_t>(std::min<size_t>(member.cut - position, 65024));
            uint16_t outputCount = STEP_OUTPUT_LIMIT;
            const dos::FarPtr<const uint8_t> input(member.packed.data() + position);
            const StepResult result =
                adaptiveStep(input, inputCount, dos::FarPtr<uint8_t>(out.data()), outputCount, block.far(), 0);
            fuzzing::require(result == STEP_MORE);
            position += inputCount;
        }
        const AdaptiveState& state = *dos::hostPointer(block.far());
        fuzzing::require(state.mode == MODE_SHARED && state.codeWidth == 13 && state.lastEntry == ADAPTIVE_LAST_ENTRY);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&state);
        return std::vector<uint8_t>(bytes, bytes + sizeof(AdaptiveState));
    }();
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes stream = in.payload();
    fuzzing::adaptiveDecodeFrom(steadyRecord(), stream, plan);
    fuzzing::adaptiveFastAgainstAlone(steadyRecord(), stream, plan);
    return 0;
}
