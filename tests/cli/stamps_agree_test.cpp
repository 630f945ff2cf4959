// The stub and sfxkit extract give a member the same modification time, in
// a zone with summer time, on both sides of its changes: in the hour the
// clock skips and in the hour it shows twice as well (one DOS clock).
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/record_writer.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dosTime(int hour, int minute) { return static_cast<uint16_t>((hour << 11) | (minute << 5)); }

time_t modifiedAt(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mtim.tv_sec;
}

TEST(StampsAgree, StubAndToolAroundSummerTimeChanges) {
    struct Member {
        const char* name;
        uint16_t date, time;
        time_t expected;
    };
    const Member members[] = {
        {"BEFORE.TXT", dosDate(2021, 3, 14), dosTime(1, 30), 1615703400},        // 06:30 UTC
        {"SKIPPED.TXT", dosDate(2021, 3, 14), dosTime(2, 30), 1615703400},       // read with summer time: 06:30 UTC too
        {"AFTER.TXT", dosDate(2021, 3, 14), dosTime(3, 30), 1615707000},         // 07:30 UTC
        {"TWICE.TXT", dosDate(2021, 11, 7), dosTime(1, 30), 1636263000},          // the first 1:30, 05:30 UTC
        {"LATER.TXT", dosDate(2021, 11, 7), dosTime(2, 30), 1636270200},          // 07:30 UTC
    };
    Bytes archive;
    const Bytes content = bytesOf("x");
    for (const Member& m : members)
        pack::appendMember(archive, pack::makeHeader(2, m.name, 1, m.date, m.time, pack::crc16Of(content), 1), content);
    archive.insert(archive.end(), {0x1A, 0x00});

    const fs::path dir = freshTempDir();
    fs::create_directory(dir / "stub");
    fs::create_directory(dir / "tool");
    writeBytes(dir / "ARCHIVE.SFA", archive);
    makeSelfExtracting(dir / "stub", "STAMPS.EXE", archive);
    const std::vector<std::pair<std::string, std::string>> zone = {{"TZ", "EST5EDT,M3.2.0,M11.1.0"}};
    RunOptions options;
    options.environment = zone;
    options.workingDirectory = dir / "stub";
    const RunResult stub = runProgram({(dir / "stub" / "STAMPS.EXE").string()}, options);
    EXPECT_EQ(stub.exitCode, 0);
    EXPECT_EQ(stub.err, "");
    options.workingDirectory = dir / "tool";
    const RunResult tool = runProgram({sfxkitPath(), "extract", "-q", "../ARCHIVE.SFA"}, options);
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_EQ(tool.err, "");
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(modifiedAt(dir / "stub" / m.name), m.expected);
        EXPECT_EQ(modifiedAt(dir / "tool" / m.name), m.expected);
    }
}

}  // namespace
