#include "cli/interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>

namespace cli {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<const char*> interruptedTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

bool installed = false;

// unlink is safe in a handler. SA_RESETHAND has put the default action back,
// so raising the signal again ends the program with it, as the caller expects.
void removeTemporaryAndDie(int signalNumber) {
    const char* path = interruptedTemporary.load();
    if (path != nullptr) ::unlink(path);
    ::raise(signalNumber);
}

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : CLEANUP_SIGNALS) sigaddset(&set, signalNumber);
    return set;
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
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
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
