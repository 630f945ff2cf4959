#pragma once
// The run-length rule, shared by the method-3 expander and the run-length
// stages of the LZW (method 8) and adaptive (method 10) decoders.
//
//   source bytes          written                       lastByte afterwards
//   b (not 0x90)          b                             b
//   0x90 0x00             one 0x90                      unchanged
//   0x90 n (1..255)       n - 1 copies of lastByte      unchanged
//
// So after a literal b, the marker 0x90 n makes a run of n bytes b in all.

#include <stdint.h>

#include "dos/far_ptr.h"
#include "extract/decoder_step.h"

constexpr uint8_t RUNLENGTH_ESCAPE = 0x90;

// Three 16-bit words, in this order. The method-3 expander keeps one in static
// storage; the other decoders keep the same three fields inside their state
// records and copy them into one of these while a step runs.
struct RunLengthState {
    uint16_t escapePending;  // escape seen, its count byte awaited
    uint16_t lastByte;       // low 8 bits: the byte a run repeats
    uint16_t repeatCount;    // copies of lastByte still owed, 0 to 254
};
static_assert(sizeof(RunLengthState) == 6, "three 16-bit words");

void runLengthReset();
StepResult runLengthStep(dos::FarPtr<const uint8_t> input, uint16_t& inputCount,
                         dos::FarPtr<uint8_t> output, uint16_t& outputCount, uint16_t finalInput);

// Rule step 3: writes as many owed copies of lastByte as the space allows.
inline void runLengthWriteOwed(RunLengthState& rule, dos::FarPtr<uint8_t>& output, uint16_t& spaceLeft) {
    const uint16_t count = rule.repeatCount < spaceLeft ? rule.repeatCount : spaceLeft;
    const uint8_t repeated = static_cast<uint8_t>(rule.lastByte);
    for (uint16_t i = 0; i < count; ++i) *output++ = repeated;
    rule.repeatCount = static_cast<uint16_t>(rule.repeatCount - count);
    spaceLeft = static_cast<uint16_t>(spaceLeft - count);
}

// Rule step 2: takes one source byte. Call only with spaceLeft of at least 1
// and nothing owed; what does not fit stays owed in repeatCount.
inline void runLengthTake(RunLengthState& rule, uint8_t source, dos::FarPtr<uint8_t>& output,
                          uint16_t& spaceLeft) {
    if (rule.escapePending != 0) {
        rule.escapePending = 0;
        if (source == 0) {
            *output++ = RUNLENGTH_ESCAPE;
            --spaceLeft;
        } else {
            rule.repeatCount = static_cast<uint16_t>(source - 1);
            runLengthWriteOwed(rule, output, spaceLeft);
        }
    } else if (source == RUNLENGTH_ESCAPE) {
        rule.escapePending = 1;
    } else {
        rule.lastByte = source;
        *output++ = source;
        --spaceLeft;
    }
}
