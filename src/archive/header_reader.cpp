#include "archive/header_reader.h"

#include <string.h>

#include "dos/console.h"
#include "dos/context.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/messages.h"

// There is no checksum over headers: validity is judged by the value limits
// alone, and a damaged stretch is skipped by scanning forward, one byte per
// read, for the next 1Ah that begins a valid header.

namespace {

constexpr uint16_t RECORD_KIND_SIZE = 2;                              // marker and method (or length)
constexpr uint16_t HEADER_REST_SIZE = MEMBER_HEADER_SIZE - RECORD_KIND_SIZE;  // 27
constexpr uint16_t CANDIDATE_REST_SIZE = MEMBER_HEADER_SIZE - 1;             // 28
constexpr uint16_t EXTENSION_LIMIT = 4;                               // the dot and three characters

dos::FarPtr<uint8_t> headerBytes() {
    return dos::FarPtr<uint8_t>(reinterpret_cast<uint8_t*>(&context.header));
}

// A DOS read into the current header or the input buffer; a DOS error is
// reported here and ends the walk.
bool readArchive(dos::FarPtr<uint8_t> into, uint16_t count, uint16_t& got) {
    const dos::DosResult result = dos::readFile(context.archiveHandle, into, count);
    if (result.carry) {
        reportDosError(result.value);
        return false;
    }
    got = result.value;
    return true;
}

void moveTo(uint32_t position) {
    // A failed move is not reported: the next read happens wherever the pointer stands.
    dos::moveFilePointer(context.archiveHandle, dos::SEEK_FROM_START, static_cast<int32_t>(position));
}

uint16_t memberOrEnd() {
    return context.header.method == METHOD_END ? 0 : 1;
}

// Shows the comment whose length byte has just been read.
bool showComment() {
    const dos::FarPtr<uint8_t> text = inputBuffer();
    uint16_t got = 0;
    if (!readArchive(text, context.header.method, got)) return false;
    text[got] = 0;
    printLine(dos::FarPtr<const uint8_t>(text));
    return true;
}

// Scans forward from one byte after recordStart for the next 1Ah that begins
// a valid header. Candidates may overlap: after a rejected one the scan goes
// on with the byte right after its 1Ah.
uint16_t resynchronise(uint32_t recordStart) {
    moveTo(recordStart + 1);
    for (;;) {
        uint8_t cell = 0;
        uint16_t got = 0;
        if (!readArchive(dos::FarPtr<uint8_t>(&cell), 1, got)) return 0;
        if (got == 0) return 0;
        if (cell != MEMBER_MARKER) continue;

        const uint32_t candidatePosition = tellPosition(context.archiveHandle);
        resetHeader();
        context.header.marker = MEMBER_MARKER;
        if (!readArchive(headerBytes() + 1, CANDIDATE_REST_SIZE, got)) return 0;
        if (validateHeader() == 0) {
            moveTo(candidatePosition);
            continue;
        }
        printString(MSG_SKIPPED);
        printNumber(candidatePosition - recordStart);
        printLine(MSG_SKIPPED_BYTES);
        return memberOrEnd();
    }
}

}  // namespace

void resetHeader() {
    context.header.marker = 0;
    context.header.method = 0xFF;
    memset(reinterpret_cast<uint8_t*>(&context.header) + RECORD_KIND_SIZE, 0xFF, HEADER_REST_SIZE);
}

bool validateName(const char (&name)[NAME_FIELD_SIZE]) {
    uint16_t length = 0;
    while (length < MAX_NAME_LENGTH) {
        const uint8_t character = static_cast<uint8_t>(name[length]);
        if (character <= 0x20 || character >= 0x7F) break;
        ++length;
    }
    if (name[length] != '\0') return false;

    uint16_t dot = 0;
    while (dot < length && name[dot] != '.') ++dot;
    if (length - dot > EXTENSION_LIMIT) return false;
    for (uint16_t i = static_cast<uint16_t>(dot + 1); i < length; ++i)
        if (name[i] == '.') return false;
    return true;
}

uint16_t validateHeader(const MemberHeader& header) {
    if (header.method > MAX_METHOD) return 0;
    if (header.method == METHOD_END) return 1;
    if ((header.packedSize & 0x80000000u) != 0) return 0;
    if ((header.expandedSize >> 16) > EXPANDED_SIZE_HIGH_LIMIT) return 0;
    return validateName(header.name) ? 1 : 0;
}

uint16_t validateHeader() {
    return validateHeader(context.header);
}

uint16_t readMemberHeader() {
    for (;;) {
        const uint32_t recordStart = tellPosition(context.archiveHandle);
        resetHeader();
        uint16_t got = 0;
        if (!readArchive(headerBytes(), RECORD_KIND_SIZE, got)) return 0;

        if (context.header.marker == COMMENT_MARKER) {
            if (!showComment()) return 0;
            continue;
        }
        if (context.header.marker == MEMBER_MARKER) {
            // Short reads are not compared: the reset state makes a cut
            // header invalid (or, with method 0, the end record).
            if (!readArchive(headerBytes() + RECORD_KIND_SIZE, HEADER_REST_SIZE, got)) return 0;
            if (validateHeader() != 0) return memberOrEnd();
        }
        // Whatever the walk skips or never reaches is not on disk.
        printLine(MSG_BAD_HEADER);
        raiseExitLevel(EXIT_DAMAGED);
        return resynchronise(recordStart);
    }
}
