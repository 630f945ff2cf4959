// The program segment prefix with its command tail, and termination.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/int21.h"
#include "platform/platform_fixture.h"
#include "platform/host/host.h"

namespace {

using namespace sfxtest;

using CommandTail = HostLayerTest;

// The tail as DOS leaves it: length byte at 80h, text from 81h, CR after it.
struct Tail {
    uint8_t length;
    std::string text;
    // The byte straight after the text, at 81h plus the length.
    uint8_t end;
};

// The text is taken by the length byte, not by looking for the CR, so a CR that is missing or
// misplaced shows up in end. With a length of 3 the text is area[1] to area[3] and end is area[4];
// with 126 the end is area[127], the last byte of a 128-byte area.
Tail tailAt(const uint8_t* area) {
    return Tail{area[0], std::string(reinterpret_cast<const char*>(area + 1), area[0]), area[1 + area[0]]};
}

TEST_F(CommandTail, ArgumentsJoinedByOneBlankCutAt126BytesAndClosedByCr) {
    const std::string long126(126, 'L');
    const std::string long125(125, 'M');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"no arguments", {}, ""},
        {"one word", {"OUT"}, "OUT"},
        {"two words", {"OUT", "MORE"}, "OUT MORE"},
        {"blanks inside an argument stay", {"A B", "C"}, "A B C"},
        {"an empty argument still gets its blank", {"", "X"}, " X"},
        {"bytes 80h and above pass", {"\xC3\xA9t\xE9"}, "\xC3\xA9t\xE9"},
        {"126 bytes fit", {long126}, long126},
        {"the 127th byte is cut", {long126 + "Z"}, long126},
        {"cut inside the blank's place", {long125 + "X", "Y"}, long125 + "X"},
        {"cut at the blank", {long125, "YZ"}, long125 + " "},
        {"many words", std::vector<std::string>(100, "AB"), [] {
             // A hundred two-byte words with 99 blanks between them make 299 bytes. The first 126
             // are 42 groups of "AB" and a blank, so the expected text ends in a blank.
             std::string joined;
             for (int i = 0; i < 100; ++i) joined += (i ? " AB" : "AB");
             return joined.substr(0, 126);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program's own name takes the place of argv[0]; the expected texts show that it must
        // not reach the tail.
        std::vector<const char*> argv{"sfxstub"};
        for (const std::string& arg : c.args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        uint8_t area[128];
        // Filled with a byte that is neither a length nor a CR expected here, so a position that
        // was not written cannot pass by chance.
        std::fill(std::begin(area), std::end(area), uint8_t{0xAA});
        // The count leaves out the closing null pointer, as argc does in main.
        const uint8_t length = host::buildCommandTail(static_cast<int>(argv.size() - 1), argv.data(), area);
        const Tail tail = tailAt(area);
        EXPECT_EQ(length, c.expected.size());
        EXPECT_EQ(tail.length, c.expected.size());
        EXPECT_EQ(tail.text, c.expected);
        EXPECT_EQ(tail.end, 0x0D);
    }
}

class ProcessTest : public HostLayerTest {};

TEST_F(ProcessTest, InitialiseBuildsThePrefixAtTheProgramSegment) {
    const char* argv[] = {"sfxstub", "DEST\\", "ignored", nullptr};
    // The fixture's SetUp has already initialised the layer with the bare program name; this
    // second call puts two arguments in its place.
    host::initialise(3, argv, nullptr);
    const uint16_t psp = dos::programSegmentPrefix();
    const uint8_t* prefix = dos::hostPointer(dos::farPointer(psp, 0));
    EXPECT_EQ(prefix[0], 0xCD);  // INT 20h
    EXPECT_EQ(prefix[1], 0x20);
    // Stored low byte first: 00h at offset 2 and A0h at offset 3 give A000h.
    EXPECT_EQ(prefix[2] | (prefix[3] << 8), 0xA000);  // the top of the program's memory
    const Tail tail = tailAt(prefix + 0x80);
    EXPECT_EQ(tail.text, "DEST\\ ignored");
    EXPECT_EQ(tail.end, 0x0D);
    // The stub reads the tail through a far pointer to PSP:81h.
    EXPECT_EQ(dos::farPointer(psp, 0x81)[0], 'D');
}

TEST_F(ProcessTest, TerminateFlushesTheConsoleAndExitsWithTheCode) {
    // 255 is the largest code that an exit status can carry back through waitpid.
    for (const uint8_t code : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{7}, uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(code));
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(output[0]);
            // The console is redirected in the child alone, so the test process keeps its own.
            // Nothing here flushes it: the text can arrive only if terminate writes out what is
            // still held.
            host::initialiseConsole(0, output[1], display::Screen::BYTES);
            for (const char c : std::string("last words\r\n")) dos::displayCharacter(static_cast<uint8_t>(c));
            dos::terminate(code);
        }
        ::close(output[1]);
        // The parent has closed its copy of the write end, so read returns 0 once the child has
        // ended; with that copy open the loop would never finish.
        std::string seen;
        char buffer[256];
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
        ::close(output[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to compare, so this is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), code);
        EXPECT_EQ(seen, "last words\r\n");
    }
}

}  // namespace
