// Writes to a member file gathered into larger host writes.
//
// The stub writes a member in pieces of at most 65,024 bytes; the host
// takes them much faster in requests of about 1 MiB. So the bytes written to
// a member file (a regular file the stub created) are gathered here and
// written out when the next piece would not fit, before the file's time is
// set (5701h), before a move of its pointer or a read of it, at its close
// and at the end of the process.
//
// Each 40h answers at once. So that a full disk or the file-size limit
// still answers the very write that meets it, with the count that fits, a
// piece is gathered only once the host has set room aside for it (the
// blocks reserved, the file's size untouched) and it ends within the
// process's file-size limit; any other piece, and any piece on a file
// system that cannot reserve, goes out at once after what was gathered
// before it, as without gathering. Room is set aside a gathering's worth
// ahead (1 MiB), or for the piece alone where that much cannot be had, and
// what the file did not fill is given back when its bytes are all out
// (before 5701h, a move, a read, the close), so that the file takes no more
// room than its bytes. A host error or a short write met when
// gathered bytes go out all the same is held and answers the next write to
// that handle (the error, or a count of 0 for a short write) or else its
// close (the error, or write fault for a short write), as DOS's own
// buffered writes report them; the bytes of that write-out are dropped.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host/host_handles.h"

namespace host {

namespace {

constexpr uint32_t GATHER_SIZE = 1u << 20;
constexpr uint16_t NO_OWNER = 0xFFFF;

// What a write-out met, held for the owner's next write or close.
enum class Held : uint8_t { NOTHING, SHORT_WRITE, ERROR };

// Zero-filled data: the stub file does not grow by the buffer.
uint8_t gathered[GATHER_SIZE];
uint32_t gatheredCount = 0;
uint16_t owner = NO_OWNER;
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

// The gathered bytes to the owner's descriptor; what goes wrong is held.
void writeOut() {
    if (owner == NO_OWNER) return;
    const uint16_t handle = owner;
    const uint32_t count = gatheredCount;
    owner = NO_OWNER;
    gatheredCount = 0;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = write(handles[handle].fd, gathered + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && done == 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
            hold(handle, Held::ERROR, dosErrorFromErrno(errno));
            return;
        }
        if (put <= 0) {
            hold(handle, Held::SHORT_WRITE, 0);
            return;
        }
        done += static_cast<uint32_t>(put);
    }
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
    const off_t hostPosition = lseek(fd, 0, SEEK_CUR);
    if (hostPosition < 0) return false;
    const uint64_t start = static_cast<uint64_t>(hostPosition) + (owner == handle ? gatheredCount : 0);
    const uint64_t end = start + count;
    if (reservedFor == handle && end <= reservedEnd) return true;
    const uint64_t limit = fileSizeLimit();
    if (end > limit) return false;
    if (reservedFor != handle) {
        writeOut();
        giveBackRoom();
    }
    reservedFor = handle;
    reservedEnd = start;
    const uint64_t ahead = start + GATHER_SIZE < limit ? start + GATHER_SIZE : limit;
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
    if (owner != handle || !gathering || gatheredCount + count > GATHER_SIZE) writeOut();
    if (heldFor == handle) {
        const Held what = held;
        heldFor = NO_OWNER;
        held = Held::NOTHING;
        result = what == Held::ERROR ? dos::DosResult{true, heldCode} : dos::DosResult{false, 0};
        return true;
    }
    if (!gathering) return false;
    owner = handle;
    memcpy(gathered + gatheredCount, source, count);
    gatheredCount += count;
    result = dos::DosResult{false, count};
    return true;
}

void writeOutGathered(uint16_t handle) {
    if (owner == handle) writeOut();
    if (reservedFor == handle) giveBackRoom();
}

void writeOutAllGathered() {
    writeOut();
    giveBackRoom();
}

uint16_t takeHeldWriteError(uint16_t handle) {
    if (heldFor != handle) return 0;
    const Held what = held;
    heldFor = NO_OWNER;
    held = Held::NOTHING;
    return what == Held::ERROR ? heldCode : static_cast<uint16_t>(dos::DOS_ERROR_WRITE_FAULT);
}

uint32_t gatheredBytes(uint16_t handle) { return owner == handle ? gatheredCount : 0; }

void resetGatheredWrites() {
    owner = NO_OWNER;
    gatheredCount = 0;
    heldFor = NO_OWNER;
    held = Held::NOTHING;
    reservedFor = NO_OWNER;
    reservedEnd = 0;
    askedEnd = 0;
}

}  // namespace host
