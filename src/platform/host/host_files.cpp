// DOS file services on the host: a DOS handle table over host descriptors,
// DOS paths, find-first, and file date and time (3Ch to 42h, 4Eh, 1Ah/2Fh,
// 5701h).
//
// Conventions the services share:
// - Every path goes through translatePath, every host error through
//   dosErrorFromErrno; nothing else decides a path or an error code.
// - DOS's read-only attribute is a file without any write bit in its mode.
//   It is checked on the mode itself, not by asking the kernel, so that it
//   holds for root as well.
// - The host has symbolic links, DOS has none: a link is a name like any
//   file's. Find-first finds it (even when it points nowhere), create
//   replaces the link itself and never writes through it, delete removes it.
// - Names are used as given: the host's file names are case-sensitive.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dos/int21.h"
#include "platform/host/host.h"

namespace {

// DOS codes the layer produces beyond those the stub tells apart.
constexpr uint16_t DOS_ERROR_INVALID_ACCESS = 12;
constexpr uint16_t DOS_ERROR_INVALID_DATA = 13;
constexpr uint16_t DOS_ERROR_SEEK = 25;

// Host errno to DOS error code. Codes 1 to 5 are the ones the stub reports as
// "Could not open" and goes on; every other code goes through its error table
// and stops the walk with exit level 7, which is what an I/O error must do.
//   ENOENT                                 2 file not found (3 when the folder is missing; see missingName)
//   ENOTDIR ENAMETOOLONG ELOOP             3 path not found
//   EMFILE ENFILE                          4 too many open files
//   EACCES EPERM EROFS EISDIR ETXTBSY EBUSY EEXIST ENOTEMPTY
//                                          5 access denied
//   EBADF                                  6 invalid handle
//   ENOMEM                                 8 insufficient memory
//   EINVAL ESPIPE                          1 invalid function
//   ENOSPC EDQUOT EFBIG                   29 write fault (a write itself turns them into a short count)
//   EIO and everything else               31 general failure
struct ErrnoMapping {
    int error;
    uint16_t code;
};

constexpr ErrnoMapping ERRNO_TABLE[] = {
    {ENOENT, dos::DOS_ERROR_FILE_NOT_FOUND},
    {ENOTDIR, dos::DOS_ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, dos::DOS_ERROR_PATH_NOT_FOUND},
    {ELOOP, dos::DOS_ERROR_PATH_NOT_FOUND},
    {EMFILE, dos::DOS_ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, dos::DOS_ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, dos::DOS_ERROR_ACCESS_DENIED},
    {EPERM, dos::DOS_ERROR_ACCESS_DENIED},
    {EROFS, dos::DOS_ERROR_ACCESS_DENIED},
    {EISDIR, dos::DOS_ERROR_ACCESS_DENIED},
    {ETXTBSY, dos::DOS_ERROR_ACCESS_DENIED},
    {EBUSY, dos::DOS_ERROR_ACCESS_DENIED},
    {EEXIST, dos::DOS_ERROR_ACCESS_DENIED},
    {ENOTEMPTY, dos::DOS_ERROR_ACCESS_DENIED},
    {EBADF, dos::DOS_ERROR_INVALID_HANDLE},
    {ENOMEM, dos::DOS_ERROR_INSUFFICIENT_MEMORY},
    {EINVAL, dos::DOS_ERROR_INVALID_FUNCTION},
    {ESPIPE, dos::DOS_ERROR_INVALID_FUNCTION},
    {ENOSPC, dos::DOS_ERROR_WRITE_FAULT},
    {EDQUOT, dos::DOS_ERROR_WRITE_FAULT},
    {EFBIG, dos::DOS_ERROR_WRITE_FAULT},
    {EIO, dos::DOS_ERROR_GENERAL_FAILURE},
};

// Host paths are at most this long; longer ones are DOS error 3.
constexpr size_t HOST_PATH_SIZE = 1024;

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

constexpr HandleEntry CLOSED_HANDLE = {false, -1, false, false, false, HandleOrigin::DEVICE};

HandleEntry handles[host::HANDLE_TABLE_SIZE];

// The member file being written: made by createFile and not yet closed, so
// that a signal can delete it as a failed member is deleted. The handlers
// read these fields: the path is complete before memberArmed is set, and
// memberArmed is cleared before the file is closed. It is armed just before
// the host file is made, so that no moment leaves a made file unknown here.
char memberPath[HOST_PATH_SIZE];
volatile sig_atomic_t memberArmed = 0;
volatile sig_atomic_t memberFd = -1;
volatile sig_atomic_t memberHandle = -1;

void armMember(const char* hostPath) {
    memberArmed = 0;
    memberFd = -1;
    memberHandle = -1;
    strcpy(memberPath, hostPath);
    memberArmed = 1;
}

void disarmMember() {
    memberArmed = 0;
    memberFd = -1;
    memberHandle = -1;
}

dos::FarPtr<uint8_t> diskTransferArea;

// Small reads of a file are served from one read-ahead buffer, as DOS serves
// them from its disk buffers, so that reading a file byte by byte does not
// cost a system call per byte. The buffer belongs to one handle at a time;
// while it holds bytes, that handle's host position is ahead of its DOS
// position by the bytes not yet delivered. A move of its pointer that lands
// inside the bytes held (a position request, the forward scan's move back
// behind a rejected candidate) only moves the delivery point. Any other move,
// its close, and every write or create on any handle give the buffer up
// first (dropReadAhead), so the bytes in it are never older than the last
// write of this process.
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

// Puts the owner's host position back where its DOS position is.
void dropReadAhead() {
    if (readAhead.owner != NO_OWNER && readAhead.next < readAhead.end)
        lseek(handles[readAhead.owner].fd, -static_cast<off_t>(readAhead.end - readAhead.next), SEEK_CUR);
    readAhead.owner = NO_OWNER;
    readAhead.next = readAhead.end = 0;
    readAhead.windowStart = UNKNOWN_PLACE;
}

// A move of the owner's pointer (from the start or the current position) to
// a place inside the bytes held: the delivery point moves, nothing else.
// False when the place lies outside them, or cannot be told.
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

// Reads straight from the descriptor until count bytes, the end of the file
// or an error; bytes already read are delivered and an error then shows on
// the next read. Returns the count, or -1 with errno when nothing came.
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

HandleEntry* entryFor(uint16_t handle) {
    if (handle >= host::HANDLE_TABLE_SIZE || !handles[handle].open) return nullptr;
    return &handles[handle];
}

bool isReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// After ENOENT: DOS tells a missing name in an existing folder (2) from a
// missing folder (3).
uint16_t missingName(const char* hostPath) {
    char folder[HOST_PATH_SIZE];
    const char* slash = strrchr(hostPath, '/');
    if (slash == nullptr) return dos::DOS_ERROR_FILE_NOT_FOUND;
    size_t length = static_cast<size_t>(slash - hostPath);
    if (length == 0) length = 1;  // the root folder
    memcpy(folder, hostPath, length);
    folder[length] = '\0';
    struct stat status;
    if (stat(folder, &status) == 0 && S_ISDIR(status.st_mode)) return dos::DOS_ERROR_FILE_NOT_FOUND;
    return dos::DOS_ERROR_PATH_NOT_FOUND;
}

uint16_t errorForPath(int error, const char* hostPath) {
    return error == ENOENT ? missingName(hostPath) : host::dosErrorFromErrno(error);
}

dos::DosResult failure(uint16_t code) { return dos::DosResult{true, code}; }

bool hasFreeHandle() {
    for (uint16_t handle = host::FIRST_FILE_HANDLE; handle < host::HANDLE_TABLE_SIZE; ++handle)
        if (!handles[handle].open) return true;
    return false;
}

// A free handle for fd, or error 4 when the table is full (fd is then closed).
dos::DosResult enterHandle(int fd, bool readable, bool writable, HandleOrigin origin) {
    for (uint16_t handle = host::FIRST_FILE_HANDLE; handle < host::HANDLE_TABLE_SIZE; ++handle) {
        if (handles[handle].open) continue;
        struct stat status;
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        handles[handle] = HandleEntry{true, fd, readable, writable, regular, origin};
        return dos::DosResult{false, handle};
    }
    close(fd);
    return failure(dos::DOS_ERROR_TOO_MANY_OPEN_FILES);
}

// The DOS position of a handle: its host position less the read-ahead bytes
// not yet delivered.
uint64_t dosPosition(uint16_t handle, const HandleEntry& entry) {
    const off_t hostPosition = lseek(entry.fd, 0, SEEK_CUR);
    if (hostPosition < 0) return 0;
    const off_t held = readAhead.owner == handle ? readAhead.end - readAhead.next : 0;
    return static_cast<uint64_t>(hostPosition - held);
}

uint32_t clampTo32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// SFXSTUB_FAULT's read fault: only the stub's own file has bad bytes.
bool readFaults(uint16_t handle, const HandleEntry& entry, uint16_t count, uint16_t& code) {
    if (entry.origin != HandleOrigin::OPENED) return false;
    struct stat status;
    if (fstat(entry.fd, &status) != 0) return false;
    return host::rangeFaultHits(host::FaultKind::READ, clampTo32(dosPosition(handle, entry)), count,
                                clampTo32(static_cast<uint64_t>(status.st_size)), code);
}

// SFXSTUB_FAULT's write faults, on member files only: a failed write (true,
// with code), or a write cut short (count lowered).
bool writeFaults(uint16_t handle, const HandleEntry& entry, uint16_t& count, uint16_t& code) {
    if (entry.origin != HandleOrigin::CREATED) return false;
    const uint32_t position = clampTo32(dosPosition(handle, entry));
    if (host::rangeFaultHits(host::FaultKind::WRITE, position, count, 0xFFFFFFFFu, code)) return true;
    count = host::shortWriteAllows(position, count);
    return false;
}

// SFXSTUB_FAULT's counted faults: create, open, move, stamp, close, delete.
bool requestFaults(host::FaultKind kind, uint16_t& code) {
    return host::armedFault != host::FaultKind::NONE && host::countedFaultHits(kind, code);
}

// DOS date and time words from a host time, in local time. Times before 1980
// show as 1 January 1980, times after 2107 as its last second.
void dosDateTime(time_t when, uint16_t& date, uint16_t& time) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    if (local.tm_year > 207) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A host time from DOS date and time words read as local time; false when
// the words name no moment (month 0, 31 February, 24:00, 60 minutes, ...).
bool hostTime(uint16_t date, uint16_t time, time_t& when) {
    static const uint8_t DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int twoSeconds = time & 0x1F;
    if (month < 1 || month > 12 || day < 1) return false;
    const int monthDays = DAYS_IN_MONTH[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > monthDays || hour > 23 || minute > 59 || twoSeconds > 29) return false;
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = twoSeconds * 2;
    local.tm_isdst = -1;
    when = mktime(&local);
    return when != static_cast<time_t>(-1);
}

void putWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// DOS attribute bits of a directory entry.
constexpr uint8_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint8_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t ATTRIBUTE_SYSTEM = 0x04;
constexpr uint8_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;

// Offsets in the disk transfer area after a find.
constexpr size_t FIND_SEARCH_ATTRIBUTES = 0x0C;
constexpr size_t FIND_ATTRIBUTE = 0x15;
constexpr size_t FIND_TIME = 0x16;
constexpr size_t FIND_DATE = 0x18;
constexpr size_t FIND_SIZE = 0x1A;
constexpr size_t FIND_NAME = 0x1E;
constexpr size_t FIND_NAME_LENGTH = 12;  // 8.3 and the dot; a NUL follows

}  // namespace

namespace host {

uint16_t dosErrorFromErrno(int error) {
    for (const ErrnoMapping& mapping : ERRNO_TABLE)
        if (mapping.error == error) return mapping.code;
    return dos::DOS_ERROR_GENERAL_FAILURE;
}

// DOS paths: backslashes become slashes. The host has no drives, so a path
// that starts with a drive, "C:" or any other character before a colon, is
// DOS error 15 (invalid drive) whatever the letter. A colon anywhere else
// cannot be part of a DOS name: error 3. An empty path names nothing: 3.
uint16_t translatePath(const char* dosPath, char* hostPath, size_t size) {
    if (dosPath[0] == '\0') return dos::DOS_ERROR_PATH_NOT_FOUND;
    if (dosPath[1] == ':') return dos::DOS_ERROR_INVALID_DRIVE;
    size_t length = 0;
    for (const char* byte = dosPath; *byte != '\0'; ++byte) {
        if (*byte == ':') return dos::DOS_ERROR_PATH_NOT_FOUND;
        if (length + 1 >= size) return dos::DOS_ERROR_PATH_NOT_FOUND;
        hostPath[length++] = *byte == '\\' ? '/' : *byte;
    }
    hostPath[length] = '\0';
    return 0;
}

void resetHandles() {
    readAhead.owner = NO_OWNER;
    readAhead.next = readAhead.end = 0;
    readAhead.windowStart = UNKNOWN_PLACE;
    disarmMember();
    for (uint16_t handle = 0; handle < HANDLE_TABLE_SIZE; ++handle) {
        if (handles[handle].open && handle >= FIRST_FILE_HANDLE) close(handles[handle].fd);
        handles[handle] = CLOSED_HANDLE;
    }
    // stdin, stdout, stderr, the auxiliary device and the printer. The last
    // two have no host counterpart: they read nothing and swallow writes.
    handles[0] = HandleEntry{true, STDIN_FILENO, true, false, false, HandleOrigin::DEVICE};
    handles[1] = HandleEntry{true, STDOUT_FILENO, false, true, false, HandleOrigin::DEVICE};
    handles[2] = HandleEntry{true, STDERR_FILENO, false, true, false, HandleOrigin::DEVICE};
    handles[3] = HandleEntry{true, -1, true, true, false, HandleOrigin::DEVICE};
    handles[4] = HandleEntry{true, -1, false, true, false, HandleOrigin::DEVICE};
}

// Only async-signal-safe calls: close and unlink.
void discardMemberInProgress() {
    if (!memberArmed) return;
    memberArmed = 0;
    if (memberFd >= 0) close(memberFd);
    unlink(memberPath);
}

}  // namespace host

namespace dos {

void setDiskTransferArea(FarPtr<uint8_t> area) { diskTransferArea = area; }

FarPtr<uint8_t> getDiskTransferArea() { return diskTransferArea; }

// 3Ch: creates the file or truncates it, and opens it for reading and writing.
DosResult createFile(const char* path, uint16_t attribute) {
    dropReadAhead();
    uint16_t faultCode = 0;
    if (requestFaults(host::FaultKind::CREATE, faultCode)) return failure(faultCode);
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(path, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);
    if ((attribute & (ATTRIBUTE_VOLUME_LABEL | ATTRIBUTE_DIRECTORY)) != 0) return failure(DOS_ERROR_ACCESS_DENIED);

    struct stat status;
    if (lstat(hostPath, &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            // Replace the link, not what it points to.
            if (unlink(hostPath) != 0) return failure(errorForPath(errno, hostPath));
        } else if (S_ISDIR(status.st_mode)) {
            return failure(DOS_ERROR_ACCESS_DENIED);
        } else if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
            return failure(DOS_ERROR_ACCESS_DENIED);  // a pipe or socket is no file to fill
        } else if (isReadOnly(status)) {
            return failure(DOS_ERROR_ACCESS_DENIED);
        }
    }
    // DOS refuses before it makes anything when no handle is free.
    if (!hasFreeHandle()) return failure(DOS_ERROR_TOO_MANY_OPEN_FILES);
    // A new read-only file is made without write bits; its handle still writes.
    const mode_t mode = (attribute & ATTRIBUTE_READ_ONLY) != 0 ? 0444 : 0666;
    armMember(hostPath);
    int fd;
    do {
        fd = open(hostPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        disarmMember();
        return failure(errorForPath(error, hostPath));
    }
    memberFd = fd;
    const DosResult entered = enterHandle(fd, true, true, HandleOrigin::CREATED);
    if (entered.carry) disarmMember();
    else memberHandle = entered.value;
    return entered;
}

// 3Dh: opens an existing file; the low three bits of the mode are the access
// (0 read, 1 write, 2 both), the sharing bits above them mean nothing here.
DosResult openFile(const char* path, uint8_t accessMode) {
    uint16_t faultCode = 0;
    if (requestFaults(host::FaultKind::OPEN, faultCode)) return failure(faultCode);
    const uint8_t access = accessMode & 0x07;
    if (access > ACCESS_READ_WRITE) return failure(DOS_ERROR_INVALID_ACCESS);
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(path, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);

    struct stat status;
    if (stat(hostPath, &status) != 0) return failure(errorForPath(errno, hostPath));
    if (S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return failure(DOS_ERROR_ACCESS_DENIED);
    if (access != ACCESS_READ && isReadOnly(status)) return failure(DOS_ERROR_ACCESS_DENIED);

    const int flags = access == ACCESS_READ ? O_RDONLY : access == ACCESS_WRITE ? O_WRONLY : O_RDWR;
    int fd;
    do {
        fd = open(hostPath, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ETXTBSY && access == ACCESS_READ_WRITE) {
        // The host refuses to open a running program's file for writing, and
        // the stub opens its own file for reading and writing. It only reads
        // it, so it gets a read-only handle; a write through it is refused.
        fd = open(hostPath, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return enterHandle(fd, true, false, HandleOrigin::OPENED);
    }
    if (fd < 0) return failure(errorForPath(errno, hostPath));
    return enterHandle(fd, access != ACCESS_WRITE, access != ACCESS_READ, HandleOrigin::OPENED);
}

// 3Eh. The handle is free afterwards even when the host reports an error.
DosResult closeFile(uint16_t handle) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (readAhead.owner == handle) dropReadAhead();
    // A closed member file is no longer the signal handlers' to delete.
    if (memberHandle == handle) disarmMember();
    const int fd = entry->fd;
    *entry = CLOSED_HANDLE;
    // A refused close frees the handle all the same.
    uint16_t faultCode = 0;
    const bool faulted = requestFaults(host::FaultKind::CLOSE, faultCode);
    const DosResult closed = faulted ? failure(faultCode) : DosResult{false, 0};
    // The standard devices stay open on the host: the console still uses them.
    if (handle < host::FIRST_FILE_HANDLE || fd < 0) return closed;
    if (close(fd) != 0 && errno != EINTR && !faulted) return failure(host::dosErrorFromErrno(errno));
    return closed;
}

// 3Fh: fewer bytes than asked for means the end of the file, not an error.
DosResult readFile(uint16_t handle, FarPtr<uint8_t> buffer, uint16_t count) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (!entry->readable) return failure(DOS_ERROR_ACCESS_DENIED);
    if (entry->fd < 0) return DosResult{false, 0};
    if (handle == 0) host::flushConsole();

    if (count == 0) return DosResult{false, 0};
    uint16_t faultCode = 0;
    if (host::armedFault != host::FaultKind::NONE && readFaults(handle, *entry, count, faultCode))
        return failure(faultCode);
    uint8_t* target = hostPointer(buffer);
    if (!entry->regularFile) {
        const ssize_t got = readDirect(*entry, target, count);
        if (got < 0) return failure(host::dosErrorFromErrno(errno));
        return DosResult{false, static_cast<uint16_t>(got)};
    }

    uint16_t done = 0;
    if (readAhead.owner == handle) {
        const uint16_t held = static_cast<uint16_t>(readAhead.end - readAhead.next);
        done = held < count ? held : count;
        memcpy(target, readAheadBytes + readAhead.next, done);
        readAhead.next = static_cast<uint16_t>(readAhead.next + done);
        if (done == count) return DosResult{false, done};
        // Used up: the host position is the DOS position again.
    }
    // A fill right behind a used-up window of this handle starts where it ended.
    const int64_t fillStart = readAhead.owner == handle && readAhead.windowStart != UNKNOWN_PLACE
                                  ? readAhead.windowStart + readAhead.end
                                  : UNKNOWN_PLACE;
    dropReadAhead();
    const uint16_t wanted = static_cast<uint16_t>(count - done);
    if (wanted >= READ_AHEAD_SIZE) {
        const ssize_t got = readDirect(*entry, target + done, wanted);
        if (got < 0) return done > 0 ? DosResult{false, done} : failure(host::dosErrorFromErrno(errno));
        return DosResult{false, static_cast<uint16_t>(done + got)};
    }
    const ssize_t got = readDirect(*entry, readAheadBytes, READ_AHEAD_SIZE);
    if (got < 0) return done > 0 ? DosResult{false, done} : failure(host::dosErrorFromErrno(errno));
    readAhead.owner = handle;
    readAhead.end = static_cast<uint16_t>(got);
    readAhead.windowStart = fillStart;
    const uint16_t taken = readAhead.end < wanted ? readAhead.end : wanted;
    memcpy(target + done, readAheadBytes, taken);
    readAhead.next = taken;
    return DosResult{false, static_cast<uint16_t>(done + taken)};
}

// 40h: a write that comes up short (a full disk, the file-size limit) answers
// with the count written and no error, as DOS does; the caller decides what a
// short count means. A count of 0 writes nothing.
DosResult writeFile(uint16_t handle, FarPtr<const uint8_t> buffer, uint16_t count) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (!entry->writable) return failure(DOS_ERROR_ACCESS_DENIED);
    if (entry->fd < 0) return DosResult{false, count};
    dropReadAhead();
    if (entry->fd == STDOUT_FILENO || entry->fd == STDERR_FILENO) host::flushConsole();
    uint16_t faultCode = 0;
    if (host::armedFault != host::FaultKind::NONE && writeFaults(handle, *entry, count, faultCode))
        return failure(faultCode);

    const uint8_t* source = hostPointer(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t put = write(entry->fd, source + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (done > 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            return failure(host::dosErrorFromErrno(errno));
        }
        if (put == 0) break;
        done = static_cast<uint16_t>(done + put);
    }
    return DosResult{false, done};
}

// 41h: a directory, or a read-only file, is access denied as on DOS.
DosResult deleteFile(const char* path) {
    uint16_t faultCode = 0;
    if (requestFaults(host::FaultKind::DELETE, faultCode)) return failure(faultCode);
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(path, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);
    struct stat status;
    if (lstat(hostPath, &status) != 0) return failure(errorForPath(errno, hostPath));
    if (S_ISDIR(status.st_mode)) return failure(DOS_ERROR_ACCESS_DENIED);
    if (S_ISREG(status.st_mode) && isReadOnly(status)) return failure(DOS_ERROR_ACCESS_DENIED);
    if (unlink(hostPath) != 0) return failure(errorForPath(errno, hostPath));
    return DosResult{false, 0};
}

// 42h. From the start the distance is CX:DX taken as an unsigned 32-bit
// offset, as DOS takes it; from the current position or the end it is signed.
// A place beyond the end is fine; one before the start, or beyond 4 GiB, is
// a seek error and leaves the pointer where it was.
SeekResult moveFilePointer(uint16_t handle, uint8_t method, int32_t distance) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return SeekResult{true, DOS_ERROR_INVALID_HANDLE, 0};
    if (method > SEEK_FROM_END) return SeekResult{true, DOS_ERROR_INVALID_FUNCTION, 0};
    uint16_t faultCode = 0;
    if (method == SEEK_FROM_START && requestFaults(host::FaultKind::SEEK, faultCode))
        return SeekResult{true, faultCode, 0};
    if (entry->fd < 0) return SeekResult{false, 0, 0};
    if (readAhead.owner == handle) {
        SeekResult within{};
        if (moveWithinReadAhead(*entry, method, distance, within)) return within;
        dropReadAhead();
    }

    // The base is found without moving the pointer, so that a refused move
    // leaves it where it was.
    int64_t base = 0;
    if (method == SEEK_FROM_CURRENT) {
        const off_t current = lseek(entry->fd, 0, SEEK_CUR);
        if (current < 0) return SeekResult{true, host::dosErrorFromErrno(errno), 0};
        base = current;
    } else if (method == SEEK_FROM_END) {
        struct stat status;
        if (fstat(entry->fd, &status) != 0) return SeekResult{true, host::dosErrorFromErrno(errno), 0};
        base = status.st_size;
    }
    const int64_t target =
        method == SEEK_FROM_START ? static_cast<int64_t>(static_cast<uint32_t>(distance)) : base + distance;
    if (target < 0 || target > 0xFFFFFFFFLL) return SeekResult{true, DOS_ERROR_SEEK, 0};
    const off_t placed = lseek(entry->fd, static_cast<off_t>(target), SEEK_SET);
    if (placed < 0) return SeekResult{true, host::dosErrorFromErrno(errno), 0};
    return SeekResult{false, 0, static_cast<uint32_t>(placed)};
}

// 4Eh. The pattern is taken literally (the stub passes plain names). DOS's
// matching rule for the attribute mask: plain files are always found; hidden
// and system ones only when the mask has their bit; directories only with
// 10h. A host name that starts with a dot counts as hidden. Links are names
// of their own (dangling ones too) and are found as plain files.
DosResult findFirst(const char* pattern, uint16_t attributes) {
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(pattern, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);
    struct stat status;
    if (lstat(hostPath, &status) != 0) return failure(errorForPath(errno, hostPath));

    const char* slash = strrchr(hostPath, '/');
    const char* name = slash == nullptr ? hostPath : slash + 1;
    uint8_t attribute = 0;
    if (S_ISDIR(status.st_mode)) {
        attribute = ATTRIBUTE_DIRECTORY;
    } else {
        attribute = ATTRIBUTE_ARCHIVE;
        if (!S_ISLNK(status.st_mode) && isReadOnly(status)) attribute |= ATTRIBUTE_READ_ONLY;
    }
    if (name[0] == '.') attribute |= ATTRIBUTE_HIDDEN;
    const uint8_t restricting = attribute & (ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY);
    if ((restricting & ~attributes) != 0) return failure(DOS_ERROR_FILE_NOT_FOUND);

    uint8_t* area = hostPointer(diskTransferArea);
    if (area != nullptr) {
        memset(area, 0, DISK_TRANSFER_AREA_SIZE);
        area[FIND_SEARCH_ATTRIBUTES] = static_cast<uint8_t>(attributes);
        area[FIND_ATTRIBUTE] = attribute;
        uint16_t date, time;
        dosDateTime(status.st_mtime, date, time);
        putWord(area + FIND_TIME, time);
        putWord(area + FIND_DATE, date);
        const uint32_t size = status.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(status.st_size);
        putWord(area + FIND_SIZE, static_cast<uint16_t>(size));
        putWord(area + FIND_SIZE + 2, static_cast<uint16_t>(size >> 16));
        for (size_t i = 0; i < FIND_NAME_LENGTH && name[i] != '\0'; ++i) area[FIND_NAME + i] = static_cast<uint8_t>(name[i]);
    }
    return DosResult{false, 0};
}

// 5701h: the DOS words, read as local time, become the file's modification
// and access time. DOS itself stores whatever words it is given; a host file
// cannot carry a month 0 or a 25th hour, so words that name no moment leave
// the file's times as they are and answer with carry and error 13 (invalid
// data) instead of a made-up time.
DosResult setFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    uint16_t faultCode = 0;
    if (requestFaults(host::FaultKind::STAMP, faultCode)) return failure(faultCode);
    if (entry->fd < 0 || handle < host::FIRST_FILE_HANDLE) return DosResult{false, 0};
    time_t when;
    if (!hostTime(date, time, when)) return failure(DOS_ERROR_INVALID_DATA);
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (futimens(entry->fd, times) != 0) return failure(host::dosErrorFromErrno(errno));
    return DosResult{false, 0};
}

// The same file when the path's directory entry and the open file are one
// inode. The entry itself is compared, not what a link points to: the create
// that would follow replaces a link and leaves its target alone.
bool namesOpenFile(const char* path, uint16_t handle) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr || entry->fd < 0) return false;
    char hostPath[HOST_PATH_SIZE];
    if (host::translatePath(path, hostPath, sizeof hostPath) != 0) return false;
    struct stat named, opened;
    if (lstat(hostPath, &named) != 0 || fstat(entry->fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace dos
