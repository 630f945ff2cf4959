/*
 * Builds archive records in memory: a member's content is packed by the chosen method and placed
 * behind a header carrying its sizes and CRC. Each builder returns a separate piece, and concat
 * joins pieces in the order given.
 */
#include "dos16/archive_building.h"

#include <algorithm>
#include <random>

#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"

namespace sfxtest {

namespace {

Bytes packedData(uint8_t method, const Bytes& content) {
    switch (method) {
        case METHOD_RUNLENGTH: return pack::runLengthEncode(content);
        case METHOD_LZW_RUNLENGTH: return pack::lzwPackMethod8(content);
        case METHOD_LZW13: return pack::lzwPackMethod9(content);
        case METHOD_ADAPTIVE: return pack::adaptivePackMethod10(content);
        // Any other method value stores the content unpacked, while the header still names that
        // method.
        default: return content;
    }
}

}  // namespace

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes packedMember(uint8_t method, const std::string& name, const Bytes& content, int crcDelta,
                   int64_t expandedSize) {
    const Bytes packed = packedData(method, content);
    // Negative means the true length; 0 is written as given.
    const uint32_t expanded =
        expandedSize < 0 ? static_cast<uint32_t>(content.size()) : static_cast<uint32_t>(expandedSize);
    // The CRC covers the unpacked content; a nonzero crcDelta makes it mismatch, wrapping at 16
    // bits (0xFFFF + 1 gives 0).
    const uint16_t crc = static_cast<uint16_t>(pack::crc16Of(content) + crcDelta);
    Bytes record;
    pack::appendMember(record, pack::makeHeader(method, name, static_cast<uint32_t>(packed.size()), MEMBER_DATE,
                                                MEMBER_TIME, crc, expanded),
                       packed);
    return record;
}

Bytes commentRecord(std::string_view text) {
    Bytes record;
    pack::appendComment(record, text);
    return record;
}

Bytes endRecord() {
    Bytes record;
    pack::appendEnd(record);
    return record;
}

Bytes randomBytes(size_t size, unsigned seed) {
    // The same seed repeats the same bytes.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes textBytes(size_t size) {
    std::string text;
    // Only whole lines are added, so the result may exceed size: 30 gives two 27-byte lines, 54
    // bytes.
    for (int line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + " of the text member\r\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace sfxtest
