// Writes to a member file gathered into larger host writes.
//
// The stub writes a member in pieces of at most 65,024 bytes; the host
// takes them much faster in requests of hundreds of KiB. So the bytes
// written to a member file (a regular file the stub created) are gathered
// here, in two gatherings of 512 KiB: when the next piece would not fit,
// the full one starts going out on the writer thread (host_writer_thread.cpp)
// and the other gathers meanwhile; where that thread does not run, in one
// gathering of 1 MiB, written out at once when full. Everything is
// out before the file's time is set (5701h), before a move of its pointer
// or a read of it, at its close and at the end of the process, the last
// bytes then written by the stub's own thread, which waits for them.
//
// Each 40h answers at once. So that a full disk or the file-size limit
// still answers the very write that meets it, with the count that fits, a
// piece is gathered only once the host has set room aside for it (the
// blocks reserved, the file's size untouched) and it ends within the
// process's file-size limit; any other piece, and any piece on a file
// system that cannot reserve, goes out at once after everything before it,
// as without gathering. Room is set aside as far ahead as the file already
// reaches, up to 4 MiB, or for the piece alone where that much cannot be
// had: a file of a few KiB, the most common member, gets room for its bytes
// only, since finding megabytes and giving them back cost the file system
// far more than the file's write, and a growing file gets its reservations
// seldom (each waits for a write-out of that file going on). What the file
// did not fill is given back when its bytes are all out (before 5701h, a
// move, a read, the close), so that the file takes no more room than its
// bytes.
//
// A host error or a short write met when a gathering goes out all the same
// is settled when that write-out is waited for (the next gathering full,
// 5701h, a move, a read, the close): it is held and answers the write
// being made then, or the next write to that handle (the error, or a count
// of 0 for a short write), or else its close (the error, or write fault
// for a short write), as DOS's own buffered writes report them; the bytes
// of that write-out, and those gathered behind it, are dropped.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host/host_handles.h"

namespace host {

namespace {

// A gathering's size where the writer thread runs: one gathers while the
// other's bytes go out. Where it does not, one gathering takes the room of
// both, since larger host writes are faster.
constexpr uint32_t GATHER_SIZE = 1u << 19;
// Room is set aside at most this far ahead of the gathered bytes.
constexpr uint32_t RESERVE_AHEAD = 1u << 22;
constexpr uint16_t NO_OWNER = 0xFFFF;

// What a write-out met, held for the owner's next write or close.
enum class Held : uint8_t { NOTHING, SHORT_WRITE, ERROR };

// Zero-filled data: the stub file does not grow by the room.
uint8_t gatherRoom[2 * GATHER_SIZE];
uint8_t* filling = gatherRoom;  // the gathering that fills
uint32_t fillingSize = GATHER_SIZE;  // its size, set at start-up (gatheringSize)
uint32_t gatheredCount = 0;
uint16_t owner = NO_OWNER;
// The write-out going on (host_writer_thread.cpp), or made and not yet
// settled: whose, how many bytes, and where that handle's host position
// stands once they are out.
uint16_t goingOutFor = NO_OWNER;
uint32_t goingOutCount = 0;
uint64_t goingOutEnd = 0;
uint16_t heldFor = NO_OWNER;
Held held = Held::NOTHING;
uint16_t heldCode = 0;
// The room set aside past the end of reservedFor's file, up to reservedEnd;
// a reservation that failed may still have set some aside up to askedEnd.
uint16_t reservedFor = NO_OWNER;
uint64_t reservedEnd = 0;
uint64_t askedEnd = 0;

void hold(uint16_t handle, Held what, uint16_t code) {
    heldFor = handle;
    held = what;
    heldCode = code;
}

// A write-out of count bytes for handle that stopped short is held, and
// what handle has gathered since is dropped with it.
void settle(uint16_t handle, uint32_t count, WriteOutcome outcome) {
    if (outcome.written == count) return;
    if (writeFailed(outcome))
        hold(handle, Held::ERROR, dosErrorFromErrno(outcome.error));
    else
        hold(handle, Held::SHORT_WRITE, 0);
    if (owner == handle) {
        owner = NO_OWNER;
        gatheredCount = 0;
    }
}

// Waits for the write-out going on, if any, and settles what it met.
void finishWriteOut() {
    if (goingOutFor == NO_OWNER) return;
    const uint16_t handle = goingOutFor;
    goingOutFor = NO_OWNER;
    settle(handle, goingOutCount, finishWrite());
}

// The gathered bytes start going out, after the write-out before them;
// where they go to the writer thread, the other half of the room gathers
// meanwhile.
void writeOut() {
    finishWriteOut();
    if (owner == NO_OWNER) return;
    const uint16_t handle = owner;
    const int fd = handles[handle].fd;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    goingOutFor = handle;
    goingOutCount = gatheredCount;
    goingOutEnd = static_cast<uint64_t>(position < 0 ? 0 : position) + gatheredCount;
    startWrite(fd, filling, gatheredCount);
    // Two gatherings take turns where the writer thread runs; one where not.
    filling = fillingSize == GATHER_SIZE && filling == gatherRoom ? gatherRoom + GATHER_SIZE : gatherRoom;
    owner = NO_OWNER;
    gatheredCount = 0;
}

// Everything gathered goes out now, on this thread, after the write-out
// before it: where the caller waits for the bytes anyway, handing them to
// the writer thread would only add its wake-up, tens of microseconds for
// each file.
void writeOutNow() {
    finishWriteOut();
    if (owner == NO_OWNER) return;
    const uint16_t handle = owner;
    const uint32_t count = gatheredCount;
    owner = NO_OWNER;
    gatheredCount = 0;
    settle(handle, count, writeFully(handles[handle].fd, filling, count));
}

// The process's file-size limit.
uint64_t fileSizeLimit() {
    struct rlimit value {};
    if (getrlimit(RLIMIT_FSIZE, &value) != 0 || value.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<uint64_t>(value.rlim_cur);
}

bool reserve(int fd, uint64_t start, uint64_t count) {
    int reserved;
    do {
        reserved = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start), static_cast<off_t>(count));
    } while (reserved != 0 && errno == EINTR);
    return reserved == 0;
}

// The room set aside and not filled goes back: the file is cut to its own
// size, which drops the blocks past its end. Called with its bytes all out.
void giveBackRoom() {
    if (reservedFor == NO_OWNER) return;
    const int fd = handles[reservedFor].fd;
    const uint64_t askedTo = askedEnd;
    reservedFor = NO_OWNER;
    reservedEnd = 0;
    askedEnd = 0;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const off_t size = lseek(fd, 0, SEEK_END);
    if (position < 0 || size < 0) return;
    if (static_cast<uint64_t>(size) < askedTo) {
        while (ftruncate(fd, size) != 0 && errno == EINTR) {
        }
    }
    lseek(fd, position, SEEK_SET);
}

// Whether the host has room set aside for count more bytes of handle's
// file after those gathered.
bool roomReserved(uint16_t handle, uint16_t count) {
    const int fd = handles[handle].fd;
    const off_t hostPosition = goingOutFor == handle ? static_cast<off_t>(goingOutEnd) : lseek(fd, 0, SEEK_CUR);
    if (hostPosition < 0) return false;
    const uint64_t start = static_cast<uint64_t>(hostPosition) + (owner == handle ? gatheredCount : 0);
    const uint64_t end = start + count;
    if (reservedFor == handle && end <= reservedEnd) return true;
    const uint64_t limit = fileSizeLimit();
    if (end > limit) return false;
    if (reservedFor != handle) {
        writeOutNow();
        giveBackRoom();
    }
    reservedFor = handle;
    reservedEnd = start;
    // As far ahead as the file already reaches, up to RESERVE_AHEAD: a file
    // of a few KiB is not given megabytes to find and give back.
    const uint64_t reach = start < RESERVE_AHEAD ? start : RESERVE_AHEAD;
    const uint64_t wanted = start + reach < limit ? start + reach : limit;
    const uint64_t ahead = wanted > end ? wanted : end;
    if (ahead > askedEnd) askedEnd = ahead;
    if (ahead > end && reserve(fd, start, ahead - start)) {
        reservedEnd = ahead;
        return true;
    }
    if (!reserve(fd, start, count)) return false;
    reservedEnd = end;
    return true;
}

}  // namespace

bool gathersWrites(const HandleEntry& entry) { return entry.origin == HandleOrigin::CREATED && entry.regularFile; }

bool gatherWrite(uint16_t handle, const uint8_t* source, uint16_t count, dos::DosResult& result) {
    const bool gathering = count > 0 && roomReserved(handle, count);
    if (owner != handle || !gathering || gatheredCount + count > fillingSize) writeOut();
    // A piece not gathered goes out at once, after everything before it.
    if (!gathering) finishWriteOut();
    if (heldFor == handle) {
        const Held what = held;
        heldFor = NO_OWNER;
        held = Held::NOTHING;
        result = what == Held::ERROR ? dos::DosResult{true, heldCode} : dos::DosResult{false, 0};
        return true;
    }
    if (!gathering) return false;
    owner = handle;
    memcpy(filling + gatheredCount, source, count);
    gatheredCount += count;
    result = dos::DosResult{false, count};
    return true;
}

void writeOutGathered(uint16_t handle) {
    if (owner == handle || goingOutFor == handle) writeOutNow();
    if (reservedFor == handle) giveBackRoom();
}

void writeOutAllGathered() {
    writeOutNow();
    giveBackRoom();
}

uint16_t takeHeldWriteError(uint16_t handle) {
    if (heldFor != handle) return 0;
    const Held what = held;
    heldFor = NO_OWNER;
    held = Held::NOTHING;
    return what == Held::ERROR ? heldCode : static_cast<uint16_t>(dos::DOS_ERROR_WRITE_FAULT);
}

uint32_t gatheredBytes(uint16_t handle) {
    if (goingOutFor == handle) finishWriteOut();
    return owner == handle ? gatheredCount : 0;
}

uint32_t gatheringSize() { return writesBeside() ? GATHER_SIZE : 2 * GATHER_SIZE; }

void resetGatheredWrites() {
    if (goingOutFor != NO_OWNER) finishWrite();
    goingOutFor = NO_OWNER;
    owner = NO_OWNER;
    gatheredCount = 0;
    heldFor = NO_OWNER;
    held = Held::NOTHING;
    reservedFor = NO_OWNER;
    reservedEnd = 0;
    askedEnd = 0;
    filling = gatherRoom;
    fillingSize = gatheringSize();
}

}  // namespace host
