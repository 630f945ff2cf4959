// Member names: --dos-names gives deterministic 8.3 names, collisions
// resolved in the order the files come and shown in the listing; -r packs a
// tree file by file by base name and refuses two members of one name.
#include "cli_fixture.h"

namespace {

using namespace clitest;

// Packs files with sfxkit create and reads the member names back with list -q, whose output is one
// name per line in archive order. Three ways of naming are covered: 8.3 names made by --dos-names,
// plain base names taken from a tree with -r, and the refusal when two of those would be the same.
// The order in which files arrive matters throughout, as the first one keeps the plain name and
// later ones are renamed or refused.
TEST(MemberNames, DosNamesAreDeterministicAndCollisionsResolved) {
    // The order of the rows is part of the test. longname1.html takes LONGNAME.HTM, so
    // longname2.html becomes LONGNA~1.HTM and longname3.html LONGNA~2.HTM, with the stem cut to
    // six letters to make room for the number. Spaces are dropped, and an inner dot, = and ; turn
    // into underscores.
    const struct {
        const char* host;
        const char* member;
    } names[] = {
        {"longname1.html", "LONGNAME.HTM"}, {"longname2.html", "LONGNA~1.HTM"}, {"longname3.html", "LONGNA~2.HTM"},
        {"readme.txt", "README.TXT"},       {"README.TXT", "README~1.TXT"},     {".profile", "PROFILE"},
        {"a b c.old.txt", "ABC_OLD.TXT"},     {"x=y;z", "X_Y_Z"},                 {"...", "_"},
    };
    const fs::path dir = freshTempDir();
    std::vector<std::string> args{"create", "--plain", "--method", "stored", "--dos-names", "NAMES.SFA"};
    std::string adding, listed;
    for (const auto& name : names) {
        // Each file holds its own name, so its size is the length of that name: longname1.html
        // gives 14 -> 14 bytes, both equal because the method is stored.
        writeText(dir / name.host, name.host);
        args.push_back(name.host);
        adding += std::string("adding ") + name.member + " (from " + name.host + "): stored, " +
                  std::to_string(std::string(name.host).size()) + " -> " +
                  std::to_string(std::string(name.host).size()) + " bytes\n";
        listed += std::string(name.member) + "\n";
    }
    const RunResult create = runSfxkit(dir, args);
    expectSuccess(create, "create");
    EXPECT_EQ(create.out, adding);
    const RunResult list = runSfxkit(dir, {"list", "-q", "NAMES.SFA"});
    expectSuccess(list, "list");
    EXPECT_EQ(list.out, listed);

    // The same files in the same order give the same archive.
    const Bytes first = readBytes(dir / "NAMES.SFA");
    // The input files are not rewritten in between, and the second run has to replace the first
    // archive.
    expectSuccess(runSfxkit(dir, args), "create again");
    EXPECT_TRUE(readBytes(dir / "NAMES.SFA") == first);
}

TEST(MemberNames, RecursivePacksEveryFileByItsBaseNameInPathOrder) {
    const fs::path dir = freshTempDir();
    fs::create_directories(dir / "tree/sub/deeper");
    writeText(dir / "tree/b.txt", "b");
    writeText(dir / "tree/sub/a.txt", "a");
    writeText(dir / "tree/sub/deeper/c.txt", "c");
    writeText(dir / "top.txt", "top");
    expectSuccess(runSfxkit(dir, {"create", "-q", "-r", "--plain", "TREE.SFA", "top.txt", "tree"}), "create -r");
    const RunResult list = runSfxkit(dir, {"list", "-q", "TREE.SFA"});
    expectSuccess(list, "list");
    // Arguments keep their order, then the tree goes by path: tree/b.txt comes before
    // tree/sub/a.txt, although a.txt would be first by base name.
    EXPECT_EQ(list.out, "top.txt\nb.txt\na.txt\nc.txt\n");
}

TEST(MemberNames, RecursiveRefusesTwoMembersOfOneName) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string err;
    } cases[] = {
        {"the same name", {"tree/one/x.txt", "tree/two/x.txt"},
         "sfxkit: tree/two/x.txt: a member named x.txt comes from tree/one/x.txt already\n"},
        // DOS tells no case apart: the stub would write both into one file.
        {"names that differ in case", {"tree/one/notes.txt", "tree/two/NOTES.TXT"},
         "sfxkit: tree/two/NOTES.TXT: a member named NOTES.TXT comes from tree/one/notes.txt already\n"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const fs::path dir = freshTempDir();
        for (const std::string& file : item.files) {
            fs::create_directories((dir / file).parent_path());
            writeText(dir / file, file);
        }
        const RunResult run = runSfxkit(dir, {"create", "-r", "TREE.EXE", "tree"});
        // Refusing to create gives status 2, and the next checks make sure that no partial output
        // file stays behind.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, item.err);
        EXPECT_FALSE(fs::exists(dir / "TREE.EXE"));

        // --dos-names gives the second one a name of its own.
        const RunResult named = runSfxkit(dir, {"create", "-q", "-r", "--dos-names", "TREE.EXE", "tree"});
        expectSuccess(named, "--dos-names");
        // The first path picks the expected list: tree/one/notes.txt contains "notes", the x.txt
        // case does not.
        EXPECT_EQ(runSfxkit(dir, {"list", "-q", "TREE.EXE"}).out,
                  item.files[0].find("notes") != std::string::npos ? "NOTES.TXT\nNOTES~1.TXT\n" : "X.TXT\nX~1.TXT\n");
    }
}

}  // namespace
