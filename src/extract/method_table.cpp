/*
 * Fits the run-length, LZW and adaptive decoders to one pair of signatures, so that a caller can
 * look up a method, provide methodStateSize() bytes, call init once per member and then step. The
 * adapters keep nothing themselves: they cast the state area to the decoder's type and drop
 * arguments it does not take.
 */
#include "extract/method_table.h"

#include "archive/records.h"
#include "decoders/adaptive.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"

namespace {

void initRunLength(dos::FarPtr<uint8_t>, uint8_t) { runLengthReset(); }

StepResult stepRunLength(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                         uint16_t& outputCount, dos::FarPtr<uint8_t>, uint16_t finalInput) {
    return runLengthStep(input, inputCount, output, outputCount, finalInput);
}

void initLzwWithCeiling(dos::FarPtr<uint8_t> state, uint8_t ceiling) { lzwInit(state.as<LzwState>(), ceiling, 1); }

void initLzw13(dos::FarPtr<uint8_t> state, uint8_t) { lzwInit(state.as<LzwState>(), MAX_CODE_WIDTH, 0); }

// Serves both LZW methods, whose differences are settled by their init functions alone.
StepResult stepLzw(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                   uint16_t& outputCount, dos::FarPtr<uint8_t> state, uint16_t finalInput) {
    return lzwStep(input, inputCount, output, outputCount, state.as<LzwState>(), finalInput);
}

void initAdaptive(dos::FarPtr<uint8_t> state, uint8_t) { adaptiveInit(state.as<AdaptiveState>()); }

StepResult stepAdaptive(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                        uint16_t& outputCount, dos::FarPtr<uint8_t> state, uint16_t finalInput) {
    return adaptiveStep(input, inputCount, output, outputCount, state.as<AdaptiveState>(), finalInput);
}

}  // namespace

// Keep METHOD_COUNT equal to the rows: a row too few leaves a zero-filled entry that findMethod
// still searches.
const MethodEntry METHOD_TABLE[METHOD_COUNT] = {
    {METHOD_STORED, false, "stored", nullptr, nullptr},
    {METHOD_RUNLENGTH, false, "rle", initRunLength, stepRunLength},
    {METHOD_LZW_RUNLENGTH, true, "lzw8", initLzwWithCeiling, stepLzw},
    {METHOD_LZW13, false, "lzw9", initLzw13, stepLzw},
    {METHOD_ADAPTIVE, false, "adaptive", initAdaptive, stepAdaptive},
};

const MethodEntry* findMethod(uint8_t method) {
    for (uint16_t i = 0; i < METHOD_COUNT; ++i)
        if (METHOD_TABLE[i].method == method) return &METHOD_TABLE[i];
    return nullptr;
}

// Only the upper bound is tested: 5 passes as 9 does, 14 fails.
bool ceilingIsAccepted(uint8_t ceiling) { return ceiling <= MAX_CODE_WIDTH; }

uint16_t methodStateSize() {
    // Either decoder may be given the same area, so the larger state decides.
    return sizeof(LzwState) > sizeof(AdaptiveState) ? static_cast<uint16_t>(sizeof(LzwState))
                                                    : static_cast<uint16_t>(sizeof(AdaptiveState));
}
