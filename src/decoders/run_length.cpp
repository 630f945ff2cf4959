// The method-3 expander: the run-length rule applied straight to the packed
// bytes. Its mode (normal or escape pending) and what it still owes live in
// the three words of one RunLengthState in static storage; every method-3
// member is expanded in turn, never two at a time.
#include "decoders/run_length.h"

namespace {

// lastByte starts at 0: a run marker before the first literal of the first
// member repeats 0 (such data is damaged, and the CRC tells).
RunLengthState expander = {0, 0, 0};

}  // namespace

void runLengthReset() {
    // lastByte stays: it is the last literal of the previous method-3 member.
    expander.escapePending = 0;
    expander.repeatCount = 0;
}

StepResult runLengthStep(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                         uint16_t& outputCount, uint16_t finalInput) {
    RunLengthState rule = expander;
    uint16_t inputLeft = inputCount;
    uint16_t spaceLeft = outputCount;

    // Copies owed from the last call come before any further source byte.
    if (rule.repeatCount != 0) runLengthWriteOwed(rule, output, spaceLeft);
    // A take that leaves copies owed has used up the space, so the space
    // test also keeps source bytes back while anything is owed.
    while (spaceLeft != 0 && inputLeft != 0) {
        runLengthTake(rule, *input, output, spaceLeft);
        ++input;
        --inputLeft;
    }

    inputCount = static_cast<uint16_t>(inputCount - inputLeft);
    outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
    expander = rule;
    // A pending escape does not hold the member back: a lone trailing 0x90
    // is dropped.
    return (inputLeft == 0 && finalInput != 0 && rule.repeatCount == 0) ? STEP_DONE : STEP_MORE;
}
