// The LZW code stream of methods 8 and 9 checked against outside programs
// that read and write the same layout (the body of a block-mode .Z file,
// whose 3-byte header is 1F 9D and 80h plus the bit count): Debian's
// compress/uncompress and gzip -d. With CI=true a missing program is a
// failure; elsewhere the check is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "decoders/lzw.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

// Decodes a code stream as the member decode loop drives the step: chunks of
// 1,024 bytes, 4,096 bytes of output space per call.
Bytes lzwDecode(const Bytes& stream, uint16_t ceiling, uint16_t runLengthStage) {
    std::vector<uint8_t> area(40214);
    dos::FarPtr<LzwState> state(reinterpret_cast<LzwState*>(area.data()));
    lzwInit(state, ceiling, runLengthStage);
    Bytes out;
    uint8_t space[STEP_OUTPUT_LIMIT];
    size_t position = 0;
    for (;;) {
        const size_t chunk = std::min<size_t>(1024, stream.size() - position);
        const uint16_t finalInput = position + chunk == stream.size() ? 1 : 0;
        size_t left = chunk;
        do {
            uint16_t inputCount = static_cast<uint16_t>(left);
            uint16_t outputCount = STEP_OUTPUT_LIMIT;
            const StepResult result = lzwStep(dos::FarPtr<const uint8_t>(stream.data() + position), inputCount,
                                              dos::FarPtr<uint8_t>(space), outputCount, state, finalInput);
            out.insert(out.end(), space, space + outputCount);
            position += inputCount;
            left -= inputCount;
            if (result == STEP_DONE) return out;
        } while (left > 0);
    }
}

Bytes fileBytes(const std::vector<fs::path>& candidates, size_t limit) {
    Bytes all;
    for (const fs::path& path : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) continue;
        const Bytes bytes = readBytes(path);
        all.insert(all.end(), bytes.begin(), bytes.end());
        if (all.size() >= limit) break;
    }
    all.resize(std::min(all.size(), limit));
    return all;
}

std::vector<fs::path> sortedFiles(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; it != end; it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && (extension.empty() || it->path().extension() == extension)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Sample {
    std::string name;
    Bytes bytes;
};

// Real text and binaries from the machine, random bytes and runs: each large
// enough to fill the 13-bit table many times over and make the packers clear.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> list;
        list.push_back({"text", fileBytes(sortedFiles("/usr/include", ".h"), 1500000)});
        list.push_back({"binaries", fileBytes(sortedFiles("/usr/bin", ""), 1500000)});
        std::mt19937 random(12345);
        Bytes noise(600000);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        list.push_back({"random", noise});
        Bytes runs;
        while (runs.size() < 800000) runs.insert(runs.end(), 1 + random() % 400, static_cast<uint8_t>(random() % 6 + 0x8E));
        list.push_back({"runs", runs});
        return list;
    }();
    return all;
}

Bytes withoutHeader(const Bytes& dotZ) {
    EXPECT_GE(dotZ.size(), 3u);
    return Bytes(dotZ.begin() + 3, dotZ.end());
}

Bytes withHeader(uint8_t bits, const Bytes& stream) {
    Bytes file(3 + stream.size());
    file[0] = 0x1F;
    file[1] = 0x9D;
    file[2] = static_cast<uint8_t>(0x80 | bits);
    std::copy(stream.begin(), stream.end(), file.begin() + 3);
    return file;
}

Bytes run(const std::vector<std::string>& argv) {
    const RunResult result = runProgram(argv, RunOptions{});
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    return Bytes(result.out.begin(), result.out.end());
}

TEST(LzwCrossCheck, CompressB13OutputDecodesAsMethod9) {
    const std::string compress = findOutsideProgram("compress");
    if (compress.empty()) GTEST_SKIP() << "compress is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : samples()) {
        ASSERT_GT(sample.bytes.size(), 500000u) << sample.name;
        writeBytes(dir / sample.name, sample.bytes);
        const Bytes dotZ = run({compress, "-b13", "-c", (dir / sample.name).string()});
        ASSERT_EQ(dotZ.size() > 3 ? dotZ[2] : 0, 0x8D) << "block mode, 13 bits";
        EXPECT_TRUE(lzwDecode(withoutHeader(dotZ), 13, 0) == sample.bytes) << sample.name;
    }
}

TEST(LzwCrossCheck, CompressB12OverRunLengthCodingDecodesAsMethod8) {
    const std::string compress = findOutsideProgram("compress");
    if (compress.empty()) GTEST_SKIP() << "compress is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : samples()) {
        writeBytes(dir / sample.name, pack::runLengthEncode(sample.bytes));
        const Bytes dotZ = run({compress, "-b12", "-c", (dir / sample.name).string()});
        EXPECT_TRUE(lzwDecode(withoutHeader(dotZ), 12, 1) == sample.bytes) << sample.name;
    }
}

TEST(LzwCrossCheck, UncompressReadsTheEncoderOutput) {
    const std::string uncompress = findOutsideProgram("uncompress");
    if (uncompress.empty()) GTEST_SKIP() << "uncompress is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : samples()) {
        writeBytes(dir / (sample.name + ".Z"), withHeader(13, pack::lzwPackMethod9(sample.bytes)));
        EXPECT_TRUE(run({uncompress, "-c", (dir / (sample.name + ".Z")).string()}) == sample.bytes) << sample.name;
        for (const unsigned ceiling : {10u, 12u}) {
            const Bytes member = pack::lzwPackMethod8(sample.bytes, ceiling);
            ASSERT_EQ(member[0], ceiling);
            writeBytes(dir / "m8.Z", withHeader(static_cast<uint8_t>(ceiling), Bytes(member.begin() + 1, member.end())));
            EXPECT_TRUE(run({uncompress, "-c", (dir / "m8.Z").string()}) == pack::runLengthEncode(sample.bytes))
                << sample.name << " ceiling " << ceiling;
        }
    }
}

TEST(LzwCrossCheck, GzipReadsTheEncoderOutput) {
    const std::string gzip = findOutsideProgram("gzip");
    if (gzip.empty()) GTEST_SKIP() << "gzip is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : samples()) {
        writeBytes(dir / (sample.name + ".Z"), withHeader(13, pack::lzwPackMethod9(sample.bytes)));
        EXPECT_TRUE(run({gzip, "-dc", (dir / (sample.name + ".Z")).string()}) == sample.bytes) << sample.name;
    }
}

TEST(LzwCrossCheck, EncoderIsNoLargerThanCompressB13) {
    const std::string compress = findOutsideProgram("compress");
    if (compress.empty()) GTEST_SKIP() << "compress is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : samples()) {
        writeBytes(dir / sample.name, sample.bytes);
        const Bytes dotZ = run({compress, "-b13", "-c", (dir / sample.name).string()});
        EXPECT_LE(pack::lzwPackMethod9(sample.bytes).size() + 3, dotZ.size()) << sample.name;
    }
}

// Small inputs of every kind the encoder must never lose on: real text and
// binaries, repetitive text (a small vocabulary) long enough to fill the
// 13-bit table many times, random bytes, long runs, and inputs that change
// their nature halfway.
const std::vector<Sample>& smallSamples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> list;
        std::mt19937 random(2718);
        const Bytes text = fileBytes(sortedFiles("/usr/include", ".h"), 120000);
        const Bytes binary = fileBytes(sortedFiles("/usr/bin", ""), 120000);
        const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "eps ", "zeta ", "eta ", "theta\n"};
        Bytes repetitive;
        while (repetitive.size() < 400000) {
            const char* word = words[random() % 8];
            repetitive.insert(repetitive.end(), word, word + std::strlen(word));
        }
        Bytes noise(90000);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        Bytes runs;
        while (runs.size() < 150000) runs.insert(runs.end(), 1 + random() % 3000, static_cast<uint8_t>(random() % 4));
        const auto joined = [](const Bytes& a, const Bytes& b) {
            Bytes both(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2));
            both.insert(both.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
            return both;
        };
        list.push_back({"text", text});
        list.push_back({"binaries", binary});
        list.push_back({"repetitive", repetitive});
        list.push_back({"random", noise});
        list.push_back({"runs", runs});
        list.push_back({"repetitive then random", joined(repetitive, noise)});
        list.push_back({"text then binaries", joined(text, binary)});
        list.push_back({"random then text", joined(noise, text)});
        list.push_back({"runs then repetitive", joined(runs, repetitive)});
        list.push_back({"tiny", Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}});
        return list;
    }();
    return all;
}

// compress's rule, followed step by step, gives compress's own stream: the
// file without its header, byte for byte, at every ceiling from 10 bits. (At
// 9 bits compress keeps 9-bit codes once its table is full, where this
// layout's decoders take 10-bit codes; gzip refuses that file too.)
TEST(LzwCrossCheck, CompressRuleGivesCompressOwnStream) {
    const std::string compress = findOutsideProgram("compress");
    if (compress.empty()) GTEST_SKIP() << "compress is not installed";
    const fs::path dir = freshTempDir();
    for (const std::vector<Sample>* list : {&smallSamples(), &samples()}) {
        for (const Sample& sample : *list) {
            writeBytes(dir / "input", sample.bytes);
            for (unsigned bits = 10; bits <= 13; ++bits) {
                if (list == &samples() && bits != 13) continue;
                const Bytes dotZ = run({compress, "-b" + std::to_string(bits), "-c", (dir / "input").string()});
                EXPECT_TRUE(pack::lzwEncodeByCompressRule(sample.bytes, bits) == withoutHeader(dotZ))
                    << sample.name << " -b" << bits;
            }
        }
    }
}

// The packed data is never larger than compress's stream: method 9 against
// compress -b13, method 8 at ceiling N against compress -bN over the
// run-length coding (a ceiling byte in front, against the 3-byte header),
// for N from 10 (see above for 9); and it reads back at every ceiling.
TEST(LzwCrossCheck, PackedDataIsNeverLargerThanCompress) {
    const std::string compress = findOutsideProgram("compress");
    if (compress.empty()) GTEST_SKIP() << "compress is not installed";
    const fs::path dir = freshTempDir();
    for (const Sample& sample : smallSamples()) {
        SCOPED_TRACE(sample.name);
        writeBytes(dir / "input", sample.bytes);
        const Bytes method9 = pack::lzwPackMethod9(sample.bytes);
        EXPECT_LE(method9.size() + 3, run({compress, "-b13", "-c", (dir / "input").string()}).size());
        EXPECT_TRUE(lzwDecode(method9, 13, 0) == sample.bytes);
        const Bytes coded = pack::runLengthEncode(sample.bytes);
        writeBytes(dir / "coded", coded);
        for (unsigned bits = 9; bits <= 13; ++bits) {
            const Bytes method8 = pack::lzwPackMethod8(sample.bytes, bits);
            if (bits >= 10) {
                const Bytes dotZ = run({compress, "-b" + std::to_string(bits), "-c", (dir / "coded").string()});
                EXPECT_LE(method8.size() + 2, dotZ.size()) << "-b" << bits;
            }
            EXPECT_TRUE(lzwDecode(Bytes(method8.begin() + 1, method8.end()), static_cast<uint16_t>(bits), 1) ==
                        sample.bytes)
                << "-b" << bits;
        }
    }
}

}  // namespace
