#include "cli/interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>

namespace cli {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<const char*> interruptedTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

bool installed = false;

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : CLEANUP_SIGNALS) sigaddset(&set, signalNumber);
    return set;
}

// Every cleanup signal is held while this runs (the handler's mask), so a
// second one, such as the copy `timeout` sends to the whole process group,
// waits until the file is gone. The default action is put back only here,
// with the signals held: with SA_RESETHAND the kernel resets it before the
// mask is in place, and a second signal of the same kind in that moment
// ended sfxkit before the file was removed. The signal raised again is
// delivered once the handler returns and ends the program as the caller
// expects. unlink, sigaction and raise are safe in a handler.
void removeTemporaryAndDie(int signalNumber) {
    const char* path = interruptedTemporary.load();
    if (path != nullptr) ::unlink(path);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
}

}  // namespace

void installInterruptCleanup() {
    if (installed) return;
    installed = true;
    for (int signalNumber : CLEANUP_SIGNALS) {
        struct sigaction previous;
        // A signal ignored when sfxkit started (nohup) stays ignored.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporaryAndDie;
        action.sa_mask = cleanupSignalSet();
        action.sa_flags = 0;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void setInterruptedTemporary(const char* path) { interruptedTemporary.store(path); }

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = cleanupSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
