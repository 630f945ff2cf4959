#include "pack/lzw_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#if !defined(__wasi__)
#include <condition_variable>
#include <mutex>
#endif

#include "pack/cores.h"
#include "pack/run_length_encoder.h"
#include "pack/stream_out.h"

namespace pack {

namespace {

constexpr uint32_t CLEAR = 256;
constexpr uint32_t FIRST_WIDTH = 9;
constexpr uint32_t FIRST_MAX_CODE = (1u << FIRST_WIDTH) - 1;
// nextFree before the first code of the stream or after a clear: that code
// defines no entry, the next one defines 257.
constexpr uint32_t NEXT_FREE_AT_START = 256;

// The string table: string -> code, for the strings the encoder has given
// codes. Open addressing over 2^17 slots, at most a sixteenth full at 13
// bits, each slot holding only a 2-byte code; the pair a code stands for
// (its prefix code and last byte) is kept once per code in keyOf, and a
// bitmap of the slots taken (16 KiB, which stays in the first-level cache)
// says which slots hold a code at all.
//
// A string's slots are found from a hash of its bytes (StringHash), not from
// its prefix's code: the hash of the next, longer string follows from the
// input alone, so that the slot of the next byte's lookup is known before
// this byte's lookup has found its code, and the lookups along a string
// overlap in the processor (with a slot taken from the prefix code, each
// byte's load waited for the last byte's). The pair, compared with the code
// found one byte before, settles which code it is, off the path from one
// byte to the next; the hash only chooses where to look, so the codes are
// those of any other exact table. The free home slot that ends every code's
// string is told from the bitmap, a short read. A clear wipes the bitmap.
class StringHash {
public:
    // The hash of the one-byte string byte.
    static StringHash of(uint8_t byte) { return StringHash(SEED).then(byte); }
    // The hash of this string followed by byte.
    StringHash then(uint8_t byte) const { return StringHash((value_ ^ byte) * MULTIPLIER); }

    size_t home(unsigned slotBits) const { return static_cast<size_t>(value_ >> (64 - slotBits)); }
    // An odd step through the slots for a collision, from bits the home slot
    // does not use.
    size_t stride() const { return static_cast<size_t>(value_ >> 16) | 1; }

private:
    static constexpr uint64_t SEED = 0x243F6A8885A308D3u;
    static constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;

    explicit StringHash(uint64_t value) : value_(value) {}

    uint64_t value_;
};

class StringTable {
public:
    // Only the bitmap starts zeroed: a slot is read only once the bitmap
    // marks it taken, and a code's pair only once a slot holds the code, so
    // that a small input touches few pages of the 288 KiB of slots and
    // pairs (encoded nine ways, a member of a few KiB took several times its
    // encoding to have them zeroed).
    StringTable()
        : slots_(new uint16_t[SLOTS]), keyOf_(new uint32_t[size_t{1} << LZW_HIGHEST_CEILING]),
          taken_(new uint64_t[SLOTS / 64]()) {}

    // Only the bitmap: a slot not marked taken is free whatever it holds.
    void clear() { std::memset(taken_.get(), 0, SLOTS / 8); }

    // The code of the string (prefix, byte), whose hash is hash (0: none),
    // and the slot where it is or would go.
    uint32_t find(StringHash hash, uint32_t prefix, uint8_t byte, size_t& slot) const {
        const uint32_t key = pair(prefix, byte);
        slot = hash.home(SLOT_BITS);
        if (!isTaken(slot)) return 0;
        uint32_t code = slots_[slot];
        if (keyOf_[code] == key) return code;
        const size_t stride = hash.stride();
        for (;;) {
            slot = (slot + stride) & (SLOTS - 1);
            if (!isTaken(slot)) return 0;
            code = slots_[slot];
            if (keyOf_[code] == key) return code;
        }
    }

    // Follows known strings from data[i] on, up to end at most: takes each
    // byte that makes a string the table knows, current becoming its code
    // and hash its hash. Returns where it stopped: end, or the first byte
    // that makes no known string, with the slot that string would take.
    // Its values are locals, so that the loop keeps them in registers.
    size_t follow(const uint8_t* data, size_t i, size_t end, uint32_t& current, StringHash& hash,
                  size_t& slot) const {
        uint32_t code = current;
        StringHash known = hash;
        for (; i < end; ++i) {
            const StringHash longer = known.then(data[i]);
            const uint32_t found = find(longer, code, data[i], slot);
            if (found == 0) break;
            code = found;
            known = longer;
        }
        current = code;
        hash = known;
        return i;
    }

    void insert(size_t slot, uint32_t prefix, uint8_t byte, uint32_t code) {
        slots_[slot] = static_cast<uint16_t>(code);
        taken_[slot / 64] |= uint64_t{1} << (slot % 64);
        keyOf_[code] = pair(prefix, byte);
    }

private:
    static constexpr unsigned SLOT_BITS = 17;
    static constexpr size_t SLOTS = size_t{1} << SLOT_BITS;

    bool isTaken(size_t slot) const { return ((taken_[slot / 64] >> (slot % 64)) & 1) != 0; }
    static uint32_t pair(uint32_t prefix, uint8_t byte) { return (prefix << 8) | byte; }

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
    explicit GroupWriter(StreamOut& out) : out_(out), stage_(new uint8_t[STAGE]), at_(stage_.get()) {}

    void put(uint32_t code, uint32_t width) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width;
        std::memcpy(at_, &bits_, sizeof bits_);
        at_ += bitCount_ >> 3;
        bits_ >>= bitCount_ & ~7u;
        bitCount_ &= 7;
    }

    // Room for what the encoder writes before it calls this again: called
    // once for every code, not inside put, to keep put short. False once the
    // stream is no longer wanted, when the encoder stops.
    bool makeRoom() { return at_ < flushAt() || flushStage(); }

    // Ends the group early: the decoder skips to its full width bytes.
    // The codes in the group are counted from its first bit, since eight
    // codes fill width bytes exactly.
    [[gnu::noinline]] void endGroup(uint32_t width) {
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

    // Out of line, as are the other rare paths of the encoders, so that the
    // loop over codes keeps more of its values in registers.
    [[gnu::noinline]] bool flushStage() {
        const bool wanted = out_.append(stage_.get(), static_cast<size_t>(at_ - stage_.get()));
        flushed_ += static_cast<size_t>(at_ - stage_.get());
        at_ = stage_.get();
        return wanted;
    }
    void flushBits() {
        if (bitCount_ > 0) *at_++ = static_cast<uint8_t>(bits_);
        bits_ = 0;
        bitCount_ = 0;
    }

    StreamOut& out_;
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
    // bytes of output so far. Asked at every code once the table is full:
    // inside a window the answer is known without the measurement.
    bool shouldClear(size_t i, size_t written) { return measuring_ && i < windowEnd_ ? false : judge(i, written); }

private:
    [[gnu::noinline]] bool judge(size_t i, size_t written) {
        if (!measuring_) {
            measuring_ = true;
            startWindow(i, written);
            bestWindowBits_ = SIZE_MAX;
            return false;
        }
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
void encodeNonEmpty(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input, unsigned ceiling,
                    const LzwClearPolicy& policy, StreamOut& out) {
    StringTable table;
    out.append(lead.data(), lead.size());
    GroupWriter writer(out);
    CodeSpace codes(ceiling);
    ClearJudge judge(policy);
    const uint8_t* const data = input.data();
    const size_t size = input.size();
    size_t mark = out.mark();
    // The inner loop follows known strings and nothing else, so that its
    // few values stay in registers.
    uint32_t current = data[0];
    StringHash currentHash = StringHash::of(data[0]);
    size_t i = 1;
    for (;;) {
        size_t slot = 0;
        i = table.follow(data, i, size, current, currentHash, slot);
        if (i == size) break;
        const uint8_t byte = data[i];
        if (i >= mark) {
            out.passMark(writer.bytesWritten());
            mark = SIZE_MAX;
        }
        codes.emit(writer, current);
        if (!codes.full()) {
            table.insert(slot, current, byte, codes.nextFree);
        } else if (judge.shouldClear(i, writer.bytesWritten())) {
            codes.startAfresh(writer);
            table.clear();
        }
        if (!writer.makeRoom()) return;
        current = byte;
        currentHash = StringHash::of(byte);
        ++i;
    }
    codes.emit(writer, current);
    writer.finish();
    out.finish();
}

// The same code stream with compress's own rule for clearing (ncompress's
// compress -bN, followed step by step, since its choices depend on how it
// goes through its buffers): once the table is full, a check each time
// 10,000 more input bytes have been taken, which clears when the ratio of
// input to output so far (the 3-byte header counted) has dropped since the
// last check. The input is taken in pieces of 8,192 bytes, as compress
// reads a file, and within a piece in runs that start where the last string
// ended and stop at the next width change, at the room left in compress's
// output buffer and, once the table is full, at the next check; a string
// still open at a run's end goes on to the end of the piece. Widths grow,
// and the checks are made, only between runs, when the current string is a
// single byte. compress counts its entries one behind the codes they get,
// and at the top width takes one entry fewer. Its output is compress's file
// without the 3-byte header, byte for byte (a test holds it to that), at
// ceilings from 10 bits; at 9 bits the codes grow to 10 bits once the table
// is full, as the decoders take them, and a last code that lands just where
// codes widen is written at the new width, padding included, where compress
// leaves it at the old one, which no decoder reads back.
void encodeByCompressRuleNonEmpty(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                  unsigned ceiling, StreamOut& out) {
    constexpr uint32_t FIRST = 257;           // the first entry after the 256 bytes and CLEAR_CODE
    constexpr uint64_t CHECK_GAP = 10000;     // input bytes between two checks
    constexpr size_t INPUT_PIECE = 8192;      // compress's read size
    constexpr uint64_t OUTPUT_PIECE = 8192;   // compress's write size
    constexpr uint64_t OUTPUT_ROOM = OUTPUT_PIECE + 2048;  // its output buffer
    constexpr uint64_t HEADER_BITS = 24;      // the .Z header, counted in compress's output
    const uint64_t topWidth = ceiling;
    StringTable table;
    out.append(lead.data(), lead.size());
    GroupWriter writer(out);
    const uint8_t* const data = input.data();
    const size_t size = input.size();

    // At a ceiling of 9 the decoders take 10-bit codes once the table is
    // full (entries up to 511); at the others codes stop growing at the
    // ceiling.
    const auto canWiden = [&](uint32_t bits) {
        return bits < topWidth || (topWidth == FIRST_WIDTH && bits == FIRST_WIDTH);
    };
    // compress's extcode: the count of entries at which codes widen, or at
    // the top width the count at which the table is full.
    constexpr int64_t FIRST_WIDEN_AT = int64_t{1} << FIRST_WIDTH;
    uint32_t width = FIRST_WIDTH;
    int64_t widenAt = FIRST_WIDEN_AT;
    bool growing = true;                          // entries are still added (stcode)
    int64_t nextEntry = FIRST;                    // the code the next new string gets
    // compress's free_ent, which its tests compare: one behind nextEntry.
    const auto counted = [&] { return nextEntry - 1; };
    uint64_t ratio = 0;
    uint64_t checkAt = CHECK_GAP;                 // checkpoint
    uint64_t bytesFlushed = 0;                    // bytes_out: compress's output written out
    const auto bufferBits = [&] { return HEADER_BITS + writer.bitsWritten() - 8 * bytesFlushed; };
    const auto widen = [&] {
        if (canWiden(width)) {
            writer.endGroup(width);
            ++width;
            if (width < topWidth) {
                widenAt = int64_t{1} << width;
                return;
            }
            if (width == topWidth) {
                widenAt = (int64_t{1} << width) - 1;
                return;
            }
        }
        widenAt = INT64_MAX / 2;
        growing = false;
    };

    uint32_t current = data[0];
    StringHash currentHash = StringHash::of(data[0]);
    size_t mark = out.mark();
    for (size_t pieceStart = 0; pieceStart < size; pieceStart += INPUT_PIECE) {
        if (pieceStart >= mark) {
            out.passMark(writer.bytesWritten());
            mark = SIZE_MAX;
        }
        const uint8_t* const piece = data + pieceStart;
        const size_t pieceSize = std::min(INPUT_PIECE, size - pieceStart);
        size_t position = pieceStart == 0 ? 1 : 0;  // rpos
        size_t runEnd = 0;                          // rlop
        do {
            // A run starts where the last string ended.
            runEnd = std::max(runEnd, position);
            const uint64_t taken = pieceStart + runEnd;  // bytes_in
            if (counted() >= widenAt && current < FIRST) widen();
            if (!growing && taken >= checkAt && current < FIRST) {
                checkAt = taken + CHECK_GAP;
                const uint64_t written = bytesFlushed + (bufferBits() >> 3);
                uint64_t rat;
                if (taken > 0x007fffff) {
                    const uint64_t per256 = written >> 8;
                    rat = per256 == 0 ? 0x7fffffff : taken / per256;
                } else {
                    rat = (taken << 8) / written;
                }
                if (rat >= ratio) {
                    ratio = rat;
                } else {
                    ratio = 0;
                    table.clear();
                    writer.put(CLEAR, width);
                    writer.endGroup(width);
                    width = FIRST_WIDTH;
                    widenAt = FIRST_WIDEN_AT;
                    nextEntry = FIRST;
                    growing = true;
                }
            }
            if (bufferBits() >= 8 * OUTPUT_PIECE) bytesFlushed += OUTPUT_PIECE;
            int64_t run = static_cast<int64_t>(pieceSize - runEnd);
            run = std::min(run, widenAt - counted());
            run = std::min(run, static_cast<int64_t>(((OUTPUT_ROOM - 32) * 8 - bufferBits()) / topWidth));
            if (!growing) run = std::min(run, static_cast<int64_t>(checkAt - taken));
            // A string open to the piece's end with the check due: nothing
            // more to take from this piece.
            if (run <= 0 && position >= pieceSize) break;
            runEnd += static_cast<size_t>(std::max<int64_t>(run, 0));
            for (;;) {
                if (position >= runEnd && (current < FIRST || position >= pieceSize)) break;
                // Up to the run's end, and a string open there on to the
                // piece's end (known strings have codes from FIRST on).
                const size_t limit = position < runEnd ? runEnd : pieceSize;
                size_t slot = 0;
                position = table.follow(piece, position, limit, current, currentHash, slot);
                if (position == limit) continue;
                const uint8_t byte = piece[position++];
                writer.put(current, width);
                if (!writer.makeRoom()) return;
                if (growing && nextEntry < (int64_t{1} << topWidth))
                    table.insert(slot, current, byte, static_cast<uint32_t>(nextEntry));
                if (growing) ++nextEntry;
                current = byte;
                currentHash = StringHash::of(byte);
            }
        } while (runEnd < pieceSize);
    }
    // The decoder widens its codes by its own count of entries: a last code
    // due at the next width gets it.
    if (counted() >= widenAt && current < FIRST && canWiden(width)) widen();
    writer.put(current, width);
    writer.finish();
    out.finish();
}

void checkCeiling(unsigned ceiling) {
    if (ceiling < LZW_LOWEST_CEILING || ceiling > LZW_HIGHEST_CEILING) {
        throw std::invalid_argument("LZW ceiling must be 9 to 13 bits");
    }
}

std::vector<uint8_t> encodeBehind(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                  unsigned ceiling, const LzwClearPolicy& policy) {
    checkCeiling(ceiling);
    if (input.empty()) return lead;
    StreamOut out(lead.size() + expectedRoom(input.size()));
    encodeNonEmpty(lead, input, ceiling, policy, out);
    return out.take();
}

std::vector<uint8_t> encodeByCompressRuleBehind(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input,
                                                unsigned ceiling) {
    checkCeiling(ceiling);
    if (input.empty()) return lead;
    StreamOut out(lead.size() + expectedRoom(input.size()));
    encodeByCompressRuleNonEmpty(lead, input, ceiling, out);
    return out.take();
}


// The smaller of the two streams: the clear policy's, which does better on
// most inputs, and compress's rule's, so that the result is never larger
// than compress's (3 bytes below it at least, having no header). With a
// check, the result comes with what the check said of it. cores: those
// the encoders and the check may use.
CheckedPack smallerStreamOn(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input, unsigned ceiling,
                            const StreamCheck& check, [[maybe_unused]] unsigned cores) {
    checkCeiling(ceiling);
    if (input.empty()) return {lead, check && checkMade(lead, check)};
    const size_t room = lead.size() + expectedRoom(input.size());
    StreamOut byCompressRule(room);
    StreamOut byPolicy(room);
    const auto encodeByCompressRule = [&] { encodeByCompressRuleNonEmpty(lead, input, ceiling, byCompressRule); };
    const auto encodeByPolicy = [&] { encodeNonEmpty(lead, input, ceiling, LzwClearPolicy{}, byPolicy); };
    bool checkedAlready = false;
    bool compressRuleReadsBack = false;
    bool policyReadsBack = false;
#if defined(__wasi__)
    // The browser's build has one thread.
    encodeByPolicy();
    encodeByCompressRule();
#else
    // Large inputs are encoded by both rules at once where a second core is
    // free; small ones are not worth a thread. Where a third is free, one
    // stream is checked as it is written: the one that had written less when
    // both had taken a 32nd of the input, the smaller at the end on every
    // input of the benchmarks; if the other is kept, it is checked once made.
    // Once one stream is finished, the other is given up as soon as it has
    // written as much (compress's rule giving way at equal sizes). The
    // stub's decoders keep one cache for the process, so that one check runs
    // at a time.
    const bool besideEachOther = input.size() >= WORTH_A_THREAD_FROM && cores > 1;
    StreamWatch watch;
    if (besideEachOther) {
        byCompressRule.watch(watch);
        byPolicy.watch(watch);
        byCompressRule.setRival(byPolicy, true);
        byPolicy.setRival(byCompressRule, false);
    }
    // Where an encoder fails (out of memory), both streams are given up, so
    // that whatever runs beside stops before the failure goes on.
    const auto abandonBoth = [&] {
        byCompressRule.abandon();
        byPolicy.abandon();
    };
    const auto encodeBesideEachOther = [&] {
        BesideThread beside([&] {
            try {
                encodeByCompressRule();
            } catch (...) {
                abandonBoth();
                throw;
            }
        });
        try {
            encodeByPolicy();
        } catch (...) {
            abandonBoth();
            throw;
        }
        beside.join();
    };
    if (besideEachOther && check && cores >= 3) {
        byCompressRule.setMark(input.size() / 32);
        byPolicy.setMark(input.size() / 32);
        StreamOut* followed = nullptr;
        bool followedReadsBack = false;
        const auto passed = [](const StreamOut& out) { return out.pastMark() || out.abandoned(); };
        BesideThread checkBeside([&] {
            {
                std::unique_lock<std::mutex> lock(watch.mutex);
                watch.grown.wait(lock, [&] { return passed(byPolicy) && passed(byCompressRule); });
                followed = byCompressRule.writtenAtMark() < byPolicy.writtenAtMark() ? &byCompressRule : &byPolicy;
            }
            size_t next = 0;
            followedReadsBack =
                check([&](uint8_t* target, uint32_t count) { return followed->read(next, target, count); });
        });
        try {
            encodeBesideEachOther();
        } catch (...) {
            // Also where the encoders' second thread could not start, before
            // either stream was given up: the check must not wait on.
            abandonBoth();
            throw;
        }
        StreamOut& kept = byCompressRule.size() < byPolicy.size() ? byCompressRule : byPolicy;
        {
            const std::lock_guard<std::mutex> lock(watch.mutex);
            checkedAlready = followed == &kept;
        }
        // Not yet chosen, or chosen wrongly: the check is given up.
        if (!checkedAlready) abandonBoth();
        checkBeside.join();
        (followed == &byCompressRule ? compressRuleReadsBack : policyReadsBack) = followedReadsBack;
    } else if (besideEachOther) {
        encodeBesideEachOther();
    } else {
        encodeByPolicy();
        encodeByCompressRule();
    }
#endif
    CheckedPack result;
    if (byCompressRule.size() < byPolicy.size()) {
        result = {byCompressRule.take(), compressRuleReadsBack};
    } else {
        result = {byPolicy.take(), policyReadsBack};
    }
    if (check && !checkedAlready) result.readsBack = checkMade(result.data, check);
    return result;
}

CheckedPack smallerStream(const std::vector<uint8_t>& lead, const std::vector<uint8_t>& input, unsigned ceiling,
                          const StreamCheck& check) {
#if !defined(__wasi__)
    try {
        return smallerStreamOn(lead, input, ceiling, check, usableCores());
    } catch (const std::system_error&) {
        // The system refused a thread: the same streams, one after the other.
    }
#endif
    return smallerStreamOn(lead, input, ceiling, check, 1);
}

}  // namespace

std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& input, unsigned ceiling, const LzwClearPolicy& policy) {
    return encodeBehind({}, input, ceiling, policy);
}

std::vector<uint8_t> lzwEncodeByCompressRule(const std::vector<uint8_t>& input, unsigned ceiling) {
    return encodeByCompressRuleBehind({}, input, ceiling);
}

std::vector<uint8_t> lzwPackMethod9(const std::vector<uint8_t>& input) {
    return smallerStream({}, input, LZW_HIGHEST_CEILING, nullptr).data;
}

std::vector<uint8_t> lzwPackMethod8(const std::vector<uint8_t>& input, unsigned ceiling) {
    return smallerStream({static_cast<uint8_t>(ceiling)}, runLengthEncode(input), ceiling, nullptr).data;
}

CheckedPack lzwPackMethod9Checked(const std::vector<uint8_t>& input, const StreamCheck& check) {
    return smallerStream({}, input, LZW_HIGHEST_CEILING, check);
}

CheckedPack lzwPackMethod8FromCoded(const std::vector<uint8_t>& runLengthCoded, unsigned ceiling,
                                    const StreamCheck& check) {
    return smallerStream({static_cast<uint8_t>(ceiling)}, runLengthCoded, ceiling, check);
}

}  // namespace pack
