// The stub's process entry on the host: DOS's part of starting a program
// (memory, program segment prefix, handles, console), the cleanup on
// interruption, the test setting of a fault, then the program.

#include <stdlib.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "startup/program_entry.h"

namespace {

// Standard error, never standard output: that stays the DOS program's.
constexpr char MALFORMED_FAULT[] =
    "sfxstub: SFXSTUB_FAULT ignored: not read:OFFSET:CODE, write:OFFSET:CODE, short:OFFSET, "
    "create:NUMBER:CODE, open:NUMBER:CODE, seek:NUMBER:CODE, allocate:NUMBER:CODE, resize:NUMBER:CODE, "
    "stamp:NUMBER:CODE, close:NUMBER:CODE or delete:NUMBER:CODE\n";

// An unset or empty setting arms nothing and says nothing. Only the test
// copy of the stub reads the setting.
void armFaultSetting(const char* setting) {
    if (setting == nullptr || setting[0] == '\0') return;
    host::FaultSetting fault;
    if (host::parseFault(setting, fault)) {
        host::armFault(fault);
        return;
    }
    const ssize_t ignored = write(STDERR_FILENO, MALFORMED_FAULT, sizeof MALFORMED_FAULT - 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    host::initialise(argc, argv, getenv("SFXSTUB_FREE_PARAGRAPHS"));
    host::installInterruptCleanup();
    if constexpr (host::FAULTS_BUILT_IN) armFaultSetting(getenv("SFXSTUB_FAULT"));
    programEntry();
}
