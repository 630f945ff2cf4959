// The bottom layer's pure pieces: decimal conversion, the DOS error table and
// the buffer sizing rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/console.h"
#include "dos/dos_error.h"
#include "dos/memory.h"

namespace {

TEST(FormatDecimal, WritesDigitsWithoutLeadingZeros) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {65535, "65535"}, {1000000, "1000000"}, {4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        char buffer[DECIMAL_BUFFER_SIZE + 4];
        std::memset(buffer, 'x', sizeof buffer);
        formatDecimal(c.value, buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
        // Ten digits and the NUL fill the 11-byte buffer and nothing beyond it.
        EXPECT_EQ(buffer[DECIMAL_BUFFER_SIZE], 'x');
    }
}

TEST(DosErrorTable, LowByteOfTheCodeChoosesTheText) {
    struct Case {
        uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {3, "Disk Error"},
        {15, "Invalid drive"},
        {100, "Disk read error"},
        {101, "Disk full or write error"},
        {0x010F, "Invalid drive"},  // only the low byte counts
        {0, "Disk Error"},
        {255, "Disk Error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(dosErrorText(c.code), c.text) << c.code;
}

TEST(BufferParagraphs, FollowsTheSizingRule) {
    struct Case {
        uint16_t largestFree;
        uint16_t divisor;
        uint16_t paragraphs;
    };
    const Case cases[] = {
        {50000, 2, 4064},  // 24,625 rounds to 24,608, capped to 65,024 bytes
        {400, 1, 0},       // 25 rounds down to 0
        {374, 1, 0},       // below the reserve
        {439, 1, 64},      // exactly the smallest buffer
        {438, 1, 0},       // 63 rounds down to 32, too small
        {878, 2, 64},
        {877, 2, 0},
        {4439, 1, 4064},   // 4,064 exactly: no cap needed
        {4470, 1, 4064},   // 4,095 rounds to 4,064
        {4471, 1, 4064},   // 4,096 capped
        {65535, 1, 4064},
        {1000, 2, 96},     // 125 rounds down to 96
    };
    for (const Case& c : cases)
        EXPECT_EQ(bufferParagraphs(c.largestFree, c.divisor), c.paragraphs) << c.largestFree << "/" << c.divisor;
}

}  // namespace
