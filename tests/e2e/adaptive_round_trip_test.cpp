// Method-10 members through the built stub: text, a real binary, random
// bytes and long runs of up to a few megabytes, one after another in one
// archive, so that every member after the first starts over the tables that
// the members before it left (adaptiveInit clears only the history). Each run
// compares the files, their time stamps, the exact console bytes, the exit
// level and an empty standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/record_writer.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "ADAPTIVE.EXE";
constexpr uint16_t DOS_DATE = 0x52CF;              // 2021-06-15
constexpr uint16_t DOS_TIME = 0x6DAF;              // 13:45:30
constexpr int64_t STAMP_UTC = 1623764730;          // the same, as seconds since 1970 in UTC
const std::vector<std::pair<std::string, std::string>> UTC = {{"TZ", "UTC0"}};

// Lines of words with numbers, as in a log or a listing.
Bytes textOf(size_t size, uint32_t seed) {
    static const char* const words[] = {"archive", "member", "the",   "table", "of",     "code",  "width",
                                        "entry",   "stub",   "bytes", "and",   "packed", "mode",  "string"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += std::to_string(random() % 100000);
        for (uint32_t n = 3 + random() % 9; n != 0; --n) text += std::string(" ") + words[random() % 14];
        text += ".\r\n";
    }
    text.resize(size);
    return bytesOf(text);
}

// The first bytes of the built tool: machine code, tables and strings.
Bytes binaryOf(size_t size) {
    Bytes program = readBytes(sfxkitPath());
    while (program.size() < size) program.insert(program.end(), program.begin(), program.end());
    program.resize(size);
    return program;
}

Bytes randomOf(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Runs of 1 to 3,000 bytes, the escape byte and 0 among them, some runs
// broken by a single other byte.
Bytes runsOf(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    static const uint8_t often[] = {0x00, 0x90, 0xFF, 0x20, 0x41};
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : often[random() % 5];
        bytes.insert(bytes.end(), 1 + random() % 3000, b);
        if (random() % 4 == 0) bytes.push_back(static_cast<uint8_t>(random()));
    }
    bytes.resize(size);
    return bytes;
}

struct Member {
    std::string name;
    Bytes content;
};

struct Archive {
    Bytes records;
    std::string console;
};

Archive adaptiveArchive(const std::vector<Member>& members) {
    Archive archive;
    for (const Member& m : members) {
        const Bytes packed = pack::adaptivePackMethod10(m.content);
        pack::appendMember(archive.records,
                           pack::makeHeader(METHOD_ADAPTIVE, m.name, static_cast<uint32_t>(packed.size()), DOS_DATE,
                                            DOS_TIME, pack::crc16Of(m.content), static_cast<uint32_t>(m.content.size())),
                           packed);
        archive.console += finishedLine(m.name);
    }
    pack::appendEnd(archive.records);
    return archive;
}

int64_t modificationTime(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    return status.st_mtime;
}

void expectExtracted(const fs::path& dir, const std::vector<Member>& members) {
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        const fs::path file = dir / m.name;
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_TRUE(readBytes(file) == m.content) << "contents differ";
        EXPECT_EQ(modificationTime(file), STAMP_UTC);
    }
}

// A small text member first, so that it starts from whatever the state
// area holds, then members that fill and recycle the table, each followed
// by one that starts over the tables the member before it left.
std::vector<Member> mixedMembers() {
    return {
        {"FIRST.TXT", textOf(5000, 1)},
        {"TEXT.TXT", textOf(2500000, 2)},
        {"AFTER.TXT", textOf(40000, 3)},
        {"BINARY.BIN", binaryOf(1500000)},
        {"RANDOM.DAT", randomOf(1000000, 4)},
        {"ONE.DAT", hex("90")},
        {"RUNS.DAT", runsOf(2000000, 5)},
        {"EMPTY.DAT", {}},
        {"LAST.TXT", textOf(70000, 6)},
    };
}

TEST(AdaptiveRoundTrip, MembersOfEveryKindOneAfterAnotherThroughTheStub) {
    const std::vector<Member> members = mixedMembers();
    const Archive archive = adaptiveArchive(members);
    struct Setting {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
    };
    const Setting settings[] = {
        {"largest buffers", UTC},
        // 1,024-byte InputBuffer: codes, escapes and runs split across many chunks
        {"smallest input buffer", {{"TZ", "UTC0"}, {"SFXSTUB_FREE_PARAGRAPHS", "3400"}}},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, archive.records);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", setting.environment);
        EXPECT_EQ(result.out, archive.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        expectExtracted(dir, members);
    }
}

// The same content packed as the only member and as a member behind others
// gives the same file: the tables an earlier member leaves change nothing.
TEST(AdaptiveRoundTrip, TablesOfEarlierMembersChangeNothing) {
    const Member alone{"SAME.TXT", textOf(300000, 7)};
    const std::vector<std::vector<Member>> orders = {
        {alone},
        {{"RUNS.DAT", runsOf(400000, 8)}, alone},
        {{"RANDOM.DAT", randomOf(300000, 9)}, {"TEXT.TXT", textOf(600000, 10)}, alone},
    };
    for (const std::vector<Member>& members : orders) {
        SCOPED_TRACE(std::to_string(members.size()) + " members");
        const fs::path dir = freshTempDir();
        const Archive archive = adaptiveArchive(members);
        makeSelfExtracting(dir, SFX_NAME, archive.records);
        fs::create_directory(dir / "OUT");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {"OUT"}, "", UTC);
        EXPECT_EQ(result.out, archive.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        expectExtracted(dir / "OUT", members);
    }
}

}  // namespace
