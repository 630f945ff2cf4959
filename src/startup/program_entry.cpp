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

bool isWordByte(uint8_t character) {
    return character > 0x20;  // unsigned: bytes 80h to FFh belong to the word
}

bool endsPrefix(uint8_t character) {
    return character == '\\' || character == ':';
}

// The member loop's step: the member is extracted, and the walk goes on
// unless that ended in exit level 2 or above.
bool extractAndGoOn(const void* destinationPrefix, uint32_t) {
    extractMember(static_cast<const char*>(destinationPrefix));
    return context.exitLevel < EXIT_NO_MEMORY;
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

    walkArchiveRecords(locator.archiveOffset, extractAndGoOn, destinationPrefix);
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
