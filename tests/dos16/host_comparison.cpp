/*
 * Each scenario is laid out in two folders by the same code, one around the host stub and one
 * around the DOS stub, and what the two runs leave is compared. Host runs start one by one during
 * preparation, while DOS runs are only queued and then go together in a single session, so
 * outcomes, prepared data and scenarios are matched by index. The self-extracting file differs
 * between the two sides, so it is left out of the folder comparison and checked against its own
 * bytes from before the run.
 */
#include "dos16/host_comparison.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "dos16/dosbox_session.h"
#include "support/test_support.h"

namespace sfxtest {

namespace {

constexpr char QUESTION_END[] = "[Y/N]:";
constexpr char LINE_END[] = "\r\n";

// A folder's contents by relative path: "folder", or a file's size and a
// hash of its bytes (large members would make a failure message unreadable).
using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& root, const std::string& leaveOut) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (relative == leaveOut) continue;
        if (entry.is_directory()) {
            tree[relative] = "folder";
            continue;
        }
        const std::string bytes = readText(entry.path());
        // std::hash is only sure to repeat within one process, so these values may be compared
        // here but not stored as expected results.
        tree[relative] = "size " + std::to_string(bytes.size()) + ", hash " +
                         std::to_string(std::hash<std::string>{}(bytes));
    }
    return tree;
}

std::string finalName(const Scenario& scenario) {
    return scenario.renamedTo.empty() ? scenario.sfxName : scenario.renamedTo;
}

// The folder as the scenario wants it before the run; the self-extracting
// file is made by makeSfx.
template <typename MakeSfx>
fs::path prepare(const fs::path& folder, const Scenario& scenario, MakeSfx makeSfx) {
    for (const std::string& sub : scenario.folders) fs::create_directories(folder / sub);
    if (!scenario.startFolder.empty()) fs::create_directories(folder / scenario.startFolder);
    for (const auto& [name, bytes] : scenario.files) writeBytes(folder / name, bytes);
    makeSfx(folder, scenario.sfxName, scenario.archive);
    if (!scenario.renamedTo.empty()) fs::rename(folder / scenario.sfxName, folder / scenario.renamedTo);
    // No write bit: DOS's read-only attribute, on the host and in DOSBox.
    if (scenario.readOnly)
        fs::permissions(folder / finalName(scenario), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    return folder / finalName(scenario);
}

RunResult runOnHost(const fs::path& folder, const Scenario& scenario) {
    RunOptions options;
    options.workingDirectory = scenario.startFolder.empty() ? folder : folder / scenario.startFolder;
    options.standardInput = scenario.keys;
    if (!scenario.hostFreeParagraphs.empty())
        options.environment = {{"SFXSTUB_FREE_PARAGRAPHS", scenario.hostFreeParagraphs}};
    std::vector<std::string> argv{(folder / finalName(scenario)).string()};
    if (!scenario.argument.empty()) argv.push_back(scenario.argument);
    return runProgram(argv, options);
}

DosRun dosRunOf(const Scenario& scenario) {
    // A single step up leads back to the file, so startFolder must be one level deep: ELSEWHER
    // gives ..\WALK.EXE.
    std::string command = (scenario.startFolder.empty() ? "" : "..\\") + finalName(scenario);
    if (!scenario.argument.empty()) command += " " + scenario.argument;
    return DosRun{command, scenario.startFolder, scenario.keys, scenario.reserveKilobytes};
}

}  // namespace

std::string dosConsoleOf(const std::string& hostConsole) {
    std::string console = hostConsole;
    // After an erase, at stands on the line end, so the search goes on behind the question just
    // handled. "[Y/N]:x y" before CR LF becomes "[Y/N]:", and a lone CR among the keys does not
    // end the stretch.
    for (size_t at = console.find(QUESTION_END); at != std::string::npos; at = console.find(QUESTION_END, at)) {
        // sizeof counts the closing NUL: 7 - 1 steps over the six characters.
        at += sizeof QUESTION_END - 1;
        const size_t lineEnd = console.find(LINE_END, at);
        // Without a line end the rest of the console stays as it is.
        if (lineEnd == std::string::npos) break;
        console.erase(at, lineEnd - at);
    }
    return console;
}

bool dosRunsPossible(std::string& dosbox) {
    // Set before the stub is looked for, so dosbox can hold a path even when the result is false.
    dosbox = findDosBox();
    if (dosStubPath().empty()) {
        requireUnderCi(false, "SFXSTUB.EXE (SFX_DOS_STUB)");
        return false;
    }
    return !dosbox.empty();
}

void expectSameAsHost(const std::string& dosbox, const std::vector<Scenario>& scenarios) {
    const fs::path dir = freshTempDir();
    DosBoxSession session(dir / "dos");
    struct Prepared {
        fs::path hostFolder, dosFolder;
        pack::Bytes hostSfx, dosSfx;
        RunResult host;
    };
    std::vector<Prepared> prepared;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& scenario = scenarios[i];
        Prepared p;
        p.hostFolder = dir / "host" / std::to_string(i);
        fs::create_directories(p.hostFolder);
        // Read back after renaming and before the run, as the baseline for the check that the stub
        // left its own file unchanged.
        p.hostSfx = readBytes(prepare(p.hostFolder, scenario, makeSelfExtracting));
        // addRun supplies the folder, so it must come before the DOS side is prepared.
        p.dosFolder = session.addRun(dosRunOf(scenario));
        p.dosSfx = readBytes(prepare(p.dosFolder, scenario, makeDosSelfExtracting));
        p.host = runOnHost(p.hostFolder, scenario);
        prepared.push_back(std::move(p));
    }
    const std::vector<DosOutcome> outcomes = session.run(dosbox);
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& scenario = scenarios[i];
        const Prepared& p = prepared[i];
        SCOPED_TRACE(scenario.what);
        EXPECT_EQ(p.host.err, "");
        EXPECT_EQ(outcomes[i].console, dosConsoleOf(p.host.out));
        EXPECT_EQ(outcomes[i].exitLevel, p.host.exitCode);
        EXPECT_EQ(treeOf(p.dosFolder, finalName(scenario)), treeOf(p.hostFolder, finalName(scenario)));
        // EXPECT_TRUE on == keeps a failure from printing both files in full.
        EXPECT_TRUE(readBytes(p.hostFolder / finalName(scenario)) == p.hostSfx);
        EXPECT_TRUE(readBytes(p.dosFolder / finalName(scenario)) == p.dosSfx);
    }
}

}  // namespace sfxtest
