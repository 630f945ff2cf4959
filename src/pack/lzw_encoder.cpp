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
// nextFree before the first code of the stream or after a clear: that code
// defines no entry, the next one defines 257.
constexpr uint32_t NEXT_FREE_AT_START = 256;

// The string table: (prefix code, next byte) -> code. Open addressing over
// 2^16 slots, at most an eighth full at 13 bits, each slot holding only a
// 2-byte code (0: free, since no string ever gets code 0); the pair a code
// stands for is kept once per code in keyOf. The slots and the pairs take
// 160 KiB together, where a key beside every slot took 384 KiB: more of the
// table stays in the first-level cache, and walking known strings, one
// dependent load a byte, encodes about a seventh faster.
//
// A free home slot, the common miss that ends every code's string, is told
// from a bitmap of the slots taken (8 KiB, which stays in the first-level
// cache), so that the branch it decides waits for a short read, not for the
// slot itself: about 5 percent faster. The pair is read only to confirm a
// code, off the path from one byte to the next. The home slot keeps
// neighbouring prefix codes with the same byte in neighbouring slots, and
// never lets two single-byte prefixes collide. A clear wipes the slots and
// the bitmap.
class StringTable {
public:
    StringTable()
        : slots_(new uint16_t[SLOTS]()), keyOf_(new uint32_t[size_t{1} << LZW_HIGHEST_CEILING]()),
          taken_(new uint64_t[SLOTS / 64]()) {}

    void clear() {
        std::memset(slots_.get(), 0, SLOTS * sizeof(uint16_t));
        std::memset(taken_.get(), 0, SLOTS / 8);
    }

    // The slot where (prefix, byte) is or would go, and its code (0: none).
    uint32_t find(uint32_t prefix, uint8_t byte, size_t& slot) const {
        const uint32_t key = pair(prefix, byte);
        slot = homeSlot(prefix, byte);
        if (!isTaken(slot)) return 0;
        uint32_t code = slots_[slot];
        if (keyOf_[code] == key) return code;
        // Collision: step through the table by an odd stride taken from the pair.
        const size_t stride = ((key * 0x9E3779B1u) >> (32 - SLOT_BITS)) | 1;
        for (;;) {
            slot = (slot + stride) & (SLOTS - 1);
            code = slots_[slot];
            if (code == 0) return 0;
            if (keyOf_[code] == key) return code;
        }
    }

    void insert(size_t slot, uint32_t prefix, uint8_t byte, uint32_t code) {
        slots_[slot] = static_cast<uint16_t>(code);
        taken_[slot / 64] |= uint64_t{1} << (slot % 64);
        keyOf_[code] = pair(prefix, byte);
    }

private:
    static constexpr unsigned SLOT_BITS = 16;
    static constexpr size_t SLOTS = size_t{1} << SLOT_BITS;

    bool isTaken(size_t slot) const { return ((taken_[slot / 64] >> (slot % 64)) & 1) != 0; }
    static uint32_t pair(uint32_t prefix, uint8_t byte) { return (prefix << 8) | byte; }
    static size_t homeSlot(uint32_t prefix, uint8_t byte) {
        return ((static_cast<size_t>(byte) << (SLOT_BITS - 8)) ^ prefix) & (SLOTS - 1);
    }

    std::unique_ptr<uint16_t[]> slots_;
    std::unique_ptr<uint32_t[]> keyOf_;
    std::unique_ptr<uint64_t[]> taken_;  // a bit a slot
};

// Codes into groups of width bytes, least significant bit first. Bits
// gather in a 64-bit register that is stored whole after every code, the
// pointer moving on by the bytes completed: no branch per code. The bytes go
// to a small staging area that stays in the cache and is appended to the
// result whenever it is nearly full, so the result is written once, into
// room reserved but not touched beforehand: no zero-filled room twice the
// input's size and no second copy of the whole result.
class GroupWriter {
public:
    explicit GroupWriter(std::vector<uint8_t>& out) : out_(out), stage_(new uint8_t[STAGE]), at_(stage_.get()) {}

    void put(uint32_t code, uint32_t width) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width;
        std::memcpy(at_, &bits_, sizeof bits_);
        at_ += bitCount_ >> 3;
        bits_ >>= bitCount_ & ~7u;
        bitCount_ &= 7;
    }

    // Room for what the encoder writes before it calls this again: called
    // once for every code, not inside put, to keep put short.
    void makeRoom() {
        if (at_ >= flushAt()) flushStage();
    }

    // Ends the group early: the decoder skips to its full width bytes.
    // The codes in the group are counted from its first bit, since eight
    // codes fill width bytes exactly.
    void endGroup(uint32_t width) {
        const size_t codesInGroup = ((bitsWritten() - groupStartBit_) / width) % 8;
        if (codesInGroup != 0) {
            const size_t padBytes = width - (codesInGroup * width + 7) / 8;
            flushBits();
            std::memset(at_, 0, padBytes);
            at_ += padBytes;
        }
        groupStartBit_ = bitsWritten();
    }

    // The last bits, in as few bytes as hold them.
    void finish() {
        flushBits();
        flushStage();
    }

    size_t bytesWritten() const { return flushed_ + static_cast<size_t>(at_ - stage_.get()); }
    size_t bitsWritten() const { return 8 * bytesWritten() + bitCount_; }

private:
    // Between two calls of makeRoom the encoder puts at most two codes (its
    // own and CLEAR_CODE), each storing 8 bytes and keeping at most 2, and
    // ends at most one group early, adding a group of padding at most.
    static constexpr size_t STAGE = 16384;
    static constexpr size_t HEADROOM = 2 * sizeof(uint64_t) + 2 * LZW_HIGHEST_CEILING;

    const uint8_t* flushAt() const { return stage_.get() + STAGE - HEADROOM; }

    void flushStage() {
        out_.insert(out_.end(), stage_.get(), at_);
        flushed_ += static_cast<size_t>(at_ - stage_.get());
        at_ = stage_.get();
    }
    void flushBits() {
        if (bitCount_ > 0) *at_++ = static_cast<uint8_t>(bits_);
        bits_ = 0;
        bitCount_ = 0;
    }

    std::vector<uint8_t>& out_;
    std::unique_ptr<uint8_t[]> stage_;
    uint8_t* at_;
    size_t flushed_ = 0;
    uint64_t bits_ = 0;
    uint32_t bitCount_ = 0;
    size_t groupStartBit_ = 0;
};

// Room for the result, set aside without touching it: half as much again
// as the input covers all but contrived inputs (a window of the clear
// policy that expands ends in a clear), and the result grows past it if not.
size_t expectedRoom(size_t inputSize) { return inputSize + inputSize / 2 + 4096; }

// The decoder's view of widths and entries, mirrored: nextFree is the entry
// the decoder defines when it reads the next code, which is where the
// encoder's newest string goes.
struct CodeSpace {
    explicit CodeSpace(unsigned ceilingBits) : tableLimit(1u << ceilingBits), ceiling(ceilingBits) {}

    bool full() const { return nextFree >= tableLimit; }

    // The code is written; the width grows when the decoder's would.
    void emit(GroupWriter& writer, uint32_t code) {
        writer.put(code, width);
        if (full()) return;
        ++nextFree;
        if (nextFree > maxCode) {
            writer.endGroup(width);
            ++width;
            maxCode = width == ceiling ? tableLimit : (1u << width) - 1;
        }
    }

    void startAfresh(GroupWriter& writer) {
        writer.put(CLEAR, width);
        writer.endGroup(width);
        width = FIRST_WIDTH;
        maxCode = FIRST_MAX_CODE;
        nextFree = NEXT_FREE_AT_START;
    }

    const uint32_t tableLimit;
    const uint32_t ceiling;
    uint32_t width = FIRST_WIDTH;
    uint32_t maxCode = FIRST_MAX_CODE;
    uint32_t nextFree = NEXT_FREE_AT_START;
};

// The clear policy's measurements, taken at codes emitted with the table full.
class ClearJudge {
public:
    explicit ClearJudge(const LzwClearPolicy& policy) : policy_(policy) {}

    // Whether to start afresh before the byte at position i, with written
    // bytes of output so far.
    bool shouldClear(size_t i, size_t written) {
        if (!measuring_) {
            measuring_ = true;
            startWindow(i, written);
            bestWindowBits_ = SIZE_MAX;
            return false;
        }
        if (i < windowEnd_) return false;
        const size_t bits = 8 * written - windowStartBits_;
        const size_t span = i - (windowEnd_ - policy_.windowBytes);
        const size_t scaled = bits * policy_.windowBytes / span;
        if (scaled < bestWindowBits_) bestWindowBits_ = scaled;
        const bool expands = scaled > 8 * policy_.windowBytes;
        if (expands || scaled * 100 > bestWindowBits_ * (100 + policy_.tolerancePercent)) {
            measuring_ = false;
            return true;
        }
        startWindow(i, written);
        return false;
    }

private:
    void startWindow(size_t i, size_t written) {
        windowEnd_ = i + policy_.windowBytes;
        windowStartBits_ = 8 * written;
    }

    const LzwClearPolicy policy_;
    size_t windowEnd_ = 0;
    size_t windowStartBits_ = 0;
    size_t bestWindowBits_ = 0;
    bool measuring_ = false;
};

// The whole encoder in one function over local objects, so that the
// compiler keeps the table's pointers, the bit register and the widths in
// registers: stores into the output could otherwise alias any of them.
std::vector<uint8_t> encodeNonEmpty(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                    unsigned ceiling, const LzwClearPolicy& policy) {
    StringTable table;
    std::vector<uint8_t> out;
    out.reserve(lead.size() + expectedRoom(input.size()));
    out.insert(out.end(), lead.begin(), lead.end());
    GroupWriter writer(out);
    CodeSpace codes(ceiling);
    ClearJudge judge(policy);
    const uint8_t* const data = input.data();
    const size_t size = input.size();
    // The inner loop follows known strings and nothing else, so that its
    // few values stay in registers.
    uint32_t current = data[0];
    size_t i = 1;
    while (i < size) {
        uint8_t byte;
        size_t slot;
        for (;;) {
            byte = data[i];
            const uint32_t known = table.find(current, byte, slot);
            if (known == 0) break;
            current = known;
            if (++i == size) goto lastCode;
        }
        codes.emit(writer, current);
        if (!codes.full()) {
            table.insert(slot, current, byte, codes.nextFree);
        } else if (judge.shouldClear(i, writer.bytesWritten())) {
            codes.startAfresh(writer);
            table.clear();
        }
        writer.makeRoom();
        current = byte;
        ++i;
    }
lastCode:
    codes.emit(writer, current);
    writer.finish();
    return out;
}

std::vector<uint8_t> encodeBehind(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                  unsigned ceiling, const LzwClearPolicy& policy) {
    if (ceiling < LZW_LOWEST_CEILING || ceiling > LZW_HIGHEST_CEILING) {
        throw std::invalid_argument("LZW ceiling must be 9 to 13 bits");
    }
    if (input.empty()) return lead;
    return encodeNonEmpty(lead, input, ceiling, policy);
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
