// Writes the seed corpora of the fuzz targets: the byte-level fixtures of the
// decoder, reader and packer tests, and a few packed samples, each laid out
// as its target reads its input (fuzz_input.h).
//
//   fuzz_make_seeds FOLDER      writes FOLDER/<target>/<seed>
//
// The committed fuzz/corpus/ is its output.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"
#include "steady_member.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Settings, then a plan of the given bytes, then the payload.
Bytes laidOut(const Bytes& settings, const Bytes& plan, const Bytes& payload) {
    return settings + Bytes{static_cast<uint8_t>(plan.size())} + plan + payload;
}

const Bytes NO_PLAN;
const Bytes SMALL_PIECES = {0x00, 0x00, 0x0C, 0x00};  // 1-byte and 13-byte chunks, 21-byte spaces

std::vector<Bytes> samples() {
    Bytes allBytes(256);
    for (size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(i);
    Bytes words;
    for (int i = 0; i < 40; ++i) words = words + text("the member loop stops at exit level 2; ");
    return {
        Bytes{},
        text("A"),
        text("ABABABABABABABABABAB"),
        allBytes,
        Bytes(300, 0x41) + Bytes(40, 0x90) + text("B") + Bytes(3, 0x90),
        words,
    };
}

class Writer {
public:
    explicit Writer(fs::path root) : root_(std::move(root)) {}

    void seed(const std::string& target, const Bytes& bytes) {
        const fs::path dir = root_ / target;
        fs::create_directories(dir);
        char name[16];
        std::snprintf(name, sizeof name, "seed-%03d", counts_[target]++);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
    }

private:
    fs::path root_;
    std::map<std::string, int> counts_;
};

void runLengthSeeds(Writer& w) {
    for (const char* fixture : {"41 90 05", "41 90 00 90 03", "41 90 01", "41 90 FF 42", "41 90", "", "90 05 41"}) {
        w.seed("run_length_step", laidOut({0x00}, NO_PLAN, hex(fixture)));
        w.seed("run_length_step", laidOut({0x37}, SMALL_PIECES, hex(fixture)));
    }
    for (const Bytes& sample : samples()) {
        w.seed("run_length_step", laidOut({0x00}, SMALL_PIECES, pack::runLengthEncode(sample)));
        w.seed("run_length_roundtrip", laidOut({0x00}, SMALL_PIECES, sample));
    }
}

void lzwSeeds(Writer& w) {
    const char* const fixtures[] = {
        "61 C4 04 1C 08", "41 84 40 1E 02", "41 84 04 04 08 00 00 00 00 2C 87 00", "41 00 02 FF FF FF FF FF FF 42 86 00",
        "41 84 00 00", "41 84 00", "41 84 0C 21 52 C4 C8 11 24 FF", "", "41", "01 83 00",
        "41 02 0A 1C 48 B0 A0 C1 83 08 13 2A 5C C8 B0 A1 C3 87 10 23 4A 9C 48 B1 A2 C5 8B 18 01",
        "41 20 15 10 02", "41 20 FD 13 02 09 00 A4 01",
    };
    for (const char* fixture : fixtures) {
        for (uint8_t ceiling : {13, 9, 0}) {
            w.seed("lzw_step", laidOut({ceiling, 0x00}, NO_PLAN, hex(fixture)));
            w.seed("lzw_step", laidOut({static_cast<uint8_t>(0x10 | ceiling), 0x01}, SMALL_PIECES, hex(fixture)));
        }
    }
    for (const Bytes& sample : samples()) {
        for (unsigned ceiling = pack::LZW_LOWEST_CEILING; ceiling <= pack::LZW_HIGHEST_CEILING; ceiling += 2) {
            const Bytes method8 = pack::lzwPackMethod8(sample, ceiling);
            w.seed("lzw_step", laidOut({static_cast<uint8_t>(0x10 | ceiling), 0x00}, SMALL_PIECES,
                                       Bytes(method8.begin() + 1, method8.end())));
        }
        w.seed("lzw_step", laidOut({13, 0x00}, SMALL_PIECES, pack::lzwPackMethod9(sample)));
        w.seed("lzw8_roundtrip", laidOut({4, 0x00}, SMALL_PIECES, sample));
        w.seed("lzw8_roundtrip", laidOut({0, 0xFF}, NO_PLAN, sample));
        w.seed("lzw9_roundtrip", laidOut({0, 0x00}, SMALL_PIECES, sample));
        w.seed("lzw9_roundtrip", laidOut({0x21, 0x00}, NO_PLAN, sample));
    }
}

void adaptiveSeeds(Writer& w) {
    for (const char* fixture : {"01", "82 08 05", "82 08 1D", "82 0E", "82 08"}) {
        w.seed("adaptive_step", laidOut({0x00}, NO_PLAN, hex(fixture)));
        w.seed("adaptive_step", laidOut({0xFF}, SMALL_PIECES, hex(fixture)));
    }
    for (const Bytes& sample : samples()) {
        w.seed("adaptive_step", laidOut({0x00}, SMALL_PIECES, pack::adaptivePackMethod10(sample)));
        w.seed("adaptive_roundtrip", laidOut({0x00}, SMALL_PIECES, sample));
    }
    // How the steady-state member goes on, whole and in pieces.
    const fuzzing::SteadyMember member = fuzzing::steadyMember();
    const auto cut = member.packed.begin() + static_cast<ptrdiff_t>(member.cut);
    const Bytes next(cut, cut + 8000);
    w.seed("adaptive_steady", laidOut({}, NO_PLAN, next));
    w.seed("adaptive_steady", laidOut({}, SMALL_PIECES, next));
    w.seed("adaptive_steady", laidOut({}, {0x83, 0x10, 0xFF, 0x02}, next));
}

uint16_t crcOf(const Bytes& data) {
    return crc16Update(0, static_cast<uint16_t>(data.size()), data.data());
}

void addMember(Bytes& archive, uint8_t method, const char* name, const Bytes& original, const Bytes& packed) {
    pack::appendMember(archive,
                       pack::makeHeader(method, name, static_cast<uint32_t>(packed.size()), 0x2821, 0x6000,
                                        crcOf(original), static_cast<uint32_t>(original.size())),
                       packed);
}

// An archive of every method, with comments, as the stub and sfxkit read it.
Bytes wholeArchive() {
    const Bytes sample = samples()[4];
    Bytes archive;
    pack::appendComment(archive, "two lines\r\nof comment");
    addMember(archive, 2, "STORED.TXT", sample, sample);
    addMember(archive, 3, "RUNS.BIN", sample, pack::runLengthEncode(sample));
    addMember(archive, 8, "LZW8.TXT", sample, pack::lzwPackMethod8(sample, 12));
    addMember(archive, 9, "LZW9.TXT", sample, pack::lzwPackMethod9(sample));
    pack::appendComment(archive, "");
    addMember(archive, 10, "ADAPT.TXT", sample, pack::adaptivePackMethod10(sample));
    addMember(archive, 5, "OLD.SFA", sample, sample);
    pack::appendEnd(archive);
    return archive;
}

// The damaged archives of the reader's edge cases.
std::vector<Bytes> archives() {
    const Bytes a = text("hello");
    Bytes member;
    addMember(member, 2, "A.TXT", a, a);
    Bytes end;
    pack::appendEnd(end);
    Bytes method11 = member;
    method11[1] = 11;
    Bytes badName = member;
    badName[2] = ' ';
    Bytes ceiling14;
    addMember(ceiling14, 8, "C.TXT", a, hex("0E 00 00"));
    Bytes climbing;  // names that would leave the destination or name a drive
    addMember(climbing, 2, "..\\UP.TXT", a, a);
    addMember(climbing, 2, "..", a, a);
    addMember(climbing, 2, "C:X.TXT", a, a);
    addMember(climbing, 2, "A.TXT", a, a);
    addMember(climbing, 2, "A.TXT", a, a);  // the overwrite question, answered by the end of input
    Bytes farNext;  // the next record would lie 2 GiB on, past the end of the file
    pack::appendHeader(farNext, pack::makeHeader(2, "FAR.TXT", 0x7FFFFFFF, 0x2821, 0x6000, 0, 1));
    return {
        wholeArchive(),
        member + end,
        method11 + member + end,                        // a bad header, then the scan
        hex("00 01 02 03 04 05 06 07 08") + member + end,  // bad record at S, header at S + 9
        hex("00") + member + end,                          // the header one byte later
        hex("55 1A 00"),                                   // 1A 00 in the damage: the end record
        hex("1A 02") + member + end,                       // a candidate whose 28 bytes are no header
        badName + member,                                  // no end record
        member,                                            // ends where a record should begin
        hex("FE"),                                         // a lone comment marker
        hex("1A"),
        ceiling14 + end,
        farNext + member + end,
        climbing + end,
    };
}

// A DOS program of one 64-byte page image with the archive behind it.
Bytes dosExecutable(const Bytes& archive) {
    Bytes image(64, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[2] = 64;  // bytes in the last page
    image[4] = 1;   // pages
    return image + archive;
}

void archiveSeeds(Writer& w) {
    for (const Bytes& archive : archives()) {
        w.seed("header_reader", archive);
        w.seed("stub_extract", archive);
        w.seed("sfxkit", archive);
    }
    w.seed("sfxkit", dosExecutable(wholeArchive()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    Writer w{fs::path(argv[1])};
    runLengthSeeds(w);
    lzwSeeds(w);
    adaptiveSeeds(w);
    archiveSeeds(w);
    return 0;
}
