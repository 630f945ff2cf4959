/*
 * Builds an archive front to back in a byte vector: the append functions add at the end and never
 * go back to patch an earlier record. A member's packed size and CRC must therefore be known
 * before its header goes in, so the caller packs first, takes crc16Of over the expanded bytes and
 * hands both to makeHeader.
 */
#include "pack/record_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "extract/crc16.h"

namespace pack {

uint16_t crc16Of(const Bytes& expanded) {
    uint16_t crc = 0;
    // The length is passed as 16 bits, so longer input goes in pieces with the CRC carried across:
    // 70,000 bytes take calls of 65,535 and 4,465. Empty input gives 0.
    for (size_t done = 0; done < expanded.size();) {
        const uint16_t piece = static_cast<uint16_t>(std::min<size_t>(UINT16_MAX, expanded.size() - done));
        crc = crc16Update(crc, piece, expanded.data() + done);
        done += piece;
    }
    return crc;
}

MemberHeader makeHeader(uint8_t method, std::string_view name, uint32_t packedSize, uint16_t fileDate,
                        uint16_t fileTime, uint16_t crc, uint32_t expandedSize) {
    MemberHeader header{};
    header.marker = MEMBER_MARKER;
    header.method = method;
    std::memcpy(header.name, name.data(), std::min(name.size(), size_t{NAME_FIELD_SIZE}));
    header.packedSize = packedSize;
    header.fileDate = fileDate;
    header.fileTime = fileTime;
    header.crc = crc;
    header.expandedSize = expandedSize;
    return header;
}

void appendHeader(Bytes& archive, const MemberHeader& header) {
    // The record is the struct's bytes: the layout is held by static_asserts,
    // and the fields are little-endian on every host this builds for.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    archive.insert(archive.end(), bytes, bytes + sizeof header);
}

void appendMember(Bytes& archive, const MemberHeader& header, const Bytes& packed) {
    appendHeader(archive, header);
    archive.insert(archive.end(), packed.begin(), packed.end());
}

void appendComment(Bytes& archive, std::string_view text) {
    assert(text.size() <= MAX_COMMENT_LENGTH);
    archive.push_back(COMMENT_MARKER);
    // The length has one byte, hence the limit of 255.
    archive.push_back(static_cast<uint8_t>(text.size()));
    archive.insert(archive.end(), text.begin(), text.end());
}

void appendEnd(Bytes& archive) {
    archive.push_back(MEMBER_MARKER);
    archive.push_back(METHOD_END);
}

}  // namespace pack
