/*
 * Joins the record walk to the stub: a source that reads the archive through DOS, a sink that
 * reports on the console, and the checks that judge a header. The walk fills context.header in
 * place, so a member handler finds the current header there. resetHeader clears what the last
 * record left before validateHeader judges the next one.
 */
#include "archive/header_reader.h"

#include <string.h>

#include "archive/record_walk.h"
#include "dos/console.h"
#include "dos/context.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/messages.h"

namespace {

constexpr uint16_t EXTENSION_LIMIT = 4;  // the dot and three characters

// The stub's own file, through DOS.
struct OwnFileSource {
    // A DOS error is reported here and ends the walk.
    bool read(dos::FarPtr<uint8_t> into, uint16_t count, uint16_t& got) {
        const dos::DosResult result = dos::readFile(context.archiveHandle, into, count);
        if (result.carry) {
            reportDosError(result.value);
            return false;
        }
        got = result.value;
        return true;
    }
    void moveTo(uint32_t place) {
        // The cast only changes the type: a place of FFFFFFFEh is passed as -2.
        dos::moveFilePointer(context.archiveHandle, dos::SEEK_FROM_START, static_cast<int32_t>(place));
    }
    uint32_t place() { return tellPosition(context.archiveHandle); }
};

// The console, and the member loop's handler.
struct ConsoleSink {
    MemberHandler handleMember;
    const void* data;

    // The InputBuffer: the first chunk of the next member overwrites it.
    dos::FarPtr<uint8_t> commentArea() { return inputBuffer(); }
    // The length goes unused because the walk has put a NUL behind the text.
    void comment(dos::FarPtr<uint8_t> text, uint16_t, uint32_t) { printLine(dos::FarPtr<const uint8_t>(text)); }
    // Whatever the walk skips or never reaches is not on disk.
    void badHeader(uint32_t) {
        printLine(MSG_BAD_HEADER);
        raiseExitLevel(EXIT_DAMAGED);
    }
    void skipped(uint32_t count, uint32_t) {
        printString(MSG_SKIPPED);
        printNumber(count);
        printLine(MSG_SKIPPED_BYTES);
    }
    bool member(uint32_t dataPlace) { return handleMember(data, dataPlace); }
    void end(uint32_t) {}
};

}  // namespace

void walkArchiveRecords(uint32_t start, MemberHandler handleMember, const void* data) {
    OwnFileSource source;
    ConsoleSink sink{handleMember, data};
    walkRecords(source, sink, context.header, start);
}

// The fill exposes a short read: a header cut inside its name has FFh where validateName needs a
// character or the NUL.
void resetHeader(MemberHeader& header) {
    header.marker = 0;
    header.method = 0xFF;
    memset(reinterpret_cast<uint8_t*>(&header) + recordwalk::RECORD_KIND_SIZE, 0xFF, recordwalk::HEADER_REST_SIZE);
}

bool validateName(const char (&name)[NAME_FIELD_SIZE]) {
    uint16_t length = 0;
    while (length < MAX_NAME_LENGTH) {
        const uint8_t character = static_cast<uint8_t>(name[length]);
        if (character <= 0x20 || character >= 0x7F) break;
        ++length;
    }
    // length is at most 12 here, the last index of the field.
    if (name[length] != '\0') return false;

    uint16_t dot = 0;
    while (dot < length && name[dot] != '.') ++dot;
    // With no dot the difference is 0. README.TXT gives 10 - 6 = 4 and passes; A.HTML gives 6 - 1
    // = 5 and fails.
    if (length - dot > EXTENSION_LIMIT) return false;
    for (uint16_t i = static_cast<uint16_t>(dot + 1); i < length; ++i)
        if (name[i] == '.') return false;
    return true;
}

uint16_t validateHeader(const MemberHeader& header) {
    if (header.method > MAX_METHOD) return 0;
    // Comes before the size and name checks, since an end record needs only its first two bytes.
    if (header.method == METHOD_END) return 1;
    if ((header.packedSize & 0x80000000u) != 0) return 0;
    if ((header.expandedSize >> 16) > EXPANDED_SIZE_HIGH_LIMIT) return 0;
    return validateName(header.name) ? 1 : 0;
}
