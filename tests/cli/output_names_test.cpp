// Any host output name goes for create and build: the stub opens the file the
// system says is running, so a name outside its name rules still extracts,
// renamed or started from another folder. The locator keeps the name where it
// passes those rules (the stub's fallback where the system names no file)
// and is empty otherwise. --dos keeps its 8.3 names (see dos_program_test).
#include <cstring>

#include <gtest/gtest.h>

#include "cli/cli_fixture.h"
#include "pack/sfx_builder.h"

namespace {

using namespace sfxtest;
using namespace clitest;

// The ownName field of a built self-extracting file, up to its NUL.
std::string ownNameIn(const fs::path& sfx) {
    const Bytes bytes = readBytes(sfx);
    std::string error;
    const auto locator = pack::findLocator(bytes, error);
    EXPECT_TRUE(locator) << error;
    if (!locator) return "?";
    const char* field = reinterpret_cast<const char*>(bytes.data() + *locator + 4);
    return std::string(field, strnlen(field, NAME_FIELD_SIZE));
}

// Runs sfx from a fresh folder beside it and returns what it printed there.
RunResult runFromElsewhere(const fs::path& dir, const fs::path& sfx) {
    fs::create_directories(dir / "elsewhere");
    RunOptions options;
    options.workingDirectory = dir / "elsewhere";
    return runProgram({sfx.string()}, options);
}

TEST(OutputNames, CreateAndBuildTakeAnyHostName) {
    struct Case {
        const char* out;
        const char* ownName;
    };
    const Case cases[] = {
        {"SETUP (1).EXE", ""},
        {"archive.html", ""},
        {"a-very-long-installer-name", ""},
        {"SETUP.EXE", "SETUP.EXE"},
        {"setup", "setup"},
    };
    for (const bool build : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.out) + (build ? " (build)" : " (create)"));
            const fs::path dir = freshTempDir();
            writeText(dir / "a.txt", "some text\n");
            if (build) {
                expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "A.SFA", "a.txt"}), "create --plain");
                expectSuccess(runSfxkit(dir, {"build", "--stub", stubPath(), "A.SFA", c.out}), "build");
                fs::permissions(dir / c.out, fs::perms::owner_exec, fs::perm_options::add);
            } else {
                expectSuccess(runSfxkit(dir, {"create", "-q", "--stub", stubPath(), c.out, "a.txt"}), "create");
            }
            EXPECT_EQ(ownNameIn(dir / c.out), c.ownName);
            const RunResult run = runFromElsewhere(dir, dir / c.out);
            EXPECT_EQ(run.out, finishedLine("a.txt"));
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(readText(dir / "elsewhere" / "a.txt"), "some text\n");
        }
    }
}

}  // namespace
