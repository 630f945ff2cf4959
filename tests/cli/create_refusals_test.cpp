// sfxkit create refuses what it cannot pack with a clear message and a
// documented status, before anything is written: the folder it ran in holds
// exactly what it held before.
#include <unistd.h>

#include "cli_fixture.h"

namespace {

using namespace clitest;

const std::string NAME_RULE =
    "a member name needs 1 to 12 characters from '!' to '~', at most one dot, at most 3 characters after it, "
    "and no '\\' or ':' (--dos-names gives such files 8.3 names)";

const std::string CREATE_USAGE = "usage: sfxkit create [OPTIONS] OUT FILE...\n(see 'sfxkit create --help')\n";

// One string serves as both the path and the member name, which holds because these inputs are
// bare names in the working folder. It is the printed form: the byte E9h is passed raw to sfxkit
// but expected back as the four characters \xE9.
std::string nameRefusal(const std::string& shown) {
    return "sfxkit: " + shown + ": '" + shown + "' cannot be a member name: " + NAME_RULE + "\n";
}

std::vector<std::string> repeatedOption(const std::string& option, const std::string& value, int count) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(option);
        args.push_back(value);
    }
    return args;
}

struct Refusal {
    const char* what;
    std::vector<std::string> args;  // after "create"
    // 2 when the command line or an input is at fault, 3 when the output cannot be written; an
    // output that is also an input counts as 2.
    int exitCode;
    std::string err;
};

// Several rows sit one step past a limit: 17 comments for 16, 256 bytes for 255, ceiling 14 for
// 13. /proc/self/mem is there for a read that fails after a successful open: nothing is mapped at
// its offset 0, and even root gets an error.
std::vector<Refusal> refusals() {
    // 17 pairs of -c and x make 34 arguments, to which the output and one input are added.
    std::vector<std::string> tooMany = repeatedOption("-c", "x", 17);
    tooMany.insert(tooMany.end(), {"OUT.EXE", "a.txt"});
    // 240 characters, 40 of them line feeds, each written as CR LF: 280 bytes.
    std::string linesOfText;
    // The expected message quotes the first 20 characters of the comment as given, before the CRs
    // are added: three lines of six and then "ab", each line feed shown as \x0A.
    for (int i = 0; i < 40; ++i) linesOfText += "abcde\n";
    return {
        {"a missing input", {"OUT.EXE", "a.txt", "nothere.txt"}, 2, "sfxkit: nothere.txt: No such file or directory\n"},
        {"a file that cannot be read", {"OUT.EXE", "/proc/self/mem", "a.txt"}, 2,
         "sfxkit: /proc/self/mem: Input/output error\n"},
        {"more than 12 characters", {"OUT.EXE", "longfilename.txt"}, 2,
         nameRefusal("longfilename.txt")},
        {"two dots", {"OUT.EXE", "a.b.c"}, 2, nameRefusal("a.b.c")},
        {"a 4-character extension", {"OUT.EXE", "page.html"}, 2, nameRefusal("page.html")},
        {"a blank", {"OUT.EXE", "with space"}, 2, nameRefusal("with space")},
        {"a byte above 7Eh", {"OUT.EXE", "caf\xE9"}, 2, nameRefusal("caf\\xE9")},
        {"a backslash", {"OUT.EXE", "back\\slash"}, 2, nameRefusal("back\\slash")},
        {"a colon", {"OUT.EXE", "c:x"}, 2, nameRefusal("c:x")},
        {"a file over the size limit", {"OUT.EXE", "a.txt", "huge.bin"}, 2,
         "sfxkit: huge.bin: 30081024 bytes; a member holds at most 30081023\n"},
        {"a directory without -r", {"OUT.EXE", "dir"}, 2, "sfxkit: dir: is a directory (-r packs the files in it)\n"},
        {"the same member twice", {"OUT.EXE", "a.txt", "./a.txt"}, 2,
         "sfxkit: ./a.txt: a member named a.txt comes from a.txt already\n"},
        {"too many comments", tooMany, 2, "sfxkit: 17 comments given; at most 16\n"},
        {"a comment over 255 bytes", {"-c", std::string(256, 'x'), "OUT.EXE", "a.txt"}, 2,
         "sfxkit: comment 'xxxxxxxxxxxxxxxxxxxx...' is 256 bytes long; a comment holds at most 255\n"},
        {"a comment over 255 bytes once its line ends are CR LF", {"--end-comment", linesOfText, "OUT.EXE", "a.txt"}, 2,
         "sfxkit: comment 'abcde\\x0Aabcde\\x0Aabcde\\x0Aab...' is 280 bytes long; a comment holds at most "
         "255\n"},
        {"an output in a missing folder", {"nodir/OUT.EXE", "a.txt"}, 3,
         "sfxkit: nodir/OUT.EXE: cannot write: nodir: No such file or directory\n"},
        {"an output that is a folder", {"--plain", "dir", "a.txt"}, 3, "sfxkit: dir: is a directory\n"},
        {"an output that is an input", {"--plain", "a.txt", "a.txt"}, 2,
         "sfxkit: a.txt: the output cannot be one of the files packed (a.txt)\n"},
        {"an unknown method", {"--method", "zip", "OUT.EXE", "a.txt"}, 2,
         "sfxkit: unknown method 'zip': use stored, rle, lzw8, lzw9, adaptive or best\n" + CREATE_USAGE},
        {"a ceiling out of range", {"--ceiling", "14", "OUT.EXE", "a.txt"}, 2,
         "sfxkit: --ceiling needs a number from 9 to 13\n" + CREATE_USAGE},
        {"no files", {"OUT.EXE"}, 2, "sfxkit: create needs OUT and at least one FILE\n" + CREATE_USAGE},
        {"an unknown option", {"--fast", "OUT.EXE", "a.txt"}, 2,
         "sfxkit: unknown option '--fast' (see 'sfxkit create --help')\n"},
        {"a stub that is missing", {"--stub", "nostub", "OUT.EXE", "a.txt"}, 2,
         "sfxkit: cannot read the stub: nostub: No such file or directory\n"},
    };
}

void makeInputs(const fs::path& dir) {
    writeText(dir / "a.txt", "some text\n");
    // Files with the refused names really exist, so a refusal must be about the name and not a
    // failed open. nothere.txt, nodir and nostub must stay absent, as their rows expect "No such
    // file or directory". The names need a file system that takes a backslash, a colon and a byte
    // that is not valid UTF-8.
    for (const char* name : {"longfilename.txt", "a.b.c", "page.html", "with space", "caf\xE9", "back\\slash", "c:x"})
        writeText(dir / name, "x");
    fs::create_directories(dir / "dir");
    // resize_file works on an existing file only, so an empty one is written first.
    writeText(dir / "huge.bin", "");
    fs::resize_file(dir / "huge.bin", 30081024);  // sparse: no disk space
}

TEST(CreateRefusals, EachGetsItsMessageAndStatusAndNothingIsWritten) {
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.what);
        // A new folder per row keeps whatever a failed row might leave behind from showing up in
        // the next one's listing.
        const fs::path dir = freshTempDir();
        makeInputs(dir);
        const std::vector<std::string> before = folderListing(dir);
        std::vector<std::string> args{"create"};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        const RunResult run = runSfxkit(dir, args);
        EXPECT_EQ(run.exitCode, refusal.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refusal.err);
        EXPECT_EQ(folderListing(dir), before);
    }
}

// Root reads files whatever their permission bits: only another user meets this.
TEST(CreateRefusals, AFileWithoutReadPermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; /proc/self/mem covers a failed read";
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "some text\n");
    writeText(dir / "locked.txt", "secret\n");
    fs::permissions(dir / "locked.txt", fs::perms::none);
    // a.txt is sound and comes first, so the refusal has to come after one good input and still
    // leave no output behind.
    const RunResult run = runSfxkit(dir, {"create", "OUT.EXE", "a.txt", "locked.txt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "sfxkit: locked.txt: Permission denied\n");
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"a.txt", "locked.txt"}));
}

// The largest size a header can hold is packed (runs of zeros, quickly).
TEST(CreateRefusals, TheLargestMemberIsAccepted) {
    const fs::path dir = freshTempDir();
    writeText(dir / "edge.bin", "");
    // One byte less than the size refused in the table above, so the two tests hold the limit from
    // both sides.
    fs::resize_file(dir / "edge.bin", 30081023);
    const RunResult run = runSfxkit(dir, {"create", "-q", "--plain", "--method", "rle", "EDGE.SFA", "edge.bin"});
    expectSuccess(run, "create");
    const std::vector<ArchiveMember> members = membersOf(readBytes(dir / "EDGE.SFA"));
    ASSERT_EQ(members.size(), 1u);
    // EXPECT_EQ takes its arguments by reference, which a field of a packed structure cannot give;
    // the braces make a temporary to refer to.
    EXPECT_EQ(uint32_t{members[0].header.expandedSize}, 30081023u);  // a copy of the packed field
    // The header proves only that the size was recorded; test expands the member and so checks its
    // data as well.
    expectSuccess(runSfxkit(dir, {"test", "-q", "EDGE.SFA"}), "test");
}

// An error after the packing began (a file that cannot be read) leaves
// neither the output nor its temporary file; an existing output is kept.
TEST(CreateRefusals, AFailureKeepsAnExistingOutput) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "some text\n");
    writeText(dir / "OUT.SFA", "the old output");
    // The failing input opens without trouble and comes after a good one, so create meets the
    // error at a read, with the old OUT.SFA in place.
    const RunResult run = runSfxkit(dir, {"create", "--plain", "OUT.SFA", "a.txt", "/proc/self/mem"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "sfxkit: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(readText(dir / "OUT.SFA"), "the old output");
    // Names are expected in byte order, where "O" comes before "a".
    EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"OUT.SFA", "a.txt"}));
}

}  // namespace
