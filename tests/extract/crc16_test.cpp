// CRC-16/ARC: the check value, the table, a count of 0, and pieces that add up to the whole.
#include <gtest/gtest.h>

#include <cstring>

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
        {"123456789", 0, 0xBB3D},  // the CRC-16/ARC check value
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

}  // namespace
