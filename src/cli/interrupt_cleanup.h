#pragma once
// While a file is being written under a temporary name, SIGINT, SIGTERM and
// SIGHUP first remove that file, then end sfxkit as they would have anyway,
// so that an interrupted command leaves no partial file behind.

#include <signal.h>

namespace cli {

// Installs the handlers once; later calls do nothing.
void installInterruptCleanup();

// The temporary file a signal removes from now on; nullptr for none. The
// text must stay unchanged until it is replaced or cleared.
void setInterruptedTemporary(const char* path);

// Holds the three signals back for its lifetime, so that none arrives between
// a temporary file's creation and its registration.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace cli
