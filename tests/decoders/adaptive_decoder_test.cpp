// The method-10 decoder at the byte level: hand-assembled streams and their
// exact results, call by call.

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoders/adaptive.h"
#include "decoders/adaptive_fast.h"
#include "decoders/run_length.h"
#include "pack/adaptive_encoder.h"
#include "support/test_support.h"

namespace {

using pack::Bytes;
using sfxtest::hex;

// Reads a packed field by value (gtest binds references, which packed fields refuse).
template <typename T>
T v(T value) {
    return value;
}

// Codes written least significant bit first, as the stream holds them.
class BitStream {
public:
    BitStream& put(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<uint8_t>(bytes_.back() | ((value >> i) & 1u) << (used_ % 8));
            ++used_;
        }
        return *this;
    }
    BitStream& literal(uint8_t byte) { return put(0, 1).put(byte, 8); }          // selector mode
    BitStream& reference(uint16_t n, int width) { return put(1, 1).put(n, width); }  // selector mode
    BitStream& literals(const Bytes& bytes) {
        for (uint8_t b : bytes) literal(b);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }
    size_t bitsUsed() const { return static_cast<size_t>(used_); }

private:
    Bytes bytes_;
    int used_ = 0;
};

struct Call {
    Bytes out;
    StepResult result = 0;
    uint16_t consumed = 0;
};

// One state record, filled with junk before adaptiveInit so that nothing may
// rely on the fields that adaptiveInit leaves alone.
class Decoder {
public:
    explicit Decoder(uint8_t fill = 0xA5) : state_(new AdaptiveState) {
        std::memset(state_.get(), fill, sizeof(AdaptiveState));
        adaptiveInit(far());
    }
    dos::FarPtr<AdaptiveState> far() { return dos::FarPtr<AdaptiveState>(state_.get()); }
    AdaptiveState& s() { return *state_; }
    AdaptiveResume resume() const { return static_cast<AdaptiveResume>(v(state_->resumeState)); }

    Call step(const Bytes& input, uint16_t space, bool finalInput) {
        Call call;
        call.out.assign(space, 0xEE);
        uint16_t inputCount = static_cast<uint16_t>(input.size());
        uint16_t outputCount = space;
        call.result = adaptiveStep(dos::FarPtr<const uint8_t>(input.data()), inputCount,
                                   dos::FarPtr<uint8_t>(call.out.data()), outputCount, far(), finalInput ? 1 : 0);
        call.consumed = inputCount;
        EXPECT_LE(outputCount, space);
        call.out.resize(outputCount);
        return call;
    }

private:
    std::unique_ptr<AdaptiveState> state_;
};

// Sets up entry n of the tables as prefix followed by suffix.
void setEntry(AdaptiveState& s, uint16_t n, int16_t prefix, uint8_t suffix) {
    s.prefixTable[n] = prefix;
    s.suffixTable[n] = suffix;
    s.usageTable[n] = USAGE_FRESH;
}

constexpr int16_t literalCode(uint8_t byte) { return static_cast<int16_t>(-byte - 1); }

// The first `ones` history slots hold references; historyIndex points at `next`.
void primeHistory(AdaptiveState& s, int ones, int next) {
    for (int i = 0; i < ADAPTIVE_HISTORY_SIZE; ++i) s.historyWindow[i] = i < ones ? 1 : 0;
    s.referenceCount = static_cast<int16_t>(ones);
    s.historyIndex = static_cast<int16_t>(next);
}

// A state part way into a member: lastEntry entries made, entry 1 is "AB",
// the previous code a literal.
void primeMember(AdaptiveState& s, uint8_t mode, uint8_t width, uint16_t limit, uint16_t lastEntry) {
    s.mode = mode;
    s.codeWidth = width;
    s.widthLimit = limit;
    s.lastEntry = lastEntry;
    s.previousCode = literalCode('Z');
    s.lastByte = 'Z';
    s.repeatCount = 0;
    for (uint16_t n = 1; n <= lastEntry; ++n) setEntry(s, n, literalCode('Q'), 'q');
    setEntry(s, 1, literalCode('A'), 'B');
}

// ---- the table of short streams ----------------------------------------

struct StreamCase {
    const char* name;
    const char* packed;
    bool finalInput;
    uint16_t space;
    const char* expected;
    StepResult result;
    uint16_t consumed;
    AdaptiveResume resume;  // checked on a result of 0
};

const StreamCase kStreams[] = {
    // selector 1, then the 1-bit reference 0: the end code
    {"end code alone", "01", true, 100, "", STEP_DONE, 1, AdaptiveResume::NEXT_CODE},
    // two literals, then the end code as selector 1 and one 0 bit
    {"two literals", "82 08 05", true, 100, "41 42", STEP_DONE, 3, AdaptiveResume::NEXT_CODE},
    // the 1-bit reference 1 (the entry made after the second code), then a 3-bit end code
    {"reference to entry 1", "82 08 1D", true, 100, "41 42 41 42", STEP_DONE, 3, AdaptiveResume::NEXT_CODE},
    // a reference to entry 1 before any entry exists
    {"reference above lastEntry", "82 0E", true, 100, "41 FF", STEP_DONE, 2, AdaptiveResume::NEXT_CODE},
    {"cut in the tail, more to come", "82 08", false, 100, "41", STEP_MORE, 2, AdaptiveResume::CODE_TAIL},
    {"cut in the tail, no more input", "82 08", true, 100, "41", STEP_DONE, 2, AdaptiveResume::NEXT_CODE},
    // bytes behind the end code are never looked at but count as consumed
    {"bytes behind the end code", "82 08 05 FF FF 00", false, 100, "41 42", STEP_DONE, 6,
     AdaptiveResume::NEXT_CODE},
    // the output filled exactly by the second code: the end code waits for the next call
    {"space filled before the end code", "82 08 05", true, 2, "41 42", STEP_MORE, 2, AdaptiveResume::NEXT_CODE},
    {"nothing offered, more to come", "", false, 100, "", STEP_MORE, 0, AdaptiveResume::SELECTOR},
    {"nothing offered, no more input", "", true, 100, "", STEP_DONE, 0, AdaptiveResume::NEXT_CODE},
};

class AdaptiveStreams : public testing::TestWithParam<uint8_t> {};

TEST_P(AdaptiveStreams, DecodeAsAssembled) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        Decoder d(GetParam());
        const Call call = d.step(hex(c.packed), c.space, c.finalInput);
        EXPECT_EQ(call.out, hex(c.expected));
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.consumed, c.consumed);
        if (c.result == STEP_MORE) {
            EXPECT_EQ(d.resume(), c.resume);
        }
    }
}

// Junk and zeros in the fields and tables that adaptiveInit leaves alone.
INSTANTIATE_TEST_SUITE_P(Fills, AdaptiveStreams, testing::Values(0x00, 0xA5, 0xFF));

TEST(AdaptiveDecoder, InputRunsOutAtEachPlaceInACode) {
    {
        SCOPED_TRACE("between codes: eight 9-bit literals in nine bytes");
        Decoder d;
        const Call call = d.step(BitStream().literals(hex("31 32 33 34 35 36 37 38")).bytes(), 100, false);
        EXPECT_EQ(call.out, hex("31 32 33 34 35 36 37 38"));
        EXPECT_EQ(call.consumed, 9);
        EXPECT_EQ(d.resume(), AdaptiveResume::SELECTOR);
    }
    {
        SCOPED_TRACE("after the selector bit, the last bit of a byte");
        Decoder d;
        const Bytes packed = BitStream().literals(hex("31 32 33 34 35 36 37")).bytes();
        ASSERT_EQ(packed.size(), 8u);  // 63 bits: bit 63 is the next selector
        const Call call = d.step(packed, 100, false);
        EXPECT_EQ(call.out, hex("31 32 33 34 35 36 37"));
        EXPECT_EQ(call.consumed, 8);
        EXPECT_EQ(d.resume(), AdaptiveResume::CODE_BITS);
    }
    {
        SCOPED_TRACE("a 10-bit shared-mode code with 2 bits in the last byte");
        Decoder d;
        primeMember(d.s(), MODE_SHARED, 10, 1024 - 256, 400);
        primeHistory(d.s(), 500, 0);
        const Bytes packed = BitStream().put(0, 10).put(255, 10).put(257, 10).bytes();
        ASSERT_EQ(packed.size(), 4u);
        const Call call = d.step(packed, 100, false);
        EXPECT_EQ(call.out, hex("FF 00 41 42"));
        EXPECT_EQ(call.consumed, 4);
        EXPECT_EQ(d.resume(), AdaptiveResume::CODE_BYTE);
        // the fourth code has its two low bits (0) from the padding: the
        // shared-mode literal 'C' (raw 188), then the end code
        const Call rest = d.step(BitStream().put(188 >> 2, 8).put(256, 10).bytes(), 100, false);
        EXPECT_EQ(rest.out, hex("43"));
        EXPECT_EQ(rest.result, STEP_DONE);
    }
}

TEST(AdaptiveDecoder, EndCodeReadOnTheCallAfterTheSpaceRanOut) {
    Decoder d;
    const Bytes packed = hex("82 08 05");
    const Call first = d.step(packed, 2, true);
    ASSERT_EQ(first.result, STEP_MORE);
    ASSERT_EQ(first.consumed, 2);
    const Call second = d.step(Bytes(packed.begin() + 2, packed.end()), 21, true);
    EXPECT_EQ(second.out, Bytes());
    EXPECT_EQ(second.result, STEP_DONE);
    EXPECT_EQ(second.consumed, 1);
}

TEST(AdaptiveDecoder, SpaceUsedUpAtTheLastBitOfTheInputEndsTheMember) {
    // Eight 9-bit literals fill nine bytes exactly; eight bytes of space.
    BitStream bits;
    bits.literals(hex("31 32 33 34 35 36 37 38"));
    ASSERT_EQ(bits.bitsUsed(), 72u);
    Decoder more;
    const Call open = more.step(bits.bytes(), 8, false);
    EXPECT_EQ(open.out, hex("31 32 33 34 35 36 37 38"));
    EXPECT_EQ(open.result, STEP_MORE);
    EXPECT_EQ(open.consumed, 9);
    EXPECT_EQ(more.resume(), AdaptiveResume::NEXT_CODE);
    Decoder last;
    const Call closed = last.step(bits.bytes(), 8, true);
    EXPECT_EQ(closed.out, hex("31 32 33 34 35 36 37 38"));
    EXPECT_EQ(closed.result, STEP_DONE);
    EXPECT_EQ(closed.consumed, 9);
}

TEST(AdaptiveDecoder, ReferenceAboveLastEntryStillMakesItsEntry) {
    // "82 0E" then the 1-bit reference 1: entry 1 is 'A' followed by the FF.
    BitStream bits;
    bits.literal('A').reference(1, 1).reference(1, 1).reference(0, 2);
    Decoder d;
    const Call call = d.step(bits.bytes(), 100, true);
    EXPECT_EQ(call.out, hex("41 FF 41 FF"));
    EXPECT_EQ(call.result, STEP_DONE);
}

// ---- shared mode and the mode switch -----------------------------------

TEST(AdaptiveDecoder, SharedModeRawValues) {
    Decoder d;
    primeMember(d.s(), MODE_SHARED, 10, 1024 - 256, 400);
    primeHistory(d.s(), 500, 0);
    BitStream bits;
    bits.put(0, 10).put(255, 10).put(257, 10).put(256, 10);
    const Call call = d.step(bits.bytes(), 100, false);
    EXPECT_EQ(call.out, hex("FF 00 41 42"));
    EXPECT_EQ(call.result, STEP_DONE);
    EXPECT_EQ(call.consumed, bits.bytes().size());
}

TEST(AdaptiveDecoder, With374ReferencesTheNextCodeIsReadInSelectorMode) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 9, 512, 400);
    primeHistory(d.s(), 374, 374);  // the slot written next holds a literal
    // the literal leaves 374: the reference is read in selector mode; it is
    // the 375th, so the end code comes in shared mode at width 10
    BitStream bits;
    bits.literal('C').reference(1, 9).put(256, 10);
    const Call call = d.step(bits.bytes(), 100, true);
    EXPECT_EQ(call.out, hex("43 41 42"));
    EXPECT_EQ(call.result, STEP_DONE);
}

TEST(AdaptiveDecoder, With375ReferencesTheNextCodeIsReadInSharedMode) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 9, 512, 400);
    primeHistory(d.s(), 374, 374);
    // the reference is the 375th; then shared mode at width 10 (the switch
    // leaves 401 at or above 2^9 - 256, so the width grows)
    BitStream bits;
    bits.reference(1, 9).put(257, 10).put(256, 10);
    const Call call = d.step(bits.bytes(), 100, true);
    EXPECT_EQ(call.out, hex("41 42 41 42"));
    EXPECT_EQ(call.result, STEP_DONE);

    Decoder cut;
    primeMember(cut.s(), MODE_SELECTOR, 9, 512, 400);
    primeHistory(cut.s(), 374, 374);
    const Call first = cut.step(BitStream().reference(1, 9).bytes(), 100, false);
    EXPECT_EQ(first.out, hex("41 42"));
    EXPECT_EQ(first.result, STEP_MORE);
    EXPECT_EQ(v(cut.s().mode), MODE_SHARED);
    EXPECT_EQ(v(cut.s().referenceCount), 375);
    EXPECT_EQ(v(cut.s().codeWidth), 10);
    EXPECT_EQ(v(cut.s().widthLimit), 1024 - 256);
}

TEST(AdaptiveDecoder, SwitchToSharedModeKeepsTheWidthAndLowersTheLimit) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 11, 2048, 1500);
    primeHistory(d.s(), 374, 374);
    const Call call = d.step(BitStream().reference(1, 11).bytes(), 100, false);
    EXPECT_EQ(call.out, hex("41 42"));
    EXPECT_EQ(v(d.s().mode), MODE_SHARED);
    EXPECT_EQ(v(d.s().codeWidth), 11);
    EXPECT_EQ(v(d.s().widthLimit), 2048 - 256);
    EXPECT_EQ(v(d.s().lastEntry), 1501);
}

TEST(AdaptiveDecoder, SwitchBackToSelectorModeKeepsTheWidthAndRaisesTheLimit) {
    Decoder d;
    primeMember(d.s(), MODE_SHARED, 11, 2048 - 256, 1500);
    primeHistory(d.s(), 375, 0);  // the slot written next holds a reference
    // the shared-mode literal 'C' (raw 255 - 0x43) brings the count to 374
    const Call call = d.step(BitStream().put(255 - 0x43, 11).bytes(), 100, false);
    EXPECT_EQ(call.out, hex("43"));
    EXPECT_EQ(v(d.s().mode), MODE_SELECTOR);
    EXPECT_EQ(v(d.s().referenceCount), 374);
    EXPECT_EQ(v(d.s().codeWidth), 11);
    EXPECT_EQ(v(d.s().widthLimit), 2048);
}

TEST(AdaptiveDecoder, WidthGrowsWhenLastEntryReachesTheLimit) {
    // Literals only: entry 2 raises the width to 2, entry 4 to 3, entry 8 to 4.
    Decoder d;
    BitStream bits;
    bits.literals(hex("61 62 63 64 65 66 67 68 69"));  // nine codes, eight entries
    const Call call = d.step(bits.bytes(), 100, false);
    EXPECT_EQ(call.out, hex("61 62 63 64 65 66 67 68 69"));
    EXPECT_EQ(v(d.s().lastEntry), 8);
    EXPECT_EQ(v(d.s().codeWidth), 4);
    EXPECT_EQ(v(d.s().widthLimit), 16);
}

// ---- the run-length stage ----------------------------------------------

Call decodeLiterals(const char* bytes, uint16_t space = 1000) {
    Decoder d;
    BitStream bits;
    bits.literals(hex(bytes));
    return d.step(bits.bytes(), space, true);
}

TEST(AdaptiveDecoder, EscapeWithCountZeroWritesTheEscapeAndKeepsLastByte) {
    const Call call = decodeLiterals("41 90 00 90 03");
    EXPECT_EQ(call.out, hex("41 90 41 41"));
    EXPECT_EQ(call.result, STEP_DONE);
}

TEST(AdaptiveDecoder, EscapeWithCountOneWritesNothingMore) {
    const Call call = decodeLiterals("41 90 01 42");
    EXPECT_EQ(call.out, hex("41 42"));
}

TEST(AdaptiveDecoder, RunBeforeAnyPlainByteRepeatsZero) {
    const Call call = decodeLiterals("90 04 41");
    EXPECT_EQ(call.out, hex("00 00 00 41"));
}

TEST(AdaptiveDecoder, EscapeTakesItsCountFromTheNextCodesString) {
    // entry 1 is 41 90, entry 2 is 90 04; the string of entry 1 ends in the
    // escape and entry 2's string starts with 90, the count (143 copies).
    BitStream bits;
    bits.literal(0x41).literal(0x90).literal(0x04);  // A, then a run of 4 in all
    bits.reference(1, 2).reference(2, 2);             // lastEntry 2 and 3: width 2
    Decoder d;
    const Call call = d.step(bits.bytes(), 1000, true);
    Bytes expected(4, 0x41);
    expected.insert(expected.end(), 1 + 143, 0x41);
    expected.push_back(0x04);
    EXPECT_EQ(call.out, expected);
    EXPECT_EQ(call.result, STEP_DONE);
}

TEST(AdaptiveDecoder, RunLongerThanTheSpaceGoesOnOverSeveralCalls) {
    BitStream bits;
    bits.literals(hex("41 90 FF 42"));  // 36 bits: five bytes
    const Bytes packed = bits.bytes();
    ASSERT_EQ(packed.size(), 5u);
    Decoder d;
    const Call first = d.step(packed, 100, true);
    EXPECT_EQ(first.out, Bytes(100, 0x41));
    EXPECT_EQ(first.result, STEP_MORE);
    EXPECT_EQ(first.consumed, 3);  // the third code ends in bit 2 of byte 3
    EXPECT_EQ(d.resume(), AdaptiveResume::RUN);
    const Bytes rest(packed.begin() + 3, packed.end());
    const Call second = d.step(rest, 100, true);
    EXPECT_EQ(second.out, Bytes(100, 0x41));
    EXPECT_EQ(second.result, STEP_MORE);
    EXPECT_EQ(second.consumed, 0);
    EXPECT_EQ(d.resume(), AdaptiveResume::RUN);
    const Call third = d.step(rest, 100, true);
    Bytes tail(55, 0x41);
    tail.push_back(0x42);
    EXPECT_EQ(third.out, tail);
    EXPECT_EQ(third.result, STEP_DONE);
    EXPECT_EQ(third.consumed, 2);
}

TEST(AdaptiveDecoder, StringLongerThanTheSpaceResumesInTheString) {
    BitStream bits;
    bits.literal('A').literal('B').literal('C').reference(2, 2).reference(3, 2);  // BC, then CB
    Decoder d;
    const Call first = d.step(bits.bytes(), 4, true);
    EXPECT_EQ(first.out, hex("41 42 43 42"));
    EXPECT_EQ(first.result, STEP_MORE);
    EXPECT_EQ(d.resume(), AdaptiveResume::STRING);
    const Bytes rest(bits.bytes().begin() + first.consumed, bits.bytes().end());
    const Call second = d.step(rest, 100, true);
    EXPECT_EQ(second.out, hex("43 43 42"));
    EXPECT_EQ(second.result, STEP_DONE);
}

// ---- a full table and its recycling ------------------------------------

// A, B, C (entries AB and BC), the reference 2 (BC, walked: count 4, and
// entry 3 CB), then literals until entry 7,935 is made.
BitStream fillTable() {
    BitStream bits;
    bits.literal('A').literal('B').literal('C').reference(2, 2);
    for (int n = 4; n <= ADAPTIVE_LAST_ENTRY; ++n) bits.literal(static_cast<uint8_t>('a' + n % 26));
    return bits;
}

// Calls the step over packed from position on until exactly `wanted` bytes
// are out, as the decode loop would, offering unconsumed bytes again.
Bytes pump(Decoder& d, const Bytes& packed, size_t& position, size_t wanted) {
    Bytes out;
    while (out.size() < wanted) {
        const size_t space = std::min<size_t>(wanted - out.size(), STEP_OUTPUT_LIMIT);
        const Call call = d.step(Bytes(packed.begin() + static_cast<ptrdiff_t>(position), packed.end()),
                                 static_cast<uint16_t>(space), false);
        EXPECT_EQ(call.result, STEP_MORE);
        if (call.result != STEP_MORE || (call.consumed == 0 && call.out.empty())) break;
        position += call.consumed;
        out.insert(out.end(), call.out.begin(), call.out.end());
    }
    return out;
}

TEST(AdaptiveDecoder, FirstFullTableUpdateScansTheWholeRing) {
    BitStream bits = fillTable();
    bits.literal('x').literal('y');
    Decoder d;
    size_t position = 0;
    const Bytes filled = pump(d, bits.bytes(), position, 7937);  // A B C B C and 7,932 literals
    ASSERT_EQ(filled.size(), 7937u);
    EXPECT_EQ(Bytes(filled.begin(), filled.begin() + 5), hex("41 42 43 42 43"));
    ASSERT_EQ(d.resume(), AdaptiveResume::NEXT_CODE);
    ASSERT_EQ(v(d.s().lastEntry), ADAPTIVE_LAST_ENTRY);
    ASSERT_EQ(v(d.s().scanPosition), 1);
    ASSERT_EQ(v(d.s().usageTable[2]), USAGE_WALKED);

    // The next code recycles: every count is lowered once, entry 2 (count 4)
    // is passed over for entry 3, the first with the smallest count, and the
    // scan stops where it started.
    const int16_t previous = d.s().previousCode;
    EXPECT_EQ(pump(d, bits.bytes(), position, 1), hex("78"));
    EXPECT_EQ(v(d.s().scanPosition), 1);
    EXPECT_EQ(v(d.s().lastEntry), ADAPTIVE_LAST_ENTRY);
    EXPECT_EQ(v(d.s().usageTable[1]), 1);
    EXPECT_EQ(v(d.s().usageTable[2]), 3);
    EXPECT_EQ(v(d.s().usageTable[3]), USAGE_FRESH);
    for (int n = 4; n <= ADAPTIVE_LAST_ENTRY; ++n) ASSERT_EQ(v(d.s().usageTable[n]), 1) << "entry " << n;
    EXPECT_EQ(v(d.s().prefixTable[3]), previous);
    EXPECT_EQ(v(d.s().suffixTable[3]), 'x');

    // The second scan stops at the first count of 1: entry 4.
    EXPECT_EQ(pump(d, bits.bytes(), position, 1), hex("79"));
    EXPECT_EQ(v(d.s().scanPosition), 4);
    EXPECT_EQ(v(d.s().usageTable[4]), USAGE_FRESH);
    EXPECT_EQ(v(d.s().usageTable[5]), 1);
    EXPECT_EQ(v(d.s().prefixTable[4]), literalCode('x'));
    EXPECT_EQ(v(d.s().suffixTable[4]), 'y');
}

TEST(AdaptiveDecoder, RecycledEntryChangesTheStringsBuiltOnIt) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 13, 8192, ADAPTIVE_LAST_ENTRY);
    setEntry(d.s(), 10, literalCode('A'), 'B');
    setEntry(d.s(), 11, 10, 'C');  // ABC
    d.s().scanPosition = 9;
    d.s().usageTable[10] = 1;  // the next scan stops at entry 10
    BitStream bits;
    bits.literal('K');  // entry 10 becomes Z K
    bits.reference(11, 13).reference(0, 13);
    const Call call = d.step(bits.bytes(), 100, true);
    EXPECT_EQ(call.out, hex("4B 5A 4B 43"));
    EXPECT_EQ(call.result, STEP_DONE);
}

TEST(AdaptiveDecoder, ReferencesAbove7935DecodeAsFFOnceTheTableIsFull) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 13, 8192, ADAPTIVE_LAST_ENTRY);
    for (int n = 1; n <= ADAPTIVE_LAST_ENTRY; ++n) d.s().usageTable[n] = 2;
    BitStream bits;
    bits.reference(7935, 13).reference(7936, 13).reference(8191, 13).reference(0, 13);
    const Call call = d.step(bits.bytes(), 100, true);
    EXPECT_EQ(call.out, hex("51 71 FF FF"));
    EXPECT_EQ(call.result, STEP_DONE);
}

// ---- damaged streams ---------------------------------------------------

TEST(AdaptiveDecoder, ChainThroughAnEntryNotMadeYetEndsTheMember) {
    // The reference 7 above lastEntry 4 becomes the prefix of entry 6; a
    // reference to 6 then leads to 7, which this member has not made.
    BitStream bits;
    bits.literals(hex("41 42 43 44 45")).reference(7, 3).literal(0x46).reference(6, 3).literal(0x47);
    Decoder d;
    setEntry(d.s(), 7, literalCode('S'), 'T');  // as an earlier member may have left it
    const Call call = d.step(bits.bytes(), 100, false);
    EXPECT_EQ(call.out, hex("41 42 43 44 45 FF 46"));
    EXPECT_EQ(call.result, STEP_DONE);
    EXPECT_EQ(call.consumed, bits.bytes().size());
}

TEST(AdaptiveDecoder, LoopingChainEndsTheMember) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 4, 16, 9);
    setEntry(d.s(), 8, 9, 'x');
    setEntry(d.s(), 9, 8, 'y');
    BitStream bits;
    bits.literal('L').reference(9, 4).literal('M');
    const Call call = d.step(bits.bytes(), 100, false);
    EXPECT_EQ(call.out, hex("4C"));
    EXPECT_EQ(call.result, STEP_DONE);
    EXPECT_EQ(call.consumed, bits.bytes().size());
}

TEST(AdaptiveDecoder, ChainThroughANumberAbove7935EndsTheMember) {
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 13, 8192, ADAPTIVE_LAST_ENTRY);
    for (int n = 1; n <= ADAPTIVE_LAST_ENTRY; ++n) d.s().usageTable[n] = 2;
    setEntry(d.s(), 20, 8000, 'x');
    BitStream bits;
    bits.reference(1, 13).reference(20, 13).literal('M');
    const Call call = d.step(bits.bytes(), 100, false);
    EXPECT_EQ(call.out, hex("41 42"));
    EXPECT_EQ(call.result, STEP_DONE);
}

TEST(AdaptiveDecoder, LongestChainFillsTheStackExactly) {
    // Entry n is entry n - 1 followed by a byte: entry 7,935 spells 7,936 bytes.
    Decoder d;
    primeMember(d.s(), MODE_SELECTOR, 13, 8192, ADAPTIVE_LAST_ENTRY);
    Bytes expected(1, 'S');
    setEntry(d.s(), 1, literalCode('S'), 0);
    for (int n = 2; n <= ADAPTIVE_LAST_ENTRY; ++n) setEntry(d.s(), static_cast<uint16_t>(n), static_cast<int16_t>(n - 1), static_cast<uint8_t>(n % 100 + 1));
    for (int n = 1; n <= ADAPTIVE_LAST_ENTRY; ++n) expected.push_back(d.s().suffixTable[n]);
    for (int n = 1; n <= ADAPTIVE_LAST_ENTRY; ++n) d.s().usageTable[n] = 2;
    // avoid the escape byte in the spelled string
    for (uint8_t& b : expected) ASSERT_NE(b, RUNLENGTH_ESCAPE);
    BitStream bits;
    bits.reference(ADAPTIVE_LAST_ENTRY, 13).reference(0, 13);
    Bytes out;
    Call call;
    Bytes rest = bits.bytes();
    do {
        call = d.step(rest, STEP_OUTPUT_LIMIT, true);
        out.insert(out.end(), call.out.begin(), call.out.end());
        rest.erase(rest.begin(), rest.begin() + call.consumed);
    } while (call.result == STEP_MORE);
    EXPECT_EQ(out, expected);
}

// ---- resumption --------------------------------------------------------

// Text, runs (some longer than 255), escape bytes and random bytes: a member
// that reaches shared mode and recycles its table.
Bytes resumptionSample() {
    std::mt19937 random(2024);
    static const char* const words[] = {"member ", "table ", "entry ", "code ", "width ", "the ", "of ", "run\r\n"};
    Bytes input;
    while (input.size() < 260000) {
        const uint32_t pick = random() % 100;
        if (pick < 96) {
            const char* word = words[random() % 8];
            input.insert(input.end(), word, word + std::strlen(word));
        } else if (pick < 99) {
            input.insert(input.end(), 3 + random() % 600, static_cast<uint8_t>(random() % 4 == 0 ? 0x90 : random()));
        } else {
            for (int i = 0; i < 12; ++i) input.push_back(static_cast<uint8_t>(random()));
        }
    }
    return input;
}

struct Division {
    Bytes out;
    bool complete = false;
    std::set<AdaptiveResume> resumes;  // resumeState after every return of 0
    bool sawShared = false;
    bool sawRecycling = false;
};

// Feeds packed in chunks whose sizes nextChunk gives, with output space from
// nextSpace, as the decode loop does: unconsumed bytes offered again first,
// a new chunk only once the last is consumed, empty final calls at the end.
template <typename ChunkSize, typename SpaceSize>
Division decodeDivided(const Bytes& packed, ChunkSize nextChunk, SpaceSize nextSpace) {
    Decoder d;
    Division result;
    size_t chunkStart = 0;
    size_t chunkEnd = 0;
    for (size_t calls = 0; calls < 50 * packed.size() + 2000000; ++calls) {
        if (chunkStart == chunkEnd && chunkEnd < packed.size())
            chunkEnd = std::min(packed.size(), chunkEnd + nextChunk());
        const Bytes offered(packed.begin() + static_cast<ptrdiff_t>(chunkStart),
                            packed.begin() + static_cast<ptrdiff_t>(chunkEnd));
        const Call call = d.step(offered, nextSpace(), chunkEnd == packed.size());
        result.out.insert(result.out.end(), call.out.begin(), call.out.end());
        chunkStart += call.consumed;
        if (call.result == STEP_DONE) {
            result.complete = call.consumed == offered.size();
            return result;
        }
        if (!offered.empty() && call.consumed == 0 && call.out.empty()) {
            ADD_FAILURE() << "a call offered input neither consumed nor produced";
            return result;
        }
        result.resumes.insert(d.resume());
        result.sawShared = result.sawShared || d.s().mode == MODE_SHARED;
        result.sawRecycling = result.sawRecycling || (d.s().lastEntry == ADAPTIVE_LAST_ENTRY && d.s().scanPosition != 1);
    }
    ADD_FAILURE() << "the decoder did not finish";
    return result;
}

TEST(AdaptiveResumption, OneInputByteAndOneOutputByteAtATime) {
    const Bytes input = resumptionSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    const Division whole = decodeDivided(packed, [&] { return packed.size(); }, [] { return uint16_t{65535}; });
    ASSERT_TRUE(whole.complete);
    ASSERT_TRUE(whole.out == input);

    const Division single = decodeDivided(packed, [] { return size_t{1}; }, [] { return uint16_t{1}; });
    EXPECT_TRUE(single.complete);
    EXPECT_TRUE(single.out == input);
    EXPECT_TRUE(single.sawShared);
    EXPECT_TRUE(single.sawRecycling);
    const std::set<AdaptiveResume> every = {AdaptiveResume::NEXT_CODE, AdaptiveResume::SELECTOR,
                                            AdaptiveResume::CODE_BITS, AdaptiveResume::STRING,
                                            AdaptiveResume::RUN,       AdaptiveResume::CODE_BYTE,
                                            AdaptiveResume::CODE_TAIL};
    EXPECT_EQ(single.resumes, every);
}

TEST(AdaptiveResumption, RandomDivisionsOfInputAndSpace) {
    const Bytes input = resumptionSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    std::set<AdaptiveResume> seen;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // small pieces most of the time, now and then large ones
        auto chunk = [&] { return size_t{random() % 8 == 0 ? 1 + random() % 9000 : 1 + random() % 5}; };
        auto space = [&] {
            return static_cast<uint16_t>(random() % 4 == 0 ? 1 + random() % STEP_OUTPUT_LIMIT : 1 + random() % 30);
        };
        const Division divided = decodeDivided(packed, chunk, space);
        EXPECT_TRUE(divided.complete);
        EXPECT_TRUE(divided.out == input);
        EXPECT_TRUE(divided.sawShared);
        EXPECT_TRUE(divided.sawRecycling);
        seen.insert(divided.resumes.begin(), divided.resumes.end());
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(AdaptiveResumption, ASecondMemberDecodesOverTheTablesOfTheFirst) {
    const Bytes first = resumptionSample();
    Bytes second;
    std::mt19937 random(9);
    for (int i = 0; i < 120000; ++i) second.push_back(static_cast<uint8_t>("ABCD\x90"[random() % 5]));
    const Bytes packedFirst = pack::adaptivePackMethod10(first);
    const Bytes packedSecond = pack::adaptivePackMethod10(second);
    for (const auto& [a, b] : {std::pair{&packedFirst, &packedSecond}, std::pair{&packedSecond, &packedFirst}}) {
        Decoder d;
        for (const Bytes* packed : {a, b}) {
            adaptiveInit(d.far());
            Bytes out;
            size_t position = 0;
            Call call;
            do {
                call = d.step(Bytes(packed->begin() + static_cast<ptrdiff_t>(position), packed->end()),
                              STEP_OUTPUT_LIMIT, true);
                position += call.consumed;
                out.insert(out.end(), call.out.begin(), call.out.end());
            } while (call.result == STEP_MORE);
            EXPECT_TRUE(out == (packed == &packedFirst ? first : second));
        }
    }
}

// Any bytes at all: the step ends, stays within its record and never
// breaks the calling contract.
TEST(AdaptiveResumption, DamagedStreamsEndWithinTheRecord) {
    const Bytes good = pack::adaptivePackMethod10(resumptionSample());
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        Bytes packed;
        if (seed % 2 == 0) {
            packed = good;
            for (int i = 0; i < 20; ++i) packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else {
            packed.resize(5000 + random() % 60000);
            for (uint8_t& b : packed) b = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
        }
        const Division divided = decodeDivided(packed, [&] { return size_t{1 + random() % 3000}; },
                                               [&] { return static_cast<uint16_t>(1 + random() % 4096); });
        EXPECT_TRUE(divided.complete) << "seed " << seed;
    }
}

// ---- call by call against a plain reading of the algorithm --------------

// The step written out plainly: bit fields read as the numbered steps read
// them, every decoded byte through the run-length rule one at a time, the
// recycling scan entry by entry, and every field kept in the record itself.
// It decides the open points as the decoder does: lastByte is 0 before the
// first plain byte, and a chain that reaches an entry above lastEntry, the end
// code, or a 7,936th entry ends the member with everything offered consumed.
class PlainStep {
public:
    // Takes over a record that adaptiveInit has set up.
    explicit PlainStep(const AdaptiveState& initialised) : s_(new AdaptiveState(initialised)) {}
    const AdaptiveState& state() const { return *s_; }

    StepResult step(const Bytes& input, uint16_t& inputCount, Bytes& output, uint16_t& outputCount, bool finalInput) {
        in_ = input.data();
        inLeft_ = inputCount;
        out_ = output.data();
        spaceLeft_ = outputCount;
        const StepResult result = run(finalInput);
        inputCount = static_cast<uint16_t>(inputCount - inLeft_);
        outputCount = static_cast<uint16_t>(outputCount - spaceLeft_);
        return result;
    }

private:
    enum Point { NEXT_CODE, SELECTOR, CODE_BITS, STRING, RUN, CODE_BYTE, CODE_TAIL, COMPLETE };

    StepResult run(bool finalInput) {
        AdaptiveState& s = *s_;
        int point = s.resumeState;
        for (;;) {
            switch (point) {
            case NEXT_CODE:  // step 2, and step 7 when no space is left
                if (spaceLeft_ == 0) return finalInput && inLeft_ == 0 ? STEP_DONE : pause(NEXT_CODE);
                s.bitCount = s.codeWidth;
                point = s.mode == MODE_SHARED ? CODE_BITS : SELECTOR;
                break;
            case SELECTOR:  // 2.2
                if (inLeft_ == 0) return wantInput(finalInput, SELECTOR);
                s.selectorBit = static_cast<uint16_t>(*in_ & (1 << s.bitPosition));
                if (s.selectorBit == 0) s.bitCount = 8;
                s.bitPosition = static_cast<int16_t>(s.bitPosition + 1);
                if (s.bitPosition == 8) {
                    s.bitPosition = 0;
                    consume();
                }
                point = CODE_BITS;
                break;
            case CODE_BITS: {  // 2.3
                if (inLeft_ == 0) return wantInput(finalInput, CODE_BITS);
                const int a = 8 - s.bitPosition;
                if (a > s.bitCount) {
                    s.currentCode = static_cast<int16_t>((*in_ >> s.bitPosition) & ((1 << s.bitCount) - 1));
                    s.bitPosition = static_cast<int16_t>(s.bitPosition + s.bitCount);
                    point = COMPLETE;
                    break;
                }
                s.currentCode = static_cast<int16_t>(*in_ >> s.bitPosition);
                consume();
                s.bitPosition = static_cast<int16_t>(s.bitCount - a);
                s.bitCount = static_cast<int16_t>(a);
                point = s.bitPosition >= 8 ? CODE_BYTE : CODE_TAIL;
                break;
            }
            case CODE_BYTE:  // 2.4
                if (inLeft_ == 0) return wantInput(finalInput, CODE_BYTE);
                s.currentCode = static_cast<int16_t>(s.currentCode | (*in_ << s.bitCount));
                consume();
                s.bitCount = static_cast<int16_t>(s.bitCount + 8);
                s.bitPosition = static_cast<int16_t>(s.bitPosition - 8);
                point = CODE_TAIL;
                break;
            case CODE_TAIL:  // 2.5
                if (s.bitPosition != 0) {
                    if (inLeft_ == 0) return wantInput(finalInput, CODE_TAIL);
                    s.currentCode =
                        static_cast<int16_t>(s.currentCode | ((*in_ & ((1 << s.bitPosition) - 1)) << s.bitCount));
                }
                point = COMPLETE;
                break;
            case COMPLETE:  // steps 3 and 4
                s.currentCode = codeValue(static_cast<uint16_t>(s.currentCode));
                if (s.currentCode == 0) return endOfData();
                if (s.previousCode == 0) {
                    s.lastByte = 0;
                    s.repeatCount = 0;
                }
                if (!pushString()) return endOfData();
                point = STRING;
                break;
            case RUN:  // step 5, the copies still owed
                writeOwed();
                if (s.repeatCount != 0) return pause(RUN);
                point = STRING;
                break;
            case STRING:  // step 5, then step 6
                while (s.stackDepth != 0 && spaceLeft_ != 0) {
                    s.stackDepth = static_cast<uint16_t>(s.stackDepth - 1);
                    takeByte(s.decodeStack[s.stackDepth]);
                    if (s.repeatCount != 0) return pause(RUN);
                }
                if (s.stackDepth != 0) return pause(STRING);
                if (s.previousCode != 0) updateTable();
                s.previousCode = s.currentCode;
                point = NEXT_CODE;
                break;
            }
        }
    }

    int16_t codeValue(uint16_t raw) const {
        if (s_->mode == MODE_SHARED) return static_cast<int16_t>(raw - 256);
        if (s_->selectorBit == 0) return static_cast<int16_t>(-static_cast<int>(raw) - 1);
        return static_cast<int16_t>(raw);
    }

    bool pushString() {
        AdaptiveState& s = *s_;
        s.stackDepth = 0;
        int c = s.currentCode;
        if (c > s.lastEntry) {
            s.decodeStack[s.stackDepth++] = 0xFF;
            s.firstByte = -1;
            return true;
        }
        while (c > 0) {
            if (c > s.lastEntry || s.stackDepth == ADAPTIVE_LAST_ENTRY) return false;
            s.usageTable[c] = USAGE_WALKED;
            s.decodeStack[s.stackDepth++] = s.suffixTable[c];
            c = s.prefixTable[c];
        }
        if (c == 0) return false;
        s.decodeStack[s.stackDepth++] = static_cast<uint8_t>(-c - 1);
        s.firstByte = static_cast<int16_t>(static_cast<uint8_t>(-c - 1));
        return true;
    }

    // The run-length rule for one byte of a decoded string.
    void takeByte(uint8_t b) {
        AdaptiveState& s = *s_;
        if (s.escapePending != 0) {
            s.escapePending = 0;
            if (b == 0) {
                write(RUNLENGTH_ESCAPE);
            } else {
                s.repeatCount = static_cast<uint16_t>(b - 1);
                writeOwed();
            }
        } else if (b == RUNLENGTH_ESCAPE) {
            s.escapePending = 1;
        } else {
            s.lastByte = b;
            write(b);
        }
    }
    void writeOwed() {
        while (s_->repeatCount != 0 && spaceLeft_ != 0) {
            write(static_cast<uint8_t>(s_->lastByte));
            s_->repeatCount = static_cast<uint16_t>(s_->repeatCount - 1);
        }
    }
    void write(uint8_t b) {
        *out_++ = b;
        --spaceLeft_;
    }

    void updateTable() {  // step 6
        AdaptiveState& s = *s_;
        if (s.historyWindow[s.historyIndex] == 1) s.referenceCount = static_cast<int16_t>(s.referenceCount - 1);
        s.historyWindow[s.historyIndex] = s.currentCode > 0 ? 1 : 0;
        if (s.currentCode > 0) s.referenceCount = static_cast<int16_t>(s.referenceCount + 1);
        s.historyIndex = static_cast<int16_t>(s.historyIndex == 499 ? 0 : s.historyIndex + 1);
        const uint8_t due = s.referenceCount < 375 ? MODE_SELECTOR : MODE_SHARED;
        if (s.mode != due) {
            s.mode = due;
            s.widthLimit = limit();
        }
        unsigned e;
        if (s.lastEntry == ADAPTIVE_LAST_ENTRY) {
            e = scan();
        } else {
            s.lastEntry = static_cast<uint16_t>(s.lastEntry + 1);
            e = s.lastEntry;
            if (s.lastEntry >= s.widthLimit) {
                s.codeWidth = static_cast<uint8_t>(s.codeWidth + 1);
                s.widthLimit = limit();
            }
        }
        s.prefixTable[e] = s.previousCode;
        s.suffixTable[e] = static_cast<uint8_t>(s.firstByte);
        s.usageTable[e] = USAGE_FRESH;
    }
    uint16_t limit() const {
        return static_cast<uint16_t>((1u << s_->codeWidth) - (s_->mode == MODE_SHARED ? 256u : 0u));
    }
    unsigned scan() {  // 6.5
        AdaptiveState& s = *s_;
        unsigned least = 257;
        unsigned e = 0;
        unsigned p = s.scanPosition;
        for (;;) {
            p = p + 1 > ADAPTIVE_LAST_ENTRY ? 1 : p + 1;
            if (s.usageTable[p] < least) {
                e = p;
                least = s.usageTable[p];
            }
            s.usageTable[p] = static_cast<uint8_t>(s.usageTable[p] - 1);
            if (s.usageTable[p] == 0 || p == s.scanPosition) break;
        }
        s.scanPosition = static_cast<uint16_t>(p);
        return e;
    }

    void consume() {
        ++in_;
        --inLeft_;
    }
    StepResult pause(int point) {
        s_->resumeState = static_cast<uint16_t>(point);
        return STEP_MORE;
    }
    StepResult wantInput(bool finalInput, int point) { return finalInput ? STEP_DONE : pause(point); }
    StepResult endOfData() {
        inLeft_ = 0;
        return STEP_DONE;
    }

    std::unique_ptr<AdaptiveState> s_;
    const uint8_t* in_ = nullptr;
    size_t inLeft_ = 0;
    uint8_t* out_ = nullptr;
    size_t spaceLeft_ = 0;
};

// The parts of two records that the next call depends on: every scalar
// field, the bytes still on the stack and, now and then, the four tables.
void expectSameRecord(const AdaptiveState& a, const AdaptiveState& b, bool withTables, size_t call) {
    const auto bytes = [](const AdaptiveState& s) { return reinterpret_cast<const uint8_t*>(&s); };
    const size_t scalars = offsetof(AdaptiveState, decodeStack);
    const size_t differs = static_cast<size_t>(std::mismatch(bytes(a), bytes(a) + scalars, bytes(b)).first - bytes(a));
    ASSERT_EQ(differs, scalars) << "scalar byte " << differs << " differs, call " << call;
    ASSERT_EQ(std::memcmp(a.decodeStack, b.decodeStack, v(a.stackDepth)), 0) << "stack, call " << call;
    if (!withTables) return;
    const size_t tables = offsetof(AdaptiveState, prefixTable);
    ASSERT_EQ(std::memcmp(bytes(a) + tables, bytes(b) + tables, sizeof(AdaptiveState) - tables), 0)
        << "tables, call " << call;
}

// Everything the record holds that the step defines, compared after every
// call: all of it but the bytes of decodeStack that are not waiting to be
// written. After a result of 1 no byte waits: the record is not used again
// until adaptiveInit, and its scalars are those it held before the call.
void expectWholeRecord(const AdaptiveState& a, const AdaptiveState& b, StepResult result, size_t call) {
    if (result == STEP_DONE) {
        AdaptiveState aDone = a;
        aDone.stackDepth = 0;
        AdaptiveState bDone = b;
        bDone.stackDepth = 0;
        expectSameRecord(aDone, bDone, true, call);
        EXPECT_EQ(v(a.stackDepth), v(b.stackDepth)) << "call " << call;
        return;
    }
    expectSameRecord(a, b, true, call);
}

// One call of the shipped step with its fast path switched off, as the
// real-mode build runs it.
Call stepAlone(Decoder& alone, const Bytes& input, uint16_t space, bool finalInput) {
    adaptiveFastPathSwitch(false);
    const Call call = alone.step(input, space, finalInput);
    adaptiveFastPathSwitch(true);
    return call;
}

// The same call's results from the step with its fast path and from the
// step alone.
void expectSameAsAlone(const Call& got, const Call& alone, size_t call) {
    EXPECT_EQ(got.result, alone.result) << "call " << call;
    EXPECT_EQ(got.consumed, alone.consumed) << "call " << call;
    EXPECT_TRUE(got.out == alone.out) << "call " << call << ": " << got.out.size() << " and " << alone.out.size()
                                      << " bytes";
}

struct Lockstep {
    Bytes out;
    bool complete = false;
    bool sawShared = false;
    bool sawRecycling = false;
    std::set<AdaptiveResume> resumes;
    int steadyModeChanges = 0;  // calls after which the mode differed, the table full and the width 13
    bool sawSteadySelector = false;
};

// Decodes the whole of a member in one decoder's record, then starts it
// afresh with adaptiveInit: its tables and its stack's bytes stay.
void decodeWhole(Decoder& d, const Bytes& packed) {
    size_t position = 0;
    Call call;
    do {
        call = d.step(Bytes(packed.begin() + static_cast<ptrdiff_t>(position), packed.end()), STEP_OUTPUT_LIMIT, true);
        position += call.consumed;
    } while (call.result == STEP_MORE);
    adaptiveInit(d.far());
}

// Offers the decoder, the shipped step alone (its fast path off) and the
// plain step the same input and space on every call, as the decode loop
// would, and compares what each call gives back: the bytes, both counts, the
// result and the record (the whole record against the step alone).
template <typename ChunkSize, typename SpaceSize>
Lockstep decodeInLockstep(const Bytes& packed, ChunkSize nextChunk, SpaceSize nextSpace, uint8_t fill = 0xA5,
                          const Bytes* earlierMember = nullptr) {
    Decoder fast(fill);
    if (earlierMember != nullptr) decodeWhole(fast, *earlierMember);
    Decoder alone;
    alone.s() = fast.s();
    PlainStep plain(fast.s());
    Lockstep result;
    uint8_t modeBefore = MODE_SELECTOR;
    size_t chunkStart = 0;
    size_t chunkEnd = 0;
    for (size_t call = 0; call < 50 * packed.size() + 2000000; ++call) {
        if (chunkStart == chunkEnd && chunkEnd < packed.size())
            chunkEnd = std::min(packed.size(), chunkEnd + nextChunk());
        const Bytes offered(packed.begin() + static_cast<ptrdiff_t>(chunkStart),
                            packed.begin() + static_cast<ptrdiff_t>(chunkEnd));
        const uint16_t space = nextSpace();
        const bool finalInput = chunkEnd == packed.size();
        const Call got = fast.step(offered, space, finalInput);
        expectSameAsAlone(got, stepAlone(alone, offered, space, finalInput), call);
        expectWholeRecord(fast.s(), alone.s(), got.result, call);
        if (testing::Test::HasFailure()) return result;
        uint16_t plainConsumed = static_cast<uint16_t>(offered.size());
        uint16_t plainWritten = space;
        Bytes plainOut(space, 0xEE);
        const StepResult plainResult = plain.step(offered, plainConsumed, plainOut, plainWritten, finalInput);
        plainOut.resize(plainWritten);
        EXPECT_EQ(got.result, plainResult) << "call " << call;
        EXPECT_EQ(got.consumed, plainConsumed) << "call " << call;
        EXPECT_TRUE(got.out == plainOut) << "call " << call << ": " << got.out.size() << " and " << plainWritten
                                         << " bytes";
        if (got.result != plainResult || got.consumed != plainConsumed || got.out != plainOut) return result;
        result.out.insert(result.out.end(), got.out.begin(), got.out.end());
        chunkStart += got.consumed;
        const bool done = got.result == STEP_DONE;
        // After a result of 1 the scalars are not stored back: only the
        // tables, used in place, are compared then.
        if (done) {
            const size_t tables = offsetof(AdaptiveState, prefixTable);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&fast.s()) + tables,
                                  reinterpret_cast<const uint8_t*>(&plain.state()) + tables,
                                  sizeof(AdaptiveState) - tables),
                      0);
            result.complete = got.consumed == offered.size();
            return result;
        }
        expectSameRecord(fast.s(), plain.state(), call % 512 == 0, call);
        if (testing::Test::HasFatalFailure()) return result;
        result.resumes.insert(fast.resume());
        result.sawShared = result.sawShared || fast.s().mode == MODE_SHARED;
        result.sawRecycling =
            result.sawRecycling || (fast.s().lastEntry == ADAPTIVE_LAST_ENTRY && fast.s().scanPosition != 1);
        const bool steady = fast.s().lastEntry == ADAPTIVE_LAST_ENTRY && fast.s().codeWidth == 13;
        result.sawSteadySelector = result.sawSteadySelector || (steady && fast.s().mode == MODE_SELECTOR);
        if (steady && fast.s().mode != modeBefore) ++result.steadyModeChanges;
        modeBefore = fast.s().mode;
    }
    ADD_FAILURE() << "the decoder did not finish";
    return result;
}

TEST(AdaptiveLockstep, TinyDivisionsGiveThePlainStepsResultsOnEveryCall) {
    const Bytes input = resumptionSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    std::set<AdaptiveResume> seen;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // mostly one to four bytes of input and up to 40 of space, now and
        // then enough of both for whole strings and whole codes
        auto chunk = [&] { return size_t{random() % 16 == 0 ? 1 + random() % 600 : 1 + random() % 4}; };
        auto space = [&] {
            return static_cast<uint16_t>(random() % 8 == 0 ? 1 + random() % STEP_OUTPUT_LIMIT : 1 + random() % 40);
        };
        const Lockstep run = decodeInLockstep(packed, chunk, space);
        EXPECT_TRUE(run.complete);
        EXPECT_TRUE(run.out == input);
        EXPECT_TRUE(run.sawShared);
        EXPECT_TRUE(run.sawRecycling);
        seen.insert(run.resumes.begin(), run.resumes.end());
    }
    EXPECT_EQ(seen.size(), 7u);

    SCOPED_TRACE("never more than three bytes of input and eight of space");
    std::mt19937 random(77);
    const Lockstep tiny = decodeInLockstep(packed, [&] { return size_t{1 + random() % 3}; },
                                           [&] { return static_cast<uint16_t>(1 + random() % 8); });
    EXPECT_TRUE(tiny.complete);
    EXPECT_TRUE(tiny.out == input);
    EXPECT_EQ(tiny.resumes.size(), 7u);
}

TEST(AdaptiveLockstep, WholeBuffersGiveThePlainStepsResultsOnEveryCall) {
    const Bytes input = resumptionSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    const Lockstep run = decodeInLockstep(packed, [] { return size_t{65024}; }, [] { return STEP_OUTPUT_LIMIT; });
    EXPECT_TRUE(run.complete);
    EXPECT_TRUE(run.out == input);
}

// One byte of output space a call, with the input in small pieces: every
// string the fast path takes is cut off after its first byte and handed to
// the step, which writes the rest over the calls that follow; and with one
// byte of input at a time as well, where every code is read bit field by bit
// field.
TEST(AdaptiveLockstep, OneByteOfSpaceAtATimeGivesTheStepAlonesResultsOnEveryCall) {
    const Bytes input = resumptionSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    std::mt19937 random(11);
    const Lockstep pieces = decodeInLockstep(packed, [&] { return size_t{1 + random() % 64}; },
                                             [] { return uint16_t{1}; });
    EXPECT_TRUE(pieces.complete);
    EXPECT_TRUE(pieces.out == input);
    EXPECT_TRUE(pieces.sawRecycling);
    const Bytes start(packed.begin(), packed.begin() + 6000);
    const Lockstep bytes = decodeInLockstep(start, [] { return size_t{1}; }, [] { return uint16_t{1}; });
    EXPECT_TRUE(bytes.complete);
    EXPECT_TRUE(bytes.out == Bytes(input.begin(), input.begin() + static_cast<ptrdiff_t>(bytes.out.size())));
}

// Stretches of bytes as a program's have them, where literals are common
// enough for selector mode, between stretches of text, which keep shared
// mode: once the table is full the member turns from one mode to the other
// again and again, and reads long runs of codes in each.
Bytes mixedModeSample() {
    std::mt19937 random(99);
    Bytes input = resumptionSample();
    static const char* const words[] = {"member ", "table ", "entry ", "code ", "width ", "the ", "of ", "run\r\n"};
    for (int stretch = 0; stretch < 12; ++stretch) {
        const size_t binaryEnd = input.size() + 6000;
        while (input.size() < binaryEnd) {
            if (random() % 10 < 6) {
                input.push_back(static_cast<uint8_t>(random()));
            } else {
                const size_t length = 3 + random() % 6;
                const size_t from = input.size() - 1 - random() % 2000;
                for (size_t i = 0; i < length; ++i) input.push_back(input[from + i]);
            }
        }
        const size_t textEnd = input.size() + 20000;
        while (input.size() < textEnd) {
            const char* word = words[random() % 8];
            input.insert(input.end(), word, word + std::strlen(word));
        }
    }
    return input;
}

TEST(AdaptiveLockstep, ModeChangesInTheSteadyStateGiveThePlainStepsResultsOnEveryCall) {
    const Bytes input = mixedModeSample();
    const Bytes packed = pack::adaptivePackMethod10(input);
    std::mt19937 random(3);
    const Lockstep whole = decodeInLockstep(packed, [] { return size_t{65024}; }, [] { return STEP_OUTPUT_LIMIT; });
    EXPECT_TRUE(whole.complete);
    EXPECT_TRUE(whole.out == input);
    EXPECT_TRUE(whole.sawSteadySelector);
    EXPECT_GE(whole.steadyModeChanges, 10);
    const Lockstep divided = decodeInLockstep(
        packed, [&] { return size_t{1 + random() % 400}; },
        [&] { return static_cast<uint16_t>(1 + random() % 600); });
    EXPECT_TRUE(divided.complete);
    EXPECT_TRUE(divided.out == input);
    EXPECT_GE(divided.steadyModeChanges, 10);
}

// The tables and stack bytes an earlier member left under the next member:
// entries the next one has not made yet hold the earlier one's strings, and
// a damaged chain may reach them.
TEST(AdaptiveLockstep, HintsLeftByAnEarlierMemberGiveThePlainStepsResultsOnEveryCall) {
    const Bytes first = resumptionSample();
    Bytes second(first.rbegin(), first.rend());
    for (size_t i = 0; i < second.size(); i += 7) second[i] = static_cast<uint8_t>(second[i] ^ 0x20);
    const Bytes packedFirst = pack::adaptivePackMethod10(first);
    const Bytes packedSecond = pack::adaptivePackMethod10(second);
    std::mt19937 random(5);
    const Lockstep whole = decodeInLockstep(
        packedSecond, [] { return size_t{65024}; }, [] { return STEP_OUTPUT_LIMIT; }, 0xA5, &packedFirst);
    EXPECT_TRUE(whole.complete);
    EXPECT_TRUE(whole.out == second);
    const Lockstep divided = decodeInLockstep(
        packedSecond, [&] { return size_t{1 + random() % 700}; },
        [&] { return static_cast<uint16_t>(1 + random() % 300); }, 0xA5, &packedFirst);
    EXPECT_TRUE(divided.complete);
    EXPECT_TRUE(divided.out == second);
}

TEST(AdaptiveLockstep, DamagedStreamsGiveThePlainStepsResultsOnEveryCall) {
    const Bytes good = pack::adaptivePackMethod10(resumptionSample());
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Bytes packed;
        if (seed % 2 == 0) {
            packed = good;
            for (int i = 0; i < 20; ++i) packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else {
            packed.resize(5000 + random() % 60000);
            for (uint8_t& b : packed) b = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
        }
        const Lockstep run = decodeInLockstep(
            packed, [&] { return size_t{1 + random() % 3000}; },
            [&] { return static_cast<uint16_t>(1 + random() % STEP_OUTPUT_LIMIT); }, static_cast<uint8_t>(seed * 37));
        EXPECT_TRUE(run.complete);
    }
}

// Damage once the table has filled, in long stretches of whole buffers,
// where most codes are taken by the fast path: a stretch of
// junk codes makes entries whose chains loop back on themselves, and the
// member ends there as in the plain step.
TEST(AdaptiveLockstep, DamageAfterTheTableFilledGivesThePlainStepsResultsOnEveryCall) {
    const Bytes good = pack::adaptivePackMethod10(resumptionSample());
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Bytes packed = good;
        const size_t from = packed.size() / 2 + random() % (packed.size() / 4);
        for (size_t i = from; i < from + 400 + random() % 4000 && i < packed.size(); ++i)
            packed[i] = static_cast<uint8_t>(random());
        const Lockstep run = decodeInLockstep(
            packed, [] { return size_t{65024}; }, [] { return STEP_OUTPUT_LIMIT; }, static_cast<uint8_t>(seed));
        EXPECT_TRUE(run.complete);
    }
}

// A member decoded in calls of a given space, each followed by a call whose
// space ends right after a code (found on copies of the record, so that the
// record stays as whole calls leave it): the places where a hand-made
// record is put in.
class BetweenCodes {
public:
    explicit BetweenCodes(const Bytes& packed) : packed_(packed) {}

    // The next place, after a call of `space`; false near the member's end.
    bool advance(uint16_t space, size_t keep) {
        if (position_ + keep >= packed_.size()) return false;
        position_ += decoder_.step(next(65024), space, false).consumed;
        uint16_t ending = 1;
        for (;; ++ending) {
            if (ending == 4096) return false;
            Decoder probe;
            probe.s() = decoder_.s();
            probe.step(next(65024), ending, false);
            if (probe.resume() == AdaptiveResume::NEXT_CODE) break;
        }
        position_ += decoder_.step(next(65024), ending, false).consumed;
        return true;
    }
    const AdaptiveState& record() { return decoder_.s(); }
    bool steady() { return record().lastEntry == ADAPTIVE_LAST_ENTRY && record().mode == MODE_SHARED; }
    size_t position() const { return position_; }
    Bytes next(size_t most) const {
        const size_t end = std::min(packed_.size(), position_ + most);
        return Bytes(packed_.begin() + static_cast<ptrdiff_t>(position_), packed_.begin() + static_cast<ptrdiff_t>(end));
    }

private:
    const Bytes& packed_;
    Decoder decoder_;
    size_t position_ = 0;
};

// One call with the same input and space to the decoder, to the shipped step
// alone and to the plain step: the same result, consumed count and bytes,
// and the same whole record as the step alone.
Call expectSameCall(Decoder& fast, Decoder& alone, PlainStep& plain, const Bytes& offered, uint16_t space) {
    const Call got = fast.step(offered, space, false);
    expectSameAsAlone(got, stepAlone(alone, offered, space, false), 0);
    expectWholeRecord(fast.s(), alone.s(), got.result, 0);
    uint16_t plainConsumed = static_cast<uint16_t>(offered.size());
    uint16_t plainWritten = space;
    Bytes plainOut(space);
    const StepResult plainResult = plain.step(offered, plainConsumed, plainOut, plainWritten, false);
    plainOut.resize(plainWritten);
    EXPECT_EQ(got.result, plainResult);
    EXPECT_EQ(got.consumed, plainConsumed);
    EXPECT_TRUE(got.out == plainOut);
    return got;
}

// A hand-made record between codes that says bytes are left on the stack:
// the next code's walk sets stackDepth anew, as the plain step does, both
// before the table has filled and in the steady state, at twenty places of
// each.
TEST(AdaptiveLockstep, TheNextCodeSetsStackDepthAnewInAHandMadeRecord) {
    const Bytes packed = pack::adaptivePackMethod10(resumptionSample());
    BetweenCodes places(packed);
    int checked[2] = {0, 0};  // before the table filled, in the steady state
    while ((checked[0] < 20 || checked[1] < 20) && places.advance(1024, 4096)) {
        const bool steady = places.steady();
        if (checked[steady] == 20) continue;
        ++checked[steady];

        Decoder poked;
        poked.s() = places.record();
        poked.s().stackDepth = 9;
        Decoder alone;
        alone.s() = poked.s();
        PlainStep plain(poked.s());
        // Input for the next code and a part of the one after (the fast
        // path reads a code from three bytes), so that no later code's walk
        // sets stackDepth.
        expectSameCall(poked, alone, plain, places.next(3), 4096);
        expectSameRecord(poked.s(), plain.state(), true, places.position());
    }
    EXPECT_EQ(checked[0], 20);
    EXPECT_EQ(checked[1], 20);
}

// Carries a member on from ten places in its steady state, in a record that
// poke changes by hand, call by call beside the plain step: the following
// bytes in pieces of 64, with room for whole strings. Gives the number of
// places where the first call ended in selector mode.
template <typename Poke>
int carryOnFromHandMadeRecords(Poke poke) {
    const Bytes packed = pack::adaptivePackMethod10(resumptionSample());
    BetweenCodes places(packed);
    int checked = 0;
    int turned = 0;
    while (checked < 10 && places.advance(4096, 1024)) {
        if (!places.steady()) continue;
        ++checked;

        Decoder poked;
        poked.s() = places.record();
        poke(poked.s());
        Decoder alone;
        alone.s() = poked.s();
        PlainStep plain(poked.s());
        const Bytes following = places.next(1024);
        for (size_t at = 0; at < following.size();) {
            SCOPED_TRACE("at " + std::to_string(places.position() + at));
            const Bytes offered(following.begin() + static_cast<ptrdiff_t>(at),
                                following.begin() + static_cast<ptrdiff_t>(std::min(following.size(), at + 64)));
            const Call got = expectSameCall(poked, alone, plain, offered, 4096);
            if (testing::Test::HasFailure()) return turned;
            if (got.result == STEP_DONE) break;  // the scalars are not stored back then
            expectSameRecord(poked.s(), plain.state(), true, places.position() + at);
            if (testing::Test::HasFatalFailure()) return turned;
            turned += at == 0 && poked.s().mode == MODE_SELECTOR;
            at += got.consumed;
        }
    }
    EXPECT_EQ(checked, 10);
    return turned;
}

// A count of references in the window below the threshold while the mode
// still says shared: the first code's table update makes selector mode due,
// and the codes after it are read in selector mode, as in the plain step,
// however many references come. The stream, packed for shared mode, soon
// reads as damage.
TEST(AdaptiveLockstep, ACountBelowTheThresholdInSharedModeTurnsToSelectorModeAfterOneCode) {
    const int turned = carryOnFromHandMadeRecords(
        [](AdaptiveState& s) { s.referenceCount = static_cast<int16_t>(ADAPTIVE_MODE_THRESHOLD - 2); });
    EXPECT_GT(turned, 0);
}

// The recycling scan that looks at sixteen counts at once, against the
// entry-by-entry one, over usage
// counts that a member's stream makes (1 to 4) and over ones it cannot (0,
// 5 and above, no count of 1 or 2 anywhere), from every kind of place in the
// ring: its end, the eight entries before it, its start, and just after.
TEST(AdaptiveLockstep, RecyclingScanOverPreparedCounts) {
    struct ScanCase {
        const char* what;
        uint16_t scanPosition;
        uint8_t lowest;   // counts drawn from lowest to highest
        uint8_t highest;
        uint16_t onlyOne;  // when not 0: the one entry with a count of 1
    };
    const ScanCase cases[] = {
        {"counts 1 to 4 from the ring's start", 1, 1, 4, 0},
        {"counts 1 to 4 near the ring's end", 7930, 1, 4, 0},
        {"counts 1 to 4 from the last entry", ADAPTIVE_LAST_ENTRY, 1, 4, 0},
        {"counts 1 to 4 eight before the end", ADAPTIVE_LAST_ENTRY - 8, 1, 4, 0},
        {"counts 0 to 5", 300, 0, 5, 0},
        {"counts 0 to 2", 7000, 0, 2, 0},
        {"counts 3 and 4, one 1 far on", 100, 3, 4, 4000},
        {"counts 3 and 4, the 1 just before the start", 100, 3, 4, 99},
        {"counts 2 to 4, no 1: whole rings", 2, 2, 4, 0},
        {"counts 2 to 4, no 1: whole rings back to a block's last entry", 17, 2, 4, 0},
        {"counts 3 to 6, no 1 or 2: whole rings", 7920, 3, 6, 0},
        {"counts 2 to 4, the 1 just after the ring's end", ADAPTIVE_LAST_ENTRY - 3, 2, 4, 1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(c.scanPosition);
        Decoder fast;
        primeMember(fast.s(), MODE_SELECTOR, 13, 8192, ADAPTIVE_LAST_ENTRY);
        for (int n = 1; n <= ADAPTIVE_LAST_ENTRY; ++n)
            fast.s().usageTable[n] = static_cast<uint8_t>(c.lowest + random() % (c.highest - c.lowest + 1));
        if (c.onlyOne != 0) fast.s().usageTable[c.onlyOne] = 1;
        fast.s().scanPosition = c.scanPosition;
        Decoder alone;
        alone.s() = fast.s();
        PlainStep plain(fast.s());
        BitStream bits;
        for (int i = 0; i < 40; ++i) bits.literal(static_cast<uint8_t>('a' + i % 26));
        bits.reference(0, 13);
        Bytes rest = bits.bytes();
        for (size_t call = 0; call < 41; ++call) {
            const Call got = fast.step(rest, 1, true);
            expectSameAsAlone(got, stepAlone(alone, rest, 1, true), call);
            expectWholeRecord(fast.s(), alone.s(), got.result, call);
            uint16_t consumed = static_cast<uint16_t>(rest.size());
            uint16_t written = 1;
            Bytes out(1);
            const StepResult result = plain.step(rest, consumed, out, written, true);
            out.resize(written);
            ASSERT_EQ(got.result, result);
            ASSERT_EQ(got.consumed, consumed);
            ASSERT_TRUE(got.out == out);
            if (result == STEP_DONE) break;
            expectSameRecord(fast.s(), plain.state(), true, call);
            if (HasFatalFailure()) return;
            rest.erase(rest.begin(), rest.begin() + consumed);
        }
    }
}

// Strings with escape bytes in the steady state, through the run-length rule,
// in every space from too small for the string to room for all it makes: a
// run and then escape bytes that each write one byte (so that the run fits
// and what comes after it does not), escape bytes alone, runs at both ends,
// and a count that an escape of the previous code left pending. The string
// is the chain of entries 2000 on, in a hand-made record in the steady
// state; a second code follows, so that the fast path takes the first.
TEST(AdaptiveLockstep, EscapedStringsInEverySpaceGiveThePlainStepsResults) {
    struct EscapedCase {
        const char* what;
        const char* string;
        int escapeBytes;  // pairs 90 00 after the string, each writing one escape byte
        bool escapePending;
    };
    const EscapedCase cases[] = {
        {"a run, then forty escape bytes", "78 90 50", 40, false},
        {"sixty escape bytes", "", 60, false},
        {"runs at both ends", "41 90 20 42 43 90 00 44 45 46 47 48 49 4A 90 FF", 0, false},
        {"a count left pending, then plain bytes and a run", "05 61 62 63 64 65 66 67 68 69 90 80", 0, true},
        {"a count of 0 left pending, then an escape at the end", "00 61 62 63 90", 0, true},
    };
    for (const EscapedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes string = hex(c.string);
        for (int i = 0; i < c.escapeBytes; ++i) string.insert(string.end(), {RUNLENGTH_ESCAPE, 0});
        constexpr uint16_t FIRST_ENTRY = 2000;
        Decoder fresh;
        AdaptiveState& s = fresh.s();
        primeMember(s, MODE_SHARED, 13, 8192 - 256, ADAPTIVE_LAST_ENTRY);
        primeHistory(s, ADAPTIVE_HISTORY_SIZE, 0);
        s.escapePending = c.escapePending ? 1 : 0;
        int16_t chain = literalCode(string[0]);
        for (size_t i = 1; i < string.size(); ++i) {
            const uint16_t entry = static_cast<uint16_t>(FIRST_ENTRY + i - 1);
            setEntry(s, entry, chain, string[i]);
            chain = static_cast<int16_t>(entry);
        }
        BitStream bits;
        bits.put(static_cast<uint32_t>(chain + 256), 13).put(255 - 'z', 13).put(255 - 'z', 13);
        for (uint16_t space = 1; space <= 400; ++space) {
            SCOPED_TRACE("space " + std::to_string(space));
            Decoder fast;
            fast.s() = s;
            Decoder alone;
            alone.s() = s;
            PlainStep plain(s);
            expectSameCall(fast, alone, plain, bits.bytes(), space);
            expectSameRecord(fast.s(), plain.state(), true, space);
            if (HasFailure()) return;
        }
    }
}

// ---- adaptiveInit ------------------------------------------------------

TEST(AdaptiveDecoder, InitSetsItsFieldsAndHistoryAndNothingElse) {
    std::unique_ptr<AdaptiveState> state(new AdaptiveState);
    std::memset(state.get(), 0x5A, sizeof(AdaptiveState));
    adaptiveInit(dos::FarPtr<AdaptiveState>(state.get()));
    AdaptiveState expected;
    std::memset(&expected, 0x5A, sizeof(AdaptiveState));
    expected.codeWidth = 1;
    expected.widthLimit = 2;
    expected.mode = MODE_SELECTOR;
    expected.lastEntry = 0;
    expected.previousCode = 0;
    expected.scanPosition = 1;
    expected.stackDepth = 0;
    expected.referenceCount = 0;
    expected.historyIndex = 0;
    expected.escapePending = 0;
    expected.bitPosition = 0;
    expected.resumeState = 0;
    std::memset(expected.historyWindow, 0, sizeof(expected.historyWindow));
    EXPECT_EQ(std::memcmp(state.get(), &expected, sizeof(AdaptiveState)), 0);
    EXPECT_EQ(adaptiveStateSize(), 40214);
}

}  // namespace
