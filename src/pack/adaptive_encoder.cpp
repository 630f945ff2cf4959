#include "pack/adaptive_encoder.h"

#include <array>
#include <cstddef>
#include <system_error>

#include "decoders/adaptive.h"
#include "pack/cores.h"
#include "pack/run_length_encoder.h"

namespace pack {

namespace {

constexpr int16_t END_CODE = 0;
constexpr int SHARED_CODE_BIAS = 256;  // shared mode: raw value = code value + 256
constexpr int LITERAL_BYTE_BITS = 8;

constexpr int16_t literalCode(uint8_t byte) { return static_cast<int16_t>(-byte - 1); }

// Bits least significant first, bytes in order, gathered in a small stage
// that goes to the stream whenever it fills, so that a check reading the
// stream takes it in pieces.
class BitWriter {
public:
    explicit BitWriter(StreamOut& out) : out_(out) {}

    void put(uint32_t value, unsigned width) {
        held_ |= static_cast<uint64_t>(value) << heldBits_;
        heldBits_ += width;
        while (heldBits_ >= 8) {
            stage_[staged_++] = static_cast<uint8_t>(held_);
            held_ >>= 8;
            heldBits_ -= 8;
        }
        if (staged_ > STAGE - sizeof held_) flush();
    }
    // The last byte, its unused high bits 0.
    void finish() {
        if (heldBits_ != 0) stage_[staged_++] = static_cast<uint8_t>(held_);
        held_ = 0;
        heldBits_ = 0;
        flush();
        out_.finish();
    }

private:
    static constexpr size_t STAGE = 16384;

    void flush() {
        out_.append(stage_.data(), staged_);
        staged_ = 0;
    }

    StreamOut& out_;
    std::array<uint8_t, STAGE> stage_{};
    size_t staged_ = 0;
    uint64_t held_ = 0;
    unsigned heldBits_ = 0;
};

// The index from (prefix code, suffix byte) to the entry that spells that
// string: 4 MiB, zero where none does. Zeroing one for each encoding was
// most of the time a member of a few KiB took to encode, so each thread
// keeps the last it used, which the coder that had it left all zero again.
constexpr size_t CHILD_SLOTS = static_cast<size_t>(ADAPTIVE_TABLE_SIZE + 256) * 256;
#if defined(__wasi__)
std::vector<uint16_t> spareIndex;  // the browser's build has one thread
#else
thread_local std::vector<uint16_t> spareIndex;  // empty, or all zero
#endif

std::vector<uint16_t> borrowIndex() {
    std::vector<uint16_t> index;
    index.swap(spareIndex);
    if (index.size() != CHILD_SLOTS) index.assign(CHILD_SLOTS, 0);
    return index;
}

// The decoder's table and the values that steer its mode and width, moved
// code by code as the decoder moves them, with the index of its strings.
class Coder {
public:
    explicit Coder(StreamOut& out)
        : bits_(out), prefix_(ADAPTIVE_TABLE_SIZE, 0), suffix_(ADAPTIVE_TABLE_SIZE, 0),
          usage_(ADAPTIVE_TABLE_SIZE, 0), child_(borrowIndex()) {}
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
    // The index goes back all zero: every slot that is not is the one of an
    // entry's own prefix and suffix (link, unlink), so clearing those of
    // the entries made clears it.
    ~Coder() {
        for (uint16_t entry = 1; entry <= lastEntry_; ++entry) child_[key(prefix_[entry], suffix_[entry])] = 0;
        spareIndex.swap(child_);
    }

    void encode(const std::vector<uint8_t>& input) {
        const size_t size = input.size();
        for (size_t position = 0; position < size;) {
            // The longest string of the table that the input goes on with.
            int16_t code = literalCode(input[position]);
            size_t length = 1;
            while (position + length < size) {
                const uint16_t next = child_[key(code, input[position + length])];
                if (next == 0) break;
                code = static_cast<int16_t>(next);
                ++length;
            }
            put(code);
            markWalked(code);
            update(code, input[position]);
            position += length;
        }
        put(END_CODE);
        bits_.finish();
    }

private:
    // Prefix codes run from -256 (literal 255) to 7,935.
    static size_t key(int16_t prefix, uint8_t suffix) {
        return static_cast<size_t>(prefix + 256) * 256 + suffix;
    }

    // A code in the width and mode in force.
    void put(int16_t code) {
        if (mode_ == MODE_SHARED) {
            bits_.put(static_cast<uint32_t>(code + SHARED_CODE_BIAS), codeWidth_);
        } else if (code < 0) {
            bits_.put(0, 1);
            bits_.put(static_cast<uint32_t>(-code - 1), LITERAL_BYTE_BITS);
        } else {
            bits_.put(1, 1);
            bits_.put(static_cast<uint32_t>(code), codeWidth_);
        }
    }

    // The decoder marks every entry that the string of a code passes.
    void markWalked(int16_t code) {
        for (int16_t c = code; c > 0; c = prefix_[static_cast<size_t>(c)]) usage_[static_cast<size_t>(c)] = USAGE_WALKED;
    }

    // The update that follows the code, with firstByte the first byte of its string.
    void update(int16_t code, uint8_t firstByte) {
        if (previousCode_ != 0) {
            uint8_t& slot = history_[historyIndex_];
            if (slot != 0) --referenceCount_;
            slot = code > 0 ? 1 : 0;
            referenceCount_ += slot;
            historyIndex_ = (historyIndex_ + 1) % ADAPTIVE_HISTORY_SIZE;

            const uint8_t due = referenceCount_ < ADAPTIVE_MODE_THRESHOLD ? MODE_SELECTOR : MODE_SHARED;
            if (mode_ != due) {
                mode_ = due;
                widthLimit_ = limitFor(codeWidth_);
            }

            uint16_t entry;
            if (lastEntry_ == ADAPTIVE_LAST_ENTRY) {
                entry = adaptiveRecycle(dos::FarPtr<uint8_t>(usage_.data()), scanPosition_);
                unlink(entry);
            } else {
                entry = ++lastEntry_;
                if (lastEntry_ >= widthLimit_) widthLimit_ = limitFor(++codeWidth_);
            }
            prefix_[entry] = previousCode_;
            suffix_[entry] = firstByte;
            usage_[entry] = USAGE_FRESH;
            link(entry);
        }
        previousCode_ = code;
    }

    unsigned limitFor(unsigned width) const {
        return (1u << width) - (mode_ == MODE_SHARED ? 256u : 0u);
    }

    // An entry is indexed under its prefix and suffix unless an older entry
    // already spells the same string; such a twin is never coded, so it gets
    // no entries built on it, and is recycled in time. Entries built on an
    // entry stay indexed under its number and follow it when it is remade;
    // an entry remade onto a string that passes through itself is no longer
    // reachable from any literal, and neither is anything built on it.
    void link(uint16_t entry) {
        uint16_t& slot = child_[key(prefix_[entry], suffix_[entry])];
        if (slot == 0) slot = entry;
    }
    void unlink(uint16_t entry) {
        uint16_t& slot = child_[key(prefix_[entry], suffix_[entry])];
        if (slot == entry) slot = 0;
    }

    BitWriter bits_;
    std::vector<int16_t> prefix_;
    std::vector<uint8_t> suffix_;
    std::vector<uint8_t> usage_;
    std::vector<uint16_t> child_;
    std::array<uint8_t, ADAPTIVE_HISTORY_SIZE> history_{};
    int referenceCount_ = 0;
    size_t historyIndex_ = 0;
    unsigned codeWidth_ = 1;
    unsigned widthLimit_ = 2;
    uint8_t mode_ = MODE_SELECTOR;
    uint16_t lastEntry_ = 0;
    uint16_t scanPosition_ = 1;
    int16_t previousCode_ = 0;
};

// Room for the code stream, set aside without touching it.
size_t expectedRoom(size_t inputSize) { return inputSize / 2 + 16; }

}  // namespace

std::vector<uint8_t> adaptiveEncode(const std::vector<uint8_t>& input) {
    StreamOut out(expectedRoom(input.size()));
    Coder(out).encode(input);
    return out.take();
}

std::vector<uint8_t> adaptivePackMethod10(const std::vector<uint8_t>& input) {
    return adaptiveEncode(runLengthEncode(input));
}

CheckedPack adaptivePackMethod10FromCoded(const std::vector<uint8_t>& coded, const StreamCheck& check) {
    if (!check) return {adaptiveEncode(coded), false};
#if !defined(__wasi__)
    // Large inputs are checked in a thread of their own while they are
    // written, where a second core is free; small ones once made, and so
    // are large ones where the system refuses the thread.
    if (coded.size() >= WORTH_A_THREAD_FROM && usableCores() > 1) {
        try {
            StreamOut out(expectedRoom(coded.size()));
            StreamWatch watch;
            out.watch(watch);
            bool readsBack = false;
            BesideThread checkBeside([&] {
                size_t next = 0;
                readsBack = check([&](uint8_t* target, uint32_t count) { return out.read(next, target, count); });
            });
            try {
                Coder(out).encode(coded);
            } catch (...) {
                out.abandon();  // the check stops before the failure goes on
                throw;
            }
            checkBeside.join();
            return {out.take(), readsBack};
        } catch (const std::system_error&) {
        }
    }
#endif
    CheckedPack packed{adaptiveEncode(coded), false};
    packed.readsBack = checkMade(packed.data, check);
    return packed;
}

}  // namespace pack
