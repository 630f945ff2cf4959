// The console on the host: character output (02h) and one key with echo (01h).
//
// Output is collected byte for byte and written out when the buffer is full,
// before a key is read and at termination. On a terminal whose locale is
// UTF-8 the bytes 80h to FFh are shown as their code page 437 characters, so
// the progress bar's B0h and DBh appear as light shade and full block; every
// byte below 80h (backspace, CR and LF among them) passes as it is.
// Redirected, or on any other terminal, bytes pass unchanged.
//
// A key is read from a terminal without waiting for Enter: canonical mode and
// the terminal's own echo are switched off for the read, and the key is
// echoed here as DOS echoes it. The terminal mode is put back on every way
// out of the read: normally, and from SIGINT, SIGTERM, SIGHUP and SIGQUIT,
// whose handlers exist only while the mode is changed; they restore it and
// end the process with the signal's default action. Ctrl-C thus still ends
// the program, as it does on DOS.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "dos/int21.h"
#include "platform/host/host.h"

namespace {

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

constexpr size_t OUTPUT_BUFFER_SIZE = 4096;
uint8_t outputBuffer[OUTPUT_BUFFER_SIZE];
size_t outputLength = 0;
volatile sig_atomic_t flushing = 0;

int inputFd = STDIN_FILENO;
int outputFd = STDOUT_FILENO;
bool translateOutput = false;

// The terminal mode from before a key read; valid while modeChanged is set.
struct termios savedMode;
volatile sig_atomic_t modeChanged = 0;

constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t RESTORING_SIGNAL_COUNT = sizeof RESTORING_SIGNALS / sizeof RESTORING_SIGNALS[0];
struct sigaction previousActions[RESTORING_SIGNAL_COUNT];
bool handlerInstalled[RESTORING_SIGNAL_COUNT];

void writeAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // nowhere to show it: the output is lost, as on a missing device
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

// Puts the mode back, then hands the signal to what was installed before the
// read (the default action, which ends the process, unless the program has a
// handler of its own). Only async-signal-safe calls: tcsetattr, sigaction,
// sigprocmask, raise.
void restoreAndRaise(int signalNumber) {
    if (modeChanged) {
        tcsetattr(inputFd, TCSANOW, &savedMode);
        modeChanged = 0;
    }
    for (size_t i = 0; i < RESTORING_SIGNAL_COUNT; ++i) {
        if (RESTORING_SIGNALS[i] != signalNumber) continue;
        sigaction(signalNumber, &previousActions[i], nullptr);
        handlerInstalled[i] = false;
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signalNumber);
}

void installRestoringHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < RESTORING_SIGNAL_COUNT; ++i) {
        handlerInstalled[i] = false;
        if (sigaction(RESTORING_SIGNALS[i], nullptr, &previousActions[i]) != 0) continue;
        if (previousActions[i].sa_handler == SIG_IGN) continue;  // ignored stays ignored (nohup)
        handlerInstalled[i] = sigaction(RESTORING_SIGNALS[i], &action, nullptr) == 0;
    }
}

void removeRestoringHandlers() {
    for (size_t i = 0; i < RESTORING_SIGNAL_COUNT; ++i)
        if (handlerInstalled[i]) sigaction(RESTORING_SIGNALS[i], &previousActions[i], nullptr);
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
    installRestoringHandlers();
    modeChanged = 1;
    tcsetattr(inputFd, TCSANOW, &mode);
    const int got = readByte(key);
    host::restoreTerminal();
    removeRestoringHandlers();
    return got;
}

}  // namespace

namespace host {

size_t cp437ToUtf8(uint8_t byte, char* out) {
    if (byte < 0x80) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    const uint16_t code = CP437_UPPER_HALF[byte - 0x80];
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* const candidates[] = {lcAll, lcCtype, lang};
    const char* setting = nullptr;
    for (const char* candidate : candidates) {
        if (candidate != nullptr && candidate[0] != '\0') {
            setting = candidate;
            break;
        }
    }
    if (setting == nullptr) return false;
    // "UTF-8" or "utf8", in any case.
    for (const char* at = setting; *at != '\0'; ++at) {
        const char* name = at;
        if ((name[0] | 0x20) != 'u' || (name[1] | 0x20) != 't' || (name[2] | 0x20) != 'f') continue;
        name += 3;
        if (*name == '-') ++name;
        if (*name == '8') return true;
    }
    return false;
}

void initialiseConsole(int input, int output, bool translate) {
    inputFd = input;
    outputFd = output;
    translateOutput = translate;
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
    char encoded[3];
    size_t count = 1;
    encoded[0] = static_cast<char>(character);
    if (translateOutput) count = host::cp437ToUtf8(character, encoded);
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
