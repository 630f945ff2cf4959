// The one record walk over arbitrary archive bytes, through both its users:
// the stub's (walkArchiveRecords, its own file read through the host
// layer's DOS services, what it meets shown on the console, members not
// extracted) and sfxkit's (visitRecords over the same bytes in memory).
//
// What must hold: a member is only ever reported with a valid header, method
// 1 to 10, read whole from the 29 bytes just before the file pointer; reads
// of a plain file raise no DOS error; the walk ends, since every member
// moves it at least one header further; and sfxkit's records of the same
// bytes name the same members at the same offsets and account for every
// byte the stub shows (comments, warnings, skip counts).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/header_reader.h"
#include "cli/archive_reader.h"
#include "dos/context.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/memory.h"
#include "dos/messages.h"
#include "fuzz_input.h"
#include "platform/host/host.h"
#include "startup/program_entry.h"

namespace {

using fuzzing::require;
using fuzzing::writeInputFile;

// The archive's file, in a folder of the run's own; a host path, which the
// DOS layer takes as it is. The current folder is left alone, so that the
// corpus and artifact paths given to the fuzzer keep their meaning.
char folderPath[32];
char archivePath[64];

void removeWorkFiles() {
    unlink(archivePath);
    rmdir(folderPath);
}

// The console, collected in memory so that each run's bytes can be compared.
int consoleFd = -1;

std::string takeConsole() {
    host::flushConsole();
    std::string shown;
    char buffer[4096];
    require(lseek(consoleFd, 0, SEEK_SET) == 0);
    for (ssize_t n; (n = read(consoleFd, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    require(ftruncate(consoleFd, 0) == 0 && lseek(consoleFd, 0, SEEK_SET) == 0);
    return shown;
}

// What the stub shows for sfxkit's records of a walk without extraction.
std::string shownFor(const std::vector<cli::ArchiveRecord>& records) {
    const std::string lineEnd = MSG_LINE_END;
    std::string shown;
    for (const cli::ArchiveRecord& record : records) {
        switch (record.kind) {
        case cli::ArchiveRecord::Kind::COMMENT:
            shown += cli::shownComment(record.text) + lineEnd;
            break;
        case cli::ArchiveRecord::Kind::BAD_HEADER:
            shown += MSG_BAD_HEADER + lineEnd;
            break;
        case cli::ArchiveRecord::Kind::SKIPPED:
            shown += MSG_SKIPPED + std::to_string(record.skipped) + MSG_SKIPPED_BYTES + lineEnd;
            break;
        case cli::ArchiveRecord::Kind::MEMBER:
        case cli::ArchiveRecord::Kind::END:
            break;
        }
    }
    return shown;
}

void requireSameWalk(const uint8_t* data, size_t size, const std::vector<uint32_t>& memberOffsets,
                     const std::string& shown) {
    const cli::Bytes file(data, data + size);
    cli::MemoryBytes bytes(file);
    std::vector<cli::ArchiveRecord> records;
    cli::visitRecords(bytes, cli::ArchiveLocation{cli::Container::PLAIN, 0},
                      [&](const cli::ArchiveRecord& record) { records.push_back(record); });
    std::vector<uint32_t> offsets;
    for (const cli::ArchiveRecord& record : records)
        if (record.kind == cli::ArchiveRecord::Kind::MEMBER) offsets.push_back(record.offset);
    require(offsets == memberOffsets);
    require(shownFor(records) == shown);
}

void requireMemberAsRead(const uint8_t* data, size_t size) {
    const MemberHeader& header = context.header;
    require(validateHeader(header) == 1);
    require(header.marker == MEMBER_MARKER && header.method >= 1 && header.method <= MAX_METHOD);
    const uint32_t after = tellPosition(context.archiveHandle);
    require(after >= MEMBER_HEADER_SIZE && after <= size);
    require(memcmp(data + after - MEMBER_HEADER_SIZE, &header, MEMBER_HEADER_SIZE) == 0);
}

// The stub's walk of one input: what each member's header was read from.
struct StubWalk {
    const uint8_t* data;
    size_t size;
    std::vector<uint32_t> memberOffsets;
};

bool recordMember(const void* walk, uint32_t dataPlace) {
    StubWalk& run = *static_cast<StubWalk*>(const_cast<void*>(walk));
    requireMemberAsRead(run.data, run.size);
    require(dataPlace == tellPosition(context.archiveHandle));
    run.memberOffsets.push_back(dataPlace - MEMBER_HEADER_SIZE);
    require(run.memberOffsets.size() <= run.size / MEMBER_HEADER_SIZE);
    return true;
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
    consoleFd = memfd_create("console", 0);
    require(nowhere >= 0 && consoleFd >= 0);
    host::initialiseConsole(nowhere, consoleFd, display::Screen::BYTES);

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

    writeInputFile(archivePath, data, size);
    const dos::DosResult opened = dos::openFile(archivePath, dos::ACCESS_READ);
    require(!opened.carry);
    context.archiveHandle = opened.value;
    context.exitLevel = EXIT_OK;

    StubWalk walk{data, size, {}};
    walkArchiveRecords(0, recordMember, &walk);
    // Only a bad header raises the level (to 1), and it is always reported.
    const std::string shown = takeConsole();
    require(context.exitLevel == EXIT_OK || context.exitLevel == EXIT_DAMAGED);
    require(context.exitLevel == EXIT_OK || shown.find(MSG_BAD_HEADER) != std::string::npos);
    dos::closeFile(context.archiveHandle);
    requireSameWalk(data, size, walk.memberOffsets, shown);
    return 0;
}
