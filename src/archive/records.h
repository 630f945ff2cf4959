#pragma once
// archive/ owns the record layouts, the header rules and the one record walk of both programs.
// The records of the archive and of the self-extracting file, laid out byte
// for byte as they stand in the file (little-endian, no padding).
//
//   self-extracting file:  stub | archive records ... | EndRecord
//   MemberHeader (29 bytes) followed by packedSize bytes of packed data
//   CommentRecord: FEh, length, length text bytes
//   EndRecord: 1Ah 00h

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t MEMBER_MARKER = 0x1A;
constexpr uint8_t COMMENT_MARKER = 0xFE;

constexpr uint8_t METHOD_END = 0;
constexpr uint8_t METHOD_STORED = 2;
constexpr uint8_t METHOD_RUNLENGTH = 3;
constexpr uint8_t METHOD_LZW_RUNLENGTH = 8;
constexpr uint8_t METHOD_LZW13 = 9;
constexpr uint8_t METHOD_ADAPTIVE = 10;
constexpr uint8_t MAX_METHOD = 10;

constexpr uint16_t MEMBER_HEADER_SIZE = 29;
constexpr uint16_t NAME_FIELD_SIZE = 13;
constexpr uint16_t MAX_NAME_LENGTH = 12;
constexpr uint16_t EXPANDED_SIZE_HIGH_LIMIT = 458;  // 1CAh: expandedSize below 1CB0000h
constexpr uint16_t END_RECORD_SIZE = 2;

#pragma pack(push, 1)

struct MemberHeader {
    uint8_t marker;
    uint8_t method;
    char name[NAME_FIELD_SIZE];
    uint32_t packedSize;
    uint16_t fileDate;
    uint16_t fileTime;
    uint16_t crc;
    uint32_t expandedSize;
};

struct ArchiveLocator {
    uint32_t archiveOffset;
    char ownName[NAME_FIELD_SIZE];
};

#pragma pack(pop)

static_assert(sizeof(MemberHeader) == MEMBER_HEADER_SIZE, "MemberHeader is 29 bytes");
static_assert(offsetof(MemberHeader, method) == 1, "method at 1");
static_assert(offsetof(MemberHeader, name) == 2, "name at 2");
static_assert(offsetof(MemberHeader, packedSize) == 15, "packedSize at 15");
static_assert(offsetof(MemberHeader, fileDate) == 19, "fileDate at 19");
static_assert(offsetof(MemberHeader, fileTime) == 21, "fileTime at 21");
static_assert(offsetof(MemberHeader, crc) == 23, "crc at 23");
static_assert(offsetof(MemberHeader, expandedSize) == 25, "expandedSize at 25");
static_assert(sizeof(ArchiveLocator) == 17, "ArchiveLocator is 17 bytes");
static_assert(offsetof(ArchiveLocator, ownName) == 4, "ownName at 4");

// The host stub's ArchiveLocator lies in its initialised data directly behind
// these 16 bytes, which occur exactly once in the stub. A builder finds them,
// writes the locator after them and appends the archive.
constexpr char LOCATOR_TAG[] = "SFXKIT-LOCATOR-1";
constexpr size_t LOCATOR_TAG_SIZE = 16;
static_assert(sizeof(LOCATOR_TAG) == LOCATOR_TAG_SIZE + 1, "tag is 16 bytes");
