// The stub's process entry on the host: DOS's part of starting a program
// (memory, program segment prefix, handles, console), then the program.

#include <stdlib.h>

#include "platform/host/host.h"
#include "startup/program_entry.h"

int main(int argc, char** argv) {
    host::initialise(argc, argv, getenv("SFXSTUB_FREE_PARAGRAPHS"));
    programEntry();
}
