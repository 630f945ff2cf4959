// The one rule for showing archive text: code page 437's characters, and what
// each kind of screen gets for every byte value.
#include <iconv.h>

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "display/archive_text.h"

namespace {

using display::Screen;

std::string shownAs(uint8_t byte, Screen screen) {
    char out[display::MAX_SHOWN_BYTES] = {};
    const size_t length = display::showByte(byte, screen, out);
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, display::MAX_SHOWN_BYTES);
    return std::string(out, length);
}

std::string utf8(uint16_t character) {
    char out[3] = {};
    return std::string(out, display::utf8Of(character, out));
}

// The C library's code page 437 converter, as an independent reference (it
// maps 00h to 1Fh and 7Fh to the control characters, not to the glyphs).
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

bool passedControl(int byte) { return byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == '\a'; }

TEST(Cp437, Utf8FormsOfOneTwoAndThreeBytes) {
    EXPECT_EQ(utf8(0x41), "A");
    EXPECT_EQ(utf8(0x00C7), "\xC3\x87");
    EXPECT_EQ(utf8(0x2591), "\xE2\x96\x91");
    EXPECT_EQ(utf8(0x07FF), "\xDF\xBF");
    EXPECT_EQ(utf8(0x0800), "\xE0\xA0\x80");
}

TEST(Cp437, PrintableAsciiAndTheUpperHalfMatchTheSystemConverter) {
    ASSERT_NE(iconvCp437(0xB0), "") << "the C library has no IBM437 converter";
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F) continue;
        SCOPED_TRACE(byte);
        EXPECT_EQ(utf8(display::cp437Character(static_cast<uint8_t>(byte))), iconvCp437(static_cast<uint8_t>(byte)));
    }
}

TEST(Cp437, ControlBytesHaveTheirGraphicCharacters) {
    EXPECT_EQ(display::cp437Character(0x1B), 0x2190);  // ESC: left arrow
    EXPECT_EQ(display::cp437Character(0x1A), 0x2192);  // right arrow
    EXPECT_EQ(display::cp437Character(0x01), 0x263A);  // smiling face
    EXPECT_EQ(display::cp437Character(0x07), 0x2022);  // bullet
    EXPECT_EQ(display::cp437Character(0x0D), 0x266A);  // eighth note
    EXPECT_EQ(display::cp437Character(0x7F), 0x2302);  // house
    EXPECT_EQ(display::cp437Character(0x00), 0x0020);  // shown blank
    // Every one a character of its own and none a control character.
    std::set<uint16_t> seen;
    for (int byte = 0x01; byte <= 0x20; ++byte) {
        const int shown = byte == 0x20 ? 0x7F : byte;
        const uint16_t character = display::cp437Character(static_cast<uint8_t>(shown));
        EXPECT_GE(character, 0xA0) << shown;
        EXPECT_TRUE(seen.insert(character).second) << shown;
    }
}

TEST(ShowByte, RedirectedOutputIsEveryByteAsItIs) {
    for (int byte = 0; byte <= 0xFF; ++byte)
        EXPECT_EQ(shownAs(static_cast<uint8_t>(byte), Screen::BYTES), std::string(1, static_cast<char>(byte))) << byte;
}

TEST(ShowByte, Utf8TerminalGetsTheStubsControlsAndCp437ForEverythingElse) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const uint8_t b = static_cast<uint8_t>(byte);
        const bool itself = passedControl(byte) || (byte >= 0x20 && byte < 0x7F);
        EXPECT_EQ(shownAs(b, Screen::UTF8_TERMINAL), itself ? std::string(1, static_cast<char>(b))
                                                            : utf8(display::cp437Character(b)));
    }
    EXPECT_EQ(shownAs(0x1B, Screen::UTF8_TERMINAL), "\u2190");
    EXPECT_EQ(shownAs(0xDB, Screen::UTF8_TERMINAL), "\u2588");
}

TEST(ShowByte, OtherTerminalGetsQuestionMarksForControlAndEightBitControlBytes) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const bool itself = passedControl(byte) || (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
        EXPECT_EQ(shownAs(static_cast<uint8_t>(byte), Screen::OTHER_TERMINAL),
                  itself ? std::string(1, static_cast<char>(byte)) : "?");
    }
}

// Whatever a comment holds, a terminal gets no byte that starts a control
// sequence: no ESC, no CSI (9Bh, or U+009B in UTF-8), no control but the five.
TEST(ShowByte, NoTerminalEverGetsAnEscapeOrAnotherControlByte) {
    for (const Screen screen : {Screen::UTF8_TERMINAL, Screen::OTHER_TERMINAL}) {
        for (int byte = 0; byte <= 0xFF; ++byte) {
            const std::string shown = shownAs(static_cast<uint8_t>(byte), screen);
            for (const char c : shown) {
                const uint8_t out = static_cast<uint8_t>(c);
                if (out < 0x20 || out == 0x7F) {
                    EXPECT_TRUE(passedControl(out)) << byte;
                }
            }
            EXPECT_NE(shown, screen == Screen::UTF8_TERMINAL ? "\xC2\x9B" : "\x9B") << byte;
        }
    }
}

}  // namespace
