// The stub expanding the same 25 MB of real text packed as method 10 and as
// method 9, each member in a self-extracting file of its own, extracted into a
// fresh folder; the runs of the two alternate and the medians are compared.
// Also prints the packed sizes of both methods on text and on binaries and the
// time the method-10 encoder takes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "timing.h"

namespace {

constexpr size_t CORPUS_SIZE = 25u << 20;
constexpr int RUNS = 7;
constexpr char MEMBER_NAME[] = "TEXT.TXT";
constexpr char DESTINATION[] = "OUT";
constexpr uint16_t DOS_DATE = 0x52CF;  // 2021-06-15
constexpr uint16_t DOS_TIME = 0x6DAF;  // 13:45:30

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "adaptive_bench: %s\n", why.c_str());
    std::exit(1);
}

// A folder holding sfxName: the stub followed by one member and the end record.
struct SelfExtracting {
    bench::fs::path dir;
    std::string sfxName;
};

SelfExtracting writeSelfExtracting(const std::string& folder, const std::string& sfxName, uint8_t method,
                                   const bench::Bytes& packed, const bench::Bytes& content) {
    pack::Bytes archive;
    pack::appendMember(archive,
                       pack::makeHeader(method, MEMBER_NAME, static_cast<uint32_t>(packed.size()), DOS_DATE,
                                        DOS_TIME, pack::crc16Of(content), static_cast<uint32_t>(content.size())),
                       packed);
    pack::appendEnd(archive);
    std::string error;
    const auto stub = pack::readWholeFile(bench::stubPath(), error);
    if (!stub) fail(error);
    const auto sfx = pack::buildSelfExtracting(*stub, archive, sfxName, error);
    if (!sfx) fail(error);
    const SelfExtracting made{bench::freshBenchDir(folder), sfxName};
    if (!pack::writeFileAtomically((made.dir / sfxName).string(), *sfx, true, error)) fail(error);
    return made;
}

// One extraction into a fresh destination folder beside the file; the stub
// runs in the file's folder because it opens itself by its bare name.
double extractOnce(const SelfExtracting& sfx) {
    const bench::fs::path destination = sfx.dir / DESTINATION;
    bench::fs::remove_all(destination);
    bench::fs::create_directory(destination);
    return bench::timeRun({(sfx.dir / sfx.sfxName).string(), DESTINATION}, sfx.dir);
}

void checkExtracted(const SelfExtracting& sfx, const bench::Bytes& content) {
    std::string error;
    const auto extracted = pack::readWholeFile((sfx.dir / DESTINATION / MEMBER_NAME).string(), error);
    if (!extracted || *extracted != content) fail("the stub's output differs from the input in " + sfx.sfxName);
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / 1e6; }

void printSizes(const char* what, size_t input, size_t method9, size_t method10) {
    std::printf("%-6s %10zu bytes   method 9: %10zu (%5.1f%%)   method 10: %10zu (%5.1f%%)\n", what, input, method9,
                100.0 * static_cast<double>(method9) / static_cast<double>(input), method10,
                100.0 * static_cast<double>(method10) / static_cast<double>(input));
}

}  // namespace

int main() {
    const bench::Bytes text = bench::realText(CORPUS_SIZE);
    const bench::Bytes binary = bench::realBinary(CORPUS_SIZE);

    bench::Bytes text10;
    bench::Bytes text9;
    bench::Bytes binary10;
    bench::Bytes binary9;
    const double encodeText10 = bench::secondsOf([&] { text10 = pack::adaptivePackMethod10(text); });
    const double encodeText9 = bench::secondsOf([&] { text9 = pack::lzwPackMethod9(text); });
    const double encodeBinary10 = bench::secondsOf([&] { binary10 = pack::adaptivePackMethod10(binary); });
    binary9 = pack::lzwPackMethod9(binary);

    std::printf("packed sizes\n");
    printSizes("text", text.size(), text9.size(), text10.size());
    printSizes("binary", binary.size(), binary9.size(), binary10.size());
    std::printf("encoder: method 10 %.2f s on text (%.1f MB/s), %.2f s on binaries (%.1f MB/s); "
                "method 9 %.2f s on text\n",
                encodeText10, megabytes(text.size()) / encodeText10, encodeBinary10,
                megabytes(binary.size()) / encodeBinary10, encodeText9);

    const SelfExtracting sfx10 = writeSelfExtracting("adaptive-m10", "M10.EXE", 10, text10, text);
    const SelfExtracting sfx9 = writeSelfExtracting("adaptive-m9", "M9.EXE", 9, text9, text);
    extractOnce(sfx10);
    checkExtracted(sfx10, text);
    extractOnce(sfx9);
    checkExtracted(sfx9, text);

    std::vector<double> times10;
    std::vector<double> times9;
    for (int run = 0; run < RUNS; ++run) {
        times10.push_back(extractOnce(sfx10));
        times9.push_back(extractOnce(sfx9));
    }
    const double median10 = bench::median(times10);
    const double median9 = bench::median(times9);
    std::printf("stub extraction of %zu bytes of text, median of %d alternated runs\n", text.size(), RUNS);
    std::printf("  method 9:  %.3f s  %6.1f MB/s\n", median9, megabytes(text.size()) / median9);
    std::printf("  method 10: %.3f s  %6.1f MB/s\n", median10, megabytes(text.size()) / median10);
    std::printf("  method 10 / method 9: %.2fx (goal: at most 1.20x)\n", median10 / median9);
    return 0;
}
