/*
 * Builds the benchmark inputs in two ways: by joining files found under fixed system folders, or
 * from a seeded generator. For the first, paths are collected and sorted, then read one by one,
 * filtered by content and appended until the size is reached. Such a body comes out shorter than
 * asked when the folders hold too little, while generated ones have exactly the requested size.
 */
#include "corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace bench {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> regularFilesUnder(const std::vector<std::string>& roots) {
    std::vector<fs::path> files;
    for (const std::string& root : roots) {
        // With an error code instead of exceptions, a missing root is skipped, and a failure while
        // advancing ends the walk of that root only.
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // is_regular_file follows links, so without the second test a library and the links to
            // it would be taken as several copies.
            if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the choice of files repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that can't be opened gives an empty result, which both filters below refuse.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool looksLikeText(const Bytes& bytes) {
    return !bytes.empty() && std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

bool looksLikeElf(const Bytes& bytes) {
    return bytes.size() > 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

template <typename Accept>
Bytes gather(const std::vector<std::string>& roots, size_t size, Accept accept) {
    Bytes out;
    out.reserve(size);
    for (const fs::path& path : regularFilesUnder(roots)) {
        if (out.size() >= size) break;
        const Bytes bytes = readFile(path);
        if (!accept(bytes)) continue;
        // The last file is cut to fit: with 90 of 100 bytes filled, a file of 30 gives 10. The
        // check at the top of the loop keeps the subtraction from wrapping.
        out.insert(out.end(), bytes.begin(), bytes.begin() + std::min(bytes.size(), size - out.size()));
    }
    return out;
}

}  // namespace

Bytes realText(size_t size) {
    return gather({"/usr/include", "/usr/share/doc", "/usr/share/common-licenses"}, size, looksLikeText);
}

Bytes realBinary(size_t size) {
    return gather({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, size, looksLikeElf);
}

Bytes repetitiveText(size_t size, uint32_t seed) {
    static const char* const VOCABULARY[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on",
    };
    constexpr size_t WORDS = sizeof VOCABULARY / sizeof VOCABULARY[0];
    std::mt19937 generator(seed);
    Bytes out;
    // The longest word and its separator take 5 bytes, so the loop overshoots by at most 4 and the
    // buffer never reallocates; resize then trims the excess, perhaps inside a word.
    out.reserve(size + 16);
    unsigned wordsOnLine = 0;
    while (out.size() < size) {
        const char* word = VOCABULARY[generator() % WORDS];
        out.insert(out.end(), word, word + std::char_traits<char>::length(word));
        const bool lineEnds = ++wordsOnLine == 12;
        out.push_back(lineEnds ? '\n' : ' ');
        if (lineEnds) wordsOnLine = 0;
    }
    out.resize(size);
    return out;
}

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes out(size);
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(generator() >> 24);
    return out;
}

std::vector<NamedInput> speedInputs(size_t size) {
    return {{"text", realText(size)}, {"binary", realBinary(size)}, {"repetitive", repetitiveText(size)}};
}

}  // namespace bench
