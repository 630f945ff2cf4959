#pragma once
// The handle table of the host's file services, shared by the services
// (host_files.cpp), the read-ahead (host_read_ahead.cpp) and the fault hooks
// (host_faults.cpp). Nothing outside src/platform/host includes this header.

#include <errno.h>
#include <stdint.h>
#include <sys/types.h>

#include "dos/int21.h"
#include "platform/host/host.h"

namespace host {

// How a handle came to be: the faults of SFXSTUB_FAULT tell the stub's own
// file (opened) from member files (created).
enum class HandleOrigin : uint8_t { DEVICE, OPENED, CREATED };

struct HandleEntry {
    bool open;
    int fd;             // -1 for the auxiliary and printer devices (3 and 4)
    bool readable;
    bool writable;
    bool regularFile;   // reads of other files end at the first short read
    HandleOrigin origin;
};

extern HandleEntry handles[HANDLE_TABLE_SIZE];

// ---- the read-ahead (host_read_ahead.cpp) --------------------------------------

// Forgets the read-ahead buffer without touching any descriptor (start-up).
void resetReadAhead();

// Gives the buffer up, putting its owner's host position back where its DOS
// position is. Every write, create, close of the owner and move outside the
// bytes held calls it first.
void dropReadAhead();

// Whether handle owns the buffer.
bool ownsReadAhead(uint16_t handle);

// The bytes the buffer holds for handle and has not delivered yet (0 when
// handle does not own it): its host position is ahead of its DOS position by
// that many.
uint16_t undeliveredReadAhead(uint16_t handle);

// A move of the owner's pointer (from the start or the current position) to
// a place inside the bytes held: the delivery point moves, nothing else.
// False when the place lies outside them, or cannot be told.
bool moveWithinReadAhead(const HandleEntry& entry, uint8_t method, int32_t distance, dos::SeekResult& result);

// 3Fh's reading of a regular file: small reads through the buffer, large
// ones straight from the descriptor.
dos::DosResult readThroughReadAhead(uint16_t handle, const HandleEntry& entry, uint8_t* target, uint16_t count);

// Reads straight from the descriptor until count bytes, the end of the file
// or an error; bytes already read are delivered and an error then shows on
// the next read. Returns the count, or -1 with errno when nothing came.
ssize_t readDirect(const HandleEntry& entry, uint8_t* target, uint16_t count);

// ---- gathered writes to member files (host_gathered_writes.cpp) ----------------

// Whether 40h to this handle is gathered: a regular file the stub created.
bool gathersWrites(const HandleEntry& entry);

// 40h's writing to such a handle: true with the result when the bytes are
// gathered, or when a failed write-out (one that makes room for them, or one
// met earlier) answers for this call; false when they are to go out at once
// (no room could be reserved for them), what was gathered being out.
bool gatherWrite(uint16_t handle, const uint8_t* source, uint16_t count, dos::DosResult& result);

// Writes out what is gathered for handle (nothing when it has nothing); what
// goes wrong is held for its next write or close. Called before 5701h, a
// move of its pointer, a read of it and its close.
void writeOutGathered(uint16_t handle);

// The same for whichever handle has bytes gathered (the end of the process).
void writeOutAllGathered();

// A failure held for handle, as a DOS error (write fault for a short write),
// or 0; forgotten once taken (3Eh).
uint16_t takeHeldWriteError(uint16_t handle);

// The bytes gathered for handle and not written out yet: its DOS position is
// its host position plus these. Waits first for a write-out of handle's that
// is going on, so that its host position stands still.
uint32_t gatheredBytes(uint16_t handle);

// Forgets everything gathered or held (start-up).
void resetGatheredWrites();

// ---- the writer thread (host_writer_thread.cpp) --------------------------------

// What writing a stretch met: the bytes written, and the host error (errno)
// that stopped it short, or 0 (all written, or a write that took nothing).
struct WriteOutcome {
    uint32_t written;
    int error;
};

// Whether the stretch failed, rather than came up short: nothing written and
// an error other than a full disk or the file-size limit.
inline bool writeFailed(const WriteOutcome& outcome) {
    const int error = outcome.error;
    return outcome.written == 0 && error != 0 && error != ENOSPC && error != EFBIG && error != EDQUOT;
}

// Writes count bytes to fd, going on after short writes and interruptions,
// until all are out, a write takes nothing or one fails.
WriteOutcome writeFully(int fd, const uint8_t* data, uint32_t count);

// Starts writeFully(fd, data, count): on the writer thread, which leaves
// this one to go on, where such a thread can run, else at once. Until
// finishWrite, data stays untouched, nothing more is started and nothing
// uses fd's host position.
void startWrite(int fd, const uint8_t* data, uint32_t count);

// Waits for the write started last and gives its outcome.
WriteOutcome finishWrite();

// Whether writes go to the writer thread in this process: whether it may
// run here (the thread itself is made at the first startWrite).
bool writesBeside();

// ---- the member file being written (host_interrupt.cpp) ------------------------

// Called by 3Ch just before the host file is made, so that no moment leaves
// a made file unknown to the signal handlers.
void trackMemberFile(const char* hostPath);

// The create made the file (fd) and entered it as handle.
void memberFileOpened(int fd, uint16_t handle);

// The create failed, or the table was reset: no member file is being written.
void forgetMemberFile();

// 3Eh calls it before closing handle: a closed member file is no longer the
// signal handlers' to delete.
void handleClosing(uint16_t handle);

// A replaced member file was closed and waits to be settled or dropped: the
// signal handlers still delete it (its descriptor is closed).
void memberFileClosedWaiting();

// ---- replacing an existing file (host_replacement.cpp) --------------------------

// 3Ch over an existing name (existing is its lstat): makes the new file
// beside target and returns its descriptor, or -1 with errno. Settles a
// replacement still waiting first.
int createReplacement(const char* target, const struct stat& existing);

// The new file was entered as handle.
void replacementEntered(uint16_t handle);

// The new file could not be entered in the table: it is deleted.
void replacementAbandoned();

// 3Eh calls it before closing handle: true when handle is the new file,
// which then waits for the next service.
bool closingReplacement(uint16_t handle);

// 41h of target while its new file waits: the new file is deleted and the
// old one stays. False when nothing waits for target.
bool dropReplacement(const char* target);

// ---- fault hooks (host_faults.cpp, in the test copy of the stub only) ----------

// SFXSTUB_FAULT's read fault: only the stub's own file has bad bytes.
bool readFaults(uint16_t handle, const HandleEntry& entry, uint16_t count, uint16_t& code);

// SFXSTUB_FAULT's write faults, on member files only: a failed write (true,
// with code), or a write cut short (count lowered).
bool writeFaults(uint16_t handle, const HandleEntry& entry, uint16_t& count, uint16_t& code);

// The services' hooks: false, and no code at all, in a build without the
// fault setting.
inline bool readFails(uint16_t handle, const HandleEntry& entry, uint16_t count, uint16_t& code) {
    if constexpr (FAULTS_BUILT_IN) return armedFault != FaultKind::NONE && readFaults(handle, entry, count, code);
    else return false;
}
inline bool writeFails(uint16_t handle, const HandleEntry& entry, uint16_t& count, uint16_t& code) {
    if constexpr (FAULTS_BUILT_IN) return armedFault != FaultKind::NONE && writeFaults(handle, entry, count, code);
    else return false;
}

}  // namespace host
