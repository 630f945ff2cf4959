// The host's fast path of the adaptive step (method 10).
//
// Entered where a new code begins, it takes code after code while the input
// holds a whole code (WHOLE_CODE_BYTES) and there is output space: each code
// read at once, its string walked onto decodeStack as the step walks it, and,
// where the run-length rule has nothing to do (no escape byte in the string,
// none pending) and the space holds it, written out at once (copyOut); else
// the string goes through the rule byte by byte, as in the step, and
// what the space does not hold is left on decodeStack for the step. Then the
// table update, with the recycling scan that looks at the next sixteen
// counts at once first.
//
// The record is left as the step leaves it at the same point: the fields of
// the last code's reading, its string's walk and its table update are those
// the step's own reading, walk and update make. The end code, the first code
// of a member and a damaged chain go to the step (the chain is walked again
// there: the walk only sets counts to 4 and stack bytes, so a second walk
// leaves what one leaves). Nothing is stored in the output space but the
// bytes reported.

#include "decoders/adaptive_fast.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using dos::FarPtr;
using namespace adaptive;

bool fastPathOn = true;

// Nearly every scan of a long member ends within the sixteen entries after
// scanPosition, at the first count of 1 (every count before it being 2 or
// more): the counts before it are lowered, and it is chosen. 0, with nothing
// changed, in every other case, and where those sixteen entries do not all
// lie before the end of the ring. The sixteen counts are compared at once in
// a vector register, which spares the branches of an entry-by-entry search;
// where the host has no such registers the entry-by-entry scan takes every
// update.
inline uint16_t scanNearby(FarPtr<uint8_t> usage, uint16_t scanPosition) {
#if defined(__SSE2__)
    constexpr uint16_t NEARBY = 16;
    if (scanPosition > ADAPTIVE_LAST_ENTRY - NEARBY) return 0;
    uint8_t* const block = dos::hostPointer(usage) + scanPosition + 1;
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_add_epi8(counts, passed));
    return static_cast<uint16_t>(scanPosition + 1 + at);
#else
    (void)usage;
    (void)scanPosition;
    return 0;
#endif
}

// The recycling scan: the next sixteen counts at once, else entry by entry.
inline uint16_t recycle(FarPtr<uint8_t> usage, uint16_t& scanPosition) {
    const uint16_t chosen = scanNearby(usage, scanPosition);
    if (chosen == 0) return scanRing(usage, scanPosition);
    scanPosition = chosen;
    return chosen;
}

inline uint64_t load64(const uint8_t* from) {
    uint64_t word;
    memcpy(&word, from, sizeof word);
    return word;
}
inline void store64(uint8_t* to, uint64_t word) {
    memcpy(to, &word, sizeof word);
}
inline void store32(uint8_t* to, uint64_t word) {
    const uint32_t low = static_cast<uint32_t>(word);
    memcpy(to, &low, sizeof low);
}
inline void store16(uint8_t* to, uint64_t word) {
    const uint16_t low = static_cast<uint16_t>(word);
    memcpy(to, &low, sizeof low);
}

// The string on the stack (its first byte at the top, length bytes deep)
// into the output, first byte first, storing no byte past its end. Its
// first eight bytes come from `leading`, where the walk gathered them (the
// first in the low byte): read back from the stack right after the walk's
// byte stores, they would wait for those stores. A string of at most eight
// bytes goes out as two stores that overlap; the rest of a longer one eight
// bytes at a time from the stack, turned round.
inline void copyOut(const uint8_t* stack, uint64_t leading, uint16_t length, uint8_t* out) {
    if (length <= 8) {
        if (length >= 4) {
            store32(out, leading);
            store32(out + (length - 4), leading >> (8 * (length - 4)));
        } else if (length >= 2) {
            store16(out, leading);
            store16(out + (length - 2), leading >> (8 * (length - 2)));
        } else {
            out[0] = static_cast<uint8_t>(leading);
        }
        return;
    }
    store64(out, leading);
    uint16_t done = 8;
    for (; done + 8 <= length; done = static_cast<uint16_t>(done + 8))
        store64(out + done, __builtin_bswap64(load64(stack + (length - done - 8))));
    // The last bytes: the eight that end the string, some written already.
    if (done != length) store64(out + (length - 8), __builtin_bswap64(load64(stack)));
}

// Whether the escape byte is among the string's bytes: its first eight in
// `leading` (the bytes above a shorter string's are 0 there), the rest on
// the stack, eight at a time (a word that has a byte equal to the escape
// byte has a 0 byte once the escape byte is taken out of each).
inline bool holdsEscape(const uint8_t* stack, uint64_t leading, uint16_t length) {
    constexpr uint64_t EACH_BYTE_ONE = ~uint64_t{0} / 0xFF;
    constexpr uint64_t EACH_ESCAPE = EACH_BYTE_ONE * RUNLENGTH_ESCAPE;
    const auto hasZeroByte = [](uint64_t word) { return ((word - EACH_BYTE_ONE) & ~word & (EACH_BYTE_ONE << 7)) != 0; };
    bool found = hasZeroByte(leading ^ EACH_ESCAPE);
    for (uint16_t at = 0; at + 8 < length; at = static_cast<uint16_t>(at + 8))
        found |= hasZeroByte(load64(stack + at) ^ EACH_ESCAPE);
    return found;
}

}  // namespace

void adaptiveFastPathSwitch(bool on) {
    fastPathOn = on;
}

uint16_t adaptiveRecycle(FarPtr<uint8_t> usage, uint16_t& scanPosition) {
    return recycle(usage, scanPosition);
}

AdaptiveFast adaptiveFastCodes(FarPtr<AdaptiveState> state, Work& step) {
    // The first code of a member sets lastByte; the step takes it.
    if (!fastPathOn || step.previousCode == 0) return AdaptiveFast::ReadCode;
    // The fields in a copy of the step's own, which no store into the
    // tables or the output can reach: the compiler keeps them in registers.
    Work w = step;
    const Tables t(state);
    uint8_t* const stack = dos::hostPointer(t.stackTable());
    AdaptiveFast where = AdaptiveFast::ReadCode;
    while (w.inputLeft >= WHOLE_CODE_BYTES && w.spaceLeft != 0) {
        readWholeCode(w);
        const int16_t code = codeValue(static_cast<uint16_t>(w.currentCode), w.mode, w.selectorBit);
        if (code == END_CODE) {
            where = AdaptiveFast::CodeRead;
            break;
        }
        uint64_t leading = 0;
        const Walked walked =
            walkString(t, code, w.lastEntry, w.firstByte, [&](uint8_t byte) { leading = leading << 8 | byte; });
        if (walked.depth == 0) {
            where = AdaptiveFast::CodeRead;
            break;
        }
        w.currentCode = code;
        w.stackDepth = walked.depth;
        if (w.rule.escapePending == 0 && walked.depth <= w.spaceLeft && !holdsEscape(stack, leading, walked.depth)) {
            uint8_t* const out = dos::hostPointer(w.out);
            copyOut(stack, leading, walked.depth, out);
            w.rule.lastByte = stack[0];
            w.out += walked.depth;
            w.spaceLeft = static_cast<uint16_t>(w.spaceLeft - walked.depth);
            w.stackDepth = 0;
        } else {
            while (w.stackDepth != 0 && w.spaceLeft != 0)
                runLengthTake(w.rule, stack[--w.stackDepth], w.out, w.spaceLeft);
            if (w.stackDepth != 0 || w.rule.repeatCount != 0) {
                where = AdaptiveFast::StringStacked;
                break;
            }
        }
        updateTable(t, w, recycle);
        where = AdaptiveFast::CodesTaken;
    }
    step = w;
    return where;
}
