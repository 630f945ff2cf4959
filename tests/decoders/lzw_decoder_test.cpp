// The LZW decoder of methods 8 and 9 driven through its step, byte for byte:
// hand-made code streams (each also checked against an outside .Z reader where
// it is a valid stream), offered in pieces as the member decode loop offers
// them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decoders/lzw.h"
#include "pack/lzw_encoder.h"
#include "support/test_support.h"

namespace {

using dos::FarPtr;
using sfxtest::Bytes;
using sfxtest::hex;

constexpr size_t STATE_AREA_SIZE = 40214;

// 256 nine-bit codes 0, 1, ..., 255 in 32 full groups of 9 bytes: they
// define entries 256 to 511, so the next code is read with the width rule's
// next width.
const char* const CODES_0_TO_255 =
    "00 02 08 18 40 A0 80 81 03 08 12 28 58 C0 A0 81 83 07 10 22 48 98 40 A1 82 85 0B "
    "18 32 68 D8 C0 A1 83 87 0F 20 42 88 18 41 A2 84 89 13 28 52 A8 58 C1 A2 85 8B 17 "
    "30 62 C8 98 41 A3 86 8D 1B 38 72 E8 D8 C1 A3 87 8F 1F 40 82 08 19 42 A4 88 91 23 "
    "48 92 28 59 C2 A4 89 93 27 50 A2 48 99 42 A5 8A 95 2B 58 B2 68 D9 C2 A5 8B 97 2F "
    "60 C2 88 19 43 A6 8C 99 33 68 D2 A8 59 C3 A6 8D 9B 37 70 E2 C8 99 43 A7 8E 9D 3B "
    "78 F2 E8 D9 C3 A7 8F 9F 3F 80 02 09 1A 44 A8 90 A1 43 88 12 29 5A C4 A8 91 A3 47 "
    "90 22 49 9A 44 A9 92 A5 4B 98 32 69 DA C4 A9 93 A7 4F A0 42 89 1A 45 AA 94 A9 53 "
    "A8 52 A9 5A C5 AA 95 AB 57 B0 62 C9 9A 45 AB 96 AD 5B B8 72 E9 DA C5 AB 97 AF 5F "
    "C0 82 09 1B 46 AC 98 B1 63 C8 92 29 5B C6 AC 99 B3 67 D0 A2 49 9B 46 AD 9A B5 6B "
    "D8 B2 69 DB C6 AD 9B B7 6F E0 C2 89 1B 47 AE 9C B9 73 E8 D2 A9 5B C7 AE 9D BB 77 "
    "F0 E2 C9 9B 47 AF 9E BD 7B F8 F2 E9 DB C7 AF 9F BF 7F ";

Bytes bytesUpTo255() {
    Bytes bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeated(uint8_t value, size_t count) {
    return Bytes(count, value);
}

struct Call {
    uint16_t offered;
    uint16_t consumed;
    uint16_t space;
    uint16_t produced;
    StepResult result;
};

struct Decoded {
    Bytes output;
    std::vector<Call> calls;
    std::set<uint16_t> resumeStates;  // resumeState before each call and after each that returned 0
    bool finished = false;
};

struct Drive {
    size_t chunk = 65535;      // bytes read per chunk, as the loop reads them
    uint16_t space = 4096;     // output space per call
    bool moveInput = false;    // offer the unconsumed bytes at a new address every call
    uint8_t areaFill = 0xA5;   // what the state area held before lzwInit
};

// Drives lzwStep as the member decode loop does: a chunk is offered again
// from its first unconsumed byte until it is consumed, and after the last one
// the step is called with no input and finalInput 1 until it returns 1.
Decoded decode(const Bytes& stream, uint16_t ceiling, uint16_t runLengthStage, const Drive& drive,
               void (*prepare)(LzwState&) = nullptr) {
    std::vector<uint8_t> area(STATE_AREA_SIZE, drive.areaFill);
    FarPtr<LzwState> state(reinterpret_cast<LzwState*>(area.data()));
    lzwInit(state, ceiling, runLengthStage);
    if (prepare != nullptr) prepare(*dos::hostPointer(state));

    Decoded decoded;
    std::vector<uint8_t> inputBuffer(65536 + 64);
    std::vector<uint8_t> outputBuffer(65536);
    size_t position = 0;
    size_t placement = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        const size_t chunkSize = std::min(drive.chunk, stream.size() - position);
        const uint16_t finalInput = position + chunkSize == stream.size() ? 1 : 0;
        size_t chunkLeft = chunkSize;
        do {
            placement = drive.moveInput ? (placement + 7) % 61 : 0;
            std::copy(stream.begin() + static_cast<ptrdiff_t>(position),
                      stream.begin() + static_cast<ptrdiff_t>(position + chunkLeft), inputBuffer.begin() + placement);
            uint16_t inputCount = static_cast<uint16_t>(chunkLeft);
            uint16_t outputCount = drive.space;
            std::fill(outputBuffer.begin(), outputBuffer.end(), 0xEE);
            const uint16_t stateOnEntry = state->resumeState;
            decoded.resumeStates.insert(stateOnEntry);
            const StepResult result =
                lzwStep(FarPtr<const uint8_t>(inputBuffer.data() + placement), inputCount,
                        FarPtr<uint8_t>(outputBuffer.data()), outputCount, state, finalInput);
            decoded.calls.push_back({static_cast<uint16_t>(chunkLeft), inputCount, drive.space, outputCount, result});
            EXPECT_LE(inputCount, chunkLeft);
            EXPECT_LE(outputCount, drive.space);
            if (outputCount < drive.space) {
                EXPECT_EQ(outputBuffer[outputCount], 0xEE) << "stored past its count";
            }
            decoded.output.insert(decoded.output.end(), outputBuffer.begin(), outputBuffer.begin() + outputCount);
            position += inputCount;
            chunkLeft -= inputCount;
            if (result == STEP_DONE) {
                EXPECT_EQ(chunkLeft, 0u) << "a result of 1 reports all offered input consumed";
                decoded.finished = true;
                return decoded;
            }
            if (decoded.calls.back().offered > 0) {
                EXPECT_GT(inputCount + outputCount, 0) << "a call offered input must make progress";
            }
            const uint16_t resumeState = state->resumeState;
            decoded.resumeStates.insert(resumeState);
        } while (chunkLeft > 0);
    }
    ADD_FAILURE() << "the step never returned 1";
    return decoded;
}

struct Case {
    const char* name;
    Bytes stream;
    uint16_t ceiling;
    uint16_t runLengthStage;
    Bytes expected;
};

std::vector<Case> edgeCases() {
    const Bytes wide = hex(CODES_0_TO_255);
    return {
        // 257 is 61 62; 259 equals nextFree when read: 61 62 61.
        {"code equal to nextFree", hex("61 C4 04 1C 08"), 13, 0, hex("61 62 61 62 61 62 61")},
        // 400 is above nextFree (258): taken as the previous string plus its first byte.
        {"code above nextFree", hex("41 84 40 1E 02"), 13, 0, hex("41 42 42 42 43")},
        // 41 42 257 CLEAR in a group of 9, then 300 43 in a last group of 3:
        // after the clear nextFree is 256 and the previous code 257, so 300 is damage.
        {"damaged stop", hex("41 84 04 04 08 00 00 00 00 2C 87 00"), 13, 0, hex("41 42 41 42")},
        // 41 CLEAR, then six bytes of the same group that are skipped, then 42 43.
        {"clear in the middle of a group", hex("41 00 02 FF FF FF FF FF FF 42 86 00"), 13, 0, hex("41 42 43")},
        // After entry 511 the width is 10: 41, 512 (= FF 41), 42 in a 10-bit group.
        {"width change at entry 511", wide + hex("41 00 28 04"), 13, 0, bytesUpTo255() + hex("41 FF 41 42")},
        {"ceiling 10 grows to 10 bits", wide + hex("41 00 28 04"), 10, 0, bytesUpTo255() + hex("41 FF 41 42")},
        // Ceiling 9: entries stop at 511 but the width still becomes 10, so
        // 512 is nextFree and decodes as 41 41.
        {"ceiling 9 stays at 10 bits", wide + hex("41 00 28 04"), 9, 0, bytesUpTo255() + hex("41 41 41 42")},
        // Ceilings 0 and 8 define nothing: 257 is above nextFree, and after
        // 256 codes the width is still 9.
        {"ceiling 8 defines nothing", hex("41 84 04 1C 02"), 8, 0, hex("41 42 42 42 43")},
        {"ceiling 0 defines nothing", hex("41 84 04 1C 02"), 0, 0, hex("41 42 42 42 43")},
        {"ceiling 13 defines 257", hex("41 84 04 1C 02"), 13, 0, hex("41 42 41 42 43")},
        {"ceiling 8 keeps 9 bits", wide + hex("41 84 00"), 8, 0, bytesUpTo255() + hex("41 42")},
        // 41 42 and zero bits: a last group of 4 bytes yields a third code, 0.
        {"last group of 4 bytes", hex("41 84 00 00"), 13, 0, hex("41 42 00")},
        {"last group of 3 bytes", hex("41 84 00"), 13, 0, hex("41 42")},
        {"single trailing byte", hex("41 84 0C 21 52 C4 C8 11 24 FF"), 13, 0, hex("41 42 43 44 45 46 47 48")},
        {"empty stream", hex(""), 13, 0, hex("")},
        {"one-byte stream", hex("41"), 13, 0, hex("")},
        // A first code of 257 has no previous string: damaged, nothing written.
        {"first code 257", hex("01 83 00"), 13, 0, hex("")},
        // 41 257 258 ... 280: strings of 1 to 25 bytes.
        {"growing strings", hex("41 02 0A 1C 48 B0 A0 C1 83 08 13 2A 5C C8 B0 A1 C3 87 10 23 4A 9C 48 B1 A2 C5 8B 18 01"),
         13, 0, repeated(0x41, 325)},
        // Method 8: the escape ends one string and its count begins the next.
        {"run-length escape across strings", hex("41 20 15 10 02"), 13, 1, repeated(0x41, 5) + hex("42")},
        // 41 90 FF: 255 bytes 41; then 42, 90 00 (a 90 that runs never
        // repeat) and 90 03, which repeats the 42.
        {"run longer than the output space", hex("41 20 FD 13 02 09 00 A4 01"), 13, 1,
         repeated(0x41, 255) + hex("42 90 42 42")},
        {"method 9 leaves escapes alone", hex("41 20 15 10 02"), 13, 0, hex("41 90 05 42")},
    };
}

class LzwEdgeCase : public ::testing::TestWithParam<size_t> {};

TEST_P(LzwEdgeCase, DecodesInOneCall) {
    const Case c = edgeCases()[GetParam()];
    SCOPED_TRACE(c.name);
    const Decoded decoded = decode(c.stream, c.ceiling, c.runLengthStage, Drive{});
    ASSERT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.output, c.expected);
}

TEST_P(LzwEdgeCase, DecodesTheSameInPieces) {
    const Case c = edgeCases()[GetParam()];
    SCOPED_TRACE(c.name);
    for (const size_t chunk : {size_t{1}, size_t{13}}) {
        for (const bool moveInput : {false, true}) {
            Drive drive;
            drive.chunk = chunk;
            drive.space = 21;
            drive.moveInput = moveInput;
            drive.areaFill = 0x00;
            const Decoded decoded = decode(c.stream, c.ceiling, c.runLengthStage, drive);
            ASSERT_TRUE(decoded.finished) << "chunk " << chunk;
            EXPECT_EQ(decoded.output, c.expected) << "chunk " << chunk << (moveInput ? ", input moved" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LzwEdgeCase, ::testing::Range(size_t{0}, edgeCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                             std::string name = edgeCases()[p.param].name;
                             for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(LzwDecoder, DamagedStopConsumesAllTwelveBytesInOneCall) {
    const Decoded decoded = decode(hex("41 84 04 04 08 00 00 00 00 2C 87 00"), 13, 0, Drive{});
    ASSERT_EQ(decoded.calls.size(), 1u);
    EXPECT_EQ(decoded.calls[0].consumed, 12);
    EXPECT_EQ(decoded.calls[0].produced, 4);
    EXPECT_EQ(decoded.calls[0].result, STEP_DONE);
}

TEST(LzwDecoder, EmptyAndOneByteStreamsEndAtTheFirstCall) {
    for (const char* stream : {"", "41"}) {
        const Decoded decoded = decode(hex(stream), 13, 0, Drive{});
        ASSERT_EQ(decoded.calls.size(), 1u) << stream;
        EXPECT_EQ(decoded.calls[0].result, STEP_DONE);
        EXPECT_EQ(decoded.calls[0].produced, 0);
    }
}

TEST(LzwDecoder, OutputFullJustAfterAStringHoldsTheNextCode) {
    // Strings of 1 to 6 bytes fill 21 bytes exactly; the next code has been
    // read (no input consumed yet: the group is still current) and waits.
    const Bytes stream = hex("41 02 0A 1C 48 B0 A0 C1 83 08 13 2A 5C C8 B0 A1 C3 87 10 23 4A 9C 48 B1 A2 C5 8B 18 01");
    std::vector<uint8_t> area(STATE_AREA_SIZE, 0);
    FarPtr<LzwState> state(reinterpret_cast<LzwState*>(area.data()));
    lzwInit(state, 13, 0);
    uint8_t output[21];
    uint16_t inputCount = static_cast<uint16_t>(stream.size());
    uint16_t outputCount = sizeof output;
    EXPECT_EQ(lzwStep(FarPtr<const uint8_t>(stream.data()), inputCount, FarPtr<uint8_t>(output), outputCount, state, 1),
              STEP_MORE);
    EXPECT_EQ(outputCount, 21);
    EXPECT_EQ(inputCount, 0) << "the first group is still being read";
    const uint16_t resumeState = state->resumeState;
    const uint16_t heldCode = state->heldCode;
    EXPECT_EQ(resumeState, 4);
    EXPECT_EQ(heldCode, 262);
}

TEST(LzwDecoder, EveryResumeStateIsPassedThrough) {
    std::set<uint16_t> seen;
    for (size_t i = 0; i < edgeCases().size(); ++i) {
        const Case c = edgeCases()[i];
        for (const size_t chunk : {size_t{1}, size_t{13}}) {
            Drive drive;
            drive.chunk = chunk;
            drive.space = 21;
            const Decoded decoded = decode(c.stream, c.ceiling, c.runLengthStage, drive);
            seen.insert(decoded.resumeStates.begin(), decoded.resumeStates.end());
        }
    }
    EXPECT_EQ(seen, (std::set<uint16_t>{0, 1, 2, 3, 4}));
}

// Words, runs (with escape bytes among them) and noise: under 64 KiB, so that
// one call can take the whole member, yet enough to fill the 13-bit table
// and make the encoder clear it.
Bytes mixedMemberInput(uint32_t seed) {
    std::mt19937 random(seed);
    const std::string words[] = {"group ", "carry ", "width ", "\x90 clear ", "table ", "stack "};
    Bytes input;
    while (input.size() < 40000) {
        const unsigned pick = random() % 10;
        if (pick < 5) {
            const std::string& word = words[random() % 6];
            input.insert(input.end(), word.begin(), word.end());
        } else if (pick < 7) {
            input.insert(input.end(), 1 + random() % 300, static_cast<uint8_t>(random()));
        } else {
            for (int i = 0; i < 150; ++i) input.push_back(static_cast<uint8_t>(random()));
        }
    }
    return input;
}

struct Member {
    const char* name;
    Bytes stream;  // the code stream, without method 8's ceiling byte
    uint16_t ceiling;
    uint16_t runLengthStage;
    std::set<uint16_t> resumeStates;
};

std::vector<Member> encodedMembers() {
    const Bytes input = mixedMemberInput(21);
    const Bytes method8 = pack::lzwPackMethod8(input, 13);
    return {
        {"method 9", pack::lzwPackMethod9(input), 13, 0, {0, 1, 3, 4}},
        {"method 8", Bytes(method8.begin() + 1, method8.end()), 13, 1, {0, 1, 2, 3, 4}},
    };
}

TEST(LzwDecoder, MembersInPiecesGiveWhatOneCallGivesThroughEveryResumeState) {
    for (const Member& member : encodedMembers()) {
        SCOPED_TRACE(member.name);
        Drive whole;
        whole.space = 65535;
        const Decoded oneCall = decode(member.stream, member.ceiling, member.runLengthStage, whole);
        ASSERT_EQ(oneCall.calls.size(), 1u);
        ASSERT_TRUE(oneCall.finished);
        ASSERT_GT(oneCall.output.size(), 30000u);
        for (const size_t chunk : {size_t{1}, size_t{13}}) {
            Drive drive;
            drive.chunk = chunk;
            drive.space = 21;
            const Decoded pieces = decode(member.stream, member.ceiling, member.runLengthStage, drive);
            ASSERT_TRUE(pieces.finished) << "chunk " << chunk;
            EXPECT_TRUE(pieces.output == oneCall.output) << "chunk " << chunk;
            EXPECT_EQ(pieces.resumeStates, member.resumeStates) << "chunk " << chunk;
        }
    }
}

// Codes 41 42 400 43 259: entry 259 is 400's string plus 43, and 400 was
// never defined, so its table entry is whatever the state area held.
void staleEntryLoopsOnItself(LzwState& state) {
    state.prefixTable[400] = 400;
}
void staleEntryOutsideTheTable(LzwState& state) {
    state.prefixTable[400] = 0xFFFF;
}

TEST(LzwDecoder, ChainThroughStaleEntriesEndsAsDamaged) {
    for (auto prepare : {staleEntryLoopsOnItself, staleEntryOutsideTheTable}) {
        const Decoded decoded = decode(hex("41 84 40 1E 32 10"), 13, 0, Drive{}, prepare);
        ASSERT_TRUE(decoded.finished);
        EXPECT_EQ(decoded.output, hex("41 42 42 42 43"));
        ASSERT_EQ(decoded.calls.size(), 1u);
        EXPECT_EQ(decoded.calls[0].consumed, 6);
    }
}

// lzwInit sets its own fields and the first 256 entries, and the three
// fields damaged data can make the step read first; everything else is left
// as the area held it.
TEST(LzwDecoder, InitSetsItsFieldsAndLeavesTheRest) {
    std::unique_ptr<LzwState> state(new LzwState);
    std::memset(state.get(), 0x5A, sizeof(LzwState));
    lzwInit(FarPtr<LzwState>(state.get()), 12, 1);
    std::unique_ptr<LzwState> expected(new LzwState);
    std::memset(expected.get(), 0x5A, sizeof(LzwState));
    expected->stackDepth = 0;
    expected->firstByte = 0;
    expected->heldCode = 256;
    expected->previousCode = 256;
    expected->lastByte = 0;
    expected->runLengthStage = 1;
    expected->escapePending = 0;
    expected->codeWidth = 9;
    expected->maxCode = 511;
    expected->tableLimit = 4096;
    expected->bitOffset = 0;
    expected->groupBytes = 0;
    expected->resumeState = 0;
    for (int e = 0; e < 256; ++e) {
        expected->prefixTable[e] = 0;
        expected->suffixTable[e] = static_cast<uint8_t>(e);
    }
    expected->ceiling = 12;
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), sizeof(LzwState)), 0);
}

// A string waiting for output space lies on decodeStack from index 0 up:
// its last byte at the bottom, the next byte to go out at stackDepth - 1.
TEST(LzwDecoder, AWaitingStringLiesOnTheStackFromItsBottomUp) {
    const Bytes content = sfxtest::bytesOf("abcabcabcabcabcabcabcabcabcabc the end");
    const Bytes packed = pack::lzwPackMethod9(content);
    std::unique_ptr<LzwState> state(new LzwState);
    std::memset(state.get(), 0xA5, sizeof(LzwState));
    lzwInit(FarPtr<LzwState>(state.get()), 13, 0);
    Bytes produced;
    size_t position = 0;
    int waited = 0;
    for (int call = 0; call < 1000; ++call) {
        uint8_t out = 0;
        uint16_t inputCount = static_cast<uint16_t>(packed.size() - position);
        uint16_t outputCount = 1;
        const StepResult result = lzwStep(FarPtr<const uint8_t>(packed.data() + position), inputCount,
                                          FarPtr<uint8_t>(&out), outputCount, FarPtr<LzwState>(state.get()), 1);
        position += inputCount;
        produced.insert(produced.end(), &out, &out + outputCount);
        if (result == STEP_DONE) break;
        if (state->resumeState != LZW_RESUME_STACK) continue;
        ++waited;
        ASSERT_LE(produced.size() + state->stackDepth, content.size());
        for (uint16_t i = 0; i < state->stackDepth; ++i) {
            EXPECT_EQ(state->decodeStack[state->stackDepth - 1 - i], content[produced.size() + i]) << "call " << call;
        }
    }
    EXPECT_TRUE(produced == content);
    EXPECT_GT(waited, 10);
}

// A resume state the step never stores (a record damaged in memory) ends the
// member, with all offered input consumed and nothing written.
TEST(LzwDecoder, AResumeStateNeverStoredEndsTheMember) {
    for (const uint16_t resume : {5, 6, 0xFFFF}) {
        std::unique_ptr<LzwState> state(new LzwState);
        std::memset(state.get(), 0, sizeof(LzwState));
        lzwInit(FarPtr<LzwState>(state.get()), 13, 0);
        state->resumeState = resume;
        const Bytes input = hex("41 84 04 1C 02");
        Bytes output(16, 0xEE);
        uint16_t inputCount = static_cast<uint16_t>(input.size());
        uint16_t outputCount = static_cast<uint16_t>(output.size());
        EXPECT_EQ(lzwStep(FarPtr<const uint8_t>(input.data()), inputCount, FarPtr<uint8_t>(output.data()), outputCount,
                          FarPtr<LzwState>(state.get()), 0),
                  STEP_DONE)
            << resume;
        EXPECT_EQ(inputCount, input.size()) << resume;
        EXPECT_EQ(outputCount, 0) << resume;
    }
}

TEST(LzwDecoder, InitSetsWhatTheStepReadsWhateverTheAreaHeld) {
    for (const uint8_t fill : {0x00, 0x5A, 0xFF}) {
        Drive drive;
        drive.areaFill = fill;
        const Decoded decoded = decode(hex("41 20 FD 13 02 09 00 A4 01"), 13, 1, drive);
        EXPECT_EQ(decoded.output, repeated(0x41, 255) + hex("42 90 42 42")) << int(fill);
    }
}

}  // namespace
