#include "pack/run_length_encoder.h"

#include <algorithm>
#include <cstddef>

#include "decoders/run_length.h"

namespace pack {

namespace {

constexpr size_t MAX_MARKER_COUNT = 255;  // 0x90 255 after a literal: 255 bytes in all
constexpr size_t SHORTEST_CODED_RUN = 3;  // b 0x90 n is three bytes: shorter runs stay literal

size_t runLength(const std::vector<uint8_t>& input, size_t start) {
    size_t end = start + 1;
    while (end < input.size() && input[end] == input[start]) ++end;
    return end - start;
}

// The byte b once, then markers for the copies that follow it.
void appendRun(std::vector<uint8_t>& output, uint8_t byte, size_t length) {
    output.push_back(byte);
    size_t copiesLeft = length - 1;
    // A marker 0x90 n adds n - 1 copies in two bytes; a single copy is
    // shorter as a literal.
    while (copiesLeft + 1 >= SHORTEST_CODED_RUN) {
        const size_t copies = std::min(copiesLeft, MAX_MARKER_COUNT - 1);
        output.push_back(RUNLENGTH_ESCAPE);
        output.push_back(static_cast<uint8_t>(copies + 1));
        copiesLeft -= copies;
    }
    output.insert(output.end(), copiesLeft, byte);
}

// Whether the byte at position is one that goes out as it stands: not the
// escape byte, and not the start of a run of three or more (a pair stays as
// two literals).
bool isPlainAt(const std::vector<uint8_t>& input, size_t position) {
    const uint8_t byte = input[position];
    if (byte == RUNLENGTH_ESCAPE) return false;
    return position + 2 >= input.size() || input[position + 1] != byte || input[position + 2] != byte;
}

}  // namespace

// Stretches of plain bytes are copied whole, so that text, which has few
// runs, is not taken a byte at a time.
std::vector<uint8_t> runLengthEncode(const std::vector<uint8_t>& input) {
    std::vector<uint8_t> output;
    output.reserve(input.size() + input.size() / 8);
    size_t plainFrom = 0;
    for (size_t position = 0; position < input.size();) {
        if (isPlainAt(input, position)) {
            ++position;
            continue;
        }
        output.insert(output.end(), input.begin() + static_cast<ptrdiff_t>(plainFrom),
                      input.begin() + static_cast<ptrdiff_t>(position));
        const uint8_t byte = input[position];
        const size_t length = runLength(input, position);
        if (byte == RUNLENGTH_ESCAPE) {
            for (size_t i = 0; i < length; ++i) {
                output.push_back(RUNLENGTH_ESCAPE);
                output.push_back(0);
            }
        } else {
            appendRun(output, byte, length);
        }
        position += length;
        plainFrom = position;
    }
    output.insert(output.end(), input.begin() + static_cast<ptrdiff_t>(plainFrom), input.end());
    return output;
}

}  // namespace pack
