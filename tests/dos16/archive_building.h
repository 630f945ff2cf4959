#pragma once
// Archives for the DOSBox comparisons: members packed by any of the stub's
// methods with the packer's encoders, comments, the end record.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pack/record_writer.h"

namespace sfxtest {

using pack::Bytes;

constexpr uint16_t MEMBER_DATE = 0x52CF;  // 2021-06-15
constexpr uint16_t MEMBER_TIME = 0x6DAF;  // 13:45:30

Bytes concat(std::initializer_list<Bytes> parts);


// A member of method 2, 3, 8, 9 or 10 holding content; any other method
// stores content as it is. crcDelta is added to the true CRC (non-zero: a
// damaged member); expandedSize -1 is the content's size.
Bytes packedMember(uint8_t method, const std::string& name, const Bytes& content, int crcDelta = 0,
                   int64_t expandedSize = -1);

Bytes commentRecord(std::string_view text);
Bytes endRecord();

// A fixed-seed generator's bytes: incompressible.
Bytes randomBytes(size_t size, unsigned seed);

// Numbered lines of text, at least size bytes.
Bytes textBytes(size_t size);

}  // namespace sfxtest
