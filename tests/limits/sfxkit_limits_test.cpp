// sfxkit at the format's limits: list, test and extract read an archive
// through a bounded window and hand its records on one at a time, so that
// their peak resident size stays under 32 MiB whether the archive is 1 GiB
// (sparse-backed: members of zero bytes, whose CRC is 0) or holds 1,000,000
// records; inputs that are no regular files are refused; and a member that
// claims packed data past 4 GiB ends the walk as a cut-short archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/records.h"
#include "faults/stub_runs.h"
#include "limits/measured_run.h"

namespace {

using namespace sfxtest;

constexpr long SFXKIT_PEAK_LIMIT_KIB = 32 * 1024;
constexpr uint32_t LARGEST_EXPANDED_SIZE = 30081023;  // 1CAFFFFh

Bytes headerBytes(const MemberHeader& header) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    return Bytes(bytes, bytes + MEMBER_HEADER_SIZE);
}

// Writes bytes at offset of an open file.
void writeAt(int fd, uint64_t offset, const Bytes& bytes) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
}

// A plain archive of about 1 GiB whose members hold zero bytes, stored, left
// as holes in the file: 36 members of the largest expanded size.
constexpr int GIB_MEMBERS = 36;

fs::path writeGibArchive(const fs::path& dir) {
    const fs::path path = dir / "HUGE.SFA";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    uint64_t offset = 0;
    for (int index = 0; index < GIB_MEMBERS; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "ZERO%02d.DAT", index);
        writeAt(fd, offset, headerBytes(pack::makeHeader(2, name, LARGEST_EXPANDED_SIZE, PLAN_DATE, PLAN_TIME, 0,
                                                         LARGEST_EXPANDED_SIZE)));
        offset += MEMBER_HEADER_SIZE + LARGEST_EXPANDED_SIZE;
    }
    writeAt(fd, offset, END_RECORD);
    ::close(fd);
    return path;
}

TEST(SfxkitLimits, AGibibyteArchiveInBoundedMemory) {
    const fs::path dir = freshTempDir();
    const fs::path archive = writeGibArchive(dir);
    ASSERT_GT(fs::file_size(archive), 1ull << 30);

    const LimitRun list = runMeasured({sfxkitPath(), "list", "-q", archive.string()}, dir);
    std::string names;
    for (int index = 0; index < GIB_MEMBERS; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "ZERO%02d.DAT\n", index);
        names += name;
    }
    EXPECT_EQ(list.run.out, names);
    EXPECT_EQ(list.run.err, "");
    EXPECT_EQ(list.run.exitCode, 0);
    expectPeakBelow(list, SFXKIT_PEAK_LIMIT_KIB);

    const LimitRun test = runMeasured({sfxkitPath(), "test", "-q", archive.string()}, dir);
    EXPECT_EQ(test.run.out, "");
    EXPECT_EQ(test.run.err, "");
    EXPECT_EQ(test.run.exitCode, 0);
    expectPeakBelow(test, SFXKIT_PEAK_LIMIT_KIB);

    // Three of the members are written out (1 GiB on disk is more than a
    // test should take); the walk still goes over every record.
    fs::create_directory(dir / "out");
    for (const char* name : {"ZERO00.DAT", "ZERO17.DAT", "ZERO35.DAT"}) writeText(dir / "out" / name, "kept");
    fs::remove(dir / "out" / "ZERO00.DAT");
    fs::remove(dir / "out" / "ZERO35.DAT");
    for (int index = 1; index < GIB_MEMBERS - 1; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "ZERO%02d.DAT", index);
        if (index != 17) writeText(dir / "out" / name, "kept");
    }
    const LimitRun extract = runMeasured({sfxkitPath(), "extract", "-q", "-n", "-d", "out", archive.string()}, dir);
    EXPECT_EQ(extract.run.out, "");
    EXPECT_EQ(extract.run.err, "");
    EXPECT_EQ(extract.run.exitCode, 0);
    EXPECT_EQ(fs::file_size(dir / "out" / "ZERO00.DAT"), LARGEST_EXPANDED_SIZE);
    EXPECT_EQ(fs::file_size(dir / "out" / "ZERO35.DAT"), LARGEST_EXPANDED_SIZE);
    EXPECT_EQ(readText(dir / "out" / "ZERO17.DAT"), "kept");
    expectPeakBelow(extract, SFXKIT_PEAK_LIMIT_KIB);
    fs::remove_all(dir);
}

TEST(SfxkitLimits, AMillionRecordsInBoundedMemory) {
    constexpr int RECORDS = 1000000;
    const fs::path dir = freshTempDir();
    Bytes archive;
    archive.reserve(static_cast<size_t>(RECORDS) * (MEMBER_HEADER_SIZE + 1) + END_RECORD_SIZE);
    for (int index = 0; index < RECORDS; ++index) {
        const Bytes content = {static_cast<uint8_t>('a' + index % 26)};
        const Bytes record = storedMember("ONE.TXT", content);
        archive.insert(archive.end(), record.begin(), record.end());
    }
    archive.insert(archive.end(), END_RECORD.begin(), END_RECORD.end());
    writeBytes(dir / "MANY.SFA", archive);
    archive.clear();
    archive.shrink_to_fit();

    const LimitRun list = runMeasured({sfxkitPath(), "list", "MANY.SFA"}, dir);
    EXPECT_EQ(list.run.err, "");
    EXPECT_EQ(list.run.exitCode, 0);
    // The head, the rule, a line a member, the rule and the totals.
    EXPECT_EQ(std::count(list.run.out.begin(), list.run.out.end(), '\n'), RECORDS + 5);
    char totals[96];
    std::snprintf(totals, sizeof totals, "\n%-12s  %-8s  %10s  %10s  %5s\n", "1000000 members", "", "1000000",
                  "1000000", "0%");
    EXPECT_TRUE(list.run.out.size() > 100 &&
                list.run.out.compare(list.run.out.size() - std::strlen(totals), std::string::npos, totals) == 0)
        << list.run.out.substr(list.run.out.size() - 100);
    expectPeakBelow(list, SFXKIT_PEAK_LIMIT_KIB);

    const LimitRun json = runMeasured({sfxkitPath(), "list", "--json", "MANY.SFA"}, dir);
    EXPECT_EQ(json.run.err, "");
    EXPECT_EQ(json.run.exitCode, 0);
    EXPECT_NE(json.run.out.find("],\"members\":1000000,\"packedTotal\":1000000,\"expandedTotal\":1000000,"
                                "\"intact\":true}\n"),
              std::string::npos);
    expectPeakBelow(json, SFXKIT_PEAK_LIMIT_KIB);

    const LimitRun test = runMeasured({sfxkitPath(), "test", "-q", "MANY.SFA"}, dir);
    EXPECT_EQ(test.run.out, "");
    EXPECT_EQ(test.run.err, "");
    EXPECT_EQ(test.run.exitCode, 0);
    expectPeakBelow(test, SFXKIT_PEAK_LIMIT_KIB);

    // The first member is written; every later one of the same name is
    // passed over as existing.
    const LimitRun extract = runMeasured({sfxkitPath(), "extract", "-q", "-n", "MANY.SFA"}, dir);
    EXPECT_EQ(extract.run.out, "");
    EXPECT_EQ(extract.run.err, "");
    EXPECT_EQ(extract.run.exitCode, 0);
    EXPECT_EQ(readText(dir / "ONE.TXT"), "a");
    expectPeakBelow(extract, SFXKIT_PEAK_LIMIT_KIB);
}

// What is no regular file is refused, with status 2, before anything is read
// (a FIFO with no writer would make a read wait for ever).
#if !defined(SFX_STUB_SANITIZED)
// Text of words drawn from a small vocabulary, a line at a time.
Bytes wordsOf(size_t size) {
    static const char* const WORDS[] = {"archive", "member", "stub", "record", "table", "code", "string",
                                        "width", "entry", "output", "input", "file", "header", "window"};
    Bytes text;
    uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        const char* word = WORDS[(state >> 16) % (sizeof WORDS / sizeof WORDS[0])];
        text.insert(text.end(), word, word + std::strlen(word));
        text.push_back((state >> 8) % 9 == 0 ? '\n' : ' ');
    }
    text.resize(size);
    return text;
}

// Under an address-space limit that the encodings fit in one at a time,
// create packs each member the best way all the same, and makes the same
// archive as without the limit: it makes fewer encodings at once (each
// thread takes room for its stack and its allocations), where it once ran
// out of memory or ended by a signal. Under a tighter one, where the system
// refuses the threads beside an encoder, the streams are made one after the
// other. (A sanitized program's shadow memory fits no such limit.)
TEST(SfxkitLimits, PacksWithinAnAddressSpaceLimit) {
    const fs::path dir = freshTempDir();
    writeBytes(dir / "words.txt", wordsOf(24u << 20));
    RunOptions options;
    options.workingDirectory = dir;
    const struct {
        const char* method;
        uint64_t limit;
    } cases[] = {{"best", 300u << 20}, {"lzw9", 300u << 20}, {"lzw8", 300u << 20},
                 {"lzw9", 120u << 20}, {"adaptive", 120u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " within " + std::to_string(c.limit >> 20) + " MiB");
        options.addressSpaceLimit = 0;
        const RunResult free = runProgram({sfxkitPath(), "create", "-q", "--plain", "-m", c.method, "FREE.SFA", "words.txt"}, options);
        ASSERT_EQ(free.exitCode, 0) << free.err;
        options.addressSpaceLimit = c.limit;
        const RunResult limited =
            runProgram({sfxkitPath(), "create", "-q", "--plain", "-m", c.method, "LIMITED.SFA", "words.txt"}, options);
        EXPECT_EQ(limited.signal, 0);
        EXPECT_EQ(limited.exitCode, 0);
        EXPECT_EQ(limited.err, "");
        EXPECT_TRUE(readBytes(dir / "LIMITED.SFA") == readBytes(dir / "FREE.SFA"));
        fs::remove(dir / "LIMITED.SFA");
    }
}
#endif

TEST(SfxkitLimits, InputsThatAreNoRegularFilesAreRefused) {
    const fs::path dir = freshTempDir();
    ASSERT_EQ(::mkfifo((dir / "PIPE.SFA").c_str(), 0644), 0);
    RunOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 20;
    for (const char* command : {"list", "test", "extract"}) {
        for (const std::string input : {"/dev/zero", "PIPE.SFA"}) {
            SCOPED_TRACE(std::string(command) + " " + input);
            const RunResult run = runProgram({sfxkitPath(), command, input}, options);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "sfxkit: " + input + ": not a regular file\n");
            EXPECT_EQ(run.exitCode, 2);
        }
    }
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"PIPE.SFA"});
}

// A member past 2 GiB whose packedSize carries the next record's place
// beyond 4 GiB: the 32-bit place would wrap round to the start of the file.
// As in the stub, the walk goes beyond the end of the file instead, meets a
// bad header there and ends; the archive counts as cut short.
TEST(SfxkitLimits, ANextRecordPlaceThatWrapsEndsTheWalk) {
    constexpr uint32_t ARCHIVE_OFFSET = 0x90000000u;
    const fs::path dir = freshTempDir();
    const fs::path path = dir / "WRAP.EXE";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A host stub's locator: the tag, then archiveOffset and ownName.
    Bytes locator(LOCATOR_TAG, LOCATOR_TAG + LOCATOR_TAG_SIZE);
    for (int shift = 0; shift < 32; shift += 8) locator.push_back(static_cast<uint8_t>(ARCHIVE_OFFSET >> shift));
    const std::string ownName = "WRAP.EXE";
    locator.insert(locator.end(), ownName.begin(), ownName.end());
    locator.resize(LOCATOR_TAG_SIZE + sizeof(ArchiveLocator), 0);
    writeAt(fd, 0, locator);
    // Records at the start of the file, where the wrapped place would lead.
    writeAt(fd, 0x1000, storedMember("WRAPPED.TXT", bytesOf("w")));
    const Bytes far = concat({headerBytes(pack::makeHeader(2, "FAR.DAT", 0x7FFFFFFFu, PLAN_DATE, PLAN_TIME, 0, 100)),
                              bytesOf("far")});
    writeAt(fd, ARCHIVE_OFFSET, far);
    ::close(fd);

    RunOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const RunResult list = runProgram({sfxkitPath(), "list", "-q", "WRAP.EXE"}, options);
    EXPECT_EQ(list.out, "FAR.DAT\n");
    EXPECT_EQ(list.err, "sfxkit: WRAP.EXE: the archive is cut short: member FAR.DAT has 3 of its 2147483647 packed "
                        "bytes\n");
    EXPECT_EQ(list.exitCode, 1);
    const RunResult text = runProgram({sfxkitPath(), "list", "WRAP.EXE"}, options);
    EXPECT_NE(text.out.find("\nFAR.DAT  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nWarning!  Encountered bad archive header!\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("WRAPPED.TXT"), std::string::npos) << text.out;
    EXPECT_EQ(text.exitCode, 1);
    const RunResult extract = runProgram({sfxkitPath(), "extract", "-q", "WRAP.EXE"}, options);
    EXPECT_EQ(extract.out, "");
    EXPECT_EQ(extract.err, "sfxkit: WRAP.EXE: the archive is cut short: member FAR.DAT has 3 of its 2147483647 "
                           "packed bytes; nothing extracted ('sfxkit test' shows which members are sound)\n");
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"WRAP.EXE"});
    fs::remove_all(dir);
}

}  // namespace
