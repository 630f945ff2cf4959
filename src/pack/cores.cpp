/*
 * Asks the platform for a core count, by the first means that answers.
 */
#include "pack/cores.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(__wasi__)
#include <thread>
#endif

namespace pack {

unsigned usableCores() {
#if defined(__wasi__)
    return 1;
#else
#if defined(__linux__)
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<unsigned>(CPU_COUNT(&mask));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    // 0 means the library cannot tell; 1 keeps callers single-threaded.
    return cores == 0 ? 1 : cores;
#endif
}

}  // namespace pack
