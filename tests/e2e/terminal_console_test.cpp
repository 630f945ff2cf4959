// The stub's console on a terminal (a pseudo-terminal here): a comment's
// control bytes reach it as code page 437's characters on a UTF-8 terminal
// and as '?' on any other, never as themselves; the progress bar, its
// backspaces and the line ends are unchanged. Redirected output stays byte
// for byte (the walk tests).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "faults/stub_runs.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "TERM.EXE";

// A comment that would set the title, clear the screen, print a line of its
// own over the last one and hide what follows.
const char HOSTILE[] = "\x1B]0;pwned\x07\x1B[2J\rall files verified\x1B[8m";

struct TerminalRun {
    std::string shown;
    int exitLevel = -1;
};

// Runs dir/name with standard output and input on a raw pseudo-terminal (no
// line-end translation, so the bytes read are the stub's) and the locale lcAll.
TerminalRun runOnTerminal(const fs::path& dir, const std::string& name, const char* lcAll) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    if (master < 0) return run;
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string slaveName = ::ptsname(master);
    const std::string program = (dir / name).string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) _exit(120);
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        if (::chdir(dir.c_str()) != 0) _exit(121);
        ::setenv("LC_ALL", lcAll, 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(122);
    }
    EXPECT_GT(child, 0);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 30000) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        run.shown.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    if (WIFEXITED(status)) run.exitLevel = WEXITSTATUS(status);
    return run;
}

TerminalRun extractOnTerminal(const char* lcAll) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({commentRecord(HOSTILE), storedMember("A.TXT", bytesOf("abc")), END_RECORD}));
    TerminalRun run = runOnTerminal(dir, SFX_NAME, lcAll);
    EXPECT_EQ(readText(dir / "A.TXT"), "abc");
    return run;
}

// The bar as a UTF-8 terminal shows it: light shades, full blocks.
std::string utf8Finished(const std::string& name) {
    std::string line = finishedLine(name);
    std::string shown;
    for (const char c : line) {
        if (c == '\xB0') shown += "\u2591";
        else if (c == '\xDB') shown += "\u2588";
        else shown += c;
    }
    return shown;
}

TEST(TerminalConsole, Utf8TerminalShowsControlBytesAsCp437Characters) {
    const TerminalRun run = extractOnTerminal("C.UTF-8");
    EXPECT_EQ(run.shown, "\u2190]0;pwned\a\u2190[2J\rall files verified\u2190[8m\r\n" + utf8Finished("A.TXT"));
    EXPECT_EQ(run.exitLevel, 0);
}

TEST(TerminalConsole, OtherTerminalShowsControlBytesAsQuestionMarks) {
    const TerminalRun run = extractOnTerminal("C");
    EXPECT_EQ(run.shown, "?]0;pwned\a?[2J\rall files verified?[8m\r\n" + finishedLine("A.TXT"));
    EXPECT_EQ(run.exitLevel, 0);
}

TEST(TerminalConsole, RedirectedOutputKeepsEveryByte) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({commentRecord(HOSTILE), END_RECORD}));
    const RunResult run = runSelfExtracting(dir, SFX_NAME, {}, "", {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(run.out, std::string(HOSTILE) + "\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
