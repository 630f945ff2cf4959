// The console on the host: character output (02h) and one key with echo (01h).
//
// Output is collected and written out when the buffer is full, before a key
// is read and at termination. Every byte is shown by the one rule for archive
// text (display/archive_text.h): redirected, byte for byte; on a UTF-8
// terminal the bytes 80h to FFh as their code page 437 characters (the
// progress bar's B0h and DBh as light shade and full block) and control bytes
// other than CR, LF, BS, TAB and BEL as code page 437's graphic characters,
// so that a comment's escape sequences never reach the terminal; on any
// other terminal those control bytes as '?'.
//
// A key is read from a terminal without waiting for Enter: canonical mode and
// the terminal's own echo are switched off for the read, and the key is
// echoed here as DOS echoes it. The terminal mode is put back on every way
// out of the read: normally, and from SIGINT, SIGTERM, SIGHUP and SIGQUIT
// through the process's one set of handlers (host_interrupt.cpp), which call
// restoreTerminal and end the process with the signal's default action.
// Ctrl-C thus still ends the program, as it does on DOS.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "display/archive_text.h"
#include "dos/int21.h"
#include "platform/host/host.h"

namespace {

constexpr size_t OUTPUT_BUFFER_SIZE = 4096;
uint8_t outputBuffer[OUTPUT_BUFFER_SIZE];
size_t outputLength = 0;
volatile sig_atomic_t flushing = 0;

int inputFd = STDIN_FILENO;
int outputFd = STDOUT_FILENO;
display::Screen screen = display::Screen::BYTES;

// The terminal mode from before a key read; valid while modeChanged is set.
struct termios savedMode;
volatile sig_atomic_t modeChanged = 0;

void writeAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // nowhere to show it: the output is lost, as on a missing device
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

// One byte from the input: 1, or 0 at the end of the input or on an error.
int readByte(uint8_t& byte) {
    for (;;) {
        const ssize_t got = read(inputFd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 ? 1 : 0;
    }
}

int readTerminalKey(uint8_t& key) {
    struct termios mode;
    if (tcgetattr(inputFd, &mode) != 0) return readByte(key);
    savedMode = mode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_iflag &= static_cast<tcflag_t>(~ICRNL);  // Enter is CR (0Dh), as DOS reads it
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    modeChanged = 1;
    tcsetattr(inputFd, TCSANOW, &mode);
    const int got = readByte(key);
    host::restoreTerminal();
    return got;
}

}  // namespace

namespace host {

void initialiseConsole(int input, int output, display::Screen shownOn) {
    inputFd = input;
    outputFd = output;
    screen = shownOn;
    outputLength = 0;
}

void flushConsole() {
    flushing = 1;
    writeAll(outputFd, outputBuffer, outputLength);
    outputLength = 0;
    flushing = 0;
}

void flushConsoleFromSignal() {
    // A flush that the signal cut short would show its bytes twice.
    if (flushing) return;
    writeAll(outputFd, outputBuffer, outputLength);
    outputLength = 0;
}

void restoreTerminal() {
    if (modeChanged) {
        tcsetattr(inputFd, TCSANOW, &savedMode);
        modeChanged = 0;
    }
}

}  // namespace host

namespace dos {

void displayCharacter(uint8_t character) {
    char encoded[display::MAX_SHOWN_BYTES];
    const size_t count = display::showByte(character, screen, encoded);
    if (outputLength + count > OUTPUT_BUFFER_SIZE) host::flushConsole();
    memcpy(outputBuffer + outputLength, encoded, count);
    outputLength += count;
}

KeyResult readKeyWithEcho() {
    host::flushConsole();
    uint8_t key = 0;
    const int got = isatty(inputFd) == 1 ? readTerminalKey(key) : readByte(key);
    if (got == 0) return KeyResult{true, 0};
    displayCharacter(key);
    host::flushConsole();
    return KeyResult{false, key};
}

}  // namespace dos
