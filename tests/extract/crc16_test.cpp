// The reflected CRC-16 of polynomial 0x8005, initial value 0: the check value,
// the table, a count of 0, pieces that add up to the whole, and every form the
// host folds blocks with held to the byte rule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "extract/crc16.h"

namespace {

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(Crc16, KnownValues) {
    struct Case {
        const char* text;
        uint16_t start;
        uint16_t crc;
    };
    const Case cases[] = {
        {"123456789", 0, 0xBB3D},  // the check value
        {"", 0, 0x0000},
        {"", 0x1234, 0x1234},      // a count of 0 leaves any running value alone
        {"A", 0, 0x30C0},
        {"\x01", 0, 0xC0C1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const uint16_t count = static_cast<uint16_t>(std::strlen(c.text));
        EXPECT_EQ(crc16Update(c.start, count, bytes(c.text)), c.crc);
        EXPECT_EQ(crc16Update(c.start, count, dos::FarPtr<const uint8_t>(bytes(c.text))), c.crc);
    }
}

// Every entry is the CRC of its own byte, worked out bit by bit with the
// reflected polynomial 0xA001.
TEST(Crc16, TableIsTheReflectedPolynomialBitByBit) {
    for (unsigned byte = 0; byte < CRC16_TABLE_SIZE; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
        EXPECT_EQ(CRC16_TABLE[byte], crc) << byte;
    }
}

TEST(Crc16, CountLimitsTheBytesTaken) {
    // Only the first nine bytes count; the rest of the buffer is not read.
    EXPECT_EQ(crc16Update(0, 9, bytes("123456789 and more")), 0xBB3D);
    EXPECT_EQ(crc16Update(0, 0, bytes("123456789")), 0);
}

TEST(Crc16, PiecesAddUpToTheWhole) {
    const char* text = "123456789";
    for (uint16_t split = 0; split <= 9; ++split) {
        SCOPED_TRACE(split);
        const uint16_t front = crc16Update(0, split, bytes(text));
        EXPECT_EQ(crc16Update(front, static_cast<uint16_t>(9 - split), bytes(text + split)), 0xBB3D);
    }
}

// Long buffers go eight bytes at a time: every length and every start within
// a group must give what the byte-at-a-time definition gives.
TEST(Crc16, LongBuffersMatchTheByteRule) {
    uint8_t buffer[300];
    uint32_t seed = 12345;
    for (uint8_t& byte : buffer) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (uint16_t start = 0; start < 9; ++start) {
        for (uint16_t count = 0; count + start <= 290; count = static_cast<uint16_t>(count + 7)) {
            uint16_t expected = 0x5A5A;
            for (uint16_t i = 0; i < count; ++i) expected = crc16Byte(expected, buffer[start + i]);
            ASSERT_EQ(crc16Update(0x5A5A, count, buffer + start), expected) << start << " " << count;
        }
    }
}

uint16_t byteRule(uint16_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = crc16Byte(crc, data[i]);
    return crc;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

struct FormCase {
    Crc16Form form;
    const char* name;
};
const FormCase FORMS[] = {
    {Crc16Form::TABLE, "table"},
    {Crc16Form::SLICED, "sixteen bytes a step"},
    {Crc16Form::LANES, "sixteen lanes"},
    {Crc16Form::FOLD_128, "128-bit fold"},
    {Crc16Form::FOLD_512, "512-bit fold"},
};

// Each form this processor runs, and crc16Update itself, against the byte
// rule: random lengths (up to the largest count) from random starts, the
// lengths around every block and step size, random running values.
TEST(Crc16, EveryFormMatchesTheByteRule) {
    const std::vector<uint8_t> buffer = randomBytes(65535 + 64, 7);
    std::mt19937 generator(11);
    std::vector<size_t> lengths = {0, 1, 2, 15, 16, 17, 31, 32, 33, 65535};
    for (size_t edge : {64u, 128u, 256u, 512u, 1024u, 4096u, 65024u})
        for (size_t near : {edge - 1, edge, edge + 1, edge + 15, edge + 16, edge + 17}) lengths.push_back(near);
    for (int i = 0; i < 300; ++i) lengths.push_back(generator() % (i < 250 ? 1200 : 65536));
    int formsRun = 0;
    for (const FormCase& form : FORMS) {
        if (!crc16FormAvailable(form.form)) continue;
        ++formsRun;
        SCOPED_TRACE(form.name);
        for (size_t length : lengths) {
            const size_t start = generator() % 64;
            const uint16_t running = static_cast<uint16_t>(generator());
            const uint8_t* data = buffer.data() + start;
            const uint16_t expected = byteRule(running, data, length);
            const uint16_t count = static_cast<uint16_t>(length);
            ASSERT_EQ(crc16UpdateAs(form.form, running, count, dos::FarPtr<const uint8_t>(data)), expected)
                << "length " << length << " start " << start;
            ASSERT_EQ(crc16Update(running, count, data), expected) << "length " << length << " start " << start;
        }
        EXPECT_EQ(crc16UpdateAs(form.form, 0, 9, dos::FarPtr<const uint8_t>(bytes("123456789"))), 0xBB3D);
    }
    EXPECT_GE(formsRun, 1);
}

// Every split of a buffer into two calls gives the whole buffer's value, by
// each form and by crc16Update.
TEST(Crc16, EverySplitIntoTwoCallsGivesTheWhole) {
    const std::vector<uint8_t> buffer = randomBytes(1500, 3);
    const uint16_t whole = byteRule(0, buffer.data(), buffer.size());
    const auto total = static_cast<uint16_t>(buffer.size());
    for (const FormCase& form : FORMS) {
        if (!crc16FormAvailable(form.form)) continue;
        SCOPED_TRACE(form.name);
        for (uint16_t split = 0; split <= total; ++split) {
            const dos::FarPtr<const uint8_t> data(buffer.data());
            const uint16_t front = crc16UpdateAs(form.form, 0, split, data);
            ASSERT_EQ(crc16UpdateAs(form.form, front, static_cast<uint16_t>(total - split), data + split), whole)
                << split;
            const uint16_t chosenFront = crc16Update(0, split, buffer.data());
            ASSERT_EQ(crc16Update(chosenFront, static_cast<uint16_t>(total - split), buffer.data() + split), whole)
                << split;
        }
    }
}

// crc16Update takes the widest form the processor has; every host has the
// table, the sixteen-bytes-a-step form and the lanes (in memory where the
// host has no vector lookup: only the browser's module takes them), which
// these tests run everywhere.
TEST(Crc16, TheWidestFormAvailableIsChosen) {
    Crc16Form widest = Crc16Form::SLICED;
    if (crc16FormAvailable(Crc16Form::FOLD_128)) widest = Crc16Form::FOLD_128;
    if (crc16FormAvailable(Crc16Form::FOLD_512)) widest = Crc16Form::FOLD_512;
    EXPECT_EQ(crc16ChosenForm(), widest);
    EXPECT_TRUE(crc16FormAvailable(Crc16Form::TABLE));
    EXPECT_TRUE(crc16FormAvailable(Crc16Form::SLICED));
    EXPECT_TRUE(crc16FormAvailable(Crc16Form::LANES));
}

}  // namespace
