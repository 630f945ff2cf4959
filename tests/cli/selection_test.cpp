// Choosing members (names and DOS wildcards to take, -x to leave out, case
// ignored, what matches nothing reported), extract -p to standard output,
// and several archives in one list or test.
#include "cli_fixture.h"
#include "pack/record_writer.h"

namespace {

using namespace clitest;

// A stored member; crcDelta non-zero makes it fail its check.
void appendStored(Bytes& archive, const std::string& name, const Bytes& bytes, int crcDelta = 0) {
    // The sum is cut back to 16 bits, so with crcDelta 1 a CRC of 65535 becomes 0 and still
    // differs from the right one. The packed and the expanded size are both bytes.size(), since
    // stored data is kept as it is.
    pack::appendMember(archive,
                       pack::makeHeader(METHOD_STORED, name, static_cast<uint32_t>(bytes.size()), 0x52CF, 0x6DAF,
                                        static_cast<uint16_t>(pack::crc16Of(bytes) + crcDelta),
                                        static_cast<uint32_t>(bytes.size())),
                       bytes);
}

// SET.SFA: README.TXT, notes.txt, A1.DAT, AB.DAT, ABC.DAT, LICENSE, each
// holding its own name.
const std::vector<std::string> SET_NAMES = {"README.TXT", "notes.txt", "A1.DAT", "AB.DAT", "ABC.DAT", "LICENSE"};

void writeSet(const fs::path& dir) {
    // The members keep the order of SET_NAMES, and the end mark goes in after the last of them.
    // Each content names its member, so bytes extracted under the wrong name show up when the file
    // is read.
    Bytes archive;
    for (const std::string& name : SET_NAMES) appendStored(archive, name, bytesOf("bytes of " + name + "\n"));
    pack::appendEnd(archive);
    writeBytes(dir / "SET.SFA", archive);
}

std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

// Puts each choice through list, test and extract, which have to settle on the same members. The
// chosen names are written in archive order, because that is the order in which list and test
// print them.
TEST(Selection, WildcardsAndNamesIgnoreCaseAndExcludesLeaveOut) {
    const struct {
        const char* what;
        std::vector<std::string> include;  // -i for list and test, NAME operands for extract
        std::vector<std::string> exclude;
        std::vector<std::string> chosen;
    } cases[] = {
        {"everything", {}, {}, SET_NAMES},
        {"*.TXT takes both cases", {"*.TXT"}, {}, {"README.TXT", "notes.txt"}},
        {"*.txt likewise", {"*.txt"}, {}, {"README.TXT", "notes.txt"}},
        {"? is one character", {"A?.DAT"}, {}, {"A1.DAT", "AB.DAT"}},
        {"a plain name in another case", {"readme.txt"}, {}, {"README.TXT"}},
        {"* alone", {"*"}, {}, SET_NAMES},
        {"a*c* needs a c after the a", {"a*c*"}, {}, {"ABC.DAT"}},
        {"*.* takes a name without a dot too", {"*.*"}, {}, SET_NAMES},
        {"*. takes only a name without a dot", {"*."}, {}, {"LICENSE"}},
        {"NAME.* takes the bare NAME", {"license.*"}, {}, {"LICENSE"}},
        {"? stands for the dot too", {"A1?DAT"}, {}, {"A1.DAT"}},
        {"-x leaves out", {}, {"*.dat"}, {"README.TXT", "notes.txt", "LICENSE"}},
        {"-x within a selection", {"A*"}, {"ab*"}, {"A1.DAT"}},
        {"two patterns, one member each", {"NOTES.TXT", "A1.*"}, {}, {"notes.txt", "A1.DAT"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        // A new folder for each case keeps the files of an earlier case out of the listing of out.
        const fs::path dir = freshTempDir();
        writeSet(dir);
        std::vector<std::string> choice;
        // Each pattern gets an option of its own: NOTES.TXT and A1.* become -i NOTES.TXT -i A1.*.
        // The same words then serve list and test unchanged.
        for (const std::string& pattern : item.include) choice.insert(choice.end(), {"-i", pattern});
        for (const std::string& pattern : item.exclude) choice.insert(choice.end(), {"-x", pattern});

        std::vector<std::string> list{"list", "-q"};
        list.insert(list.end(), choice.begin(), choice.end());
        list.push_back("SET.SFA");
        const RunResult listed = runSfxkit(dir, list);
        expectSuccess(listed, "list");
        EXPECT_EQ(listed.out, namesText(item.chosen));

        std::vector<std::string> test{"test"};
        test.insert(test.end(), choice.begin(), choice.end());
        test.push_back("SET.SFA");
        const RunResult tested = runSfxkit(dir, test);
        expectSuccess(tested, "test");
        std::string expected = "Testing SET.SFA (plain archive)\n";
        for (const std::string& name : item.chosen) expected += padded(name) + "  OK\n";
        expected += "No errors in SET.SFA: " + std::to_string(item.chosen.size()) +
                    (item.chosen.size() == 1 ? " member" : " members") + " tested.\n";
        EXPECT_EQ(tested.out, expected);

        std::vector<std::string> extract{"extract", "-q", "-d", "out"};
        // extract takes its selection differently: the excludes are still options and stand before
        // the archive, while the names to take are operands and have to follow it, since the first
        // operand is the archive.
        for (const std::string& pattern : item.exclude) extract.insert(extract.end(), {"-x", pattern});
        extract.push_back("SET.SFA");
        extract.insert(extract.end(), item.include.begin(), item.include.end());
        expectSuccess(runSfxkit(dir, extract), "extract");
        // The folder listing is compared in sorted order, not archive order. Sorting goes by byte
        // value, so capitals come before small letters: README.TXT stands ahead of notes.txt, and
        // A1.DAT ahead of both.
        std::vector<std::string> sorted = item.chosen;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(folderListing(dir / "out"), sorted);
        for (const std::string& name : item.chosen) EXPECT_EQ(readText(dir / "out" / name), "bytes of " + name + "\n");
    }
}

TEST(Selection, ANameOrPatternThatMatchesNothingIsReported) {
    const fs::path dir = freshTempDir();
    writeSet(dir);
    // One pattern that matches and two that do not: the matching members are still listed, yet the
    // status is 1. The messages go to standard error, includes before excludes, and an exclude is
    // shown with its -x in front.
    const RunResult list = runSfxkit(dir, {"list", "-q", "-i", "*.TXT", "-i", "*.EXE", "-x", "Z*", "SET.SFA"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "README.TXT\nnotes.txt\n");
    EXPECT_EQ(list.err, "sfxkit: SET.SFA: no member matches *.EXE\nsfxkit: SET.SFA: no member matches -x Z*\n");

    const RunResult test = runSfxkit(dir, {"test", "-q", "-i", "MISSING.TXT", "SET.SFA"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out, "");
    EXPECT_EQ(test.err, "sfxkit: SET.SFA: no member matches MISSING.TXT\n");

    // ab.dat finds AB.DAT, and the file takes the member's spelling, not the one typed. A2.DAT
    // finds nothing, which sets the status to 1 but does not hold back the member that was found.
    const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "SET.SFA", "ab.dat", "A2.DAT"});
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(extract.out, "AB.DAT        extracted\n");
    EXPECT_EQ(extract.err, "sfxkit: SET.SFA: no member matches A2.DAT\n");
    EXPECT_EQ(folderListing(dir / "out"), std::vector<std::string>{"AB.DAT"});
}

TEST(Selection, PipeWritesTheMembersBytesAloneToStandardOutput) {
    const fs::path dir = freshTempDir();
    // Real files of every method, packed by create, and a comment that
    // extract would otherwise show.
    const std::vector<std::string> names = writeCorpus(dir);
    std::vector<std::string> create{"create", "-q", "--plain", "-c", "a comment", "ALL.SFA"};
    create.insert(create.end(), names.begin(), names.end());
    expectSuccess(runSfxkit(dir, create), "create");

    const RunResult all = runSfxkit(dir, {"extract", "-p", "ALL.SFA"});
    expectSuccess(all, "extract -p");
    // The expected output is the contents joined in corpus order with nothing between them, so a
    // heading, a progress line or the comment in the output would break the match.
    std::string expected;
    for (const CorpusFile& file : corpus()) expected.append(file.bytes.begin(), file.bytes.end());
    // Compared inside EXPECT_TRUE, so that a failure reports the two sizes instead of printing
    // whole binary contents.
    EXPECT_TRUE(all.out == expected) << "standard output holds " << all.out.size() << " bytes, not the "
                                     << expected.size() << " of the members";

    // The exclude takes back the .TXT names that *.T* lets in, and SAME.DAT finds same.dat
    // whatever its case, so the bytes of that one file are all that is expected.
    const RunResult two = runSfxkit(dir, {"extract", "-p", "-x", "*.TXT", "ALL.SFA", "*.T*", "SAME.DAT"});
    expectSuccess(two, "extract -p with names");
    // The file is picked by its position in the corpus; the name check on the next line stops the
    // test if the corpus is ever reordered.
    const Bytes same = corpus()[6].bytes;
    ASSERT_EQ(corpus()[6].name, "same.dat");
    EXPECT_TRUE(two.out == std::string(same.begin(), same.end()));
    // The one entry beyond the corpus files is ALL.SFA itself.
    EXPECT_EQ(folderListing(dir).size(), names.size() + 1) << "-p writes no file";
}

TEST(Selection, PipeReportsACrcFailureOnStandardErrorAfterTheBytes) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    appendStored(archive, "GOOD.TXT", bytesOf("good\n"));
    // The wrong CRC sits in the middle member, so the bytes of LAST.TXT in the output show that
    // extraction goes on after a failure.
    appendStored(archive, "BAD.TXT", bytesOf("bad\n"), 1);
    appendStored(archive, "LAST.TXT", bytesOf("last\n"));
    pack::appendEnd(archive);
    writeBytes(dir / "P.SFA", archive);
    const RunResult run = runSfxkit(dir, {"extract", "-p", "P.SFA"});
    EXPECT_EQ(run.exitCode, 1);
    // The bytes went out as they were expanded, the damaged member's too.
    EXPECT_EQ(run.out, "good\nbad\nlast\n");
    EXPECT_EQ(run.err, "sfxkit: P.SFA: BAD.TXT: CRC mismatch, file damaged.\n");
    EXPECT_EQ(folderListing(dir), std::vector<std::string>{"P.SFA"});
}

// Three archives: a sound one, one with a damaged member, and a file that is
// no archive at all; list and test go through all of them and end with the
// worst status.
TEST(Selection, SeveralArchivesInOneCommand) {
    const fs::path dir = freshTempDir();
    Bytes good;
    appendStored(good, "A.TXT", bytesOf("a\n"));
    pack::appendEnd(good);
    writeBytes(dir / "GOOD.SFA", good);
    Bytes bad;
    appendStored(bad, "B.TXT", bytesOf("b\n"), 1);
    appendStored(bad, "C.TXT", bytesOf("c\n"));
    pack::appendEnd(bad);
    writeBytes(dir / "BAD.SFA", bad);
    writeText(dir / "notes.txt", "just some notes\n");

    const RunResult test = runSfxkit(dir, {"test", "GOOD.SFA", "BAD.SFA"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out,
              "Testing GOOD.SFA (plain archive)\n"
              "A.TXT         OK\n"
              "No errors in GOOD.SFA: 1 member tested.\n"
              "\n"
              "Testing BAD.SFA (plain archive)\n"
              "B.TXT         CRC mismatch, file damaged.\n"
              "C.TXT         OK\n"
              "\n"
              "2 archives tested: 1 without errors, 1 with errors.\n");
    // Without -q the failed member has its line on standard output, and standard error gets only
    // the count for the archive. With -q, as in the next run, the member's line moves to standard
    // error too.
    EXPECT_EQ(test.err, "sfxkit: BAD.SFA: 1 of 2 members failed\n");

    // The file that is no archive stands between the other two, so its status 2 has to outlast
    // both the 1 of the archive before it and the success of the one after it.
    const RunResult worst = runSfxkit(dir, {"test", "-q", "BAD.SFA", "notes.txt", "GOOD.SFA"});
    EXPECT_EQ(worst.exitCode, 2);
    EXPECT_EQ(worst.out, "");
    const std::string badLines =
        "sfxkit: BAD.SFA: B.TXT: CRC mismatch, file damaged.\n"
        "sfxkit: BAD.SFA: 1 of 2 members failed\n"
        "sfxkit: notes.txt: not an archive";
    // Only the start of the last message is compared, so its wording after "not an archive" is
    // free to change. The count of three line ends then makes sure that GOOD.SFA adds no message.
    EXPECT_EQ(worst.err.substr(0, badLines.size()), badLines);
    EXPECT_EQ(std::count(worst.err.begin(), worst.err.end(), '\n'), 3) << worst.err;

    // Listing succeeds even for the archive with the damaged member: a wrong CRC is reported by
    // test, not by list.
    const RunResult list = runSfxkit(dir, {"list", "-q", "GOOD.SFA", "BAD.SFA"});
    expectSuccess(list, "list -q");
    EXPECT_EQ(list.out, "A.TXT\nB.TXT\nC.TXT\n");

    const RunResult text = runSfxkit(dir, {"list", "GOOD.SFA", "BAD.SFA"});
    expectSuccess(text, "list");
    EXPECT_NE(text.out.find("Archive: GOOD.SFA (plain archive)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nArchive: BAD.SFA (plain archive)\n"), std::string::npos) << text.out;
    // The last blank line in the output is the one before the totals, so everything from there on
    // is the summary: 1 member and 2 members make 3.
    EXPECT_EQ(text.out.substr(text.out.rfind("\n\n")), "\n\n2 archives, 3 members in all (0 with problems)\n");

    const RunResult json = runSfxkit(dir, {"list", "--json", "GOOD.SFA", "notes.txt"});
    EXPECT_EQ(json.exitCode, 2);
    // The first 34 characters reach to the end of the key "container". The opening bracket shows
    // that several archives are printed as an array, in which a file that cannot be read still
    // gets an object, with an error in place of its members.
    EXPECT_EQ(json.out.substr(0, 34), "[{\"archive\":\"GOOD.SFA\",\"container\"");
    EXPECT_NE(json.out.find("\"intact\":true},{\"archive\":\"notes.txt\",\"error\":\"notes.txt: not an archive"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "\"}]\n");
    const RunResult one = runSfxkit(dir, {"list", "--json", "GOOD.SFA"});
    expectSuccess(one, "list --json of one archive");
    EXPECT_EQ(one.out.substr(0, 12), "{\"archive\":\"") << "one archive stays one object";
}

}  // namespace
