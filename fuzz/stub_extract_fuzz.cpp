// The stub's member loop over arbitrary archive bytes, extracting every
// member into a folder: header reader, member file, decode loop, CRC and
// progress bar through the host DOS layer, as walkArchive drives them (its
// steps after the start-up, with the archive opened here by its host path).
//
// What must hold: the exit level is one the stub can end with here (0, 1, or
// 7 for a DOS error such as a name the host cannot create); nothing appears
// outside the destination folder, even for names that try to climb out; and
// every file left in it is a member whose CRC matched, since a member that
// fails is deleted. And sfxkit's decoder, given the same packed bytes, agrees
// with the stub on every member it can be compared on (a name that only it
// has, a plain file name, a run without a DOS error, and for method 3 data
// that gives a byte of its own before any run): the stub keeps the file
// exactly when sfxkit finds the member intact, and with the same bytes.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/header_reader.h"
#include "cli/member_decoder.h"
#include "decoders/adaptive.h"
#include "decoders/run_length.h"
#include "dos/context.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/memory.h"
#include "extract/crc16.h"
#include "extract/member_file.h"
#include "fuzz_input.h"
#include "pack/sfx_builder.h"
#include "platform/host/host.h"
#include "startup/program_entry.h"

namespace {

using fuzzing::require;
using fuzzing::writeInputFile;

// The most one run may write to a file: enough for every member a small
// input can hold, while a stream that expands to gigabytes comes up short
// ("Disk full or write error") instead of stalling the fuzzer.
constexpr rlim_t FILE_SIZE_LIMIT = 8u << 20;

// root/archive.dat, and the destination root/a/b/c/out: a member name of 12
// characters could climb three folders at the most, so a, b and c must hold
// nothing but the next folder down.
std::string root;
std::string archivePath;
std::string destination;
std::string destinationPrefix;  // the DOS form, ending in a backslash
int nowhere = -1;               // the console's input and output

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    require(dir != nullptr);
    while (const dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

void requireOnly(const std::string& folder, const char* child) {
    const std::vector<std::string> names = entriesOf(folder);
    require(names.size() == 1 && names[0] == child);
}

struct Member {
    std::string name;
    uint16_t crc;
    MemberHeader header;  // as read, before the decode loop lowers packedSize for method 8
    uint32_t dataOffset;
};

bool matchesSomeMember(const std::string& name, const std::vector<Member>& members) {
    std::string error;
    const auto bytes = pack::readWholeFile(destination + "/" + name, error);
    require(bytes.has_value());
    uint16_t crc = 0;
    for (const uint8_t byte : *bytes) crc = crc16Byte(crc, byte);
    for (const Member& member : members)
        if (member.name == name && member.crc == crc) return true;
    return false;
}

// The file the stub left for the member, or nothing.
std::optional<pack::Bytes> leftFile(const std::string& name) {
    std::string error;
    return pack::readWholeFile(destination + "/" + name, error);
}

// Whether method-3 data repeats, before it gives a byte of its own, the last
// byte of the method-3 member expanded before it in the process. Both
// decoders do so, but here sfxkit's expands the member after the stub's whole
// run (and this process has run many archives), so the two repeat different
// bytes: such a member cannot be compared.
bool runsBeforeItsOwnByte(const uint8_t* data, uint32_t available) {
    for (uint32_t i = 0; i < available; ++i) {
        if (data[i] != RUNLENGTH_ESCAPE) return false;  // a byte of its own
        if (++i == available) return false;
        // The escape and 0 give the escape byte, which sets no last byte; the
        // escape and 1 give nothing.
        if (data[i] > 1) return true;
    }
    return false;
}

void requireSameAsSfxkit(const uint8_t* data, size_t size, const std::vector<Member>& members) {
    for (const Member& member : members) {
        size_t sameName = 0;
        for (const Member& other : members) sameName += other.name == member.name ? 1 : 0;
        if (sameName != 1 || member.name.empty() || !isPlainFileName(member.name.c_str())) continue;
        if (!cli::isSupportedMethod(member.header.method)) continue;

        const uint32_t available =
            member.dataOffset >= size
                ? 0
                : static_cast<uint32_t>(std::min<uint64_t>(member.header.packedSize, size - member.dataOffset));
        if (member.header.method == METHOD_RUNLENGTH && available != 0 &&
            runsBeforeItsOwnByte(data + member.dataOffset, available))
            continue;
        pack::Bytes decoded;
        const cli::DecodeResult result =
            cli::expandMember(member.header, data + member.dataOffset, available,
                              [&](const uint8_t* bytes, size_t count) { decoded.insert(decoded.end(), bytes, bytes + count); });
        const auto left = leftFile(member.name);
        require(left.has_value() == (result.status == cli::DecodeStatus::OK));
        if (left) require(*left == decoded);
    }
}

void removeWorkFiles() {
    for (const std::string& name : entriesOf(destination)) unlink((destination + "/" + name).c_str());
    for (const char* folder : {"/a/b/c/out", "/a/b/c", "/a/b", "/a"}) rmdir((root + folder).c_str());
    unlink(archivePath.c_str());
    rmdir(root.c_str());
}

// The stub's start-up as programEntry and walkArchive make it, from a fresh
// machine each run: the program's block shrunk, the state area and both
// buffers taken, the archive opened.
void startUp() {
    const char* argv[] = {"sfxstub", nullptr};
    host::initialise(1, argv, nullptr);
    host::initialiseConsole(nowhere, nowhere, display::Screen::BYTES);
    dos::resizeMemory(dos::programSegmentPrefix(), RESIDENT_PARAGRAPHS);
    context.exitLevel = EXIT_OK;

    const dos::MemoryResult state = dos::allocateMemory(
        static_cast<uint16_t>((adaptiveStateSize() + PARAGRAPH_SIZE - 1) / PARAGRAPH_SIZE));
    require(!state.carry);
    context.stateSegment = state.value;
    const BufferBlock input = allocateBuffer(2);
    const BufferBlock output = allocateBuffer(1);
    require(input.size != 0 && output.size != 0);
    context.inputSegment = input.segment;
    context.inputSize = input.size;
    context.outputSegment = output.segment;
    context.outputSize = output.size;

    const dos::DosResult opened = dos::openFile(archivePath.c_str(), dos::ACCESS_READ);
    require(!opened.carry);
    context.archiveHandle = opened.value;
}

// The member loop's step, as the stub's: the member is noted and extracted.
bool noteAndExtract(const void* members, uint32_t dataPlace) {
    auto& found = *static_cast<std::vector<Member>*>(const_cast<void*>(members));
    found.push_back(Member{context.header.name, context.header.crc, context.header, dataPlace});
    extractMember(destinationPrefix.c_str());
    return context.exitLevel < EXIT_NO_MEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/sfx-fuzz-stub-XXXXXX";
    require(mkdtemp(folder) != nullptr);
    root = folder;
    archivePath = root + "/archive.dat";
    destination = root + "/a/b/c/out";
    destinationPrefix = destination + "\\";
    for (const char* sub : {"/a", "/a/b", "/a/b/c", "/a/b/c/out"}) require(mkdir((root + sub).c_str(), 0700) == 0);
    nowhere = open("/dev/null", O_RDWR);
    require(nowhere >= 0);
    const rlimit limit{FILE_SIZE_LIMIT, FILE_SIZE_LIMIT};
    require(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    atexit(removeWorkFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInputFile(archivePath.c_str(), data, size);

    startUp();
    std::vector<Member> members;
    walkArchiveRecords(0, noteAndExtract, &members);
    host::flushConsole();

    require(context.exitLevel == EXIT_OK || context.exitLevel == EXIT_DAMAGED || context.exitLevel == EXIT_DOS_ERROR);
    requireOnly(root + "/a", "b");
    requireOnly(root + "/a/b", "c");
    requireOnly(root + "/a/b/c", "out");
    if (context.exitLevel != EXIT_DOS_ERROR) requireSameAsSfxkit(data, size, members);
    for (const std::string& name : entriesOf(destination)) {
        require(matchesSomeMember(name, members));
        require(unlink((destination + "/" + name).c_str()) == 0);
    }
    host::resetHandles();
    return 0;
}
