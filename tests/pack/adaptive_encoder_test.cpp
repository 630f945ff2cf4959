// The method-10 encoder: the streams it writes, and that the decoder reads
// every kind of input back from them.

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decoders/adaptive.h"
#include "pack/adaptive_encoder.h"
#include "pack/run_length_encoder.h"
#include "stream_reading.h"
#include "support/test_support.h"

namespace {

using pack::Bytes;
using sfxtest::hex;

template <typename T>
T v(T value) {
    return value;
}

struct Decoded {
    Bytes out;
    bool complete = false;       // a call returned 1 with all input consumed
    bool sawShared = false;      // shared mode was in force after some call
    bool sawRecycling = false;   // an entry was recycled (the scan moved)
};

// Decodes as the decode loop does, 4,096 bytes of space a call, watching the
// state between calls.
Decoded decode(const Bytes& packed, uint8_t fill = 0xC3) {
    std::unique_ptr<AdaptiveState> state(new AdaptiveState);
    std::memset(state.get(), fill, sizeof(AdaptiveState));
    const dos::FarPtr<AdaptiveState> far(state.get());
    adaptiveInit(far);
    Decoded result;
    size_t position = 0;
    Bytes space(STEP_OUTPUT_LIMIT);
    for (size_t calls = 0; calls < packed.size() * 4 + 1000000; ++calls) {
        const size_t offered = std::min<size_t>(packed.size() - position, 65024);
        uint16_t inputCount = static_cast<uint16_t>(offered);
        uint16_t outputCount = STEP_OUTPUT_LIMIT;
        const bool last = position + offered == packed.size();
        const StepResult done = adaptiveStep(dos::FarPtr<const uint8_t>(packed.data() + position), inputCount,
                                             dos::FarPtr<uint8_t>(space.data()), outputCount, far, last ? 1 : 0);
        position += inputCount;
        result.out.insert(result.out.end(), space.begin(), space.begin() + outputCount);
        if (done == STEP_DONE) {
            result.complete = inputCount == offered;
            return result;
        }
        result.sawShared = result.sawShared || state->mode == MODE_SHARED;
        result.sawRecycling = result.sawRecycling || (state->lastEntry == ADAPTIVE_LAST_ENTRY && state->scanPosition != 1);
        if (inputCount == 0 && outputCount == 0 && offered != 0) break;  // no progress: a contract breach
    }
    ADD_FAILURE() << "the decoder did not finish";
    return result;
}

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Words from a small vocabulary with punctuation and line breaks.
Bytes sampleText(size_t size, uint32_t seed) {
    static const char* const words[] = {"the",    "archive", "member", "stub",  "table",  "code",   "of",
                                        "and",    "a",       "string", "entry", "width",  "mode",   "to",
                                        "packed", "bytes",   "is",     "run",   "escape", "header", "file"};
    std::mt19937 random(seed);
    Bytes text;
    while (text.size() < size) {
        const char* word = words[random() % (sizeof(words) / sizeof(words[0]))];
        text.insert(text.end(), word, word + std::strlen(word));
        const uint32_t r = random() % 16;
        text.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    text.resize(size);
    return text;
}

void expectRoundTrip(const Bytes& input, const char* what) {
    SCOPED_TRACE(what);
    const Decoded decoded = decode(pack::adaptivePackMethod10(input));
    EXPECT_TRUE(decoded.complete);
    ASSERT_EQ(decoded.out.size(), input.size());
    EXPECT_TRUE(decoded.out == input);
}

TEST(AdaptiveEncoder, WritesTheStreamsTheDecoderIsDescribedBy) {
    EXPECT_EQ(pack::adaptiveEncode(Bytes()), hex("01"));
    EXPECT_EQ(pack::adaptiveEncode(sfxtest::bytesOf("AB")), hex("82 08 05"));
    // the second A B is entry 1, made after the second code; the end code is 3 bits
    EXPECT_EQ(pack::adaptiveEncode(sfxtest::bytesOf("ABAB")), hex("82 08 1D"));
}

TEST(AdaptiveEncoder, NeverCodesTheEntryAboutToBeMade) {
    // Plain LZW would code "aa" as the entry just being made; here that
    // number decodes as FF, so the encoder uses literals and older entries.
    for (size_t n = 1; n <= 40; ++n) {
        const Bytes input(n, 'a');
        const Decoded decoded = decode(pack::adaptiveEncode(input));
        EXPECT_EQ(decoded.out, input) << n << " bytes";
    }
}

TEST(AdaptiveEncoder, RunLengthCodesFirst) {
    const Bytes input = sfxtest::bytesOf(std::string(300, 'x') + "\x90\x90y");
    EXPECT_EQ(pack::adaptivePackMethod10(input), pack::adaptiveEncode(pack::runLengthEncode(input)));
    expectRoundTrip(input, "run and escapes");
}

TEST(AdaptiveEncoder, RoundTripsShortInputs) {
    for (size_t n = 0; n <= 64; ++n) expectRoundTrip(randomBytes(n, static_cast<uint32_t>(n)), "random");
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    expectRoundTrip(all, "every byte once");
    expectRoundTrip(Bytes(1, 0x90), "a lone escape byte");
    expectRoundTrip(Bytes(1000, 0x90), "escape bytes only");
    expectRoundTrip(Bytes(1000, 0x00), "zeros");
}

TEST(AdaptiveEncoder, RoundTripsRandomDataThroughRecycling) {
    // Nearly every code a literal: selector mode throughout, the table
    // filled and recycled many times over.
    const Bytes input = randomBytes(400000, 7);
    const Decoded decoded = decode(pack::adaptivePackMethod10(input));
    EXPECT_TRUE(decoded.complete);
    EXPECT_TRUE(decoded.out == input);
    EXPECT_TRUE(decoded.sawRecycling);
    EXPECT_FALSE(decoded.sawShared);
}

TEST(AdaptiveEncoder, RoundTripsTextThroughSharedModeAndRecycling) {
    const Bytes input = sampleText(1500000, 11);
    const Bytes packed = pack::adaptivePackMethod10(input);
    EXPECT_LT(packed.size(), input.size() * 2 / 5);
    const Decoded decoded = decode(packed);
    EXPECT_TRUE(decoded.complete);
    EXPECT_TRUE(decoded.out == input);
    EXPECT_TRUE(decoded.sawShared);
    EXPECT_TRUE(decoded.sawRecycling);
}

TEST(AdaptiveEncoder, RoundTripsLongRunsWithoutTheRunLengthStage) {
    // Straight into the LZW coder: long runs grow long chains and remade
    // entries whose strings pass through themselves.
    Bytes input;
    std::mt19937 random(5);
    while (input.size() < 2000000) {
        const uint8_t byte = static_cast<uint8_t>('a' + random() % 16);
        input.insert(input.end(), 1 + random() % 400, byte);
    }
    const Decoded decoded = decode(pack::adaptiveEncode(input));
    EXPECT_TRUE(decoded.complete);
    EXPECT_TRUE(decoded.out == input);
    EXPECT_TRUE(decoded.sawShared);
    EXPECT_TRUE(decoded.sawRecycling);
}

TEST(AdaptiveEncoder, RoundTripsMixedAndSwitchingData) {
    // Text, random and repeated blocks in turn drive the mode back and forth.
    Bytes input;
    for (uint32_t block = 0; block < 24; ++block) {
        Bytes part;
        switch (block % 4) {
        case 0: part = sampleText(40000, block); break;
        case 1: part = randomBytes(30000, block); break;
        case 2: {
            const Bytes unit = randomBytes(97, block);
            for (int i = 0; i < 300; ++i) part.insert(part.end(), unit.begin(), unit.end());
            break;
        }
        default:
            for (int i = 0; i < 20000; ++i) part.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0x90 : i / 50));
            break;
        }
        input.insert(input.end(), part.begin(), part.end());
    }
    const Decoded decoded = decode(pack::adaptivePackMethod10(input));
    EXPECT_TRUE(decoded.complete);
    EXPECT_TRUE(decoded.out == input);
    EXPECT_TRUE(decoded.sawShared);
    EXPECT_TRUE(decoded.sawRecycling);
}

TEST(AdaptiveEncoder, RoundTripsWhateverTheTablesHeldBefore) {
    const Bytes input = sampleText(60000, 3);
    const Bytes packed = pack::adaptivePackMethod10(input);
    for (uint8_t fill : {0x00, 0x01, 0x90, 0xFF}) {
        const Decoded decoded = decode(packed, fill);
        EXPECT_TRUE(decoded.out == input) << "fill " << int(fill);
    }
}

// Each thread keeps the string index of its last encoding for the next, which
// must find it as a fresh one: after encodings that filled and recycled the
// table, a stream is the same as one made in a thread of its own.
TEST(AdaptiveEncoder, AnEncodingAfterOthersWritesTheStreamOfAFreshEncoder) {
    const Bytes later = sampleText(50000, 21);
    Bytes fresh;
    std::thread([&] { fresh = pack::adaptivePackMethod10(later); }).join();
    ASSERT_TRUE(decode(fresh).out == later);
    for (const Bytes& before : {randomBytes(300000, 8), sampleText(900000, 4), Bytes(70000, 'z')}) {
        const Decoded first = decode(pack::adaptivePackMethod10(before));
        EXPECT_TRUE(first.out == before);
        EXPECT_TRUE(pack::adaptivePackMethod10(later) == fresh);
    }
}

// The checked pack keeps the stream adaptivePackMethod10 makes, and reports
// what its check said of exactly that stream: small inputs are checked once
// made, large ones while they are written, read in uneven pieces.
TEST(AdaptiveEncoder, TheCheckedPackReportsTheCheckOfItsStream) {
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"small text", sampleText(20000, 3)},
        {"text to check while written", sampleText(1500000, 4)},
        {"random bytes to check while written", randomBytes(400000, 5)},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        const Bytes expected = pack::adaptivePackMethod10(sample.input);
        for (const bool acceptIt : {true, false}) {
            Bytes read;
            const pack::StreamCheck check = [&](const pack::StreamReader& reader) {
                read = packtest::readInUnevenPieces(reader);
                return (read == expected) == acceptIt;
            };
            const pack::CheckedPack packed = pack::adaptivePackMethod10FromCoded(pack::runLengthEncode(sample.input), check);
            EXPECT_TRUE(packed.data == expected);
            EXPECT_TRUE(read == expected);
            EXPECT_EQ(packed.readsBack, acceptIt);
        }
    }
}

}  // namespace
