// The stub expanding the same 25 MB (real text, real binaries, repetitive
// text) packed as method 10 and as method 9, each member in a self-extracting
// file of its own, extracted into a fresh folder, beside uncompress -c reading
// the method-9 stream; the runs of the three alternate, and the medians of
// the rounds' ratios are taken. Also prints the packed sizes of both
// methods, the time the method-10 encoder takes, and the decoders alone in
// memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "decode_alone.h"
#include "decoders/adaptive.h"
#include "decoders/lzw.h"
#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "timing.h"

namespace {

// 25u << 20 is 26,214,400 bytes, while the rates below divide by 1e6, so a full body counts as
// 26.2 MB in every MB/s figure.
constexpr size_t CORPUS_SIZE = 25u << 20;
constexpr int RUNS = 11;
constexpr char MEMBER_NAME[] = "TEXT.TXT";
constexpr char DESTINATION[] = "OUT";
// Year since 1980, month and day in 7, 4 and 5 bits: 0x52CF splits into 41, 6 and 15.
constexpr uint16_t DOS_DATE = 0x52CF;  // 2021-06-15
// Hour, minute and halved seconds in 5, 6 and 5 bits: 0x6DAF splits into 13, 45 and 15, and 15
// stands for 30 seconds.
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

// The header takes its CRC and original size from content but its packed size from packed, so the
// two buffers must belong together. Each call needs a folder name of its own, because the files
// for both methods stay in use side by side.
SelfExtracting writeSelfExtracting(const std::string& folder, const std::string& sfxName, uint8_t method,
                                   const bench::Bytes& packed, const bench::Bytes& content) {
    pack::Bytes archive;
    pack::appendMember(archive,
                       pack::makeHeader(method, MEMBER_NAME, static_cast<uint32_t>(packed.size()), DOS_DATE,
                                        DOS_TIME, pack::crc16Of(content), static_cast<uint32_t>(content.size())),
                       packed);
    pack::appendEnd(archive);
    const SelfExtracting made{bench::freshBenchDir(folder), sfxName};
    bench::writeSelfExtracting(bench::stubPath(), archive, made.dir / sfxName);
    return made;
}

// One extraction into a fresh destination folder beside the file; the stub
// runs in the file's folder because it opens itself by its bare name.
double extractOnce(const SelfExtracting& sfx) {
    const bench::fs::path destination = sfx.dir / DESTINATION;
    // Clearing the folder happens outside timeRun, so it costs the measured time nothing. On the
    // first call there is nothing to remove, which remove_all accepts.
    bench::fs::remove_all(destination);
    bench::fs::create_directory(destination);
    return bench::timeRun({(sfx.dir / sfx.sfxName).string(), DESTINATION}, sfx.dir);
}

// Looks at whatever the latest extractOnce left behind, so it has to come after one. A file that
// can't be read counts as a mismatch.
void checkExtracted(const SelfExtracting& sfx, const bench::Bytes& content) {
    std::string error;
    const auto extracted = pack::readWholeFile((sfx.dir / DESTINATION / MEMBER_NAME).string(), error);
    if (!extracted || *extracted != content) fail("the stub's output differs from the input in " + sfx.sfxName);
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / 1e6; }

void printSizes(const char* what, size_t input, size_t method9, size_t method10) {
    std::printf("%-10s %10zu bytes   method 9: %10zu (%5.1f%%)   method 10: %10zu (%5.1f%%)\n", what, input, method9,
                100.0 * static_cast<double>(method9) / static_cast<double>(input), method10,
                100.0 * static_cast<double>(method10) / static_cast<double>(input));
}

// Ends the program on a wrong result, so a time from a faulty decode can't get into a median.
template <typename Init, typename Step>
double decodeAlone(const bench::Bytes& packed, const bench::Bytes& content, std::vector<uint8_t>& state, Init init,
                   Step step) {
    bool same = false;
    const double seconds = bench::decodeAlone(packed, content, state, init, step, same);
    if (!same) fail("a decoder alone gives other bytes than the input");
    return seconds;
}

// The medians of RUNS alternated runs of the method-9 and method-10 decoders alone.
struct AloneTimes {
    double method9;
    double method10;
};

AloneTimes timeDecodersAlone(const bench::Bytes& packed9, const bench::Bytes& packed10, const bench::Bytes& content) {
    // One buffer as large as the bigger of the two states serves both decoders in turn. That works
    // because bench::decodeAlone calls init at the start of each run, inside the timed part.
    std::vector<uint8_t> state(std::max(lzwStateSize(), adaptiveStateSize()));
    auto lzwInit9 = [](dos::FarPtr<uint8_t> at) { lzwInit(at.as<LzwState>(), MAX_CODE_WIDTH, 0); };
    // The counts are passed by reference because they carry values both ways: the space or bytes
    // offered go in, and the bytes used or produced come out, by which bench::decodeAlone moves
    // its positions.
    auto lzwStep9 = [](auto input, uint16_t& inputCount, auto output, uint16_t& outputCount, dos::FarPtr<uint8_t> at,
                       uint16_t finalInput) {
        return lzwStep(input, inputCount, output, outputCount, at.as<LzwState>(), finalInput);
    };
    auto adaptiveInit10 = [](dos::FarPtr<uint8_t> at) { adaptiveInit(at.as<AdaptiveState>()); };
    auto adaptiveStep10 = [](auto input, uint16_t& inputCount, auto output, uint16_t& outputCount,
                             dos::FarPtr<uint8_t> at, uint16_t finalInput) {
        return adaptiveStep(input, inputCount, output, outputCount, at.as<AdaptiveState>(), finalInput);
    };
    std::vector<double> times9;
    std::vector<double> times10;
    for (int run = 0; run < RUNS; ++run) {
        // Taking turns spreads a slow spell of the machine over both decoders instead of loading
        // it onto one.
        times9.push_back(decodeAlone(packed9, content, state, lzwInit9, lzwStep9));
        times10.push_back(decodeAlone(packed10, content, state, adaptiveInit10, adaptiveStep10));
    }
    return AloneTimes{bench::median(times9), bench::median(times10)};
}

// The 3-byte header of a block-mode .Z file of 13-bit codes, for the method-9
// stream that uncompress reads beside the stub.
const bench::Bytes DOT_Z_HEADER = {0x1F, 0x9D, 0x8D};
constexpr char UNCOMPRESS[] = "/usr/bin/uncompress";
constexpr char STREAM_NAME[] = "STREAM.Z";
constexpr char UNCOMPRESSED_NAME[] = "STREAM.OUT";

// With -c the output goes to standard output, which timeRun sends to the file, so writing the
// result is part of the time, as it is for the stub.
double uncompressOnce(const bench::fs::path& dir) {
    return bench::timeRun({UNCOMPRESS, "-c", STREAM_NAME}, dir, dir / UNCOMPRESSED_NAME);
}

// Packs content both ways, times the decoders in memory, then times whole extractions. Outputs are
// compared with content before the timed rounds, and a mismatch ends the program.
void measureBody(const std::string& name, const bench::Bytes& content) {
    bench::Bytes packed10;
    // Encoding is timed in a single run, not as a median, so this figure varies more than the
    // others.
    const double encode10 = bench::secondsOf([&] { packed10 = pack::adaptivePackMethod10(content); });
    const bench::Bytes packed9 = pack::lzwPackMethod9(content);
    printSizes(name.c_str(), content.size(), packed9.size(), packed10.size());
    std::printf("  encoder: method 10 %.2f s (%.1f MB/s)\n", encode10, megabytes(content.size()) / encode10);

    const AloneTimes alone = timeDecodersAlone(packed9, packed10, content);
    std::printf("  decoders alone, in memory, median of %d alternated runs: method 9 %.3f s (%.1f MB/s), "
                "method 10 %.3f s (%.1f MB/s), %.2fx\n",
                RUNS, alone.method9, megabytes(content.size()) / alone.method9, alone.method10,
                megabytes(content.size()) / alone.method10, alone.method10 / alone.method9);

    const SelfExtracting sfx10 = writeSelfExtracting("adaptive-" + name + "-m10", "M10.EXE", 10, packed10, content);
    const SelfExtracting sfx9 = writeSelfExtracting("adaptive-" + name + "-m9", "M9.EXE", 9, packed9, content);
    // The same packed9 bytes go into the .Z file and into M9.EXE, so uncompress and the stub
    // decode identical codes.
    bench::writeFile(sfx9.dir / STREAM_NAME, DOT_Z_HEADER, packed9);
    // These first runs are not timed. They prove all three outputs right and also bring the
    // programs and their input into the system's file cache before measuring starts.
    extractOnce(sfx10);
    checkExtracted(sfx10, content);
    extractOnce(sfx9);
    checkExtracted(sfx9, content);
    uncompressOnce(sfx9.dir);
    std::string error;
    const auto uncompressed = pack::readWholeFile((sfx9.dir / UNCOMPRESSED_NAME).string(), error);
    if (!uncompressed || *uncompressed != content) fail("uncompress does not read the method-9 stream of " + name);

    std::vector<double> times10;
    std::vector<double> times9;
    std::vector<double> timesUncompress;
    for (int run = 0; run < RUNS; ++run) {
        // Even rounds run method 10, uncompress, method 9, and odd rounds the reverse, so neither
        // method always goes first. Each round adds one time to each vector; equal indexes must
        // mean the same round, since medianOfRatios pairs them up.
        if (run % 2 == 0) {
            times10.push_back(extractOnce(sfx10));
            timesUncompress.push_back(uncompressOnce(sfx9.dir));
            times9.push_back(extractOnce(sfx9));
        } else {
            times9.push_back(extractOnce(sfx9));
            timesUncompress.push_back(uncompressOnce(sfx9.dir));
            times10.push_back(extractOnce(sfx10));
        }
    }
    const double median10 = bench::median(times10);
    const double median9 = bench::median(times9);
    const double medianUncompress = bench::median(timesUncompress);
    // A median of ratios is not the ratio of the medians: times 1, 2, 9 against 2, 5, 10 give
    // ratios 0.5, 0.4, 0.9 with median 0.5, whereas the medians 2 and 5 would give 0.4.
    const double tenToUncompress = bench::medianOfRatios(times10, timesUncompress);
    std::printf("  stub extraction into a fresh folder, median of %d alternated runs\n", RUNS);
    std::printf("    method 9:   %.3f s  %6.1f MB/s\n", median9, megabytes(content.size()) / median9);
    std::printf("    method 10:  %.3f s  %6.1f MB/s\n", median10, megabytes(content.size()) / median10);
    std::printf("    uncompress -c of the method-9 stream: %.3f s  %6.1f MB/s\n", medianUncompress,
                megabytes(content.size()) / medianUncompress);
    // The goal is tested on the unrounded ratio, so 0.604 prints as 0.60x and still says NOT met.
    // Missing it changes only the text, not the exit status.
    std::printf("    medians of the rounds' ratios: method 10 / method 9 %.2fx; method 10 / uncompress %.2fx "
                "(goal: at most 0.60x) %s\n",
                bench::medianOfRatios(times10, times9), tenToUncompress, tenToUncompress <= 0.60 ? "met" : "NOT met");
}

}  // namespace

int main() {
    // Checked first, so a machine without the program fails at once instead of after gathering and
    // packing the data.
    if (!bench::fs::exists(UNCOMPRESS)) fail(std::string(UNCOMPRESS) + " is needed (Debian: ncompress)");
    for (const bench::NamedInput& input : bench::speedInputs(CORPUS_SIZE)) measureBody(input.name, input.content);
    return 0;
}
