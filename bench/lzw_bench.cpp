// The stub expanding LZW members against uncompress reading the same code
// stream. 25 MB of real text, 25 MB of real binaries and 25 MB of repetitive
// text (a small vocabulary, where uncompress is at its fastest), each packed as a
// method-9 member and as a method-8 member (ceiling 13), each in a
// self-extracting file of its own, extracted into a fresh folder; beside every
// extraction, uncompress -c writes the same code stream's bytes (with the .Z
// header 1F 9D 8D in front) to a file. The two runs of a pair alternate in
// order, and the median of the pairs' ratios is taken. Then the encoder
// against compress -b13 on the same data: time (encoding plus writing the .Z
// file) and size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "decode_alone.h"
#include "decoders/lzw.h"
#include "extract/crc16.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"
#include "pack/sfx_builder.h"
#include "timing.h"

namespace {

constexpr size_t CORPUS_SIZE = 25u << 20;
constexpr int RUNS = 11;
constexpr unsigned METHOD8_CEILING = 13;
constexpr char MEMBER_NAME[] = "DATA.BIN";
constexpr char DESTINATION[] = "OUT";
constexpr uint16_t DOS_DATE = 0x52CF;  // 2021-06-15
constexpr uint16_t DOS_TIME = 0x6DAF;  // 13:45:30
constexpr char COMPRESS[] = "/usr/bin/compress";
constexpr char UNCOMPRESS[] = "/usr/bin/uncompress";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "lzw_bench: %s\n", why.c_str());
    std::exit(1);
}

bench::Bytes readBack(const bench::fs::path& path) {
    std::string error;
    const auto bytes = pack::readWholeFile(path.string(), error);
    if (!bytes) fail(error);
    return *bytes;
}

// One member of one method over one body of data, with everything both
// programs need: the self-extracting file and the .Z file of its code stream.
struct Member {
    std::string data;    // "text" or "binary"
    unsigned method;     // 8 or 9
    bench::fs::path dir; // holds SFX.EXE, STREAM.Z and the outputs
    size_t packedSize;   // the member's packed bytes (method 8: with its ceiling byte)
    bench::Bytes codeStreamBytes;  // what uncompress writes: the member, or its run-length coding
};

constexpr char SFX_NAME[] = "SFX.EXE";
constexpr char STREAM_NAME[] = "STREAM.Z";
constexpr char UNCOMPRESSED_NAME[] = "STREAM.OUT";

// The 3-byte header of a block-mode .Z file of codes up to bits wide.
bench::Bytes dotZHeader(unsigned bits) { return {0x1F, 0x9D, static_cast<uint8_t>(0x80 | bits)}; }

Member makeMember(const std::string& data, unsigned method, const bench::Bytes& content, const bench::Bytes& packed) {
    Member member{data, method, bench::freshBenchDir("lzw-" + data + "-m" + std::to_string(method)), packed.size(),
                  method == 8 ? pack::runLengthEncode(content) : content};
    pack::Bytes archive;
    pack::appendMember(archive,
                       pack::makeHeader(static_cast<uint8_t>(method), MEMBER_NAME,
                                        static_cast<uint32_t>(packed.size()), DOS_DATE, DOS_TIME, pack::crc16Of(content),
                                        static_cast<uint32_t>(content.size())),
                       packed);
    pack::appendEnd(archive);
    bench::writeSelfExtracting(bench::stubPath(), archive, member.dir / SFX_NAME);
    const unsigned bits = method == 8 ? METHOD8_CEILING : 13;
    const bench::Bytes stream(packed.begin() + (method == 8 ? 1 : 0), packed.end());  // without the ceiling byte
    bench::writeFile(member.dir / STREAM_NAME, dotZHeader(bits), stream);
    return member;
}

// The stub runs in the file's folder, since it opens itself by its bare
// name, and extracts into a destination folder made empty beforehand.
double extractOnce(const Member& member) {
    const bench::fs::path destination = member.dir / DESTINATION;
    bench::fs::remove_all(destination);
    bench::fs::create_directory(destination);
    return bench::timeRun({(member.dir / SFX_NAME).string(), DESTINATION}, member.dir);
}

double uncompressOnce(const Member& member) {
    return bench::timeRun({UNCOMPRESS, "-c", STREAM_NAME}, member.dir, member.dir / UNCOMPRESSED_NAME);
}

void checkOutputs(const Member& member, const bench::Bytes& content) {
    if (readBack(member.dir / DESTINATION / MEMBER_NAME) != content) {
        fail("the stub's output differs from the input: " + member.data + " method " + std::to_string(member.method));
    }
    if (readBack(member.dir / UNCOMPRESSED_NAME) != member.codeStreamBytes) {
        fail("uncompress does not read the code stream: " + member.data + " method " +
             std::to_string(member.method));
    }
}

double megabytesPerSecond(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

// The stub (first) against uncompress (second).
bench::AlternatedPairs timeAlternated(const Member& member) {
    return bench::alternatedPairs(RUNS, [&] { return extractOnce(member); }, [&] { return uncompressOnce(member); });
}

// The decoder alone in memory (no CRC, no file), median of RUNS runs.
double decoderAlone(unsigned method, const bench::Bytes& packed, const bench::Bytes& content) {
    std::vector<uint8_t> state(lzwStateSize());
    const uint16_t ceiling = method == 8 ? packed[0] : MAX_CODE_WIDTH;
    const bench::Bytes stream(packed.begin() + (method == 8 ? 1 : 0), packed.end());
    auto init = [&](dos::FarPtr<uint8_t> at) { lzwInit(at.as<LzwState>(), ceiling, method == 8 ? 1 : 0); };
    auto step = [](auto input, uint16_t& inputCount, auto output, uint16_t& outputCount, dos::FarPtr<uint8_t> at,
                   uint16_t finalInput) {
        return lzwStep(input, inputCount, output, outputCount, at.as<LzwState>(), finalInput);
    };
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) {
        bool same = false;
        times.push_back(bench::decodeAlone(stream, content, state, init, step, same));
        if (!same) fail("the decoder alone gives other bytes than the input");
    }
    return bench::median(times);
}

void printExtraction(const Member& member, size_t contentSize, const bench::AlternatedPairs& timing) {
    const double goal = member.method == 9 ? 0.30 : 0.35;
    std::printf("%-10s  %u  %10zu  %6.3f s %6.1f MB/s  %6.3f s %6.1f MB/s  %5.2fx  %.2fx %s\n", member.data.c_str(),
                member.method, member.packedSize, timing.first, megabytesPerSecond(contentSize, timing.first),
                timing.second, megabytesPerSecond(member.codeStreamBytes.size(), timing.second), timing.ratio, goal,
                timing.ratio <= goal ? "met" : "NOT met");
}

// The encoder (method 9, writing its stream to a file) against compress -b13
// on the same file, alternated.
void compareEncoders(const std::string& data, const bench::Bytes& content) {
    const bench::fs::path dir = bench::freshBenchDir("lzw-encode-" + data);
    bench::writeFile(dir / "INPUT", content);
    std::vector<double> ours;
    std::vector<double> theirs;
    size_t ourSize = 0;
    for (int run = 0; run < RUNS; ++run) {
        theirs.push_back(bench::timeRun({COMPRESS, "-b13", "-c", "INPUT"}, dir, dir / "INPUT.Z"));
        ours.push_back(bench::secondsOf([&] {
            const bench::Bytes stream = pack::lzwPackMethod9(content);
            bench::writeFile(dir / "OURS.Z", dotZHeader(13), stream);
            ourSize = 3 + stream.size();
        }));
    }
    const size_t theirSize = bench::fs::file_size(dir / "INPUT.Z");
    const double ourTime = bench::median(ours);
    const double theirTime = bench::median(theirs);
    std::printf("%-10s  %6.3f s %6.1f MB/s %10zu  %6.3f s %6.1f MB/s %10zu  %5.2fx  %6.4fx\n", data.c_str(), ourTime,
                megabytesPerSecond(content.size(), ourTime), ourSize, theirTime,
                megabytesPerSecond(content.size(), theirTime), theirSize, bench::medianOfRatios(ours, theirs),
                static_cast<double>(ourSize) / static_cast<double>(theirSize));
}

}  // namespace

int main() {
    for (const char* program : {COMPRESS, UNCOMPRESS}) {
        if (!bench::fs::exists(program)) fail(std::string(program) + " is needed (Debian: ncompress)");
    }
    const std::vector<bench::NamedInput> bodies = bench::speedInputs(CORPUS_SIZE);

    std::printf("extraction: stub (CRC and file writes included) vs uncompress -c > file, same code stream,\n"
                "median of %d alternated pairs, stub/unc the median of their ratios; MB/s of each program's own\n"
                "output; method 8 ceiling %u; the decoder alone against uncompress's median\n",
                RUNS, METHOD8_CEILING);
    std::printf("data        m      packed  stub                     uncompress               stub/unc goal\n");
    for (const bench::NamedInput& body : bodies) {
        for (const unsigned method : {9u, 8u}) {
            const bench::Bytes packed = method == 9 ? pack::lzwPackMethod9(body.content)
                                                    : pack::lzwPackMethod8(body.content, METHOD8_CEILING);
            const Member member = makeMember(body.name, method, body.content, packed);
            extractOnce(member);
            uncompressOnce(member);
            checkOutputs(member, body.content);
            const bench::AlternatedPairs timing = timeAlternated(member);
            printExtraction(member, body.content.size(), timing);
            const double alone = decoderAlone(method, packed, body.content);
            std::printf("        decoder alone in memory: %6.3f s %6.1f MB/s  %5.2fx uncompress\n", alone,
                        megabytesPerSecond(body.content.size(), alone), alone / timing.second);
        }
    }

    std::printf("\nencoder (method 9 to a .Z file) vs compress -b13 -c > file, median of %d rounds, time: the median of\n"
                "their ratios\n",
                RUNS);
    std::printf("data        ours                        size  compress -b13               size  time    size\n");
    for (const bench::NamedInput& body : bodies) compareEncoders(body.name, body.content);
    return 0;
}
