// Every DOS error path of the stub, end to end: the built stub runs as a
// self-extracting file with one service made to fail by SFXSTUB_FAULT, and
// each case compares the exact console bytes, the exit level, and the files
// left behind. The expected bytes come from the error table (15 "Invalid
// drive", 100 "Disk read error", 101 "Disk full or write error", any other
// low byte "Disk Error") and from where each failure is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faults/stub_runs.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "SELF.EXE";
constexpr char BAD_HEADER[] = "Warning!  Encountered bad archive header!\r\n";

struct Outcome {
    RunResult run;
    std::vector<std::string> files;
};

Outcome runWithFault(const Bytes& archive, const std::string& setting, const std::vector<std::string>& args = {}) {
    const fs::path dir = freshTempDir();
    makeTestSelfExtracting(dir, SFX_NAME, archive);
    Outcome outcome;
    outcome.run = runSelfExtracting(dir, SFX_NAME, args, "", {faultSetting(setting), {"TZ", "UTC0"}});
    outcome.files = filesIn(dir);
    return outcome;
}

void expectOutcome(const Outcome& outcome, const std::string& console, int exitLevel,
                   const std::vector<std::string>& files) {
    EXPECT_EQ(outcome.run.out, console);
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(outcome.run.exitCode, exitLevel);
    EXPECT_EQ(outcome.files, files);
}

std::string at(uint64_t archiveOffset) { return std::to_string(fileOffsetOf(archiveOffset)); }

// The error table, code by code: what reportDosError shows for it. The low
// byte decides: 271 is 15 and 356 is 100 to the table.
struct TableRow {
    uint16_t code;
    const char* text;
};
const TableRow TABLE_ROWS[] = {
    {15, "Invalid drive"},     {100, "Disk read error"}, {101, "Disk full or write error"},
    {6, "Disk Error"},         {31, "Disk Error"},       {271, "Invalid drive"},
    {356, "Disk read error"},  {256, "Disk Error"},
};

Bytes text(size_t size) {
    Bytes bytes;
    for (size_t line = 0; bytes.size() < size; ++line) {
        const std::string piece = "line " + std::to_string(line) + "\r\n";
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(size);
    return bytes;
}

const Bytes SMALL = bytesOf("a small member\r\n");

// ---- opening the own file --------------------------------------------------

TEST(InjectedFaults, OwnFileOpenRefusedWithCodesOneToFiveIsCouldNotOpenAndLevelOne) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), END_RECORD});
    for (int code = 1; code <= 5; ++code) {
        SCOPED_TRACE(code);
        expectOutcome(runWithFault(archive, "open:1:" + std::to_string(code)), "Could not open SELF.EXE\r\n", 1,
                      {SFX_NAME});
    }
}

TEST(InjectedFaults, OwnFileOpenRefusedWithOtherCodesShowsTheTableTextAndLevelSeven) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), END_RECORD});
    for (const TableRow& row : TABLE_ROWS) {
        SCOPED_TRACE(row.code);
        expectOutcome(runWithFault(archive, "open:1:" + std::to_string(row.code)), std::string(row.text) + "\r\n", 7,
                      {SFX_NAME});
    }
    // 258 is not 1 to 5, though its low byte is 2: the table, not "Could not open".
    expectOutcome(runWithFault(archive, "open:1:258"), "Disk Error\r\n", 7, {SFX_NAME});
}

// ---- reading the archive ---------------------------------------------------

TEST(InjectedFaults, ReadErrorWhileReadingRecordsStopsTheWalk) {
    const Bytes first = storedMember("FIRST.TXT", SMALL);
    const Bytes comment = commentRecord("a comment");
    const Bytes second = storedMember("SECOND.TXT", SMALL);
    const Bytes archive = concat({first, comment, second, END_RECORD});
    const size_t commentAt = first.size();
    const size_t secondAt = commentAt + comment.size();
    struct Case {
        const char* what;
        size_t faultyByte;  // in the archive
        std::string console;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"the marker of the first record", 0, "", {SFX_NAME}},
        {"the method byte of the first record", 1, "", {SFX_NAME}},
        {"the 27 further header bytes", 2 + 13, "", {SFX_NAME}},
        {"the last byte of the header", 28, "", {SFX_NAME}},
        {"the comment's length byte", commentAt + 1, finishedLine("FIRST.TXT"), {"FIRST.TXT", SFX_NAME}},
        {"the comment's text", commentAt + 2 + 4, finishedLine("FIRST.TXT"), {"FIRST.TXT", SFX_NAME}},
        {"the second member's header", secondAt + 10, finishedLine("FIRST.TXT") + "a comment\r\n",
         {"FIRST.TXT", SFX_NAME}},
        {"the end record", archive.size() - 1,
         finishedLine("FIRST.TXT") + "a comment\r\n" + finishedLine("SECOND.TXT"),
         {"FIRST.TXT", "SECOND.TXT", SFX_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const TableRow& row : {TABLE_ROWS[0], TABLE_ROWS[1], TABLE_ROWS[3]}) {
            SCOPED_TRACE(row.code);
            expectOutcome(runWithFault(archive, "read:" + at(c.faultyByte) + ":" + std::to_string(row.code)),
                          c.console + row.text + "\r\n", 7, c.files);
        }
    }
}

TEST(InjectedFaults, ReadErrorDuringTheForwardScanStopsTheWalk) {
    // "JUNK" is a bad record; the scan reads it byte by byte, meets the 1Ah
    // of an invalid candidate (method 11), reads its 28 bytes, moves back and
    // goes on to the member behind.
    const Bytes candidate = concat({hex("1A 0B"), Bytes(27, 0x41)});
    const Bytes junk = bytesOf("JUNK");
    const Bytes archive = concat({junk, candidate, storedMember("A.TXT", SMALL), END_RECORD});
    struct Case {
        const char* what;
        size_t faultyByte;
    };
    const Case cases[] = {
        {"a byte the scan reads alone", 2},
        {"the candidate's 1Ah", junk.size()},
        {"the candidate's 28 bytes", junk.size() + 1 + 20},
        {"the next 1Ah, read alone after the candidate was passed over", junk.size() + candidate.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectOutcome(runWithFault(archive, "read:" + at(c.faultyByte) + ":100"),
                      std::string(BAD_HEADER) + "Disk read error\r\n", 7, {SFX_NAME});
    }
    // Without the fault the same archive is found again past the damage.
    expectOutcome(runWithFault(archive, "read:" + at(archive.size() + 5) + ":100"),
                  std::string(BAD_HEADER) + "Skipped " + std::to_string(junk.size() + candidate.size() + 1) +
                      " bytes.\r\n" + finishedLine("A.TXT"),
                  1, {"A.TXT", SFX_NAME});
}

TEST(InjectedFaults, ReadErrorInsideAMemberDeletesItAndStopsTheWalk) {
    const Bytes big = text(100000);
    const Bytes bigMember = storedMember("BIG.TXT", big);
    const Bytes next = storedMember("NEXT.TXT", SMALL);
    Bytes lzw;
    pack::appendMember(lzw, pack::makeHeader(8, "LZW.TXT", 1, PLAN_DATE, PLAN_TIME, 0, 0), hex("0D"));
    struct Case {
        const char* what;
        Bytes archive;
        size_t faultyByte;
        std::string console;
    };
    const Case cases[] = {
        // The first chunk of 65,024 bytes is written, the second read fails:
        // 65,024 of 100,000 bytes (both halved once) draw 6 cells.
        {"the second chunk of a stored member", concat({bigMember, next, END_RECORD}), 29 + 70000,
         expandingBanner("BIG.TXT") + cells(6) + "Disk read error\r\n"},
        {"the first chunk of a stored member", concat({bigMember, next, END_RECORD}), 29,
         expandingBanner("BIG.TXT") + "Disk read error\r\n"},
        {"the ceiling byte of method 8", concat({lzw, next, END_RECORD}), 29, expandingBanner("LZW.TXT") + "Disk read error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectOutcome(runWithFault(c.archive, "read:" + at(c.faultyByte) + ":100"), c.console, 7, {SFX_NAME});
    }
}

// ---- writing a member ------------------------------------------------------

TEST(InjectedFaults, WriteErrorShowsTheTableTextDeletesTheMemberAndTriesNoOther) {
    const Bytes archive =
        concat({storedMember("FIRST.TXT", SMALL), storedMember("BIG.TXT", text(3000)),
                storedMember("LAST.TXT", SMALL), END_RECORD});
    // FIRST.TXT is shorter than the faulty offset and is written whole.
    for (const TableRow& row : TABLE_ROWS) {
        SCOPED_TRACE(row.code);
        expectOutcome(runWithFault(archive, "write:1000:" + std::to_string(row.code)),
                      finishedLine("FIRST.TXT") + expandingBanner("BIG.TXT") + row.text + "\r\n", 7,
                      {"FIRST.TXT", SFX_NAME});
    }
    // Codes 1 to 5 mean nothing special for a write: the table decides.
    expectOutcome(runWithFault(archive, "write:1000:5"),
                  finishedLine("FIRST.TXT") + expandingBanner("BIG.TXT") + "Disk Error\r\n", 7, {"FIRST.TXT", SFX_NAME});
}

TEST(InjectedFaults, ShortWriteIsDiskFullDeletesTheMemberAndTriesNoOther) {
    const Bytes content = text(100000);
    struct Case {
        const char* what;
        Bytes member;
        uint32_t shortAt;
        std::string line;
    };
    const Case cases[] = {
        // Stored: the chunk is written before the bar moves.
        {"stored, first chunk", storedMember("BIG.TXT", content), 100, expandingBanner("BIG.TXT")},
        {"stored, second chunk", storedMember("BIG.TXT", content), 70000, expandingBanner("BIG.TXT") + cells(6)},
        // Run-length: the OutputBuffer is written when 20 bytes or fewer of
        // it are free, here full at 65,024 bytes: 6 cells are drawn.
        {"run-length, full OutputBuffer", runLengthMember("BIG.TXT", content), 100, expandingBanner("BIG.TXT") + cells(6)},
        // The rest of the OutputBuffer goes out after the CRC has matched,
        // once the cursor is back on the first cell.
        {"run-length, last write", runLengthMember("BIG.TXT", content), 65024 + 100,
         expandingBanner("BIG.TXT") + cells(10) + backspaces(10)},
        {"run-length member within one buffer", runLengthMember("BIG.TXT", text(3000)), 2999,
         expandingBanner("BIG.TXT") + cells(10) + backspaces(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes archive = concat({c.member, storedMember("NEXT.TXT", SMALL), END_RECORD});
        expectOutcome(runWithFault(archive, "short:" + std::to_string(c.shortAt)),
                      c.line + "Disk full or write error\r\n", 7, {SFX_NAME});
    }
}

// ---- creating a member -----------------------------------------------------

TEST(InjectedFaults, CreateRefusedWithCodesOneToFiveIsCouldNotOpenAndTheWalkGoesOn) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), storedMember("B.TXT", SMALL), END_RECORD});
    for (int code = 1; code <= 5; ++code) {
        SCOPED_TRACE(code);
        const std::string number = std::to_string(code);
        expectOutcome(runWithFault(archive, "create:1:" + number), "Could not open A.TXT\r\n" + finishedLine("B.TXT"),
                      1, {"B.TXT", SFX_NAME});
        expectOutcome(runWithFault(archive, "create:2:" + number), finishedLine("A.TXT") + "Could not open B.TXT\r\n",
                      1, {"A.TXT", SFX_NAME});
    }
    // The path shown is the prefix and the name, as the create was asked.
    const fs::path dir = freshTempDir();
    fs::create_directory(dir / "OUT");
    makeTestSelfExtracting(dir, SFX_NAME, archive);
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {"OUT"}, "", {faultSetting("create:1:3")});
    EXPECT_EQ(result.out, "Could not open OUT\\A.TXT\r\n" + finishedLine("B.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(filesIn(dir / "OUT"), std::vector<std::string>{"B.TXT"});
}

TEST(InjectedFaults, CreateRefusedWithOtherCodesShowsTheTableTextAndStopsTheWalk) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), storedMember("B.TXT", SMALL), END_RECORD});
    for (const TableRow& row : TABLE_ROWS) {
        SCOPED_TRACE(row.code);
        const std::string code = std::to_string(row.code);
        expectOutcome(runWithFault(archive, "create:1:" + code), std::string(row.text) + "\r\n", 7, {SFX_NAME});
        expectOutcome(runWithFault(archive, "create:2:" + code), finishedLine("A.TXT") + row.text + "\r\n", 7,
                      {"A.TXT", SFX_NAME});
    }
}

// ---- moving the file pointer -----------------------------------------------

// A refused move is not reported: the next read happens wherever the pointer
// stands. Moves from the start are counted: the walk's first one goes to the
// archive, then one per record, and the scan's.
TEST(InjectedFaults, RefusedMovesAreIgnoredAndTheReadsGoOnFromWhereThePointerStands) {
    Bytes unsupported;
    const Bytes inside = commentRecord("inside the skipped data");
    pack::appendMember(unsupported,
                       pack::makeHeader(5, "SKIP.DAT", static_cast<uint32_t>(inside.size()), 0x2821, 0x6000, 0, 0),
                       inside);
    Bytes plain;
    pack::appendMember(plain, pack::makeHeader(5, "SKIP.DAT", 0, 0x2821, 0x6000, 0, 0), {});
    const std::string skipped = "compression type 5 not supported.\r\n";
    struct Case {
        const char* what;
        Bytes archive;
        std::string setting;
        std::string console;
    };
    const Case cases[] = {
        // The move past the skipped member's data fails: the comment inside
        // it is read as a record, then the walk reaches the end record.
        {"the move past a skipped member", concat({unsupported, END_RECORD}), "seek:2:25",
         skipped + "inside the skipped data\r\n"},
        {"the same move, granted", concat({unsupported, END_RECORD}), "seek:9:25", skipped},
        // The scan's move to one byte after the bad record fails: it starts
        // behind the two bytes read, misses the header at 1 and stops at the
        // end record's 1Ah, at 30.
        {"the scan's first move", concat({bytesOf("Q"), plain, END_RECORD}), "seek:2:25",
         std::string(BAD_HEADER) + "Skipped 31 bytes.\r\n"},
        {"the scan's first move, granted", concat({bytesOf("Q"), plain, END_RECORD}), "seek:9:25",
         std::string(BAD_HEADER) + "Skipped 2 bytes.\r\n" + skipped},
        // The move back behind a rejected candidate (1Ah 0Bh at 1) fails: the
        // scan goes on after its 28 bytes, at 30, inside the header at 3, and
        // stops at the end record's 1Ah, at 32.
        {"the move back after a candidate", concat({bytesOf("Q"), hex("1A 0B"), plain, END_RECORD}), "seek:3:25",
         std::string(BAD_HEADER) + "Skipped 33 bytes.\r\n"},
        {"the move back, granted", concat({bytesOf("Q"), hex("1A 0B"), plain, END_RECORD}), "seek:9:25",
         std::string(BAD_HEADER) + "Skipped 4 bytes.\r\n" + skipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An unsupported member or a bad header: level 1 either way.
        expectOutcome(runWithFault(c.archive, c.setting), c.console, 1, {SFX_NAME});
    }
}

// ---- memory ----------------------------------------------------------------

// The allocation requests in order: the DecoderStateArea, then for each
// buffer the request for 65,535 paragraphs that tells the largest free block,
// and the buffer itself. A refused shrink of the program's own block is not
// reported: the block keeps all of memory, and the first allocation fails.
TEST(InjectedFaults, RefusedMemoryRequestsEndTheRunWithInsufficientMemory) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), END_RECORD});
    struct Case {
        const char* what;
        const char* setting;
    };
    const Case cases[] = {
        {"the shrink of the program's block", "resize:1:8"},
        {"the DecoderStateArea", "allocate:1:8"},
        {"the InputBuffer's measure", "allocate:2:8"},
        {"the InputBuffer", "allocate:3:8"},
        {"the OutputBuffer's measure", "allocate:4:8"},
        {"the OutputBuffer", "allocate:5:8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectOutcome(runWithFault(archive, c.setting), "Insufficient Memory\r\n", 2, {SFX_NAME});
    }
    // There is no sixth request: the run is as without the setting.
    expectOutcome(runWithFault(archive, "allocate:6:8"), finishedLine("A.TXT"), 0, {"A.TXT", SFX_NAME});
}

// ---- stamping, closing, deleting ---------------------------------------------

// The outcomes of these three requests are not examined: nothing is shown,
// the level stays, the walk goes on.
TEST(InjectedFaults, RefusedStampCloseAndDeleteChangeNothingOnTheConsole) {
    constexpr int64_t HEADER_TIME_UTC = 1623764730;  // 2021-06-15 13:45:30, PLAN_DATE and PLAN_TIME
    const Bytes archive = concat({storedMember("A.TXT", SMALL), storedMember("B.TXT", SMALL), END_RECORD});
    const std::string both = finishedLine("A.TXT") + finishedLine("B.TXT");
    const std::vector<std::string> files{"A.TXT", "B.TXT", SFX_NAME};

    const fs::path stampDir = freshTempDir();
    makeTestSelfExtracting(stampDir, SFX_NAME, archive);
    const RunResult stamped = runSelfExtracting(stampDir, SFX_NAME, {}, "", {faultSetting("stamp:1:5"), {"TZ", "UTC0"}});
    EXPECT_EQ(stamped.out, both);
    EXPECT_EQ(stamped.err, "");
    EXPECT_EQ(stamped.exitCode, 0);
    EXPECT_EQ(readBytes(stampDir / "A.TXT"), SMALL);
    const auto modified = [](const fs::path& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
    };
    EXPECT_EQ(modified(stampDir / "B.TXT"), HEADER_TIME_UTC);
    EXPECT_NE(modified(stampDir / "A.TXT"), HEADER_TIME_UTC) << "the refused stamp left the time of writing";
    EXPECT_EQ(filesIn(stampDir), files);

    const Outcome closed = runWithFault(archive, "close:1:6");
    expectOutcome(closed, both, 0, files);

    // A damaged member whose delete is refused stays with the bytes written.
    Bytes damaged;
    pack::appendMember(damaged,
                       pack::makeHeader(2, "BAD.TXT", static_cast<uint32_t>(SMALL.size()), PLAN_DATE, PLAN_TIME,
                                        static_cast<uint16_t>(pack::crc16Of(SMALL) + 1), static_cast<uint32_t>(SMALL.size())),
                       SMALL);
    const fs::path deleteDir = freshTempDir();
    makeTestSelfExtracting(deleteDir, SFX_NAME, concat({damaged, storedMember("B.TXT", SMALL), END_RECORD}));
    const RunResult kept = runSelfExtracting(deleteDir, SFX_NAME, {}, "", {faultSetting("delete:1:5")});
    EXPECT_EQ(kept.out, expandingBanner("BAD.TXT") + cells(10) + backspaces(10) + "CRC mismatch, file damaged.\r\n" +
                            finishedLine("B.TXT"));
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(filesIn(deleteDir), (std::vector<std::string>{"B.TXT", "BAD.TXT", SFX_NAME}));
    EXPECT_EQ(readBytes(deleteDir / "BAD.TXT"), SMALL);
}

// ---- the setting itself ----------------------------------------------------

TEST(InjectedFaults, MalformedSettingIsIgnoredWithAMessageOnStandardErrorOnly) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), END_RECORD});
    const std::string message =
        "sfxstub: SFXSTUB_FAULT ignored: not read:OFFSET:CODE, write:OFFSET:CODE, short:OFFSET, "
        "create:NUMBER:CODE, open:NUMBER:CODE, seek:NUMBER:CODE, allocate:NUMBER:CODE, resize:NUMBER:CODE, "
        "stamp:NUMBER:CODE, close:NUMBER:CODE or delete:NUMBER:CODE\n";
    for (const char* setting : {"open:1", "open:1:5:", "create:0:5", "short:x"}) {
        SCOPED_TRACE(setting);
        const fs::path dir = freshTempDir();
        makeTestSelfExtracting(dir, SFX_NAME, archive);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", {faultSetting(setting)});
        EXPECT_EQ(result.out, finishedLine("A.TXT"));
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(result.exitCode, 0);
    }
    const fs::path dir = freshTempDir();
    makeTestSelfExtracting(dir, SFX_NAME, archive);
    const RunResult empty = runSelfExtracting(dir, SFX_NAME, {}, "", {faultSetting("")});
    EXPECT_EQ(empty.out, finishedLine("A.TXT"));
    EXPECT_EQ(empty.err, "") << "an empty setting is no setting";
    EXPECT_EQ(empty.exitCode, 0);
}

// The stub that ships has no fault setting: a fault it would have obeyed, or
// a malformed one it would have reported, changes nothing, and the setting's
// name is nowhere in its bytes (while the test copy has it).
TEST(InjectedFaults, TheShippedStubHasNoFaultSetting) {
    const Bytes archive = concat({storedMember("A.TXT", SMALL), END_RECORD});
    for (const char* setting : {"open:1:31", "create:1:5", "write:0:29", "open:1"}) {
        SCOPED_TRACE(setting);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, archive);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", {faultSetting(setting)});
        EXPECT_EQ(result.out, finishedLine("A.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(readBytes(dir / "A.TXT"), SMALL);
    }
    const std::string name = "SFXSTUB_FAULT";
    const Bytes shipped = readBytes(stubPath());
    const Bytes testCopy = readBytes(testStubPath());
    EXPECT_EQ(std::search(shipped.begin(), shipped.end(), name.begin(), name.end()), shipped.end());
    EXPECT_NE(std::search(testCopy.begin(), testCopy.end(), name.begin(), name.end()), testCopy.end());
}

}  // namespace
