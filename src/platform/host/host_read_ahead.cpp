// The read-ahead of the host's file services. Small reads of a file are
// served from one buffer, as DOS serves them from its disk buffers, so that
// reading a file byte by byte does not cost a system call per byte. The
// buffer belongs to one handle at a time; while it holds bytes, that handle's
// host position is ahead of its DOS position by the bytes not yet delivered.
// A move of its pointer that lands inside the bytes held (a position request,
// the forward scan's move back behind a rejected candidate) only moves the
// delivery point. Any other move, its close, and every write or create on any
// handle give the buffer up first (dropReadAhead), so the bytes in it are
// never older than the last write of this process.

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/host_handles.h"

namespace {

constexpr uint16_t READ_AHEAD_SIZE = 4096;
constexpr uint16_t NO_OWNER = 0xFFFF;
constexpr int64_t UNKNOWN_PLACE = -1;

struct ReadAhead {
    uint16_t owner;
    uint16_t next;  // first byte not yet delivered
    uint16_t end;
    // The DOS position of bytes[0]; found by the first move that asks and
    // carried on to the next fill, so that it costs one system call at most.
    int64_t windowStart;
};
ReadAhead readAhead = {NO_OWNER, 0, 0, UNKNOWN_PLACE};
// Apart from the fields, so that it stays zero-filled data that takes no room
// in the program file.
uint8_t readAheadBytes[READ_AHEAD_SIZE];

}  // namespace

namespace host {

void resetReadAhead() {
    readAhead.owner = NO_OWNER;
    readAhead.next = readAhead.end = 0;
    readAhead.windowStart = UNKNOWN_PLACE;
}

void dropReadAhead() {
    if (readAhead.owner != NO_OWNER && readAhead.next < readAhead.end)
        lseek(handles[readAhead.owner].fd, -static_cast<off_t>(readAhead.end - readAhead.next), SEEK_CUR);
    resetReadAhead();
}

bool ownsReadAhead(uint16_t handle) { return readAhead.owner == handle; }

uint16_t undeliveredReadAhead(uint16_t handle) {
    return readAhead.owner == handle ? static_cast<uint16_t>(readAhead.end - readAhead.next) : 0;
}

bool moveWithinReadAhead(const HandleEntry& entry, uint8_t method, int32_t distance, dos::SeekResult& result) {
    if (method != dos::SEEK_FROM_START && method != dos::SEEK_FROM_CURRENT) return false;
    if (readAhead.windowStart == UNKNOWN_PLACE) {
        const off_t hostPosition = lseek(entry.fd, 0, SEEK_CUR);  // the end of the bytes held
        if (hostPosition < 0) return false;
        readAhead.windowStart = static_cast<int64_t>(hostPosition) - readAhead.end;
    }
    const int64_t current = readAhead.windowStart + readAhead.next;
    const int64_t target = method == dos::SEEK_FROM_START ? static_cast<int64_t>(static_cast<uint32_t>(distance))
                                                          : current + distance;
    if (target < readAhead.windowStart || target > readAhead.windowStart + readAhead.end) return false;
    if (target > 0xFFFFFFFFLL) return false;
    readAhead.next = static_cast<uint16_t>(target - readAhead.windowStart);
    result = dos::SeekResult{false, 0, static_cast<uint32_t>(target)};
    return true;
}

ssize_t readDirect(const HandleEntry& entry, uint8_t* target, uint16_t count) {
    uint16_t done = 0;
    while (done < count) {
        const ssize_t got = read(entry.fd, target + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return -1;
        }
        if (got == 0) break;
        done = static_cast<uint16_t>(done + got);
        if (!entry.regularFile) break;  // a device or pipe: what has come
    }
    return done;
}

dos::DosResult readThroughReadAhead(uint16_t handle, const HandleEntry& entry, uint8_t* target, uint16_t count) {
    uint16_t done = 0;
    if (readAhead.owner == handle) {
        const uint16_t held = static_cast<uint16_t>(readAhead.end - readAhead.next);
        done = held < count ? held : count;
        memcpy(target, readAheadBytes + readAhead.next, done);
        readAhead.next = static_cast<uint16_t>(readAhead.next + done);
        if (done == count) return dos::DosResult{false, done};
        // Used up: the host position is the DOS position again.
    }
    // A fill right behind a used-up window of this handle starts where it ended.
    const int64_t fillStart = readAhead.owner == handle && readAhead.windowStart != UNKNOWN_PLACE
                                  ? readAhead.windowStart + readAhead.end
                                  : UNKNOWN_PLACE;
    dropReadAhead();
    const uint16_t wanted = static_cast<uint16_t>(count - done);
    if (wanted >= READ_AHEAD_SIZE) {
        const ssize_t got = readDirect(entry, target + done, wanted);
        if (got < 0)
            return done > 0 ? dos::DosResult{false, done} : dos::DosResult{true, dosErrorFromErrno(errno)};
        return dos::DosResult{false, static_cast<uint16_t>(done + got)};
    }
    const ssize_t got = readDirect(entry, readAheadBytes, READ_AHEAD_SIZE);
    if (got < 0) return done > 0 ? dos::DosResult{false, done} : dos::DosResult{true, dosErrorFromErrno(errno)};
    readAhead.owner = handle;
    readAhead.end = static_cast<uint16_t>(got);
    readAhead.windowStart = fillStart;
    const uint16_t taken = readAhead.end < wanted ? readAhead.end : wanted;
    memcpy(target + done, readAheadBytes, taken);
    readAhead.next = taken;
    return dos::DosResult{false, static_cast<uint16_t>(done + taken)};
}

}  // namespace host
