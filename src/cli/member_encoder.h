#pragma once
// Packs one member's bytes: by one method, or by every method (method 8 at
// every ceiling) keeping the smallest result that reads back exactly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/record_writer.h"

namespace cli {

using pack::Bytes;

struct PackRequest {
    std::optional<uint8_t> method;    // nothing: best
    std::optional<unsigned> ceiling;  // method 8 only; nothing: the best of 9 to 13
};

struct PackedData {
    uint8_t method = 0;
    Bytes data;  // the member's packed bytes, a method-8 ceiling byte first
    uint16_t crc = 0;  // of the input: the header's crc
};

// The methods this build can write.
bool canPack(uint8_t method);

// How many encodings packMember makes for one member, for progress.
size_t encodingCount(const PackRequest& request);

// The packed data for input. Among the encodings the request asks for, the
// smallest wins, and of equal sizes the one that expands fastest (stored,
// run-length, method 9, method 8 by rising ceiling, adaptive). Each winner
// is decoded again before it is taken; one that does not give input back is
// passed over with a note in warnings, and stored data is the last resort
// (input itself, moved, not copied). tick is called after every encoding.
PackedData packMember(Bytes input, const PackRequest& request, std::vector<std::string>& warnings,
                      const std::function<void()>& tick = nullptr);


// "lzw8/12" for a method-8 member whose data begins with ceiling 12, else
// the method's name.
std::string packedMethodLabel(uint8_t method, const uint8_t* data, uint32_t available);

}  // namespace cli
