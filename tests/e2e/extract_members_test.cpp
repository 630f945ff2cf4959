// Members re-created by the stub: stored and run-length round trips with date
// and time, the overwrite question, failures and the files they leave, unsafe
// names, the destination prefix and a disk that fills up. Every case runs the
// built stub as a self-extracting file in a fresh folder and compares the
// exact console bytes and exit level.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <random>
#include <string>

#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "SELF.EXE";

// 2021-06-15 13:45:30, as DOS words and as seconds since 1970 in UTC.
constexpr uint16_t DATE_2021 = 0x52CF;
constexpr uint16_t TIME_2021 = 0x6DAF;
constexpr int64_t EPOCH_2021_UTC = 1623764730;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct MemberPlan {
    uint8_t method = 2;
    std::string name;
    Bytes content;     // the expanded bytes
    uint16_t date = DATE_2021;
    uint16_t time = TIME_2021;
    int crcDelta = 0;  // added to the true CRC: non-zero makes the member damaged
    int64_t expandedSize = -1;  // -1: the content's size
};

Bytes packedFor(uint8_t method, const Bytes& content) {
    switch (method) {
    case 3:
        return pack::runLengthEncode(content);
    case 8:
        return pack::lzwPackMethod8(content);
    case 9:
        return pack::lzwPackMethod9(content);
    case 10:
        return pack::adaptivePackMethod10(content);
    default:
        return content;
    }
}

Bytes member(const MemberPlan& plan) {
    const Bytes packed = packedFor(plan.method, plan.content);
    const uint32_t expanded =
        plan.expandedSize < 0 ? static_cast<uint32_t>(plan.content.size()) : static_cast<uint32_t>(plan.expandedSize);
    const uint16_t crc = static_cast<uint16_t>(pack::crc16Of(plan.content) + plan.crcDelta);
    Bytes record;
    pack::appendMember(record, pack::makeHeader(plan.method, plan.name, static_cast<uint32_t>(packed.size()),
                                                plan.date, plan.time, crc, expanded),
                       packed);
    return record;
}

Bytes stored(const std::string& name, const Bytes& content) { return member({2, name, content}); }

const Bytes END = hex("1A 00");
const std::vector<std::pair<std::string, std::string>> UTC = {{"TZ", "UTC0"}};

std::string damaged(const std::string& name, int cells = 10) {
    return expandingBanner(name) + std::string(cells, '\xDB') + std::string(cells, '\b') + "CRC mismatch, file damaged.\r\n";
}

std::string question(const std::string& path) { return path + " exists.  Overwrite it? [Y/N]:"; }

int64_t modificationTime(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    return status.st_mtime;
}

Bytes randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- round trips -----------------------------------------------------------

struct Content {
    const char* base;
    Bytes bytes;
};

std::vector<Content> roundTripContents() {
    Bytes manyEscapes;
    for (int i = 0; i < 3000; ++i) manyEscapes.insert(manyEscapes.end(), {0x90, 0x90, 0x41, 0x90, 0x00});
    Bytes longRuns = concat({Bytes(100000, 'A'), Bytes(300, 0x90), Bytes(70000, 0x00), bytesOf("end")});
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "line " + std::to_string(line) + " of the text member\r\n";
    return {
        {"TEXT", bytesOf(text)},
        {"BINARY", randomBytes(3000, 7)},
        {"EMPTY", {}},
        {"ONE", hex("5A")},
        {"LARGE", randomBytes(150000, 11)},  // more than one 65,024-byte buffer
        {"ESCAPES", manyEscapes},
        {"RUNS", longRuns},
    };
}

// Every content as a stored (.STO) and a run-length (.RLE) member, each with
// its own date and time.
struct RoundTrip {
    Bytes archive;
    std::string console;
};

constexpr uint16_t DATES[] = {DATE_2021, 0x279F, 0x0021};  // 2021-06-15, 1999-12-31, 1980-01-01
constexpr uint16_t TIMES[] = {TIME_2021, 0xBF7D, 0x0000};  // 13:45:30, 23:59:58, 00:00:00
constexpr int64_t EPOCHS_UTC[] = {EPOCH_2021_UTC, 946684798, 315532800};

RoundTrip roundTripArchive() {
    RoundTrip trip;
    size_t index = 0;
    for (const Content& c : roundTripContents()) {
        for (const char* extension : {".STO", ".RLE"}) {
            const std::string name = std::string(c.base) + extension;
            MemberPlan plan{extension[1] == 'S' ? uint8_t{2} : uint8_t{3}, name, c.bytes};
            plan.date = DATES[index % 3];
            plan.time = TIMES[index % 3];
            ++index;
            trip.archive = concat({trip.archive, member(plan)});
            trip.console += finishedLine(name);
        }
    }
    trip.archive = concat({trip.archive, END});
    return trip;
}

void expectRoundTrip(const fs::path& dir, int64_t zoneOffset) {
    size_t index = 0;
    for (const Content& c : roundTripContents()) {
        for (const char* extension : {".STO", ".RLE"}) {
            const fs::path file = dir / (std::string(c.base) + extension);
            SCOPED_TRACE(file.filename().string());
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_TRUE(readBytes(file) == c.bytes);
            EXPECT_EQ(modificationTime(file), EPOCHS_UTC[index % 3] + zoneOffset);
            ++index;
        }
    }
}

TEST(ExtractMembers, StoredAndRunLengthRoundTripsWithDateAndTime) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        int64_t zoneOffset;  // seconds local time lies behind UTC
    };
    const Case cases[] = {
        {"UTC, largest buffers", {{"TZ", "UTC0"}}, 0},
        {"five hours behind UTC", {{"TZ", "EST5"}}, 5 * 3600},
        // 1,024-byte InputBuffer: many chunks, and escapes split across them.
        {"smallest input buffer", {{"TZ", "UTC0"}, {"SFXSTUB_FREE_PARAGRAPHS", "3400"}}, 0},
    };
    const RoundTrip trip = roundTripArchive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, trip.archive);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", c.environment);
        EXPECT_EQ(result.out, trip.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        expectRoundTrip(dir, c.zoneOffset);
    }
}

TEST(ExtractMembers, RunMarkerBeforeAnyLiteralRepeatsZero) {
    const fs::path dir = freshTempDir();
    // 90 04 with nothing before it: three copies of the initial 0.
    Bytes archive;
    pack::appendMember(archive, pack::makeHeader(3, "ZEROS.BIN", 2, DATE_2021, TIME_2021, pack::crc16Of(Bytes(3, 0)), 3),
                       hex("90 04"));
    makeSelfExtracting(dir, SFX_NAME, concat({archive, END}));
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, finishedLine("ZEROS.BIN"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readBytes(dir / "ZEROS.BIN"), Bytes(3, 0));
}

// Each method-3 member starts afresh but for the byte a run repeats: the last
// literal of the previous method-3 member, whatever members lie between.
TEST(ExtractMembers, RunMarkerFirstRepeatsThePreviousRunLengthMembersLastLiteral) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    pack::appendMember(archive, pack::makeHeader(3, "FIRST.BIN", 4, DATE_2021, TIME_2021, pack::crc16Of(bytesOf("xyzQ")), 4),
                       bytesOf("xyzQ"));
    archive = concat({archive, member({10, "BETWEEN.BIN", bytesOf("between between")}), stored("S.TXT", bytesOf("s"))});
    pack::appendMember(archive, pack::makeHeader(3, "SECOND.BIN", 2, DATE_2021, TIME_2021, pack::crc16Of(bytesOf("QQQ")), 3),
                       hex("90 04"));
    makeSelfExtracting(dir, SFX_NAME, concat({archive, END}));
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, finishedLine("FIRST.BIN") + finishedLine("BETWEEN.BIN") + finishedLine("S.TXT") + finishedLine("SECOND.BIN"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readText(dir / "SECOND.BIN"), "QQQ");
}

// With a 1,024-byte InputBuffer the escape is the last byte of the first
// chunk and its count the first of the second; with the largest buffers both
// lie in one chunk. Either way the member expands alike.
TEST(ExtractMembers, RunLengthEscapeAtTheEndOfAChunk) {
    Bytes literals(1023);
    for (size_t i = 0; i < literals.size(); ++i) literals[i] = static_cast<uint8_t>('a' + i % 26);
    const uint8_t last = literals.back();
    const Bytes tail = bytesOf("tail");
    struct Case {
        const char* what;
        Bytes packed;
        Bytes expanded;
    };
    const Case cases[] = {
        {"count 0: one 0x90", concat({literals, hex("90 00"), tail}), concat({literals, hex("90"), tail})},
        {"count 1: nothing more", concat({literals, hex("90 01"), tail}), concat({literals, tail})},
        {"count 2: one copy", concat({literals, hex("90 02"), tail}), concat({literals, Bytes(1, last), tail})},
        {"count 255: 254 copies", concat({literals, hex("90 FF"), tail}), concat({literals, Bytes(254, last), tail})},
        {"a lone escape ends the member and the chunk", concat({literals, hex("90")}), literals},
    };
    const std::vector<std::pair<std::string, std::string>> environments[] = {
        {{"SFXSTUB_FREE_PARAGRAPHS", "3400"}},
        {},
    };
    for (const Case& c : cases) {
        for (const auto& environment : environments) {
            SCOPED_TRACE(std::string(c.what) + (environment.empty() ? ", one chunk" : ", two chunks"));
            const fs::path dir = freshTempDir();
            Bytes archive;
            pack::appendMember(archive,
                               pack::makeHeader(3, "EDGE.BIN", static_cast<uint32_t>(c.packed.size()), DATE_2021,
                                                TIME_2021, pack::crc16Of(c.expanded),
                                                static_cast<uint32_t>(c.expanded.size())),
                               c.packed);
            makeSelfExtracting(dir, SFX_NAME, concat({archive, stored("NEXT.TXT", bytesOf("n")), END}));
            const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", environment);
            EXPECT_EQ(result.out, finishedLine("EDGE.BIN") + finishedLine("NEXT.TXT"));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_TRUE(readBytes(dir / "EDGE.BIN") == c.expanded);
        }
    }
}

// A step that finds the end of its data before the member's packed bytes run
// out ends the member: the loop reads no further chunk. The bytes behind the
// end code lie past the first 65,024-byte chunk, and reading them would fail.
TEST(ExtractMembers, DataThatEndsEarlyIsNotReadFurther) {
    const Bytes content = bytesOf("early end, early end, early end, early end");
    const Bytes junk = randomBytes(70000, 13);
    const Bytes packed = concat({pack::adaptivePackMethod10(content), junk});
    Bytes archive;
    pack::appendMember(archive,
                       pack::makeHeader(10, "EARLY.TXT", static_cast<uint32_t>(packed.size()), DATE_2021, TIME_2021,
                                        pack::crc16Of(content), static_cast<uint32_t>(content.size())),
                       packed);
    archive = concat({archive, stored("NEXT.TXT", bytesOf("n")), END});
    const fs::path dir = freshTempDir();
    const fs::path sfx = makeTestSelfExtracting(dir, SFX_NAME, archive);
    const uint64_t secondChunk = fs::file_size(sfx) - archive.size() + 29 + 65024;
    const RunResult result =
        runSelfExtracting(dir, SFX_NAME, {}, "", {{"SFXSTUB_FAULT", "read:" + std::to_string(secondChunk + 100) + ":100"}});
    EXPECT_EQ(result.out, finishedLine("EARLY.TXT") + finishedLine("NEXT.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(readBytes(dir / "EARLY.TXT") == content);
}

// The decode loop drives every method alike: chunks, flushes and the bar.
TEST(ExtractMembers, LzwAndAdaptiveMembersRoundTrip) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
    };
    const Case cases[] = {
        {"largest buffers", {{"TZ", "UTC0"}}},
        {"smallest input buffer", {{"TZ", "UTC0"}, {"SFXSTUB_FREE_PARAGRAPHS", "3400"}}},
    };
    const std::vector<Content> contents = roundTripContents();
    Bytes archive;
    std::string console;
    for (const Content& c : contents) {
        for (const uint8_t method : {8, 9, 10}) {
            const std::string name = std::string(c.base) + "." + std::to_string(method);
            archive = concat({archive, member({method, name, c.bytes})});
            console += finishedLine(name);
        }
    }
    archive = concat({archive, END});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, archive);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", c.environment);
        EXPECT_EQ(result.out, console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        for (const Content& content : contents) {
            for (const uint8_t method : {8, 9, 10}) {
                const fs::path file = dir / (std::string(content.base) + "." + std::to_string(method));
                SCOPED_TRACE(file.filename().string());
                EXPECT_TRUE(readBytes(file) == content.bytes);
                EXPECT_EQ(modificationTime(file), EPOCH_2021_UTC);
            }
        }
    }
}

// ---- the overwrite question ------------------------------------------------

TEST(ExtractMembers, ExistingFileAnswers) {
    struct Case {
        const char* what;
        std::string keys;
        bool overwritten;
    };
    const Case cases[] = {
        {"y", "y", true},
        {"Y", "Y", true},
        {"n", "n", false},
        {"N", "N", false},
        {"other keys first stay visible", "x y", true},
        {"other keys, then no", "?\rqN", false},
        {"keys after the answer are not taken", "nY", false},
        {"end of input counts as no", "", false},
        {"end of input after other keys", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({stored("DATA.TXT", bytesOf("new contents")),
                                                  stored("NEXT.TXT", bytesOf("next")), END}));
        writeText(dir / "DATA.TXT", "old");
        const int64_t oldTime = modificationTime(dir / "DATA.TXT");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, c.keys, UTC);
        // Only the keys up to the answer are read and echoed.
        const size_t answer = c.keys.find_first_of("yYnN");
        const std::string echoed = answer == std::string::npos ? c.keys : c.keys.substr(0, answer + 1);
        EXPECT_EQ(result.out, question("DATA.TXT") + echoed + "\r\n" + (c.overwritten ? finishedLine("DATA.TXT") : "") +
                                  finishedLine("NEXT.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(readText(dir / "DATA.TXT"), c.overwritten ? "new contents" : "old");
        EXPECT_EQ(modificationTime(dir / "DATA.TXT"), c.overwritten ? EPOCH_2021_UTC : oldTime);
        EXPECT_EQ(readText(dir / "NEXT.TXT"), "next");
    }
}

TEST(ExtractMembers, HiddenAndReadOnlyExistingFiles) {
    struct Case {
        const char* what;
        const char* name;
        bool readOnly;
        std::string console;
        std::string contentsAfter;
        int exitLevel;
    };
    const Case cases[] = {
        // A dot file is DOS's hidden file here: the question is asked all the same.
        {"hidden, answered yes", ".CFG", false, question(".CFG") + "y\r\n" + finishedLine(".CFG"), "new", 0},
        // The create fails on the read-only file, which stays as it was.
        {"read-only, answered yes", "RO.TXT", true, question("RO.TXT") + "y\r\nCould not open RO.TXT\r\n", "old", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({stored(c.name, bytesOf("new")), END}));
        writeText(dir / c.name, "old");
        if (c.readOnly) fs::permissions(dir / c.name, fs::perms::owner_read | fs::perms::group_read);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "y");
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_EQ(readText(dir / c.name), c.contentsAfter);
    }
}

TEST(ExtractMembers, DirectoryOfTheMembersNameIsNoFile) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({stored("DIR.TXT", bytesOf("x")), stored("NEXT.TXT", bytesOf("y")), END}));
    fs::create_directory(dir / "DIR.TXT");
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "y");
    // No question: the search finds files only; then the create fails.
    EXPECT_EQ(result.out, "Could not open DIR.TXT\r\n" + finishedLine("NEXT.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(fs::is_directory(dir / "DIR.TXT"));
    EXPECT_TRUE(fs::is_empty(dir / "DIR.TXT"));
}

// A symbolic link of the member's name is a file like any other: the question
// is asked, and an accepted overwrite replaces the link, not its target.
TEST(ExtractMembers, SymbolicLinkIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        const char* target;  // relative to the folder
    };
    const Case cases[] = {
        {"link to a file", "TARGET.TXT"},
        {"dangling link", "MISSING.TXT"},
        {"link to the self-extracting file", SFX_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, concat({stored("LINK.TXT", bytesOf("new")), END}));
        const Bytes sfxBefore = readBytes(sfx);
        writeText(dir / "TARGET.TXT", "target");
        fs::create_symlink(c.target, dir / "LINK.TXT");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "y");
        EXPECT_EQ(result.out, question("LINK.TXT") + "y\r\n" + finishedLine("LINK.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(fs::is_symlink(dir / "LINK.TXT"));
        EXPECT_EQ(readText(dir / "LINK.TXT"), "new");
        EXPECT_EQ(readText(dir / "TARGET.TXT"), "target");
        EXPECT_FALSE(fs::exists(dir / "MISSING.TXT"));
        EXPECT_TRUE(readBytes(sfx) == sfxBefore);
    }
}

// ---- failures --------------------------------------------------------------

TEST(ExtractMembers, CrcMismatchLeavesNoFileAndTheWalkGoesOn) {
    struct Case {
        const char* what;
        uint8_t method;
        bool existedBefore;
        Bytes content;
    };
    const Case cases[] = {
        {"stored", 2, false, bytesOf("stored bytes")},
        {"run-length", 3, false, concat({bytesOf("abc"), Bytes(500, 'z')})},
        // The accepted overwrite wrote a new file beside the old one, which
        // stays as it was.
        {"stored, replacing an existing file", 2, true, bytesOf("stored bytes")},
        {"run-length, replacing an existing file", 3, true, Bytes(70000, 0x90)},
        {"stored, larger than a buffer", 2, false, randomBytes(70000, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        MemberPlan bad{c.method, "BAD.DAT", c.content};
        bad.crcDelta = 1;
        makeSelfExtracting(dir, SFX_NAME, concat({member(bad), stored("GOOD.TXT", bytesOf("good")), END}));
        if (c.existedBefore) writeText(dir / "BAD.DAT", "old contents");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "y");
        EXPECT_EQ(result.out, (c.existedBefore ? question("BAD.DAT") + "y\r\n" : std::string()) + damaged("BAD.DAT") +
                                  finishedLine("GOOD.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 1);
        if (c.existedBefore) {
            EXPECT_EQ(readText(dir / "BAD.DAT"), "old contents");
        } else {
            EXPECT_FALSE(fs::exists(dir / "BAD.DAT"));
        }
        EXPECT_EQ(readText(dir / "GOOD.TXT"), "good");
        EXPECT_EQ(filesIn(dir).size(), c.existedBefore ? 3u : 2u);  // nothing left beside them
    }
}

// An accepted overwrite replaces the name only with a member that is complete
// and good: a CRC failure or a full disk (the fault setting's short write)
// leaves the old file as it was, and a hard link at the member's path never
// has the file it shares rewritten, whether the member is kept or not.
TEST(ExtractMembers, AcceptedOverwriteKeepsTheOldFileUnlessTheNewOneIsGood) {
    struct Case {
        const char* what;
        int crcDelta;
        const char* fault;  // SFXSTUB_FAULT, or ""
        bool hardLink;      // OLD.DAT is a second name of SHARED.DAT
        std::string console;
        int exitLevel;
        bool kept;
    };
    const Bytes content = randomBytes(70000, 5);
    const std::string asked = question("OLD.DAT") + "y\r\n";
    const std::string full = expandingBanner("OLD.DAT") + "Disk full or write error\r\n";
    const Case cases[] = {
        {"kept, over a file", 0, "", false, asked + finishedLine("OLD.DAT") + finishedLine("NEXT.TXT"), 0, true},
        {"kept, over a hard link", 0, "", true, asked + finishedLine("OLD.DAT") + finishedLine("NEXT.TXT"), 0, true},
        {"CRC failure, over a file", 1, "", false, asked + damaged("OLD.DAT") + finishedLine("NEXT.TXT"), 1, false},
        {"CRC failure, over a hard link", 1, "", true, asked + damaged("OLD.DAT") + finishedLine("NEXT.TXT"), 1, false},
        {"full disk, over a file", 0, "short:10000", false, asked + full, 7, false},
        {"full disk, over a hard link", 0, "short:10000", true, asked + full, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        MemberPlan plan{2, "OLD.DAT", content};
        plan.crcDelta = c.crcDelta;
        // The test copy of the stub: it reads the fault setting.
        makeTestSelfExtracting(dir, SFX_NAME, concat({member(plan), stored("NEXT.TXT", bytesOf("next")), END}));
        writeText(dir / "OLD.DAT", "old contents");
        if (c.hardLink) fs::create_hard_link(dir / "OLD.DAT", dir / "SHARED.DAT");
        std::vector<std::pair<std::string, std::string>> environment;
        if (c.fault[0] != '\0') environment.push_back({"SFXSTUB_FAULT", c.fault});
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "y", environment);
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_TRUE(c.kept ? readBytes(dir / "OLD.DAT") == content : readText(dir / "OLD.DAT") == "old contents");
        if (c.hardLink) {
            EXPECT_EQ(readText(dir / "SHARED.DAT"), "old contents");
        }
        std::vector<std::string> expected{"OLD.DAT", SFX_NAME};
        if (c.hardLink) expected.push_back("SHARED.DAT");
        if (c.exitLevel != 7) expected.push_back("NEXT.TXT");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir), expected);  // no new file left beside the old one
    }
}

TEST(ExtractMembers, ExpandedSizeOnlyDrivesTheBar) {
    struct Case {
        const char* what;
        uint8_t method;
        Bytes content;
        int64_t expandedSize;
        int cells;
        bool crcMatches;
    };
    const Bytes ten = bytesOf("ABCDEFGHIJ");
    const Case cases[] = {
        {"expandedSize 0: all cells at once", 2, ten, 0, 10, true},
        {"smaller than the real size: the bar stops at ten", 2, ten, 5, 10, true},
        {"larger than the real size: the bar ends short", 2, ten, 20, 5, true},
        {"larger, run-length", 3, Bytes(300, 'q'), 1000, 3, true},
        {"empty stored member, expandedSize 0, CRC 0", 2, {}, 0, 10, true},
        {"empty stored member with a non-zero CRC", 2, {}, 0, 10, false},
        {"empty run-length member", 3, {}, 0, 10, true},
        {"one byte of one: the whole bar", 2, bytesOf("1"), 1, 10, true},
        // 100,000 and 50,000 are halved once to 50,000 and 25,000: five cells.
        {"half of a size past 16 bits", 2, randomBytes(50000, 9), 100000, 5, true},
        {"a size past 16 bits, run-length, complete", 3, Bytes(100000, 'q'), 100000, 10, true},
        {"the largest size a header allows: no cell for ten bytes", 2, ten, 0x01CAFFFF, 0, true},
        {"no cell drawn, CRC mismatch over the empty cells", 2, ten, 0x01CAFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        MemberPlan plan{c.method, "SIZE.DAT", c.content};
        plan.expandedSize = c.expandedSize;
        plan.crcDelta = c.crcMatches ? 0 : 0x1234;
        makeSelfExtracting(dir, SFX_NAME, concat({member(plan), END}));
        const RunResult result = runSelfExtracting(dir, SFX_NAME);
        EXPECT_EQ(result.out, c.crcMatches ? finishedLine("SIZE.DAT", c.cells) : damaged("SIZE.DAT", c.cells));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.crcMatches ? 0 : 1);
        EXPECT_EQ(fs::exists(dir / "SIZE.DAT"), c.crcMatches);
        if (c.crcMatches) {
            EXPECT_TRUE(readBytes(dir / "SIZE.DAT") == c.content);
        }
    }
}

TEST(ExtractMembers, UnsupportedMethodsCreateNothing) {
    for (const uint8_t method : {1, 4, 5, 6, 7}) {
        SCOPED_TRACE(method);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({member({method, "UNSUP.DAT", bytesOf("data")}), END}));
        const RunResult result = runSelfExtracting(dir, SFX_NAME);
        EXPECT_EQ(result.out, "compression type " + std::to_string(method) + " not supported.\r\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
    }
}

// Packed data that is missing or that the archive cuts short ends the input
// where it stops: the step finishes with what it has, the bytes produced so
// far draw their share of the bar, and the CRC decides. Nothing hangs on the
// empty reads behind the end of the file.
TEST(ExtractMembers, PackedDataMissingOrCutShortEndsTheInput) {
    Bytes text;
    for (int i = 0; text.size() < 2000; ++i) text.push_back(static_cast<uint8_t>("cut short, "[i % 11]));
    const Bytes firstHalf(text.begin(), text.begin() + 1000);
    const Bytes runs = concat({Bytes(1000, 'a'), Bytes(1000, 'b')});
    const Bytes runsPacked = pack::runLengthEncode(runs);
    const Bytes aRunsPacked = pack::runLengthEncode(Bytes(1000, 'a'));
    ASSERT_TRUE(Bytes(runsPacked.begin(), runsPacked.begin() + static_cast<std::ptrdiff_t>(aRunsPacked.size())) ==
                aRunsPacked);
    const Bytes adaptivePacked = pack::adaptivePackMethod10(text);
    const Bytes adaptiveHalf(adaptivePacked.begin(),
                             adaptivePacked.begin() + static_cast<std::ptrdiff_t>(adaptivePacked.size() / 2));
    const std::string cutEnd = "Warning!  Encountered bad archive header!\r\n";
    struct Case {
        const char* what;
        uint8_t method;
        uint32_t packedSize;  // as the header says
        Bytes present;        // the packed bytes the archive holds; nothing follows them when cut short
        Bytes crcOf;          // the header's CRC is that of these bytes
        uint32_t expandedSize;
        std::string console;  // after the member's banner
        int exitLevel;
        Bytes fileAfter;      // empty: no file
    };
    const std::string mismatch = "CRC mismatch, file damaged.\r\n";
    const Case cases[] = {
        {"stored, no packed bytes", 2, 0, {}, text, 2000, mismatch, 1, {}},
        {"run-length, no packed bytes", 3, 0, {}, text, 2000, mismatch, 1, {}},
        {"method 9, no packed bytes", 9, 0, {}, text, 2000, mismatch, 1, {}},
        {"method 10, no packed bytes", 10, 0, {}, text, 2000, mismatch, 1, {}},
        {"stored, cut after half", 2, 2000, firstHalf, text, 2000,
         std::string(5, '\xDB') + std::string(5, '\b') + mismatch + cutEnd, 1, {}},
        {"stored, cut after half, CRC of what came", 2, 2000, firstHalf, firstHalf, 2000,
         std::string(5, '\xDB') + std::string(5, '\b') + "Finished. \r\n" + cutEnd, 1, firstHalf},
        {"run-length, cut after the first run", 3, static_cast<uint32_t>(runsPacked.size()), aRunsPacked,
         Bytes(1000, 'a'), 2000, std::string(5, '\xDB') + std::string(5, '\b') + "Finished. \r\n" + cutEnd, 1,
         Bytes(1000, 'a')},
        {"method 10, cut in the middle", 10, static_cast<uint32_t>(adaptivePacked.size()), adaptiveHalf, text, 0,
         std::string(10, '\xDB') + std::string(10, '\b') + mismatch + cutEnd, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive;
        pack::appendMember(archive,
                           pack::makeHeader(c.method, "CUT.DAT", c.packedSize, DATE_2021, TIME_2021,
                                            pack::crc16Of(c.crcOf), c.expandedSize),
                           c.present);
        const bool cut = c.present.size() != c.packedSize;
        if (!cut) archive = concat({archive, stored("NEXT.TXT", bytesOf("next")), END});
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, archive);
        const RunResult result = runSelfExtracting(dir, SFX_NAME);
        EXPECT_EQ(result.out, expandingBanner("CUT.DAT") + c.console + (cut ? "" : finishedLine("NEXT.TXT")));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_EQ(fs::exists(dir / "CUT.DAT"), !c.fileAfter.empty());
        if (!c.fileAfter.empty()) {
            EXPECT_TRUE(readBytes(dir / "CUT.DAT") == c.fileAfter);
        }
    }
}

// A method-8 member with no packed bytes has no ceiling byte: damaged, and
// the end record behind it is not taken for the ceiling.
TEST(ExtractMembers, MethodEightWithoutCeilingByteIsDamaged) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    pack::appendMember(archive, pack::makeHeader(8, "LZW.DAT", 0, DATE_2021, TIME_2021, 0, 0), {});
    makeSelfExtracting(dir, SFX_NAME, concat({archive, stored("NEXT.TXT", bytesOf("next")), END}));
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, expandingBanner("LZW.DAT") + "CRC mismatch, file damaged.\r\n" + finishedLine("NEXT.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "LZW.DAT"));
    EXPECT_EQ(readText(dir / "NEXT.TXT"), "next");
}

TEST(ExtractMembers, MethodEightCeilingAboveThirteenIsRefused) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    pack::appendMember(archive, pack::makeHeader(8, "LZW.DAT", 3, DATE_2021, TIME_2021, 0, 0), hex("0E 00 00"));
    makeSelfExtracting(dir, SFX_NAME, concat({archive, stored("NEXT.TXT", bytesOf("next")), END}));
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, expandingBanner("LZW.DAT") + "Packed with too many bits (14)\r\n" + finishedLine("NEXT.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "LZW.DAT"));
}

// The ceiling byte is the first of packedSize: what follows it is the code
// stream, and the next record lies packedSize bytes behind the header.
TEST(ExtractMembers, MethodEightCeilingByte) {
    const Bytes text = bytesOf("ceiling ceiling ceiling ceiling ceiling, and a ceiling again");
    Bytes ceilingOnly;
    pack::appendMember(ceilingOnly, pack::makeHeader(8, "LZW.DAT", 1, DATE_2021, TIME_2021, 0, 0), hex("0D"));
    Bytes packed13 = pack::lzwPackMethod8(text, 13);
    Bytes packed9 = pack::lzwPackMethod8(text, 9);
    Bytes wide = packed13;
    wide[0] = 0xFF;
    struct Case {
        const char* what;
        Bytes record;
        std::string console;
        int exitLevel;
        bool created;
    };
    const auto lzw = [&](const Bytes& packed) {
        Bytes record;
        pack::appendMember(record, pack::makeHeader(8, "LZW.DAT", static_cast<uint32_t>(packed.size()), DATE_2021,
                                                    TIME_2021, pack::crc16Of(text), static_cast<uint32_t>(text.size())),
                           packed);
        return record;
    };
    const Case cases[] = {
        {"ceiling 13 decodes", lzw(packed13), finishedLine("LZW.DAT"), 0, true},
        {"ceiling 9 decodes", lzw(packed9), finishedLine("LZW.DAT"), 0, true},
        {"ceiling 255 is refused, in decimal", lzw(wide), expandingBanner("LZW.DAT") + "Packed with too many bits (255)\r\n", 1,
         false},
        // packedSize 1: the chunk read asks for 0 bytes, the step ends with nothing.
        {"ceiling byte alone, CRC 0", ceilingOnly, finishedLine("LZW.DAT"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({c.record, stored("NEXT.TXT", bytesOf("next")), END}));
        const RunResult result = runSelfExtracting(dir, SFX_NAME);
        EXPECT_EQ(result.out, c.console + finishedLine("NEXT.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_EQ(fs::exists(dir / "LZW.DAT"), c.created);
        EXPECT_EQ(readText(dir / "NEXT.TXT"), "next");
    }
}

// ---- names and the destination ---------------------------------------------

TEST(ExtractMembers, NamesThatWouldLeaveTheDestinationAreSkipped) {
    // Each passes the header's name rules; none is created anywhere.
    const char* names[] = {"SUB/F.TXT", "SUB\\F.TXT", "C:F.TXT", "/TMP", "\\ROOT", ":", "."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path dir = freshTempDir();
        fs::create_directory(dir / "SUB");
        makeSelfExtracting(dir, SFX_NAME, concat({stored(name, bytesOf("escape")), stored("NEXT.TXT", bytesOf("n")), END}));
        const RunResult result = runSelfExtracting(dir, SFX_NAME);
        EXPECT_EQ(result.out, "Unsafe member name skipped: " + std::string(name) + "\r\n" + finishedLine("NEXT.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"NEXT.TXT", SFX_NAME, "SUB"}));
        EXPECT_TRUE(fs::is_empty(dir / "SUB"));
    }
}

TEST(ExtractMembers, MemberNamingTheSelfExtractingFileIsSkipped) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string path;
    };
    const Case cases[] = {
        {"same name", {}, SFX_NAME},
        {"spelled through a prefix", {"."}, std::string(".\\") + SFX_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        const fs::path sfx =
            makeSelfExtracting(dir, SFX_NAME, concat({stored(SFX_NAME, bytesOf("overwrite")), stored("NEXT.TXT", bytesOf("n")), END}));
        const Bytes before = readBytes(sfx);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, c.args, "y");
        EXPECT_EQ(result.out, "Member would overwrite the archive, skipped: " + c.path + "\r\n" + finishedLine("NEXT.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(readBytes(sfx) == before);
        EXPECT_EQ(readText(dir / "NEXT.TXT"), "n");
    }
}

TEST(ExtractMembers, PrefixWordBecomesAFolder) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({stored("A.TXT", bytesOf("a")), stored("B.TXT", bytesOf("b")), END}));
    fs::create_directory(dir / "OUT");
    writeText(dir / "OUT" / "B.TXT", "old");
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {"OUT"}, "y");
    // The path in the question is the DOS one: the prefix gained its backslash.
    EXPECT_EQ(result.out, finishedLine("A.TXT") + question("OUT\\B.TXT") + "y\r\n" + finishedLine("B.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readText(dir / "OUT" / "A.TXT"), "a");
    EXPECT_EQ(readText(dir / "OUT" / "B.TXT"), "b");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"OUT", SFX_NAME}));
}

TEST(ExtractMembers, DestinationPrefixForms) {
    const std::string longFolder(66, 'f');  // with its backslash 67, the most that fits
    struct Case {
        const char* what;
        std::string word;
        std::string folder;  // where the members go, relative to the test folder
        std::string console;
        int exitLevel;
    };
    const Case cases[] = {
        {"no word: the current folder", "", ".", finishedLine("A.TXT") + finishedLine("B.TXT"), 0},
        {"a backslash is added", "OUT", "OUT", finishedLine("A.TXT") + finishedLine("B.TXT"), 0},
        {"a trailing backslash stays alone", "OUT\\", "OUT", finishedLine("A.TXT") + finishedLine("B.TXT"), 0},
        {"a folder below a folder", "OUT\\SUB", "OUT/SUB", finishedLine("A.TXT") + finishedLine("B.TXT"), 0},
        {"the longest word", longFolder, longFolder, finishedLine("A.TXT") + finishedLine("B.TXT"), 0},
        // The host has no drives: DOS error 15 at the first create ends the walk.
        {"a drive and a colon", "A:", "", "Invalid drive\r\n", 7},
        {"a drive's root", "C:\\", "", "Invalid drive\r\n", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({stored("A.TXT", bytesOf("a")), stored("B.TXT", bytesOf("b")), END}));
        if (!c.folder.empty()) fs::create_directories(dir / c.folder);
        const std::vector<std::string> args = c.word.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.word};
        const RunResult result = runSelfExtracting(dir, SFX_NAME, args);
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        if (c.folder.empty()) {
            EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
        } else {
            EXPECT_EQ(readText(dir / c.folder / "A.TXT"), "a");
            EXPECT_EQ(readText(dir / c.folder / "B.TXT"), "b");
        }
    }
}

TEST(ExtractMembers, MissingPrefixFolderCannotBeOpened) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({stored("A.TXT", bytesOf("a")), END}));
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {"NOWHERE"});
    EXPECT_EQ(result.out, "Could not open NOWHERE\\A.TXT\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
}

// A DOS date or time that names no moment is handed on all the same; the file
// is complete and keeps the time it was written at.
TEST(ExtractMembers, DateThatNamesNoMomentLeavesACompleteFile) {
    const fs::path dir = freshTempDir();
    MemberPlan plan{2, "NODATE.TXT", bytesOf("contents")};
    plan.date = 0x0000;  // month 0, day 0
    plan.time = 0xFFFF;  // 31:63:62
    makeSelfExtracting(dir, SFX_NAME, concat({member(plan), stored("NEXT.TXT", bytesOf("n")), END}));
    const int64_t before = static_cast<int64_t>(::time(nullptr));
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", UTC);
    EXPECT_EQ(result.out, finishedLine("NODATE.TXT") + finishedLine("NEXT.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readText(dir / "NODATE.TXT"), "contents");
    EXPECT_GE(modificationTime(dir / "NODATE.TXT"), before - 1);
    EXPECT_EQ(modificationTime(dir / "NEXT.TXT"), EPOCH_2021_UTC);
}

// ---- the exit level ---------------------------------------------------------

// The level is the worst met: raised to 1 by a damaged or skipped member, an
// unsupported method, a file that could not be opened or a bad header, never
// lowered by what follows, and not raised by a skip the user chose: 0 means
// every member was re-created intact or declined.
TEST(ExtractMembers, ExitLevelIsTheWorstMet) {
    MemberPlan damagedPlan{2, "BAD.DAT", bytesOf("bad")};
    damagedPlan.crcDelta = 1;
    const Bytes bad = member(damagedPlan);
    const Bytes good = stored("GOOD.TXT", bytesOf("good"));
    const Bytes unsupportedMethod = member({5, "UNSUP.DAT", bytesOf("x")});
    const Bytes directoryName = stored("DIR.TXT", bytesOf("x"));
    const Bytes unsafe = stored("SUB\\UP.TXT", bytesOf("x"));
    struct Case {
        const char* what;
        Bytes archive;
        std::string console;
        int exitLevel;
    };
    const Case cases[] = {
        {"nothing wrong", concat({good, END}), finishedLine("GOOD.TXT"), 0},
        {"unsupported method", concat({unsupportedMethod, good, END}),
         "compression type 5 not supported.\r\n" + finishedLine("GOOD.TXT"), 1},
        {"declined overwrite", concat({stored("OLD.TXT", bytesOf("x")), good, END}),
         question("OLD.TXT") + "n\r\n" + finishedLine("GOOD.TXT"), 0},
        {"could not open", concat({directoryName, good, END}), "Could not open DIR.TXT\r\n" + finishedLine("GOOD.TXT"), 1},
        // An empty name passes the header checks; the path is then empty,
        // which names no file: DOS error 3.
        {"empty name", concat({stored("", bytesOf("x")), good, END}), "Could not open \r\n" + finishedLine("GOOD.TXT"), 1},
        {"damaged, then could not open", concat({bad, directoryName, good, END}),
         damaged("BAD.DAT") + "Could not open DIR.TXT\r\n" + finishedLine("GOOD.TXT"), 1},
        {"damaged, then a good member", concat({bad, good, END}), damaged("BAD.DAT") + finishedLine("GOOD.TXT"), 1},
        {"damaged, then an unsupported member", concat({bad, unsupportedMethod, good, END}),
         damaged("BAD.DAT") + "compression type 5 not supported.\r\n" + finishedLine("GOOD.TXT"), 1},
        {"unsafe name, then a good member", concat({unsafe, good, END}),
         "Unsafe member name skipped: SUB\\UP.TXT\r\n" + finishedLine("GOOD.TXT"), 1},
        {"a good member, then a bad header", concat({good, hex("77"), END}),
         finishedLine("GOOD.TXT") + "Warning!  Encountered bad archive header!\r\nSkipped 2 bytes.\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, c.archive);
        writeText(dir / "OLD.TXT", "old");
        fs::create_directory(dir / "DIR.TXT");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "n");
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_EQ(readText(dir / "GOOD.TXT"), "good");
    }
}

// ---- DOS errors while a member is expanded -----------------------------------

// Made by the host layer's SFXSTUB_FAULT. The text stands where the cursor
// stands, after the cells drawn so far; the member file is deleted, the exit
// level is 7 and no later member is tried.
TEST(ExtractMembers, DosErrorsDuringAMemberStopTheWalk) {
    const Bytes large = randomBytes(200000, 5);
    const Bytes text = bytesOf("lzw lzw lzw lzw lzw lzw lzw");
    struct Case {
        const char* what;
        Bytes record;
        const char* kind;  // of SFXSTUB_FAULT
        uint32_t place;    // a read's is counted from the archive's first byte
        uint16_t code;     // 0: none (a short write)
        std::string console;
    };
    const Case cases[] = {
        // The second 65,024-byte chunk: three cells drawn by then.
        {"reading a chunk", member({2, "BIG.DAT", large}), "read", 29 + 65024, 100,
         expandingBanner("BIG.DAT") + std::string(3, '\xDB') + "Disk read error\r\n"},
        {"reading the ceiling byte", member({8, "LZW.DAT", text}), "read", 29, 30, expandingBanner("LZW.DAT") + "Disk Error\r\n"},
        {"writing a stored chunk", member({2, "BIG.DAT", large}), "write", 0, 29, expandingBanner("BIG.DAT") + "Disk Error\r\n"},
        // Run-length output is written when the OutputBuffer (65,024 bytes)
        // fills: 65,024 of 200,000 bytes make three cells.
        {"writing the OutputBuffer", member({3, "BIG.DAT", large}), "write", 0, 15,
         expandingBanner("BIG.DAT") + std::string(3, '\xDB') + "Invalid drive\r\n"},
        {"the last write, after the CRC matched", member({3, "FITS.DAT", Bytes(1000, 'f')}), "write", 999, 29,
         expandingBanner("FITS.DAT") + std::string(10, '\xDB') + std::string(10, '\b') + "Disk Error\r\n"},
        {"a short write", member({9, "LZW.DAT", text}), "short", 5, 0,
         expandingBanner("LZW.DAT") + std::string(10, '\xDB') + std::string(10, '\b') + "Disk full or write error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        const Bytes archive = concat({c.record, stored("NEXT.TXT", bytesOf("n")), END});
        const fs::path sfx = makeTestSelfExtracting(dir, SFX_NAME, archive);
        const uint64_t base = std::string(c.kind) == "read" ? fs::file_size(sfx) - archive.size() : 0;
        std::string fault = std::string(c.kind) + ":" + std::to_string(base + c.place);
        if (c.code != 0) fault += ":" + std::to_string(c.code);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", {{"SFXSTUB_FAULT", fault}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 7);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
    }
}

// Create failures: codes 1 to 5 skip the member with "Could not open " and
// the path, and the run ends at level 1; any other code is a DOS error that
// ends the walk.
TEST(ExtractMembers, CreateFailures) {
    struct Case {
        const char* fault;
        std::string console;
        int exitLevel;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"create:1:3", "Could not open OUT\\A.TXT\r\n" + finishedLine("B.TXT"), 1, {"B.TXT"}},
        {"create:1:4", "Could not open OUT\\A.TXT\r\n" + finishedLine("B.TXT"), 1, {"B.TXT"}},
        {"create:2:5", finishedLine("A.TXT") + "Could not open OUT\\B.TXT\r\n", 1, {"A.TXT"}},
        {"create:1:15", "Invalid drive\r\n", 7, {}},
        {"create:1:29", "Disk Error\r\n", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path dir = freshTempDir();
        makeTestSelfExtracting(dir, SFX_NAME, concat({stored("A.TXT", bytesOf("a")), stored("B.TXT", bytesOf("b")), END}));
        fs::create_directory(dir / "OUT");
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {"OUT"}, "", {{"SFXSTUB_FAULT", c.fault}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
        EXPECT_EQ(filesIn(dir / "OUT"), c.files);
    }
}

// ---- a disk that fills up --------------------------------------------------

TEST(ExtractMembers, DiskFullStopsTheWalkAndLeavesNoPartialFile) {
    std::string text;
    for (int line = 0; text.size() < 100000; ++line) text += "line " + std::to_string(line) + "\r\n";
    struct Case {
        const char* what;
        uint8_t method;
        int cellsBefore;  // drawn before the write that comes up short
    };
    const Case cases[] = {
        // The first chunk goes out straight from the InputBuffer.
        {"stored", 2, 0},
        // The OutputBuffer (65,024 bytes) fills up first: 65,024 of 100,000ish.
        {"run-length", 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME,
                           concat({member({c.method, "BIG.TXT", bytesOf(text)}), stored("NEXT.TXT", bytesOf("n")), END}));
        RunOptions options;
        options.workingDirectory = dir;
        options.fileSizeLimit = 4096;
        const RunResult result = runProgram({(dir / SFX_NAME).string()}, options);
        EXPECT_EQ(result.out, expandingBanner("BIG.TXT") + std::string(c.cellsBefore, '\xDB') + "Disk full or write error\r\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 7);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
    }
}

// A member that fits in the OutputBuffer is written once, after its CRC has
// matched: the error then stands over the bar, where "Finished. " would.
TEST(ExtractMembers, DiskFullAtTheLastWrite) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME,
                       concat({member({3, "FITS.TXT", Bytes(10000, 'r')}), stored("NEXT.TXT", bytesOf("n")), END}));
    RunOptions options;
    options.workingDirectory = dir;
    options.fileSizeLimit = 4096;
    const RunResult result = runProgram({(dir / SFX_NAME).string()}, options);
    EXPECT_EQ(result.out, expandingBanner("FITS.TXT") + std::string(10, '\xDB') + std::string(10, '\b') +
                              "Disk full or write error\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{SFX_NAME});
}

}  // namespace
