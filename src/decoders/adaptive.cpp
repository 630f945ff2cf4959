// The adaptive LZW decoder of method 10.
//
// The packed data is a stream of codes, read least significant bit first from
// each byte, the bytes in order. Inside the decoder a code is a signed 16-bit
// value: a literal byte b is -(b + 1), a reference to string-table entry n is
// n (1 to 7,935), and 0 is the end code.
//
// Two code modes, chosen by the decoder itself after every code:
//
//   selector mode   1 selector bit, then
//                     0: 8 bits, the literal byte itself
//                     1: codeWidth bits, an entry number; 0 is the end code
//   shared mode     codeWidth bits, raw value r:
//                     r < 256: the literal byte 255 - r
//                     r = 256: the end code
//                     r > 256: entry r - 256
//
// Shared mode is in force while 375 or more of the last 500 recorded codes
// were references. codeWidth starts at 1 and grows by one bit each time
// lastEntry reaches widthLimit (2^codeWidth, less 256 in shared mode), up to
// 13; a mode switch moves widthLimit but leaves codeWidth alone.
//
// Every code but the first and the end code makes an entry: the previous code
// followed by the first byte of this code's string. A reference above
// lastEntry decodes as the single byte 0xFF and still makes its entry. Once
// all 7,935 entries exist, each new entry recycles an old one, chosen by a
// scan around the ring 1..7,935 over the usage counts (2 when made, 4 when a
// decoded string passes through, lowered by 1 as the scan passes).
//
// The decoded bytes then go through the run-length rule (escape 0x90). The
// step can stop at any input byte and at any output byte: partial codes,
// strings not yet written and runs still owed carry over in the state.
//
// Two points the format leaves open are settled here. A run before the first
// plain byte of a member repeats 0 (lastByte is set at the first code, not
// taken from whatever an earlier member left). A chain of prefixes that
// reaches an entry above lastEntry, the end code, or a 7,936th entry cannot
// come from a well-formed stream; the walk gives it up there and the member's
// data ends, all offered input consumed, for the CRC check to report.
//
// Fast paths, each giving exactly the bytes, counts, results and record of
// the step-by-step reading: a code read from three bytes at once; a string
// whose length a hint gives walked straight into the output, back to front;
// a string without the escape byte that fits written out at once, a short
// one stored as one word; the recycling scan over the next sixteen counts
// at once in a vector register, or eight at a time; a string with escape
// bytes taken through the run-length rule a word or a stretch at a time;
// and, once a long member has reached its steady state (13-bit codes, the
// table full, in either mode), a loop of its own that takes code after code
// from its first bit to its table update with the step's fields in
// registers, leaving any code it cannot take whole to the step.
// A fast path may store bytes past the string it writes, within the space
// offered; what is left of them past the bytes produced when the step
// returns is put back as it was offered (decoders/output_keeper.h).
//
// The length hints are one byte an entry, kept in decodeStack at the entry's
// number: the stack's bytes above stackDepth carry nothing the next call
// needs. A hint is only a guess (a string pushed onto the stack overwrites
// some, a recycled entry changes the strings built on it, an earlier member
// left the rest), so the walk it guides checks every entry it passes and
// that a literal ends the chain where the hint says; a wrong hint costs a
// second walk, never a wrong byte.

#include "decoders/adaptive.h"

#include "decoders/length_hint.h"
#include "decoders/output_keeper.h"
#include "decoders/run_length.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using dos::FarPtr;

constexpr uint16_t SHARED_END_RAW = 256;  // raw shared-mode value of the end code
constexpr int16_t END_CODE = 0;
constexpr uint8_t UNDEFINED_STRING_BYTE = 0xFF;  // the string of a reference above lastEntry

// widthLimit for a width and mode: where the width grows next.
inline uint16_t widthLimitFor(uint8_t width, uint8_t mode) {
    const uint16_t limit = static_cast<uint16_t>(1u << width);
    return mode == MODE_SHARED ? static_cast<uint16_t>(limit - SHARED_END_RAW) : limit;
}

inline uint16_t lowBits(uint16_t value, int16_t count) {
    return static_cast<uint16_t>(value & ((1u << count) - 1u));
}

// What bitCount holds once a code of codeBits bits is complete, when its
// first byte had `available` bits left: the whole width if it lay in that
// byte, else the bits taken before its last byte.
inline int16_t heldBitCount(unsigned available, unsigned codeBits) {
    if (available > codeBits) return static_cast<int16_t>(codeBits);
    return static_cast<int16_t>(codeBits - available >= 8 ? available + 8 : available);
}

// The raw bits of a complete code as its code value.
inline int16_t codeValue(uint16_t raw, uint8_t mode, uint16_t selectorBit) {
    if (mode == MODE_SHARED) return static_cast<int16_t>(raw - SHARED_END_RAW);
    if (selectorBit == 0) return static_cast<int16_t>(-static_cast<int16_t>(raw) - 1);
    return static_cast<int16_t>(raw);
}

// The byte of a literal code value.
inline uint8_t literalByte(ptrdiff_t code) {
    return static_cast<uint8_t>(~code);
}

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

inline Tables tablesOf(FarPtr<AdaptiveState> state) {
    return Tables(state);
}

// The fast paths below take eight bytes at a time as one word: usage counts
// in the recycling scan, the first bytes of a short string. The real-mode
// build, short of room and of 64-bit arithmetic, leaves them out.
#if defined(SFX_DOS16)
constexpr bool FAST_PATHS = false;
#else
constexpr bool FAST_PATHS = true;
#endif
using ByteWord = uint64_t;
constexpr int WORD_BYTES = 8;
constexpr ByteWord EACH_BYTE_ONE = ~ByteWord{0} / 0xFF;
constexpr ByteWord EACH_BYTE_HIGH_BIT = EACH_BYTE_ONE << 7;
constexpr ByteWord EACH_BYTE_ESCAPE = EACH_BYTE_ONE * RUNLENGTH_ESCAPE;

// Written out byte by byte, which the compiler makes one load and one store.
inline ByteWord loadWord(FarPtr<const uint8_t> from) {
    return ByteWord{from[0]} | ByteWord{from[1]} << 8 | ByteWord{from[2]} << 16 | ByteWord{from[3]} << 24 |
           ByteWord{from[4]} << 32 | ByteWord{from[5]} << 40 | ByteWord{from[6]} << 48 |
           ByteWord{from[7]} << 56;
}
inline void storeWord(FarPtr<uint8_t> to, ByteWord word) {
    to[0] = static_cast<uint8_t>(word);
    to[1] = static_cast<uint8_t>(word >> 8);
    to[2] = static_cast<uint8_t>(word >> 16);
    to[3] = static_cast<uint8_t>(word >> 24);
    to[4] = static_cast<uint8_t>(word >> 32);
    to[5] = static_cast<uint8_t>(word >> 40);
    to[6] = static_cast<uint8_t>(word >> 48);
    to[7] = static_cast<uint8_t>(word >> 56);
}

// Whether code is an entry made so far (1 to lastEntry), in one unsigned
// comparison. Codes, entry numbers and lengths are worked in the machine's
// own widths in the fast paths, which spares a widening at every use.
inline bool isEntryMade(ptrdiff_t code, size_t lastEntry) {
    return static_cast<size_t>(code - 1) < lastEntry;
}

// A decoded string as the walk leaves it: its length on the stack, whether
// the escape byte is among its bytes, and (where words are used) its first
// eight bytes as a word, the first in the low byte.
struct Walked {
    uint16_t depth;
    bool escapes;
    ByteWord leading;
};

// Pushes the string of code onto the stack, last byte at the bottom, and
// marks every entry passed as walked; a depth of 0 means a damaged chain.
// The chain of a well-formed stream runs through distinct entries that this
// member has made and ends in a literal; a chain that reaches an entry above
// lastEntry (not made yet in this member, or past the tables), that holds the
// end code, or that is still going after 7,935 entries (so it loops) cannot
// come from one, and is given up before it leaves the tables or the stack.
inline Walked walkString(const Tables& t, int16_t code, uint16_t lastEntry, int16_t& firstByte) {
    if (code > static_cast<int16_t>(lastEntry)) {
        t.stack(0) = UNDEFINED_STRING_BYTE;
        firstByte = -1;
        return Walked{1, false, UNDEFINED_STRING_BYTE};
    }
    Walked walked{0, false, 0};
    // Each byte pushed goes in at the bottom of the word and moves the
    // later ones up, so the word ends with the first byte lowest.
    auto push = [&](uint8_t byte) {
        walked.escapes |= byte == RUNLENGTH_ESCAPE;
        if (FAST_PATHS) walked.leading = walked.leading << 8 | byte;
        t.stack(walked.depth++) = byte;
    };
    while (isEntryMade(code, lastEntry)) {
        if (walked.depth == ADAPTIVE_LAST_ENTRY) return Walked{0, false, 0};
        t.usage(code) = USAGE_WALKED;
        push(t.suffix(code));
        code = t.prefix(code);
    }
    if (code >= END_CODE) return Walked{0, false, 0};
    const uint8_t first = literalByte(code);
    push(first);
    firstByte = first;
    return walked;
}

// What a walk by a hint found.
enum class HintedWalk : uint8_t {
    WRONG,    // the hint is wrong: the bytes written count for nothing
    PLAIN,    // the string is written, and the escape byte is not among its bytes
    ESCAPES,  // the string is written, and the escape byte is among its bytes
};

// The string of entry code, length bytes long by its hint, walked straight
// into the output, back to front, marking every entry passed. The hint is
// wrong when the chain leaves the entries made before length - 1 steps, or
// goes on past them; the entries marked are then ones the full walk marks
// too. first is set only when the hint is right.
inline HintedWalk walkHinted(const Tables& t, ptrdiff_t code, size_t length, size_t lastEntry, FarPtr<uint8_t> out,
                             uint8_t& first) {
    unsigned escapeSeen = 0;
    for (FarPtr<uint8_t> at = out + static_cast<ptrdiff_t>(length - 1); at != out; --at) {
        if (!isEntryMade(code, lastEntry)) return HintedWalk::WRONG;
        t.usage(code) = USAGE_WALKED;
        const uint8_t byte = t.suffix(code);
        escapeSeen |= byte == RUNLENGTH_ESCAPE;
        *at = byte;
        code = t.prefix(code);
    }
    if (code >= END_CODE) return HintedWalk::WRONG;
    first = literalByte(code);
    out[0] = first;
    return escapeSeen || first == RUNLENGTH_ESCAPE ? HintedWalk::ESCAPES : HintedWalk::PLAIN;
}

// The hint of a new entry: the previous string and one byte more (none
// where that length is unknown, 0, or the sum does not fit a byte).
inline uint8_t newEntryHint(size_t previousLength) {
    return previousLength - 1 < LONGEST_HINT ? static_cast<uint8_t>(previousLength + 1) : 0;
}

// The hints after a code's table update, the stack being empty: the code's
// own string (where it is an entry made), and the new entry. Where the new
// entry is the code's own number (a reference to the entry about to be
// made), its hint is the one that stays.
inline void storeHints(const Tables& t, int16_t code, uint16_t length, uint16_t lastEntry, uint16_t entry,
                       uint16_t previousLength) {
    if (isEntryMade(code, lastEntry)) t.stack(code) = hintFor(length);
    t.stack(entry) = newEntryHint(previousLength);
}

// Records a code, a literal or a reference, in the history window. A slot
// holds 0 or 1 (adaptiveInit clears them all), so the count drops by what
// the slot held.
template <typename Index, typename Count>
inline void recordInHistory(const Tables& t, bool literal, Index& historyIndex, Count& referenceCount) {
    auto&& slot = t.history(static_cast<ptrdiff_t>(historyIndex));
    const uint8_t held = slot;
    const uint8_t isReference = literal ? 0 : 1;
    referenceCount = static_cast<Count>(referenceCount - held + isReference);
    slot = isReference;
    historyIndex = historyIndex == ADAPTIVE_HISTORY_SIZE - 1 ? 0 : static_cast<Index>(historyIndex + 1);
}

inline void makeEntry(const Tables& t, size_t entry, ptrdiff_t previousCode, int firstByte) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(entry);
    t.prefix(at) = static_cast<int16_t>(previousCode);
    t.suffix(at) = static_cast<uint8_t>(firstByte);
    t.usage(at) = USAGE_FRESH;
}

// The string from the stack into the output, first byte first: what the
// run-length rule writes for a string without the escape byte.
inline void copyFromStack(FarPtr<const uint8_t> stack, uint16_t depth, FarPtr<uint8_t>& out) {
    for (uint16_t i = depth; i != 0;) *out++ = stack[--i];
}

// The place of the first byte of word that is 0, or WORD_BYTES when none
// is. Bytes above the first zero may be flagged wrongly by the borrow; the
// first flag never is (zeroByteFlags flags them all exactly).
inline int firstZeroByte(ByteWord word) {
    const ByteWord flags = (word - EACH_BYTE_ONE) & ~word & EACH_BYTE_HIGH_BIT;
    return flags == 0 ? WORD_BYTES : __builtin_ctzll(flags) >> 3;
}

// The recycling scan in full: from the entry after scanPosition around the ring,
// lowering every count it passes, until a count reaches 0 or the ring has
// been passed once. Chooses the first entry met with the smallest count;
// the caller gives that entry its new count.
//
// Where the next block of entries lies before the end of the ring and does
// not hold the entry the scan started after, it is taken at once: a block in
// which no count is below 2 is lowered at once (the smallest count in it, if
// smaller than any met before, found as the first 2 or entry by entry); a
// block with a count of 1 ends the scan there, that entry being the first
// with the smallest count unless a 0 came before it. Every other case (a 0,
// the end of the ring, the start entry near) goes entry by entry. Out of
// line: the steady loop rarely needs it.
__attribute__((noinline)) uint16_t scanRing(FarPtr<uint8_t> usage, uint16_t& scanPosition) {
    const uint16_t start = scanPosition;
    uint16_t position = start;  // the last entry passed
    uint16_t least = 257;
    uint16_t chosen = start;
    for (;;) {
        const bool blockFits = position <= ADAPTIVE_LAST_ENTRY - WORD_BYTES &&
                               (start <= position || start > position + WORD_BYTES);
        if (FAST_PATHS && blockFits) {
            const FarPtr<uint8_t> block = usage + (position + 1);
            const ByteWord counts = loadWord(block);
            const int belowTwo = firstZeroByte(counts & ~EACH_BYTE_ONE);
            if (belowTwo == WORD_BYTES) {
                if (least > 2) {
                    const int two = firstZeroByte(counts ^ (EACH_BYTE_ONE << 1));
                    if (two != WORD_BYTES) {
                        least = 2;
                        chosen = static_cast<uint16_t>(position + 1 + two);
                    } else {
                        for (int i = 0; i < WORD_BYTES; ++i) {
                            if (block[i] < least) {
                                least = block[i];
                                chosen = static_cast<uint16_t>(position + 1 + i);
                            }
                        }
                    }
                }
                storeWord(block, counts - EACH_BYTE_ONE);
                position = static_cast<uint16_t>(position + WORD_BYTES);
                continue;
            }
            if (block[belowTwo] == 1 && least > 1) {
                // The counts before the 1 are lowered (they are 2 or more, so
                // nothing borrows), those after it kept; the 1 itself is the
                // chosen entry's, which the caller sets anew at once.
                const ByteWord passed = (ByteWord{1} << (8 * belowTwo)) - 1;
                storeWord(block, counts - (EACH_BYTE_ONE & passed));
                scanPosition = static_cast<uint16_t>(position + 1 + belowTwo);
                return scanPosition;
            }
        }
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

// Nearly every scan of a long member ends within the sixteen entries after
// scanPosition, at the first count of 1 (every count before it being 2 or
// more): the counts before it are lowered, and it is chosen. 0, with nothing
// changed, in every other case, and where those sixteen entries do not all
// lie before the end of the ring. The sixteen counts are compared at once in
// a vector register, which spares the branches of a word-by-word search;
// where the host has no such registers the full scan takes every update.
// Always inlined: the steady loop's table update is made of it.
__attribute__((always_inline)) inline size_t scanNearby(FarPtr<uint8_t> usage, size_t scanPosition) {
#if defined(__SSE2__)
    constexpr size_t NEARBY = 16;
    if (scanPosition > ADAPTIVE_LAST_ENTRY - NEARBY) return 0;
    const FarPtr<uint8_t> block = usage + static_cast<ptrdiff_t>(scanPosition + 1);
    __m128i counts;
    dos::farLoad(counts, block);
    const __m128i ones = _mm_set1_epi8(1);
    const unsigned belowTwo =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(counts, ones), counts)));
    const unsigned equalToOne = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(counts, ones)));
    if ((belowTwo & (0u - belowTwo) & equalToOne) == 0) return 0;  // no count below 2, or a 0 first
    // The counts before the 1 are 2 or more, so nothing borrows; the 1 itself
    // is the chosen entry's, which the caller sets anew at once.
    const int at = __builtin_ctz(belowTwo);
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i passed = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(at)), lanes);  // -1 in each lane before it
    dos::farStore(block, _mm_add_epi8(counts, passed));
    return scanPosition + 1 + static_cast<size_t>(at);
#else
    (void)usage;
    (void)scanPosition;
    return 0;
#endif
}

// The recycling scan of a table update once the table is full: the entry
// that the new one takes the place of.
template <typename Position>
inline size_t recycleScan(FarPtr<uint8_t> usage, Position& scanPosition) {
    if (FAST_PATHS) {
        const size_t chosen = scanNearby(usage, scanPosition);
        if (chosen != 0) {
            scanPosition = static_cast<Position>(chosen);
            return chosen;
        }
    }
    uint16_t position = static_cast<uint16_t>(scanPosition);
    const uint16_t chosen = scanRing(usage, position);
    scanPosition = position;
    return chosen;
}

}  // namespace

#if !defined(SFX_DOS16)
// For the encoder, which the real-mode build does not have: there a second
// caller would keep the compiler from inlining the scan into the step.
uint16_t adaptiveRecycle(FarPtr<uint8_t> usage, uint16_t& scanPosition) {
    return static_cast<uint16_t>(recycleScan(usage, scanPosition));
}
#endif

uint16_t adaptiveStateSize() {
    return sizeof(AdaptiveState);
}

void adaptiveInit(FarPtr<AdaptiveState> state) {
    state->codeWidth = 1;
    state->widthLimit = 2;
    state->mode = MODE_SELECTOR;
    state->lastEntry = 0;
    state->previousCode = 0;
    state->scanPosition = 1;
    state->stackDepth = 0;
    state->referenceCount = 0;
    state->historyIndex = 0;
    state->escapePending = 0;
    state->bitPosition = 0;
    state->resumeState = static_cast<uint16_t>(AdaptiveResume::NEXT_CODE);
    const FarPtr<uint8_t> history = tablesOf(state).historyWindow();
    for (uint16_t i = 0; i < ADAPTIVE_HISTORY_SIZE; ++i) history[i] = 0;
}

namespace {

// The high bit of every byte of word that is 0, and of no other: exact,
// as no sum carries from one byte into the next.
inline ByteWord zeroByteFlags(ByteWord word) {
    constexpr ByteWord LOW_SEVEN = ~EACH_BYTE_HIGH_BIT;
    return ~(((word & LOW_SEVEN) + LOW_SEVEN) | word | LOW_SEVEN);
}

// Word stores that cover count bytes and reach at most WORD_BYTES - 1 past them.
inline void copyWords(FarPtr<uint8_t> to, FarPtr<const uint8_t> from, size_t count) {
    for (size_t k = 0; k < count; k += WORD_BYTES)
        storeWord(to + static_cast<ptrdiff_t>(k), loadWord(from + static_cast<ptrdiff_t>(k)));
}
inline void fillWords(FarPtr<uint8_t> to, uint8_t byte, size_t count) {
    for (size_t k = 0; k < count; k += WORD_BYTES) storeWord(to + static_cast<ptrdiff_t>(k), EACH_BYTE_ONE * byte);
}

// The run-length rule, a word at a time, on the strings of at most eight
// bytes walked into the output that most escapes come in: one escape byte
// and, after it, its count and plain bytes, or, when an escape ended the
// previous string, the count and then plain bytes. False, with nothing
// changed, for every other string and where the words would reach past the
// space left. The bytes before the escape stand where the walk put them; the
// plain bytes after the count move behind what the count writes. Inlined
// into the steady loop, where one code in fourteen of a text takes it.
__attribute__((always_inline)) inline bool takeShortEscaped(FarPtr<uint8_t> out, uint16_t length,
                                                            uint16_t spaceLeft, RunLengthState& rule,
                                                            uint16_t& written) {
    if (length > WORD_BYTES || spaceLeft < 2 * WORD_BYTES) return false;
    const ByteWord string = loadWord(out);  // the bytes past length are not the string's
    const ByteWord inString = length == WORD_BYTES ? ~ByteWord{0} : (ByteWord{1} << (8 * length)) - 1;
    const ByteWord escapes = zeroByteFlags(string ^ EACH_BYTE_ESCAPE) & inString;
    uint16_t countAt;  // where the count byte lies
    uint8_t repeated = static_cast<uint8_t>(rule.lastByte);
    if (rule.escapePending != 0) {
        if ((escapes & ~ByteWord{0xFF}) != 0) return false;  // a further escape
        countAt = 0;
    } else {
        if (escapes == 0 || (escapes & (escapes - 1)) != 0) return false;  // none, or more than one
        const uint16_t escapeAt = static_cast<uint16_t>(__builtin_ctzll(escapes) >> 3);
        if (escapeAt != 0) repeated = out[escapeAt - 1];
        if (escapeAt == length - 1) {  // its count comes with the next string
            rule.escapePending = 1;
            rule.lastByte = repeated;
            written = escapeAt;
            return true;
        }
        countAt = static_cast<uint16_t>(escapeAt + 1);
    }
    // The count writes one escape byte for 0, else count - 1 copies of the
    // last byte.
    const uint8_t count = out[countAt];
    const uint16_t runAt = rule.escapePending != 0 ? 0 : static_cast<uint16_t>(countAt - 1);
    const uint16_t runLength = count == 0 ? 1 : static_cast<uint16_t>(count - 1);
    if (runAt + runLength + WORD_BYTES > spaceLeft) return false;
    const ByteWord after = countAt + 1 == WORD_BYTES ? 0 : string >> (8 * (countAt + 1));
    if (count == 0) {
        out[runAt] = RUNLENGTH_ESCAPE;
    } else {
        fillWords(out + runAt, repeated, runLength);
    }
    const uint16_t plainAfter = static_cast<uint16_t>(length - countAt - 1);
    storeWord(out + (runAt + runLength), after);
    rule.escapePending = 0;
    rule.lastByte = plainAfter != 0 ? static_cast<uint8_t>(string >> (8 * (length - 1))) : repeated;
    written = static_cast<uint16_t>(runAt + runLength + plainAfter);
    return true;
}

// The place of the first escape byte in string from `from` on, or its
// length when none is there; string is followed by a word of zeros.
inline size_t nextEscape(FarPtr<const uint8_t> string, size_t from, size_t length) {
    for (size_t at = from;; at += WORD_BYTES) {
        const ByteWord escapes = zeroByteFlags(loadWord(string + static_cast<ptrdiff_t>(at)) ^ EACH_BYTE_ESCAPE);
        if (escapes != 0) {
            const size_t found = at + static_cast<size_t>(__builtin_ctzll(escapes) >> 3);
            return found < length ? found : length;
        }
        if (at + WORD_BYTES >= length) return length;
    }
}

// A string of at most 255 bytes walked into the output that holds the
// escape byte, or that begins with the count of an escape before it, through
// the run-length rule, from a copy of its bytes, a stretch at a time: the
// plain bytes up to the next escape byte and the run its count makes, each
// written as words. False, with rule unchanged, where a word could reach
// past the space left; the bytes written then are the ones the full step
// writes too, and a stretch of fewer than WORD_BYTES bytes past them. Out of
// line, as the rare paths of the steady loop are, so that the loop's fields
// stay in registers.
__attribute__((noinline)) bool takeThroughRule(FarPtr<uint8_t> out, uint16_t length, uint16_t spaceLeft,
                                               RunLengthState& rule, uint16_t& written) {
    constexpr size_t LONGEST = UINT8_MAX;
    uint8_t copyBytes[LONGEST + WORD_BYTES];  // the string and a word of zeros
    const FarPtr<uint8_t> copy(copyBytes);
    if (length > LONGEST || length + WORD_BYTES > spaceLeft) return false;
    copyWords(copy, out, length);
    storeWord(copy + length, 0);
    const FarPtr<uint8_t> end = out + spaceLeft;
    FarPtr<uint8_t> at = out;
    auto fits = [&](size_t count) { return count + WORD_BYTES <= static_cast<size_t>(end - at); };
    RunLengthState trial = rule;
    size_t next = 0;  // the next byte of the copy to take
    while (next < length) {
        if (at == end) return false;  // the step stops here with bytes left
        if (trial.escapePending == 0) {
            const size_t escape = nextEscape(copy, next, length);
            const size_t plain = escape - next;
            if (plain != 0) {
                if (!fits(plain)) return false;
                copyWords(at, copy + static_cast<ptrdiff_t>(next), plain);
                at += static_cast<ptrdiff_t>(plain);
                trial.lastByte = copy[static_cast<ptrdiff_t>(escape - 1)];
            }
            if (escape == length) break;
            trial.escapePending = 1;
            next = escape + 1;
            continue;
        }
        // The count writes one escape byte for 0, else count - 1 copies of
        // the last byte.
        const uint8_t count = copy[static_cast<ptrdiff_t>(next++)];
        trial.escapePending = 0;
        if (count == 0) {
            *at++ = RUNLENGTH_ESCAPE;
            continue;
        }
        const size_t run = count - 1u;
        if (!fits(run)) return false;
        fillWords(at, static_cast<uint8_t>(trial.lastByte), run);
        at += static_cast<ptrdiff_t>(run);
    }
    rule = trial;
    written = static_cast<uint16_t>(at - out);
    return true;
}

// The steady state of a long member: 13-bit codes, the table full, four
// bytes of input or more left, in either mode. runSteady takes code after
// code in a loop of its own, each from its first bit to its table update, as
// long as it is a plain one: not the end code nor a reference above the
// last entry, its string (and what the run-length rule makes of it) no
// longer than the space left, its chain whole, and, where no hint gives its
// length, a string the rule leaves as it stands. The loop ends after a code
// whose update makes the other mode due, and before a code it cannot take,
// which it leaves unread for the full step. The fields it works on are the
// step's locals, handed over and back. A text stays in shared mode; many
// binaries spend long stretches in selector mode.
constexpr uint8_t STEADY_WIDTH = 13;
constexpr uint16_t STEADY_INPUT = 4;  // a code is read from this many bytes at once

struct SteadyRun {
    FarPtr<const uint8_t> in;
    FarPtr<const uint8_t> inLimit;  // codes are read while in lies before it
    FarPtr<uint8_t> out;
    FarPtr<uint8_t> outEnd;
    int16_t bitPosition;
    int16_t previousCode;
    uint16_t previousLength;
    uint16_t scanPosition;
    int16_t referenceCount;
    int16_t historyIndex;
    int16_t firstByte;
    RunLengthState rule;
    bool switchDue;  // the last code's update made the other mode due
};

// For the layout of the steady loop: a branch that few codes take.
inline bool rarely(bool condition) {
    return __builtin_expect(condition, 0) != 0;
}

// Between codes the count of references agrees with the mode, and no
// copies of a run are owed, in every record but a hand-made one; there the
// step takes the codes.
inline bool steadyStateHolds(uint8_t mode, uint8_t codeWidth, uint16_t lastEntry, int16_t referenceCount,
                             const RunLengthState& rule, uint16_t inputLeft) {
    const bool countAgrees = (referenceCount >= ADAPTIVE_MODE_THRESHOLD) == (mode == MODE_SHARED);
    return FAST_PATHS && (mode == MODE_SHARED || mode == MODE_SELECTOR) && countAgrees &&
           codeWidth == STEADY_WIDTH && lastEntry == ADAPTIVE_LAST_ENTRY && rule.repeatCount == 0 &&
           inputLeft >= STEADY_INPUT;
}

// The next code of the steady state from bits, read from its first bit at
// bitPosition, as its code value; false for one the loop leaves to the step:
// the end code, and in selector mode a reference above the last entry.
template <uint8_t MODE>
inline bool readSteadyCode(uint32_t bits, unsigned bitPosition, ptrdiff_t& code) {
    constexpr unsigned CODE_MASK = (1u << STEADY_WIDTH) - 1;
    const uint32_t from = bits >> bitPosition;
    if (MODE == MODE_SHARED) {
        const size_t raw = from & CODE_MASK;
        code = static_cast<ptrdiff_t>(raw) - SHARED_END_RAW;
        return raw != SHARED_END_RAW;
    }
    if ((from & 1) == 0) {
        code = -static_cast<ptrdiff_t>((from >> 1) & 0xFF) - 1;
        return true;
    }
    code = static_cast<ptrdiff_t>((from >> 1) & CODE_MASK);
    return isEntryMade(code, ADAPTIVE_LAST_ENTRY);
}

// The bits a code of the steady state takes: a selector bit in selector
// mode, then 8 bits for a literal there, else the width.
template <uint8_t MODE>
inline unsigned steadyCodeBits(ptrdiff_t code) {
    if (MODE == MODE_SHARED) return STEADY_WIDTH;
    return code < 0 ? 1 + 8 : 1 + STEADY_WIDTH;
}

// Whether the update of a code (a literal or not) makes the other mode due:
// only a literal lowers the count of references, only a reference raises it.
template <uint8_t MODE>
inline bool otherModeDue(bool literal, unsigned referenceCount) {
    if (MODE == MODE_SHARED) return rarely(literal) && referenceCount < ADAPTIVE_MODE_THRESHOLD;
    return !literal && referenceCount >= ADAPTIVE_MODE_THRESHOLD;
}

// In shared mode nearly every code is a reference; in selector mode literals
// are common.
template <uint8_t MODE>
inline bool isLiteral(ptrdiff_t code) {
    return MODE == MODE_SHARED ? rarely(code < 0) : code < 0;
}

template <uint8_t MODE>
__attribute__((noinline)) void runSteady(FarPtr<AdaptiveState> state, SteadyRun& run) {
    // The fields read on every code are kept in locals of the machine's own
    // widths; those a code only updates stay in run.
    const Tables t = tablesOf(state);
    FarPtr<const uint8_t> in = run.in;
    FarPtr<uint8_t> out = run.out;
    unsigned bitPosition = static_cast<unsigned>(run.bitPosition);
    ptrdiff_t previousCode = run.previousCode;
    size_t previousLength = run.previousLength;
    size_t scanPosition = run.scanPosition;
    unsigned referenceCount = static_cast<unsigned>(run.referenceCount);
    size_t historyIndex = static_cast<size_t>(run.historyIndex);
    run.switchDue = false;
    while (in < run.inLimit && out < run.outEnd) {
        const uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                              static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
        ptrdiff_t code;
        if (!readSteadyCode<MODE>(bits, bitPosition, code)) break;
        const size_t spaceLeft = static_cast<size_t>(run.outEnd - out);
        size_t length;
        uint8_t first;
        bool escapes;
        if (isLiteral<MODE>(code)) {
            first = literalByte(code);
            out[0] = first;
            length = 1;
            escapes = first == RUNLENGTH_ESCAPE;
        } else {
            length = t.stack(code);
            HintedWalk walk = HintedWalk::WRONG;
            if (length - 1 < spaceLeft) walk = walkHinted(t, code, length, ADAPTIVE_LAST_ENTRY, out, first);
            if (rarely(walk == HintedWalk::WRONG)) {
                // No hint, or a wrong one: the full walk. A string that the
                // run-length rule would change is left to the full step, so
                // that nothing but a hinted walk's 255 bytes at most is ever
                // written past what the step produces.
                int16_t walkedFirst;
                const Walked walked = walkString(t, static_cast<int16_t>(code), ADAPTIVE_LAST_ENTRY, walkedFirst);
                if (walked.depth == 0 || walked.depth > spaceLeft || walked.escapes || run.rule.escapePending != 0)
                    break;
                FarPtr<uint8_t> to = out;
                copyFromStack(t.stackTable(), walked.depth, to);
                length = walked.depth;
                t.stack(code) = hintFor(length);
                first = static_cast<uint8_t>(walkedFirst);
                escapes = false;
            } else {
                escapes = walk == HintedWalk::ESCAPES;
            }
        }
        size_t written = length;
        if (rarely(escapes || run.rule.escapePending != 0)) {
            const uint16_t stringLength = static_cast<uint16_t>(length);
            const uint16_t space = static_cast<uint16_t>(spaceLeft);
            uint16_t taken;
            if (!takeShortEscaped(out, stringLength, space, run.rule, taken) &&
                !takeThroughRule(out, stringLength, space, run.rule, taken))
                break;
            written = taken;
        } else {
            run.rule.lastByte = out[static_cast<ptrdiff_t>(length - 1)];
        }
        out += static_cast<ptrdiff_t>(written);
        const unsigned end = bitPosition + steadyCodeBits<MODE>(code);
        in += end >> 3;
        bitPosition = end & 7;

        const bool literal = code < 0;
        recordInHistory(t, literal, historyIndex, referenceCount);
        const size_t entry = recycleScan(t.usageTable(), scanPosition);
        makeEntry(t, entry, previousCode, first);
        t.stack(entry) = newEntryHint(previousLength);  // the code's own hint stands, or was set by its walk
        previousCode = code;
        previousLength = length;
        run.firstByte = first;
        if (otherModeDue<MODE>(literal, referenceCount)) {
            run.switchDue = true;
            break;
        }
    }
    run.in = in;
    run.out = out;
    run.bitPosition = static_cast<int16_t>(bitPosition);
    run.previousCode = static_cast<int16_t>(previousCode);
    run.previousLength = static_cast<uint16_t>(previousLength);
    run.scanPosition = static_cast<uint16_t>(scanPosition);
    run.referenceCount = static_cast<int16_t>(referenceCount);
    run.historyIndex = static_cast<int16_t>(historyIndex);
}

// The step itself; adaptiveStep puts back what its fast paths stored past
// the bytes produced. Not inlined into adaptiveStep, whose frame holds the
// output keeper: the step's own locals stay within short reach of the stack
// pointer.
__attribute__((noinline)) StepResult stepInPlace(FarPtr<const uint8_t> input, uint16_t& inputCount,
                                                 FarPtr<uint8_t> output, uint16_t& outputCount,
                                                 FarPtr<AdaptiveState> state, uint16_t finalInput) {
    // The scalar fields, worked on in locals and stored back on every return
    // of 0; the tables stay in place.
    uint8_t codeWidth = state->codeWidth;
    uint16_t widthLimit = state->widthLimit;
    uint8_t mode = state->mode;
    uint16_t lastEntry = state->lastEntry;
    int16_t firstByte = state->firstByte;
    int16_t previousCode = state->previousCode;
    int16_t currentCode = state->currentCode;
    uint16_t scanPosition = state->scanPosition;
    uint16_t stackDepth = state->stackDepth;
    int16_t referenceCount = state->referenceCount;
    int16_t historyIndex = state->historyIndex;
    RunLengthState rule = {state->escapePending, state->lastByte, state->repeatCount};
    int16_t bitPosition = state->bitPosition;
    uint16_t selectorBit = state->selectorBit;
    int16_t bitCount = state->bitCount;

    const Tables t = tablesOf(state);
    // The lengths of this code's string and the previous one's, for the
    // hints: not in the record, so unknown (0) after a return.
    uint16_t length = 0;
    uint16_t previousLength = 0;
    const bool noMoreInput = (finalInput & 0xFF) != 0;
    FarPtr<const uint8_t> in = input;
    uint16_t inputLeft = inputCount;
    FarPtr<uint8_t> out = output;
    uint16_t spaceLeft = outputCount;

    // Reports the counts; on a return of 0 stores the scalars back with the
    // place to carry on.
    auto finish = [&](StepResult result, AdaptiveResume where) -> StepResult {
        inputCount = static_cast<uint16_t>(inputCount - inputLeft);
        outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
        if (result == STEP_DONE) return STEP_DONE;
        state->codeWidth = codeWidth;
        state->widthLimit = widthLimit;
        state->mode = mode;
        state->lastEntry = lastEntry;
        state->firstByte = firstByte;
        state->previousCode = previousCode;
        state->currentCode = currentCode;
        state->scanPosition = scanPosition;
        state->stackDepth = stackDepth;
        state->referenceCount = referenceCount;
        state->historyIndex = historyIndex;
        state->escapePending = rule.escapePending;
        state->repeatCount = rule.repeatCount;
        state->lastByte = rule.lastByte;
        state->bitPosition = bitPosition;
        state->selectorBit = selectorBit;
        state->bitCount = bitCount;
        state->resumeState = static_cast<uint16_t>(where);
        return STEP_MORE;
    };
    // The step needs a bit of another input byte and none is left.
    auto wantInput = [&](AdaptiveResume where) -> StepResult {
        return noMoreInput ? finish(STEP_DONE, where) : finish(STEP_MORE, where);
    };
    // The member's data ends here: everything offered counts as consumed.
    auto endOfData = [&]() -> StepResult {
        inputLeft = 0;
        return finish(STEP_DONE, AdaptiveResume::NEXT_CODE);
    };
    auto consumeByte = [&]() {
        ++in;
        --inputLeft;
    };

    switch (static_cast<AdaptiveResume>(state->resumeState)) {
    case AdaptiveResume::NEXT_CODE:
    nextCode:
        if (spaceLeft == 0) {
            if (inputLeft == 0 && noMoreInput) return finish(STEP_DONE, AdaptiveResume::NEXT_CODE);
            return finish(STEP_MORE, AdaptiveResume::NEXT_CODE);
        }
        if (steadyStateHolds(mode, codeWidth, lastEntry, referenceCount, rule, inputLeft)) {
            SteadyRun run{in, in + (inputLeft - (STEADY_INPUT - 1)), out, out + spaceLeft, bitPosition,
                          previousCode, previousLength, scanPosition, referenceCount, historyIndex,
                          firstByte, rule, false};
            if (mode == MODE_SHARED)
                runSteady<MODE_SHARED>(state, run);
            else
                runSteady<MODE_SELECTOR>(state, run);
            if (run.in != in) {
                // The codes taken, the last one's fields as its full reading
                // leaves them: where it began, its selector bit and the bits
                // held follow from where it ended and what it was.
                inputLeft = static_cast<uint16_t>(inputLeft - (run.in - in));
                in = run.in;
                spaceLeft = static_cast<uint16_t>(spaceLeft - (run.out - out));
                out = run.out;
                bitPosition = run.bitPosition;
                const unsigned codeBits = run.previousCode < 0 && mode == MODE_SELECTOR ? 8 : STEADY_WIDTH;
                const unsigned selectorBits = mode == MODE_SELECTOR ? 1 : 0;
                const unsigned start = (static_cast<unsigned>(bitPosition) - codeBits - selectorBits) & 7;
                if (mode == MODE_SELECTOR) selectorBit = static_cast<uint16_t>(run.previousCode < 0 ? 0 : 1u << start);
                bitCount = heldBitCount(8 - ((start + selectorBits) & 7), codeBits);
                previousCode = run.previousCode;
                currentCode = previousCode;
                stackDepth = 0;
                previousLength = run.previousLength;
                scanPosition = run.scanPosition;
                referenceCount = run.referenceCount;
                historyIndex = run.historyIndex;
                firstByte = run.firstByte;
                rule = run.rule;
                if (run.switchDue) {
                    mode = mode == MODE_SHARED ? MODE_SELECTOR : MODE_SHARED;
                    widthLimit = widthLimitFor(codeWidth, mode);
                }
                goto nextCode;
            }
        }
        if (inputLeft >= 3) {
            // The longest code (a selector bit and 13 bits, starting at
            // bit 7) ends within three bytes: read it at once. Bytes are
            // consumed, and selectorBit and bitCount left, exactly as the
            // reading below would.
            // Worked in full-width integers, stored back as the fields' types.
            const unsigned start = static_cast<unsigned>(bitPosition);
            uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                            static_cast<uint32_t>(in[2]) << 16;
            bits >>= start;
            unsigned codeBits = codeWidth;
            unsigned end = start;
            if (mode == MODE_SELECTOR) {
                selectorBit = static_cast<uint16_t>(in[0] & (1u << start));
                if (selectorBit == 0) codeBits = 8;
                bits >>= 1;
                ++end;
            }
            bitCount = heldBitCount(8 - (end & 7), codeBits);
            currentCode = static_cast<int16_t>(bits & ((1u << codeBits) - 1u));
            end += codeBits;
            in += end >> 3;
            inputLeft = static_cast<uint16_t>(inputLeft - (end >> 3));
            bitPosition = static_cast<int16_t>(end & 7);
            goto codeComplete;
        }
        bitCount = codeWidth;
        if (mode == MODE_SHARED) goto codeBits;
        [[fallthrough]];

    case AdaptiveResume::SELECTOR:
        if (inputLeft == 0) return wantInput(AdaptiveResume::SELECTOR);
        selectorBit = static_cast<uint16_t>(*in & (1u << bitPosition));
        if (selectorBit == 0) bitCount = 8;
        if (++bitPosition == 8) {
            bitPosition = 0;
            consumeByte();
        }
        [[fallthrough]];

    case AdaptiveResume::CODE_BITS:
    codeBits : {
        if (inputLeft == 0) return wantInput(AdaptiveResume::CODE_BITS);
        const int16_t available = static_cast<int16_t>(8 - bitPosition);
        if (available > bitCount) {
            currentCode = static_cast<int16_t>(lowBits(static_cast<uint16_t>(*in >> bitPosition), bitCount));
            bitPosition = static_cast<int16_t>(bitPosition + bitCount);
            goto codeComplete;
        }
        currentCode = static_cast<int16_t>(*in >> bitPosition);
        consumeByte();
        bitPosition = static_cast<int16_t>(bitCount - available);  // bits still wanted
        bitCount = available;                                      // bits held
        if (bitPosition < 8) goto codeTail;
    }
        [[fallthrough]];

    case AdaptiveResume::CODE_BYTE:
        if (inputLeft == 0) return wantInput(AdaptiveResume::CODE_BYTE);
        currentCode = static_cast<int16_t>(currentCode | *in << bitCount);
        consumeByte();
        bitCount = static_cast<int16_t>(bitCount + 8);
        bitPosition = static_cast<int16_t>(bitPosition - 8);
        [[fallthrough]];

    case AdaptiveResume::CODE_TAIL:
    codeTail:
        if (bitPosition != 0) {
            if (inputLeft == 0) return wantInput(AdaptiveResume::CODE_TAIL);
            // The byte stays unconsumed: bitPosition of its bits are used.
            currentCode = static_cast<int16_t>(currentCode | lowBits(*in, bitPosition) << bitCount);
        }

    codeComplete:
        currentCode = codeValue(static_cast<uint16_t>(currentCode), mode, selectorBit);
        if (currentCode == END_CODE) return endOfData();
        if (previousCode == 0) {
            // The first code of a member. A run before any plain byte
            // repeats 0 rather than what an earlier member left here.
            rule.lastByte = 0;
            rule.repeatCount = 0;
        }
        if (FAST_PATHS && rule.escapePending == 0 && isEntryMade(currentCode, lastEntry)) {
            const uint8_t hinted = t.stack(currentCode);
            uint8_t first;
            if (hinted != 0 && hinted <= spaceLeft &&
                walkHinted(t, currentCode, hinted, lastEntry, out, first) == HintedWalk::PLAIN) {
                stackDepth = 0;
                firstByte = first;
                rule.lastByte = out[hinted - 1];
                out += hinted;
                spaceLeft = static_cast<uint16_t>(spaceLeft - hinted);
                length = hinted;
                goto tableUpdate;
            }
        }
        {
            const Walked walked = walkString(t, currentCode, lastEntry, firstByte);
            stackDepth = walked.depth;
            if (stackDepth == 0) return endOfData();
            length = stackDepth;
            // Nothing for the run-length rule to do but write the bytes and
            // keep the last: the whole string at once when it fits. A short
            // one goes out as one word when eight bytes of space are left;
            // the bytes after it count for nothing and are written over next.
            if (!walked.escapes && rule.escapePending == 0 && stackDepth <= spaceLeft) {
                if (FAST_PATHS && stackDepth <= WORD_BYTES && spaceLeft >= WORD_BYTES) {
                    storeWord(out, walked.leading);
                    out += stackDepth;
                } else {
                    copyFromStack(t.stackTable(), stackDepth, out);
                }
                rule.lastByte = t.stack(0);
                spaceLeft = static_cast<uint16_t>(spaceLeft - stackDepth);
                stackDepth = 0;
                goto tableUpdate;
            }
        }
        goto writeString;

    case AdaptiveResume::RUN:
        runLengthWriteOwed(rule, out, spaceLeft);
        if (rule.repeatCount != 0) return finish(STEP_MORE, AdaptiveResume::RUN);
        [[fallthrough]];

    case AdaptiveResume::STRING:
    writeString:
        // A take that leaves copies owed has used up the space.
        while (stackDepth != 0 && spaceLeft != 0) runLengthTake(rule, t.stack(--stackDepth), out, spaceLeft);
        if (rule.repeatCount != 0) return finish(STEP_MORE, AdaptiveResume::RUN);
        if (stackDepth != 0) return finish(STEP_MORE, AdaptiveResume::STRING);

    tableUpdate:
        // The whole string is out: the table update. The first code of
        // a member makes no entry and is not recorded.
        if (previousCode != 0) {
            recordInHistory(t, currentCode < 0, historyIndex, referenceCount);
            const uint8_t due = referenceCount < ADAPTIVE_MODE_THRESHOLD ? MODE_SELECTOR : MODE_SHARED;
            if (mode != due) {
                mode = due;
                widthLimit = widthLimitFor(codeWidth, mode);
            }

            uint16_t entry;
            if (lastEntry == ADAPTIVE_LAST_ENTRY) {
                entry = static_cast<uint16_t>(recycleScan(t.usageTable(), scanPosition));
            } else {
                entry = ++lastEntry;
                if (lastEntry >= widthLimit) widthLimit = widthLimitFor(++codeWidth, mode);
            }
            makeEntry(t, entry, previousCode, firstByte);
            if (FAST_PATHS) storeHints(t, currentCode, length, lastEntry, entry, previousLength);
        }
        previousLength = length;
        previousCode = currentCode;
        goto nextCode;
    }
    // No other resume state is ever stored.
    return endOfData();
}

}  // namespace

StepResult adaptiveStep(FarPtr<const uint8_t> input, uint16_t& inputCount, FarPtr<uint8_t> output,
                        uint16_t& outputCount, FarPtr<AdaptiveState> state, uint16_t finalInput) {
#if defined(SFX_DOS16)
    return stepInPlace(input, inputCount, output, outputCount, state, finalInput);
#else
    const OutputKeeper kept(output, outputCount);
    const StepResult result = stepInPlace(input, inputCount, output, outputCount, state, finalInput);
    kept.restorePast(output, outputCount);
    return result;
#endif
}
