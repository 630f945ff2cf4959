// Interruption: SIGINT, SIGTERM, SIGHUP and SIGQUIT while a member is being
// written, and while the overwrite question waits for a key. The stub runs
// with a pseudo-terminal as its standard input, as from a shell; afterwards
// the terminal has its mode back, the partly written member is gone, no
// other file is left, and the process has ended by the signal itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "faults/stub_runs.h"
#include "pack/adaptive_encoder.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "SELF.EXE";
constexpr char MEMBER[] = "BIG.DAT";
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A stored member of 1 GiB whose bytes are a hole in a sparse file: the stub
// copies it for seconds, and the test disk holds almost nothing of it.
void makeLargeStoredMember(const fs::path& dir) {
    constexpr uint32_t PACKED = 1u << 30;
    Bytes header;
    pack::appendHeader(header, pack::makeHeader(2, MEMBER, PACKED, PLAN_DATE, PLAN_TIME, 0, 30000000));
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, header);
    const uint64_t dataEnd = fs::file_size(sfx) + PACKED;
    fs::resize_file(sfx, dataEnd);
    const int fd = ::open(sfx.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, END_RECORD.data(), END_RECORD.size(), static_cast<off_t>(dataEnd)), 2);
    ::close(fd);
}

// 30,000,000 zero bytes as method 10, made with the packer's encoder.
void makeLargeAdaptiveMember(const fs::path& dir) {
    static const Bytes packed = pack::adaptivePackMethod10(Bytes(30000000, 0));
    static const Bytes archive = concat({memberRecord(10, MEMBER, packed, Bytes(30000000, 0)), END_RECORD});
    makeSelfExtracting(dir, SFX_NAME, archive);
}

class Interruption : public testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTempDir();
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(::tcgetattr(slave_, &initial_), 0);
    }
    void TearDown() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    // Starts the self-extracting file in its folder, with the terminal as
    // standard input and its controlling terminal, standard output and
    // error into pipes.
    void start() {
        int out[2], err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const std::string program = (dir_ / SFX_NAME).string();
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // The stub must see the default actions, whatever the runner set.
            for (const int signalNumber : CLEANUP_SIGNALS) ::signal(signalNumber, SIG_DFL);
            if (::chdir(dir_.c_str()) != 0) _exit(126);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    // Until the member file exists and has grown; false when the stub ended first.
    bool waitForGrowingMember() {
        for (int tries = 0; tries < 200000; ++tries) {
            struct stat status {};
            if (::stat((dir_ / MEMBER).c_str(), &status) == 0 && status.st_size > 0) return true;
            int ignored = 0;
            if (::waitpid(child_, &ignored, WNOHANG) == child_) {
                child_ = -1;
                return false;
            }
            ::usleep(100);
        }
        return false;
    }

    bool waitForRawMode() {
        for (int tries = 0; tries < 20000; ++tries) {
            termios mode{};
            if (::tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
            ::usleep(500);
        }
        return false;
    }

    static std::string drain(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        return text;
    }

    // Waits for the end and collects what the stub showed.
    int finish() {
        int status = 0;
        EXPECT_EQ(::waitpid(child_, &status, 0), child_);
        shown_ = drain(out_);
        errors_ = drain(err_);
        return status;
    }

    void expectModeRestored() {
        termios mode{};
        ASSERT_EQ(::tcgetattr(slave_, &mode), 0);
        EXPECT_EQ(mode.c_lflag, initial_.c_lflag);
        EXPECT_EQ(mode.c_iflag, initial_.c_iflag);
        EXPECT_EQ(mode.c_cc[VMIN], initial_.c_cc[VMIN]);
    }

    void expectEndedBy(int status, int signalNumber) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }

    // The member's line as far as it got: the banner, then cells.
    void expectBannerShown() {
        const std::string start = expandingBanner(MEMBER);
        ASSERT_GE(shown_.size(), start.size());
        EXPECT_EQ(shown_.substr(0, start.size()), start);
        EXPECT_EQ(shown_.find_first_not_of('\xDB', start.size()), std::string::npos) << "only cells follow it";
        EXPECT_EQ(errors_, "");
    }

    fs::path dir_;
    int master_ = -1;
    int slave_ = -1;
    termios initial_{};
    pid_t child_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string shown_;
    std::string errors_;
};

TEST_F(Interruption, SignalWhileAMemberIsWrittenDeletesItAndEndsByTheSignal) {
    struct Kind {
        const char* what;
        void (*make)(const fs::path&);
    };
    for (const Kind kind : {Kind{"stored, 1 GiB", makeLargeStoredMember}, Kind{"method 10, 30 MB", makeLargeAdaptiveMember}}) {
        for (const int signalNumber : CLEANUP_SIGNALS) {
            SCOPED_TRACE(std::string(kind.what) + ", " + strsignal(signalNumber));
            dir_ = freshTempDir();
            kind.make(dir_);
            start();
            ASSERT_TRUE(waitForGrowingMember()) << "the stub ended before the member grew";
            ASSERT_EQ(::kill(child_, signalNumber), 0);
            expectEndedBy(finish(), signalNumber);
            EXPECT_EQ(filesIn(dir_), std::vector<std::string>{SFX_NAME});
            expectBannerShown();
            expectModeRestored();
        }
    }
}

TEST_F(Interruption, ClosedTerminalHangsUpTheStubWhichDeletesTheMember) {
    makeLargeStoredMember(dir_);
    start();
    ASSERT_TRUE(waitForGrowingMember()) << "the stub ended before the member grew";
    ::close(master_);
    master_ = -1;
    expectEndedBy(finish(), SIGHUP);
    EXPECT_EQ(filesIn(dir_), std::vector<std::string>{SFX_NAME});
    expectBannerShown();
}

// An accepted overwrite writes the new file beside the old one: a signal
// while it grows deletes it, and the old file keeps its name and its data.
TEST_F(Interruption, SignalWhileAnAcceptedOverwriteIsWrittenKeepsTheOldFile) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        dir_ = freshTempDir();
        makeLargeStoredMember(dir_);
        writeText(dir_ / MEMBER, "old");
        start();
        ASSERT_TRUE(waitForRawMode());
        ASSERT_EQ(::write(master_, "y", 1), 1);
        // Until a file other than the two grows beside them.
        bool grew = false;
        for (int tries = 0; tries < 200000 && !grew; ++tries) {
            for (const auto& entry : fs::directory_iterator(dir_)) {
                const std::string name = entry.path().filename().string();
                if (name != SFX_NAME && name != MEMBER && fs::file_size(entry.path()) > 0) grew = true;
            }
            if (!grew) ::usleep(100);
        }
        ASSERT_TRUE(grew) << "no new file grew beside the old one";
        EXPECT_EQ(readText(dir_ / MEMBER), "old");
        ASSERT_EQ(::kill(child_, signalNumber), 0);
        expectEndedBy(finish(), signalNumber);
        EXPECT_EQ(readText(dir_ / MEMBER), "old");
        EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{MEMBER, SFX_NAME}));
        expectModeRestored();
    }
}

TEST_F(Interruption, SignalDuringTheOverwriteQuestionRestoresTheModeAndKeepsTheOldFile) {
    const Bytes archive = concat({storedMember("OLD.TXT", bytesOf("new")), END_RECORD});
    for (const int signalNumber : CLEANUP_SIGNALS) {
        SCOPED_TRACE(strsignal(signalNumber));
        dir_ = freshTempDir();
        makeSelfExtracting(dir_, SFX_NAME, archive);
        writeText(dir_ / "OLD.TXT", "old");
        start();
        ASSERT_TRUE(waitForRawMode());
        ASSERT_EQ(::kill(child_, signalNumber), 0);
        expectEndedBy(finish(), signalNumber);
        EXPECT_EQ(shown_, "OLD.TXT exists.  Overwrite it? [Y/N]:");
        EXPECT_EQ(errors_, "");
        EXPECT_EQ(readText(dir_ / "OLD.TXT"), "old");
        EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"OLD.TXT", SFX_NAME}));
        expectModeRestored();
    }
}

}  // namespace
