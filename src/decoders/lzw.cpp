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
// Where a new code begins, the host build hands the step's fields to its
// fast path (decoders/lzw_fast.h), which takes codes on for as long as the
// input holds their groups and the output space their strings, and leaves
// the record as this step would; the real-mode build has no fast path.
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

#include "decoders/lzw_codes.h"
#include "decoders/lzw_fast.h"
#include "decoders/run_length.h"

using dos::FarPtr;
using lzw::LITERAL_CODES;

namespace {

// Where the next call carries on. The values are those of resumeState.
enum class LzwResume : uint16_t {
    Start = LZW_RESUME_START,         // fresh state: waits for the first input, to clear and read the first group
    Stack = LZW_RESUME_STACK,         // waits for output space to write the rest of decodeStack
    Repeat = LZW_RESUME_REPEAT,       // waits for output space to write the run-length copies still owed
    Carry = LZW_RESUME_CARRY,         // waits for input to complete the group collected in carryArea
    HeldCode = LZW_RESUME_HELD_CODE,  // waits for output space to process heldCode
};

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
    for (uint16_t entry = LITERAL_CODES; entry-- > 0;) {
        state->prefixTable[entry] = 0;
        state->suffixTable[entry] = static_cast<uint8_t>(entry);
    }
    state->ceiling = ceiling;
}

StepResult lzwStep(FarPtr<const uint8_t> input, uint16_t& inputCount, FarPtr<uint8_t> output, uint16_t& outputCount,
                   FarPtr<LzwState> state, uint16_t finalInput) {
    lzw::Work w;
    w.stackDepth = state->stackDepth;
    w.firstByte = static_cast<uint8_t>(state->firstByte);
    w.heldCode = state->heldCode;
    w.previousCode = state->previousCode;
    w.rule = RunLengthState{state->escapePending, state->lastByte, state->repeatCount};
    w.runLengthStage = state->runLengthStage != 0;
    w.codeWidth = state->codeWidth;
    w.maxCode = state->maxCode;
    w.tableLimit = state->tableLimit;
    w.groupLimit = state->groupLimit;
    w.bitOffset = state->bitOffset;
    w.nextFree = state->nextFree;
    w.groupBytes = state->groupBytes;
    w.ceiling = state->ceiling;
    LzwResume resume = static_cast<LzwResume>(state->resumeState);
    w.inputLeft = inputCount;
    w.spaceLeft = outputCount;
    w.out = output;
    w.cursorInCarry = false;

    const FarPtr<uint8_t> carry = lzw::fieldBytes(state, offsetof(LzwState, carryArea));
    const FarPtr<uint8_t> stackBase = lzw::fieldBytes(state, offsetof(LzwState, decodeStack));
    const FarPtr<uint8_t> stackEnd = stackBase + LZW_TABLE_ENTRIES;

    if (resume == LzwResume::Stack || resume == LzwResume::Repeat || resume == LzwResume::HeldCode) {
        const uint32_t storedCursor = state->groupCursor;
        w.cursorInCarry = (storedCursor & lzw::CURSOR_IN_CARRY) != 0;
        w.cursor = w.cursorInCarry ? FarPtr<const uint8_t>(carry + static_cast<ptrdiff_t>(storedCursor & 0xFFu))
                                   : input + static_cast<ptrdiff_t>(storedCursor);
        w.nextGroup = input + static_cast<ptrdiff_t>(state->nextGroupStart);
    }

    switch (resume) {
    case LzwResume::Start:
        w.nextGroup = input;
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
        if (w.spaceLeft == 0) goto stop;
        if (w.heldCode == CLEAR_CODE) {
            for (uint16_t entry = 0; entry < LITERAL_CODES; ++entry) state->prefixTable[entry] = 0;
            w.nextFree = LITERAL_CODES;
            w.groupLimit = 0;
            w.codeWidth = INITIAL_CODE_WIDTH;
            w.maxCode = 511;
            goto readCode;
        }

        {
            // The string of heldCode onto decodeStack, last byte first.
            FarPtr<uint8_t> top = stackBase;
            uint16_t c = w.heldCode;
            if (c >= w.nextFree) {
                *top++ = w.firstByte;
                c = w.previousCode;
                if (c >= w.nextFree) goto damaged;
            }
            c = lzw::walkChain(state, c, static_cast<size_t>(stackEnd - top), [&](uint8_t b) { *top++ = b; });
            if (c >= LITERAL_CODES || top == stackEnd) goto damaged;
            w.firstByte = static_cast<uint8_t>(c);  // entries below 256 are their own byte
            *top++ = w.firstByte;
            w.stackDepth = static_cast<uint16_t>(top - stackBase);
            lzw::makeEntry(state, w);
            w.previousCode = w.heldCode;
        }

    writeStack:
        if (!w.runLengthStage) {
            const uint16_t count = w.stackDepth < w.spaceLeft ? w.stackDepth : w.spaceLeft;
            FarPtr<const uint8_t> top = stackBase + (w.stackDepth - 1);
            for (uint16_t i = 0; i < count; ++i) w.out[i] = top[-static_cast<ptrdiff_t>(i)];
            w.out += count;
            w.spaceLeft = static_cast<uint16_t>(w.spaceLeft - count);
            w.stackDepth = static_cast<uint16_t>(w.stackDepth - count);
            if (w.stackDepth != 0) {
                resume = LzwResume::Stack;
                goto pause;
            }
        } else {
            while (w.stackDepth != 0) {
                if (w.spaceLeft == 0) {
                    resume = LzwResume::Stack;
                    goto pause;
                }
                {
                    const uint8_t b = stackBase[--w.stackDepth];
                    // Only a count byte other than 0 starts a run: repeatCount
                    // holds nothing before the first one.
                    const bool startsRun = w.rule.escapePending != 0 && b != 0;
                    runLengthTake(w.rule, b, w.out, w.spaceLeft);
                    if (!startsRun) continue;
                }
            writeOwed:
                runLengthWriteOwed(w.rule, w.out, w.spaceLeft);
                if (w.rule.repeatCount != 0) {
                    resume = LzwResume::Repeat;
                    goto pause;
                }
            }
        }

    readCode:
        // A new code begins. The fast path may take codes on from here, and
        // leaves either the next code to read, or one read and held, or
        // the rest of the last code's string waiting on decodeStack (in
        // method 8 perhaps behind copies of a run still owed).
        switch (lzwFastCodes(state, w)) {
        case LzwFast::ReadCode:
            break;
        case LzwFast::CodeHeld:
            continue;
        case LzwFast::StringStacked:
            goto writeStack;
        case LzwFast::RunOwed:
            goto writeOwed;
        }
        if (w.bitOffset < w.groupLimit) {
            w.heldCode = lzw::takeCode(w.cursor, w.bitOffset, w.codeWidth);
            continue;
        }
        {
            // A new group: the previous one is now consumed.
            w.cursor = w.nextGroup;
            w.cursorInCarry = false;
            w.inputLeft = static_cast<uint16_t>(w.inputLeft - w.groupBytes);
            uint16_t size = w.codeWidth;
            if (w.inputLeft < w.codeWidth) {
                if (finalInput == 0) {
                    for (uint16_t i = 0; i < w.inputLeft; ++i) carry[i] = w.cursor[i];
                    state->carryCount = w.inputLeft;
                    w.inputLeft = 0;
                    resume = LzwResume::Carry;
                    goto pause;
                }
                if (w.inputLeft < 2) {
                    w.inputLeft = 0;
                    goto stop;
                }
                size = w.inputLeft;
            }
            w.nextGroup = w.cursor + size;
            w.groupBytes = size;
            w.bitOffset = 0;
            w.groupLimit = lzw::groupLimitFor(size, w.codeWidth);
            w.heldCode = lzw::takeCode(w.cursor, w.bitOffset, w.codeWidth);
        }
        continue;

    completeCarry : {
        uint16_t carried = state->carryCount;
        const uint16_t need = static_cast<uint16_t>(w.codeWidth - carried);
        uint16_t size = w.codeWidth;
        if (need > w.inputLeft) {
            for (uint16_t i = 0; i < w.inputLeft; ++i) carry[carried + i] = input[i];
            carried = static_cast<uint16_t>(carried + w.inputLeft);
            state->carryCount = carried;
            w.groupBytes = w.inputLeft;
            if (finalInput == 0) {
                w.inputLeft = 0;
                resume = LzwResume::Carry;
                goto pause;
            }
            if (carried < 2) {
                w.inputLeft = 0;
                goto stop;
            }
            size = carried;
            w.nextGroup = input + static_cast<ptrdiff_t>(w.inputLeft);
        } else {
            for (uint16_t i = 0; i < need; ++i) carry[carried + i] = input[i];
            w.groupBytes = need;
            w.nextGroup = input + static_cast<ptrdiff_t>(need);
        }
        w.cursor = carry;
        w.cursorInCarry = true;
        w.bitOffset = 0;
        w.groupLimit = lzw::groupLimitFor(size, w.codeWidth);
        w.heldCode = lzw::takeCode(w.cursor, w.bitOffset, w.codeWidth);
    }
    }

damaged:
    w.inputLeft = 0;
    finalInput = 1;
stop:
    if (w.inputLeft == 0 && finalInput != 0) {
        outputCount = static_cast<uint16_t>(outputCount - w.spaceLeft);
        return STEP_DONE;
    }
    resume = LzwResume::HeldCode;

pause : {
    const uint16_t consumed = static_cast<uint16_t>(inputCount - w.inputLeft);
    const FarPtr<const uint8_t> unconsumed = input + consumed;
    state->stackDepth = w.stackDepth;
    state->firstByte = w.firstByte;
    state->heldCode = w.heldCode;
    state->previousCode = w.previousCode;
    state->lastByte = w.rule.lastByte;
    state->repeatCount = w.rule.repeatCount;
    state->escapePending = w.rule.escapePending;
    state->codeWidth = w.codeWidth;
    state->maxCode = w.maxCode;
    state->groupLimit = w.groupLimit;
    state->bitOffset = w.bitOffset;
    state->nextFree = w.nextFree;
    state->groupBytes = w.groupBytes;
    if (resume != LzwResume::Carry) {
        state->groupCursor = w.cursorInCarry ? lzw::CURSOR_IN_CARRY | static_cast<uint32_t>(w.cursor - carry)
                                             : static_cast<uint32_t>(w.cursor - unconsumed);
        state->nextGroupStart = static_cast<uint32_t>(w.nextGroup - unconsumed);
    }
    state->resumeState = static_cast<uint16_t>(resume);
    inputCount = consumed;
    outputCount = static_cast<uint16_t>(outputCount - w.spaceLeft);
    return STEP_MORE;
}
}
