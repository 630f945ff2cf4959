// The LZW decoder of methods 8 and 9.
//
// Stream format. The code stream is laid out like the body of a block-mode .Z
// file:
//
//   - Codes are codeWidth bits wide, 9 at first, growing to the ceiling.
//   - Codes come in groups. A full group is codeWidth bytes and holds eight
//     codes; group bit j is bit (j mod 8), least significant first, of group
//     byte (j div 8), and the codes lie at bit offsets 0, codeWidth,
//     2 * codeWidth, ... A group of n bytes yields a code at every offset o
//     with o <= 8n - codeWidth, so a last group of one byte yields nothing.
//   - A group ends early when the width changes or after CLEAR_CODE: the codes
//     it would still hold are skipped and the next code starts a new group of
//     the new width (the bytes of the old group are still codeWidth long).
//   - There is no end code: the stream ends with the member's packed data.
//   - Code 256 (CLEAR_CODE) empties the table and sets the width back to 9.
//     Codes 0 to 255 are the single bytes. Every other code defines entry
//     nextFree (while nextFree < tableLimit = 2^ceiling): the previous code's
//     string plus the first byte of this code's string. After a clear
//     nextFree is 256, so the first code defines the unused entry 256.
//   - A code equal to nextFree (or above it) stands for the previous code's
//     string plus that string's first byte.
//   - Width rule: when nextFree passes maxCode after a definition, the width
//     grows by one and the group ends; maxCode becomes 2^width - 1, or
//     tableLimit once the width equals the ceiling. So ceilings 0 to 8 define
//     nothing and stay at 9 bits, ceiling 9 fills entries up to 511 and then
//     stays at 10 bits, and ceilings 10 to 13 grow to the ceiling and stop.
//
// Method 8 passes the decoded bytes through the run-length rule (escape
// 0x90) on their way out; method 9 writes them as they are.
//
// The step is a resumable state machine over the LzwState record: it stops
// when the output space or the input runs out and the next call carries on
// where it stopped (LzwResume). Groups are read in place from the caller's
// input; only a group that straddles two input chunks is collected in
// carryArea. The bytes of the current group are reported consumed only once
// the next group begins, so the unconsumed input the caller offers again
// always starts with them.
//
// The two position fields are kept as offsets that survive between calls
// without holding an address (the caller may offer its input anywhere, and a
// host address does not fit in 4 bytes):
//
//   nextGroupStart  bytes from the first unconsumed input byte to the start
//                   of the next group (0 to 13);
//   groupCursor     either the same kind of offset to the byte holding the
//                   next unread bit, or, with CURSOR_IN_CARRY set, its offset
//                   inside carryArea.
//
// decodeStack is a stack from index 0 up: the bottom (index 0) holds the last
// byte of the string and the top, at index stackDepth - 1, its first.
//
// The fast path (host builds). A code whose string fits in the output space
// left is written straight into the output, back to front from where its
// last byte goes, with no trip through decodeStack; that needs the string's
// length before the walk. LzwState has no room for a length per entry, so
// the lengths are kept as hints in the part of decodeStack that strings
// rarely reach: the hint of entry e is the byte decodeStack[8191 - (e - 256)],
// and a string on decodeStack occupies its front, so only a string longer
// than 256 bytes that has to wait for output space overwrites hints (of the
// highest entries). A hint is set when its entry is defined, to the previous string's
// length plus one, kept in 8 bits (a length of 255 or more, or none known,
// wraps to a hint too small for any entry, whose strings have 2 bytes or
// more), and mended whenever the slow path walks the entry. It is only ever
// a guess: the back-to-front walk checks that the chain ends exactly at the
// first byte of the space it was given, and when it does not (a hint
// overwritten, or a chain through stale entries) the code goes through the
// slow path, which gives the result the format prescribes. A hint too large
// may so store bytes in the output space past the string; what is left of
// them past the bytes produced when the step returns is put back as it was
// offered (decoders/output_keeper.h). Method
// 8's run-length stage takes such a string as it is when it holds no escape
// byte and none is pending, and otherwise from decodeStack. The fast path
// reads codes three bytes at a time without a test, where the group lies in
// the input and at least one offered byte follows it, and each method has a
// step of its own. The real-mode build, which has no room for any of this,
// keeps the slow path alone, one step for both methods.
//
// Damaged data. Codes above nextFree, or stale entries left in the tables by
// whatever used the state area before, can lead a string's chain of prefixes
// anywhere. The walk stops the member as damaged when a prefix is not a table
// index or the string would not fit on decodeStack, so it never reads or
// writes outside the tables and always ends. lzwInit sets previousCode to
// CLEAR_CODE, so a first code of 256 or more after the start fails the
// damaged-stream test like any code whose previous code is unknown, and sets
// firstByte and lastByte to 0. A carried group of fewer than 2 bytes at the
// end of the input ends the member, as a short last group in place does.

#include "decoders/lzw.h"

#include "decoders/length_hint.h"
#include "decoders/output_keeper.h"
#include "decoders/run_length.h"

namespace {

using dos::FarPtr;

// Where the next call carries on. The values are those of resumeState.
enum class LzwResume : uint16_t {
    Start = LZW_RESUME_START,         // fresh state: waits for the first input, to clear and read the first group
    Stack = LZW_RESUME_STACK,         // waits for output space to write the rest of decodeStack
    Repeat = LZW_RESUME_REPEAT,       // waits for output space to write the run-length copies still owed
    Carry = LZW_RESUME_CARRY,         // waits for input to complete the group collected in carryArea
    HeldCode = LZW_RESUME_HELD_CODE,  // waits for output space to process heldCode
};

constexpr uint32_t CURSOR_IN_CARRY = 0x80000000u;
constexpr uint16_t LITERAL_CODES = 256;

// Table access in place, through the state's far pointer.
inline uint16_t prefixOf(FarPtr<LzwState> state, uint16_t code) {
    return state->prefixTable[code];
}
inline uint8_t suffixOf(FarPtr<LzwState> state, uint16_t code) {
    return state->suffixTable[code];
}
inline void defineEntry(FarPtr<LzwState> state, uint16_t entry, uint16_t prefix, uint8_t suffix) {
    state->prefixTable[entry] = prefix;
    state->suffixTable[entry] = suffix;
}

inline FarPtr<uint8_t> fieldBytes(FarPtr<LzwState> state, size_t offset) {
    return state.as<uint8_t>() + static_cast<ptrdiff_t>(offset);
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

// The same for a group in the input that at least one offered byte follows:
// the third byte may lie just past the group, and is always read.
inline uint16_t takeCodeAhead(FarPtr<const uint8_t>& cursor, int16_t& bitOffset, uint16_t width, uint16_t mask) {
    const unsigned shift = static_cast<unsigned>(bitOffset) & 7u;
    const uint32_t bits = static_cast<uint32_t>(cursor[0]) | (static_cast<uint32_t>(cursor[1]) << 8) |
                          (static_cast<uint32_t>(cursor[2]) << 16);
    cursor += static_cast<ptrdiff_t>((shift + width) >> 3);
    bitOffset = static_cast<int16_t>(bitOffset + width);
    return static_cast<uint16_t>((bits >> shift) & mask);
}

// Length hints of the entries from 256 up, in the back of decodeStack (the
// hint of entry 256 in its last byte, and so on down): 1 to 255, or 0 for not
// known.
constexpr uint16_t HINTED_ENTRIES = LZW_TABLE_ENTRIES - LITERAL_CODES;

// The byte of decodeStack that holds the hint of an entry from 256 to 8191.
inline FarPtr<uint8_t> hintOf(FarPtr<uint8_t> stackEnd, uint16_t entry) {
    return stackEnd - 1 - (entry - LITERAL_CODES);
}

// The known length of code's string, or 0.
inline uint16_t lengthHint(FarPtr<uint8_t> stackEnd, uint16_t code) {
    if (code < LITERAL_CODES) return 1;
    if (code >= LZW_TABLE_ENTRIES) return 0;
    return *hintOf(stackEnd, code);
}

// Records length (0: not known) as the hint of entry, unless that byte holds
// part of the stackDepth bytes of the string waiting on decodeStack.
inline void setLengthHint(FarPtr<uint8_t> stackEnd, uint16_t entry, uint16_t length, uint16_t stackDepth) {
    const uint16_t slot = static_cast<uint16_t>(entry - LITERAL_CODES);
    if (slot >= HINTED_ENTRIES || slot >= LZW_TABLE_ENTRIES - stackDepth) return;
    *hintOf(stackEnd, entry) = hintFor(length);
}

// Writes the string of code back to front so that its first byte lands at
// first and its last at last; false when the chain does not end exactly at
// first (the hint was wrong) or leaves the table. escapes gathers whether a
// byte was RUNLENGTH_ESCAPE (when WATCH_ESCAPES).
template <bool WATCH_ESCAPES>
inline bool writeBackToFront(FarPtr<LzwState> state, FarPtr<uint8_t> first, FarPtr<uint8_t> last, uint16_t code,
                             uint8_t& firstOfString, bool& escapes) {
    FarPtr<uint8_t> at = last;
    unsigned c = code;  // full width: no narrowing in the loop
    bool escapeSeen = false;
    while (at != first) {
        if (c - LITERAL_CODES >= HINTED_ENTRIES) return false;
        const uint8_t b = suffixOf(state, static_cast<uint16_t>(c));
        if (WATCH_ESCAPES) escapeSeen |= b == RUNLENGTH_ESCAPE;
        *at = b;
        --at;
        c = prefixOf(state, static_cast<uint16_t>(c));
    }
    if (c >= LITERAL_CODES) return false;
    *at = static_cast<uint8_t>(c);
    escapes = escapeSeen || c == RUNLENGTH_ESCAPE;
    firstOfString = static_cast<uint8_t>(c);
    return true;
}

inline int16_t groupLimitFor(uint16_t groupSize, uint16_t width) {
    return static_cast<int16_t>(8 * groupSize - width + 1);
}

}  // namespace

uint16_t lzwStateSize() {
    return static_cast<uint16_t>(sizeof(LzwState));
}

// The fields the format has init leave as the area holds them are left so:
// repeatCount, groupLimit, nextFree, groupCursor, nextGroupStart and
// carryCount are each written before they are read (the first step's clear
// sets groupLimit and nextFree). firstByte, previousCode and lastByte are set
// although the format leaves them too, since damaged data can make the step
// read them first.
void lzwInit(FarPtr<LzwState> state, uint16_t ceiling, uint16_t runLengthStage) {
    state->stackDepth = 0;
    state->firstByte = 0;
    state->heldCode = CLEAR_CODE;
    state->previousCode = CLEAR_CODE;
    state->lastByte = 0;
    state->runLengthStage = static_cast<uint8_t>(runLengthStage);
    state->escapePending = 0;
    state->codeWidth = INITIAL_CODE_WIDTH;
    state->maxCode = 511;
    state->tableLimit = static_cast<uint16_t>(1u << ceiling);
    state->bitOffset = 0;
    state->groupBytes = 0;
    state->resumeState = static_cast<uint16_t>(LzwResume::Start);
    for (uint16_t entry = LITERAL_CODES; entry-- > 0;) defineEntry(state, entry, 0, static_cast<uint8_t>(entry));
    state->ceiling = ceiling;
}

namespace {

// Which step: one for each method with the fast path (on the host), or one
// for both that reads the stage from the state, without the fast path (the
// real-mode build, which has no room for it).
enum class StepKind { WithoutStage, WithStage, Compact };

// Not inlined into lzwStep, whose frame holds the output keeper: the step's
// own locals stay within short reach of the stack pointer.
template <StepKind KIND>
__attribute__((noinline)) StepResult stepWith(FarPtr<const uint8_t> input, uint16_t& inputCount,
                                              FarPtr<uint8_t> output, uint16_t& outputCount, FarPtr<LzwState> state,
                                              uint16_t finalInput) {
    // Working copy of the scalar fields; written back only at the pause.
    uint16_t stackDepth = state->stackDepth;
    uint8_t firstByte = static_cast<uint8_t>(state->firstByte);
    uint16_t heldCode = state->heldCode;
    uint16_t previousCode = state->previousCode;
    RunLengthState rule{state->escapePending, state->lastByte, state->repeatCount};
    constexpr bool fastPath = KIND != StepKind::Compact;
    const bool runLengthStage = KIND == StepKind::Compact ? state->runLengthStage != 0 : KIND == StepKind::WithStage;
    uint16_t codeWidth = state->codeWidth;
    uint16_t maxCode = state->maxCode;
    const uint16_t tableLimit = state->tableLimit;
    int16_t groupLimit = state->groupLimit;
    int16_t bitOffset = state->bitOffset;
    uint16_t nextFree = state->nextFree;
    uint16_t groupBytes = state->groupBytes;
    LzwResume resume = static_cast<LzwResume>(state->resumeState);
    const uint16_t ceiling = state->ceiling;

    const FarPtr<uint8_t> carry = fieldBytes(state, offsetof(LzwState, carryArea));
    const FarPtr<uint8_t> stackBase = fieldBytes(state, offsetof(LzwState, decodeStack));
    const FarPtr<uint8_t> stackEnd = stackBase + LZW_TABLE_ENTRIES;

    uint16_t inputLeft = inputCount;
    uint16_t spaceLeft = outputCount;
    FarPtr<uint8_t> out = output;
    FarPtr<const uint8_t> cursor;
    FarPtr<const uint8_t> nextGroup;
    bool cursorInCarry = false;
    // Length of previousCode's string, for the hint of the entry the next
    // code defines; 0 when not known.
    uint16_t previousLength = fastPath ? lengthHint(stackEnd, previousCode) : 0;

    if (resume == LzwResume::Stack || resume == LzwResume::Repeat || resume == LzwResume::HeldCode) {
        const uint32_t storedCursor = state->groupCursor;
        cursorInCarry = (storedCursor & CURSOR_IN_CARRY) != 0;
        cursor = cursorInCarry ? FarPtr<const uint8_t>(carry + static_cast<ptrdiff_t>(storedCursor & 0xFFu))
                               : input + static_cast<ptrdiff_t>(storedCursor);
        nextGroup = input + static_cast<ptrdiff_t>(state->nextGroupStart);
    }

    switch (resume) {
    case LzwResume::Start:
        nextGroup = input;
        goto processHeldCode;
    case LzwResume::Stack:
        goto writeStack;
    case LzwResume::Repeat:
        goto writeOwed;
    case LzwResume::Carry:
        goto completeCarry;
    case LzwResume::HeldCode:
        goto processHeldCode;
    }
    // No other resume state is ever stored: a record that holds one ends the
    // member rather than carrying on from positions never set.
    goto damaged;

processHeldCode:
    for (;;) {
        if (spaceLeft == 0) goto stop;
        if (heldCode == CLEAR_CODE) {
            for (uint16_t entry = 0; entry < LITERAL_CODES; ++entry) state->prefixTable[entry] = 0;
            nextFree = LITERAL_CODES;
            groupLimit = 0;
            codeWidth = INITIAL_CODE_WIDTH;
            maxCode = 511;
            goto readCode;
        }

        {
            // The slow path: the string of heldCode onto decodeStack, last byte first.
            FarPtr<uint8_t> top = stackBase;
            uint16_t c = heldCode;
            if (c >= nextFree) {
                *top++ = firstByte;
                c = previousCode;
                if (c >= nextFree) goto damaged;
            }
            while (c >= LITERAL_CODES) {
                if (c >= LZW_TABLE_ENTRIES || top == stackEnd) goto damaged;
                *top++ = suffixOf(state, c);
                c = prefixOf(state, c);
            }
            if (top == stackEnd) goto damaged;
            firstByte = static_cast<uint8_t>(c);  // entries below 256 are their own byte
            *top++ = firstByte;
            stackDepth = static_cast<uint16_t>(top - stackBase);
            if (fastPath && heldCode < nextFree) setLengthHint(stackEnd, heldCode, stackDepth, stackDepth);

            if (nextFree < tableLimit) {
                defineEntry(state, nextFree, previousCode, firstByte);
                if (fastPath) {
                    setLengthHint(stackEnd, nextFree, previousLength == 0 ? 0 : previousLength + 1, stackDepth);
                }
                ++nextFree;
                if (nextFree > maxCode) {
                    groupLimit = 0;
                    ++codeWidth;
                    maxCode = codeWidth == ceiling ? tableLimit : static_cast<uint16_t>((1u << codeWidth) - 1u);
                }
            }
            previousCode = heldCode;
            previousLength = stackDepth;
        }

    writeStack:
        if (!runLengthStage) {
            const uint16_t count = stackDepth < spaceLeft ? stackDepth : spaceLeft;
            FarPtr<const uint8_t> top = stackBase + (stackDepth - 1);
            for (uint16_t i = 0; i < count; ++i) out[i] = top[-static_cast<ptrdiff_t>(i)];
            out += count;
            spaceLeft = static_cast<uint16_t>(spaceLeft - count);
            stackDepth = static_cast<uint16_t>(stackDepth - count);
            if (stackDepth != 0) {
                resume = LzwResume::Stack;
                goto pause;
            }
        } else {
            while (stackDepth != 0) {
                if (spaceLeft == 0) {
                    resume = LzwResume::Stack;
                    goto pause;
                }
                {
                    const uint8_t b = stackBase[--stackDepth];
                    if (rule.escapePending == 0 && b != RUNLENGTH_ESCAPE) {
                        rule.lastByte = b;
                        *out++ = b;
                        --spaceLeft;
                        continue;
                    }
                    // Only a count byte other than 0 starts a run: repeatCount
                    // holds nothing before the first one.
                    const bool startsRun = rule.escapePending != 0 && b != 0;
                    runLengthTake(rule, b, out, spaceLeft);
                    if (!startsRun) continue;
                }
            writeOwed:
                runLengthWriteOwed(rule, out, spaceLeft);
                if (rule.repeatCount != 0) {
                    resume = LzwResume::Repeat;
                    goto pause;
                }
            }
        }

    readCode:
        // The fast path, while the current or next group lies in the input
        // with at least one offered byte behind it. Anything it does not
        // take on goes back, untouched, to the slow path as heldCode.
        if (fastPath && (bitOffset >= groupLimit || (!cursorInCarry && inputLeft > groupBytes))) {
            uint16_t codeMask = static_cast<uint16_t>((1u << codeWidth) - 1u);
            for (;;) {
                if (bitOffset >= groupLimit) {
                    const uint16_t behind = static_cast<uint16_t>(inputLeft - groupBytes);
                    if (behind <= codeWidth) break;
                    cursor = nextGroup;
                    cursorInCarry = false;
                    inputLeft = behind;
                    groupBytes = codeWidth;
                    nextGroup = cursor + codeWidth;
                    bitOffset = 0;
                    groupLimit = groupLimitFor(codeWidth, codeWidth);
                }
                heldCode = takeCodeAhead(cursor, bitOffset, codeWidth, codeMask);
                if (spaceLeft == 0 || heldCode == CLEAR_CODE) goto processHeldCode;

                uint16_t length;
                uint8_t first;
                bool escapes = false;
                if (heldCode < LITERAL_CODES) {
                    length = 1;
                    first = static_cast<uint8_t>(heldCode);
                    out[0] = first;
                    escapes = first == RUNLENGTH_ESCAPE;
                } else {
                    uint16_t start = heldCode;
                    FarPtr<uint8_t> last;
                    if (heldCode >= nextFree) {
                        // The previous string and its own first byte.
                        if (previousCode >= nextFree) goto processHeldCode;
                        length = static_cast<uint16_t>(previousLength + 1);
                        if (previousLength == 0 || length > spaceLeft) goto processHeldCode;
                        last = out + (length - 2);
                        out[length - 1] = firstByte;
                        escapes = firstByte == RUNLENGTH_ESCAPE;
                        start = previousCode;
                    } else {
                        length = *hintOf(stackEnd, heldCode);
                        // Not known (0) or too long for the space left.
                        if (static_cast<uint16_t>(length - 1) >= spaceLeft) goto processHeldCode;
                        last = out + (length - 1);
                    }
                    bool walkEscapes = false;
                    if (!writeBackToFront<KIND == StepKind::WithStage>(state, out, last, start, first, walkEscapes)) {
                        goto processHeldCode;
                    }
                    escapes = escapes || walkEscapes;
                }
                firstByte = first;

                if (nextFree < tableLimit) {
                    defineEntry(state, nextFree, previousCode, firstByte);
                    // decodeStack, where the slot lies, is empty here. A length
                    // past 254, or none known, wraps to a hint below the true
                    // length of 2 or more: one the walk refuses.
                    *hintOf(stackEnd, nextFree) = static_cast<uint8_t>(previousLength + 1);
                    ++nextFree;
                    if (nextFree > maxCode) {
                        groupLimit = 0;
                        ++codeWidth;
                        codeMask = static_cast<uint16_t>((1u << codeWidth) - 1u);
                        maxCode = codeWidth == ceiling ? tableLimit : codeMask;
                    }
                }
                previousCode = heldCode;
                previousLength = length;

                if (runLengthStage) {
                    if (escapes || rule.escapePending != 0) {
                        // The rule has work to do: take the string from decodeStack.
                        for (uint16_t i = 0; i < length; ++i) stackBase[length - 1 - i] = out[i];
                        stackDepth = length;
                        goto writeStack;
                    }
                    rule.lastByte = out[length - 1];
                }
                out += length;
                spaceLeft = static_cast<uint16_t>(spaceLeft - length);
            }
        }

        if (bitOffset < groupLimit) {
            heldCode = takeCode(cursor, bitOffset, codeWidth);
            continue;
        }
        {
            // A new group: the previous one is now consumed.
            cursor = nextGroup;
            cursorInCarry = false;
            inputLeft = static_cast<uint16_t>(inputLeft - groupBytes);
            uint16_t size = codeWidth;
            if (inputLeft < codeWidth) {
                if (finalInput == 0) {
                    for (uint16_t i = 0; i < inputLeft; ++i) carry[i] = cursor[i];
                    state->carryCount = inputLeft;
                    inputLeft = 0;
                    resume = LzwResume::Carry;
                    goto pause;
                }
                if (inputLeft < 2) {
                    inputLeft = 0;
                    goto stop;
                }
                size = inputLeft;
            }
            nextGroup = cursor + size;
            groupBytes = size;
            bitOffset = 0;
            groupLimit = groupLimitFor(size, codeWidth);
            heldCode = takeCode(cursor, bitOffset, codeWidth);
        }
        continue;

    completeCarry : {
        uint16_t carried = state->carryCount;
        const uint16_t need = static_cast<uint16_t>(codeWidth - carried);
        uint16_t size = codeWidth;
        if (need > inputLeft) {
            for (uint16_t i = 0; i < inputLeft; ++i) carry[carried + i] = input[i];
            carried = static_cast<uint16_t>(carried + inputLeft);
            state->carryCount = carried;
            groupBytes = inputLeft;
            if (finalInput == 0) {
                inputLeft = 0;
                resume = LzwResume::Carry;
                goto pause;
            }
            if (carried < 2) {
                inputLeft = 0;
                goto stop;
            }
            size = carried;
            nextGroup = input + static_cast<ptrdiff_t>(inputLeft);
        } else {
            for (uint16_t i = 0; i < need; ++i) carry[carried + i] = input[i];
            groupBytes = need;
            nextGroup = input + static_cast<ptrdiff_t>(need);
        }
        cursor = carry;
        cursorInCarry = true;
        bitOffset = 0;
        groupLimit = groupLimitFor(size, codeWidth);
        heldCode = takeCode(cursor, bitOffset, codeWidth);
    }
    }

damaged:
    inputLeft = 0;
    finalInput = 1;
stop:
    if (inputLeft == 0 && finalInput != 0) {
        outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
        return STEP_DONE;
    }
    resume = LzwResume::HeldCode;

pause : {
    const uint16_t consumed = static_cast<uint16_t>(inputCount - inputLeft);
    const FarPtr<const uint8_t> unconsumed = input + consumed;
    state->stackDepth = stackDepth;
    state->firstByte = firstByte;
    state->heldCode = heldCode;
    state->previousCode = previousCode;
    state->lastByte = rule.lastByte;
    state->repeatCount = rule.repeatCount;
    state->escapePending = rule.escapePending;
    state->codeWidth = codeWidth;
    state->maxCode = maxCode;
    state->groupLimit = groupLimit;
    state->bitOffset = bitOffset;
    state->nextFree = nextFree;
    state->groupBytes = groupBytes;
    if (resume != LzwResume::Carry) {
        state->groupCursor = cursorInCarry ? CURSOR_IN_CARRY | static_cast<uint32_t>(cursor - carry)
                                           : static_cast<uint32_t>(cursor - unconsumed);
        state->nextGroupStart = static_cast<uint32_t>(nextGroup - unconsumed);
    }
    state->resumeState = static_cast<uint16_t>(resume);
    inputCount = consumed;
    outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
    return STEP_MORE;
}
}

}  // namespace

StepResult lzwStep(FarPtr<const uint8_t> input, uint16_t& inputCount, FarPtr<uint8_t> output, uint16_t& outputCount,
                   FarPtr<LzwState> state, uint16_t finalInput) {
#if defined(SFX_DOS16)
    return stepWith<StepKind::Compact>(input, inputCount, output, outputCount, state, finalInput);
#else
    const OutputKeeper kept(output, outputCount);
    const StepResult result =
        state->runLengthStage != 0
            ? stepWith<StepKind::WithStage>(input, inputCount, output, outputCount, state, finalInput)
            : stepWith<StepKind::WithoutStage>(input, inputCount, output, outputCount, state, finalInput);
    kept.restorePast(output, outputCount);
    return result;
#endif
}
