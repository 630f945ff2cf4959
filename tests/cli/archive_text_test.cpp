// A comment's bytes in sfxkit's listings: on a terminal by the one rule for
// archive text (code page 437's characters, never control sequences); into a
// file or a pipe as \xNN, so that a script reads plain ASCII.
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_fixture.h"
#include "faults/stub_runs.h"

namespace {

using namespace sfxtest;
using namespace clitest;

// A comment that would clear the screen, return to the start of the line and
// overprint it, beside two box-drawing characters of code page 437 (C9h, CDh).
const char HOSTILE[] = "\x1B[2J\xC9\xCD\rOK";

fs::path archiveWithHostileComment() {
    const fs::path dir = freshTempDir();
    writeBytes(dir / "C.SFA", concat({commentRecord(HOSTILE), END_RECORD}));
    return dir;
}

struct ShownCase {
    const char* locale;
    const char* comment;  // as the listing's comment line shows it
};

TEST(ArchiveTextInListings, ATerminalGetsTheCommentByTheOneRule) {
    const ShownCase cases[] = {
        {"C.UTF-8", "comment: \u2190[2J\u2554\u2550\\x0DOK\n"},
        {"C", "comment: ?[2J\xC9\xCD\\x0DOK\n"},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.locale);
        const fs::path dir = archiveWithHostileComment();
        const TerminalRun list = runOnTerminal(dir, {sfxkitPath(), "list", "C.SFA"}, c.locale);
        EXPECT_NE(list.shown.find(c.comment), std::string::npos) << list.shown;
        EXPECT_EQ(list.shown.find('\x1B'), std::string::npos);
        EXPECT_EQ(list.exitCode, 0);

        const TerminalRun extract = runOnTerminal(dir, {sfxkitPath(), "extract", "-d", "out", "C.SFA"}, c.locale);
        const std::string line = std::string(c.comment).substr(std::string("comment: ").size());
        EXPECT_EQ(extract.shown.substr(0, line.size()), line) << extract.shown;
        EXPECT_EQ(extract.exitCode, 0);
    }
}

TEST(ArchiveTextInListings, RedirectedOutputShowsEveryOtherByteAsHex) {
    const fs::path dir = archiveWithHostileComment();
    const RunResult list = runSfxkit(dir, {"list", "C.SFA"});
    expectSuccess(list, "list");
    EXPECT_NE(list.out.find("comment: \\x1B[2J\\xC9\\xCD\\x0DOK\n"), std::string::npos) << list.out;
}

}  // namespace
