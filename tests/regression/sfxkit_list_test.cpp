// sfxkit list on archives that the fuzz target sfxkit found faults with.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using namespace sfxtest;

const fs::path FIXTURES = fs::path(SFX_SOURCE_DIR) / "tests" / "regression" / "fixtures";

// Runs sfxkit list on a copy of the fixture in a fresh folder.
RunResult listFixture(const std::string& fixture) {
    const fs::path dir = freshTempDir();
    fs::copy_file(FIXTURES / fixture, dir / fixture);
    RunOptions options;
    options.workingDirectory = dir;
    return runProgram({sfxkitPath(), "list", fixture}, options);
}

// A member of 2,147,483,647 packed bytes that expand to one: the saved share
// is -214,748,364,600 percent, far outside an int. Its conversion was
// undefined (UndefinedBehaviorSanitizer stopped the fuzz build; the Release
// build showed -2147483648%).
TEST(SfxkitListRegression, SavedShareOfAMemberFarLargerPackedThanExpanded) {
    const RunResult run = listFixture("list-saved-share-overflow.arc");
    EXPECT_EQ(run.out,
              "Archive: list-saved-share-overflow.arc (plain archive)\n"
              "Name          Method        Packed    Expanded  Saved  Date        Time      CRC\n"
              "------------  --------  ----------  ----------  -----  ----------  --------  ----\n"
              "BIG.TXT       stored    2147483647           1  -214748364600%  2000-01-01  12:00:00  0000\n"
              "Warning!  Encountered bad archive header!\n"
              "------------  --------  ----------  ----------  -----  ----------  --------  ----\n"
              "1 member                2147483647           1  -214748364600%\n");
    EXPECT_EQ(run.err,
              "sfxkit: list-saved-share-overflow.arc: the archive is cut short: member BIG.TXT has 1 of its "
              "2147483647 packed bytes\n");
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
