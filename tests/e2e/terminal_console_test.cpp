// The stub's console on a terminal (a pseudo-terminal here): a comment's
// control bytes reach it as code page 437's characters on a UTF-8 terminal
// and as '?' on any other, never as themselves; the progress bar, its
// backspaces and the line ends are unchanged. Redirected output stays byte
// for byte (the walk tests).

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

TerminalRun extractOnTerminal(const char* lcAll) {
    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, concat({commentRecord(HOSTILE), storedMember("A.TXT", bytesOf("abc")), END_RECORD}));
    TerminalRun run = runOnTerminal(dir, {(dir / SFX_NAME).string()}, lcAll);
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
    EXPECT_EQ(run.exitCode, 0);
}

TEST(TerminalConsole, OtherTerminalShowsControlBytesAsQuestionMarks) {
    const TerminalRun run = extractOnTerminal("C");
    EXPECT_EQ(run.shown, "?]0;pwned\a?[2J\rall files verified?[8m\r\n" + finishedLine("A.TXT"));
    EXPECT_EQ(run.exitCode, 0);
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
