// DOS file services on the host: a DOS handle table over host descriptors,
// DOS paths, find-first, and file date and time (3Ch to 42h, 4Eh, 1Ah/2Fh,
// 5701h). The mechanisms woven through them live apart: the read-ahead in
// host_read_ahead.cpp, the member file the signal handlers delete in
// host_interrupt.cpp, the new file a create over an existing name writes
// (it takes the name only when the member is kept) in host_replacement.cpp, the test copy's faults in host_faults.cpp, the date
// and time words in dos_clock.cpp.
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
// - A create over an existing file or link never writes into it: the new
//   file is written beside it and replaces the name once the member is kept
//   (host_replacement.cpp), so a hard link's other names keep their data.
// - Names are used as given: the host's file names are case-sensitive.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dos/int21.h"
#include "platform/host/dos_clock.h"
#include "platform/host/host.h"
#include "platform/host/host_handles.h"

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
// Both fields in 16 bits: the host's errno values are small, and the table
// takes half the room.
struct ErrnoMapping {
    uint16_t error;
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

using host::HandleEntry;
using host::HandleOrigin;

constexpr HandleEntry CLOSED_HANDLE = {false, -1, false, false, false, HandleOrigin::DEVICE};

dos::FarPtr<uint8_t> diskTransferArea;

HandleEntry* entryFor(uint16_t handle) {
    if (handle >= host::HANDLE_TABLE_SIZE || !host::handles[handle].open) return nullptr;
    return &host::handles[handle];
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
        if (!host::handles[handle].open) return true;
    return false;
}

// A free handle for fd, or error 4 when the table is full (fd is then closed).
dos::DosResult enterHandle(int fd, bool readable, bool writable, HandleOrigin origin) {
    for (uint16_t handle = host::FIRST_FILE_HANDLE; handle < host::HANDLE_TABLE_SIZE; ++handle) {
        if (host::handles[handle].open) continue;
        struct stat status;
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        host::handles[handle] = HandleEntry{true, fd, readable, writable, regular, origin};
        return dos::DosResult{false, handle};
    }
    close(fd);
    return failure(dos::DOS_ERROR_TOO_MANY_OPEN_FILES);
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

HandleEntry handles[HANDLE_TABLE_SIZE];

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
    resetReadAhead();
    resetGatheredWrites();
    // As at termination: a new file that waits takes its name, one still
    // being written goes.
    settleReplacement();
    replacementAbandoned();
    forgetMemberFile();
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

}  // namespace host

namespace dos {

void setDiskTransferArea(FarPtr<uint8_t> area) { diskTransferArea = area; }

FarPtr<uint8_t> getDiskTransferArea() { return diskTransferArea; }

// 3Ch: creates the file, or replaces an existing one (see host_replacement.cpp),
// and opens it for reading and writing.
DosResult createFile(const char* path, uint16_t attribute) {
    host::dropReadAhead();
    host::settleReplacement();
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::CREATE, faultCode)) return failure(faultCode);
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(path, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);
    if ((attribute & (ATTRIBUTE_VOLUME_LABEL | ATTRIBUTE_DIRECTORY)) != 0) return failure(DOS_ERROR_ACCESS_DENIED);

    struct stat status;
    bool replacing = false;
    if (lstat(hostPath, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return failure(DOS_ERROR_ACCESS_DENIED);
        } else if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISLNK(status.st_mode)) {
            return failure(DOS_ERROR_ACCESS_DENIED);  // a pipe or socket is no file to fill
        } else if (S_ISREG(status.st_mode) && isReadOnly(status)) {
            return failure(DOS_ERROR_ACCESS_DENIED);
        }
        // A device is written as it is; a file or a link is replaced.
        replacing = !S_ISCHR(status.st_mode);
    }
    // DOS refuses before it makes anything when no handle is free.
    if (!hasFreeHandle()) return failure(DOS_ERROR_TOO_MANY_OPEN_FILES);
    if (replacing) {
        const int fd = host::createReplacement(hostPath, status);
        if (fd < 0) return failure(errorForPath(errno, hostPath));
        const DosResult entered = enterHandle(fd, true, true, HandleOrigin::CREATED);
        if (entered.carry) {
            host::replacementAbandoned();
            return entered;
        }
        host::memberFileOpened(fd, entered.value);
        host::replacementEntered(entered.value);
        return entered;
    }
    // A new read-only file is made without write bits; its handle still writes.
    const mode_t mode = (attribute & ATTRIBUTE_READ_ONLY) != 0 ? 0444 : 0666;
    host::trackMemberFile(hostPath);
    int fd;
    do {
        fd = open(hostPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        host::forgetMemberFile();
        return failure(errorForPath(error, hostPath));
    }
    const DosResult entered = enterHandle(fd, true, true, HandleOrigin::CREATED);
    if (entered.carry) host::forgetMemberFile();
    else host::memberFileOpened(fd, entered.value);
    return entered;
}

// 3Dh: opens an existing file; the low three bits of the mode are the access
// (0 read, 1 write, 2 both), the sharing bits above them mean nothing here.
DosResult openFile(const char* path, uint8_t accessMode) {
    host::settleReplacement();
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::OPEN, faultCode)) return failure(faultCode);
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
    if (fd < 0) return failure(errorForPath(errno, hostPath));
    return enterHandle(fd, access != ACCESS_WRITE, access != ACCESS_READ, HandleOrigin::OPENED);
}

// 3Eh. The handle is free afterwards even when the host reports an error.
DosResult closeFile(uint16_t handle) {
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (host::ownsReadAhead(handle)) host::dropReadAhead();
    // Gathered bytes go out while the file is still the member being written.
    host::writeOutGathered(handle);
    const uint16_t heldError = host::takeHeldWriteError(handle);
    host::settleReplacement();
    if (!host::closingReplacement(handle)) host::handleClosing(handle);
    const int fd = entry->fd;
    *entry = CLOSED_HANDLE;
    // A refused close frees the handle all the same.
    uint16_t faultCode = 0;
    const bool faulted = host::requestFails(host::FaultKind::CLOSE, faultCode);
    const DosResult closed = faulted ? failure(faultCode) : heldError != 0 ? failure(heldError) : DosResult{false, 0};
    // The standard devices stay open on the host: the console still uses them.
    if (handle < host::FIRST_FILE_HANDLE || fd < 0) return closed;
    if (close(fd) != 0 && errno != EINTR && !faulted) return failure(host::dosErrorFromErrno(errno));
    return closed;
}

// 3Fh: fewer bytes than asked for means the end of the file, not an error.
DosResult readFile(uint16_t handle, FarPtr<uint8_t> buffer, uint16_t count) {
    host::settleReplacement();
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (!entry->readable) return failure(DOS_ERROR_ACCESS_DENIED);
    if (entry->fd < 0) return DosResult{false, 0};
    if (handle == 0) host::flushConsole();
    host::writeOutGathered(handle);

    if (count == 0) return DosResult{false, 0};
    uint16_t faultCode = 0;
    if (host::readFails(handle, *entry, count, faultCode))
        return failure(faultCode);
    uint8_t* target = hostPointer(buffer);
    if (!entry->regularFile) {
        const ssize_t got = host::readDirect(*entry, target, count);
        if (got < 0) return failure(host::dosErrorFromErrno(errno));
        return DosResult{false, static_cast<uint16_t>(got)};
    }

    return host::readThroughReadAhead(handle, *entry, target, count);
}

// 40h: a write that comes up short (a full disk, the file-size limit) answers
// with the count written and no error, as DOS does; the caller decides what a
// short count means. A count of 0 writes nothing. Writes to member files are
// gathered (host_gathered_writes.cpp): a failure of the host's write then
// answers the next write or the close.
DosResult writeFile(uint16_t handle, FarPtr<const uint8_t> buffer, uint16_t count) {
    host::settleReplacement();
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    if (!entry->writable) return failure(DOS_ERROR_ACCESS_DENIED);
    if (entry->fd < 0) return DosResult{false, count};
    host::dropReadAhead();
    if (entry->fd == STDOUT_FILENO || entry->fd == STDERR_FILENO) host::flushConsole();
    uint16_t faultCode = 0;
    if (host::writeFails(handle, *entry, count, faultCode))
        return failure(faultCode);

    const uint8_t* source = hostPointer(buffer);
    DosResult gathered{};
    if (host::gathersWrites(*entry) && host::gatherWrite(handle, source, count, gathered)) return gathered;
    const host::WriteOutcome outcome = host::writeFully(entry->fd, source, count);
    if (host::writeFailed(outcome)) return failure(host::dosErrorFromErrno(outcome.error));
    return DosResult{false, static_cast<uint16_t>(outcome.written)};
}

// 41h: a directory, or a read-only file, is access denied as on DOS. The
// name of a replacement that waits keeps its old file: only the new one goes.
DosResult deleteFile(const char* path) {
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::DELETE, faultCode)) return failure(faultCode);
    char hostPath[HOST_PATH_SIZE];
    const uint16_t pathError = host::translatePath(path, hostPath, sizeof hostPath);
    if (pathError != 0) return failure(pathError);
    if (host::dropReplacement(hostPath)) return DosResult{false, 0};
    host::settleReplacement();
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
    host::settleReplacement();
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return SeekResult{true, DOS_ERROR_INVALID_HANDLE, 0};
    if (method > SEEK_FROM_END) return SeekResult{true, DOS_ERROR_INVALID_FUNCTION, 0};
    uint16_t faultCode = 0;
    if (method == SEEK_FROM_START && host::requestFails(host::FaultKind::SEEK, faultCode))
        return SeekResult{true, faultCode, 0};
    if (entry->fd < 0) return SeekResult{false, 0, 0};
    host::writeOutGathered(handle);
    if (host::ownsReadAhead(handle)) {
        SeekResult within{};
        if (host::moveWithinReadAhead(*entry, method, distance, within)) return within;
        host::dropReadAhead();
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
    host::settleReplacement();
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
        const host::DosStamp stamp = host::dosStampFromTime(status.st_mtime);
        putWord(area + FIND_TIME, stamp.time);
        putWord(area + FIND_DATE, stamp.date);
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
    host::settleReplacement();
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr) return failure(DOS_ERROR_INVALID_HANDLE);
    // Every byte is out before the time is set, so that the time stays.
    host::writeOutGathered(handle);
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::STAMP, faultCode)) return failure(faultCode);
    if (entry->fd < 0 || handle < host::FIRST_FILE_HANDLE) return DosResult{false, 0};
    switch (host::stampFile(entry->fd, host::DosStamp{date, time})) {
    case host::StampResult::SET:
        return DosResult{false, 0};
    case host::StampResult::NO_MOMENT:
        return failure(DOS_ERROR_INVALID_DATA);
    case host::StampResult::FAILED:
        break;
    }
    return failure(host::dosErrorFromErrno(errno));
}

// The same file when the path's directory entry and the open file are one
// inode. The entry itself is compared, not what a link points to: the create
// that would follow replaces a link and leaves its target alone.
bool namesOpenFile(const char* path, uint16_t handle) {
    host::settleReplacement();
    HandleEntry* entry = entryFor(handle);
    if (entry == nullptr || entry->fd < 0) return false;
    char hostPath[HOST_PATH_SIZE];
    if (host::translatePath(path, hostPath, sizeof hostPath) != 0) return false;
    struct stat named, opened;
    if (lstat(hostPath, &named) != 0 || fstat(entry->fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace dos
