// The bytes around the decoders. First the CRC alone in memory, by every form
// this processor runs, over 25 MB in the pieces the stub hands it (4,096
// bytes from a decoder step, 65,024 bytes of a stored member); then the stub
// extracting one stored 25 MB member of real text into a fresh folder against
// `cat file > out` on the same bytes, the two runs of a pair alternated and
// the median of the pairs' ratios taken.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "extract/crc16.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "timing.h"

namespace {

constexpr size_t CORPUS_SIZE = 25u << 20;
constexpr int RUNS = 9;
constexpr int CRC_RUNS = 15;
constexpr char MEMBER_NAME[] = "DATA.TXT";
constexpr char SFX_NAME[] = "SFX.EXE";
constexpr char CAT[] = "/bin/cat";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "stored_bench: %s\n", why.c_str());
    std::exit(1);
}

// Chains the CRC across calls: it starts at zero and passes each result into the next call. A
// piece must be above zero, or the loop never advances, and at most 65,535, since the count is
// cast to 16 bits. With 26,214,400 bytes and pieces of 65,024, 403 calls are full and the last
// takes the remaining 9,728.
uint16_t crcInPieces(Crc16Form form, const bench::Bytes& data, size_t piece) {
    uint16_t crc = 0;
    for (size_t done = 0; done < data.size(); done += piece) {
        const size_t count = std::min(piece, data.size() - done);
        crc = crc16UpdateAs(form, crc, static_cast<uint16_t>(count), dos::FarPtr<const uint8_t>(data.data() + done));
    }
    return crc;
}

void timeCrcForms(const bench::Bytes& data) {
    struct Form {
        Crc16Form form;
        const char* name;
    };
    const Form forms[] = {{Crc16Form::TABLE, "table"},
                          {Crc16Form::SLICED, "16 a step"},
                          {Crc16Form::LANES, "16 lanes"},
                          {Crc16Form::FOLD_128, "128-bit fold"},
                          {Crc16Form::FOLD_512, "512-bit fold"}};
    std::printf("CRC-16 in memory, %zu bytes, median of %d runs\n", data.size(), CRC_RUNS);
    std::printf("form           pieces     time       GB/s\n");
    // The table form's result is the reference for the other forms. It is also compared with the
    // table form's own run in 4,096-byte pieces, so a CRC that depended on the division would end
    // the benchmark.
    const uint16_t expected = crcInPieces(Crc16Form::TABLE, data, 65024);
    for (const Form& form : forms) {
        if (!crc16FormAvailable(form.form)) {
            std::printf("%-13s  (not on this processor)\n", form.name);
            continue;
        }
        for (const size_t piece : {size_t{4096}, size_t{65024}}) {
            std::vector<double> times;
            uint16_t crc = 0;
            // The lambda writes crc by reference, so the comparison below sees the last run's
            // value and stays outside the timed work.
            for (int run = 0; run < CRC_RUNS; ++run)
                times.push_back(bench::secondsOf([&] { crc = crcInPieces(form.form, data, piece); }));
            if (crc != expected) fail(std::string(form.name) + " gives another CRC");
            const double seconds = bench::median(times);
            // A GB here is 10^9 bytes: 26,214,400 bytes in 0.005 s print as 5.24.
            std::printf("%-13s  %6zu  %8.5f s  %6.2f\n", form.name, piece, seconds,
                        static_cast<double>(data.size()) / 1e9 / seconds);
        }
    }
    std::printf("crc16Update takes the %s form\n\n",
                crc16ChosenForm() == Crc16Form::FOLD_512   ? "512-bit fold"
                : crc16ChosenForm() == Crc16Form::FOLD_128 ? "128-bit fold"
                : crc16ChosenForm() == Crc16Form::SLICED   ? "16 a step"
                : crc16ChosenForm() == Crc16Form::LANES    ? "16 lanes"
                                                           : "table");
}

}  // namespace

int main() {
    const bench::Bytes text = bench::realText(CORPUS_SIZE);
    timeCrcForms(text);

    const bench::fs::path dir = bench::freshBenchDir("stored");
    pack::Bytes archive;
    // A stored member's data is the text itself, so the header gives the same length as packed
    // size and as original size.
    pack::appendMember(archive,
                       pack::makeHeader(METHOD_STORED, MEMBER_NAME, static_cast<uint32_t>(text.size()), 0x52CF,
                                        0x6DAF, pack::crc16Of(text), static_cast<uint32_t>(text.size())),
                       text);
    pack::appendEnd(archive);
    bench::writeSelfExtracting(bench::stubPath(), archive, dir / SFX_NAME);
    bench::writeFile(dir / "INPUT", text);

    // Emptying and remaking OUT happens before timeRun starts its clock, so only the stub's own
    // run is counted.
    const auto stubOnce = [&] {
        bench::fs::remove_all(dir / "OUT");
        bench::fs::create_directory(dir / "OUT");
        return bench::timeRun({(dir / SFX_NAME).string(), "OUT"}, dir);
    };
    // The child opens CAT.OUT as its standard output after the clock has started, so creating the
    // file counts against cat, as creating the member's file counts against the stub.
    const auto catOnce = [&] {
        bench::fs::remove(dir / "CAT.OUT");
        return bench::timeRun({CAT, "INPUT"}, dir, dir / "CAT.OUT");
    };
    // One run of each is made with its time discarded. The stub's output must be checked before
    // the pairs begin, because every later stubOnce deletes OUT.
    stubOnce();
    catOnce();
    std::string readError;
    const auto extracted = pack::readWholeFile((dir / "OUT" / MEMBER_NAME).string(), readError);
    if (!extracted || *extracted != text) fail("the stub's output differs from the member");

    // With 9 runs the stub goes first in five pairs and cat in four. Passing stubOnce first makes
    // the ratio stub over cat.
    const bench::AlternatedPairs times = bench::alternatedPairs(RUNS, stubOnce, catOnce);
    std::printf("a stored member of %zu bytes of text into a fresh folder, median of %d alternated pairs\n",
                text.size(), RUNS);
    // The ratio is the median over the pairs, so it need not equal the quotient of the two medians
    // printed beside it.
    std::printf("stub %.4f s   cat > file %.4f s   stub / cat %.2fx, the median of the pairs' ratios (goal 1.2x)\n",
                times.first, times.second, times.ratio);
    return 0;
}
