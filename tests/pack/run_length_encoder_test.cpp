// The run-length encoder: its exact output for the rule's cases, and round
// trips through the method-3 expander.
#include <gtest/gtest.h>

#include <random>

#include "decoders/run_length.h"
#include "pack/run_length_encoder.h"
#include "support/test_support.h"

namespace {

using sfxtest::Bytes;
using sfxtest::hex;

// Appends the parts in the order given, so a test can put runs of different bytes directly next to
// each other.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Expands packed as one method-3 member in one call with room for all of it.
Bytes expandAll(const Bytes& packed, size_t expectedSize) {
    // The expander keeps its state outside the call, so each member has to start with a reset.
    runLengthReset();
    // The spare byte lets an expander that writes one byte too many show up as a size mismatch,
    // and keeps the buffer from being empty for empty input.
    Bytes out(expectedSize + 1);
    // Both counts are 16 bits wide, so neither the packed data nor expectedSize + 1 may exceed
    // 65535.
    uint16_t inputCount = static_cast<uint16_t>(packed.size());
    uint16_t outputCount = static_cast<uint16_t>(out.size());
    // The counts go in as bytes offered and room available, and come back as bytes consumed and
    // produced.
    const StepResult result = runLengthStep(dos::FarPtr<const uint8_t>(packed.data()), inputCount,
                                            dos::FarPtr<uint8_t>(out.data()), outputCount, 1);
    EXPECT_EQ(result, STEP_DONE);
    EXPECT_EQ(inputCount, packed.size());
    out.resize(outputCount);
    return out;
}

TEST(RunLengthEncode, ExactCoding) {
    struct Case {
        const char* what;
        Bytes input;
        Bytes packed;
    };
    // A marker's count includes the byte already put out, so 90 n adds n - 1 more. For 257 bytes,
    // 41 90 FF gives 255 and 90 03 the last 2; for 256, the one byte left over is cheaper as a
    // literal.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", hex("41"), hex("41")},
        {"two equal bytes stay literal", hex("41 41"), hex("41 41")},
        {"three make a run", hex("41 41 41"), hex("41 90 03")},
        {"the longest single marker", Bytes(255, 0x41), hex("41 90 FF")},
        {"256: one more literal", Bytes(256, 0x41), hex("41 90 FF 41")},
        {"257: a second marker", Bytes(257, 0x41), hex("41 90 FF 90 03")},
        {"509: two full markers", Bytes(509, 0x41), hex("41 90 FF 90 FF")},
        {"every 0x90 escaped", hex("90"), hex("90 00")},
        {"a run of 0x90 is never a marker", Bytes(4, 0x90), hex("90 00 90 00 90 00 90 00")},
        {"a run after an escaped 0x90 starts with its literal", hex("90 42 42 42"), hex("90 00 42 90 03")},
        {"a run of zero bytes", Bytes(5, 0x00), hex("00 90 05")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pack::runLengthEncode(c.input), c.packed);
    }
}

TEST(RunLengthEncode, RoundTripsThroughTheExpander) {
    std::mt19937 random(12345);
    Bytes noise(5000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    Bytes mixed;
    for (int i = 0; i < 200; ++i) {
        const uint8_t byte = static_cast<uint8_t>(random() % 4 == 0 ? 0x90 : random());
        // Runs of 1 to 300 bytes fall on both sides of the 255 limit, and the total stays within
        // 200 * 300 = 60000.
        mixed.insert(mixed.end(), random() % 300 + 1, byte);
    }
    const Bytes inputs[] = {
        {},
        hex("00"),
        Bytes(1000, 0x90),
        Bytes(1000, 0x41),
        concat({Bytes(300, 0x90), Bytes(300, 0x91), Bytes(254, 0x90), hex("90 41 90")}),
        noise,
        mixed,
    };
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const Bytes packed = pack::runLengthEncode(input);
        EXPECT_EQ(expandAll(packed, input.size()), input);
    }
}

TEST(RunLengthEncode, DoesNotDependOnThePreviousMembersLastByte) {
    // The packed form opens with 90 00, so a marker byte arrives before any literal of this
    // member.
    const Bytes input = concat({Bytes(10, 0x90), Bytes(10, 0x55)});
    const Bytes packed = pack::runLengthEncode(input);
    // A previous member that left lastByte at 0x7A must not change anything.
    expandAll(hex("7A"), 1);
    EXPECT_EQ(expandAll(packed, input.size()), input);
}

}  // namespace
