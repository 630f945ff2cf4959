#include "extract/decode_member.h"

#include "archive/records.h"
#include "dos/console.h"
#include "dos/context.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/int21.h"
#include "dos/messages.h"
#include "extract/crc16.h"
#include "extract/decoder_step.h"
#include "extract/method_table.h"
#include "extract/progress.h"

PendingOutput pendingOutput;

namespace {

// The working values of one decodeMember call.
struct DecodeLoop {
    uint16_t drawnCells;
    uint16_t runningCrc;
    uint32_t packedRead;
    uint32_t producedTotal;
    uint16_t inputPosition;
    uint16_t chunkLeft;
    uint16_t finalInput;
    StepResult stepDone;
};

void showBanner() {
    printString(MSG_EXPANDING);
    printString(context.header.name);
    printCharacter(' ');
    for (uint16_t cell = 0; cell < PROGRESS_WIDTH; ++cell) printCharacter(PROGRESS_EMPTY_CELL);
    for (uint16_t cell = 0; cell < PROGRESS_WIDTH; ++cell) printCharacter(CONSOLE_BACKSPACE);
}

// The member is damaged: the message goes over the bar.
uint16_t reportDamaged() {
    printLine(MSG_CRC_MISMATCH);
    raiseExitLevel(EXIT_DAMAGED);
    return 0;
}

uint16_t failWithDosError(uint16_t code) {
    reportDosError(code);
    return 0;
}

// Method 8 begins with its code-width ceiling, counted in packedSize. The
// byte is read into the InputBuffer, which the first chunk overwrites later.
// Its decoder is then set up with it.
uint16_t readCeiling(uint8_t& ceiling) {
    // With no packed bytes at all there is no ceiling to read; the byte
    // behind the header belongs to the next record.
    if (context.header.packedSize == 0) return reportDamaged();
    const dos::DosResult read = dos::readFile(context.archiveHandle, inputBuffer(), 1);
    if (read.carry) return failWithDosError(read.value);
    if (read.value == 0) return reportDamaged();
    ceiling = inputBuffer()[0];
    if (!ceilingIsAccepted(ceiling)) {
        printString(MSG_TOO_MANY_BITS);
        printNumber(ceiling);
        printCharacter(')');
        printString(MSG_LINE_END);
        raiseExitLevel(EXIT_DAMAGED);
        return 0;
    }
    // From here on packedSize counts the code stream alone; the walk has
    // already taken the next record's place from it.
    --context.header.packedSize;
    return 1;
}

// The member's method is one of the table's (the member loop has made sure).
uint16_t prepareDecoder(const MethodEntry& method) {
    uint8_t ceiling = 0;
    if (method.leadingCeiling && !readCeiling(ceiling)) return 0;
    if (method.init != nullptr) method.init(decoderStateArea(), ceiling);
    return 1;
}

// Reads the next chunk into the start of the InputBuffer. Once every packed
// byte has been read this asks for 0 bytes and gets none, so the step is
// called again with no input and finalInput set.
uint16_t readChunk(DecodeLoop& loop) {
    const uint32_t remaining = context.header.packedSize - loop.packedRead;
    const uint16_t asked = remaining < context.inputSize ? static_cast<uint16_t>(remaining) : context.inputSize;
    const dos::DosResult read = dos::readFile(context.archiveHandle, inputBuffer(), asked);
    if (read.carry) return failWithDosError(read.value);
    loop.inputPosition = 0;
    loop.packedRead += read.value;
    loop.finalInput = (read.value == 0 || loop.packedRead == context.header.packedSize) ? 1 : 0;
    loop.chunkLeft = read.value;
    return 1;
}

// What one pass over the rest of the chunk did.
struct Piece {
    dos::FarPtr<const uint8_t> produced;
    uint16_t producedCount;
    uint16_t consumedCount;
};

// Stored bytes go out straight from the InputBuffer, one write per chunk.
uint16_t passStored(DecodeLoop& loop, Piece& piece) {
    piece.produced = inputBuffer() + loop.inputPosition;
    pendingOutput.block = piece.produced;
    pendingOutput.outputFill = loop.chunkLeft;
    const uint16_t written = flushOutput();
    if (written != FLUSH_OK) return failWithDosError(written);
    piece.producedCount = piece.consumedCount = loop.chunkLeft;
    loop.stepDone = static_cast<StepResult>(loop.finalInput);
    return 1;
}

// One decoder call on the rest of the chunk, into the OutputBuffer behind
// what is already pending there.
uint16_t passThroughDecoder(DecodeLoop& loop, Piece& piece, MethodStep step) {
    uint16_t offered = 0;
    const uint16_t flushed = makeOutputSpace(offered);
    if (flushed != FLUSH_OK) return failWithDosError(flushed);
    const dos::FarPtr<uint8_t> output = outputBuffer() + pendingOutput.outputFill;
    piece.consumedCount = loop.chunkLeft;
    piece.producedCount = offered;
    loop.stepDone = step(inputBuffer() + loop.inputPosition, piece.consumedCount, output, piece.producedCount,
                         decoderStateArea(), loop.finalInput);
    piece.produced = output;
    pendingOutput.outputFill = static_cast<uint16_t>(pendingOutput.outputFill + piece.producedCount);
    loop.inputPosition = static_cast<uint16_t>(loop.inputPosition + piece.consumedCount);
    return 1;
}

// Runs the chunk through the decoder, at least once even when it is empty,
// bringing the CRC and the bar up to date after every call.
uint16_t processChunk(DecodeLoop& loop, MethodStep step) {
    do {
        Piece piece = {};
        if (!(step == nullptr ? passStored(loop, piece) : passThroughDecoder(loop, piece, step))) return 0;
        loop.runningCrc = crc16Update(loop.runningCrc, piece.producedCount, piece.produced);
        loop.producedTotal += piece.producedCount;
        updateProgress(loop.drawnCells, PROGRESS_WIDTH, context.header.expandedSize, loop.producedTotal);
        loop.chunkLeft = static_cast<uint16_t>(loop.chunkLeft - piece.consumedCount);
        // A step that has finished is not called again, whatever it left.
    } while (loop.chunkLeft != 0 && loop.stepDone != STEP_DONE);
    return 1;
}

// Steps back over the bar, checks the CRC and writes what is still pending.
uint16_t finishMember(const DecodeLoop& loop) {
    for (uint16_t cell = 0; cell < loop.drawnCells; ++cell) printCharacter(CONSOLE_BACKSPACE);
    // On a mismatch the bytes still pending are dropped, never written.
    if (loop.runningCrc != context.header.crc) return reportDamaged();
    const uint16_t written = flushOutput();
    if (written != FLUSH_OK) return failWithDosError(written);
    printLine(MSG_FINISHED);
    return 1;
}

}  // namespace

uint16_t makeOutputSpace(uint16_t& offered) {
    uint16_t space = static_cast<uint16_t>(context.outputSize - pendingOutput.outputFill);
    if (space <= FLUSH_MARGIN) {
        const uint16_t written = flushOutput();
        if (written != FLUSH_OK) return written;
        space = context.outputSize;
    }
    offered = space < STEP_OUTPUT_LIMIT ? space : STEP_OUTPUT_LIMIT;
    return FLUSH_OK;
}

uint16_t flushOutput() {
    const uint16_t asked = pendingOutput.outputFill;
    // Nothing pending (an empty buffer, the end of a stored member): nothing
    // to ask DOS, and nothing changes.
    if (asked == 0) return FLUSH_OK;
    const dos::DosResult write = dos::writeFile(context.outputHandle, pendingOutput.block, asked);
    if (write.carry) {
        pendingOutput.outputFill = 0;
        return write.value;
    }
    // A short count is how DOS tells that the disk is full.
    if (write.value < asked) return SHORT_WRITE_ERROR;
    pendingOutput.outputFill = 0;
    return FLUSH_OK;
}

uint16_t decodeMember() {
    showBanner();
    DecodeLoop loop = {};
    const MethodEntry& method = *findMethod(context.header.method);
    if (!prepareDecoder(method)) return 0;
    pendingOutput.block = outputBuffer();
    pendingOutput.outputFill = 0;
    do {
        if (!readChunk(loop)) return 0;
        if (!processChunk(loop, method.step)) return 0;
    } while (loop.stepDone != STEP_DONE);
    return finishMember(loop);
}
