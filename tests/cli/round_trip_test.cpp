// sfxkit create, then the self-extracting file run by the stub, gives back
// every file of a corpus of real files with its bytes and time stamp, for
// every method and for best; list, test and extract agree on the members.
#include "cli_fixture.h"

namespace {

using namespace clitest;

// Packs one corpus through the command line, cuts the archive out of the result, and compares the
// parsed headers, the printed text and the files that come back. writeCorpus gives the names in
// the order they are handed to create, and the rest leans on that order: headers are matched to
// names by position, and the expected output is built name by name. The parameterised test runs
// the self-extracting file itself; the later tests put a finished archive through the tool's own
// commands.
struct MethodCase {
    const char* option;   // the --method value
    uint8_t method;       // what every member must be packed with; 0: any
};

const MethodCase METHODS[] = {
    {"stored", METHOD_STORED}, {"rle", METHOD_RUNLENGTH}, {"lzw8", METHOD_LZW_RUNLENGTH},
    {"lzw9", METHOD_LZW13},    {"adaptive", METHOD_ADAPTIVE}, {"best", 0},
};

// The archive part of a self-extracting file made from the built stub.
Bytes archivePart(const fs::path& sfx) {
    const Bytes file = readBytes(sfx);
    // The archive starts where the stub ends, so the size of the built stub is the offset: with a
    // stub of 6,000 bytes, a file of 6,500 leaves the last 500. The file must be at least as long
    // as the stub for the range to be valid.
    const size_t stubSize = static_cast<size_t>(fs::file_size(stubPath()));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(stubSize), file.end());
}

class MethodRoundTrip : public testing::TestWithParam<MethodCase> {};

TEST_P(MethodRoundTrip, StubRecreatesEveryFileWithItsTimeStamp) {
    const fs::path dir = freshTempDir();
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "run");
    // OUT is relative to dir/in, where sfxkit runs, so it needs ../run to land in the folder the
    // stub is run from. That folder holds no input files, so what is found there later came out of
    // the archive.
    std::vector<std::string> args{"create", "-q", "--method", GetParam().option, "../run/ALL.EXE"};
    const std::vector<std::string> names = writeCorpus(dir / "in");
    args.insert(args.end(), names.begin(), names.end());
    const RunResult create = runSfxkit(dir / "in", args);
    expectSuccess(create, "create");
    EXPECT_EQ(create.out, "");

    const std::vector<ArchiveMember> members = membersOf(archivePart(dir / "run/ALL.EXE"));
    // The loop below indexes names by member position, so a differing count has to end the test
    // here.
    ASSERT_EQ(members.size(), names.size());
    std::string shown;
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(std::string(members[i].header.name), names[i]);
        if (GetParam().method != 0) {
            EXPECT_EQ(members[i].header.method, GetParam().method) << names[i];
        }
        shown += finishedLine(names[i]);
    }

    // A DOS time stamp carries no zone, so the moment it means depends on the environment the stub
    // runs in; utc() settles it.
    const RunResult run = runSelfExtracting(dir / "run", "ALL.EXE", {}, "", utc());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, shown);
    expectCorpusIn(dir / "run", GetParam().option);
}

// The option becomes the end of the test's name, as in a name that ends in /rle. GoogleTest takes
// only letters, digits and underscores there, and no duplicates, so a new option has to keep to
// that.
INSTANTIATE_TEST_SUITE_P(EveryMethod, MethodRoundTrip, testing::ValuesIn(METHODS),
                         [](const testing::TestParamInfo<MethodCase>& param) { return std::string(param.param.option); });

// Fills a name to the 12 columns of an 8.3 name: a.txt has 5 characters and gets 7 spaces. The
// subtraction is unsigned, so a name must not be longer than 12.
std::string padded(const std::string& name) { return name + std::string(12 - name.size(), ' '); }

TEST(CreatedArchive, ListTestAndExtractAgreeOnTheMembers) {
    const fs::path dir = freshTempDir();
    std::vector<std::string> args{"create", "-q", "ALL.EXE"};
    const std::vector<std::string> names = writeCorpus(dir);
    args.insert(args.end(), names.begin(), names.end());
    expectSuccess(runSfxkit(dir, args), "create");
    const std::vector<ArchiveMember> members = membersOf(archivePart(dir / "ALL.EXE"));
    ASSERT_EQ(members.size(), names.size());

    std::string nameLines, testLines, extractLines;
    for (const std::string& name : names) {
        nameLines += name + "\n";
        testLines += padded(name) + "  OK\n";
        extractLines += padded(name) + "  extracted\n";
    }
    const RunResult list = runSfxkit(dir, {"list", "-q", "ALL.EXE"});
    expectSuccess(list, "list");
    EXPECT_EQ(list.out, nameLines);

    const std::string where = " (host self-extracting file, archive at offset " +
                              std::to_string(fs::file_size(stubPath())) + ")\n";
    const RunResult test = runSfxkit(dir, {"test", "ALL.EXE"});
    expectSuccess(test, "test");
    EXPECT_EQ(test.out, "Testing ALL.EXE" + where + testLines + "No errors in ALL.EXE: " +
                            std::to_string(names.size()) + " members tested.\n");

    const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "ALL.EXE"});
    expectSuccess(extract, "extract");
    EXPECT_EQ(extract.out, extractLines);
    expectCorpusIn(dir / "out", "extract");
    EXPECT_EQ(folderListing(dir / "out").size(), names.size()) << "no temporary file is left";

    // The JSON listing names the same members with the sizes in their headers.
    const RunResult json = runSfxkit(dir, {"list", "--json", "ALL.EXE"});
    expectSuccess(json, "list --json");
    for (const ArchiveMember& member : members) {
        const std::string item = "\"name\":\"" + std::string(member.header.name) + "\"";
        const size_t at = json.out.find(item);
        ASSERT_NE(at, std::string::npos) << item;
        // The search starts at the member's own name, so sizes printed for an earlier member
        // cannot satisfy it.
        EXPECT_NE(json.out.find("\"packedSize\":" + std::to_string(member.header.packedSize) +
                                    ",\"expandedSize\":" + std::to_string(member.header.expandedSize),
                                at),
                  std::string::npos)
            << item;
    }
    // The comma ends the number, so a count of 1 does not match the start of 10.
    EXPECT_NE(json.out.find("\"members\":" + std::to_string(names.size()) + ","), std::string::npos);
    EXPECT_NE(json.out.find("\"intact\":true}"), std::string::npos);
}

// Each member's line in the listing: its name, method, sizes, saving, date,
// time and CRC, as the header holds them, and the total line.
TEST(CreatedArchive, ListingShowsEachHeader) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", std::string(1000, 'a'));
    writeText(dir / "b.txt", "b");
    // The seconds are even because a DOS time stamp counts them in steps of two: 30 survives the
    // trip, 31 would not.
    setModified(dir / "a.txt", 1623764730);  // 2021-06-15 13:45:30 UTC
    setModified(dir / "b.txt", 1623764730);
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", "rle", "-c", "hello", "AB.SFA", "a.txt",
                                  "b.txt"}),
                  "create");
    const std::vector<ArchiveMember> members = membersOf(readBytes(dir / "AB.SFA"));
    ASSERT_EQ(members.size(), 2u);
    const MemberHeader& a = members[0].header;
    const MemberHeader& b = members[1].header;
    const uint32_t packedA = a.packedSize;  // a copy: the packed field is not aligned for a reference
    ASSERT_LT(packedA, 100u);
    const RunResult list = runSfxkit(dir, {"list", "AB.SFA"});
    expectSuccess(list, "list");
    // The expanded total of 1001 is the 1000 bytes of a.txt and the single byte of b.txt.
    EXPECT_EQ(list.out, "Archive: AB.SFA (plain archive)\n" + LISTING_HEAD + "comment: hello\n" +
                            listingRow("a.txt", "rle", a, "2021-06-15  13:45:30") +
                            listingRow("b.txt", "rle", b, "2021-06-15  13:45:30") + LISTING_RULE +
                            listingTotal(2, a.packedSize + b.packedSize, 1001));
}

}  // namespace
