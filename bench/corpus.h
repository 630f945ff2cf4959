#pragma once
// Benchmark data made from files already on the machine, so that figures are
// measured on real text and real binaries rather than on synthetic patterns.
// The same machine gives the same bytes on every run: files are taken in
// sorted path order until the size is reached.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// Plain text (headers, documentation, licences): files without NUL bytes.
Bytes realText(size_t size);

// Executables and shared libraries.
Bytes realBinary(size_t size);

// Highly repetitive text: words of a small fixed vocabulary (16 words) in
// lines of 12, chosen by a fixed-seed generator, so that LZW strings grow
// long and decoders spend their time copying rather than reading codes.
Bytes repetitiveText(size_t size, uint32_t seed = 1);

// Bytes from a fixed-seed generator: incompressible.
Bytes randomBytes(size_t size, uint32_t seed = 1);

// The three inputs of the speed benchmarks, size bytes each: "text"
// (realText), "binary" (realBinary) and "repetitive" (repetitiveText).
struct NamedInput {
    std::string name;
    Bytes content;
};
std::vector<NamedInput> speedInputs(size_t size);

}  // namespace bench
