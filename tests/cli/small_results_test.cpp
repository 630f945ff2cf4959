// Small results that were wrong: test passing an archive whose member
// extract refuses, create -r stopping at a dead link, build overwriting its
// stub or taking a self-extracting file as one, an OUT that is a folder.
#include "cli_fixture.h"
#include "pack/record_writer.h"

namespace {

using namespace clitest;

// Runs sfxkit on small inputs made on the spot and pins the exit status, the printed text and what
// is left on disk, from unsafe names and dead links to comments in code page 437. Status 1 goes
// with a run that finished but passed something over or found something to report, 2 with one
// refused for what it was given, and 3 with an OUT that is a folder. Archives that need a special
// name or comment are put together record by record and closed with appendEnd; the others come
// from create.
TEST(SmallResults, TestReportsAMemberExtractRefusesAsUnsafe) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    const Bytes bytes = bytesOf("escape\n");
    pack::appendMember(archive,
                       pack::makeHeader(METHOD_STORED, "C:EVIL.TXT", static_cast<uint32_t>(bytes.size()), 0x52CF,
                                        0x6DAF, pack::crc16Of(bytes), static_cast<uint32_t>(bytes.size())),
                       bytes);
    pack::appendEnd(archive);
    writeBytes(dir / "ONLY.SFA", archive);
    const RunResult test = runSfxkit(dir, {"test", "ONLY.SFA"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out, "Testing ONLY.SFA (plain archive)\nC:EVIL.TXT    OK, but its name is unsafe: extract skips it\n");
    EXPECT_EQ(test.err, "sfxkit: ONLY.SFA: 1 of 1 member with a name extract refuses\n");
    const RunResult extract = runSfxkit(dir, {"extract", "ONLY.SFA"});
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(extract.out, "Unsafe member name skipped: C:EVIL.TXT\n");
}

TEST(SmallResults, CreateRecursiveWarnsAboutADeadLinkAndSkipsIt) {
    const fs::path dir = freshTempDir();
    fs::create_directories(dir / "tree/sub");
    writeText(dir / "tree/a.txt", "a\n");
    writeText(dir / "tree/sub/b.txt", "b\n");
    fs::create_symlink("nowhere.txt", dir / "tree/dead.txt");
    // A link's target is resolved from the folder that holds the link, so ../a.txt here means
    // tree/a.txt and the link is alive, while nowhere.txt is looked for in tree and is not there.
    fs::create_symlink("../a.txt", dir / "tree/sub/alive.txt");
    const RunResult run = runSfxkit(dir, {"create", "-q", "-r", "--plain", "TREE.SFA", "tree"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "sfxkit: warning: tree/dead.txt: a symbolic link to nothing, left out\n");
    // The archive is written in spite of status 1. Members carry no folder, so tree/sub/b.txt is
    // listed as b.txt, and the living link is a member under its own name.
    EXPECT_EQ(runSfxkit(dir, {"list", "-q", "TREE.SFA"}).out, "a.txt\nalive.txt\nb.txt\n");
    // Named on the command line, a dead link is still an input that cannot be used.
    const RunResult named = runSfxkit(dir, {"create", "-q", "--plain", "DEAD.SFA", "tree/dead.txt"});
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "DEAD.SFA"));
}

TEST(SmallResults, BuildAndCreateRefuseWhatWouldDestroyOrWasteTheirInputs) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "a\n");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "A.SFA", "a.txt"}), "create --plain");
    expectSuccess(runSfxkit(dir, {"create", "-q", "A.EXE", "a.txt"}), "create");
    // The cases name the stub as OUT, so they work on a copy and the built stub that other tests
    // use is never at stake.
    fs::copy_file(stubPath(), dir / "STUB");
    fs::create_directories(dir / "FOLDER");
    const Bytes stub = readBytes(dir / "STUB");
    const Bytes sfx = readBytes(dir / "A.EXE");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"build", "--stub", "STUB", "A.SFA", "STUB"}, 2,
         "sfxkit: STUB: OUT cannot be the stub it is made from (STUB)\n"},
        {{"build", "--stub", "STUB", "A.SFA", "A.SFA"}, 2,
         "sfxkit: A.SFA: OUT cannot be the archive it is made from (A.SFA)\n"},
        {{"build", "--stub", "A.EXE", "A.SFA", "B.EXE"}, 2,
         "sfxkit: A.EXE: a self-extracting file, not a stub (its archive locator is set); use the stub itself\n"},
        {{"create", "--stub", "A.EXE", "C.EXE", "a.txt"}, 2,
         "sfxkit: A.EXE: a self-extracting file, not a stub (its archive locator is set); use the stub itself\n"},
        {{"build", "--stub", "STUB", "A.SFA", "FOLDER"}, 3, "sfxkit: FOLDER: is a directory\n"},
        {{"create", "--plain", "FOLDER", "a.txt"}, 3, "sfxkit: FOLDER: is a directory\n"},
    };
    // The cases share one folder, so each refused command has to leave the files as they were for
    // the next one; the checks after the loop look at the outcome of them all.
    for (const auto& item : cases) {
        std::string shown;
        for (const std::string& arg : item.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const RunResult run = runSfxkit(dir, item.args);
        EXPECT_EQ(run.exitCode, item.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, item.err);
    }
    EXPECT_TRUE(readBytes(dir / "STUB") == stub);
    EXPECT_TRUE(readBytes(dir / "A.EXE") == sfx);
    // Neither B.EXE nor C.EXE may appear, nor a temporary file, so the listing is exactly what was
    // set up before the loop.
    EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"A.EXE", "A.SFA", "FOLDER", "STUB", "a.txt"}));
    EXPECT_TRUE(fs::is_empty(dir / "FOLDER"));
}

// A comment's bytes are the characters the stub's terminal shows: code page
// 437, the controls the stub passes as they are, the others as pictures.
TEST(SmallResults, ListJsonDecodesCommentsAsCodePage437) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    // A hex escape in a string literal runs on for as long as hex digits follow, so the characters
    // after these escapes matter: the space after \x82 ends it, and the bracket ends \x1B.
    pack::appendComment(archive, "caf\x82 \xB0\xDB \x1B[2J \x01 \"q\"\r\n\tend\x07");
    pack::appendEnd(archive);
    writeBytes(dir / "C.SFA", archive);
    const RunResult run = runSfxkit(dir, {"list", "--json", "C.SFA"});
    expectSuccess(run, "list --json");
    // Byte 82h is an e with an acute accent, B0h and DBh are a shaded and a full block. Escape and
    // 01h come out as their pictures, a left arrow and a smiling face, while carriage return, line
    // feed, tab and bell keep their control codes.
    const std::string expected =
        "\"text\":\"caf\\u00e9 \\u2591\\u2588 \\u2190[2J \\u263a \\\"q\\\"\\u000d\\u000a\\u0009end\\u0007\"";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

}  // namespace
