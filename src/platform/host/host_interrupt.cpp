// Interruption on the host: the one set of signal handlers of the stub's
// process, and the member file being written that they delete. The file
// services tell this file when a member file is made and closed
// (host_handles.h); nothing else here is touched by them.

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/host_handles.h"

namespace {

// Host paths are at most this long (as in host_files.cpp).
constexpr size_t HOST_PATH_SIZE = 1024;

// The member file being written: made by createFile and not yet closed, so
// that a signal can delete it as a failed member is deleted. The handlers
// read these fields: the path is complete before memberArmed is set, and
// memberArmed is cleared before the file is closed.
char memberPath[HOST_PATH_SIZE];
volatile sig_atomic_t memberArmed = 0;
volatile sig_atomic_t memberFd = -1;
volatile sig_atomic_t memberHandle = -1;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The member being written is deleted first, as for a failed member, then
// the terminal and the console are put in order, and the signal ends the
// process with its default action. Only async-signal-safe calls.
void cleanUpAndRaise(int signalNumber) {
    host::discardMemberInProgress();
    host::restoreTerminal();
    host::flushConsoleFromSignal();
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signalNumber);
}

}  // namespace

namespace host {

void trackMemberFile(const char* hostPath) {
    memberArmed = 0;
    memberFd = -1;
    memberHandle = -1;
    // Copied by hand: strncpy would bring 200 bytes of the C library into the
    // stub, and fill the rest of the 1,024 bytes with zeros besides.
    size_t length = 0;
    for (; length < sizeof memberPath - 1 && hostPath[length] != '\0'; ++length) memberPath[length] = hostPath[length];
    memberPath[length] = '\0';
    memberArmed = 1;
}

void memberFileOpened(int fd, uint16_t handle) {
    memberFd = fd;
    memberHandle = handle;
}

void forgetMemberFile() {
    memberArmed = 0;
    memberFd = -1;
    memberHandle = -1;
}

void handleClosing(uint16_t handle) {
    if (memberHandle == handle) forgetMemberFile();
}

void memberFileClosedWaiting() {
    memberFd = -1;
    memberHandle = -1;
}

// Only async-signal-safe calls: close and unlink.
void discardMemberInProgress() {
    if (!memberArmed) return;
    memberArmed = 0;
    if (memberFd >= 0) close(memberFd);
    unlink(memberPath);
}

void installInterruptCleanup() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = cleanUpAndRaise;
    sigemptyset(&action.sa_mask);
    // Every cleanup signal waits while one handler runs, so that two of them
    // do not delete the member at once.
    for (const int signalNumber : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : CLEANUP_SIGNALS) {
        struct sigaction previous;
        if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;  // ignored stays ignored (nohup)
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace host
