// The stub's process entry on the host: DOS's part of starting a program
// (memory, program segment prefix, handles, console), the cleanup on
// interruption, the test setting of a fault (in the test copy only), then
// the program.

#include <stdlib.h>

#include "platform/host/host.h"
#include "startup/program_entry.h"

int main(int argc, char** argv) {
    host::initialise(argc, argv, getenv("SFXSTUB_FREE_PARAGRAPHS"));
    host::installInterruptCleanup();
    if constexpr (host::FAULTS_BUILT_IN) host::armFaultSetting(getenv("SFXSTUB_FAULT"));
    programEntry();
}
