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
// The step is a resumable state machine over the AdaptiveState record: the
// scalar fields are worked on in locals (adaptive::Work) loaded on entry and
// stored back at the one exit, the tables are used in place. Where a new code
// begins, the host build hands the fields to its fast path
// (decoders/adaptive_fast.h), which takes codes on for as long as the input
// holds a whole code and the output space its string, and leaves the record
// as this step would; the real-mode build has no fast path.

#include "decoders/adaptive.h"

#include "decoders/adaptive_codes.h"
#include "decoders/adaptive_fast.h"
#include "decoders/run_length.h"

using dos::FarPtr;
using namespace adaptive;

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
    const FarPtr<uint8_t> history = Tables(state).historyWindow();
    for (uint16_t i = 0; i < ADAPTIVE_HISTORY_SIZE; ++i) history[i] = 0;
}

namespace {

inline uint16_t lowBits(uint16_t value, int16_t count) {
    return static_cast<uint16_t>(value & ((1u << count) - 1u));
}

inline void consumeByte(Work& w) {
    ++w.in;
    --w.inputLeft;
}

}  // namespace

StepResult adaptiveStep(FarPtr<const uint8_t> input, uint16_t& inputCount, FarPtr<uint8_t> output,
                        uint16_t& outputCount, FarPtr<AdaptiveState> state, uint16_t finalInput) {
    Work w;
    w.in = input;
    w.inputLeft = inputCount;
    w.out = output;
    w.spaceLeft = outputCount;
    w.codeWidth = state->codeWidth;
    w.widthLimit = state->widthLimit;
    w.mode = state->mode;
    w.lastEntry = state->lastEntry;
    w.firstByte = state->firstByte;
    w.previousCode = state->previousCode;
    w.currentCode = state->currentCode;
    w.scanPosition = state->scanPosition;
    w.stackDepth = state->stackDepth;
    w.referenceCount = state->referenceCount;
    w.historyIndex = state->historyIndex;
    w.rule = RunLengthState{state->escapePending, state->lastByte, state->repeatCount};
    w.bitPosition = state->bitPosition;
    w.selectorBit = state->selectorBit;
    w.bitCount = state->bitCount;
    const Tables t(state);
    const bool noMoreInput = (finalInput & 0xFF) != 0;
    StepResult result = STEP_MORE;
    AdaptiveResume where = AdaptiveResume::NEXT_CODE;

    switch (static_cast<AdaptiveResume>(state->resumeState)) {
    case AdaptiveResume::NEXT_CODE:
    nextCode:
        // Step 2: a new code, if there is space for its string.
        if (w.spaceLeft == 0) {
            if (w.inputLeft == 0 && noMoreInput) result = STEP_DONE;
            goto leave;
        }
        switch (adaptiveFastCodes(state, w)) {
        case AdaptiveFast::ReadCode:
            break;
        case AdaptiveFast::CodesTaken:
            goto nextCode;
        case AdaptiveFast::CodeRead:
            goto codeComplete;
        case AdaptiveFast::StringStacked:
            goto writeString;
        }
        w.bitCount = w.codeWidth;
        if (w.mode == MODE_SHARED) goto codeBits;
        [[fallthrough]];

    case AdaptiveResume::SELECTOR:
        // Step 2.2: the selector bit; 0 means an 8-bit literal follows.
        if (w.inputLeft == 0) {
            where = AdaptiveResume::SELECTOR;
            goto needInput;
        }
        w.selectorBit = static_cast<uint16_t>(*w.in & (1u << w.bitPosition));
        if (w.selectorBit == 0) w.bitCount = 8;
        if (++w.bitPosition == 8) {
            w.bitPosition = 0;
            consumeByte(w);
        }
        [[fallthrough]];

    case AdaptiveResume::CODE_BITS:
    codeBits : {
        // Step 2.3: the code's first bits, all of it if it ends in this byte.
        if (w.inputLeft == 0) {
            where = AdaptiveResume::CODE_BITS;
            goto needInput;
        }
        const int16_t available = static_cast<int16_t>(8 - w.bitPosition);
        if (available > w.bitCount) {
            w.currentCode = static_cast<int16_t>(lowBits(static_cast<uint16_t>(*w.in >> w.bitPosition), w.bitCount));
            w.bitPosition = static_cast<int16_t>(w.bitPosition + w.bitCount);
            goto codeComplete;
        }
        w.currentCode = static_cast<int16_t>(*w.in >> w.bitPosition);
        consumeByte(w);
        w.bitPosition = static_cast<int16_t>(w.bitCount - available);  // bits still wanted
        w.bitCount = available;                                        // bits held
        if (w.bitPosition < 8) goto codeTail;
    }
        [[fallthrough]];

    case AdaptiveResume::CODE_BYTE:
        // Step 2.4: a whole further byte of the code.
        if (w.inputLeft == 0) {
            where = AdaptiveResume::CODE_BYTE;
            goto needInput;
        }
        w.currentCode = static_cast<int16_t>(w.currentCode | *w.in << w.bitCount);
        consumeByte(w);
        w.bitCount = static_cast<int16_t>(w.bitCount + 8);
        w.bitPosition = static_cast<int16_t>(w.bitPosition - 8);
        [[fallthrough]];

    case AdaptiveResume::CODE_TAIL:
    codeTail:
        // Step 2.5: the code's last bits, from a byte that stays unconsumed
        // (bitPosition of its bits are then used).
        if (w.bitPosition != 0) {
            if (w.inputLeft == 0) {
                where = AdaptiveResume::CODE_TAIL;
                goto needInput;
            }
            w.currentCode = static_cast<int16_t>(w.currentCode | lowBits(*w.in, w.bitPosition) << w.bitCount);
        }

    codeComplete : {
        // Steps 3 and 4: the code value, then its string onto decodeStack.
        w.currentCode = codeValue(static_cast<uint16_t>(w.currentCode), w.mode, w.selectorBit);
        if (w.currentCode == END_CODE) goto endOfData;
        if (w.previousCode == 0) {
            // The first code of a member. A run before any plain byte
            // repeats 0 rather than what an earlier member left here.
            w.rule.lastByte = 0;
            w.rule.repeatCount = 0;
        }
        w.stackDepth = walkString(t, w.currentCode, w.lastEntry, w.firstByte).depth;
        if (w.stackDepth == 0) goto endOfData;
        goto writeString;
    }

    case AdaptiveResume::RUN:
        // Step 5: the copies of a run still owed, then the rest of the string.
        runLengthWriteOwed(w.rule, w.out, w.spaceLeft);
        if (w.rule.repeatCount != 0) {
            where = AdaptiveResume::RUN;
            goto leave;
        }
        [[fallthrough]];

    case AdaptiveResume::STRING:
    writeString:
        // Step 5: the string off the stack through the run-length rule. A
        // take that leaves copies owed has used up the space.
        while (w.stackDepth != 0 && w.spaceLeft != 0) runLengthTake(w.rule, t.stack(--w.stackDepth), w.out, w.spaceLeft);
        if (w.rule.repeatCount != 0) {
            where = AdaptiveResume::RUN;
            goto leave;
        }
        if (w.stackDepth != 0) {
            where = AdaptiveResume::STRING;
            goto leave;
        }
        // Step 6: the whole string is out, the table update follows.
        updateTable(t, w, scanRing);
        goto nextCode;
    }
    // No other resume state is ever stored.

endOfData:
    // The member's data ends here: everything offered counts as consumed.
    w.inputLeft = 0;
    result = STEP_DONE;
    goto leave;

needInput:
    // The step needs a bit of another input byte and none is left.
    if (noMoreInput) result = STEP_DONE;

leave:
    // Step 7: the counts; on a return of 0 the scalars with the place to
    // carry on.
    inputCount = static_cast<uint16_t>(inputCount - w.inputLeft);
    outputCount = static_cast<uint16_t>(outputCount - w.spaceLeft);
    if (result == STEP_DONE) return STEP_DONE;
    state->codeWidth = w.codeWidth;
    state->widthLimit = w.widthLimit;
    state->mode = w.mode;
    state->lastEntry = w.lastEntry;
    state->firstByte = w.firstByte;
    state->previousCode = w.previousCode;
    state->currentCode = w.currentCode;
    state->scanPosition = w.scanPosition;
    state->stackDepth = w.stackDepth;
    state->referenceCount = w.referenceCount;
    state->historyIndex = w.historyIndex;
    state->escapePending = w.rule.escapePending;
    state->repeatCount = w.rule.repeatCount;
    state->lastByte = w.rule.lastByte;
    state->bitPosition = w.bitPosition;
    state->selectorBit = w.selectorBit;
    state->bitCount = w.bitCount;
    state->resumeState = static_cast<uint16_t>(where);
    return STEP_MORE;
}
