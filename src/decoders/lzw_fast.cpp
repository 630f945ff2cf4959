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
// into it, back to front by its known length, and so comes back. The single
// bytes (codes below 256) are entries of the cache too, placed where they
// were last written, so that a code is a copy whatever it stands for.
//
// The cache holds nothing the record does not define: lengths, places and
// the escape byte's presence are those of the entries' strings, and each
// entry's prefix and suffix as the cache learned them are checked against the
// record before the entry is used. The step calls the fast path at every code
// boundary, and between two calls processes at most one code; so the cache
// follows every entry the step makes (the one at the old nextFree) and forgets
// all of them when nextFree goes back or jumps (but for a clear, after which
// every entry is learned again as it is made), or when the record is another
// one, or the same place now holds another member's record.
// Whatever the cache cannot serve goes to the step, which walks it.
//
// The record is left as the step leaves it: the same tables, fields and
// positions. A string that holds the escape byte, or that follows a pending
// escape, goes through the run-length rule here, a stretch at a time (the
// plain bytes up to the next escape as one copy, each run as one fill); so
// does a string longer than the space left. Where the space runs out inside
// such a string, the rest of it goes onto decodeStack and the step carries on
// with it (or with the copies still owed) exactly where its own byte-by-byte
// rule would stand. Every other string in method 8 passes the rule as it is.
//
// The step's fields are taken into a local copy on entry and handed back at
// the one exit, so that they live in registers while codes are taken.
//
// Once the table is full, nothing but CLEAR_CODE changes it, and a code is
// only its string copied: a call that begins so takes those codes first in
// a loop of its own, with no entry to make (takeKnownCodesOfAFullTable).

#include "decoders/lzw_fast.h"

#include <string.h>

namespace {

using dos::FarPtr;
using lzw::LITERAL_CODES;

constexpr size_t HISTORY_SIZE = size_t{1} << 19;
constexpr size_t HISTORY_KEPT = size_t{1} << 18;  // what a slide keeps of the history's end
constexpr size_t LONGEST_STRING = LZW_TABLE_ENTRIES;
constexpr size_t COPY_BLOCK = 16;  // strings are copied in blocks this long, past their end
constexpr size_t SHORT_COPY = 2 * COPY_BLOCK;  // copied whatever the length: no branch on it below this
// History positions count from 1 on, so that 0 says "not in the history" and
// a single comparison with base tells whether a place is still there.
constexpr uint64_t NOWHERE = 0;
constexpr uint64_t FIRST_POSITION = 1;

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
    // What is known of each entry: the entry as learned in an aligned
    // 8-byte line, so that one load brings it; the string's length in an
    // array of its own, the smallest, since where the next string goes waits
    // for it; where its bytes lie apart too, since that changes each time the
    // entry is used and a load that a recent store only partly covers waits
    // for it.
    struct alignas(8) Entry {
        uint16_t prefix;  // the entry as the cache learned it
        uint8_t suffix;
        uint8_t first;  // the string's first byte
        bool escape;    // the string holds RUNLENGTH_ESCAPE
    } entries[LZW_TABLE_ENTRIES];
    uint16_t lengths[LZW_TABLE_ENTRIES];  // of each string; 0: not known
    uint64_t places[LZW_TABLE_ENTRIES];  // history position of each string's first byte, or NOWHERE
    uint8_t history[HISTORY_SIZE + SHORT_COPY];
};

StringCache cache;
bool fastPathOn = true;

[[gnu::cold]] void forgetEntries(uint16_t from) {
    for (uint16_t code = from; code < LZW_TABLE_ENTRIES; ++code) cache.lengths[code] = 0;
}

inline uint16_t recordPrefix(FarPtr<LzwState> state, unsigned code) { return state->prefixTable[code]; }
inline uint8_t recordSuffix(FarPtr<LzwState> state, unsigned code) { return state->suffixTable[code]; }

// Whether what the cache knows of code's entry (its string's length, and the
// entry as learned) is the record's entry.
inline bool matchesRecord(FarPtr<LzwState> state, const StringCache::Entry& entry, size_t length, unsigned code) {
    return length != 0 && entry.prefix == recordPrefix(state, code) && entry.suffix == recordSuffix(state, code);
}

// The length of code's string as the cache knows it, checked against the
// record; 0 when not known. A single byte is always known.
inline size_t knownLength(FarPtr<LzwState> state, unsigned code) {
    if (code < LITERAL_CODES) return 1;
    if (code >= LZW_TABLE_ENTRIES) return 0;
    const uint16_t length = cache.lengths[code];
    return matchesRecord(state, cache.entries[code], length, code) ? length : 0;
}

inline bool holdsEscape(unsigned code) {
    return code < LITERAL_CODES ? code == RUNLENGTH_ESCAPE : cache.entries[code].escape;
}

inline uint8_t firstOf(unsigned code) {
    return code < LITERAL_CODES ? static_cast<uint8_t>(code) : cache.entries[code].first;
}

// What the cache knows of entry (made from prefix and suffix) given what it
// knows of prefix: placed says where the bytes lie.
[[gnu::noinline]] void learnEntry(FarPtr<LzwState> state, uint16_t entry, uint16_t prefix, uint8_t suffix, uint64_t placed) {
    const size_t prefixLength = prefix < entry ? knownLength(state, prefix) : 0;
    if (prefixLength == 0) {
        cache.entries[entry] = {prefix, suffix, 0, false};
        cache.lengths[entry] = 0;
        cache.places[entry] = placed;
        return;
    }
    cache.entries[entry] = {prefix, suffix, firstOf(prefix), holdsEscape(prefix) || suffix == RUNLENGTH_ESCAPE};
    cache.lengths[entry] = static_cast<uint16_t>(prefixLength + 1);
    cache.places[entry] = placed;
}

// Brings the cache up to the record as the step left it.
[[gnu::noinline]] void follow(FarPtr<LzwState> state, const lzw::Work& w) {
    const LzwState* record = dos::hostPointer(state);
    if (cache.owner != record || cache.tableLimit != w.tableLimit || cache.ceiling != w.ceiling ||
        cache.runLengthStage != w.runLengthStage) {
        cache.owner = record;
        cache.tableLimit = w.tableLimit;
        cache.ceiling = w.ceiling;
        cache.runLengthStage = w.runLengthStage;
        cache.base = FIRST_POSITION;
        cache.fill = 0;
        forgetEntries(0);
    } else if (w.nextFree == cache.knownBelow + 1) {
        const uint16_t entry = cache.knownBelow;
        learnEntry(state, entry, state->prefixTable[entry], state->suffixTable[entry], NOWHERE);
    } else if (w.nextFree != cache.knownBelow && w.nextFree != LITERAL_CODES) {
        // After a clear (nextFree back at 256) nothing is forgotten: no
        // entry is defined, and each is learned afresh as it is made, before
        // any code can use it (a code is served only below nextFree).
        forgetEntries(LITERAL_CODES);
    }
    cache.knownBelow = w.nextFree;
}

// The code at bitOffset of a group in the input that at least two offered
// bytes follow: the four bytes from cursor on are read at once, the last two
// of which may lie past the group.
inline uint16_t takeCodeAhead(const uint8_t*& cursor, int16_t& bitOffset, uint16_t width, uint32_t mask) {
    const unsigned shift = static_cast<unsigned>(bitOffset) & 7u;
    uint32_t bits;
    memcpy(&bits, cursor, sizeof bits);
    cursor += (shift + width) >> 3;
    bitOffset = static_cast<int16_t>(bitOffset + width);
    return static_cast<uint16_t>((bits >> shift) & mask);
}

// Copies length bytes in whole blocks, each loaded before it is stored: the
// bytes past length up to the next block are stray, and lie in the history
// past what it holds. from + length never passes to, so a block read past
// the string's end may only meet bytes stored by the blocks before. The first
// SHORT_COPY bytes are copied whatever the length.
inline void copyBlocks(uint8_t* to, const uint8_t* from, size_t length) {
    uint8_t first[COPY_BLOCK];
    uint8_t second[COPY_BLOCK];
    memcpy(first, from, COPY_BLOCK);
    memcpy(to, first, COPY_BLOCK);
    memcpy(second, from + COPY_BLOCK, COPY_BLOCK);
    memcpy(to + COPY_BLOCK, second, COPY_BLOCK);
    for (size_t i = SHORT_COPY; i < length; i += COPY_BLOCK) {
        uint8_t block[COPY_BLOCK];
        memcpy(block, from + i, COPY_BLOCK);
        memcpy(to + i, block, COPY_BLOCK);
    }
}

// Writes the string of code, length bytes by the cache, at to: copied from the
// history while its bytes are there, else walked. False when the walk finds a
// chain other than length entries long.
[[gnu::noinline]] bool writeString(FarPtr<LzwState> state, uint16_t code, size_t length, uint8_t* to) {
    const uint64_t placed = code < LZW_TABLE_ENTRIES ? cache.places[code] : NOWHERE;
    if (placed >= cache.base && code >= LITERAL_CODES) {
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

// The string's bytes from[0..length) as the step writes them from
// decodeStack, byte by byte, in method 8 through the run-length rule (each
// run written at once), but straight from the history. Returns the bytes it
// did not take, for want of space; copies of a run that did not fit stay owed
// in the rule, and owed says so (repeatCount is the rule's only once a count
// byte has set it).
size_t writeBytes(bool runLengthStage, RunLengthState& rule, const uint8_t* from, size_t length, uint8_t*& out,
                  uint16_t& spaceLeft, bool& owed) {
    size_t taken = 0;
    owed = false;
    while (taken < length && spaceLeft != 0) {
        const uint8_t b = from[taken++];
        if (!runLengthStage || rule.escapePending == 0) {
            if (runLengthStage && b == RUNLENGTH_ESCAPE) {
                rule.escapePending = 1;
            } else {
                rule.lastByte = runLengthStage ? b : rule.lastByte;
                *out++ = b;
                --spaceLeft;
            }
            continue;
        }
        rule.escapePending = 0;
        if (b == 0) {
            *out++ = RUNLENGTH_ESCAPE;
            --spaceLeft;
            continue;
        }
        const uint16_t copies = static_cast<uint16_t>(b - 1) < spaceLeft ? static_cast<uint16_t>(b - 1) : spaceLeft;
        memset(out, static_cast<uint8_t>(rule.lastByte), copies);
        out += copies;
        spaceLeft = static_cast<uint16_t>(spaceLeft - copies);
        rule.repeatCount = static_cast<uint16_t>(b - 1 - copies);
        owed = rule.repeatCount != 0;
        if (owed) break;
    }
    return length - taken;
}

// A run of codes in the history, from runStart to fill, goes to the output:
// in blocks where there are enough bytes, the last one ending at the run's
// last byte, so that nothing is stored past it (a library call costs more
// than the copy of the few dozen bytes a run often has).
[[gnu::noinline]] uint8_t* deliver(uint8_t* out, size_t runStart, size_t fill) {
    const uint8_t* const from = cache.history + runStart;
    const size_t count = fill - runStart;
    if (count >= COPY_BLOCK) {
        for (size_t i = 0; i + COPY_BLOCK < count; i += COPY_BLOCK) memcpy(out + i, from + i, COPY_BLOCK);
        memcpy(out + count - COPY_BLOCK, from + count - COPY_BLOCK, COPY_BLOCK);
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = from[i];
    }
    return out + count;
}

// A string that the run-length rule has work on, or that is longer than the
// space left, goes out from its copy in the history as the step would write
// it from decodeStack; where the space runs out first, the rest goes onto
// decodeStack and the step carries on with it (StringStacked), or first with
// the copies of a run still owed (RunOwed). ReadCode: all of it went out.
[[gnu::noinline]] LzwFast writeAsStep(FarPtr<LzwState> state, bool runLengthStage, RunLengthState& rule,
                                      uint8_t*& out, uint16_t& spaceLeft, uint16_t& stackDepth, const uint8_t* string,
                                      size_t length) {
    bool owed = false;
    const size_t left = writeBytes(runLengthStage, rule, string, length, out, spaceLeft, owed);
    if (left == 0 && !owed) return LzwFast::ReadCode;
    uint8_t* const stack = dos::hostPointer(state)->decodeStack;
    for (size_t i = 0; i < left; ++i) stack[i] = string[length - 1 - i];
    stackDepth = static_cast<uint16_t>(left);
    return owed ? LzwFast::RunOwed : LzwFast::StringStacked;
}

// The history keeps its last HISTORY_KEPT bytes, moved to its front.
[[gnu::cold, gnu::noinline]] void slideHistory(size_t& fill) {
    const size_t dropped = fill - HISTORY_KEPT;
    memmove(cache.history, cache.history + dropped, HISTORY_KEPT);
    cache.base += dropped;
    fill = HISTORY_KEPT;
}

// A full table makes no entry until CLEAR_CODE, so that a code the cache
// knows is its string copied (or walked, where its bytes have left the
// history) and its place moved, nothing else: where a call begins with the
// table full, this loop takes such codes first, its few values in registers,
// and delivers their bytes. Every code of the width is an entry (entries
// below 1 << width are defined). It stops before the first code that needs
// more (CLEAR_CODE, a code the cache cannot serve, a string the space or the
// history's room does not take, one that holds the escape byte in method 8)
// and before a group that the input does not hold with two bytes past it,
// leaving that code to the loop over codes below as if that loop had taken
// every code before it itself.
[[gnu::noinline]] void takeKnownCodesOfAFullTable(FarPtr<LzwState> state, lzw::Work& w) {
    // The bytes of an entry as learned that must be the record's: its prefix
    // and suffix, and in method 8 its escape flag, which must be clear.
    constexpr uint64_t ENTRY_PAIR = 0xFFFFFF;
    constexpr uint64_t ENTRY_ESCAPE = uint64_t{0xFF} << 32;
    static_assert(offsetof(StringCache::Entry, suffix) == 2 && offsetof(StringCache::Entry, escape) == 4,
                  "the entry's bytes as compared below");
    const LzwState* const record = dos::hostPointer(state);
    const uint64_t compared = w.runLengthStage ? ENTRY_PAIR | ENTRY_ESCAPE : ENTRY_PAIR;
    const uint16_t width = w.codeWidth;
    const uint32_t codeMask = (1u << width) - 1u;
    const int16_t fullGroupLimit = lzw::groupLimitFor(width, width);
    const uint64_t base = cache.base;
    const size_t runStart = cache.fill;
    const uint8_t* cursor = dos::hostPointer(w.cursor);
    const uint8_t* nextGroup = dos::hostPointer(w.nextGroup);
    int16_t bitOffset = w.bitOffset;
    int16_t groupLimit = w.groupLimit;
    uint16_t inputLeft = w.inputLeft;
    uint16_t groupBytes = w.groupBytes;
    size_t spaceLeft = w.spaceLeft;
    size_t fill = runStart;
    unsigned lastCode = 0;
    for (;;) {
        if (bitOffset >= groupLimit) {
            if (inputLeft - groupBytes < width + 2) break;
            cursor = nextGroup;
            inputLeft = static_cast<uint16_t>(inputLeft - groupBytes);
            nextGroup = cursor + width;
            groupBytes = width;
            bitOffset = 0;
            groupLimit = fullGroupLimit;
        }
        const unsigned shift = static_cast<unsigned>(bitOffset) & 7u;
        uint32_t bits;
        memcpy(&bits, cursor, sizeof bits);
        const unsigned code = (bits >> shift) & codeMask;
        if (code == CLEAR_CODE) break;
        const size_t length = cache.lengths[code];
        const uint64_t place = cache.places[code];
        uint64_t known;
        memcpy(&known, &cache.entries[code], sizeof known);
        const uint64_t recorded = record->prefixTable[code] | uint64_t{record->suffixTable[code]} << 16;
        // A length of 0 (not known) wraps round.
        if (length - 1 >= spaceLeft || (known & compared) != recorded) break;
        if (fill > HISTORY_SIZE - LONGEST_STRING - SHORT_COPY) break;
        uint8_t* const to = cache.history + fill;
        if (place >= base) {
            copyBlocks(to, cache.history + (place - base), length);
        } else if (!writeString(state, static_cast<uint16_t>(code), length, to)) {
            break;
        }
        cursor += (shift + width) >> 3;
        bitOffset = static_cast<int16_t>(bitOffset + width);
        cache.places[code] = base + fill;
        lastCode = code;
        fill += length;
        spaceLeft -= length;
    }
    if (fill == runStart) return;
    w.out = FarPtr<uint8_t>(deliver(dos::hostPointer(w.out), runStart, fill));
    cache.fill = fill;
    w.heldCode = static_cast<uint16_t>(lastCode);
    w.previousCode = static_cast<uint16_t>(lastCode);
    w.firstByte = cache.entries[lastCode].first;
    // No escape byte was met: the rule passed every byte as it is.
    if (w.runLengthStage) w.rule.lastByte = cache.history[fill - 1];
    if (nextGroup != dos::hostPointer(w.nextGroup)) w.cursorInCarry = false;
    w.cursor = FarPtr<const uint8_t>(cursor);
    w.nextGroup = FarPtr<const uint8_t>(nextGroup);
    w.bitOffset = bitOffset;
    w.groupLimit = groupLimit;
    w.inputLeft = inputLeft;
    w.groupBytes = groupBytes;
    w.spaceLeft = static_cast<uint16_t>(spaceLeft);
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
    // Codes are read four bytes at a time: two offered bytes must follow the
    // group a code lies in.
    if (w.bitOffset < w.groupLimit && (w.cursorInCarry || w.inputLeft < w.groupBytes + 2)) return LzwFast::ReadCode;

    // What the full table's loop takes needs nothing of the loop below: the
    // table stays full up to CLEAR_CODE, before which the loop below stops,
    // so that it makes no entry from the string written last either.
    if (w.nextFree >= w.tableLimit && (1u << w.codeWidth) <= w.nextFree && w.rule.escapePending == 0) {
        takeKnownCodesOfAFullTable(state, w);
    }

    lzw::Work v = w;
    size_t fill = cache.fill;
    uint64_t base = cache.base;
    size_t runStart = fill;
    uint8_t* out = dos::hostPointer(v.out);  // v.out, while codes are taken
    const uint8_t* cursor = dos::hostPointer(v.cursor);
    // previousCode's string, when the fast path wrote it and it is the
    // string of previousCode's entry: where it lies, its length and whether
    // it holds the escape byte (previousLength 0: not so).
    uint64_t previousPlace = NOWHERE;
    size_t previousLength = 0;
    bool previousEscape = false;
    uint32_t codeMask = (1u << v.codeWidth) - 1u;
    LzwFast next = LzwFast::ReadCode;
    for (;;) {
        if (v.bitOffset >= v.groupLimit) {
            if (v.inputLeft - v.groupBytes < v.codeWidth + 2) break;
            lzw::beginFullGroup(v);
            cursor = dos::hostPointer(v.cursor);
        }
        const uint16_t code = takeCodeAhead(cursor, v.bitOffset, v.codeWidth, codeMask);
        v.heldCode = code;
        next = LzwFast::CodeHeld;
        if (v.spaceLeft == 0 || code == CLEAR_CODE) break;

        if (fill + LONGEST_STRING + SHORT_COPY > HISTORY_SIZE) {
            out = deliver(out, runStart, fill);
            slideHistory(fill);
            base = cache.base;
            runStart = fill;
        }
        uint8_t* const to = cache.history + fill;
        const uint64_t placed = cache.base + fill;

        size_t length;
        bool escape;
        uint8_t first;  // the string's first byte, known without waiting for the copy
        const StringCache::Entry known = cache.entries[code & (LZW_TABLE_ENTRIES - 1)];
        const uint64_t knownPlace = cache.places[code & (LZW_TABLE_ENTRIES - 1)];
        const size_t cachedLength = cache.lengths[code & (LZW_TABLE_ENTRIES - 1)];
        if (code < v.nextFree && knownPlace >= base && matchesRecord(state, known, cachedLength, code)) {
            // The common case: an entry (or a single byte) whose bytes lie
            // in the history.
            copyBlocks(to, cache.history + (knownPlace - base), cachedLength);
            length = cachedLength;
            escape = known.escape;
            first = known.first;
        } else {
            // The string: code's own, or (a code not yet defined) the
            // previous string and its own first byte.
            uint16_t source = code;
            size_t extra = 0;
            if (code >= v.nextFree) {
                if (v.previousCode >= v.nextFree) break;
                source = v.previousCode;
                extra = 1;
            }
            const size_t sourceLength = knownLength(state, source);
            if (sourceLength == 0 || !writeString(state, source, sourceLength, to)) break;
            length = sourceLength + extra;
            if (extra != 0) to[sourceLength] = v.firstByte;
            escape = holdsEscape(source) || (extra != 0 && v.firstByte == RUNLENGTH_ESCAPE);
            // A single byte is its own string whatever the record's entry
            // holds; the cache learns the entry as the record has it.
            if (code < LITERAL_CODES) {
                cache.entries[code] = {recordPrefix(state, code), recordSuffix(state, code), static_cast<uint8_t>(code),
                                       escape};
                cache.lengths[code] = 1;
            }
            first = to[0];
        }
        next = LzwFast::ReadCode;

        // The entry to make is the previous string, whose first byte
        // firstByte still holds, and this string's first byte.
        const uint8_t previousFirst = v.firstByte;
        v.firstByte = first;
        const uint16_t entry = v.nextFree;
        if (lzw::makeEntry(state, v)) {
            if (previousLength != 0) {
                cache.entries[entry] = {v.previousCode, first, previousFirst, previousEscape || first == RUNLENGTH_ESCAPE};
                cache.lengths[entry] = static_cast<uint16_t>(previousLength + 1);
                cache.places[entry] = previousPlace;
            } else {
                learnEntry(state, entry, v.previousCode, v.firstByte, NOWHERE);
            }
            codeMask = (1u << v.codeWidth) - 1u;
        }
        // The string just written is code's own where code is an entry
        // made (before, or just now), or a single byte: its bytes move here.
        const bool ownString = code < v.nextFree;
        if (ownString) cache.places[code] = placed;
        v.previousCode = code;
        previousPlace = placed;
        previousLength = ownString ? length : 0;
        previousEscape = escape;

        if (length > v.spaceLeft || (v.runLengthStage && (escape || v.rule.escapePending != 0))) {
            out = deliver(out, runStart, fill);
            fill += length;
            runStart = fill;
            // On copies, so that the step's fields stay in registers.
            RunLengthState rule = v.rule;
            uint16_t spaceLeft = v.spaceLeft;
            uint16_t stackDepth = v.stackDepth;
            next = writeAsStep(state, v.runLengthStage, rule, out, spaceLeft, stackDepth, to, length);
            v.rule = rule;
            v.spaceLeft = spaceLeft;
            v.stackDepth = stackDepth;
            if (next != LzwFast::ReadCode) break;
            continue;
        }
        if (v.runLengthStage) v.rule.lastByte = to[length - 1];
        fill += length;
        v.spaceLeft = static_cast<uint16_t>(v.spaceLeft - length);
    }
    v.out = FarPtr<uint8_t>(deliver(out, runStart, fill));
    cache.fill = fill;
    cache.knownBelow = v.nextFree;
    v.cursor = FarPtr<const uint8_t>(cursor);
    w = v;
    return next;
}
