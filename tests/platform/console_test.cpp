// The console on the host: the locale rule and the screen it gives, output
// through the buffer by the rule for archive text, and one key with echo from a pipe and from a
// terminal (a pseudo-terminal here), with the terminal mode restored.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "dos/int21.h"
#include "platform/platform_fixture.h"
#include "platform/host/host.h"

namespace {

using namespace sfxtest;

// Pure pieces; they run in a fresh folder like every test.
using Locale = HostLayerTest;

TEST_F(Locale, FirstSettingThatIsSetDecidesAndNamesUtf8InAnyCase) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "de_DE.Utf-8@euro", true},
        {nullptr, "fr_FR.UTF8", nullptr, true},
        {"C.UTF-8", "C", "C", true},
        {"C", nullptr, "en_US.UTF-8", false},       // LC_ALL wins
        {nullptr, "POSIX", "en_US.UTF-8", false},   // LC_CTYPE wins over LANG
        {"", "", "en_US.UTF-8", true},              // empty counts as not set
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, "en_US.utf16", false},
        {nullptr, nullptr, "utf", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcCtype ? c.lcCtype : "-") + "/" +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(display::localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
    }
}

// Console output into a pipe, read back after the layer has flushed it.
class ConsoleTest : public HostLayerTest {
protected:
    void SetUp() override {
        HostLayerTest::SetUp();
        ASSERT_EQ(::pipe(input_), 0);
        ASSERT_EQ(::pipe(output_), 0);
        ::fcntl(output_[0], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        host::initialiseConsole(STDIN_FILENO, STDOUT_FILENO, display::Screen::BYTES);
        for (int fd : {input_[0], input_[1], output_[0], output_[1]})
            if (fd >= 0) ::close(fd);
        HostLayerTest::TearDown();
    }
    void attach(display::Screen screen) { host::initialiseConsole(input_[0], output_[1], screen); }
    static void display(const std::string& bytes) {
        for (const char c : bytes) dos::displayCharacter(static_cast<uint8_t>(c));
    }
    // Everything that has reached the pipe so far.
    std::string shown() {
        std::string seen;
        char buffer[65536];
        for (ssize_t n; (n = ::read(output_[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
        return seen;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(input_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void endInput() {
        ::close(input_[1]);
        input_[1] = -1;
    }

    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
};

TEST_F(Locale, StandardOutputThatIsNoTerminalGetsTheBytes) {
    EXPECT_EQ(display::screenOf(false, nullptr, nullptr, "en_US.UTF-8"), display::Screen::BYTES);
    EXPECT_EQ(display::screenOf(true, nullptr, nullptr, "en_US.UTF-8"), display::Screen::UTF8_TERMINAL);
    EXPECT_EQ(display::screenOf(true, "C", nullptr, "en_US.UTF-8"), display::Screen::OTHER_TERMINAL);
    EXPECT_EQ(display::screenOf(true, nullptr, nullptr, nullptr), display::Screen::OTHER_TERMINAL);
}

// The bar's bytes, its backspaces and the line end as they were; an escape
// sequence and a stray 1Ah as code page 437's arrows, never as themselves.
TEST_F(ConsoleTest, Utf8TerminalShowsCp437AndNoControlBytesButTheStubsOwn) {
    attach(display::Screen::UTF8_TERMINAL);
    display("A\xB0\xB0\xDB\x08\x08\r\n\x1A\x1B]0;title\x07\t\x7F");
    host::flushConsole();
    EXPECT_EQ(shown(), "A\u2591\u2591\u2588\b\b\r\n\u2192\u2190]0;title\a\t\u2302");
}

TEST_F(ConsoleTest, OtherTerminalShowsQuestionMarksForControlBytes) {
    attach(display::Screen::OTHER_TERMINAL);
    display("A\xB0\xDB\x08\r\n\x1B[2J\x9B\x7F\x07");
    host::flushConsole();
    EXPECT_EQ(shown(), "A\xB0\xDB\b\r\n?[2J??\a");
}

TEST_F(ConsoleTest, UntranslatedOutputIsByteForByte) {
    attach(display::Screen::BYTES);
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    display(all);
    host::flushConsole();
    EXPECT_EQ(shown(), all);
}

TEST_F(ConsoleTest, LongOutputArrivesWholeAndInOrder) {
    attach(display::Screen::UTF8_TERMINAL);
    std::string bytes, expected;
    for (int i = 0; i < 20000; ++i) {
        const bool block = i % 7 == 0;
        bytes += block ? '\xDB' : static_cast<char>('a' + i % 26);
        expected += block ? "\u2588" : std::string(1, static_cast<char>('a' + i % 26));
    }
    std::string seen;
    for (const char c : bytes) {
        dos::displayCharacter(static_cast<uint8_t>(c));
        seen += shown();  // keep the pipe from filling up
    }
    host::flushConsole();
    seen += shown();
    EXPECT_EQ(seen, expected);
}

TEST_F(ConsoleTest, RedirectedKeysAreReadOneByteAtATimeAndEchoed) {
    attach(display::Screen::BYTES);
    type("xY\r");
    endInput();
    display("Overwrite? [Y/N]:");
    std::string keys;
    for (;;) {
        const dos::KeyResult key = dos::readKeyWithEcho();
        if (key.endOfInput) break;
        keys += static_cast<char>(key.key);
        ASSERT_LT(keys.size(), 10u);
    }
    EXPECT_EQ(keys, "xY\r");
    // The question was written out before the first key was waited for, and
    // the end of the input echoes nothing.
    EXPECT_EQ(shown(), "Overwrite? [Y/N]:xY\r");
    EXPECT_TRUE(dos::readKeyWithEcho().endOfInput);
}

// A pseudo-terminal as standard input: the key comes without Enter, the
// layer echoes it (the terminal does not), and the mode is back afterwards.
class TerminalTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(::tcgetattr(slave_, &initial_), 0);
        ASSERT_TRUE(initial_.c_lflag & ICANON);
        ASSERT_TRUE(initial_.c_lflag & ECHO);
    }
    void TearDown() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        ConsoleTest::TearDown();
    }
    // A child that waits for one key on the terminal and reports it through
    // its exit status (the key, or 255 at the end of the input).
    pid_t startKeyReader(int extraSignalToReset = 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(30);  // a read that never returns ends the child instead of the test run
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (extraSignalToReset != 0) ::signal(extraSignalToReset, SIG_DFL);
            host::initialiseConsole(slave_, output_[1], display::Screen::BYTES);
            // The process's handlers, as the stub's main installs them.
            host::installInterruptCleanup();
            const dos::KeyResult key = dos::readKeyWithEcho();
            _exit(key.endOfInput ? 255 : key.key);
        }
        return child;
    }
    tcflag_t localFlags() {
        termios mode{};
        EXPECT_EQ(::tcgetattr(slave_, &mode), 0);
        return mode.c_lflag;
    }
    // Until the child has switched the terminal for its read.
    bool waitForRawMode() {
        for (int tries = 0; tries < 10000; ++tries) {
            if ((localFlags() & ICANON) == 0) return true;
            ::usleep(1000);
        }
        return false;
    }
    void expectModeRestored() {
        termios mode{};
        ASSERT_EQ(::tcgetattr(slave_, &mode), 0);
        EXPECT_EQ(mode.c_lflag, initial_.c_lflag);
        EXPECT_EQ(mode.c_iflag, initial_.c_iflag);
        EXPECT_EQ(mode.c_cc[VMIN], initial_.c_cc[VMIN]);
    }

    int master_ = -1;
    int slave_ = -1;
    termios initial_{};
};

TEST_F(TerminalTest, OneKeyWithoutEnterEchoedByTheLayerAndModeRestored) {
    struct Case {
        char typed;
        int key;
    };
    for (const Case c : {Case{'y', 'y'}, Case{'N', 'N'}, Case{'\r', 0x0D}}) {
        SCOPED_TRACE(static_cast<int>(c.typed));
        const pid_t child = startKeyReader();
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitForRawMode());
        EXPECT_EQ(localFlags() & ECHO, 0u) << "the terminal must not echo on its own";
        ASSERT_EQ(::write(master_, &c.typed, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.key);
        EXPECT_EQ(shown(), std::string(1, static_cast<char>(c.key)));
        expectModeRestored();
    }
}

TEST_F(TerminalTest, SignalWhileWaitingRestoresTheModeAndEndsWithTheSignal) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // The child must see the default action, whatever the test runner set.
        const pid_t child = startKeyReader(signalNumber);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitForRawMode());
        ASSERT_EQ(::kill(child, signalNumber), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        expectModeRestored();
    }
}

}  // namespace
