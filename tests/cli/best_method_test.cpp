// The best method makes the same archive whether a member's encodings are
// made one at a time (a process on one core) or several at once, and of
// equal sizes keeps the method that expands fastest.
#include <sched.h>

#include "cli_fixture.h"

namespace {

using namespace clitest;

// What run returns, run with this process, and so every program it starts,
// on the first of its cores alone.
template <typename Run>
auto onOneCore(Run run) {
    cpu_set_t all;
    EXPECT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    auto result = run();
    EXPECT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    return result;
}

TEST(BestMethod, TheSameArchiveOnOneCoreAsOnAll) {
    const fs::path dir = freshTempDir();
    writeCorpus(dir);
    // Text large enough for the LZW encoders' own threads, and the small
    // files whose encodings tie.
    const std::vector<std::string> names{"text.txt", "empty", "one.byt", "same.dat", "escapes.dat"};
    const auto createArgs = [&](const std::string& out) {
        std::vector<std::string> args{"create", "--plain", out};
        args.insert(args.end(), names.begin(), names.end());
        return args;
    };
    const RunResult onAll = runSfxkit(dir, createArgs("ALL.SFA"));
    expectSuccess(onAll, "create on every core");
    const RunResult alone = onOneCore([&] { return runSfxkit(dir, createArgs("ONE.SFA")); });
    expectSuccess(alone, "create on one core");
    EXPECT_EQ(alone.out, onAll.out);
    EXPECT_TRUE(readBytes(dir / "ALL.SFA") == readBytes(dir / "ONE.SFA"));

    const std::vector<ArchiveMember> members = membersOf(readBytes(dir / "ALL.SFA"));
    ASSERT_EQ(members.size(), names.size());
    // Every method packs these to as many bytes as they hold, or more.
    EXPECT_EQ(members[1].header.method, METHOD_STORED) << "empty";
    EXPECT_EQ(members[2].header.method, METHOD_STORED) << "one.byt";
}

}  // namespace
