// The stub walking its archive: comments, the end record, damaged headers and
// resynchronisation, set-up failures, members stepped over by packedSize.
// Every case runs the built stub as a self-extracting file in a fresh folder
// and compares the exact console bytes and exit level.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "WALK.EXE";
constexpr char BAD_HEADER[] = "Warning!  Encountered bad archive header!\r\n";

// A member of an unsupported method: the stub reports it and steps over its
// packed bytes by packedSize.
void appendUnsupported(Bytes& archive, uint8_t method, const Bytes& packed, const char* name = "SKIP.DAT") {
    pack::appendMember(archive, pack::makeHeader(method, name, static_cast<uint32_t>(packed.size()), 0x2821,
                                                 0x6000, 0, static_cast<uint32_t>(packed.size())),
                       packed);
}

std::string unsupported(int method) {
    return "compression type " + std::to_string(method) + " not supported.\r\n";
}

// The settings given are faults: those runs take the stub's test copy.
RunResult walk(const Bytes& archive, const std::vector<std::pair<std::string, std::string>>& faults = {}) {
    const fs::path dir = freshTempDir();
    faults.empty() ? makeSelfExtracting(dir, SFX_NAME, archive) : makeTestSelfExtracting(dir, SFX_NAME, archive);
    return runSelfExtracting(dir, SFX_NAME, {}, "", faults);
}

struct WalkCase {
    const char* what;
    Bytes archive;
    std::string console;
    int exitLevel;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes member(uint8_t method, const Bytes& packed = {}) {
    Bytes bytes;
    appendUnsupported(bytes, method, packed);
    return bytes;
}

Bytes comment(std::string_view text) {
    Bytes bytes;
    pack::appendComment(bytes, text);
    return bytes;
}

const Bytes END = hex("1A 00");

// A stored member record of data (the CRC matching).
Bytes storedRecord(const char* name, const Bytes& data) {
    Bytes bytes;
    pack::appendMember(bytes,
                       pack::makeHeader(METHOD_STORED, name, static_cast<uint32_t>(data.size()), 0x2821, 0x6000,
                                        pack::crc16Of(data), static_cast<uint32_t>(data.size())),
                       data);
    return bytes;
}

// A 29-byte header with no 1Ah after its marker, so that the scan that
// follows its rejection stops only at the next record.
Bytes headerOf(const MemberHeader& h) {
    Bytes bytes;
    pack::appendHeader(bytes, h);
    return bytes;
}

MemberHeader plainHeader(const char* name = "SKIP.DAT") { return pack::makeHeader(5, name, 0, 0x2821, 0x6000, 0, 0); }

// A header that fails one of the checks, whatever it holds otherwise.
Bytes invalidHeader(void (*spoil)(MemberHeader&)) {
    MemberHeader h = plainHeader();
    spoil(h);
    return headerOf(h);
}

std::string everyByteButNul() {
    std::string text;
    for (int b = 1; b <= 255; ++b) text += static_cast<char>(b);
    return text;
}

std::string skipped(uint32_t count) { return BAD_HEADER + ("Skipped " + std::to_string(count) + " bytes.\r\n"); }

std::vector<WalkCase> walkCases() {
    return {
        {"end record first", END, "", 0},
        {"end record followed by junk", concat({END, bytesOf("trailing junk 1A 1A")}), "", 0},
        {"comment of length 0", concat({comment(""), END}), "\r\n", 0},
        {"comment with a NUL", concat({comment(std::string_view("shown\0hidden", 12)), END}), "shown\r\n", 0},
        {"comment with CR LF", concat({comment("one\r\ntwo"), END}), "one\r\ntwo\r\n", 0},
        {"comments in a row, before a member and the end",
         concat({comment("first"), comment("second"), member(5), comment("last"), END}),
         "first\r\nsecond\r\n" + unsupported(5) + "last\r\n", 1},
        {"control bytes pass unchanged", concat({comment("\x07\x1b[0m\xb0"), END}), "\x07\x1b[0m\xb0\r\n", 0},
        {"comment of 255 bytes, every value but NUL", concat({comment(everyByteButNul()), END}),
         everyByteButNul() + "\r\n", 0},
        // Length 10, three bytes left: they are shown, then the end of the file.
        {"comment cut short", concat({hex("FE 0A"), bytesOf("abc")}), "abc\r\n" + std::string(BAD_HEADER), 1},
        {"bad record, valid header 1 byte later", concat({bytesOf("X"), member(5), END}),
         BAD_HEADER + std::string("Skipped 2 bytes.\r\n") + unsupported(5), 1},
        {"bad record, valid header 10 bytes later", concat({bytesOf("BADBYTES!!"), member(7), END}),
         BAD_HEADER + std::string("Skipped 11 bytes.\r\n") + unsupported(7), 1},
        {"end record in a damaged stretch", concat({bytesOf("junk"), END, member(5)}),
         BAD_HEADER + std::string("Skipped 5 bytes.\r\n"), 1},
        // 1A 0B fails (method 11); the valid header starts inside its 28 bytes.
        {"overlapping candidate", concat({bytesOf("Z"), hex("1A 0B"), member(4), END}),
         BAD_HEADER + std::string("Skipped 4 bytes.\r\n") + unsupported(4), 1},
        {"method 11", concat({hex("1A 0B"), Bytes(27, 0), END}), BAD_HEADER + std::string("Skipped 30 bytes.\r\n"),
         1},
        {"missing end record", member(1), unsupported(1) + BAD_HEADER, 1},
        // The count runs from the bad record itself, not from the comment
        // read before it in the same call.
        {"comment, then a bad header", concat({comment("note"), invalidHeader([](MemberHeader& h) { h.method = 11; }),
                                               member(5), END}),
         "note\r\n" + skipped(30) + unsupported(5), 1},
        // The scan looks for 1Ah only: a comment in a damaged stretch is
        // neither shown nor stops it, and its bytes are counted.
        {"comment inside a damaged stretch", concat({bytesOf("J"), comment("hidden"), member(5), END}),
         skipped(10) + unsupported(5), 1},
        // Two rejected headers in one stretch: one warning, one count from
        // the first bad byte.
        {"bad headers in a row", concat({invalidHeader([](MemberHeader& h) { h.method = 11; }),
                                         invalidHeader([](MemberHeader& h) { h.packedSize = 0x80000000u; }),
                                         member(5), END}),
         skipped(59) + unsupported(5), 1},
        // Each stretch is reported on its own, counted from its own start.
        {"two damaged stretches", concat({bytesOf("X"), member(5), bytesOf("YYY"), member(6), END}),
         skipped(2) + unsupported(5) + skipped(4) + unsupported(6), 1},
        // A packedSize one short makes the last packed byte a bad record just
        // before the end record; one too long lands on the end record's 00h.
        {"packedSize one short of the end record",
         concat({headerOf(pack::makeHeader(5, "SKIP.DAT", 2, 0x2821, 0x6000, 0, 3)), bytesOf("abc"), END}),
         unsupported(5) + skipped(2), 1},
        {"packedSize one past the end record's marker",
         concat({headerOf(pack::makeHeader(5, "SKIP.DAT", 4, 0x2821, 0x6000, 0, 3)), bytesOf("abc"), END}),
         unsupported(5) + BAD_HEADER, 1},
        // The count is a 32-bit decimal, not cut to 16 bits.
        {"long damaged stretch", concat({Bytes(70000, 'j'), member(5), END}), skipped(70001) + unsupported(5), 1},
        // Each rejected header is 29 bytes long: the next 1Ah is 29 bytes on.
        {"name of 13 characters", concat({invalidHeader([](MemberHeader& h) { std::memcpy(h.name, "ABCDEFGHIJKLM", 13); }),
                                          member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"name with a blank", concat({invalidHeader([](MemberHeader& h) { std::memcpy(h.name, "A B", 4); }), member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"name with two dots", concat({invalidHeader([](MemberHeader& h) { std::memcpy(h.name, "A.B.C", 6); }), member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"extension of four characters", concat({invalidHeader([](MemberHeader& h) { std::memcpy(h.name, "A.HTML", 7); }),
                                                 member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"packedSize of 2^31", concat({invalidHeader([](MemberHeader& h) { h.packedSize = 0x80000000u; }), member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"expandedSize of 1CB0000h", concat({invalidHeader([](MemberHeader& h) { h.expandedSize = 0x01CB0000u; }),
                                             member(5), END}),
         skipped(30) + unsupported(5), 1},
        {"method 255", concat({invalidHeader([](MemberHeader& h) { h.method = 255; }), member(5), END}),
         skipped(30) + unsupported(5), 1},
        // The limits themselves pass: an 8.3 name, 1CAFFFFh and 7FFFFFFFh
        // (the walk then moves past the end of the file).
        {"largest sizes pass", concat({invalidHeader([](MemberHeader& h) {
                                           std::memcpy(h.name, "ABCDEFGH.TXT", 13);
                                           h.packedSize = 0x7FFFFFFFu;
                                           h.expandedSize = 0x01CAFFFFu;
                                       }),
                                       END}),
         unsupported(5) + BAD_HEADER, 1},
        {"empty archive", {}, BAD_HEADER, 1},
        {"cut after the marker", hex("1A"), BAD_HEADER, 1},
        {"cut after a comment marker", hex("FE"), "\r\n" + std::string(BAD_HEADER), 1},
        {"cut inside a member header", concat({hex("1A 05"), bytesOf("NAME")}), BAD_HEADER, 1},
        {"cut end record header is still the end", concat({hex("1A 00"), bytesOf("ab")}), "", 0},
        // The packed bytes hold what would pass for records if they were read.
        {"members stepped over by packedSize",
         concat({member(1, concat({END, comment("never")})), member(4, hex("1A 00 FE 01 41")),
                 member(5, Bytes(300, 0x1A)), member(6, {}), member(7, bytesOf("data")), END}),
         unsupported(1) + unsupported(4) + unsupported(5) + unsupported(6) + unsupported(7), 1},
    };
}

TEST(Walk, ConsoleBytesAndExitLevel) {
    for (const WalkCase& c : walkCases()) {
        SCOPED_TRACE(c.what);
        const RunResult result = walk(c.archive);
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
    }
}

// A comment stands on a line of its own before anything about the member
// that follows it: its overwrite question, or its "Expanding " line.
TEST(Walk, CommentComesBeforeTheNextMembersQuestionAndExpandingLine) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME,
                       concat({comment("before the question"), storedRecord("OLD.TXT", bytesOf("new")),
                               comment("before the line"), storedRecord("NEW.TXT", bytesOf("fresh")), END}));
    writeText(dir / "OLD.TXT", "old");
    const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "n");
    EXPECT_EQ(result.out, "before the question\r\nOLD.TXT exists.  Overwrite it? [Y/N]:n\r\n"
                          "before the line\r\n" + finishedLine("NEW.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readText(dir / "OLD.TXT"), "old");
    EXPECT_EQ(readText(dir / "NEW.TXT"), "fresh");
}

// A read that comes up short leaves the reset state's FFh in the rest of the
// header, at least in the top byte of expandedSize: a member header cut
// anywhere is bad, read at a record's start or as a candidate of the scan,
// and the scan then meets the end of the file; only method 0 stays the end.
TEST(Walk, HeaderCutAnywhereIsBadUnlessItIsTheEndRecord) {
    const Bytes whole = headerOf(plainHeader("CUT.DAT"));
    // Whole, the same header is a member.
    ASSERT_EQ(walk(whole).out, unsupported(5) + BAD_HEADER);
    for (size_t length = 1; length < MEMBER_HEADER_SIZE; ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const RunResult atRecord = walk(cut);
        EXPECT_EQ(atRecord.out, BAD_HEADER);
        EXPECT_EQ(atRecord.err, "");
        EXPECT_EQ(atRecord.exitCode, 1);
        const RunResult asCandidate = walk(concat({bytesOf("X"), cut}));
        EXPECT_EQ(asCandidate.out, BAD_HEADER);
        EXPECT_EQ(asCandidate.err, "");
        EXPECT_EQ(asCandidate.exitCode, 1);
        Bytes end = cut;
        if (length >= 2) {
            end[1] = METHOD_END;
            const RunResult endRecord = walk(concat({bytesOf("X"), end}));
            EXPECT_EQ(endRecord.out, skipped(2));
            EXPECT_EQ(endRecord.err, "");
            EXPECT_EQ(endRecord.exitCode, 1);
        }
    }
}

// The stub opens the file the system says is running, not ownName in the
// current folder: a renamed file (to a name the stub's rules would refuse,
// too), one started from another folder, and one started beside a decoy of
// its own name all read their own archive. Members go to the current folder.
TEST(Walk, FindsItselfRenamedStartedElsewhereOrBesideADecoy) {
    struct Case {
        const char* what;
        const char* renamedTo;  // "" keeps WALK.EXE
        const char* startIn;    // below the folder; "" starts it in its own
        bool decoy;             // the folder started in holds another WALK.EXE
    };
    const Case cases[] = {
        {"renamed", "SETUP (1).EXE", "", false},
        {"renamed to a name without an extension", "setup", "", false},
        {"started from another folder", "", "elsewhere", false},
        {"started from another folder holding a decoy", "", "elsewhere", true},
        {"renamed, the decoy under its old name beside it", "NEW.EXE", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({comment("own archive"), storedRecord("OWN.TXT", bytesOf("own")), END}));
        const std::string name = c.renamedTo[0] != '\0' ? c.renamedTo : SFX_NAME;
        if (name != SFX_NAME) fs::rename(dir / SFX_NAME, dir / name);
        const fs::path start = dir / c.startIn;
        fs::create_directories(start);
        if (c.decoy) makeSelfExtracting(start, SFX_NAME, concat({comment("decoy"), storedRecord("DECOY.TXT", bytesOf("d")), END}));
        const Bytes before = readBytes(dir / name);
        RunOptions options;
        options.workingDirectory = start;
        const RunResult result = runProgram({(dir / name).string()}, options);
        EXPECT_EQ(result.out, "own archive\r\n" + finishedLine("OWN.TXT"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(readText(start / "OWN.TXT"), "own");
        EXPECT_FALSE(fs::exists(start / "DECOY.TXT"));
        EXPECT_EQ(readBytes(dir / name), before);
    }
}

// The check that a member would overwrite the archive compares with the file
// opened: after a rename, a member of the new name is the archive and is
// skipped; one of the old name is a file like any other, even a decoy.
TEST(Walk, MemberOverwritingTheRenamedArchiveIsSkipped) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({storedRecord("NEW.EXE", bytesOf("not me")),
                                              storedRecord("WALK.EXE", bytesOf("old name")), END}));
    fs::rename(dir / SFX_NAME, dir / "NEW.EXE");
    const Bytes before = readBytes(dir / "NEW.EXE");
    const RunResult result = runSelfExtracting(dir, "NEW.EXE");
    EXPECT_EQ(result.out, "Member would overwrite the archive, skipped: NEW.EXE\r\n" + finishedLine("WALK.EXE"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "NEW.EXE"), before);
    EXPECT_EQ(readText(dir / "WALK.EXE"), "old name");
}



// The stub only reads its own file: mode 555 (DOS's read-only attribute on
// the host, for root as well) still extracts, and the file stays as it was.
TEST(Walk, ReadOnlyFileStillExtracts) {
    const fs::path dir = freshTempDir();
    const Bytes data = bytesOf("read-only archive");
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, concat({comment("hello"), storedRecord("A.TXT", data), END}));
    const Bytes before = readBytes(sfx);
    fs::permissions(sfx, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, "hello\r\n" + finishedLine("A.TXT"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readBytes(dir / "A.TXT"), data);
    EXPECT_EQ(readBytes(sfx), before);
}

// Paragraphs free once the stub has shrunk itself, and what that leaves.
TEST(Walk, TooLittleMemory) {
    struct Case {
        const char* what;
        const char* freeParagraphs;
        std::string console;
        int exitLevel;
    };
    const Case cases[] = {
        {"no room for the decoder state area", "2513", "Insufficient Memory\r\n", 2},
        {"no room for the input buffer", "2600", "Insufficient Memory\r\n", 2},
        // 2,514 paragraphs hold the state area and leave nothing; 3,393 leave
        // 878 once its block and arena header are taken: 439 - 375 = 64
        // paragraphs, the smallest buffer; one fewer rounds down to 32.
        {"state area exactly, nothing left", "2514", "Insufficient Memory\r\n", 2},
        {"one paragraph short of the smallest input buffer", "3392", "Insufficient Memory\r\n", 2},
        {"the smallest input buffer", "3393", "hello\r\n", 0},
        {"enough for everything", "4000", "hello\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = walk(concat({comment("hello"), END}), {{"SFXSTUB_FREE_PARAGRAPHS", c.freeParagraphs}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
    }
}

// Rewrites archiveOffset in a built self-extracting file.
void setArchiveOffset(const fs::path& sfx, uint32_t offset) {
    Bytes bytes = readBytes(sfx);
    std::string error;
    const auto locator = pack::findLocator(bytes, error);
    ASSERT_TRUE(locator) << error;
    std::memcpy(bytes.data() + *locator, &offset, sizeof offset);
    writeBytes(sfx, bytes);
}

// Rewrites ownName in a built self-extracting file, NUL-padded.
void setOwnName(const fs::path& sfx, const std::string& name) {
    Bytes bytes = readBytes(sfx);
    std::string error;
    const auto locator = pack::findLocator(bytes, error);
    ASSERT_TRUE(locator) << error;
    char field[NAME_FIELD_SIZE] = {};
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
    std::memcpy(bytes.data() + *locator + 4, field, sizeof field);
    writeBytes(sfx, bytes);
}

// ownName is only the fallback where the system names no file: a name that
// would be a DOS error, or a directory of that name in the folder started
// from, changes nothing.
TEST(Walk, OwnNameIsNotUsedWhenTheSystemNamesTheRunningFile) {
    const fs::path dir = freshTempDir();
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, concat({comment("hello"), END}));
    setOwnName(sfx, std::string("Q:") + SFX_NAME);
    fs::create_directories(dir / "elsewhere" / SFX_NAME);
    RunOptions options;
    options.workingDirectory = dir / "elsewhere";
    const RunResult result = runProgram({sfx.string()}, options);
    EXPECT_EQ(result.out, "hello\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
}

// DOS errors while reading records, made by the host layer's SFXSTUB_FAULT:
// the table's text where the cursor stands, exit level 7, and the walk ends.
TEST(Walk, ReadErrorsEndTheWalk) {
    struct Case {
        const char* what;
        Bytes archive;
        uint32_t faultyByte;  // offset in the archive
        uint16_t code;
        std::string console;
    };
    const Bytes commentThenMember = concat({comment("hello"), member(5), END});
    const Case cases[] = {
        {"the first record's marker", commentThenMember, 0, 30, "Disk Error\r\n"},
        {"a comment's text", commentThenMember, 2, 100, "Disk read error\r\n"},
        {"the rest of a member header", commentThenMember, 7 + 5, 100, "hello\r\nDisk read error\r\n"},
        {"the scan, one byte at a time", concat({bytesOf("XY"), member(5), END}), 3, 15,
         BAD_HEADER + std::string("Invalid drive\r\n")},
        {"a candidate's 28 bytes", concat({bytesOf("X"), member(5), END}), 5, 0x010F,
         BAD_HEADER + std::string("Invalid drive\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        const fs::path sfx = makeTestSelfExtracting(dir, SFX_NAME, c.archive);
        const uint64_t archiveStart = fs::file_size(sfx) - c.archive.size();
        const std::string fault = "read:" + std::to_string(archiveStart + c.faultyByte) + ":" + std::to_string(c.code);
        const RunResult result = runSelfExtracting(dir, SFX_NAME, {}, "", {{"SFXSTUB_FAULT", fault}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 7);
    }
}

// A failed move of the file pointer is not reported: the next read happens
// wherever the pointer stands.
TEST(Walk, FailedMoveReadsWhereThePointerStands) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string console;
    };
    const Case cases[] = {
        // The second move would step over the packed bytes; they are read as
        // records instead, and then the end record behind them.
        {"the move to the next record", concat({member(5, concat({comment("inside")})), END}),
         unsupported(5) + "inside\r\n"},
        // The scan goes on behind the two bytes read, and the count still runs
        // from the bad record's start: up to the end record's 1Ah.
        {"the move back for the scan", concat({bytesOf("X"), member(5), END}), BAD_HEADER + std::string("Skipped 31 bytes.\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = walk(c.archive, {{"SFXSTUB_FAULT", "seek:2:25"}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 1);  // a member not supported, or a bad header
    }
}

TEST(Walk, OwnFileOpenFailures) {
    struct Case {
        const char* fault;
        std::string console;
        int exitLevel;
    };
    const Case cases[] = {
        {"open:1:2", "Could not open WALK.EXE\r\n", 1},
        {"open:1:4", "Could not open WALK.EXE\r\n", 1},
        {"open:1:5", "Could not open WALK.EXE\r\n", 1},
        {"open:1:31", "Disk Error\r\n", 7},
        {"open:1:100", "Disk read error\r\n", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const RunResult result = walk(concat({comment("hello"), END}), {{"SFXSTUB_FAULT", c.fault}});
        EXPECT_EQ(result.out, c.console);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitLevel);
    }
}

TEST(Walk, ArchiveOffsetBeyondTheEnd) {
    const fs::path dir = freshTempDir();
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, concat({comment("hello"), END}));
    setArchiveOffset(sfx, static_cast<uint32_t>(fs::file_size(sfx) + 1000));
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, BAD_HEADER);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(Walk, ArchiveOffsetInsideTheArchiveScansForward) {
    const fs::path dir = freshTempDir();
    const Bytes archive = concat({bytesOf("0123456789"), member(5), END});
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, archive);
    const uint32_t archiveStart = static_cast<uint32_t>(fs::file_size(sfx) - archive.size());
    setArchiveOffset(sfx, archiveStart + 3);  // into the junk: 7 bytes before the header
    const RunResult result = runSelfExtracting(dir, SFX_NAME);
    EXPECT_EQ(result.out, BAD_HEADER + std::string("Skipped 8 bytes.\r\n") + unsupported(5));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
}

// A file over 2 GiB whose records send the walk past 4 GiB: the 32-bit sum
// of a member's data position and its packedSize wraps round to the first
// record, which would lead to the same two records for ever. The member
// whose sum wraps is extracted; then the walk ends as at a position beyond
// the end of the file. The file is sparse: the 2 GiB between the records
// take no disk space.
TEST(Walk, NextRecordPositionThatWrapsEndsTheWalk) {
    const fs::path dir = freshTempDir();
    constexpr uint32_t FIRST_PACKED = 0x7FFFFFFFu;  // the largest valid packedSize
    Bytes first;
    appendUnsupported(first, 5, {});
    std::memcpy(first.data() + 15, &FIRST_PACKED, sizeof FIRST_PACKED);  // packedSize, its data never stored
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, first);
    const uint64_t archiveStart = fs::file_size(sfx) - first.size();
    const uint64_t second = archiveStart + MEMBER_HEADER_SIZE + FIRST_PACKED;  // beyond 2 GiB
    ASSERT_GT(second, 0x80000000u);
    // Its packedSize brings the next position round to the first record.
    const uint32_t secondPacked = static_cast<uint32_t>((uint64_t{1} << 32) + archiveStart - second - MEMBER_HEADER_SIZE);
    ASSERT_LT(secondPacked, 0x80000000u);
    const Bytes data = bytesOf("abc");
    Bytes record = headerOf(pack::makeHeader(METHOD_STORED, "WRAP.TXT", secondPacked, 0x2821, 0x6000,
                                             pack::crc16Of(data), static_cast<uint32_t>(data.size())));
    record.insert(record.end(), data.begin(), data.end());
    {
        std::fstream out(sfx, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(second));
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(sfx), second + record.size());
    RunOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 30;  // a walk that goes round for ever is ended here
    const RunResult result = runProgram({sfx.string()}, options);
    ASSERT_LT(result.out.size(), 1000u) << "the walk went round";
    EXPECT_EQ(result.out, unsupported(5) + finishedLine("WRAP.TXT") + BAD_HEADER);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "WRAP.TXT"), data);
    fs::remove(sfx);
}

TEST(Walk, DestinationWordTooLongIsRefusedBeforeAnything) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({comment("hello"), END}));
    const RunResult refused = runSelfExtracting(dir, SFX_NAME, {std::string(67, 'd')});
    EXPECT_EQ(refused.out, "Destination path too long (at most 67 characters)\r\n");
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(refused.exitCode, 3);
    const RunResult accepted = runSelfExtracting(dir, SFX_NAME, {std::string(66, 'd')});
    EXPECT_EQ(accepted.out, "hello\r\n");
    EXPECT_EQ(accepted.err, "");
    EXPECT_EQ(accepted.exitCode, 0);
    const RunResult acceptedWithBackslash = runSelfExtracting(dir, SFX_NAME, {std::string(66, 'd') + "\\"});
    EXPECT_EQ(acceptedWithBackslash.out, "hello\r\n");
    EXPECT_EQ(acceptedWithBackslash.err, "");
    EXPECT_EQ(acceptedWithBackslash.exitCode, 0);
    const RunResult refusedWithBackslash = runSelfExtracting(dir, SFX_NAME, {std::string(67, 'd') + "\\"});
    EXPECT_EQ(refusedWithBackslash.out, "Destination path too long (at most 67 characters)\r\n");
    EXPECT_EQ(refusedWithBackslash.err, "");
    EXPECT_EQ(refusedWithBackslash.exitCode, 3);
}

}  // namespace
