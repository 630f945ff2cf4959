/*
 * Turns code page 437 bytes into what the output can show: the byte itself, its UTF-8 form or a
 * '?'. screenOf settles the kind of output from the terminal flag and the locale settings, and
 * showByte takes that choice with each byte, going through cp437Character and utf8Of for a UTF-8
 * terminal. Nothing is kept between calls, so each byte is judged alone.
 */
#include "display/archive_text.h"

namespace display {

namespace {

// Code page 437's graphic characters for 00h to 1Fh, as Unicode.
constexpr uint16_t CP437_LOW_CONTROLS[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr uint16_t CP437_DELETE = 0x2302;  // 7Fh, a house

// Code page 437, 80h to FFh, as Unicode.
constexpr uint16_t CP437_UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint8_t DELETE = 0x7F;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t FIRST_HIGH = 0x80;
constexpr uint8_t FIRST_ABOVE_C1 = 0xA0;  // 80h to 9Fh are the 8-bit control codes

bool isControl(uint8_t byte) {
    return byte < FIRST_PRINTABLE || byte == DELETE;
}

}  // namespace

uint16_t cp437Character(uint8_t byte) {
    if (byte < FIRST_PRINTABLE) return CP437_LOW_CONTROLS[byte];
    // Must come before the next test, which would return 7Fh unchanged.
    if (byte == DELETE) return CP437_DELETE;
    if (byte < FIRST_HIGH) return byte;
    // B3h gives index 33h, the entry 0x2502.
    return CP437_UPPER_HALF[byte - FIRST_HIGH];
}

// Writes one to three bytes without a terminating zero, so out needs room for three. 0x2551 takes
// the last form: E2 95 91.
size_t utf8Of(uint16_t character, char* out) {
    if (character < 0x80) {
        out[0] = static_cast<char>(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = static_cast<char>(0xC0 | (character >> 6));
        out[1] = static_cast<char>(0x80 | (character & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (character >> 12));
    out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (character & 0x3F));
    return 3;
}

// These five keep their effect on every kind of screen, so showByte never draws their graphic
// characters.
bool isPassedControl(uint8_t byte) {
    return byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == '\a';
}

size_t showByte(uint8_t byte, Screen screen, char* out) {
    const bool passes = screen == Screen::BYTES || isPassedControl(byte) ||
                        (byte >= FIRST_PRINTABLE && byte < DELETE);
    if (passes) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    // An escape byte, 1Bh, is drawn as the arrow 0x2190 (E2 86 90) and so starts no terminal
    // sequence.
    if (screen == Screen::UTF8_TERMINAL) return utf8Of(cp437Character(byte), out);
    // A terminal of another character set.
    const bool unsafe = isControl(byte) || byte < FIRST_ABOVE_C1;
    // 9Bh becomes '?', while E1h goes out as it is and shows as whatever the terminal's own set
    // holds there.
    out[0] = unsafe ? '?' : static_cast<char>(byte);
    return 1;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* const candidates[] = {lcAll, lcCtype, lang};
    const char* setting = nullptr;
    for (const char* candidate : candidates) {
        // The first setting that is neither null nor empty decides alone: with lcAll "C", a lang
        // of "en_US.UTF-8" is not looked at.
        if (candidate != nullptr && candidate[0] != '\0') {
            setting = candidate;
            break;
        }
    }
    if (setting == nullptr) return false;
    // "UTF-8" or "utf8", in any case.
    for (const char* at = setting; *at != '\0'; ++at) {
        const char* name = at;
        // OR with 0x20 folds upper case to lower. A terminating zero becomes 0x20 and matches no
        // letter, so the chain stops before reading past the end.
        if ((name[0] | 0x20) != 'u' || (name[1] | 0x20) != 't' || (name[2] | 0x20) != 'f') continue;
        name += 3;
        if (*name == '-') ++name;
        if (*name == '8') return true;
    }
    return false;
}

Screen screenOf(bool terminal, const char* lcAll, const char* lcCtype, const char* lang) {
    // Output that is no terminal gets every byte unchanged, whatever the locale says.
    if (!terminal) return Screen::BYTES;
    return localeIsUtf8(lcAll, lcCtype, lang) ? Screen::UTF8_TERMINAL : Screen::OTHER_TERMINAL;
}

}  // namespace display
