// validateHeader and readMemberHeader over arbitrary archive bytes, read
// through the host layer's DOS services from a file, walked as the stub's
// member loop walks them (without extracting).
//
// What must hold: a member is only ever reported with a valid header, method
// 1 to 10, read whole from the 29 bytes just before the file pointer; reads
// of a plain file raise no DOS error; and the walk ends, since every member
// moves it at least one header further.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "archive/header_reader.h"
#include "dos/context.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/memory.h"
#include "platform/host/host.h"
#include "startup/program_entry.h"

namespace {

// The archive's file, in a folder of the run's own; a host path, which the
// DOS layer takes as it is. The current folder is left alone, so that the
// corpus and artifact paths given to the fuzzer keep their meaning.
char folderPath[32];
char archivePath[64];

void removeWorkFiles() {
    unlink(archivePath);
    rmdir(folderPath);
}

void require(bool promise) {
    if (!promise) __builtin_trap();
}

void writeArchive(const uint8_t* data, size_t size) {
    FILE* file = fopen(archivePath, "wb");
    require(file != nullptr);
    require(size == 0 || fwrite(data, 1, size, file) == size);
    require(fclose(file) == 0);
}

void requireMemberAsRead(const uint8_t* data, size_t size) {
    const MemberHeader& header = context.header;
    require(validateHeader() == 1);
    require(header.marker == MEMBER_MARKER && header.method >= 1 && header.method <= MAX_METHOD);
    const uint32_t after = tellPosition(context.archiveHandle);
    require(after >= MEMBER_HEADER_SIZE && after <= size);
    require(memcmp(data + after - MEMBER_HEADER_SIZE, &header, MEMBER_HEADER_SIZE) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snprintf(folderPath, sizeof folderPath, "/tmp/sfx-fuzz-header-XXXXXX");
    require(mkdtemp(folderPath) != nullptr);
    snprintf(archivePath, sizeof archivePath, "%s/ARCHIVE.DAT", folderPath);
    atexit(removeWorkFiles);
    const char* argv[] = {"sfxstub", nullptr};
    host::initialise(1, argv, nullptr);
    const int nowhere = open("/dev/null", O_RDWR);
    host::initialiseConsole(nowhere, nowhere, false);

    // Memory as the stub's entry leaves it: its own block shrunk, so that
    // the input buffer can be carved from the rest.
    dos::resizeMemory(dos::programSegmentPrefix(), RESIDENT_PARAGRAPHS);
    const BufferBlock input = allocateBuffer(2);
    require(input.size != 0);
    context.inputSegment = input.segment;
    context.inputSize = input.size;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof(MemberHeader)) {
        MemberHeader first;
        memcpy(&first, data, sizeof first);
        const uint16_t valid = validateHeader(first);
        require(valid <= 1 && (valid == 0 || first.method <= MAX_METHOD));
    }

    writeArchive(data, size);
    const dos::DosResult opened = dos::openFile(archivePath, dos::ACCESS_READ);
    require(!opened.carry);
    context.archiveHandle = opened.value;
    context.exitLevel = EXIT_OK;

    uint32_t nextRecordPosition = 0;
    size_t members = 0;
    for (;;) {
        dos::moveFilePointer(context.archiveHandle, dos::SEEK_FROM_START, static_cast<int32_t>(nextRecordPosition));
        if (readMemberHeader() == 0) break;
        requireMemberAsRead(data, size);
        require(++members <= size / MEMBER_HEADER_SIZE);
        nextRecordPosition = tellPosition(context.archiveHandle) + context.header.packedSize;
    }
    require(context.exitLevel == EXIT_OK);
    host::flushConsole();
    dos::closeFile(context.archiveHandle);
    return 0;
}
