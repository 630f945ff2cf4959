// Which headers the reader takes for members, and which for damage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/header_reader.h"
#include "pack/record_writer.h"

namespace {

MemberHeader header(uint8_t method, const char* name, uint32_t packedSize = 10, uint32_t expandedSize = 10) {
    return pack::makeHeader(method, name, packedSize, 0x2821, 0x6000, 0, expandedSize);
}

// A 13-byte name field given byte for byte (no NUL added).
MemberHeader rawName(const std::string& field) {
    MemberHeader h = header(METHOD_STORED, "");
    std::memcpy(h.name, field.data(), std::min(field.size(), size_t{NAME_FIELD_SIZE}));
    return h;
}

TEST(ValidateHeader, Methods) {
    for (int method = 0; method <= 255; ++method) {
        const bool valid = method <= MAX_METHOD;
        EXPECT_EQ(validateHeader(header(static_cast<uint8_t>(method), "A.TXT")), valid ? 1 : 0) << method;
    }
}

TEST(ValidateHeader, EndRecordIsValidWhateverFollows) {
    MemberHeader h;
    std::memset(&h, 0xFF, sizeof h);
    h.marker = MEMBER_MARKER;
    h.method = METHOD_END;
    EXPECT_EQ(validateHeader(h), 1);
}

TEST(ValidateHeader, SizeLimits) {
    struct Case {
        uint32_t packedSize;
        uint32_t expandedSize;
        uint16_t valid;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 0, 1},
        {0x80000000, 0, 0},
        {0xFFFFFFFF, 0, 0},
        {0, 30081023, 1},  // 1CAFFFFh
        {0, 30081024, 0},  // 1CB0000h
        {0, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateHeader(header(METHOD_STORED, "A", c.packedSize, c.expandedSize)), c.valid)
            << c.packedSize << " " << c.expandedSize;
}

TEST(ValidateHeader, Names) {
    struct Case {
        std::string field;  // the bytes of the 13-byte field, zero-padded
        uint16_t valid;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKL", 1},             // 12 characters, no dot
        {"ABCDEFGHIJKLM", 0},            // 13 characters: no NUL in the field
        {"ABCDEFGH.TXT", 1},             // 8.3
        {"A.B.C", 0},                    // two dots
        {"NAME.HTML", 0},                // five characters from the dot on
        {"NAME.HTM", 1},
        {"ABCDEFGHIJK.", 1},             // a stem of up to 12
        {".PROFILE", 0},                 // the dot starts a 8-character extension
        {".AB", 1},
        {"", 1},                         // an empty name
        {"a\\b:c*?", 1},                 // punctuation passes
        {"A B", 0},                      // a blank ends the name without a NUL
        {std::string("A\x7F", 2), 0},    // DEL
        {std::string("A\x80", 2), 0},
        {std::string("A\x1F", 2), 0},
        {std::string("AB\0junk", 7), 1},  // bytes after the NUL do not count
    };
    for (const Case& c : cases) EXPECT_EQ(validateHeader(rawName(c.field)), c.valid) << '"' << c.field << '"';
}

TEST(ValidateHeader, NameFieldFullOfCharactersNeedsNulAtIndex12) {
    MemberHeader h = rawName(std::string("ABCDEFGHIJKL\0", 13));
    EXPECT_EQ(validateHeader(h), 1);
    h.name[12] = 'M';
    EXPECT_EQ(validateHeader(h), 0);
}

}  // namespace
