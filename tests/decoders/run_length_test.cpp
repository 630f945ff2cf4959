// The method-3 expander and the run-length rule: single calls, the call-by-call
// behaviour with limited space, escapes split across chunks, and feeding one
// byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decoders/run_length.h"
#include "support/test_support.h"

namespace {

using sfxtest::Bytes;
using sfxtest::hex;

struct Call {
    uint16_t consumed;
    uint16_t produced;
    StepResult result;
};

// Drives runLengthStep the way the decode loop does: each chunk offered from
// its first unconsumed byte until consumed, finalInput on the last one, then
// calls with no input until the step reports the member complete. Every call
// is offered at most space bytes.
struct Expansion {
    Bytes output;
    std::vector<Call> calls;
};

Expansion expand(const std::vector<Bytes>& chunks, uint16_t space, size_t inputPerCall = 0xFFFF) {
    Expansion run;
    StepResult result = STEP_MORE;
    for (size_t c = 0; c < chunks.size() && result != STEP_DONE; ++c) {
        const Bytes& chunk = chunks[c];
        size_t position = 0;
        do {
            const size_t offeredInput = std::min(chunk.size() - position, inputPerCall);
            // With one byte offered at a time, the chunk's end is the member's
            // end only when its last byte is offered.
            const bool last = c + 1 == chunks.size() && position + offeredInput == chunk.size();
            uint16_t inputCount = static_cast<uint16_t>(offeredInput);
            uint16_t outputCount = space;
            Bytes out(space, 0xEE);
            result = runLengthStep(dos::FarPtr<const uint8_t>(chunk.data() + position), inputCount,
                                   dos::FarPtr<uint8_t>(out.data()), outputCount, last ? 1 : 0);
            EXPECT_LE(inputCount, offeredInput);
            EXPECT_LE(outputCount, space);
            run.calls.push_back({inputCount, outputCount, result});
            run.output.insert(run.output.end(), out.begin(), out.begin() + outputCount);
            position += inputCount;
            if (run.calls.size() > 100000) {
                ADD_FAILURE() << "the step never finishes";
                return run;
            }
        } while (result != STEP_DONE && (position < chunk.size() || c + 1 == chunks.size()));
    }
    return run;
}

Bytes repeated(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct RuleCase {
    const char* what;
    Bytes packed;
    Bytes expanded;
};

std::vector<RuleCase> ruleCases() {
    return {
        {"a run of five", hex("41 90 05"), repeated(0x41, 5)},
        {"an escaped 0x90 is never repeated", hex("41 90 00 90 03"), hex("41 90 41 41")},
        {"a count of 1 adds nothing", hex("41 90 01"), hex("41")},
        {"a count of 2 adds one copy", hex("41 90 02 42"), hex("41 41 42")},
        {"escaped 0x90 alone", hex("90 00"), hex("90")},
        {"escaped 0x90 twice", hex("90 00 90 00"), hex("90 90")},
        {"the longest run", hex("41 90 FF"), repeated(0x41, 255)},
        {"two markers after one literal", hex("41 90 FF 90 FF"), repeated(0x41, 509)},
        {"a count byte of 0x90 is a count, not an escape", hex("41 90 90 42"), concat({repeated(0x41, 144), hex("42")})},
        {"a lone trailing escape is dropped", hex("41 42 90"), hex("41 42")},
        {"no input at all", {}, {}},
        {"literals only", hex("00 01 FF 8F 91"), hex("00 01 FF 8F 91")},
        {"runs of different bytes", hex("61 90 03 62 90 04 61"), hex("61 61 61 62 62 62 62 61")},
    };
}

TEST(RunLengthStep, RuleInOneCall) {
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.what);
        runLengthReset();
        const Expansion run = expand({c.packed}, STEP_OUTPUT_LIMIT);
        EXPECT_EQ(run.output, c.expanded);
        ASSERT_EQ(run.calls.size(), 1u);
        EXPECT_EQ(run.calls[0].consumed, c.packed.size());
        EXPECT_EQ(run.calls[0].result, STEP_DONE);
    }
}

TEST(RunLengthStep, LimitedSpaceCallByCall) {
    runLengthReset();
    const Bytes packed = hex("41 90 FF 42");
    const Expansion run = expand({packed}, 100);
    ASSERT_EQ(run.calls.size(), 3u);
    // 0x41 and 99 copies, 155 owed; then 100 owed copies without taking the
    // 0x42; then the last 55 copies and 0x42.
    const Call expected[] = {{3, 100, STEP_MORE}, {0, 100, STEP_MORE}, {1, 56, STEP_DONE}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.calls[i].consumed, expected[i].consumed);
        EXPECT_EQ(run.calls[i].produced, expected[i].produced);
        EXPECT_EQ(run.calls[i].result, expected[i].result);
    }
    EXPECT_EQ(run.output, concat({repeated(0x41, 255), hex("42")}));
}

TEST(RunLengthStep, OwedCopiesHoldTheMemberBackUntilWritten) {
    runLengthReset();
    // All input consumed with finalInput set, but copies still owed.
    const Bytes packed = hex("41 90 80");
    uint16_t inputCount = 3;
    uint16_t outputCount = 50;
    Bytes out(50);
    EXPECT_EQ(runLengthStep(dos::FarPtr<const uint8_t>(packed.data()), inputCount, dos::FarPtr<uint8_t>(out.data()),
                            outputCount, 1),
              STEP_MORE);
    EXPECT_EQ(inputCount, 3);
    EXPECT_EQ(outputCount, 50);
    inputCount = 0;
    outputCount = 50;
    EXPECT_EQ(runLengthStep(dos::FarPtr<const uint8_t>(packed.data()), inputCount, dos::FarPtr<uint8_t>(out.data()),
                            outputCount, 1),
              STEP_MORE);
    EXPECT_EQ(outputCount, 50);
    inputCount = 0;
    outputCount = 50;
    EXPECT_EQ(runLengthStep(dos::FarPtr<const uint8_t>(packed.data()), inputCount, dos::FarPtr<uint8_t>(out.data()),
                            outputCount, 1),
              STEP_DONE);
    EXPECT_EQ(outputCount, 28);  // 128 in all
}

TEST(RunLengthStep, EscapeSplitAcrossChunksGivesTheSameBytes) {
    for (const RuleCase& c : ruleCases()) {
        for (size_t split = 1; split < c.packed.size(); ++split) {
            SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
            runLengthReset();
            const Bytes front(c.packed.begin(), c.packed.begin() + static_cast<ptrdiff_t>(split));
            const Bytes back(c.packed.begin() + static_cast<ptrdiff_t>(split), c.packed.end());
            EXPECT_EQ(expand({front, back}, STEP_OUTPUT_LIMIT).output, c.expanded);
        }
    }
}

TEST(RunLengthStep, OneByteAtATimeEqualsOneCall) {
    std::vector<Bytes> inputs;
    for (const RuleCase& c : ruleCases()) inputs.push_back(c.packed);
    inputs.push_back(hex("41 90 FF 42"));
    inputs.push_back(hex("00 90 00 90 05 90 00 90 00 7A 90 FF 90 02 90"));
    for (const Bytes& packed : inputs) {
        SCOPED_TRACE(::testing::PrintToString(packed));
        runLengthReset();
        const Bytes whole = expand({packed}, 0xFFFF).output;
        runLengthReset();
        const Expansion trickle = expand({packed}, 1, 1);
        EXPECT_EQ(trickle.output, whole);
        EXPECT_EQ(trickle.calls.back().result, STEP_DONE);
    }
}

TEST(RunLengthReset, KeepsLastByteButDropsPendingEscape) {
    struct Case {
        const char* what;
        Bytes first;
        Bytes second;
        Bytes secondExpanded;
    };
    const Case cases[] = {
        // The marker at the start of a member repeats the previous member's last literal.
        {"lastByte carries over", hex("43"), hex("90 03"), hex("43 43")},
        // The first member's trailing escape is dropped, not applied to the next.
        {"pending escape is cleared", hex("41 90"), hex("05"), hex("05")},
        // An escaped 0x90 at the end of a member is no literal: the run repeats the one before it.
        {"an escaped 0x90 never carries over", hex("41 90 00"), hex("90 03"), hex("41 41")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runLengthReset();
        expand({c.first}, STEP_OUTPUT_LIMIT);
        runLengthReset();
        EXPECT_EQ(expand({c.second}, STEP_OUTPUT_LIMIT).output, c.secondExpanded);
    }
}

TEST(RunLengthReset, ClearsCopiesStillOwed) {
    runLengthReset();
    const Bytes packed = hex("41 90 FF");
    uint16_t inputCount = 3;
    uint16_t outputCount = 21;
    Bytes out(21);
    runLengthStep(dos::FarPtr<const uint8_t>(packed.data()), inputCount, dos::FarPtr<uint8_t>(out.data()), outputCount,
                  1);
    runLengthReset();
    EXPECT_EQ(expand({hex("42")}, STEP_OUTPUT_LIMIT).output, hex("42"));
}

}  // namespace
