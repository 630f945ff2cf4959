// `sfxkit create -m lzw9` as a whole command (reading the file, encoding,
// checking the packed data by decoding it again, writing the self-extracting
// file) against `compress -b13 -c file > file.Z`, on 25 MB each of real text,
// real binaries and repetitive text; the two commands of a pair alternate,
// and the median of the pairs' ratios is taken. Sizes: the member's packed
// bytes against compress's file. With the path of another build's sfxkit as its argument,
// that build's create runs in the same rounds (with this build's stub), for
// a before and after under the same load.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/records.h"
#include "corpus.h"
#include "timing.h"

namespace {

constexpr size_t CORPUS_SIZE = 25u << 20;
constexpr int RUNS = 7;
constexpr char COMPRESS[] = "/usr/bin/compress";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "create_bench: %s\n", why.c_str());
    std::exit(1);
}

// The packed size of the one member of a self-extracting file made by
// sfxkit create: the file is the stub, the member's header, its packed
// bytes and the end record.
size_t packedSizeOf(const bench::fs::path& sfx) {
    const size_t stub = bench::fs::file_size(bench::stubPath());
    return bench::fs::file_size(sfx) - stub - sizeof(MemberHeader) - 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::fs::exists(COMPRESS)) fail("compress is needed (Debian: ncompress)");
    const std::string other = argc > 1 ? argv[1] : "";
    const std::vector<bench::NamedInput> bodies = bench::speedInputs(CORPUS_SIZE);
    std::printf("sfxkit create -m lzw9 vs compress -b13 -c > file, median of %d alternated pairs, time: the median of their ratios\n", RUNS);
    std::printf("data        create     compress   time    packed      compress -b13  size%s\n",
                other.empty() ? "" : "      other build  time");
    for (const bench::NamedInput& body : bodies) {
        const bench::fs::path dir = bench::freshBenchDir("create-" + body.name);
        bench::writeFile(dir / "INPUT", body.content);
        const auto createOnce = [&](const std::string& sfxkit, const char* out) {
            bench::fs::remove(dir / out);
            return bench::timeRun({sfxkit, "create", "-q", "-m", "lzw9", "--stub", bench::stubPath(), out, "INPUT"},
                                  dir);
        };
        std::vector<double> otherTimes;
        std::vector<double> compressTimes;
        const auto compressOnce = [&] {
            // The other build goes with compress, so that each round runs the
            // three in turn.
            if (!other.empty()) otherTimes.push_back(createOnce(other, "OTHER.EXE"));
            compressTimes.push_back(bench::timeRun({COMPRESS, "-b13", "-c", "INPUT"}, dir, dir / "INPUT.Z"));
            return compressTimes.back();
        };
        const bench::AlternatedPairs times =
            bench::alternatedPairs(RUNS, [&] { return createOnce(bench::sfxkitPath(), "OUT.EXE"); }, compressOnce);
        const size_t packed = packedSizeOf(dir / "OUT.EXE");
        const size_t theirSize = bench::fs::file_size(dir / "INPUT.Z");
        std::printf("%-10s  %7.3f s  %7.3f s  %5.2fx  %10zu  %10zu     %6.4fx", body.name.c_str(), times.first,
                    times.second, times.ratio, packed, theirSize,
                    static_cast<double>(packed) / static_cast<double>(theirSize));
        if (!other.empty()) {
            std::printf("  %7.3f s  %5.2fx", bench::median(otherTimes), bench::medianOfRatios(otherTimes, compressTimes));
        }
        std::printf("\n");
    }
    return 0;
}
