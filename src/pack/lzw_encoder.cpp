#include "pack/lzw_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "pack/run_length_encoder.h"

namespace pack {

namespace {

constexpr uint32_t CLEAR = 256;
constexpr uint32_t FIRST_WIDTH = 9;
constexpr uint32_t FIRST_MAX_CODE = (1u << FIRST_WIDTH) - 1;
constexpr uint32_t FIRST_FREE = 257;

// The string table: (prefix code, next byte) -> code. Open addressing over
// 2^15 slots (at most a quarter full at 13 bits, so a miss rarely probes),
// with the keys and the codes in two arrays: a lookup reads one 4-byte key
// and, beside it rather than after it, one 2-byte code, and the 192 KiB of
// both stay in the processor's second-level cache.
//
// A key is the pair (prefix << 8 | byte, 21 bits) tagged with the table's
// generation in the bits above it, so that a clear only moves to the next
// generation and every older key reads as a free slot; the arrays are wiped
// only when the generation counter runs out.
class StringTable {
public:
    StringTable() : keys_(new uint32_t[SLOTS]()), codes_(new uint16_t[SLOTS]) {}

    void clear() {
        if (++generation_ <= MAX_GENERATION) return;
        std::memset(keys_.get(), 0, SLOTS * sizeof(uint32_t));
        generation_ = 1;
    }

    // The slot where (prefix, byte) is or would go, and its code (0: none,
    // since no string ever gets code 0).
    uint32_t find(uint32_t prefix, uint8_t byte, size_t& slot) const {
        const uint32_t key = tagged(prefix, byte);
        slot = homeSlot(prefix, byte);
        uint32_t stored = keys_[slot];
        const uint32_t code = codes_[slot];
        if (stored == key) return code;
        if (isFree(stored)) return 0;
        // Collision: step through the table by an odd stride taken from the pair.
        const size_t stride = ((key * 0x9E3779B1u) >> (32 - SLOT_BITS)) | 1;
        for (;;) {
            slot = (slot + stride) & (SLOTS - 1);
            stored = keys_[slot];
            if (stored == key) return codes_[slot];
            if (isFree(stored)) return 0;
        }
    }

    void insert(size_t slot, uint32_t prefix, uint8_t byte, uint32_t code) {
        keys_[slot] = tagged(prefix, byte);
        codes_[slot] = static_cast<uint16_t>(code);
    }

private:
    static constexpr unsigned SLOT_BITS = 15;
    static constexpr size_t SLOTS = size_t{1} << SLOT_BITS;
    static constexpr unsigned PAIR_BITS = LZW_HIGHEST_CEILING + 8;
    static constexpr uint32_t MAX_GENERATION = (1u << (32 - PAIR_BITS)) - 1;

    static size_t homeSlot(uint32_t prefix, uint8_t byte) {
        return ((static_cast<size_t>(byte) << (SLOT_BITS - 8)) ^ prefix) & (SLOTS - 1);
    }
    uint32_t tagged(uint32_t prefix, uint8_t byte) const {
        return (generation_ << PAIR_BITS) | (prefix << 8) | byte;
    }
    bool isFree(uint32_t stored) const { return (stored >> PAIR_BITS) != generation_; }

    std::unique_ptr<uint32_t[]> keys_;
    std::unique_ptr<uint16_t[]> codes_;
    uint32_t generation_ = 1;
};

// Codes into groups of width bytes, least significant bit first, into room
// set aside beforehand and left uninitialised (most of it is never touched,
// and zero-filling it cost more than the copy of what was written). Bits
// gather in a 64-bit register; whole bytes leave it after every code.
class GroupWriter {
public:
    explicit GroupWriter(size_t room) : start_(new uint8_t[room]), at_(start_.get()) {}

    void put(uint32_t code, uint32_t width) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width;
        // At most 7 + 13 bits are waiting: two bytes leave at most.
        if (bitCount_ >= 8) {
            storeByte();
            if (bitCount_ >= 8) storeByte();
        }
        codesInGroup_ = (codesInGroup_ + 1) & 7;  // eight codes fill width bytes exactly
    }

    // Ends the group early: the decoder skips to its full width bytes.
    void endGroup(uint32_t width) {
        if (codesInGroup_ == 0) return;
        const size_t padBytes = width - (codesInGroup_ * width + 7) / 8;
        flushBits();
        std::memset(at_, 0, padBytes);
        at_ += padBytes;
        codesInGroup_ = 0;
    }

    // The last bits, in as few bytes as hold them, and everything written
    // behind lead bytes of the caller's.
    std::vector<uint8_t> finish(const std::vector<uint8_t>& lead) {
        flushBits();
        std::vector<uint8_t> out;
        out.reserve(lead.size() + bytesWritten());
        out.insert(out.end(), lead.begin(), lead.end());
        out.insert(out.end(), start_.get(), at_);
        return out;
    }

    size_t bytesWritten() const { return static_cast<size_t>(at_ - start_.get()); }

private:
    void storeByte() {
        *at_++ = static_cast<uint8_t>(bits_);
        bits_ >>= 8;
        bitCount_ -= 8;
    }
    void flushBits() {
        if (bitCount_ > 0) *at_++ = static_cast<uint8_t>(bits_);
        bits_ = 0;
        bitCount_ = 0;
    }

    std::unique_ptr<uint8_t[]> start_;
    uint8_t* at_;
    uint64_t bits_ = 0;
    uint32_t bitCount_ = 0;
    uint32_t codesInGroup_ = 0;
};

// The encoder's whole state: the table, the writer, the decoder's view of
// widths and entries mirrored, and the clear policy's measurements.
class Encoder {
public:
    Encoder(size_t inputSize, unsigned ceiling, const LzwClearPolicy& policy)
        : writer_(roomFor(inputSize, policy)), policy_(policy), tableLimit_(1u << ceiling), ceiling_(ceiling) {}

    std::vector<uint8_t> run(const std::vector<uint8_t>& input, const std::vector<uint8_t>& lead) {
        const uint8_t* const data = input.data();
        const size_t size = input.size();
        uint32_t current = data[0];
        for (size_t i = 1; i < size; ++i) {
            const uint8_t byte = data[i];
            size_t slot = 0;
            const uint32_t known = table_.find(current, byte, slot);
            if (known != 0) {
                current = known;
                continue;
            }
            emit(current);
            if (nextFree_ < tableLimit_) {
                table_.insert(slot, current, byte, nextFree_);
            } else {
                measure(i);
            }
            current = byte;
        }
        emit(current);
        return writer_.finish(lead);
    }

private:
    // At most one code of at most 2 bytes per input byte, and at most a
    // group of padding for each clear and for each of the four width
    // changes that follow it.
    static size_t roomFor(size_t inputSize, const LzwClearPolicy& policy) {
        const size_t clears = inputSize / std::max<size_t>(policy.windowBytes, 1) + 1;
        return 2 * inputSize + 2 * LZW_HIGHEST_CEILING * 5 * (clears + 1);
    }

    // nextFree is the entry the decoder defines when it reads the next code,
    // which is where the encoder's newest string goes.
    void emit(uint32_t code) {
        writer_.put(code, width_);
        if (nextFree_ >= tableLimit_) return;
        ++nextFree_;
        if (nextFree_ > maxCode_) {
            writer_.endGroup(width_);
            ++width_;
            maxCode_ = width_ == ceiling_ ? tableLimit_ : (1u << width_) - 1;
        }
    }

    // The clear policy, at a code emitted with the table full, before the
    // byte at position i.
    void measure(size_t i) {
        if (!measuring_) {
            measuring_ = true;
            startWindow(i);
            bestWindowBits_ = SIZE_MAX;
            return;
        }
        if (i < windowEnd_) return;
        const size_t bits = 8 * writer_.bytesWritten() - windowStartBits_;
        const size_t span = i - (windowEnd_ - policy_.windowBytes);
        const size_t scaled = bits * policy_.windowBytes / span;
        if (scaled < bestWindowBits_) bestWindowBits_ = scaled;
        const bool expands = scaled > 8 * policy_.windowBytes;
        if (expands || scaled * 100 > bestWindowBits_ * (100 + policy_.tolerancePercent)) {
            startAfresh();
        } else {
            startWindow(i);
        }
    }

    void startWindow(size_t i) {
        windowEnd_ = i + policy_.windowBytes;
        windowStartBits_ = 8 * writer_.bytesWritten();
    }

    void startAfresh() {
        writer_.put(CLEAR, width_);
        writer_.endGroup(width_);
        width_ = FIRST_WIDTH;
        maxCode_ = FIRST_MAX_CODE;
        nextFree_ = FIRST_FREE - 1;
        table_.clear();
        measuring_ = false;
    }

    StringTable table_;
    GroupWriter writer_;
    const LzwClearPolicy policy_;
    const uint32_t tableLimit_;
    const uint32_t ceiling_;
    uint32_t width_ = FIRST_WIDTH;
    uint32_t maxCode_ = FIRST_MAX_CODE;
    uint32_t nextFree_ = FIRST_FREE - 1;
    size_t windowEnd_ = 0;
    size_t windowStartBits_ = 0;
    size_t bestWindowBits_ = 0;
    bool measuring_ = false;
};

std::vector<uint8_t> encodeBehind(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                  unsigned ceiling, const LzwClearPolicy& policy) {
    if (ceiling < LZW_LOWEST_CEILING || ceiling > LZW_HIGHEST_CEILING) {
        throw std::invalid_argument("LZW ceiling must be 9 to 13 bits");
    }
    if (input.empty()) return lead;
    return Encoder(input.size(), ceiling, policy).run(input, lead);
}

}  // namespace

std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& input, unsigned ceiling, const LzwClearPolicy& policy) {
    return encodeBehind({}, input, ceiling, policy);
}

std::vector<uint8_t> lzwPackMethod9(const std::vector<uint8_t>& input) {
    return lzwEncode(input, LZW_HIGHEST_CEILING);
}

std::vector<uint8_t> lzwPackMethod8(const std::vector<uint8_t>& input, unsigned ceiling) {
    return encodeBehind({static_cast<uint8_t>(ceiling)}, runLengthEncode(input), ceiling, LzwClearPolicy{});
}

}  // namespace pack
