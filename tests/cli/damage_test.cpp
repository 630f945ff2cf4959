// Damaged and unusable archives: test catches a flipped byte in the packed
// data of every method, best never loses to a single method, cut-short files
// are reported and never half extracted, and files that are no archive get a
// clear message and status 2 with nothing written.
#include "cli_fixture.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"

namespace {

using namespace clitest;

struct Method {
    const char* option;
    uint8_t number;
};

// best has no entry and no number here; BestIsNeverLargerThanAnyOneMethod measures it against
// these five.
const Method EVERY_METHOD[] = {
    {"stored", METHOD_STORED}, {"rle", METHOD_RUNLENGTH}, {"lzw8", METHOD_LZW_RUNLENGTH},
    {"lzw9", METHOD_LZW13},    {"adaptive", METHOD_ADAPTIVE},
};


// Real text, with runs, so that every method has work to do.
Bytes sample() {
    Bytes bytes = bench::realText(48u << 10);
    bytes.insert(bytes.end(), 4000, ' ');
    return bytes;
}

TEST(Damage, TestCatchesAFlippedByteInEachMethodsPackedData) {
    for (const Method& method : EVERY_METHOD) {
        SCOPED_TRACE(method.option);
        const fs::path dir = freshTempDir();
        writeBytes(dir / "page.txt", sample());
        expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", method.option, "ONE.SFA", "page.txt"}),
                      "create");
        Bytes archive = readBytes(dir / "ONE.SFA");
        const std::vector<ArchiveMember> members = membersOf(archive);
        ASSERT_EQ(members.size(), 1u);
        // Fatal, because a member packed by another method than the one asked for would leave this
        // method's decoder untested while the rest still passed.
        ASSERT_EQ(members[0].header.method, method.number);
        expectSuccess(runSfxkit(dir, {"test", "-q", "ONE.SFA"}), "test of the sound archive");

        // Half the packed size past dataOffset lies in the middle of the packed data, clear of the
        // header and the end record, as long as packedSize is not 0. XOR with 10h inverts one bit,
        // so the byte is sure to change whatever it was.
        archive[members[0].dataOffset + members[0].header.packedSize / 2] ^= 0x10;
        writeBytes(dir / "ONE.SFA", archive);
        const RunResult test = runSfxkit(dir, {"test", "ONE.SFA"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(test.out, "Testing ONE.SFA (plain archive)\n" + padded("page.txt") + "  CRC mismatch, file damaged.\n");
        EXPECT_EQ(test.err, "sfxkit: ONE.SFA: 1 of 1 member failed\n");

        // extract leaves no file for the damaged member.
        const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "ONE.SFA"});
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_EQ(extract.out, padded("page.txt") + "  CRC mismatch, file damaged.\n");
        // extract tells of a failed member on standard output and by status 1; the closing count
        // that test writes to standard error has no counterpart here.
        EXPECT_EQ(extract.err, "");
        EXPECT_TRUE(folderListing(dir / "out").empty());
    }
}

TEST(Damage, BestIsNeverLargerThanAnyOneMethod) {
    const fs::path dir = freshTempDir();
    const std::vector<std::string> names = writeCorpus(dir);
    // Packs the whole corpus with one method and returns the packed sizes in archive order. The
    // output is named after the method, so the runs do not overwrite each other.
    const auto packedSizes = [&](const std::string& method) {
        std::vector<std::string> args{"create", "-q", "--plain", "--method", method, method + ".sfa"};
        args.insert(args.end(), names.begin(), names.end());
        expectSuccess(runSfxkit(dir, args), method);
        std::vector<uint32_t> sizes;
        for (const ArchiveMember& member : membersOf(readBytes(dir / (method + ".sfa"))))
            sizes.push_back(uint32_t{member.header.packedSize});  // a copy of the packed field
        return sizes;
    };
    const std::vector<uint32_t> best = packedSizes("best");
    // This check and the one in the loop are fatal because a single index runs over best, sizes
    // and names; they also show that no file was dropped from the archive.
    ASSERT_EQ(best.size(), names.size());
    for (const Method& method : EVERY_METHOD) {
        const std::vector<uint32_t> sizes = packedSizes(method.option);
        ASSERT_EQ(sizes.size(), names.size());
        // Sizes are compared member by member: in a total, a large gain on one file could hide a
        // loss on another.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_LE(best[i], sizes[i]) << names[i] << ": best against " << method.option;
    }
}

// The members of a two-member self-extracting file, as create made it.
struct TwoMembers {
    Bytes file;
    size_t secondData;  // where the second member's packed data begins
    uint32_t secondPacked;
};

TwoMembers makeTwoMembers(const fs::path& dir) {
    writeText(dir / "a.txt", std::string(3000, 'a'));
    // 34 characters, and stored keeps them as 34 packed bytes, the figure the cut-short message
    // quotes.
    writeText(dir / "b.txt", "the second member, stored as it is");
    // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns one. Should fewer than two members come back, at(1) below throws
    // instead of reading past the end.
    EXPECT_EQ(runSfxkit(dir, {"create", "-q", "--method", "stored", "TWO.EXE", "a.txt", "b.txt"}).exitCode, 0);
    TwoMembers two;
    two.file = readBytes(dir / "TWO.EXE");
    // create puts the stub in front of the archive, so the archive starts at the stub's size.
    // membersOf is given the part behind it and its offsets count from there, which is why
    // secondData adds stubSize again.
    const size_t stubSize = static_cast<size_t>(fs::file_size(stubPath()));
    const std::vector<ArchiveMember> members =
        membersOf(Bytes(two.file.begin() + static_cast<std::ptrdiff_t>(stubSize), two.file.end()));
    EXPECT_EQ(members.size(), 2u);
    two.secondData = stubSize + members.at(1).dataOffset;
    two.secondPacked = members.at(1).header.packedSize;
    return two;
}

TEST(Damage, ACutShortArchiveIsReportedAndNothingIsExtracted) {
    struct Cut {
        const char* what;
        size_t keptFromSecondData;  // bytes of the second member's data kept; SIZE_MAX: all but the end record
        std::string problem;
    };
    // In the first cut the second header is whole and promises 34 bytes, of which 10 are left. In
    // the second all member data is there and just the end record is gone, so nothing but its
    // absence gives the damage away.
    const Cut cuts[] = {
        {"inside the second member's data", 10, "the archive is cut short: member b.txt has 10 of its 34 packed bytes"},
        {"without the end record", SIZE_MAX, "the archive ends without its end record (truncated or damaged)"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const fs::path dir = freshTempDir();
        TwoMembers two = makeTwoMembers(dir);
        ASSERT_EQ(two.secondPacked, 34u);
        const size_t keep = cut.keptFromSecondData == SIZE_MAX ? two.file.size() - END_RECORD_SIZE
                                                               : two.secondData + cut.keptFromSecondData;
        two.file.resize(keep);
        writeBytes(dir / "TWO.EXE", two.file);
        const std::vector<std::string> before = folderListing(dir);

        const RunResult list = runSfxkit(dir, {"list", "-q", "TWO.EXE"});
        EXPECT_EQ(list.exitCode, 1);
        // Both names are listed, since b.txt's header survives each cut; the damage shows on
        // standard error and in the status.
        EXPECT_EQ(list.out, "a.txt\nb.txt\n");
        EXPECT_EQ(list.err, "sfxkit: TWO.EXE: " + cut.problem + "\n");

        const RunResult test = runSfxkit(dir, {"test", "-q", "TWO.EXE"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_NE(test.err.find("sfxkit: TWO.EXE: " + cut.problem + "\n"), std::string::npos) << test.err;

        const RunResult extract = runSfxkit(dir, {"extract", "TWO.EXE"});
        EXPECT_EQ(extract.exitCode, 1);
        // Even the undamaged a.txt is held back: a cut-short archive is refused before the first
        // member is written. A bad header, in the next test, does not have this effect.
        EXPECT_EQ(extract.out, "");
        EXPECT_EQ(extract.err, "sfxkit: TWO.EXE: " + cut.problem +
                                   "; nothing extracted ('sfxkit test' shows which members are sound)\n");
        EXPECT_EQ(folderListing(dir), before);
    }
}

TEST(Damage, ABadHeaderIsReportedAsTheStubReportsIt) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "first");
    writeText(dir / "b.txt", "second");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", "stored", "AB.SFA", "a.txt", "b.txt"}),
                  "create");
    Bytes archive = readBytes(dir / "AB.SFA");
    const std::vector<ArchiveMember> members = membersOf(archive);
    ASSERT_EQ(members.size(), 2u);
    // A member's data directly follows its header, so stepping back one header size gives the
    // offset of the header's first byte.
    const size_t bad = members[1].dataOffset - MEMBER_HEADER_SIZE;
    archive[bad] = 0x00;  // the second header's marker
    writeBytes(dir / "AB.SFA", archive);
    // The scan finds the end record, whose 1Ah is the last byte but one.
    const size_t skipped = archive.size() - 1 - bad;
    // The count takes in both ends, the overwritten marker byte and the 1Ah at which the scan
    // stops: from bad to archive.size() - 2 inclusive is archive.size() - 1 - bad bytes.
    const std::string report = "Warning!  Encountered bad archive header!\nSkipped " + std::to_string(skipped) +
                               " bytes.\n";

    const RunResult test = runSfxkit(dir, {"test", "AB.SFA"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out, "Testing AB.SFA (plain archive)\n" + padded("a.txt") + "  OK\n" + report);
    EXPECT_EQ(test.err, "sfxkit: AB.SFA: the archive is damaged: 1 bad header skipped\n");

    const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "AB.SFA"});
    EXPECT_EQ(extract.exitCode, 1);
    // Damage between members does not stop the extraction: a.txt is written and b.txt, whose
    // header is gone, is lost without a line of its own.
    EXPECT_EQ(extract.out, padded("a.txt") + "  extracted\n" + report);
    EXPECT_EQ(extract.err, "sfxkit: AB.SFA: the archive is damaged: 1 bad header skipped\n");
    EXPECT_EQ(folderListing(dir / "out"), std::vector<std::string>{"a.txt"});
}

// build takes a record stream as it stands, however damaged from its first
// byte on: the stub reports and resynchronises, and that is what such a
// file is made for.
TEST(Damage, BuildAttachesADamagedStreamAsItStandsAndTheStubResynchronises) {
    const fs::path dir = freshTempDir();
    writeText(dir / "a.txt", "first");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", "stored", "A.SFA", "a.txt"}), "create");
    const Bytes good = readBytes(dir / "A.SFA");
    // The inner copy returns the position behind lead, and the outer one goes on from there with
    // good. The vector is sized for both beforehand, as std::copy does not grow it.
    const auto prefixed = [&](const Bytes& lead) {
        Bytes stream(lead.size() + good.size());
        std::copy(good.begin(), good.end(), std::copy(lead.begin(), lead.end(), stream.begin()));
        return stream;
    };
    const std::string expanded = "Expanding a.txt ";
    // The skipped count includes the marker found at the end of the scan: one stray byte gives 1 +
    // 1 = 2, a header of 29 bytes gives 29 + 1 = 30. The stub ends these lines with CR LF, where
    // sfxkit's own report has a line feed alone.
    const struct {
        const char* name;
        Bytes stream;
        std::string console;  // what the built file shows, up to its first member
        int exitCode;
    } cases[] = {
        {"a stray byte, then the archive", prefixed({'X'}),
         "Warning!  Encountered bad archive header!\r\nSkipped 2 bytes.\r\n", 1},
        {"a header of method 11, then the archive",
         prefixed({0x1A, 0x0B, 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Warning!  Encountered bad archive header!\r\nSkipped 30 bytes.\r\n", 1},
        // Both end in a bad header: the stub's level is 1.
        {"a lone marker", Bytes{0x1A}, "", 1},
        {"nothing", Bytes{}, "", 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Emptied for each case; otherwise an a.txt extracted by one case could pass for the work
        // of the next.
        const fs::path run = dir / "run";
        fs::remove_all(run);
        fs::create_directories(run);
        writeBytes(dir / "IN.SFA", item.stream);
        const RunResult build = runSfxkit(dir, {"build", "--stub", stubPath(), "IN.SFA", "run/IN.EXE"});
        expectSuccess(build, "build");
        EXPECT_EQ(build.out, "");
        const Bytes sfx = readBytes(run / "IN.EXE");
        ASSERT_GE(sfx.size(), item.stream.size());
        EXPECT_TRUE(Bytes(sfx.end() - static_cast<std::ptrdiff_t>(item.stream.size()), sfx.end()) == item.stream);

        fs::permissions(run / "IN.EXE", fs::perms::owner_exec, fs::perm_options::add);
        const RunResult ran = runSelfExtracting(run, "IN.EXE");
        EXPECT_EQ(ran.exitCode, item.exitCode);
        // Just the opening is compared, up to the length of console. For the last two cases that
        // length is 0 and the comparison cannot fail, so the exit status carries them.
        EXPECT_EQ(ran.out.substr(0, item.console.size()), item.console);
        // Longer than the good archive are the two prefixed streams alone; the lone marker and the
        // empty one hold no member to expand.
        if (item.stream.size() > good.size()) {
            EXPECT_NE(ran.out.find(expanded), std::string::npos);
            EXPECT_EQ(readText(run / "a.txt"), "first");
        }
    }
}

// Found by fuzzing sfxkit list: a header that claims 2 GiB packed for one
// expanded byte made the saved share overflow an int.
TEST(Damage, ListShowsTheSavedShareOfAHeaderClaimingFarMorePackedThanExpanded) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    // The header is appended by itself so that it can claim 7FFFFFFFh packed bytes while a single
    // one follows; the last argument is the expanded size, 1.
    pack::appendHeader(archive, pack::makeHeader(METHOD_STORED, "A.TXT", 0x7FFFFFFF, 0x52CF, 0x6DAF, 0, 1));
    archive.push_back('x');
    pack::appendEnd(archive);
    writeBytes(dir / "BIG.SFA", archive);
    const RunResult list = runSfxkit(dir, {"list", "BIG.SFA"});
    EXPECT_EQ(list.exitCode, 1);
    // The saved share is (1 - 2147483647) / 1 * 100 = -214748364600 percent, about a hundred times
    // what a 32-bit int holds.
    EXPECT_NE(list.out.find("  -214748364600%  "), std::string::npos) << list.out;
}

// Members the decoders cannot take: the stub's messages, status 1.
TEST(Damage, MembersThatCannotBeExpandedAreReportedAsTheStubReportsThem) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    const Bytes ceilingOnly = hex("0E 00 01");  // method 8, ceiling 14
    pack::appendMember(archive, pack::makeHeader(METHOD_LZW_RUNLENGTH, "WIDE.DAT", 3, 0x52CF, 0x6DAF, 0, 10),
                       ceilingOnly);
    // No packed bytes at all, yet the header claims 10 expanded bytes and CRC 1234h: the checksum
    // is what fails.
    pack::appendMember(archive, pack::makeHeader(METHOD_LZW_RUNLENGTH, "NONE.DAT", 0, 0x52CF, 0x6DAF, 0x1234, 10), {});
    // Packed size and data agree at 2 bytes, and likewise at 3 and 0 in the members before, so the
    // reader can step over a member it cannot expand and reach the next header.
    pack::appendMember(archive, pack::makeHeader(5, "METHOD5.DAT", 2, 0x52CF, 0x6DAF, 0, 2), hex("41 42"));
    pack::appendEnd(archive);
    writeBytes(dir / "ODD.SFA", archive);
    const RunResult test = runSfxkit(dir, {"test", "ODD.SFA"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out, "Testing ODD.SFA (plain archive)\n"
                        "WIDE.DAT      Packed with too many bits (14)\n"
                        "NONE.DAT      CRC mismatch, file damaged.\n"
                        "METHOD5.DAT   compression type 5 not supported.\n");
    EXPECT_EQ(test.err, "sfxkit: ODD.SFA: 3 of 3 members failed\n");
}

TEST(Damage, AFileThatIsNoArchiveIsRefusedByEveryReader) {
    const fs::path dir = freshTempDir();
    writeText(dir / "notes.txt", "just some notes\n");
    fs::create_directories(dir / "sub");
    const Bytes stub = readBytes(stubPath());
    writeBytes(dir / "BARE.EXE", stub);  // a stub nobody attached an archive to
    TwoMembers two = makeTwoMembers(dir);
    // Cut inside the stub, just behind its locator.
    std::string error;
    const std::optional<size_t> locator = pack::findLocator(stub, error);
    ASSERT_TRUE(locator) << error;
    // Keeps the locator whole but drops the rest of the stub. The reader can then still learn
    // where the archive should begin, at the stub's size, and see that the file ends before it.
    const size_t cut = *locator + sizeof(ArchiveLocator);
    ASSERT_LT(cut, stub.size());
    two.file.resize(cut);
    writeBytes(dir / "CUT.EXE", two.file);
    fs::remove(dir / "TWO.EXE");

    const std::string stubSize = std::to_string(stub.size());
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"notes.txt", "notes.txt: not an archive: neither a record stream nor a self-extracting file"},
        {"gone.sfa", "gone.sfa: No such file or directory"},
        {"sub", "sub: is a directory"},
        {"BARE.EXE", "BARE.EXE: not an archive: a stub with no archive attached"},
        {"CUT.EXE", "CUT.EXE: not an archive: the file ends before its archive at offset " + stubSize + " (" +
                        std::to_string(cut) + " bytes; truncated?)"},
    };
    // Taken when all inputs are in place; extract runs below without -d, so a file it wrote here
    // would show up in the second listing.
    const std::vector<std::string> before = folderListing(dir);
    for (const auto& item : cases) {
        for (const char* command : {"list", "test", "extract"}) {
            SCOPED_TRACE(std::string(command) + " " + item.file);
            const RunResult run = runSfxkit(dir, {command, item.file});
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "sfxkit: " + item.message + "\n");
        }
    }
    EXPECT_EQ(folderListing(dir), before);
}

}  // namespace
