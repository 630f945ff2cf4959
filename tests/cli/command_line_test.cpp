// The command line of every command: --help and --version on standard
// output with status 0, wrong command lines on standard error with status 2,
// --quiet printing nothing when all goes well.
#include <regex>

#include "cli_fixture.h"

namespace {

using namespace clitest;

// The help and version tests below loop over this list, so a new command gets no such checks until
// its name is added here.
const char* const COMMANDS[] = {"create", "build", "list", "test", "extract"};

TEST(CommandLine, HelpNamesEveryCommandAndTheExitStatuses) {
    const fs::path dir = freshTempDir();
    for (const char* help : {"--help", "-h", "help"}) {
        const RunResult run = runSfxkit(dir, {help});
        expectSuccess(run, help);
        // rfind with position 0 can match nowhere but at index 0, which makes it a starts-with
        // test: text ahead of the headline fails it.
        EXPECT_EQ(run.out.rfind("sfxkit: makes, lists, tests and extracts self-extracting archives\n", 0), 0u);
        // Each name is searched with "  sfxkit " before it and a blank behind it, so neither a
        // passing mention nor a longer word that begins with the same letters counts.
        for (const char* command : COMMANDS)
            EXPECT_NE(run.out.find(std::string("  sfxkit ") + command + " "), std::string::npos) << command;
        EXPECT_NE(run.out.find("Exit status:\n  0  success\n"), std::string::npos);
    }
    for (const char* command : COMMANDS) {
        const RunResult run = runSfxkit(dir, {command, "--help"});
        expectSuccess(run, command);
        EXPECT_EQ(run.out.rfind(std::string("Usage: sfxkit ") + command + " ", 0), 0u) << command;
        EXPECT_NE(run.out.find("  -q, --quiet"), std::string::npos) << command;
    }
}

TEST(CommandLine, VersionIsOneLine) {
    const fs::path dir = freshTempDir();
    // The line feed belongs to the pattern and regex_match must cover the whole output, so a
    // second line or a lost line end fails as surely as a malformed number.
    const std::regex version("sfxkit [0-9]+\\.[0-9]+\\.[0-9]+\n");
    const RunResult top = runSfxkit(dir, {"--version"});
    expectSuccess(top, "--version");
    EXPECT_TRUE(std::regex_match(top.out, version)) << top.out;
    for (const char* command : COMMANDS) {
        const RunResult run = runSfxkit(dir, {command, "--version"});
        expectSuccess(run, command);
        // The top-level output is held against the pattern above, so comparing with it pins both
        // the form and the number for each command.
        EXPECT_EQ(run.out, top.out) << command;
    }
}

TEST(CommandLine, WrongCommandLinesEndWithStatusTwo) {
    // Builds the two closing lines of a usage error: usage("list", "[OPTIONS] FILE...") gives
    // "usage: sfxkit list [OPTIONS] FILE..." and then the pointer to its --help. Messages about a
    // single bad option carry that pointer in their own line and go without this.
    const auto usage = [](const std::string& command, const std::string& synopsis) {
        return "usage: sfxkit " + command + " " + synopsis + "\n(see 'sfxkit " + command + " --help')\n";
    };
    // Short options may be joined: "-on" must be taken as "-o -n", "-qz" must blame -z alone, and
    // "-qd" leaves -d without its value. 999999999999999G is about 10^15 times 2^30, far beyond 64
    // bits, and must get the same message as the bad suffix in 12X.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "sfxkit: no command given (see 'sfxkit --help')\n"},
        {{"pack", "x"}, "sfxkit: unknown command 'pack' (see 'sfxkit --help')\n"},
        {{"list"}, "sfxkit: list needs at least one FILE\n" + usage("list", "[OPTIONS] FILE...")},
        {{"test"}, "sfxkit: test needs at least one FILE\n" + usage("test", "[OPTIONS] FILE...")},
        {{"extract"}, "sfxkit: extract needs a FILE\n" + usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "-o", "-n", "a"},
         "sfxkit: -o and -n exclude each other\n" + usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "-on", "a"},
         "sfxkit: -o and -n exclude each other\n" + usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "-p", "-d", "out", "a"},
         "sfxkit: -p writes to standard output and takes no -d\n" + usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "--max-size", "12X", "a"},
         "sfxkit: --max-size needs a number of bytes (K, M or G after it for KiB, MiB, GiB)\n" +
             usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "--max-size", "999999999999999G", "a"},
         "sfxkit: --max-size needs a number of bytes (K, M or G after it for KiB, MiB, GiB)\n" +
             usage("extract", "[OPTIONS] FILE [NAME...]")},
        {{"extract", "-qz", "a"}, "sfxkit: unknown option '-z' (see 'sfxkit extract --help')\n"},
        {{"extract", "-qd"}, "sfxkit: option '-d' needs a value (see 'sfxkit extract --help')\n"},
        {{"extract", "-d"}, "sfxkit: option '-d' needs a value (see 'sfxkit extract --help')\n"},
        {{"list", "--json=yes", "a"}, "sfxkit: option '--json' takes no value (see 'sfxkit list --help')\n"},
        {{"build", "a", "b"}, "sfxkit: --stub STUB is needed\n" + usage("build", "--stub STUB ARCHIVE OUT")},
    };
    // One empty folder serves all cases. The files they name do not exist in it, so each expected
    // message also shows that a wrong command line is reported ahead of a file that cannot be
    // opened.
    const fs::path dir = freshTempDir();
    for (const auto& item : cases) {
        std::string shown;
        for (const std::string& arg : item.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const RunResult run = runSfxkit(dir, item.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, item.err);
    }
    EXPECT_TRUE(folderListing(dir).empty());
}

// --quiet: nothing at all when every member is sound.
TEST(CommandLine, QuietPrintsNothingWhenAllIsWell) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "some text\n");
    // The order counts: create writes the A.EXE that test and extract then read.
    const std::vector<std::vector<std::string>> runs = {
        {"create", "-q", "A.EXE", "a.txt"}, {"test", "--quiet", "A.EXE"}, {"extract", "-q", "-d", "out", "A.EXE"}};
    for (const std::vector<std::string>& args : runs) {
        const RunResult run = runSfxkit(dir, args);
        expectSuccess(run, args[0]);
        EXPECT_EQ(run.out, "") << args[0];
    }
    // Silence alone would also fit commands that did nothing; the extracted text shows that the
    // work was done.
    EXPECT_EQ(readText(dir / "out/a.txt"), "some text\n");
}

// build attaches the stub to a plain archive; the result runs.
TEST(CommandLine, BuildMakesASelfExtractingFileFromAPlainArchive) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "some text\n");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "A.SFA", "a.txt"}), "create");
    const RunResult build = runSfxkit(dir, {"build", "--stub", stubPath(), "A.SFA", "A.EXE"});
    expectSuccess(build, "build");
    EXPECT_EQ(build.out, "");
    const Bytes sfx = readBytes(dir / "A.EXE");
    const Bytes archive = readBytes(dir / "A.SFA");
    // Fatal, because the next line steps back archive.size() bytes from the end, which is
    // undefined when the file is shorter than that.
    ASSERT_GT(sfx.size(), archive.size());
    EXPECT_TRUE(Bytes(sfx.end() - static_cast<std::ptrdiff_t>(archive.size()), sfx.end()) == archive);

    // The program runs in a folder of its own because a.txt already lies in dir: here the file can
    // come only from the extraction.
    fs::create_directories(dir / "run");
    fs::copy_file(dir / "A.EXE", dir / "run/A.EXE");
    fs::permissions(dir / "run/A.EXE", fs::perms::owner_exec, fs::perm_options::add);
    const RunResult run = runSelfExtracting(dir / "run", "A.EXE", {}, "", utc());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readText(dir / "run/a.txt"), "some text\n");

    // An archive that has its stub already is not given another.
    const RunResult again = runSfxkit(dir, {"build", "--stub", stubPath(), "A.EXE", "B.EXE"});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_EQ(again.err, "sfxkit: A.EXE: not a plain archive (it already has a stub)\n");
    EXPECT_FALSE(fs::exists(dir / "B.EXE"));
}

}  // namespace
