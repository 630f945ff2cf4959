#pragma once
// pack/ owns writing archives: records, encoders and the self-extracting file (the tool's only).
// Writes the archive's records: member headers with their packed data,
// comments and the end record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/records.h"

namespace pack {

using Bytes = std::vector<uint8_t>;

constexpr size_t MAX_COMMENT_LENGTH = 255;

// The CRC-16 a member header holds for these expanded bytes.
uint16_t crc16Of(const Bytes& expanded);

// A header as the stub reads it. The name is copied into the 13-byte field,
// NUL-padded; longer names are cut, so callers check names first.
MemberHeader makeHeader(uint8_t method, std::string_view name, uint32_t packedSize, uint16_t fileDate,
                        uint16_t fileTime, uint16_t crc, uint32_t expandedSize);

void appendHeader(Bytes& archive, const MemberHeader& header);
void appendMember(Bytes& archive, const MemberHeader& header, const Bytes& packed);
// text must hold at most 255 bytes.
void appendComment(Bytes& archive, std::string_view text);
void appendEnd(Bytes& archive);

}  // namespace pack
