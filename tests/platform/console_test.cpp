// The console on the host: code page 437 shown as UTF-8, the locale rule,
// output through the buffer, and one key with echo from a pipe and from a
// terminal (a pseudo-terminal here), with the terminal mode restored.
#include <fcntl.h>
#include <iconv.h>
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
using Cp437 = HostLayerTest;
using Locale = HostLayerTest;

std::string utf8Of(uint8_t byte) {
    char out[4] = {};
    const size_t length = host::cp437ToUtf8(byte, out);
    return std::string(out, length);
}

// The system's own code page 437 converter, as an independent reference.
std::string iconvCp437(uint8_t byte) {
    iconv_t converter = iconv_open("UTF-8", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inAt = in;
    char* outAt = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (done == static_cast<size_t>(-1)) return "";
    return std::string(out, sizeof out - outLeft);
}

TEST_F(Cp437, ProgressBarBytesAreLightShadeAndFullBlock) {
    EXPECT_EQ(utf8Of(0xB0), "\u2591");
    EXPECT_EQ(utf8Of(0xDB), "\u2588");
    EXPECT_EQ(utf8Of(0x80), "\u00C7");
    EXPECT_EQ(utf8Of(0xE1), "\u00DF");
    EXPECT_EQ(utf8Of(0xFF), "\u00A0");
}

TEST_F(Cp437, UpperHalfMatchesTheSystemConverter) {
    ASSERT_NE(iconvCp437(0xB0), "") << "the C library has no IBM437 converter";
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(utf8Of(static_cast<uint8_t>(byte)), iconvCp437(static_cast<uint8_t>(byte)));
    }
}

TEST_F(Cp437, BytesBelow80hPassAsThemselvesControlBytesIncluded) {
    for (int byte = 0x00; byte < 0x80; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(utf8Of(static_cast<uint8_t>(byte)), std::string(1, static_cast<char>(byte)));
    }
}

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
        EXPECT_EQ(host::localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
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
        host::initialiseConsole(STDIN_FILENO, STDOUT_FILENO, false);
        for (int fd : {input_[0], input_[1], output_[0], output_[1]})
            if (fd >= 0) ::close(fd);
        HostLayerTest::TearDown();
    }
    void attach(bool translate) { host::initialiseConsole(input_[0], output_[1], translate); }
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

TEST_F(ConsoleTest, TranslatedOutputShowsCp437AsUtf8AndPassesControlBytes) {
    attach(true);
    display("A\xB0\xB0\xDB\x08\x08\r\n\x1A");
    host::flushConsole();
    EXPECT_EQ(shown(), "A\u2591\u2591\u2588\b\b\r\n\x1A");
}

TEST_F(ConsoleTest, UntranslatedOutputIsByteForByte) {
    attach(false);
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    display(all);
    host::flushConsole();
    EXPECT_EQ(shown(), all);
}

TEST_F(ConsoleTest, LongOutputArrivesWholeAndInOrder) {
    attach(true);
    std::string bytes, expected;
    for (int i = 0; i < 20000; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i % 7 == 0 ? 0xDB : 'a' + i % 26);
        bytes += static_cast<char>(byte);
        expected += utf8Of(byte);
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
    attach(false);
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
            host::initialiseConsole(slave_, output_[1], false);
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
