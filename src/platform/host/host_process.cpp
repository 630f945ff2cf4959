// The process on the host: the program segment prefix that DOS builds before
// starting a program, start-up of the whole layer, and termination (4Ch).

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dos/int21.h"
#include "platform/host/host.h"
#include "platform/host/host_handles.h"

namespace {

constexpr uint16_t COMMAND_TAIL_LENGTH_OFFSET = 0x80;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

bool isTerminal(int fd) { return isatty(fd) == 1; }

// Linux's name for the executable of the running process: it opens the very
// file that was started, whatever it is called now and wherever it was
// started from. The host's counterpart of the path DOS keeps after the
// environment strings.
constexpr char RUNNING_EXECUTABLE[] = "/proc/self/exe";

}  // namespace

namespace host {

uint8_t buildCommandTail(int argc, const char* const* argv, uint8_t* area) {
    uint8_t* text = area + 1;
    size_t length = 0;
    for (int index = 1; index < argc && length < COMMAND_TAIL_CAPACITY; ++index) {
        if (index > 1) text[length++] = ' ';
        for (const char* byte = argv[index]; *byte != '\0' && length < COMMAND_TAIL_CAPACITY; ++byte)
            text[length++] = static_cast<uint8_t>(*byte);
    }
    text[length] = CARRIAGE_RETURN;
    area[0] = static_cast<uint8_t>(length);
    return area[0];
}

void initialise(int argc, const char* const* argv, const char* freeParagraphs) {
    // DOS has no signal for a file grown too large: the write comes up short.
    signal(SIGXFSZ, SIG_IGN);
    // A machine starts without faults; the stub's main arms the setting's.
    if constexpr (FAULTS_BUILT_IN) armFault(FaultSetting{FaultKind::NONE, 0, 0});

    uint16_t freeAfterResize = DEFAULT_FREE_PARAGRAPHS;
    if (!parseFreeParagraphs(freeParagraphs, freeAfterResize)) freeAfterResize = DEFAULT_FREE_PARAGRAPHS;
    initialiseMemory(freeAfterResize);

    // The program segment prefix: INT 20h at 00h, the top of the program's
    // memory at 02h, INT 21h and RETF at 50h, the command tail at 80h.
    uint8_t* prefix = dos::hostPointer(dos::farPointer(PROGRAM_SEGMENT, 0));
    memset(prefix, 0, 0x100);
    prefix[0] = 0xCD;
    prefix[1] = 0x20;
    const uint16_t top = static_cast<uint16_t>(PROGRAM_SEGMENT + RESIDENT_SHRINK_PARAGRAPHS + 1 + freeAfterResize);
    prefix[2] = static_cast<uint8_t>(top);
    prefix[3] = static_cast<uint8_t>(top >> 8);
    prefix[0x50] = 0xCD;
    prefix[0x51] = 0x21;
    prefix[0x52] = 0xCB;
    buildCommandTail(argc, argv, prefix + COMMAND_TAIL_LENGTH_OFFSET);
    dos::setDiskTransferArea(dos::farPointer(PROGRAM_SEGMENT, COMMAND_TAIL_LENGTH_OFFSET));

    resetHandles();
    initialiseConsole(STDIN_FILENO, STDOUT_FILENO,
                      display::screenOf(isTerminal(STDOUT_FILENO), getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")));
}

}  // namespace host

namespace dos {

uint16_t programSegmentPrefix() { return host::PROGRAM_SEGMENT; }

// Without /proc the host gives no path, and the stub falls back to its name.
const char* runningProgramPath(const char* fallback) {
    char target[1];
    return readlink(RUNNING_EXECUTABLE, target, sizeof target) > 0 ? RUNNING_EXECUTABLE : fallback;
}

void terminate(uint8_t returnCode) {
    // DOS writes out a file's buffers when the process ends.
    host::writeOutAllGathered();
    host::settleReplacement();
    host::flushConsole();
    host::restoreTerminal();
    _exit(returnCode);
}

}  // namespace dos
