#pragma once
// Shared by every test: fresh temporary folders, running the built programs
// and building self-extracting files from record streams.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/record_writer.h"

namespace sfxtest {

namespace fs = std::filesystem;
using pack::Bytes;

// A new, empty folder for the running test, under the build tree.
fs::path freshTempDir();

struct RunResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // the exit status, or -1 when a signal ended the program
    int signal = 0;
};

struct RunOptions {
    fs::path workingDirectory;
    std::string standardInput;  // fed through a pipe, then closed
    std::vector<std::pair<std::string, std::string>> environment;  // added to or replacing the inherited one
    int timeoutSeconds = 120;
    // Largest file the program may write, in bytes (RLIMIT_FSIZE), with
    // SIGXFSZ ignored so that a write past it comes up short; 0: no limit.
    uint64_t fileSizeLimit = 0;
    // Largest address space the program may take, in bytes (RLIMIT_AS);
    // 0: no limit.
    uint64_t addressSpaceLimit = 0;
};

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options);

// What a program showed on a terminal: its standard output and input were a
// raw pseudo-terminal (no line-end translation, so the bytes are the
// program's own), its standard error was left as it is.
struct TerminalRun {
    std::string shown;
    int exitCode = -1;
};

// Runs argv in dir on a pseudo-terminal with the locale LC_ALL=lcAll.
TerminalRun runOnTerminal(const fs::path& dir, const std::vector<std::string>& argv, const char* lcAll);

// The built programs: the stub that ships, and its test copy, the same
// program with the fault setting SFXSTUB_FAULT (which the shipped one has not).
std::string stubPath();
std::string testStubPath();
std::string sfxkitPath();

// True when the environment says CI=true: there a test that needs an outside
// program or an optional build product fails instead of skipping.
bool runningInCi();

// Records a test failure under CI=true for something the test needs and does
// not have; elsewhere it does nothing. The caller then skips or returns.
void requireUnderCi(bool present, const std::string& what);

// The full path of an outside program in /usr/bin, /bin or /usr/local/bin,
// or "" (a failure under CI=true) when it is missing.
std::string findOutsideProgram(const std::string& name);

Bytes readBytes(const fs::path& path);
std::string readText(const fs::path& path);
void writeBytes(const fs::path& path, const Bytes& bytes);
void writeText(const fs::path& path, std::string_view text);

// "1A 00 fe 03" and the like; blanks are ignored.
Bytes hex(std::string_view text);
Bytes bytesOf(std::string_view text);

// The stub's console bytes for a member: "Expanding NAME " with the ten
// empty cells and the cursor back on the first, then for a member that
// checks out the cells drawn, stepped back over and "Finished. ".
std::string expandingBanner(const std::string& name);
std::string finishedLine(const std::string& name, int cells = 10);

// Writes dir/name: the built stub with its locator set for name, then archive.
fs::path makeSelfExtracting(const fs::path& dir, const std::string& name, const Bytes& archive);
// The same with the stub's test copy, for runs with a fault setting.
fs::path makeTestSelfExtracting(const fs::path& dir, const std::string& name, const Bytes& archive);

// Runs the self-extracting file dir/name in dir, with the given arguments.
RunResult runSelfExtracting(const fs::path& dir, const std::string& name, const std::vector<std::string>& args = {},
                            const std::string& standardInput = "",
                            const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace sfxtest
