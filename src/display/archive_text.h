#pragma once
// display/ owns how archive text is shown to a person (code page 437, controls made harmless).
// The one rule for showing archive text to a person: comments, member names,
// anything whose bytes come from an archive. The stub's console, sfxkit's
// listings and the browser page all show those bytes through showByte, so a
// comment cannot set a terminal's title, clear its screen or hide the lines
// after it, wherever it is shown.
//
// The rule: where the bytes go to a file or a pipe, they pass unchanged. On a
// terminal, the controls the stub itself uses (CR, LF, BS, TAB, BEL) pass;
// every other byte below 20h and the byte 7Fh is shown as its code page 437
// character, as DOS shows them without a console driver (ESC as a left
// arrow); bytes 80h to FFh are their code page 437 characters too. That is on
// a UTF-8 terminal. On any other terminal there is no such character to
// show: those control bytes, and 80h to 9Fh (which such a terminal may take
// as 8-bit control codes), are shown as '?'; A0h to FFh pass unchanged.
//
// Pure functions over bytes: no I/O, no allocation, no library beyond
// <stdint.h> and <stddef.h>, so that every build can use them.

#include <stddef.h>
#include <stdint.h>

namespace display {

// Where the bytes are shown.
enum class Screen : uint8_t {
    BYTES,           // a file or a pipe: byte for byte
    UTF8_TERMINAL,   // a terminal whose locale is UTF-8
    OTHER_TERMINAL,  // any other terminal
};

// The most bytes showByte writes for one byte.
constexpr size_t MAX_SHOWN_BYTES = 3;

// The Unicode character that code page 437 shows for byte, its graphic
// characters for 01h to 1Fh and 7Fh included (00h shows as a blank, U+0020).
uint16_t cp437Character(uint8_t byte);

// The UTF-8 form of a character below U+10000 in out (at least 3 bytes).
// Returns the number of bytes.
size_t utf8Of(uint16_t character, char* out);

// CR, LF, BS, TAB and BEL: the control bytes that every screen gets as they are.
bool isPassedControl(uint8_t byte);

// byte as it is shown on screen, into out (at least MAX_SHOWN_BYTES bytes).
// Returns the number of bytes written, at least 1.
size_t showByte(uint8_t byte, Screen screen, char* out);

// Whether the locale settings (LC_ALL over LC_CTYPE over LANG, the first one
// set and not empty) name UTF-8. Null means not set.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// The screen of an output: BYTES unless it is a terminal, then by the locale
// settings (see localeIsUtf8).
Screen screenOf(bool terminal, const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace display
