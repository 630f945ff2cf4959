// sfxkit extract: the overwrite question and its answers, -o and -n,
// symbolic links replaced and never written through, names refused as the
// stub refuses them, members that fail or are interrupted leave no file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_fixture.h"
#include "extract/crc16.h"
#include "pack/record_writer.h"

namespace {

using namespace clitest;

// Builds archives, runs sfxkit extract on them in fresh temporary folders and checks how the run
// ends, what it prints and which files it leaves. Hand-made members go in through appendStored,
// and pack::appendEnd closes the archive before it is written out. Apart from the symbolic link
// test, the tests compare a whole folder listing, so a forgotten temporary file fails them too.
// The signal tests pack a large file with sfxkit create instead and extract it through
// interruptedExtract, which needs the process id while the member is still being written.
const std::string QUESTION_A = "replace a.txt? [y]es, [n]o, [A]ll, [N]one: ";
const std::string QUESTION_B = "replace b.txt? [y]es, [n]o, [A]ll, [N]one: ";
// The status starts in column 15: a.txt takes five characters and nine spaces fill the rest.
const std::string EXTRACTED_A = "a.txt         extracted\n";
const std::string EXTRACTED_B = "b.txt         extracted\n";
const std::string KEPT_A = "a.txt         skipped: a.txt exists\n";
const std::string KEPT_B = "b.txt         skipped: b.txt exists\n";

// A stored member; crcDelta non-zero makes it fail its check.
void appendStored(Bytes& archive, uint8_t method, const std::string& name, const std::string& text,
                  int crcDelta = 0) {
    const Bytes bytes = bytesOf(text);
    // A stored member is not packed, so its packed and expanded sizes are the same number. The CRC
    // sum is cut to 16 bits: a delta of 1 turns 0xFFFF into 0, which still differs from the true
    // value.
    pack::appendMember(archive,
                       pack::makeHeader(method, name, static_cast<uint32_t>(bytes.size()), 0x52CF, 0x6DAF,
                                        static_cast<uint16_t>(pack::crc16Of(bytes) + crcDelta),
                                        static_cast<uint32_t>(bytes.size())),
                       bytes);
}

// SET.SFA with a.txt and b.txt, both "new", beside old files of those names.
void makeArchiveAndOldFiles(const fs::path& dir) {
    Bytes archive;
    appendStored(archive, METHOD_STORED, "a.txt", "new a");
    appendStored(archive, METHOD_STORED, "b.txt", "new b");
    pack::appendEnd(archive);
    writeBytes(dir / "SET.SFA", archive);
    // Old and new texts are both five bytes long, so their content has to be compared; a file size
    // would not tell them apart.
    writeText(dir / "a.txt", "old a");
    writeText(dir / "b.txt", "old b");
}

TEST(Extract, TheOverwriteQuestionAndItsAnswers) {
    // Answers are read line by line. In the 254-letter case the A belongs to the same overlong
    // line, so it is not taken as All: the line is unusable, the question comes again and then
    // meets the end of the input. After five unusable answers the rest are kept unasked, and the
    // final y is never used. Case counts as well: A means All, while a is unusable.
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string input;
        // Where the input ends at a question, a line break is expected after it, since no typed
        // one has ended that line and the next status would run into it.
        std::string out;
        const char* a;
        const char* b;
    } cases[] = {
        {"yes, yes", {}, "y\ny\n", QUESTION_A + EXTRACTED_A + QUESTION_B + EXTRACTED_B, "new a", "new b"},
        {"no, yes", {}, "n\ny\n", QUESTION_A + KEPT_A + QUESTION_B + EXTRACTED_B, "old a", "new b"},
        {"All asks no more", {}, "A\n", QUESTION_A + EXTRACTED_A + EXTRACTED_B, "new a", "new b"},
        {"None asks no more", {}, "N\n", QUESTION_A + KEPT_A + KEPT_B, "old a", "old b"},
        {"the end of the input is None", {}, "", QUESTION_A + "\n" + KEPT_A + KEPT_B, "old a", "old b"},
        {"another answer asks again", {}, "x\nY\nn\n", QUESTION_A + QUESTION_A + EXTRACTED_A + QUESTION_B + KEPT_B,
         "new a", "old b"},
        {"the words, the rest of the line dropped", {}, "yes x\nno thanks\n",
         QUESTION_A + EXTRACTED_A + QUESTION_B + KEPT_B, "new a", "old b"},
        {"a long line answers one question", {}, "n" + std::string(254, 'o') + "A\n",
         QUESTION_A + QUESTION_A + "\n" + KEPT_A + KEPT_B, "old a", "old b"},
        {"the tail of a line answers nothing", {}, "n" + std::string(300, ' ') + "A\ny\n",
         QUESTION_A + KEPT_A + QUESTION_B + EXTRACTED_B, "old a", "new b"},
        {"five unusable answers are None", {}, "x\nyes!\n\na\nnope\ny\n",
         QUESTION_A + QUESTION_A + QUESTION_A + QUESTION_A + QUESTION_A + KEPT_A + KEPT_B, "old a", "old b"},
        {"a line without its line break", {}, "y", QUESTION_A + EXTRACTED_A + QUESTION_B + "\n" + KEPT_B, "new a",
         "old b"},
        {"-o replaces without asking", {"-o"}, "", EXTRACTED_A + EXTRACTED_B, "new a", "new b"},
        {"-n keeps without asking", {"-n"}, "", KEPT_A + KEPT_B, "old a", "old b"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const fs::path dir = freshTempDir();
        makeArchiveAndOldFiles(dir);
        std::vector<std::string> args{"extract"};
        args.insert(args.end(), item.options.begin(), item.options.end());
        args.push_back("SET.SFA");
        const RunResult run = runSfxkit(dir, args, item.input);
        // Keeping old files is no failure: the None and -n cases must end with success as well.
        expectSuccess(run, item.what);
        EXPECT_EQ(run.out, item.out);
        EXPECT_EQ(readText(dir / "a.txt"), item.a);
        EXPECT_EQ(readText(dir / "b.txt"), item.b);
        EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"SET.SFA", "a.txt", "b.txt"}));
    }
}

TEST(Extract, ASymbolicLinkIsReplacedNeverWrittenThrough) {
    const fs::path dir = freshTempDir();
    fs::create_directories(dir / "out");
    makeArchiveAndOldFiles(dir);
    writeText(dir / "outside.txt", "outside");
    // Link targets are resolved from the link's own folder, so ../outside.txt is outside.txt in
    // dir. The second link has no target yet; writing through it would create dangling.txt, which
    // the last check would find.
    fs::create_symlink("../outside.txt", dir / "out/a.txt");
    fs::create_symlink("../dangling.txt", dir / "out/b.txt");
    const RunResult run = runSfxkit(dir, {"extract", "-o", "-d", "out", "SET.SFA"});
    expectSuccess(run, "extract -o");
    EXPECT_EQ(run.out, EXTRACTED_A + EXTRACTED_B);
    // is_symlink looks at the entry itself. Reading the text alone could not tell a replaced link
    // from one that was followed.
    for (const char* name : {"out/a.txt", "out/b.txt"}) EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(readText(dir / "out/a.txt"), "new a");
    EXPECT_EQ(readText(dir / "out/b.txt"), "new b");
    EXPECT_EQ(readText(dir / "outside.txt"), "outside");
    EXPECT_FALSE(fs::exists(dir / "dangling.txt"));
}

TEST(Extract, NamesTheStubRefusesAreSkipped) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    for (const char* name : {"A/B", "\\ETC", "C:X", ".", ""}) appendStored(archive, METHOD_STORED, name, "bad");
    // This name passes the name rules and is refused for another reason: it is the archive being
    // read.
    appendStored(archive, METHOD_STORED, "SELF.SFA", "would replace the archive");
    // The bytes are the plain text, as the refusal must come from the method number before
    // anything is expanded.
    appendStored(archive, 5, "METHOD5.DAT", "method 5");
    appendStored(archive, METHOD_STORED, "OK.TXT", "fine");
    pack::appendEnd(archive);
    writeBytes(dir / "SELF.SFA", archive);
    const RunResult run = runSfxkit(dir, {"extract", "SELF.SFA"});
    // One skipped member is enough for status 1, yet the run goes on: OK.TXT stands last to show
    // that the members after the refused ones still come out.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "Unsafe member name skipped: A/B\n"
              "Unsafe member name skipped: \\ETC\n"
              "Unsafe member name skipped: C:X\n"
              "Unsafe member name skipped: .\n"
              "Unsafe member name skipped: \n"
              "Member would overwrite the archive, skipped: SELF.SFA\n"
              "METHOD5.DAT   compression type 5 not supported.\n"
              "OK.TXT        extracted\n");
    EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"OK.TXT", "SELF.SFA"}));
    EXPECT_TRUE(readBytes(dir / "SELF.SFA") == archive);
}

// A member that fails its check leaves no file: no new one, no temporary
// one, and an existing file of its name as it was.
TEST(Extract, AFailedMemberLeavesNoFile) {
    const fs::path dir = freshTempDir();
    Bytes archive;
    // Both members carry a CRC that is one too high. An old a.txt exists and no c.txt does, which
    // covers the replaced and the new file in one run.
    appendStored(archive, METHOD_STORED, "a.txt", "new a", 1);
    appendStored(archive, METHOD_STORED, "c.txt", "new c", 1);
    pack::appendEnd(archive);
    writeBytes(dir / "SET.SFA", archive);
    writeText(dir / "a.txt", "old a");
    const RunResult run = runSfxkit(dir, {"extract", "-o", "SET.SFA"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "a.txt         CRC mismatch, file damaged.\nc.txt         CRC mismatch, file damaged.\n");
    EXPECT_EQ(readText(dir / "a.txt"), "old a");
    EXPECT_EQ(folderListing(dir), (std::vector<std::string>{"SET.SFA", "a.txt"}));
}

// Runs sfxkit extract in dir, waits until it writes the member's temporary
// file and sends the signals, one right after the other; returns the wait
// status.
int interruptedExtract(const fs::path& dir, const std::vector<int>& signals) {
    // Fetched before the fork, so that the child has little to do but make system calls until it
    // becomes sfxkit.
    const std::string program = sfxkitPath();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit ends the child without flushing output buffers copied from the test or running its
        // exit handlers. Codes 126 and 127 are normal exits, so the callers' WIFSIGNALED check
        // fails on them.
        if (::chdir(dir.c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        // An ignored signal stays ignored across exec, as SIGHUP does under nohup. The default
        // action is put back so that sfxkit does not inherit that.
        for (const int signalNumber : signals) ::signal(signalNumber, SIG_DFL);
        ::execl(program.c_str(), program.c_str(), "extract", "-q", "BIG.SFA", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        // A position of 0 from rfind makes this a test of the name's beginning; what follows the
        // dash may vary.
        for (const std::string& name : folderListing(dir))
            writing = writing || name.rfind(".big.dat.sfxkit-", 0) == 0;
        // The pause is short because the signal has to arrive while the member is still being
        // expanded.
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(writing) << "the member's temporary file never showed";
    // Sent even when the file never showed, so the child does not outlive the test. Until waitpid
    // collects it, its process id cannot be given to another process, so the second kill is
    // harmless if the first has already ended it.
    for (const int signalNumber : signals) ::kill(pid, signalNumber);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(Extract, AnInterruptedMemberLeavesNoFile) {
    const fs::path dir = freshTempDir();
    // Letters without order: a member that takes a while to expand.
    Bytes letters = bench::randomBytes(30000000, 7);
    for (uint8_t& byte : letters) byte = static_cast<uint8_t>('a' + byte % 26);
    writeBytes(dir / "big.dat", letters);
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", "adaptive", "BIG.SFA", "big.dat"}),
                  "create");
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // Each signal gets a folder of its own with just the archive in it; big.dat stays in the
        // parent, so a listing of one name proves that nothing was left.
        const fs::path run = dir / std::to_string(signalNumber);
        fs::create_directories(run);
        fs::copy_file(dir / "BIG.SFA", run / "BIG.SFA");
        const int status = interruptedExtract(run, {signalNumber});
        // sfxkit must die of the signal itself; an ordinary exit with a code such as 130 fails
        // here. WTERMSIG has a meaning only after this check, hence the ASSERT.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(folderListing(run), std::vector<std::string>{"BIG.SFA"});
    }
}

// Two signals in quick succession (a second SIGTERM, or the copy of SIGINT
// that `timeout -s INT` sends to the whole process group) must not end
// sfxkit before the first has removed the temporary file. The race is
// narrow, so it is run many times.
TEST(Extract, TwoSignalsInQuickSuccessionLeaveNoFile) {
    const fs::path dir = freshTempDir();
    Bytes letters = bench::randomBytes(30000000, 11);
    for (uint8_t& byte : letters) byte = static_cast<uint8_t>('a' + byte % 26);
    writeBytes(dir / "big.dat", letters);
    expectSuccess(runSfxkit(dir, {"create", "-q", "--plain", "--method", "rle", "BIG.SFA", "big.dat"}), "create");
    const std::vector<std::vector<int>> pairs = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM},
                                                 {SIGHUP, SIGINT}};
    int left = 0;
    for (int round = 0; round < 12; ++round) {
        for (const std::vector<int>& signals : pairs) {
            // Round and both signal numbers make the name unique, for example run3-15-2 for
            // SIGTERM and then SIGINT in round 3.
            const fs::path run = dir / ("run" + std::to_string(round) + "-" + std::to_string(signals[0]) + "-" +
                                        std::to_string(signals[1]));
            fs::create_directories(run);
            // A hard link saves copying the archive for each of the 48 runs (12 rounds of 4
            // pairs).
            fs::create_hard_link(dir / "BIG.SFA", run / "BIG.SFA");
            const int status = interruptedExtract(run, signals);
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            // When both signals are pending, either may be the one that ends the process, so both
            // are accepted.
            EXPECT_TRUE(WTERMSIG(status) == signals[0] || WTERMSIG(status) == signals[1]) << WTERMSIG(status);
            // Counted rather than reported at once, so the final message tells how often the race
            // was lost.
            if (folderListing(run) != std::vector<std::string>{"BIG.SFA"}) ++left;
        }
    }
    // The 12 repeats the bound of the round loop; change both together.
    EXPECT_EQ(left, 0) << "runs that left a temporary file behind, of " << 12 * pairs.size();
}

}  // namespace
