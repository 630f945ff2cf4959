#pragma once
// The packing side of the run-length rule (method 3, and the run-length stage
// that methods 8 and 10 put in front of their LZW coders).

#include <cstdint>
#include <vector>

namespace pack {

// A run of a byte other than 0x90 of three or more becomes the byte, then
// 0x90 n (n up to 255, further markers adding up to 254 copies each); every
// 0x90 becomes 0x90 0x00, since an escaped byte can never be repeated. A run
// marker only ever follows the literal it repeats, so the result reads back
// the same whatever the expander's lastByte was before.
std::vector<uint8_t> runLengthEncode(const std::vector<uint8_t>& input);

}  // namespace pack
