// Packed sizes: each file of samples/ and a few MB of real text and
// binaries, packed by the built sfxkit with every method alone and with best,
// beside `compress -b13` and `gzip -9` on the same bytes. Prints a Markdown
// table (bytes; the lzw8 column names the ceiling chosen, the best column
// the method kept).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive/records.h"
#include "corpus.h"
#include "timing.h"

namespace {

using bench::fs::path;

struct Input {
    std::string name;  // the member name too: an 8.3 name
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> readAll(const path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Input> inputs() {
    std::vector<Input> result;
    std::vector<path> samples;
    // samples/ beside bench/, where this file stands.
    for (const auto& entry : bench::fs::directory_iterator(path(__FILE__).parent_path().parent_path() / "samples"))
        samples.push_back(entry.path());
    std::sort(samples.begin(), samples.end());
    for (const path& sample : samples) result.push_back({sample.filename().string(), readAll(sample)});
    result.push_back({"TEXT4M.TXT", bench::realText(4u << 20)});
    result.push_back({"BIN4M.BIN", bench::realBinary(4u << 20)});
    result.push_back({"RANDOM1M", bench::randomBytes(1u << 20)});
    return result;
}

struct Packed {
    uint32_t size;
    std::string method;  // the method kept, "lzw8/12" with its ceiling
};

std::string methodLabel(const std::vector<uint8_t>& archive) {
    switch (archive[1]) {
    case METHOD_STORED:
        return "stored";
    case METHOD_RUNLENGTH:
        return "rle";
    case METHOD_LZW_RUNLENGTH:
        return "lzw8/" + std::to_string(archive[MEMBER_HEADER_SIZE]);
    case METHOD_LZW13:
        return "lzw9";
    default:
        return "adaptive";
    }
}

// The first member of a plain archive that sfxkit made with one method.
Packed packWith(const path& dir, const Input& input, const std::string& method) {
    const path archive = dir / (method + ".sfa");
    bench::timeRun({bench::sfxkitPath(), "create", "-q", "--plain", "--method", method, archive.string(), input.name},
                   dir);
    const std::vector<uint8_t> bytes = readAll(archive);
    MemberHeader header;
    std::memcpy(&header, bytes.data(), MEMBER_HEADER_SIZE);
    return {header.packedSize, methodLabel(bytes)};
}

bool found(const char* program) { return ::access(program, X_OK) == 0; }

// The size of what an outside program writes for the file; nothing when the
// program is missing.
std::optional<uintmax_t> outsideSize(const path& dir, const std::vector<std::string>& argv) {
    if (!found(argv[0].c_str())) return std::nullopt;
    const path output = dir / "outside.out";
    bench::timeRun(argv, dir, output);
    return bench::fs::file_size(output);
}

std::string cell(std::optional<uintmax_t> size) { return size ? std::to_string(*size) : "n/a"; }

}  // namespace

int main() {
    const char* const methods[] = {"stored", "rle", "lzw8", "lzw9", "adaptive", "best"};
    std::printf("| file | size | stored | rle | lzw8 | lzw9 | adaptive | best | compress -b13 | gzip -9 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|---:|---:|\n");
    for (const Input& input : inputs()) {
        const path dir = bench::freshBenchDir("sizes");
        bench::writeFile(dir / input.name, input.bytes);
        std::printf("| %s | %zu", input.name.c_str(), input.bytes.size());
        for (const char* method : methods) {
            const Packed packed = packWith(dir, input, method);
            const bool named = std::strcmp(method, "best") == 0 || std::strcmp(method, "lzw8") == 0;
            std::printf(" | %u%s%s", packed.size, named ? " " : "", named ? packed.method.c_str() : "");
        }
        const auto compressed = outsideSize(dir, {"/usr/bin/compress", "-f", "-b13", "-c", input.name});
        const auto gzipped = outsideSize(dir, {"/usr/bin/gzip", "-9", "-n", "-c", input.name});
        std::printf(" | %s | %s |\n", cell(compressed).c_str(), cell(gzipped).c_str());
        std::fflush(stdout);
    }
    return 0;
}
