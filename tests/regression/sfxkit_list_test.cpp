// sfxkit list on archives that the fuzz target sfxkit found faults with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace sfxtest;

const fs::path FIXTURES = fs::path(SFX_SOURCE_DIR) / "tests" / "regression" / "fixtures";

// Runs sfxkit list (with the options given) on a copy of the fixture in a
// fresh folder.
RunResult listFixture(const std::string& fixture, const std::vector<std::string>& options = {}) {
    const fs::path dir = freshTempDir();
    fs::copy_file(FIXTURES / fixture, dir / fixture);
    RunOptions run;
    run.workingDirectory = dir;
    std::vector<std::string> argv{sfxkitPath(), "list"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(fixture);
    return runProgram(argv, run);
}

// A member of 2,147,483,647 packed bytes that expand to one: the saved share
// is -214,748,364,600 percent, far outside an int. Its conversion was
// undefined (UndefinedBehaviorSanitizer stopped the fuzz build; the Release
// build showed -2147483648%), in the table and in the JSON listing alike.
TEST(SfxkitListRegression, SavedShareOfAMemberFarLargerPackedThanExpanded) {
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        {{},
         "Archive: list-saved-share-overflow.sfa (plain archive)\n"
         "Name          Method        Packed    Expanded  Saved  Date        Time      CRC\n"
         "------------  --------  ----------  ----------  -----  ----------  --------  ----\n"
         "BIG.TXT       stored    2147483647           1  -214748364600%  2000-01-01  12:00:00  0000\n"
         "Warning!  Encountered bad archive header!\n"
         "------------  --------  ----------  ----------  -----  ----------  --------  ----\n"
         "1 member                2147483647           1  -214748364600%\n"},
        {{"--json"},
         "{\"archive\":\"list-saved-share-overflow.sfa\",\"container\":\"plain\",\"archiveOffset\":0,"
         "\"records\":[{\"type\":\"member\",\"offset\":0,\"name\":\"BIG.TXT\",\"method\":\"stored\","
         "\"methodNumber\":2,\"packedSize\":2147483647,\"expandedSize\":1,\"savedPercent\":-214748364600,"
         "\"date\":\"2000-01-01\",\"time\":\"12:00:00\",\"crc\":\"0000\",\"complete\":false},"
         "{\"type\":\"badHeader\",\"offset\":2147483676}],\"members\":1,\"packedTotal\":2147483647,"
         "\"expandedTotal\":1,\"intact\":false}\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = listFixture("list-saved-share-overflow.sfa", c.options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err,
                  "sfxkit: list-saved-share-overflow.sfa: the archive is cut short: member BIG.TXT has 1 of its "
                  "2147483647 packed bytes\n");
        EXPECT_EQ(run.exitCode, 1);
    }
}

}  // namespace
