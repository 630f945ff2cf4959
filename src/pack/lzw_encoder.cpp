#include "pack/lzw_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "pack/run_length_encoder.h"

namespace pack {

namespace {

constexpr uint32_t CLEAR = 256;
constexpr uint32_t FIRST_WIDTH = 9;

// The string table: (prefix code, next byte) -> code, kept small enough to
// stay in the processor's cache. Open addressing with linear probing, at
// most half full; each slot holds its pair above the code (0: free), so one
// load tells a hit from a collision.
class StringTable {
public:
    StringTable() : slots_(SLOTS, 0) {}

    void clear() { std::fill(slots_.begin(), slots_.end(), 0); }

    // The slot where (prefix, byte) is or would go, and its code (0: none).
    uint32_t find(uint32_t prefix, uint8_t byte, size_t& slot) const {
        const uint64_t pair = (static_cast<uint64_t>(prefix) << 8) | byte;
        slot = ((static_cast<size_t>(byte) << (SLOT_BITS - 8)) ^ prefix) & (SLOTS - 1);
        const uint64_t entry = slots_[slot];
        if ((entry >> 16) == pair) return static_cast<uint32_t>(entry & 0xFFFF);
        if (entry == 0) return 0;
        // Collision: step through the table by an odd stride taken from the pair.
        const size_t stride = ((static_cast<uint32_t>(pair) * 0x9E3779B1u) >> (32 - SLOT_BITS)) | 1;
        for (;;) {
            slot = (slot + stride) & (SLOTS - 1);
            const uint64_t probe = slots_[slot];
            if ((probe >> 16) == pair) return static_cast<uint32_t>(probe & 0xFFFF);
            if (probe == 0) return 0;
        }
    }
    void insert(size_t slot, uint32_t prefix, uint8_t byte, uint32_t code) {
        slots_[slot] = (((static_cast<uint64_t>(prefix) << 8) | byte) << 16) | code;
    }

private:
    static constexpr unsigned SLOT_BITS = 15;
    static constexpr size_t SLOTS = size_t{1} << SLOT_BITS;
    std::vector<uint64_t> slots_;
};

// Codes into groups of width bytes, least significant bit first, into room
// set aside beforehand (room tells how much is needed at most).
class GroupWriter {
public:
    GroupWriter(std::vector<uint8_t>& out, size_t room) : out_(out) {
        out_.resize(room);
        at_ = out_.data();
    }

    void put(uint32_t code, uint32_t width) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width;
        while (bitCount_ >= 8) {
            *at_++ = static_cast<uint8_t>(bits_);
            bits_ >>= 8;
            bitCount_ -= 8;
        }
        if (++codesInGroup_ == 8) codesInGroup_ = 0;  // eight codes fill width bytes exactly
    }

    // Ends the group early: the decoder skips to its full width bytes.
    void endGroup(uint32_t width) {
        if (codesInGroup_ == 0) return;
        const size_t padBytes = width - (codesInGroup_ * width + 7) / 8;
        flushBits();
        for (size_t i = 0; i < padBytes; ++i) *at_++ = 0;
        codesInGroup_ = 0;
    }

    // The last bits, in as few bytes as hold them; the output ends there.
    void finish() {
        flushBits();
        out_.resize(bytesWritten());
    }

    size_t bytesWritten() const { return static_cast<size_t>(at_ - out_.data()); }

private:
    void flushBits() {
        if (bitCount_ > 0) *at_++ = static_cast<uint8_t>(bits_);
        bits_ = 0;
        bitCount_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint8_t* at_ = nullptr;
    uint64_t bits_ = 0;
    uint32_t bitCount_ = 0;
    uint32_t codesInGroup_ = 0;
};

}  // namespace

std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& input, unsigned ceiling, const LzwClearPolicy& policy) {
    if (ceiling < LZW_LOWEST_CEILING || ceiling > LZW_HIGHEST_CEILING) {
        throw std::invalid_argument("LZW ceiling must be 9 to 13 bits");
    }
    std::vector<uint8_t> out;
    if (input.empty()) return out;

    // At most one code of at most 2 bytes per input byte, and at most a
    // group of padding for each clear and for each of the four width
    // changes that follow it.
    const size_t clears = input.size() / std::max<size_t>(policy.windowBytes, 1) + 1;
    const size_t room = 2 * input.size() + 2 * LZW_HIGHEST_CEILING * 5 * (clears + 1);
    const uint32_t tableLimit = 1u << ceiling;
    StringTable table;
    GroupWriter writer(out, room);

    // The decoder's view, mirrored: nextFree is the entry it defines when it
    // reads the next code, which is where the encoder's newest string goes.
    uint32_t width = FIRST_WIDTH;
    uint32_t maxCode = 511;
    uint32_t nextFree = 256;

    auto emit = [&](uint32_t code) {
        writer.put(code, width);
        if (nextFree < tableLimit) {
            ++nextFree;
            if (nextFree > maxCode) {
                writer.endGroup(width);
                ++width;
                maxCode = width == ceiling ? tableLimit : (1u << width) - 1;
            }
        }
    };

    // Clear policy state, used once the table is full.
    size_t windowEnd = 0;
    size_t windowStartBits = 0;
    size_t bestWindowBits = 0;
    bool measuring = false;

    uint32_t current = input[0];
    for (size_t i = 1; i < input.size(); ++i) {
        const uint8_t byte = input[i];
        size_t slot = 0;
        const uint32_t known = table.find(current, byte, slot);
        if (known != 0) {
            current = known;
            continue;
        }
        emit(current);
        if (nextFree < tableLimit) {
            table.insert(slot, current, byte, nextFree);
        } else if (!measuring) {
            measuring = true;
            windowEnd = i + policy.windowBytes;
            windowStartBits = 8 * writer.bytesWritten();
            bestWindowBits = SIZE_MAX;
        } else if (i >= windowEnd) {
            const size_t bits = 8 * writer.bytesWritten() - windowStartBits;
            const size_t span = i - (windowEnd - policy.windowBytes);
            const size_t scaled = bits * policy.windowBytes / span;
            if (scaled < bestWindowBits) bestWindowBits = scaled;
            const bool expands = scaled > 8 * policy.windowBytes;
            if (expands || scaled * 100 > bestWindowBits * (100 + policy.tolerancePercent)) {
                writer.put(CLEAR, width);
                writer.endGroup(width);
                width = FIRST_WIDTH;
                maxCode = 511;
                nextFree = 256;
                table.clear();
                measuring = false;
            } else {
                windowEnd = i + policy.windowBytes;
                windowStartBits = 8 * writer.bytesWritten();
            }
        }
        current = byte;
    }
    emit(current);
    writer.finish();
    return out;
}

std::vector<uint8_t> lzwPackMethod9(const std::vector<uint8_t>& input) {
    return lzwEncode(input, LZW_HIGHEST_CEILING);
}

std::vector<uint8_t> lzwPackMethod8(const std::vector<uint8_t>& input, unsigned ceiling) {
    const std::vector<uint8_t> stream = lzwEncode(runLengthEncode(input), ceiling);
    std::vector<uint8_t> packed;
    packed.reserve(stream.size() + 1);
    packed.push_back(static_cast<uint8_t>(ceiling));
    packed.insert(packed.end(), stream.begin(), stream.end());
    return packed;
}

}  // namespace pack
