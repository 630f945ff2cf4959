// Members whose headers lie about their expanded length: test and extract
// warn (status 1) and extract keeps the bytes when their CRC holds; a member
// that grows past --max-size (by default the larger of twice its header's
// length and 64 MiB) is abandoned and leaves no file.
#include "cli_fixture.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"

namespace {

using namespace clitest;

// A member of method `method` with its bytes packed as `packed`, whose CRC is
// that of `expanded` and whose header claims `claimed` bytes.
void appendMember(Bytes& archive, uint8_t method, const std::string& name, const Bytes& packed, const Bytes& expanded,
                  uint32_t claimed) {
    pack::appendMember(archive,
                       pack::makeHeader(method, name, static_cast<uint32_t>(packed.size()), 0x52CF, 0x6DAF,
                                        pack::crc16Of(expanded), claimed),
                       packed);
}

TEST(LyingSizes, TestAndExtractWarnAndKeepTheBytesWhoseCrcHolds) {
    const Bytes text = bytesOf(std::string(3000, 'x'));
    const Bytes runs = Bytes(200000, 0x41);
    const struct {
        const char* what;
        uint8_t method;
        Bytes packed;
        Bytes expanded;
        uint32_t claimed;
        const char* problem;
    } cases[] = {
        {"more bytes than it says", METHOD_STORED, text, text, 100, "expanded to 3000 bytes where its header says 100"},
        {"nothing where it says 100", METHOD_STORED, {}, {}, 100, "expanded to 0 bytes where its header says 100"},
        {"a run-length member, fewer", METHOD_RUNLENGTH, pack::runLengthEncode(runs), runs, 300000,
         "expanded to 200000 bytes where its header says 300000"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const fs::path dir = freshTempDir();
        Bytes archive;
        appendMember(archive, item.method, "LIAR.DAT", item.packed, item.expanded, item.claimed);
        appendMember(archive, METHOD_STORED, "TRUE.TXT", bytesOf("true\n"), bytesOf("true\n"), 5);
        pack::appendEnd(archive);
        writeBytes(dir / "LIE.SFA", archive);

        const RunResult test = runSfxkit(dir, {"test", "LIE.SFA"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(test.out, "Testing LIE.SFA (plain archive)\nLIAR.DAT      " + std::string(item.problem) +
                                "\nTRUE.TXT      OK\n");
        EXPECT_EQ(test.err, "sfxkit: LIE.SFA: 1 of 2 members expanded to another length than the header says\n");

        const RunResult quiet = runSfxkit(dir, {"test", "-q", "LIE.SFA"});
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err.substr(0, quiet.err.find('\n') + 1),
                  "sfxkit: LIE.SFA: LIAR.DAT: " + std::string(item.problem) + "\n");

        const RunResult extract = runSfxkit(dir, {"extract", "-d", "out", "LIE.SFA"});
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_EQ(extract.out, "LIAR.DAT      extracted, but " + std::string(item.problem) +
                                   "\nTRUE.TXT      extracted\n");
        EXPECT_EQ(extract.err, "");
        EXPECT_TRUE(readBytes(dir / "out/LIAR.DAT") == item.expanded);
        EXPECT_EQ(folderListing(dir / "out"), (std::vector<std::string>{"LIAR.DAT", "TRUE.TXT"}));
    }
}

// A member that grows past the limit is stopped there: no file, no
// temporary file, the reason, status 1; the members after it still come out.
TEST(LyingSizes, AMemberThatGrowsPastTheLimitIsAbandoned) {
    // 80 MiB of one byte in a few hundred kilobytes: past the default limit
    // of 64 MiB for a member that says it holds 1 KiB.
    const Bytes flood(80u << 20, 0);
    const Bytes small = bytesOf(std::string(5000, 'y'));
    const struct {
        const char* what;
        std::vector<std::string> options;
        Bytes expanded;
        uint32_t claimed;
        std::string line;  // "" when the member comes out
    } cases[] = {
        {"the default limit", {}, flood, 1024,
         "abandoned: it grew past 67108864 bytes, its header says 1024 (--max-size raises the limit)"},
        {"--max-size below it", {"--max-size", "4K"}, small, 5000,
         "abandoned: it grew past 4096 bytes, its header says 5000 (--max-size raises the limit)"},
        {"--max-size raised", {"--max-size", "81M"}, flood, 1024, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const fs::path dir = freshTempDir();
        Bytes archive;
        appendMember(archive, METHOD_RUNLENGTH, "BOMB.DAT", pack::runLengthEncode(item.expanded), item.expanded,
                     item.claimed);
        appendMember(archive, METHOD_STORED, "AFTER.TXT", bytesOf("after\n"), bytesOf("after\n"), 6);
        pack::appendEnd(archive);
        writeBytes(dir / "BOMB.SFA", archive);
        std::vector<std::string> args{"extract", "-d", "out"};
        args.insert(args.end(), item.options.begin(), item.options.end());
        args.push_back("BOMB.SFA");
        const RunResult run = runSfxkit(dir, args);
        EXPECT_EQ(run.err, "");
        if (item.line.empty()) {
            EXPECT_EQ(run.exitCode, item.expanded.size() == item.claimed ? 0 : 1);
            EXPECT_EQ(folderListing(dir / "out"), (std::vector<std::string>{"AFTER.TXT", "BOMB.DAT"}));
            EXPECT_EQ(fs::file_size(dir / "out/BOMB.DAT"), item.expanded.size());
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "BOMB.DAT      " + item.line + "\nAFTER.TXT     extracted\n");
        EXPECT_EQ(folderListing(dir / "out"), std::vector<std::string>{"AFTER.TXT"});

        // To standard output the bytes stop at the limit too.
        std::vector<std::string> pipe{"extract", "-p"};
        pipe.insert(pipe.end(), item.options.begin(), item.options.end());
        pipe.push_back("BOMB.SFA");
        const RunResult piped = runSfxkit(dir, pipe);
        EXPECT_EQ(piped.exitCode, 1);
        EXPECT_LE(piped.out.size(), (64u << 20) + 6);
        EXPECT_EQ(piped.out.substr(piped.out.size() - 6), "after\n");
        EXPECT_EQ(piped.err, "sfxkit: BOMB.SFA: BOMB.DAT: " + item.line + "\n");
    }
}

}  // namespace
