// Prints what the benchmark corpus holds on this machine, so that figures
// elsewhere can be read against it.
#include <cstdio>

#include "corpus.h"

int main() {
    const size_t size = 25u << 20;
    std::printf("text:   %zu bytes\n", bench::realText(size).size());
    std::printf("binary: %zu bytes\n", bench::realBinary(size).size());
    std::printf("repetitive: %zu bytes\n", bench::repetitiveText(size).size());
    return 0;
}
