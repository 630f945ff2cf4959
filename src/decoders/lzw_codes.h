#pragma once
// What the LZW step (decoders/lzw.cpp) and the host's fast path
// (decoders/lzw_fast.cpp) share: the step's working fields, the tables, the
// code reader, the group rule, entry making with the width rule.

#include <stddef.h>
#include <stdint.h>

#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "dos/far_ptr.h"

namespace lzw {

using dos::FarPtr;

constexpr uint32_t CURSOR_IN_CARRY = 0x80000000u;
constexpr uint16_t LITERAL_CODES = 256;

// The step's hot fields while a call runs: loaded from the record on entry,
// stored back at the one exit. The fast path takes them over where a new code
// begins (no string waiting on decodeStack, no run owed) and hands them back
// at a code boundary of its own, or with a string of its on decodeStack.
struct Work {
    FarPtr<const uint8_t> cursor;     // the byte holding the next unread bit of the group
    FarPtr<const uint8_t> nextGroup;  // where the next group starts in the input
    bool cursorInCarry;               // the group lies in carryArea
    uint16_t inputLeft;               // offered bytes from the current group's start on
    FarPtr<uint8_t> out;              // where the next output byte goes
    uint16_t spaceLeft;
    uint16_t stackDepth;              // bytes of a string waiting on decodeStack
    uint16_t heldCode;
    uint16_t previousCode;
    uint8_t firstByte;
    RunLengthState rule;
    uint16_t codeWidth;
    uint16_t maxCode;
    int16_t groupLimit;
    int16_t bitOffset;
    uint16_t nextFree;
    uint16_t groupBytes;
    uint16_t tableLimit;
    uint16_t ceiling;
    bool runLengthStage;
};

inline uint16_t prefixOf(FarPtr<LzwState> state, uint16_t code) { return state->prefixTable[code]; }
inline uint8_t suffixOf(FarPtr<LzwState> state, uint16_t code) { return state->suffixTable[code]; }

inline FarPtr<uint8_t> fieldBytes(FarPtr<LzwState> state, size_t offset) {
    return state.as<uint8_t>() + static_cast<ptrdiff_t>(offset);
}

// The bit offset past which a group of groupSize bytes holds no whole code.
inline int16_t groupLimitFor(uint16_t groupSize, uint16_t width) {
    return static_cast<int16_t>(8 * groupSize - width + 1);
}

// A group of codeWidth bytes starts at nextGroup: the one before it is
// consumed.
inline void beginFullGroup(Work& w) {
    w.cursor = w.nextGroup;
    w.cursorInCarry = false;
    w.inputLeft = static_cast<uint16_t>(w.inputLeft - w.groupBytes);
    w.nextGroup = w.cursor + w.codeWidth;
    w.groupBytes = w.codeWidth;
    w.bitOffset = 0;
    w.groupLimit = groupLimitFor(w.codeWidth, w.codeWidth);
}

// The code at bitOffset of the group whose byte holding that bit is at
// cursor; moves cursor past the bytes whose last bit it used. Reads only the
// bytes that hold the code's bits.
inline uint16_t takeCode(FarPtr<const uint8_t>& cursor, int16_t& bitOffset, uint16_t width) {
    const unsigned shift = static_cast<unsigned>(bitOffset) & 7u;
    uint32_t bits = static_cast<uint32_t>(cursor[0]) | (static_cast<uint32_t>(cursor[1]) << 8);
    if (shift + width > 16) bits |= static_cast<uint32_t>(cursor[2]) << 16;
    cursor += static_cast<ptrdiff_t>((shift + width) >> 3);
    bitOffset = static_cast<int16_t>(bitOffset + width);
    return static_cast<uint16_t>((bits >> shift) & ((1u << width) - 1u));
}

// The walk down code's chain of prefixes, code itself first: put(b) takes
// each entry's byte, the string's last byte first, for at most `room` entries.
// Returns the code the walk stopped at: the literal that ends the chain (its
// first byte), or a code of 256 or more when the chain leaves the table or
// goes on past room entries.
template <typename Put>
inline uint16_t walkChain(FarPtr<LzwState> state, uint16_t code, size_t room, Put put) {
    unsigned c = code;  // full width: no narrowing in the loop
    for (; c >= LITERAL_CODES; --room) {
        if (c >= LZW_TABLE_ENTRIES || room == 0) break;
        put(suffixOf(state, static_cast<uint16_t>(c)));
        c = prefixOf(state, static_cast<uint16_t>(c));
    }
    return static_cast<uint16_t>(c);
}

// Entry nextFree becomes previousCode's string and firstByte, while the table
// has room; the width grows, and the group ends, once nextFree passes maxCode.
// Returns whether an entry was made.
inline bool makeEntry(FarPtr<LzwState> state, Work& w) {
    if (w.nextFree >= w.tableLimit) return false;
    state->prefixTable[w.nextFree] = w.previousCode;
    state->suffixTable[w.nextFree] = w.firstByte;
    ++w.nextFree;
    if (w.nextFree > w.maxCode) {
        w.groupLimit = 0;
        ++w.codeWidth;
        w.maxCode = w.codeWidth == w.ceiling ? w.tableLimit : static_cast<uint16_t>((1u << w.codeWidth) - 1u);
    }
    return true;
}

}  // namespace lzw
