#pragma once
// How many threads the packer may keep busy at once.

#include <cstddef>

namespace pack {

// Inputs from this size are worth a thread of their own: below it, starting
// the thread costs more than the work it takes over.
constexpr size_t WORTH_A_THREAD_FROM = 256 * 1024;

// The cores this process may run on: those of its affinity mask where the
// system tells them (a process pinned to two cores counts two), else all the
// machine's; 1 in the browser's build, which has one thread.
unsigned usableCores();

}  // namespace pack
