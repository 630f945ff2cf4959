#include "extract/member_file.h"

#include <string.h>

#include "archive/records.h"
#include "dos/console.h"
#include "dos/context.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/messages.h"
#include "extract/decode_member.h"
#include "extract/method_table.h"

namespace {

// The existence test's own disk transfer area: only whether the search found
// a file is used, never what it put here.
uint8_t searchArea[dos::DISK_TRANSFER_AREA_SIZE];

// The member is not re-created: the run does not end at level 0.
void reportUnsupported(uint8_t method) {
    printString(MSG_COMPRESSION_TYPE);
    printNumber(method);
    printLine(MSG_NOT_SUPPORTED);
    raiseExitLevel(EXIT_DAMAGED);
}

// A skipped member that could not be created safely counts as damaged.
void reportSkipped(const char* message, const char* what) {
    printString(message);
    printLine(what);
    raiseExitLevel(EXIT_DAMAGED);
}

// prefix and name into path; 0 when they would not fit with the NUL.
uint16_t buildTargetPath(const char* prefix, const char* name, char (&path)[TARGET_PATH_SIZE]) {
    const size_t prefixLength = strlen(prefix);
    const size_t nameLength = strlen(name);
    if (prefixLength + nameLength >= TARGET_PATH_SIZE) return 0;
    memcpy(path, prefix, prefixLength);
    memcpy(path + prefixLength, name, nameLength + 1);
    return 1;
}

// Find first with mask 7: read-only, hidden and system files count, a
// directory does not. The caller's disk transfer area is given back at once.
bool fileExists(const char* path) {
    const dos::FarPtr<uint8_t> saved = dos::getDiskTransferArea();
    dos::setDiskTransferArea(dos::FarPtr<uint8_t>(searchArea));
    const bool found = !dos::findFirst(path, dos::ATTRIBUTES_FILES).carry;
    dos::setDiskTransferArea(saved);
    return found;
}

// Creates the file, has it filled, stamps and closes it, and deletes it
// again when the expansion failed.
void writeMemberFile(const char* path) {
    const int32_t handle = createFile(path);
    if (handle == NO_HANDLE) return;  // already reported
    context.outputHandle = static_cast<uint16_t>(handle);
    const uint16_t decoded = decodeMember();
    // The outcomes of these three calls change nothing that follows.
    dos::setFileDateTime(context.outputHandle, context.header.fileDate, context.header.fileTime);
    dos::closeFile(context.outputHandle);
    if (decoded == 0) dos::deleteFile(path);
}

}  // namespace

bool isPlainFileName(const char* name) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || *c == ':') return false;
    return true;
}

uint16_t askYesNo() {
    printString(MSG_YES_NO);
    uint16_t answer = 0;
    for (;;) {
        const dos::KeyResult key = dos::readKeyWithEcho();
        // With nobody left to answer, the file is kept.
        if (key.endOfInput) break;
        if (key.key == 'Y' || key.key == 'y') {
            answer = 1;
            break;
        }
        if (key.key == 'N' || key.key == 'n') break;
    }
    printString(MSG_LINE_END);
    return answer;
}

void extractMember(const char* destinationPrefix) {
    const MemberHeader& header = context.header;
    if (findMethod(header.method) == nullptr) {
        reportUnsupported(header.method);
        return;
    }
    // The name must not climb out of the destination or into another drive.
    if (!isPlainFileName(header.name)) {
        reportSkipped(MSG_UNSAFE_NAME, header.name);
        return;
    }
    char targetPath[TARGET_PATH_SIZE];
    // Start-up keeps the prefix short enough; this only guards the buffer.
    if (!buildTargetPath(destinationPrefix, header.name, targetPath)) {
        printLine(MSG_PREFIX_TOO_LONG);
        raiseExitLevel(EXIT_DAMAGED);
        return;
    }
    // Truncating our own file would destroy the rest of the archive.
    if (dos::namesOpenFile(targetPath, context.archiveHandle)) {
        reportSkipped(MSG_NAMES_ARCHIVE, targetPath);
        return;
    }
    if (fileExists(targetPath)) {
        printString(targetPath);
        printString(MSG_EXISTS_OVERWRITE);
        if (!askYesNo()) return;
    }
    writeMemberFile(targetPath);
}
