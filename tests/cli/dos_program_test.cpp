// DOS self-extracting files: one made here by hand (an MZ header whose
// length fields cover a small image, then records) is listed, tested and
// extracted; create --dos builds one from a DOS stub found by its locator
// tag, with 8.3 upper-case names, and refuses what DOS could not use.
#include <cstring>

#include "cli_fixture.h"
#include "extract/crc16.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"

namespace {

using namespace clitest;

// Packed DOS forms: 52CFh is year 41 after 1980, month 6, day 15; 6DAFh below is hour 13, minute
// 45 and 15 units of two seconds.
constexpr uint16_t DATE_2021 = 0x52CF;  // 2021-06-15
constexpr uint16_t TIME_2021 = 0x6DAF;  // 13:45:30
// The same moment in seconds since 1970 if the clock time is read as UTC; the DOS fields carry no
// time zone.
constexpr std::time_t EPOCH_2021_UTC = 1623764730;

// An MZ header of 32 bytes whose length fields give an image of imageSize
// bytes, then filler up to that size with the locator tag inside when asked.
Bytes dosImage(size_t imageSize, bool withLocatorTag) {
    // imageSize must be at least 32 for the header, and with the tag at least 100 +
    // LOCATOR_TAG_SIZE + 17, or the writes below run past the end.
    Bytes image(imageSize, 0xC3);
    image[0] = 'M';
    image[1] = 'Z';
    // Bytes 2 and 3 hold the bytes used in the last 512-byte page, bytes 4 and 5 the number of
    // pages, low byte first. For 612 that is 100 and 2, read back as 1 * 512 + 100 = 612. An exact
    // multiple of 512 gives 0, which the format takes as a full last page.
    image[2] = static_cast<uint8_t>(imageSize % 512);
    image[3] = static_cast<uint8_t>((imageSize % 512) >> 8);
    image[4] = static_cast<uint8_t>((imageSize + 511) / 512);
    image[5] = static_cast<uint8_t>(((imageSize + 511) / 512) >> 8);
    // Has to come before byte 8 is set, which lies in the range cleared here.
    std::fill(image.begin() + 6, image.begin() + 32, 0);
    image[8] = 2;  // header paragraphs
    if (withLocatorTag) {
        // The tag sits behind the header. The 17 zero bytes after it are the locator still to be
        // filled in: the archive offset comes first and the program's name from its fifth byte on.
        std::memcpy(image.data() + 100, LOCATOR_TAG, LOCATOR_TAG_SIZE);
        std::fill(image.begin() + 100 + LOCATOR_TAG_SIZE, image.begin() + 100 + LOCATOR_TAG_SIZE + 17, 0);
    }
    return image;
}

// Headers and contents are kept beside the finished file so that the expected listing rows, packed
// total and extracted bytes come from the same values that went into it.
struct HandMade {
    Bytes file;
    MemberHeader hello;
    MemberHeader runs;
    Bytes helloBytes;
    Bytes runsBytes;
};

HandMade handMadeDosProgram() {
    HandMade made;
    // With no locator tag inside, the length fields are what leads to the archive, at offset 612.
    made.file = dosImage(612, false);  // one full page and 100 bytes
    made.helloBytes = bytesOf("Hello, DOS!\r\n");
    made.runsBytes = Bytes(500, 'R');
    made.runsBytes.insert(made.runsBytes.end(), {'e', 'n', 'd'});
    // Packed ahead of the header, which must state the packed size; the header's CRC is taken over
    // the 503 bytes before packing.
    const Bytes runsPacked = pack::runLengthEncode(made.runsBytes);
    made.hello = pack::makeHeader(METHOD_STORED, "HELLO.TXT", static_cast<uint32_t>(made.helloBytes.size()),
                                  DATE_2021, TIME_2021, pack::crc16Of(made.helloBytes),
                                  static_cast<uint32_t>(made.helloBytes.size()));
    made.runs = pack::makeHeader(METHOD_RUNLENGTH, "RUNS.DAT", static_cast<uint32_t>(runsPacked.size()), DATE_2021,
                                 TIME_2021, pack::crc16Of(made.runsBytes), static_cast<uint32_t>(made.runsBytes.size()));
    // The archive is appended straight to the image, in reading order. The comment comes first, so
    // list and extract show it ahead of the members.
    pack::appendComment(made.file, "Made by hand");
    pack::appendMember(made.file, made.hello, made.helloBytes);
    pack::appendMember(made.file, made.runs, runsPacked);
    pack::appendEnd(made.file);
    return made;
}

TEST(DosProgram, AHandMadeOneIsListedTestedAndExtracted) {
    const fs::path dir = freshTempDir();
    const HandMade made = handMadeDosProgram();
    writeBytes(dir / "HAND.EXE", made.file);
    const std::string where = " (DOS self-extracting file, archive at offset 612)\n";

    const RunResult list = runSfxkit(dir, {"list", "HAND.EXE"});
    expectSuccess(list, "list");
    // The greeting is 13 bytes with its CR LF and the runs are 500 + 3, so the total row has 516
    // expanded bytes.
    EXPECT_EQ(list.out, "Archive: HAND.EXE" + where + LISTING_HEAD + "comment: Made by hand\n" +
                            listingRow("HELLO.TXT", "stored", made.hello, "2021-06-15  13:45:30") +
                            listingRow("RUNS.DAT", "rle", made.runs, "2021-06-15  13:45:30") + LISTING_RULE +
                            listingTotal(2, made.hello.packedSize + made.runs.packedSize, 13 + 503));

    const RunResult json = runSfxkit(dir, {"list", "--json", "HAND.EXE"});
    expectSuccess(json, "list --json");
    // 60 is the exact length of the expected opening; a name or offset of another length needs
    // another number here.
    EXPECT_EQ(json.out.substr(0, 60), "{\"archive\":\"HAND.EXE\",\"container\":\"dos\",\"archiveOffset\":612,");

    const RunResult test = runSfxkit(dir, {"test", "HAND.EXE"});
    expectSuccess(test, "test");
    EXPECT_EQ(test.out, "Testing HAND.EXE" + where + "HELLO.TXT     OK\nRUNS.DAT      OK\n" +
                            "No errors in HAND.EXE: 2 members tested.\n");

    const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "HAND.EXE"});
    expectSuccess(extract, "extract");
    // extract shows the comment's text bare, where list puts "comment: " before it.
    EXPECT_EQ(extract.out, "Made by hand\nHELLO.TXT     extracted\nRUNS.DAT      extracted\n");
    EXPECT_EQ(readBytes(dir / "out/HELLO.TXT"), made.helloBytes);
    EXPECT_EQ(readBytes(dir / "out/RUNS.DAT"), made.runsBytes);
    EXPECT_EQ(modifiedTime(dir / "out/HELLO.TXT"), EPOCH_2021_UTC);
    EXPECT_EQ(modifiedTime(dir / "out/RUNS.DAT"), EPOCH_2021_UTC);
}

// A DOS program whose image ends inside the file but holds no records there
// is no archive; one whose image is longer than the file is cut short.
TEST(DosProgram, ImageLengthsThatHoldNoArchiveAreRefused) {
    const fs::path dir = freshTempDir();
    // The byte at offset 612 will be 00h and not the 1Ah that opens a record, so the length fields
    // lead to no archive.
    Bytes noRecords = dosImage(612, false);
    noRecords.insert(noRecords.end(), 50, 0x00);
    writeBytes(dir / "PLAIN.EXE", noRecords);
    // The header claims 1200 bytes, 3 pages with 176 used in the last, but the file keeps 700 of
    // them.
    Bytes cutShort = dosImage(1200, false);
    cutShort.resize(700);
    writeBytes(dir / "SHORT.EXE", cutShort);
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"PLAIN.EXE", "PLAIN.EXE: not an archive: no archive records follow its DOS program image at offset 612"},
        {"SHORT.EXE", "SHORT.EXE: not an archive: the file ends inside its DOS program image (700 of 1200 bytes; "
                      "truncated?)"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.file);
        const RunResult run = runSfxkit(dir, {"list", item.file});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "sfxkit: " + item.message + "\n");
    }
}

TEST(DosProgram, CreateDosBuildsOneFromTheStubItsTagMarks) {
    const fs::path dir = freshTempDir();
    const Bytes stub = dosImage(700, true);
    writeBytes(dir / "FAKESTUB.EXE", stub);
    writeText(dir / "HELLO.TXT", "Hello, DOS!\r\n");
    writeText(dir / "README", "read me\r\n");
    // Set before create runs, which takes each member's date and time from its file; the extracted
    // README is checked against the same value at the end.
    setModified(dir / "HELLO.TXT", EPOCH_2021_UTC);
    setModified(dir / "README", EPOCH_2021_UTC);

    const RunResult create = runSfxkit(
        dir, {"create", "--dos", "--method", "stored", "--stub", "FAKESTUB.EXE", "SETUP.EXE", "HELLO.TXT", "README"});
    expectSuccess(create, "create --dos");
    EXPECT_EQ(create.out, "adding HELLO.TXT: stored, 13 -> 13 bytes\nadding README: stored, 9 -> 9 bytes\n");

    // The stub unchanged but for its locator: the archive offset (the stub's
    // size) and the file's own name; the archive right behind it.
    const Bytes file = readBytes(dir / "SETUP.EXE");
    ASSERT_GT(file.size(), stub.size());
    Bytes expectedStub = stub;
    // 700 is 2BCh, so the locator begins BCh, 02h, and the two bytes after them stay 0 as in the
    // stub. The name takes nine bytes from offset 4 and is followed by a zero that was there
    // already.
    const size_t locator = 100 + LOCATOR_TAG_SIZE;
    expectedStub[locator] = static_cast<uint8_t>(stub.size() & 0xFF);
    expectedStub[locator + 1] = static_cast<uint8_t>(stub.size() >> 8);
    std::memcpy(expectedStub.data() + locator + 4, "SETUP.EXE", 9);
    EXPECT_TRUE(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(stub.size())) == expectedStub);

    const std::string where = " (DOS self-extracting file, archive at offset 700)\n";
    const RunResult test = runSfxkit(dir, {"test", "SETUP.EXE"});
    expectSuccess(test, "test");
    EXPECT_EQ(test.out, "Testing SETUP.EXE" + where + "HELLO.TXT     OK\nREADME        OK\n" +
                            "No errors in SETUP.EXE: 2 members tested.\n");
    const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "SETUP.EXE"});
    expectSuccess(extract, "extract");
    EXPECT_EQ(readText(dir / "out/HELLO.TXT"), "Hello, DOS!\r\n");
    EXPECT_EQ(readText(dir / "out/README"), "read me\r\n");
    EXPECT_EQ(modifiedTime(dir / "out/README"), EPOCH_2021_UTC);
}

// A DOS stub padded past its image: the records do not follow the image, and
// the locator, which the stub goes by, tells where they are.
TEST(DosProgram, TheLocatorFindsTheArchiveWhenTheImageIsShorterThanTheStub) {
    const fs::path dir = freshTempDir();
    // The image of 700 bytes and 300 of padding make a stub of 1000. Going by the length fields
    // alone, the reader would meet zeros at 700, as in PLAIN.EXE above, and refuse the file;
    // offset 1000 can come only from the locator.
    Bytes stub = dosImage(700, true);
    stub.insert(stub.end(), 300, 0x00);  // beyond the image: not loaded by DOS
    writeBytes(dir / "FAKESTUB.EXE", stub);
    writeText(dir / "HELLO.TXT", "Hello, DOS!\r\n");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--dos", "--stub", "FAKESTUB.EXE", "SETUP.EXE", "HELLO.TXT"}),
                  "create --dos");
    const RunResult list = runSfxkit(dir, {"list", "-q", "SETUP.EXE"});
    expectSuccess(list, "list");
    EXPECT_EQ(list.out, "HELLO.TXT\n");
    const RunResult json = runSfxkit(dir, {"list", "--json", "SETUP.EXE"});
    EXPECT_NE(json.out.find("\"container\":\"dos\",\"archiveOffset\":1000,"), std::string::npos) << json.out;
}

TEST(DosProgram, CreateDosRefusesWhatDosCouldNotUse) {
    const std::string dosRule =
        "an 8.3 DOS name needs 1 to 8 characters, optionally a dot and 1 to 3 more, no lower-case letters and none "
        "of the characters \" * + , / : ; < = > ? [ \\ ] | (--dos-names gives such files 8.3 names)";
    // The suggested name follows in each case: SETUP.EXE for setup.exe, put in upper case, and for
    // SETUP.BIN, with the ending replaced.
    const std::string programName = ": a DOS self-extracting file needs an 8.3 upper-case name ending in .EXE or "
                                    ".COM, such as ";
    const struct {
        const char* what;
        std::vector<std::string> args;  // after "create --dos"
        std::string err;
    } cases[] = {
        {"a lower-case member name", {"--stub", "FAKESTUB.EXE", "SETUP.EXE", "hello.txt"},
         "sfxkit: hello.txt: 'hello.txt' is no name for a DOS file: " + dosRule + "\n"},
        {"a member name with a plus", {"--stub", "FAKESTUB.EXE", "SETUP.EXE", "C++.TXT"},
         "sfxkit: C++.TXT: 'C++.TXT' is no name for a DOS file: " + dosRule + "\n"},
        {"a lower-case own name", {"--stub", "FAKESTUB.EXE", "setup.exe", "HELLO.TXT"},
         "sfxkit: setup.exe" + programName + "SETUP.EXE, to be started and to find itself\n"},
        {"an own name DOS would not start", {"--stub", "FAKESTUB.EXE", "SETUP.BIN", "HELLO.TXT"},
         "sfxkit: SETUP.BIN" + programName + "SETUP.EXE, to be started and to find itself\n"},
        {"a stub that is no DOS program", {"--stub", stubPath(), "SETUP.EXE", "HELLO.TXT"},
         "sfxkit: " + stubPath() + ": not a DOS program (no MZ header); --dos needs the DOS stub SFXSTUB.EXE\n"},
        {"a DOS program without the tag", {"--stub", "NOTAG.EXE", "SETUP.EXE", "HELLO.TXT"},
         "sfxkit: NOTAG.EXE: not a stub sfxkit can use: the stub holds no archive locator (tag SFXKIT-LOCATOR-1 "
         "not found)\n"},
        {"a missing stub", {"--stub", "nostub.exe", "SETUP.EXE", "HELLO.TXT"},
         "sfxkit: cannot read the DOS stub: nostub.exe: No such file or directory (--dos needs SFXSTUB.EXE beside "
         "sfxkit, or --stub naming one)\n"},
        {"--plain with it", {"--plain", "SETUP.SFA", "HELLO.TXT"},
         "sfxkit: --plain and --dos exclude each other\nusage: sfxkit create [OPTIONS] OUT FILE...\n"
         "(see 'sfxkit create --help')\n"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const fs::path dir = freshTempDir();
        // The two programs are alike but for the tag and its locator, so NOTAG.EXE passes the MZ
        // check and fails at the search for the tag.
        writeBytes(dir / "FAKESTUB.EXE", dosImage(700, true));
        writeBytes(dir / "NOTAG.EXE", dosImage(700, false));
        // HELLO.TXT and hello.txt must be two files, which takes a file system that tells upper
        // from lower case.
        for (const char* name : {"HELLO.TXT", "hello.txt", "C++.TXT"}) writeText(dir / name, "x");
        const std::vector<std::string> before = folderListing(dir);
        std::vector<std::string> args{"create", "--dos"};
        args.insert(args.end(), item.args.begin(), item.args.end());
        const RunResult run = runSfxkit(dir, args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, item.err);
        EXPECT_EQ(folderListing(dir), before);
    }
}

// With --dos-names every name becomes an 8.3 upper-case one, so --dos takes
// any file.
TEST(DosProgram, DosNamesMakeAnyFileFit) {
    const fs::path dir = freshTempDir();
    writeBytes(dir / "FAKESTUB.EXE", dosImage(700, true));
    writeText(dir / "release-notes.html", "notes");
    writeText(dir / "c++.txt", "plus");
    expectSuccess(runSfxkit(dir, {"create", "-q", "--dos", "--dos-names", "--stub", "FAKESTUB.EXE", "SETUP.EXE",
                                  "release-notes.html", "c++.txt"}),
                  "create");
    const RunResult list = runSfxkit(dir, {"list", "-q", "SETUP.EXE"});
    expectSuccess(list, "list");
    // release-notes is cut to its first eight characters and html to three, each plus becomes an
    // underscore, and all letters are put in upper case.
    EXPECT_EQ(list.out, "RELEASE-.HTM\nC__.TXT\n");
}

}  // namespace
