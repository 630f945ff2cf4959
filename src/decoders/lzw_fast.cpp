// The host's fast path of the LZW step (methods 8 and 9).
//
// Strings are copied, not walked. Every string the fast path writes goes
// first into a history of the bytes it decoded, kept in host memory outside
// the state record, and from there into the output space at the end of each
// run of codes, so that only the bytes reported are stored there. For each
// entry the cache knows its string's length and, while those bytes are still
// in the history, where they lie: an entry made by the fast path is the
// previous string and the first byte of the next, which lie side by side in
// the history, and each time an entry's string is written again its place
// moves to the new copy. An entry whose bytes have left the history is walked
// into it, back to front by its known length, and so comes back.
//
// The cache holds nothing the record does not define: lengths, places and
// the escape byte's presence are those of the entries' strings, and each
// entry's prefix and suffix as the cache learned them are checked against the
// record before the entry is used. The step calls the fast path at every code
// boundary, and between two calls processes at most one code; so the cache
// follows every entry the step makes (the one at the old nextFree) and forgets
// all of them when nextFree goes back (a clear) or jumps, or when the record
// is another one, or the same place now holds another member's record.
// Whatever the cache cannot serve goes to the step, which walks it.
//
// The record is left as the step leaves it: the same tables, fields and
// positions; decodeStack, whose bytes above stackDepth carry nothing, is not
// used but for a string the fast path leaves the step to write: one longer
// than the space left, or in method 8 one with the escape byte or met while
// an escape is pending (the run-length rule has work to do). Every other
// string in method 8 passes the rule as it is.

#include "decoders/lzw_fast.h"

#include <string.h>

namespace {

using dos::FarPtr;
using lzw::LITERAL_CODES;

constexpr size_t HISTORY_SIZE = size_t{1} << 19;
constexpr size_t HISTORY_KEPT = size_t{1} << 18;  // what a slide keeps of the history's end
constexpr size_t LONGEST_STRING = LZW_TABLE_ENTRIES;
constexpr size_t COPY_BLOCK = 16;  // strings are copied in blocks this long, past their end
constexpr uint64_t NOWHERE = UINT64_MAX;

struct StringCache {
    const LzwState* owner = nullptr;
    // The record's nextFree when the fast path last saw it; follow sets it,
    // starting afresh while owner is null. Every field starts at zero, so that
    // the cache takes no room in a program file (the browser's module holds
    // initialised data whole).
    uint16_t knownBelow = 0;
    uint16_t tableLimit = 0;
    uint16_t ceiling = 0;
    bool runLengthStage = false;
    uint64_t base = 0;  // the history position of history[0]
    size_t fill = 0;    // bytes of history in use
    // What is known of each entry, in one 16-byte line so that one load
    // brings it all.
    struct Entry {
        uint64_t place;   // history position of the string's first byte, or NOWHERE
        uint16_t length;  // 0: not known
        uint16_t prefix;  // the entry as the cache learned it
        uint8_t suffix;
        bool escape;  // the string holds RUNLENGTH_ESCAPE
    } entries[LZW_TABLE_ENTRIES];
    uint8_t history[HISTORY_SIZE + 2 * COPY_BLOCK];
};

StringCache cache;
bool fastPathOn = true;

void forgetEntries() {
    for (StringCache::Entry& entry : cache.entries) entry.length = 0;
}

// The length of code's string as the cache knows it, checked against the
// record; 0 when not known.
inline size_t knownLength(FarPtr<LzwState> state, unsigned code) {
    if (code < LITERAL_CODES) return 1;
    if (code >= LZW_TABLE_ENTRIES) return 0;
    const StringCache::Entry& entry = cache.entries[code];
    if (entry.length == 0 || entry.prefix != state->prefixTable[code] || entry.suffix != state->suffixTable[code])
        return 0;
    return entry.length;
}

inline bool holdsEscape(unsigned code) {
    return code < LITERAL_CODES ? code == RUNLENGTH_ESCAPE : cache.entries[code].escape;
}

// What the cache knows of entry (made from prefix and suffix) given what it
// knows of prefix: placed says where the bytes lie.
inline void learnEntry(FarPtr<LzwState> state, uint16_t entry, uint16_t prefix, uint8_t suffix, uint64_t placed) {
    const size_t prefixLength = prefix < entry ? knownLength(state, prefix) : 0;
    cache.entries[entry] = {placed, static_cast<uint16_t>(prefixLength == 0 ? 0 : prefixLength + 1), prefix, suffix,
                            prefixLength != 0 && (holdsEscape(prefix) || suffix == RUNLENGTH_ESCAPE)};
}

// Brings the cache up to the record as the step left it.
void follow(FarPtr<LzwState> state, const lzw::Work& w) {
    const LzwState* record = dos::hostPointer(state);
    if (cache.owner != record || cache.tableLimit != w.tableLimit || cache.ceiling != w.ceiling ||
        cache.runLengthStage != w.runLengthStage) {
        cache.owner = record;
        cache.tableLimit = w.tableLimit;
        cache.ceiling = w.ceiling;
        cache.runLengthStage = w.runLengthStage;
        cache.fill = 0;
        forgetEntries();
    } else if (w.nextFree == cache.knownBelow + 1) {
        const uint16_t entry = cache.knownBelow;
        learnEntry(state, entry, state->prefixTable[entry], state->suffixTable[entry], NOWHERE);
    } else if (w.nextFree != cache.knownBelow) {
        forgetEntries();
    }
    cache.knownBelow = w.nextFree;
}

// The code at bitOffset of a group in the input that at least one offered
// byte follows: the third byte may lie just past the group, and is always read.
inline uint16_t takeCodeAhead(FarPtr<const uint8_t>& cursor, int16_t& bitOffset, uint16_t width, uint16_t mask) {
    const unsigned shift = static_cast<unsigned>(bitOffset) & 7u;
    const uint32_t bits = static_cast<uint32_t>(cursor[0]) | (static_cast<uint32_t>(cursor[1]) << 8) |
                          (static_cast<uint32_t>(cursor[2]) << 16);
    cursor += static_cast<ptrdiff_t>((shift + width) >> 3);
    bitOffset = static_cast<int16_t>(bitOffset + width);
    return static_cast<uint16_t>((bits >> shift) & mask);
}

// Copies length bytes in whole blocks, each loaded before it is stored: the
// bytes past length up to the next block are stray, and lie in the history
// past what it holds. from + length never passes to, so a block read past
// the string's end may only meet bytes stored by the block before.
inline void copyBlocks(uint8_t* to, const uint8_t* from, size_t length) {
    for (size_t i = 0; i < length; i += COPY_BLOCK) {
        uint8_t block[COPY_BLOCK];
        memcpy(block, from + i, COPY_BLOCK);
        memcpy(to + i, block, COPY_BLOCK);
    }
}

// Writes the string of code, length bytes by the cache, at to: copied from the
// history while its bytes are there, else walked. False when the walk finds a
// chain other than length entries long.
inline bool writeString(FarPtr<LzwState> state, uint16_t code, size_t length, uint8_t* to) {
    if (code < LITERAL_CODES) {
        to[0] = static_cast<uint8_t>(code);
        return true;
    }
    const uint64_t placed = cache.entries[code].place;
    if (placed != NOWHERE && placed >= cache.base) {
        copyBlocks(to, cache.history + (placed - cache.base), length);
        return true;
    }
    uint8_t* at = to + length;
    size_t steps = 0;
    const uint16_t first = lzw::walkChain(state, code, length - 1, [&](uint8_t b) {
        *--at = b;
        ++steps;
    });
    if (first >= LITERAL_CODES || steps != length - 1) return false;
    to[0] = static_cast<uint8_t>(first);
    return true;
}

// A run of codes in the history, from runStart on, goes to the output.
inline void deliver(lzw::Work& w, size_t& runStart) {
    const size_t count = cache.fill - runStart;
    memcpy(dos::hostPointer(w.out), cache.history + runStart, count);
    w.out += static_cast<ptrdiff_t>(count);
    runStart = cache.fill;
}

}  // namespace

void lzwFastPathSwitch(bool on) { fastPathOn = on; }

LzwFast lzwFastCodes(FarPtr<LzwState> state, lzw::Work& w) {
    if (!fastPathOn) {
        // The step alone changes this record: the cache no longer follows it.
        if (cache.owner == dos::hostPointer(state)) cache.owner = nullptr;
        return LzwFast::ReadCode;
    }
    follow(state, w);
    if (w.bitOffset < w.groupLimit && (w.cursorInCarry || w.inputLeft <= w.groupBytes)) return LzwFast::ReadCode;

    size_t runStart = cache.fill;
    // previousCode's string, when the fast path wrote it and it is the
    // string of previousCode's entry: where it lies, its length and whether
    // it holds the escape byte (previousLength 0: not so).
    uint64_t previousPlace = NOWHERE;
    size_t previousLength = 0;
    bool previousEscape = false;
    uint16_t codeMask = static_cast<uint16_t>((1u << w.codeWidth) - 1u);
    LzwFast next = LzwFast::ReadCode;
    for (;;) {
        if (w.bitOffset >= w.groupLimit) {
            if (w.inputLeft - w.groupBytes <= w.codeWidth) break;
            lzw::beginFullGroup(w);
        }
        const uint16_t code = takeCodeAhead(w.cursor, w.bitOffset, w.codeWidth, codeMask);
        w.heldCode = code;
        next = LzwFast::CodeHeld;
        if (w.spaceLeft == 0 || code == CLEAR_CODE) break;

        if (cache.fill + LONGEST_STRING + COPY_BLOCK > HISTORY_SIZE) {
            deliver(w, runStart);
            const size_t dropped = cache.fill - HISTORY_KEPT;
            memmove(cache.history, cache.history + dropped, HISTORY_KEPT);
            cache.base += dropped;
            cache.fill = HISTORY_KEPT;
            runStart = cache.fill;
        }
        uint8_t* const to = cache.history + cache.fill;

        // The string: code's own, or (a code not yet defined) the previous
        // string and its own first byte.
        uint16_t source = code;
        size_t extra = 0;
        if (code >= w.nextFree) {
            if (w.previousCode >= w.nextFree) break;
            source = w.previousCode;
            extra = 1;
        }
        const size_t sourceLength = knownLength(state, source);
        if (sourceLength == 0 || !writeString(state, source, sourceLength, to)) break;
        const size_t length = sourceLength + extra;
        if (extra != 0) to[sourceLength] = w.firstByte;
        const bool escape = holdsEscape(source) || (extra != 0 && w.firstByte == RUNLENGTH_ESCAPE);
        // A string the rule has work on, or one longer than the space left,
        // goes out through decodeStack as the step writes it.
        const bool stacked = length > w.spaceLeft || (w.runLengthStage && (escape || w.rule.escapePending != 0));
        next = LzwFast::ReadCode;

        w.firstByte = to[0];
        const uint16_t entry = w.nextFree;
        const bool made = lzw::makeEntry(state, w);
        if (made) {
            if (previousLength != 0) {
                cache.entries[entry] = {previousPlace, static_cast<uint16_t>(previousLength + 1), w.previousCode,
                                        w.firstByte, previousEscape || w.firstByte == RUNLENGTH_ESCAPE};
            } else {
                learnEntry(state, entry, w.previousCode, w.firstByte, NOWHERE);
            }
            codeMask = static_cast<uint16_t>((1u << w.codeWidth) - 1u);
            cache.knownBelow = w.nextFree;
        }
        const uint64_t placed = cache.base + cache.fill;
        // The string just written is code's own where code is an entry
        // made (before, or just now): its bytes move here.
        const bool ownString = code < entry || (made && code == entry);
        if (code >= LITERAL_CODES && ownString) cache.entries[code].place = placed;
        w.previousCode = code;
        previousPlace = placed;
        previousLength = ownString ? length : 0;
        previousEscape = escape;
        if (stacked) {
            deliver(w, runStart);
            uint8_t* const stack = dos::hostPointer(state)->decodeStack;
            for (size_t i = 0; i < length; ++i) stack[i] = to[length - 1 - i];
            w.stackDepth = static_cast<uint16_t>(length);
            cache.fill += length;
            runStart = cache.fill;
            return LzwFast::StringStacked;
        }
        if (w.runLengthStage) w.rule.lastByte = to[length - 1];
        cache.fill += length;
        w.spaceLeft = static_cast<uint16_t>(w.spaceLeft - length);
    }
    deliver(w, runStart);
    return next;
}
