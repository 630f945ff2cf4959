#pragma once
// How many threads the packer may keep busy at once.

namespace pack {

// The cores this process may run on: those of its affinity mask where the
// system tells them (a process pinned to two cores counts two), else all the
// machine's; 1 in the browser's build, which has one thread.
unsigned usableCores();

}  // namespace pack
