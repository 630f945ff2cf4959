// DOS self-extracting files made by the tool: sfxkit create --dos, which takes
// SFXSTUB.EXE from beside sfxkit, and sfxkit build --stub SFXSTUB.EXE, each
// run in DOSBox; the console and exit level are those of the host stub on a
// file that sfxkit create makes from the same files without --dos.
#include <gtest/gtest.h>

#include "dos16/archive_building.h"
#include "dos16/dosbox_session.h"
#include "dos16/host_comparison.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

// Each create call gets these names in this order, so the archives list the same members alike and
// their console output can be compared.
const std::vector<std::string> MEMBER_NAMES = {"README.TXT", "DATA.BIN", "EMPTY.DAT"};

// Text, random bytes followed by a run of 20,000 equal bytes, and an empty file give the packer
// three different kinds of input.
void writeMemberFiles(const fs::path& dir) {
    writeBytes(dir / "README.TXT", textBytes(30000));
    writeBytes(dir / "DATA.BIN", concat({randomBytes(5000, 5), Bytes(20000, 0x90)}));
    writeBytes(dir / "EMPTY.DAT", {});
}

RunResult sfxkit(const fs::path& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), sfxkitPath());
    RunOptions options;
    options.workingDirectory = dir;
    return runProgram(arguments, options);
}

std::vector<std::string> createArguments(std::vector<std::string> options, const std::string& out) {
    options.insert(options.end(), {"-q", "-c", "made by sfxkit", out});
    options.insert(options.end(), MEMBER_NAMES.begin(), MEMBER_NAMES.end());
    return options;
}

TEST(DosBoxTool, CreateDosAndBuildWithTheDosStubRunInDosBox) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const fs::path dir = freshTempDir();
    const fs::path sources = dir / "sources";
    fs::create_directories(sources);
    writeMemberFiles(sources);

    ASSERT_EQ(sfxkit(sources, createArguments({"create"}, "HOST.EXE")).exitCode, 0);
    ASSERT_EQ(sfxkit(sources, createArguments({"create", "--dos"}, "MADE.EXE")).exitCode, 0);
    ASSERT_EQ(sfxkit(sources, createArguments({"create", "--plain"}, "PLAIN.SFA")).exitCode, 0);
    // Needs the PLAIN.SFA written by the step before.
    ASSERT_EQ(sfxkit(sources, {"build", "--stub", dosStubPath(), "PLAIN.SFA", "BUILT.EXE"}).exitCode, 0);

    // A folder of its own: in sources the members would meet the files they were made from.
    const fs::path hostRun = dir / "host";
    fs::create_directories(hostRun);
    fs::copy_file(sources / "HOST.EXE", hostRun / "HOST.EXE");
    const RunResult host = runSelfExtracting(hostRun, "HOST.EXE");
    ASSERT_EQ(host.exitCode, 0);

    DosBoxSession session(dir / "dos");
    std::vector<fs::path> folders;
    for (const char* name : {"MADE.EXE", "BUILT.EXE"}) {
        const fs::path folder = session.addRun({name, "", "", 0});
        fs::copy_file(sources / name, folder / name);
        // Same order as addRun, so folders[i] belongs to outcomes[i].
        folders.push_back(folder);
    }
    const std::vector<DosOutcome> outcomes = session.run(dosbox);
    for (size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i].filename().string());
        EXPECT_EQ(outcomes[i].console, host.out);
        // A run whose level was not recorded has -1 and fails here too.
        EXPECT_EQ(outcomes[i].exitLevel, 0);
        for (const std::string& name : MEMBER_NAMES) {
            SCOPED_TRACE(name);
            // Compared with the source files, not with what the host stub extracted; EXPECT_TRUE
            // keeps the bytes out of the failure message.
            EXPECT_TRUE(readBytes(folders[i] / name) == readBytes(sources / name));
        }
    }
}

}  // namespace
