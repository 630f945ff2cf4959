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
// The codes the cache serves, nearly all of them, go through a loop of their
// own (takeKnownCodes), and once the table is full, when a code is only its
// string copied up to CLEAR_CODE, through a shorter one; the loop in
// lzwFastCodes takes each code they leave (a code not yet defined, a string
// the cache does not know or the space does not hold, one the run-length
// rule has work on) and hands back to them. The step's fields are taken into
// a local copy on entry and handed back at the one exit, and the loop over
// known codes takes those it moves into locals of its own, so that they live
// in registers while codes are taken.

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
    } entries[LZW_TABLE_ENTRIES]{};
    uint16_t lengths[LZW_TABLE_ENTRIES]{};  // of each string; 0: not known
    uint64_t places[LZW_TABLE_ENTRIES]{};  // history position of each string's first byte, or NOWHERE
    uint8_t history[HISTORY_SIZE + SHORT_COPY]{};
};

StringCache cache;
bool fastPathOn = true;

[[gnu::cold]] void forgetEntries(uint16_t from) {
    for (uint16_t code = from; code < LZW_TABLE_ENTRIES; ++code) cache.lengths[code] = 0;
}

inline uint16_t recordPrefix(FarPtr<LzwState> state, unsigned code) { return state->prefixTable[code]; }
inline uint8_t recordSuffix(FarPtr<LzwState> state, unsigned code) { return state->suffixTable[code]; }

// An entry as the cache learned it, in the one load of its line, and the
// record's entry in the same bytes: compared under ENTRY_PAIR, the prefix
// and the suffix; ENTRY_ESCAPE is the escape flag.
static_assert(offsetof(StringCache::Entry, suffix) == 2 && offsetof(StringCache::Entry, first) == 3 &&
                  offsetof(StringCache::Entry, escape) == 4,
              "the entry's bytes as read below");
constexpr uint64_t ENTRY_PAIR = 0xFFFFFF;
constexpr uint64_t ENTRY_ESCAPE = uint64_t{0xFF} << 32;
inline uint64_t learnedBytes(const StringCache::Entry& entry) {
    uint64_t bytes;
    memcpy(&bytes, &entry, sizeof bytes);
    return bytes;
}
inline uint64_t recordedPair(const LzwState* record, unsigned code) {
    return record->prefixTable[code] | uint64_t{record->suffixTable[code]} << 16;
}

// Whether what the cache knows of code's entry (its string's length, and the
// entry as learned) is the record's entry.
inline bool matchesRecord(FarPtr<LzwState> state, const StringCache::Entry& entry, size_t length, unsigned code) {
    return length != 0 && (learnedBytes(entry) & ENTRY_PAIR) == recordedPair(dos::hostPointer(state), code);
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

// What the loop over codes keeps of the string written last, for the entry
// that the string after it makes: its length (0: not known, or not the
// string of previousCode's entry; it ends where the next string begins) and
// whether it holds the escape byte.
struct PreviousString {
    size_t length;
    bool escape;
};

// The fields of the loop over known codes, as locals of takeKnownCodes.
struct KnownCodes {
    const uint8_t* cursor;
    const uint8_t* nextGroup;
    size_t fill;
    size_t spaceLeft;
    int16_t bitOffset;
    int16_t groupLimit;
    uint16_t inputLeft;
    uint16_t groupBytes;
    unsigned width;
    uint32_t codeMask;
    unsigned nextFree;
    unsigned maxCode;
    unsigned previousCode;
};

// What the loop over known codes never changes.
struct KnownCodesGiven {
    LzwState* record;
    uint64_t compared;  // the bytes of an entry as learned that must be the record's
    uint64_t base;
    unsigned tableLimit;
    unsigned ceiling;
};

// One code of the loop below, the table full (TABLE_FULL: no entry to make)
// or not; false, with nothing changed, where the code needs more.
template <bool TABLE_FULL>
[[gnu::always_inline]] inline bool takeKnownCode(FarPtr<LzwState> state, KnownCodes& k, const KnownCodesGiven& g) {
    if (k.bitOffset >= k.groupLimit) {
        if (k.inputLeft - k.groupBytes < static_cast<int>(k.width) + 2) return false;
        k.cursor = k.nextGroup;
        k.inputLeft = static_cast<uint16_t>(k.inputLeft - k.groupBytes);
        k.nextGroup = k.cursor + k.width;
        k.groupBytes = static_cast<uint16_t>(k.width);
        k.bitOffset = 0;
        k.groupLimit = lzw::groupLimitFor(k.groupBytes, k.groupBytes);
    }
    const unsigned shift = static_cast<unsigned>(k.bitOffset) & 7u;
    uint32_t bits;
    memcpy(&bits, k.cursor, sizeof bits);
    const unsigned code = (bits >> shift) & k.codeMask;
    if (code == CLEAR_CODE || code >= k.nextFree) return false;
    const size_t length = cache.lengths[code];
    const uint64_t place = cache.places[code];
    const uint64_t known = learnedBytes(cache.entries[code]);
    const uint64_t recorded = recordedPair(g.record, code);
    // A length of 0 (not known) wraps round.
    if (length - 1 >= k.spaceLeft || (known & g.compared) != recorded) return false;
    if (k.fill > HISTORY_SIZE - LONGEST_STRING - SHORT_COPY) return false;
    uint8_t* const to = cache.history + k.fill;
    if (place >= g.base) {
        copyBlocks(to, cache.history + (place - g.base), length);
    } else if (!TABLE_FULL || !writeString(state, static_cast<uint16_t>(code), length, to)) {
        // Walked here only where the table stays full long enough for
        // strings to leave the history often.
        return false;
    }
    k.cursor += (shift + k.width) >> 3;
    k.bitOffset = static_cast<int16_t>(k.bitOffset + k.width);
    if (!TABLE_FULL) {
        const uint8_t first = static_cast<uint8_t>(known >> 24);
        // The string before this one is previousCode's own, and lies just
        // before it.
        const unsigned entry = k.nextFree;
        const StringCache::Entry& before = cache.entries[k.previousCode];
        g.record->prefixTable[entry] = static_cast<uint16_t>(k.previousCode);
        g.record->suffixTable[entry] = first;
        cache.entries[entry] = {static_cast<uint16_t>(k.previousCode), first, before.first,
                                before.escape || first == RUNLENGTH_ESCAPE};
        cache.lengths[entry] = static_cast<uint16_t>(cache.lengths[k.previousCode] + 1);
        cache.places[entry] = cache.places[k.previousCode];
        if (++k.nextFree > k.maxCode) {
            // The width grows, and the group ends, as in lzw::makeEntry.
            k.groupLimit = 0;
            ++k.width;
            k.maxCode = k.width == g.ceiling ? g.tableLimit : (1u << k.width) - 1u;
            k.codeMask = (1u << k.width) - 1u;
        }
    }
    cache.places[code] = g.base + k.fill;
    k.previousCode = code;
    k.fill += length;
    k.spaceLeft -= length;
    return true;
}

// The codes whose strings the cache knows, nearly every code, in a loop of
// their own with its few values in registers, and, once the table is full
// and no entry is made up to CLEAR_CODE, in a shorter one: each string
// copied (or walked back into the history, where its bytes have left it),
// the entry made from the string before it and this string's first byte,
// and the string's place moved to its new copy. It stops before the first
// code that needs more (CLEAR_CODE, a code not yet defined, one the cache
// cannot serve, a string the space or the history's room does not take, one
// that holds the escape byte in method 8, an entry to make from a string
// before it not known) and before a group that the input does not hold with
// two bytes past it, leaving that code to the loop in lzwFastCodes as if that
// loop had taken every code before it itself.
[[gnu::noinline]] void takeKnownCodes(FarPtr<LzwState> state, lzw::Work& w, const uint8_t*& cursor, size_t& fill,
                                      PreviousString& previous) {
    // The entry's prefix and suffix, and in method 8 its escape flag, which
    // must be clear.
    const KnownCodesGiven given = {dos::hostPointer(state), w.runLengthStage ? ENTRY_PAIR | ENTRY_ESCAPE : ENTRY_PAIR,
                                   cache.base, w.tableLimit, w.ceiling};
    KnownCodes k = {cursor,      dos::hostPointer(w.nextGroup),
                    fill,        w.spaceLeft,
                    w.bitOffset, w.groupLimit,
                    w.inputLeft, w.groupBytes,
                    w.codeWidth, (1u << w.codeWidth) - 1u,
                    w.nextFree,  w.maxCode,
                    w.previousCode};
    // An entry made from a string before not known is the other loop's.
    if (k.nextFree < given.tableLimit && previous.length == 0) return;
    for (;;) {
        if (k.nextFree >= given.tableLimit) {
            while (takeKnownCode<true>(state, k, given)) {
            }
            break;
        }
        if (!takeKnownCode<false>(state, k, given)) break;
    }
    if (k.fill == fill) return;
    // The last string taken is the last code's own.
    const StringCache::Entry& last = cache.entries[k.previousCode];
    previous = {cache.lengths[k.previousCode], last.escape};
    w.heldCode = static_cast<uint16_t>(k.previousCode);
    w.previousCode = static_cast<uint16_t>(k.previousCode);
    w.firstByte = last.first;
    // No escape byte was met: the rule passed every byte as it is.
    if (w.runLengthStage) w.rule.lastByte = cache.history[k.fill - 1];
    if (k.nextGroup != dos::hostPointer(w.nextGroup)) w.cursorInCarry = false;
    w.nextGroup = FarPtr<const uint8_t>(k.nextGroup);
    w.bitOffset = k.bitOffset;
    w.groupLimit = k.groupLimit;
    w.inputLeft = k.inputLeft;
    w.groupBytes = k.groupBytes;
    w.spaceLeft = static_cast<uint16_t>(k.spaceLeft);
    w.codeWidth = static_cast<uint16_t>(k.width);
    w.maxCode = static_cast<uint16_t>(k.maxCode);
    w.nextFree = static_cast<uint16_t>(k.nextFree);
    cursor = k.cursor;
    fill = k.fill;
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

    lzw::Work v = w;
    size_t fill = cache.fill;
    size_t runStart = fill;
    uint8_t* out = dos::hostPointer(v.out);  // v.out, while codes are taken
    const uint8_t* cursor = dos::hostPointer(v.cursor);
    // previousCode's string, not known at first.
    PreviousString previous = {0, false};
    LzwFast next = LzwFast::ReadCode;
    for (;;) {
        if (v.rule.escapePending == 0) takeKnownCodes(state, v, cursor, fill, previous);
        if (v.bitOffset >= v.groupLimit) {
            if (v.inputLeft - v.groupBytes < v.codeWidth + 2) break;
            lzw::beginFullGroup(v);
            cursor = dos::hostPointer(v.cursor);
        }
        const uint16_t code = takeCodeAhead(cursor, v.bitOffset, v.codeWidth, (1u << v.codeWidth) - 1u);
        v.heldCode = code;
        next = LzwFast::CodeHeld;
        if (v.spaceLeft == 0 || code == CLEAR_CODE) break;

        if (fill + LONGEST_STRING + SHORT_COPY > HISTORY_SIZE) {
            out = deliver(out, runStart, fill);
            slideHistory(fill);
            runStart = fill;
        }
        uint8_t* const to = cache.history + fill;
        const uint64_t placed = cache.base + fill;

        // The string: code's own, or (a code not yet defined) the previous
        // string and its own first byte.
        uint16_t source = code;
        size_t extra = 0;
        if (code >= v.nextFree) {
            if (v.previousCode >= v.nextFree) break;
            source = v.previousCode;
            extra = 1;
        }
        const size_t sourceLength = knownLength(state, source);
        if (sourceLength == 0 || !writeString(state, source, sourceLength, to)) break;
        const size_t length = sourceLength + extra;
        if (extra != 0) to[sourceLength] = v.firstByte;
        const bool escape = holdsEscape(source) || (extra != 0 && v.firstByte == RUNLENGTH_ESCAPE);
        // A single byte is its own string whatever the record's entry
        // holds; the cache learns the entry as the record has it.
        if (code < LITERAL_CODES) {
            cache.entries[code] = {recordPrefix(state, code), recordSuffix(state, code), static_cast<uint8_t>(code),
                                   escape};
            cache.lengths[code] = 1;
        }
        const uint8_t first = to[0];
        next = LzwFast::ReadCode;

        // The entry to make is the previous string, whose first byte
        // firstByte still holds, and this string's first byte.
        const uint8_t previousFirst = v.firstByte;
        v.firstByte = first;
        const uint16_t entry = v.nextFree;
        if (lzw::makeEntry(state, v)) {
            if (previous.length != 0) {
                cache.entries[entry] = {v.previousCode, first, previousFirst, previous.escape || first == RUNLENGTH_ESCAPE};
                cache.lengths[entry] = static_cast<uint16_t>(previous.length + 1);
                cache.places[entry] = placed - previous.length;
            } else {
                learnEntry(state, entry, v.previousCode, v.firstByte, NOWHERE);
            }
        }
        // The string just written is code's own where code is an entry
        // made (before, or just now), or a single byte: its bytes move here.
        const bool ownString = code < v.nextFree;
        if (ownString) cache.places[code] = placed;
        v.previousCode = code;
        previous = {ownString ? length : 0, escape};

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
