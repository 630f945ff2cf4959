#pragma once
// What the adaptive step (decoders/adaptive.cpp) and the host's fast path
// (decoders/adaptive_fast.cpp) share: the step's working fields, the tables,
// the code values and the width rule, the code reader, the walk, entry
// making and the recycling scan.

#include <stddef.h>
#include <stdint.h>

#include "decoders/adaptive.h"
#include "decoders/run_length.h"
#include "dos/far_ptr.h"

namespace adaptive {

using dos::FarPtr;

constexpr uint16_t SHARED_END_RAW = 256;  // raw shared-mode value of the end code
constexpr int16_t END_CODE = 0;
constexpr uint8_t UNDEFINED_STRING_BYTE = 0xFF;  // the string of a reference above lastEntry

// The step's hot fields while a call runs: loaded from the record on entry,
// stored back at the one exit. The fast path takes them over where a new code
// begins and hands them back at a code boundary of its own, with a code read
// and not yet decoded, or with a string of its own on decodeStack.
struct Work {
    FarPtr<const uint8_t> in;  // the first unconsumed input byte
    uint16_t inputLeft;
    FarPtr<uint8_t> out;  // where the next output byte goes
    uint16_t spaceLeft;
    uint8_t codeWidth;
    uint16_t widthLimit;
    uint8_t mode;
    uint16_t lastEntry;
    int16_t firstByte;
    int16_t previousCode;
    int16_t currentCode;
    uint16_t scanPosition;
    uint16_t stackDepth;
    int16_t referenceCount;
    int16_t historyIndex;
    RunLengthState rule;
    int16_t bitPosition;
    uint16_t selectorBit;
    int16_t bitCount;
};

// The tables of the record, used in place. Each is reached from the record's
// own address at its fixed distance, with the entry's number, so that one
// register holds the way to all of them.
class Tables {
public:
    explicit Tables(FarPtr<AdaptiveState> state) : record_(state.as<uint8_t>()) {}

    decltype(auto) stack(ptrdiff_t index) const { return record_[STACK_AT + index]; }
    decltype(auto) prefix(ptrdiff_t index) const {
        return (record_ + (PREFIX_AT + index * static_cast<ptrdiff_t>(sizeof(int16_t)))).as<int16_t>()[0];
    }
    decltype(auto) suffix(ptrdiff_t index) const { return record_[SUFFIX_AT + index]; }
    decltype(auto) usage(ptrdiff_t index) const { return record_[USAGE_AT + index]; }
    decltype(auto) history(ptrdiff_t index) const { return record_[HISTORY_AT + index]; }

    FarPtr<uint8_t> stackTable() const { return record_ + STACK_AT; }
    FarPtr<uint8_t> usageTable() const { return record_ + USAGE_AT; }
    FarPtr<uint8_t> historyWindow() const { return record_ + HISTORY_AT; }

private:
    static constexpr ptrdiff_t STACK_AT = offsetof(AdaptiveState, decodeStack);
    static constexpr ptrdiff_t PREFIX_AT = offsetof(AdaptiveState, prefixTable);
    static constexpr ptrdiff_t SUFFIX_AT = offsetof(AdaptiveState, suffixTable);
    static constexpr ptrdiff_t USAGE_AT = offsetof(AdaptiveState, usageTable);
    static constexpr ptrdiff_t HISTORY_AT = offsetof(AdaptiveState, historyWindow);

    FarPtr<uint8_t> record_;
};

// widthLimit for a width and mode: where the width grows next.
inline uint16_t widthLimitFor(uint8_t width, uint8_t mode) {
    const uint16_t limit = static_cast<uint16_t>(1u << width);
    return mode == MODE_SHARED ? static_cast<uint16_t>(limit - SHARED_END_RAW) : limit;
}

// The raw bits of a complete code as its code value.
inline int16_t codeValue(uint16_t raw, uint8_t mode, uint16_t selectorBit) {
    if (mode == MODE_SHARED) return static_cast<int16_t>(raw - SHARED_END_RAW);
    if (selectorBit == 0) return static_cast<int16_t>(-static_cast<int16_t>(raw) - 1);
    return static_cast<int16_t>(raw);
}

// The byte of a literal code value.
inline uint8_t literalByte(int16_t code) {
    return static_cast<uint8_t>(~code);
}

// Whether code is an entry made so far (1 to lastEntry), in one unsigned
// comparison, wide enough that no literal passes for an entry whatever
// lastEntry a record holds.
inline bool isEntryMade(int16_t code, uint16_t lastEntry) {
    return static_cast<size_t>(static_cast<ptrdiff_t>(code) - 1) < lastEntry;
}

// What bitCount holds once a code of codeBits bits is complete, when its
// first byte had `available` bits left: the whole width if it lay in that
// byte, else the bits taken before its last byte (a whole further byte of
// them where 8 or more were still wanted after the first: with at most 13
// bits a code, bit 3 of what was still wanted says so). Worked without a
// branch, which the processor could not foresee from one code to the next.
inline int16_t heldBitCount(unsigned available, unsigned codeBits) {
    const unsigned beyondFirst = available + ((codeBits - available) & 8);
    return static_cast<int16_t>(available > codeBits ? codeBits : beyondFirst);
}

// The longest code (a selector bit and 13 bits, starting at bit 7) ends
// within this many input bytes.
constexpr uint16_t WHOLE_CODE_BYTES = 3;

// Reads a whole code, its raw bits into currentCode, from at least
// WHOLE_CODE_BYTES bytes of input: the bytes consumed, bitPosition,
// selectorBit and bitCount left exactly as the step's reading bit field by
// bit field leaves them.
inline void readWholeCode(Work& w) {
    const unsigned start = static_cast<unsigned>(w.bitPosition);
    uint32_t bits = static_cast<uint32_t>(w.in[0]) | static_cast<uint32_t>(w.in[1]) << 8 |
                    static_cast<uint32_t>(w.in[2]) << 16;
    bits >>= start;
    unsigned codeBits = w.codeWidth;
    unsigned end = start;
    if (w.mode != MODE_SHARED) {
        w.selectorBit = static_cast<uint16_t>(w.in[0] & (1u << start));
        if (w.selectorBit == 0) codeBits = 8;
        bits >>= 1;
        ++end;
    }
    w.bitCount = heldBitCount(8 - (end & 7), codeBits);
    w.currentCode = static_cast<int16_t>(bits & ((1u << codeBits) - 1u));
    end += codeBits;
    w.in += static_cast<ptrdiff_t>(end >> 3);
    w.inputLeft = static_cast<uint16_t>(w.inputLeft - (end >> 3));
    w.bitPosition = static_cast<int16_t>(end & 7);
}

// A decoded string as the walk leaves it on decodeStack.
struct Walked {
    uint16_t depth;  // its length; 0 for a damaged chain
};

// Pushes the string of code onto decodeStack, last byte at the bottom, marks
// every entry passed as walked, and sets firstByte; push(byte) is told of
// each byte pushed, the string's last first. The chain of a well-formed
// stream runs through distinct entries that this member has made and ends in
// a literal; a chain that reaches an entry above lastEntry (not made yet in
// this member, or past the tables), that holds the end code, or that is
// still going after 7,935 entries (so it loops) cannot come from one, and is
// given up (depth 0) before it leaves the tables or the stack. A reference
// above lastEntry is the single byte 0xFF.
template <typename Push>
inline Walked walkString(const Tables& t, int16_t code, uint16_t lastEntry, int16_t& firstByte, Push push) {
    if (code > static_cast<int16_t>(lastEntry)) {
        t.stack(0) = UNDEFINED_STRING_BYTE;
        push(UNDEFINED_STRING_BYTE);
        firstByte = -1;
        return Walked{1};
    }
    Walked walked{0};
    while (isEntryMade(code, lastEntry)) {
        if (walked.depth == ADAPTIVE_LAST_ENTRY) return Walked{0};
        t.usage(code) = USAGE_WALKED;
        const uint8_t byte = t.suffix(code);
        push(byte);
        t.stack(walked.depth++) = byte;
        code = t.prefix(code);
    }
    if (code >= END_CODE) return Walked{0};
    const uint8_t first = literalByte(code);
    push(first);
    t.stack(walked.depth++) = first;
    firstByte = first;
    return walked;
}

inline Walked walkString(const Tables& t, int16_t code, uint16_t lastEntry, int16_t& firstByte) {
    return walkString(t, code, lastEntry, firstByte, [](uint8_t) {});
}

// The recycling scan entry by entry: from the entry after scanPosition around
// the ring, lowering every count it passes, until a count reaches 0 or the
// ring has been passed once. Chooses the first entry met with the smallest
// count (the caller gives it its new count) and leaves scanPosition at the
// last entry passed.
inline uint16_t scanRing(FarPtr<uint8_t> usage, uint16_t& scanPosition) {
    const uint16_t start = scanPosition;
    uint16_t position = start;
    uint16_t least = 257;
    uint16_t chosen = start;
    for (;;) {
        position = position == ADAPTIVE_LAST_ENTRY ? 1 : static_cast<uint16_t>(position + 1);
        const uint8_t count = usage[position];
        if (count < least) {
            chosen = position;
            least = count;
        }
        usage[position] = static_cast<uint8_t>(count - 1);
        if (count == 1 || position == start) break;
    }
    scanPosition = position;
    return chosen;
}

// A code's table update, once its whole string is out: the history and the
// mode, then the entry (a new one with the width rule, or once the table is
// full the one recycle chooses), made of the previous code and firstByte.
// The first code of a member makes no entry and is not recorded.
template <typename Recycle>
inline void updateTable(const Tables& t, Work& w, Recycle recycle) {
    if (w.previousCode != 0) {
        // A slot holds 0 or 1 (adaptiveInit clears them all), so the count
        // drops by what the slot held.
        auto&& slot = t.history(w.historyIndex);
        const uint8_t isReference = w.currentCode > 0 ? 1 : 0;
        w.referenceCount = static_cast<int16_t>(w.referenceCount - slot + isReference);
        slot = isReference;
        w.historyIndex = w.historyIndex == ADAPTIVE_HISTORY_SIZE - 1 ? 0 : static_cast<int16_t>(w.historyIndex + 1);

        const uint8_t due = w.referenceCount < ADAPTIVE_MODE_THRESHOLD ? MODE_SELECTOR : MODE_SHARED;
        if (w.mode != due) {
            w.mode = due;
            w.widthLimit = widthLimitFor(w.codeWidth, w.mode);
        }

        uint16_t entry;
        if (w.lastEntry == ADAPTIVE_LAST_ENTRY) {
            entry = recycle(t.usageTable(), w.scanPosition);
        } else {
            entry = ++w.lastEntry;
            if (w.lastEntry >= w.widthLimit) w.widthLimit = widthLimitFor(++w.codeWidth, w.mode);
        }
        t.prefix(entry) = w.previousCode;
        t.suffix(entry) = static_cast<uint8_t>(w.firstByte);
        t.usage(entry) = USAGE_FRESH;
    }
    w.previousCode = w.currentCode;
}

}  // namespace adaptive
