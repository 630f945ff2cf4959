// An archive of many small members, the shape most DOS archives have: 300
// members of 100 to 3,000 bytes of real text (lengths from a fixed seed),
// each packed as method 9, in one self-extracting file, extracted by the
// stub into a fresh folder, against `cp -r` of the same files into a fresh
// folder (what making the files costs at least). The two runs of a pair
// alternate and the median of the pairs' ratios is taken. With the path of
// another stub as its argument, a self-extracting file with that stub runs
// in the same rounds, for a before and after under the same load.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "extract/crc16.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "timing.h"

namespace {

constexpr int MEMBERS = 300;
constexpr int RUNS = 11;
constexpr char CP[] = "/bin/cp";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "members_bench: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string other = argc > 1 ? argv[1] : "";
    const bench::Bytes text = bench::realText(MEMBERS * 3000);
    const bench::fs::path dir = bench::freshBenchDir("members");
    bench::fs::create_directory(dir / "FILES");
    std::mt19937 random(7);
    pack::Bytes archive;
    size_t at = 0;
    size_t total = 0;
    for (int i = 0; i < MEMBERS; ++i) {
        const size_t length = 100 + random() % 2901;
        const bench::Bytes content(text.begin() + static_cast<std::ptrdiff_t>(at),
                                   text.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        total += length;
        const std::string name = "F" + std::to_string(i) + ".TXT";
        bench::writeFile(dir / "FILES" / name, content);
        const pack::Bytes packed = pack::lzwPackMethod9(content);
        pack::appendMember(archive,
                           pack::makeHeader(METHOD_LZW13, name, static_cast<uint32_t>(packed.size()), 0x52CF, 0x6DAF,
                                            pack::crc16Of(content), static_cast<uint32_t>(content.size())),
                           packed);
    }
    pack::appendEnd(archive);
    bench::writeSelfExtracting(bench::stubPath(), archive, dir / "SFX.EXE");
    if (!other.empty()) bench::writeSelfExtracting(other, archive, dir / "OTHER.EXE");

    const auto extractWith = [&](const char* sfx) {
        bench::fs::remove_all(dir / "OUT");
        bench::fs::create_directory(dir / "OUT");
        return bench::timeRun({(dir / sfx).string(), "OUT"}, dir);
    };
    std::vector<double> otherTimes;
    std::vector<double> copyTimes;
    const auto copyOnce = [&] {
        if (!other.empty()) otherTimes.push_back(extractWith("OTHER.EXE"));
        bench::fs::remove_all(dir / "COPY");
        copyTimes.push_back(bench::timeRun({CP, "-r", "FILES", "COPY"}, dir));
        return copyTimes.back();
    };
    extractWith("SFX.EXE");
    for (int i = 0; i < MEMBERS; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        std::string error;
        const auto extracted = pack::readWholeFile((dir / "OUT" / name).string(), error);
        const auto original = pack::readWholeFile((dir / "FILES" / name).string(), error);
        if (!extracted || !original || *extracted != *original) fail("the stub's " + name + " differs from the member");
    }
    const bench::AlternatedPairs times = bench::alternatedPairs(RUNS, [&] { return extractWith("SFX.EXE"); }, copyOnce);
    std::printf("%d members of 100 to 3,000 bytes (%zu bytes), method 9, into a fresh folder, median of %d "
                "alternated pairs\n",
                MEMBERS, total, RUNS);
    std::printf("stub %.1f ms (%.0f us a member)   cp -r %.1f ms   stub / cp %.2fx, the median of the pairs' ratios\n",
                times.first * 1e3, times.first * 1e6 / MEMBERS, times.second * 1e3, times.ratio);
    if (!other.empty()) {
        std::printf("other stub %.1f ms (%.0f us a member)   other / cp %.2fx\n", bench::median(otherTimes) * 1e3,
                    bench::median(otherTimes) * 1e6 / MEMBERS, bench::medianOfRatios(otherTimes, copyTimes));
    }
    return 0;
}
