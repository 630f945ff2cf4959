#pragma once
// platform/host/ owns the DOS services on POSIX and the one DOS clock of both programs.
// Host-only hooks of the DOS layer: start-up of the emulated machine, and the
// pure pieces that the services are built from, so that tests can reach them.
// Nothing outside src/platform/host and the tests includes this header.

#include <stddef.h>
#include <stdint.h>

#include "display/archive_text.h"

namespace host {

// ---- the machine -------------------------------------------------------------

// Conventional memory as on a 640 KiB machine whose DOS kernel, buffers and
// drivers take the memory below segment 0A00h: the program's arena header
// lies at 09FFh, its block (program segment prefix first) runs from 0A00h to
// A000h, 38,400 paragraphs (600 KiB). Once the stub has shrunk its own block
// to 1,024 paragraphs, one free block of 37,375 paragraphs (598,000 bytes)
// follows it: 40,960 - 2,560 - 1,024 - 1 for the new arena header.
constexpr uint16_t PROGRAM_SEGMENT = 0x0A00;
constexpr uint16_t MEMORY_TOP_SEGMENT = 0xA000;
constexpr uint16_t RESIDENT_SHRINK_PARAGRAPHS = 1024;
constexpr uint16_t DEFAULT_FREE_PARAGRAPHS =
    MEMORY_TOP_SEGMENT - PROGRAM_SEGMENT - RESIDENT_SHRINK_PARAGRAPHS - 1;  // 37,375

// DOS's FILES=20: handles 0 to 4 are the standard devices, files get 5 to 19.
constexpr uint16_t HANDLE_TABLE_SIZE = 20;
constexpr uint16_t FIRST_FILE_HANDLE = 5;

// Sets up the whole layer as DOS would before starting the program: memory
// and the program's block, the program segment prefix with the command tail
// from argv[1..], the handle table and the console. freeParagraphs is the
// text of SFXSTUB_FREE_PARAGRAPHS (or null): see parseFreeParagraphs.
// SIGXFSZ is ignored from here on, so that a file-size limit comes out as a
// short write, as a full disk does on DOS. Tests call it again to start over.
void initialise(int argc, const char* const* argv, const char* freeParagraphs);

// ---- memory ------------------------------------------------------------------

// Resets the address space: one arena, the program's, from PROGRAM_SEGMENT up
// to a top chosen so that, after the program shrinks its block to 1,024
// paragraphs, exactly freeAfterResize paragraphs are free in one block.
void initialiseMemory(uint16_t freeAfterResize);

// SFXSTUB_FREE_PARAGRAPHS: decimal digits only (no sign, no blanks), a value
// from 0 to DEFAULT_FREE_PARAGRAPHS. Anything else, or no setting at all,
// gives false, and the caller keeps the default: a machine cannot be given
// more than its 640 KiB.
bool parseFreeParagraphs(const char* setting, uint16_t& paragraphs);

// ---- the program segment prefix ----------------------------------------------

constexpr uint16_t COMMAND_TAIL_CAPACITY = 126;  // bytes of text between 81h and the CR

// Fills the 128 bytes from PSP:80h: the length byte, then argv[1..argc-1]
// joined by one blank (no blank before the first), cut at 126 bytes, then CR.
// Returns the length stored at 80h.
uint8_t buildCommandTail(int argc, const char* const* argv, uint8_t* area);

// ---- files -------------------------------------------------------------------

// The DOS error code for a host errno value (the one table of the layer).
uint16_t dosErrorFromErrno(int error);

// Turns a DOS path into a host path in hostPath (size bytes). Returns 0, or
// the DOS error code when the path cannot be named on the host.
uint16_t translatePath(const char* dosPath, char* hostPath, size_t size);

// A create over an existing name writes a new file beside it, which takes
// the name once the member file is closed and kept: the next file service
// after the close, or termination, renames it over the name; a delete of the
// name before that drops it and leaves the old file (host_replacement.cpp).
// Settles a new file that waits now; nothing when none waits. Tests call it
// to see a closed member under its name.
void settleReplacement();

// The bytes of member-file writes gathered into one host write: 512 KiB
// where the writer thread may run in this process (it is made at the first
// write-out), else 1 MiB (host_gathered_writes.cpp).
uint32_t gatheringSize();

// Closes every file of the handle table and leaves only the standard devices
// (0 to 4) open, as at start-up.
void resetHandles();

// ---- console -----------------------------------------------------------------


// Console output goes to outputFd, key input comes from inputFd; every byte
// is shown as the one rule for archive text shows it on screen.
void initialiseConsole(int inputFd, int outputFd, display::Screen screen);


// Writes out what displayCharacter has collected.
void flushConsole();

// Gives the terminal back the mode it had before the key read that changed
// it; nothing when no read has the terminal changed. Termination calls it.
// Async-signal-safe.
void restoreTerminal();

// Writes out what displayCharacter has collected, from a signal handler:
// nothing when the signal came in the middle of a flush. Async-signal-safe.
void flushConsoleFromSignal();

// ---- interruption --------------------------------------------------------------

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT that the stub
// runs under (a signal the program was started with ignored stays ignored).
// On such a signal the terminal mode is put back, the console output
// collected so far is written, the member file being written (created and
// not yet closed) is closed and deleted, as a failed member is, and the
// signal is raised again with its default action: the process ends by the
// signal, which a shell shows as 128 + its number. The stub's main calls it;
// tests that only call services do not.
void installInterruptCleanup();

// Closes and deletes the member file being written, if there is one: what
// the signal handlers do. Async-signal-safe.
void discardMemberInProgress();

// ---- fault injection (the test copy of the stub only) ---------------------------

// Whether this build has the fault setting: the test copy of the stub
// (sfxstub-test) and the library the tests link do; build/bin/sfxstub does
// not, and its services have no fault hooks at all.
#ifndef SFXSTUB_FAULTS
#define SFXSTUB_FAULTS 0
#endif
constexpr bool FAULTS_BUILT_IN = SFXSTUB_FAULTS != 0;

// SFXSTUB_FAULT makes one DOS service fail, so that tests can reach every
// error path of the stub. The setting is a kind and decimal numbers, joined
// by colons:
//   read:OFFSET:CODE    every read (3Fh) of a file opened with 3Dh (the
//                       stub's own file) that would deliver the byte at file
//                       offset OFFSET fails with DOS error CODE and delivers
//                       nothing, as a bad sector does
//   write:OFFSET:CODE   every write (40h) to a file made with 3Ch (a member
//                       file) that would put a byte at file offset OFFSET of
//                       that file fails with CODE and writes nothing; the
//                       offset is counted in each member file on its own
//   short:OFFSET        every write to a member file that would put a byte
//                       at OFFSET or beyond stores the bytes before OFFSET
//                       only and answers with that smaller count and no
//                       error, as a full disk does
//   create:NUMBER:CODE  the NUMBERth create request (3Ch), counted from 1,
//                       fails with CODE and creates nothing
//   open:NUMBER:CODE    the NUMBERth open request (3Dh) fails with CODE
//   seek:NUMBER:CODE    the NUMBERth move of a file pointer from the start
//                       (42h, method 0) fails with CODE and leaves the
//                       pointer where it was; position requests (method 1)
//                       are never failed and not counted
//   allocate:NUMBER:CODE  the NUMBERth allocation request (48h) fails with
//                       CODE and tells of no free block at all
//   resize:NUMBER:CODE  the NUMBERth resize request (4Ah) fails with CODE
//                       and leaves the block as it was
//   stamp:NUMBER:CODE   the NUMBERth set-date-and-time request (5701h) fails
//                       with CODE and leaves the file's times
//   close:NUMBER:CODE   the NUMBERth close request (3Eh) fails with CODE;
//                       the file is closed and its handle free all the same
//   delete:NUMBER:CODE  the NUMBERth delete request (41h) fails with CODE
//                       and deletes nothing
// OFFSET is 0 to 4,294,967,295, NUMBER 1 to 4,294,967,295, CODE 1 to 65,535;
// digits only, no sign, no blanks. A setting that does not have this form is
// ignored, and the stub's main says so on standard error (never on standard
// output, which stays the DOS program's); an empty one is no setting.
enum class FaultKind : uint8_t {
    NONE, READ, WRITE, SHORT_WRITE, CREATE, OPEN, SEEK, ALLOCATE, RESIZE, STAMP, CLOSE, DELETE
};

struct FaultSetting {
    FaultKind kind;
    uint32_t place;  // READ, WRITE, SHORT_WRITE: a file offset; the others: a request number
    uint16_t code;   // the DOS error code; unused by SHORT_WRITE
};

// The setting's text into fault; false (and fault untouched) when it is
// malformed. Null is no setting: false as well.
bool parseFault(const char* setting, FaultSetting& fault);

// The stub's main: arms the setting's fault; a malformed setting arms
// nothing and is reported on standard error, an unset or empty one arms
// nothing and says nothing.
void armFaultSetting(const char* setting);

// Arms fault (FaultKind::NONE disarms) and starts its request count afresh.
// initialise disarms.
void armFault(const FaultSetting& fault);

// The services' one test of the hot path: whether any fault is armed.
extern FaultKind armedFault;

// For the counted kinds (all but READ, WRITE and SHORT_WRITE): counts this
// request of kind and tells whether it is the one to fail, with the code in
// code.
bool countedFaultHits(FaultKind kind, uint16_t& code);

// For READ and WRITE: whether a request of kind for count bytes from file
// position onwards would reach the faulty byte (before end, the file's size,
// for a read), with the code in code.
bool rangeFaultHits(FaultKind kind, uint32_t position, uint32_t count, uint32_t end, uint16_t& code);

// For SHORT_WRITE: how many of count bytes from position may be written.
uint16_t shortWriteAllows(uint32_t position, uint16_t count);

// The services' hook for the counted kinds: false, and no code at all, in a
// build without the fault setting.
bool requestFaults(FaultKind kind, uint16_t& code);
inline bool requestFails(FaultKind kind, uint16_t& code) {
    if constexpr (FAULTS_BUILT_IN) return armedFault != FaultKind::NONE && requestFaults(kind, code);
    else return false;
}

}  // namespace host
