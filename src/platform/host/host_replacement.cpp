// Replacing an existing file on the host. DOS's create (3Ch) truncates an
// existing file in place, so a member that then fails (its CRC, a full disk,
// an interruption) and is deleted takes the old file with it, and a hard link
// at the member's path gets the file it shares rewritten. Here a create over
// an existing name writes a new file beside it instead, under a hidden name
// in the same folder, and the name goes over to it only once the member is
// kept:
// - the stub closes a member file and deletes it when it failed: a delete of
//   the name while its replacement waits removes the new file and leaves the
//   old one as it was;
// - any other file service after the close, and termination, settle the
//   replacement: it is renamed over the old name, which replaces that name
//   (a hard link's other names, a link's target, keep what they had);
// - a signal deletes the new file, written or waiting, as a failed member is.
// The new file takes the old one's permission bits.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/host_handles.h"

namespace {

// Host paths are at most this long (as in host_files.cpp).
constexpr size_t HOST_PATH_SIZE = 1024;

enum class Stage : uint8_t {
    NONE,     // no replacement
    WRITING,  // the new file is open on handle
    WAITING,  // closed: the next service settles it, a delete of target drops it
};

struct Replacement {
    Stage stage;
    uint16_t handle;
    char target[HOST_PATH_SIZE];
    char written[HOST_PATH_SIZE];
};

Replacement replacement = {Stage::NONE, 0, {0}, {0}};

// folder/.name.PID-TRY beside target; false when it does not fit.
bool hiddenNameBeside(const char* target, unsigned attempt, char (&name)[HOST_PATH_SIZE]) {
    const char* slash = strrchr(target, '/');
    const size_t folderLength = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
    char tag[32];
    char* end = tag + sizeof tag;
    *--end = '\0';
    for (unsigned value = attempt;; value /= 10) {
        *--end = static_cast<char>('0' + value % 10);
        if (value < 10) break;
    }
    *--end = '-';
    for (unsigned long value = static_cast<unsigned long>(getpid());; value /= 10) {
        *--end = static_cast<char>('0' + value % 10);
        if (value < 10) break;
    }
    *--end = '.';
    const char* base = target + folderLength;
    if (folderLength + 1 + strlen(base) + strlen(end) + 1 > sizeof name) return false;
    memcpy(name, target, folderLength);
    name[folderLength] = '.';
    strcpy(name + folderLength + 1, base);
    strcat(name, end);
    return true;
}

mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

namespace host {

int createReplacement(const char* target, const struct stat& existing) {
    settleReplacement();
    char written[HOST_PATH_SIZE];
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        if (!hiddenNameBeside(target, attempt, written)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // Armed before the file exists, so that a signal never leaves it behind.
        trackMemberFile(written);
        fd = open(written, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        const int error = errno;
        forgetMemberFile();
        errno = error;
        if (error != EEXIST && error != EINTR) return -1;
    }
    const mode_t mode = S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : creationMode();
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        unlink(written);
        forgetMemberFile();
        errno = error;
        return -1;
    }
    replacement.stage = Stage::WRITING;
    replacement.handle = 0;
    strcpy(replacement.target, target);
    strcpy(replacement.written, written);
    return fd;
}

void replacementEntered(uint16_t handle) { replacement.handle = handle; }

void replacementAbandoned() {
    if (replacement.stage == Stage::NONE) return;
    unlink(replacement.written);
    replacement.stage = Stage::NONE;
    forgetMemberFile();
}

bool closingReplacement(uint16_t handle) {
    if (replacement.stage != Stage::WRITING || replacement.handle != handle) return false;
    replacement.stage = Stage::WAITING;
    memberFileClosedWaiting();
    return true;
}

void settleReplacement() {
    if (replacement.stage != Stage::WAITING) return;
    replacement.stage = Stage::NONE;
    // In one folder the rename cannot fail for want of room; should it fail
    // all the same, the old file stays rather than a stray new one.
    if (rename(replacement.written, replacement.target) != 0) unlink(replacement.written);
    forgetMemberFile();
}

bool dropReplacement(const char* target) {
    if (replacement.stage != Stage::WAITING || strcmp(replacement.target, target) != 0) return false;
    replacementAbandoned();
    return true;
}

}  // namespace host
