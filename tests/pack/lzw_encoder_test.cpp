// The LZW encoder of methods 8 and 9: the exact group layout on small inputs,
// and round trips through the decoder's step offered in pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "decoders/lzw.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"
#include "stream_reading.h"
#include "support/test_support.h"

namespace {

using sfxtest::Bytes;
using sfxtest::hex;

// Decodes member data as the member decode loop would: the ceiling byte of
// method 8 first, then chunks of chunkSize bytes and outputSpace per call.
Bytes expandLzwStream(const Bytes& packed, bool method8, size_t chunkSize, uint16_t outputSpace) {
    std::vector<uint8_t> area(40214, 0x6B);
    dos::FarPtr<LzwState> state(reinterpret_cast<LzwState*>(area.data()));
    size_t position = 0;
    if (method8) {
        lzwInit(state, packed.at(0), 1);
        position = 1;
    } else {
        lzwInit(state, 13, 0);
    }
    Bytes out;
    std::vector<uint8_t> space(outputSpace);
    for (int guard = 0; guard < 50000000; ++guard) {
        const size_t chunk = std::min(chunkSize, packed.size() - position);
        const uint16_t finalInput = position + chunk == packed.size() ? 1 : 0;
        size_t left = chunk;
        do {
            uint16_t inputCount = static_cast<uint16_t>(left);
            uint16_t outputCount = outputSpace;
            const StepResult result = lzwStep(dos::FarPtr<const uint8_t>(packed.data() + position), inputCount,
                                              dos::FarPtr<uint8_t>(space.data()), outputCount, state, finalInput);
            out.insert(out.end(), space.begin(), space.begin() + outputCount);
            position += inputCount;
            left -= inputCount;
            if (result == STEP_DONE) return out;
        } while (left > 0);
    }
    ADD_FAILURE() << "no end";
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(LzwEncoder, WritesTheGroupLayoutBitForBit) {
    // 61 62 257 259, the last group cut to the 5 bytes that hold its codes.
    EXPECT_EQ(pack::lzwEncode(text("abababa")), hex("61 C4 04 1C 08"));
    EXPECT_EQ(pack::lzwEncode(text("A")), hex("41 00"));
    EXPECT_EQ(pack::lzwEncode(Bytes{}), Bytes{});
    // 0..255 as 32 full 9-bit groups, then 41 512 42 with 10 bits.
    Bytes input(256);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i);
    const Bytes tail = hex("41 FF 41 42");
    input.insert(input.end(), tail.begin(), tail.end());
    const Bytes stream = pack::lzwEncode(input);
    ASSERT_EQ(stream.size(), 32u * 9 + 4);
    EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), hex("41 00 28 04"));
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 9), hex("00 02 08 18 40 A0 80 81 03"));
}

TEST(LzwEncoder, Method8PutsTheCeilingFirstAndRunLengthCodesTheInput) {
    const Bytes input = text("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\x90 tail");
    for (unsigned ceiling = pack::LZW_LOWEST_CEILING; ceiling <= pack::LZW_HIGHEST_CEILING; ++ceiling) {
        const Bytes packed = pack::lzwPackMethod8(input, ceiling);
        ASSERT_EQ(packed[0], ceiling);
        EXPECT_EQ(Bytes(packed.begin() + 1, packed.end()), pack::lzwEncode(pack::runLengthEncode(input), ceiling));
    }
}

Bytes mixedInput() {
    std::mt19937 random(7);
    Bytes input;
    const std::string words[] = {"group ", "carry ", "width ", "clear ", "\x90\x90", "table ", "stack "};
    while (input.size() < 150000) {
        const unsigned pick = random() % 10;
        if (pick < 6) {
            const std::string& w = words[random() % 7];
            input.insert(input.end(), w.begin(), w.end());
        } else if (pick < 8) {
            input.insert(input.end(), random() % 300, static_cast<uint8_t>(random()));
        } else {
            for (int i = 0; i < 200; ++i) input.push_back(static_cast<uint8_t>(random()));
        }
    }
    return input;
}

TEST(LzwEncoder, RoundTripsThroughTheStepInAnyPieces) {
    const Bytes input = mixedInput();
    const Bytes method9 = pack::lzwPackMethod9(input);
    EXPECT_LT(method9.size(), input.size());
    EXPECT_EQ(expandLzwStream(method9, false, 65024, 4096), input);
    EXPECT_EQ(expandLzwStream(method9, false, 1, 21), input);
    EXPECT_EQ(expandLzwStream(method9, false, 13, 21), input);
    for (unsigned ceiling = pack::LZW_LOWEST_CEILING; ceiling <= pack::LZW_HIGHEST_CEILING; ++ceiling) {
        const Bytes method8 = pack::lzwPackMethod8(input, ceiling);
        EXPECT_EQ(expandLzwStream(method8, true, 65024, 4096), input) << ceiling;
        EXPECT_EQ(expandLzwStream(method8, true, 13, 21), input) << ceiling;
    }
}

TEST(LzwEncoder, ClearsAFullTableThatStopsPaying) {
    // Text, then random bytes, then the text again: a table full of the
    // first text's strings is no use for what follows.
    Bytes input;
    std::mt19937 random(99);
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < 100000; ++i) {
            input.push_back(part == 1 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>("the quick brown fox "[i % 20] + (i / 997) % 3));
        }
    }
    pack::LzwClearPolicy never;
    never.windowBytes = input.size() * 2;
    const Bytes withClears = pack::lzwEncode(input);
    const Bytes withoutClears = pack::lzwEncode(input, 13, never);
    EXPECT_LT(withClears.size(), withoutClears.size());
    EXPECT_EQ(expandLzwStream(withClears, false, 1024, 4096), input);
    EXPECT_EQ(expandLzwStream(withoutClears, false, 1024, 4096), input);
}

// The CLEAR_CODEs in a code stream, read as the decoder reads it: codes in
// groups of width bytes, a group ended by a clear or a width change.
size_t clearsIn(const Bytes& stream, unsigned ceiling) {
    const uint32_t tableLimit = 1u << ceiling;
    uint32_t width = 9, maxCode = 511, nextFree = 256;
    size_t clears = 0;
    size_t groupStart = 0;  // in bits, like bit
    size_t bit = 0;
    while (bit + width <= 8 * stream.size()) {
        uint32_t code = 0;
        for (uint32_t k = 0; k < width; ++k, ++bit) {
            code |= static_cast<uint32_t>((stream[bit / 8] >> (bit % 8)) & 1) << k;
        }
        bool groupEnds = bit - groupStart == 8 * width;
        if (code == 256) {
            ++clears;
            groupEnds = true;
        } else if (nextFree < tableLimit && ++nextFree > maxCode) {
            groupEnds = true;
        }
        if (!groupEnds) continue;
        bit = groupStart + 8 * width;
        groupStart = bit;
        if (code == 256) {
            width = 9;
            maxCode = 511;
            nextFree = 256;
        } else if (nextFree > maxCode) {
            ++width;
            maxCode = width == ceiling ? tableLimit : (1u << width) - 1;
        }
    }
    return clears;
}

TEST(LzwEncoder, RoundTripsAcrossThousandsOfClears) {
    // A string the table kept from before a clear would be sent as a code
    // the decoder has not defined. Random bytes fill a 9-bit table within a
    // few hundred bytes and expand, so every window of the clear policy ends
    // in a clear: 2.5 MB of them clear the table thousands of times.
    std::mt19937 random(3);
    Bytes input(2500000);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random() >> 24);
    const Bytes packed = pack::lzwPackMethod8(input, 9);
    EXPECT_GT(clearsIn(Bytes(packed.begin() + 1, packed.end()), 9), 2047u);
    EXPECT_EQ(expandLzwStream(packed, true, 65024, 4096), input);
}

}  // namespace

namespace {

// A small vocabulary in random order, which compress's rule for clearing
// packs smaller than the clear policy once the table has filled many times.
Bytes repetitiveText(size_t size, unsigned seed) {
    static const char* const WORDS[] = {"the ", "of ", "and ", "table ", "code ", "string ", "byte ", "clear ",
                                        "width ", "group ", ".\n", ", "};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const std::string word = WORDS[random() % (sizeof WORDS / sizeof WORDS[0])];
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(size);
    return out;
}

Bytes noiseOf(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes noise(size);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random() >> 24);
    return noise;
}

// Numbered lines that say little, about size bytes of them.
Bytes proseOf(size_t size) {
    Bytes prose;
    while (prose.size() < size) {
        const Bytes line = text("line " + std::to_string(prose.size() % 977) + " of a text that says little\n");
        prose.insert(prose.end(), line.begin(), line.end());
    }
    return prose;
}

TEST(LzwEncoder, TheCheckedPackReportsTheCheckOfTheStreamItKeeps) {
    const Bytes noise = noiseOf(300000, 11);
    const Bytes prose = proseOf(700000);
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"small text", text("a small text, a small text, a small text")},
        {"random bytes", noise},
        {"prose", prose},
        {"repetitive text", repetitiveText(3000000, 5)},
    };
    bool compressRuleKept = false;
    bool policyKept = false;
    for (const auto& sample : cases) {
        for (const bool method8 : {false, true}) {
            SCOPED_TRACE(std::string(sample.name) + (method8 ? ", method 8" : ", method 9"));
            const Bytes kept = method8 ? pack::lzwPackMethod8(sample.input, 13) : pack::lzwPackMethod9(sample.input);
            const Bytes coded = method8 ? pack::runLengthEncode(sample.input) : sample.input;
            const bool byRule = pack::lzwEncodeByCompressRule(coded, 13).size() < pack::lzwEncode(coded, 13).size();
            (byRule ? compressRuleKept : policyKept) = true;
            // The check reads the stream in uneven pieces, and what it read
            // last is what the pack keeps: it says yes to exactly that
            // stream, then to anything but it.
            for (const bool acceptKept : {true, false}) {
                Bytes lastRead;
                const pack::StreamCheck check = [&](const pack::StreamReader& read) {
                    lastRead = packtest::readInUnevenPieces(read);
                    return (lastRead == kept) == acceptKept;
                };
                const pack::CheckedPack packed = method8 ? pack::lzwPackMethod8FromCoded(coded, 13, check)
                                                         : pack::lzwPackMethod9Checked(sample.input, check);
                EXPECT_TRUE(packed.data == kept);
                EXPECT_TRUE(lastRead == kept);
                EXPECT_EQ(packed.readsBack, acceptKept);
            }
        }
    }
    EXPECT_TRUE(compressRuleKept);
    EXPECT_TRUE(policyKept);
}

}  // namespace

namespace {

// The packed data is the smaller of the two rules' whole streams (the clear
// policy's at equal sizes), on inputs long enough for the two encoders to
// run beside each other, where the one that can no longer be the smaller is
// given up before its end: either may finish first, and either may win.
TEST(LzwEncoder, PacksTheSmallerOfTheTwoWholeStreams) {
    const Bytes noise = noiseOf(600000, 17);
    Bytes halfway = repetitiveText(400000, 9);
    halfway.insert(halfway.end(), noise.begin(), noise.begin() + 400000);
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"prose", proseOf(700000)},
        {"random bytes", noise},
        {"repetitive text", repetitiveText(3000000, 5)},
        {"repetitive text, then random bytes", halfway},
        // Too short a run to fill the table: the two streams are the same.
        {"a run of one byte", Bytes(1000000, 'a')},
    };
    for (const auto& sample : cases) {
        for (const unsigned ceiling : {0u, 10u, 13u}) {
            SCOPED_TRACE(std::string(sample.name) + (ceiling == 0 ? ", method 9" : ", method 8 at " + std::to_string(ceiling)));
            const unsigned bits = ceiling == 0 ? 13 : ceiling;
            const Bytes coded = ceiling == 0 ? sample.input : pack::runLengthEncode(sample.input);
            const Bytes byPolicy = pack::lzwEncode(coded, bits);
            const Bytes byRule = pack::lzwEncodeByCompressRule(coded, bits);
            Bytes expected = ceiling == 0 ? Bytes{} : Bytes{static_cast<uint8_t>(ceiling)};
            const Bytes& smaller = byRule.size() < byPolicy.size() ? byRule : byPolicy;
            expected.insert(expected.end(), smaller.begin(), smaller.end());
            const pack::StreamCheck acceptAll = [](const pack::StreamReader& read) {
                uint8_t piece[4096];
                while (read(piece, sizeof piece) == sizeof piece) {
                }
                return true;
            };
            const pack::CheckedPack checked = ceiling == 0 ? pack::lzwPackMethod9Checked(sample.input, acceptAll)
                                                           : pack::lzwPackMethod8FromCoded(coded, ceiling, acceptAll);
            EXPECT_TRUE(checked.data == expected);
            EXPECT_TRUE(checked.readsBack);
            EXPECT_TRUE((ceiling == 0 ? pack::lzwPackMethod9(sample.input) : pack::lzwPackMethod8(sample.input, ceiling)) ==
                        expected);
        }
    }
}

}  // namespace
