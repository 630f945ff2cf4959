#include "startup/program_entry.h"

#include "archive/header_reader.h"
#include "archive/locator.h"
#include "decoders/adaptive.h"
#include "dos/console.h"
#include "dos/context.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/memory.h"
#include "dos/messages.h"
#include "extract/member_file.h"

namespace {

// The member name (at most 12 characters) and its NUL must still fit behind
// the prefix in the 80-byte target path.
constexpr uint16_t MAX_PREFIX_LENGTH = PREFIX_BUFFER_SIZE - MAX_NAME_LENGTH - 1;

// The next record's place once its 32-bit sum has wrapped: this place and the
// one after it lie beyond the end of any file the walk can read.
constexpr uint32_t BEYOND_ANY_FILE = 0xFFFFFFFEu;

bool isWordByte(uint8_t character) {
    return character > 0x20;  // unsigned: bytes 80h to FFh belong to the word
}

bool endsPrefix(uint8_t character) {
    return character == '\\' || character == ':';
}

}  // namespace

uint16_t parseCommandTail(dos::FarPtr<const uint8_t> tail, char (&prefix)[PREFIX_BUFFER_SIZE]) {
    prefix[0] = '\0';
    while (*tail != COMMAND_TAIL_END && !isWordByte(*tail)) ++tail;
    if (*tail == COMMAND_TAIL_END) return 1;

    uint16_t length = 0;
    while (isWordByte(tail[length])) ++length;
    const bool needsBackslash = !endsPrefix(tail[length - 1]);
    if (length + (needsBackslash ? 1 : 0) > MAX_PREFIX_LENGTH) return 0;

    for (uint16_t i = 0; i < length; ++i) prefix[i] = static_cast<char>(tail[i]);
    if (needsBackslash) prefix[length++] = '\\';
    prefix[length] = '\0';
    return 1;
}

void walkArchive(const char* destinationPrefix) {
    // One state area serves every method; it is taken whatever the archive holds.
    const uint16_t stateParagraphs = static_cast<uint16_t>((adaptiveStateSize() + PARAGRAPH_SIZE - 1) / PARAGRAPH_SIZE);
    const dos::MemoryResult state = dos::allocateMemory(stateParagraphs);
    if (state.carry) {
        reportNoMemory();
        return;
    }
    context.stateSegment = state.value;

    const BufferBlock input = allocateBuffer(2);
    if (input.size == 0) return;
    context.inputSegment = input.segment;
    context.inputSize = input.size;

    const BufferBlock output = allocateBuffer(1);
    if (output.size == 0) return;
    context.outputSegment = output.segment;
    context.outputSize = output.size;

    const ArchiveLocator locator = readArchiveLocator();
    const int32_t handle = openOwnFile(locator.ownName);
    if (handle == NO_HANDLE) return;
    context.archiveHandle = static_cast<uint16_t>(handle);

    uint32_t nextRecordPosition = locator.archiveOffset;
    do {
        dos::moveFilePointer(context.archiveHandle, dos::SEEK_FROM_START, static_cast<int32_t>(nextRecordPosition));
        if (readMemberHeader() == 0) return;
        // Taken before extraction: a method-8 member lowers packedSize in memory.
        const uint32_t dataStart = tellPosition(context.archiveHandle);
        nextRecordPosition = dataStart + context.header.packedSize;
        // A sum that wraps past 4 GiB names a place beyond the end of the
        // file; walking on from the wrapped position would meet the same
        // records again and again. The walk goes to the last places a file
        // pointer can take instead, where the header reader, as for any
        // place beyond the end, finds nothing (nor one byte further on for
        // its scan), reports a bad header and ends the walk.
        if (nextRecordPosition < dataStart) nextRecordPosition = BEYOND_ANY_FILE;
        extractMember(destinationPrefix);
    } while (context.exitLevel < EXIT_NO_MEMORY);
}

void programEntry() {
    static char destinationPrefix[PREFIX_BUFFER_SIZE];
    const uint16_t psp = dos::programSegmentPrefix();
    const uint16_t prefixFits = parseCommandTail(dos::farPointer(psp, COMMAND_TAIL_OFFSET), destinationPrefix);
    // Give the rest of conventional memory back; whether DOS agrees does not
    // matter, the allocations that follow succeed or fail by themselves.
    dos::resizeMemory(psp, RESIDENT_PARAGRAPHS);
    context.exitLevel = EXIT_OK;
    if (prefixFits == 0) {
        printLine(MSG_PREFIX_TOO_LONG);
        dos::terminate(EXIT_BAD_DESTINATION);
    }
    walkArchive(destinationPrefix);
    dos::terminate(context.exitLevel);
}
