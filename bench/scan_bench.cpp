// The forward scan's cost per byte. The scan reads the archive one byte per
// DOS read request; the host layer serves those requests from its read-ahead
// buffer, as DOS serves them from its disk buffers. Two figures:
//
// 1. The whole stub over a self-extracting file with 64 MiB of damage behind
//    a bad record, less the same file without the damage, divided by the
//    bytes the scan reports skipped. Zero bytes show the one-byte reads
//    alone; real binaries add the 1Ah candidates (a position request, a
//    28-byte read and a move back each, the move giving up the read-ahead).
// 2. In the process: one-byte reads through the DOS read service against
//    one-byte read system calls on the same file.
//
// Run by hand: build-dir/bin/scan_bench
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive/header_reader.h"
#include "corpus.h"
#include "dos/int21.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"
#include "platform/host/host.h"
#include "timing.h"

namespace {

constexpr char SFX_NAME[] = "SCAN.EXE";
constexpr size_t DAMAGE_SIZE = 64u << 20;
constexpr int RUNS = 5;

// Damage that the scan crosses to its end: every 1Ah that would begin a valid
// header (a 1Ah 00h pair among them) becomes 1Bh.
bench::Bytes withoutValidHeaders(bench::Bytes bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0x1A) continue;
        MemberHeader header;
        std::memset(&header, 0xFF, sizeof header);
        std::memcpy(&header, bytes.data() + i, std::min(sizeof header, bytes.size() - i));
        if (validateHeader(header) != 0) bytes[i] = 0x1B;
    }
    return bytes;
}

// The stub, then a bad record byte, the damage and the end record.
void writeSelfExtracting(const bench::fs::path& path, const bench::Bytes& damage) {
    std::string error;
    const auto stub = pack::readWholeFile(bench::stubPath(), error);
    bench::Bytes archive(1 + damage.size());
    archive[0] = 'X';
    std::copy(damage.begin(), damage.end(), archive.begin() + 1);
    pack::appendEnd(archive);
    const auto sfx = stub ? pack::buildSelfExtracting(*stub, archive, SFX_NAME, error) : std::nullopt;
    if (!sfx) {
        std::fprintf(stderr, "scan_bench: %s\n", error.c_str());
        std::exit(1);
    }
    bench::writeFile(path, *sfx);
    ::chmod(path.c_str(), 0755);
}

// Median wall time of the stub over its file, and the bytes it reports skipped.
double timeStub(const bench::fs::path& dir, uint64_t& skipped) {
    std::vector<double> times;
    const bench::fs::path shown = dir.parent_path() / (dir.filename().string() + ".out");
    for (int run = 0; run < RUNS; ++run) times.push_back(bench::timeRun({(dir / SFX_NAME).string()}, dir, shown));
    std::ifstream in(shown);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("Skipped ");
    skipped = at == std::string::npos ? 0 : std::stoull(text.substr(at + 8));
    return bench::median(times);
}

void benchWholeStub() {
    const bench::fs::path baseDir = bench::freshBenchDir("scan-none");
    writeSelfExtracting(baseDir / SFX_NAME, {});
    uint64_t baseSkipped = 0;
    const double base = timeStub(baseDir, baseSkipped);
    std::printf("stub start-up and a 2-byte scan: %.2f ms\n", base * 1e3);

    struct Damage {
        const char* what;
        bench::Bytes bytes;
    };
    const Damage damages[] = {
        {"zero bytes", bench::Bytes(DAMAGE_SIZE, 0)},
        {"real binaries", withoutValidHeaders(bench::realBinary(DAMAGE_SIZE))},
        {"random bytes", withoutValidHeaders(bench::randomBytes(DAMAGE_SIZE))},
    };
    for (const Damage& damage : damages) {
        size_t candidates = 0;
        for (const uint8_t byte : damage.bytes) candidates += byte == 0x1A ? 1 : 0;
        const bench::fs::path dir = bench::freshBenchDir("scan-damage");
        writeSelfExtracting(dir / SFX_NAME, damage.bytes);
        uint64_t skipped = 0;
        const double seconds = timeStub(dir, skipped) - base;
        std::printf("%-14s %10llu bytes skipped, %7zu candidates: %.2f ms, %.2f ns per byte\n", damage.what,
                    static_cast<unsigned long long>(skipped), candidates, seconds * 1e3,
                    skipped ? seconds * 1e9 / static_cast<double>(skipped) : 0.0);
    }
}

double nanosecondsPerByte(std::chrono::steady_clock::time_point start, size_t bytes) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e9 / static_cast<double>(bytes);
}

void benchReadService() {
    constexpr size_t FILE_SIZE = 16u << 20;
    const bench::fs::path dir = bench::freshBenchDir("scan-service");
    bench::writeFile(dir / "DATA.BIN", bench::randomBytes(FILE_SIZE));
    const bench::fs::path previous = bench::fs::current_path();
    bench::fs::current_path(dir);

    const char* argv[] = {"scan_bench", nullptr};
    host::initialise(1, argv, nullptr);
    const dos::DosResult opened = dos::openFile("DATA.BIN", dos::ACCESS_READ);
    uint8_t cell = 0;
    uint64_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < FILE_SIZE; ++i) {
        const dos::DosResult got = dos::readFile(opened.value, dos::FarPtr<uint8_t>(&cell), 1);
        if (got.carry || got.value != 1) break;
        sum += cell;
    }
    const double service = nanosecondsPerByte(start, FILE_SIZE);
    host::resetHandles();

    constexpr size_t SYSCALL_BYTES = 1u << 20;
    const int fd = ::open("DATA.BIN", O_RDONLY);
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < SYSCALL_BYTES; ++i) {
        if (::read(fd, &cell, 1) != 1) break;
        sum += cell;
    }
    const double syscall = nanosecondsPerByte(start, SYSCALL_BYTES);
    ::close(fd);
    bench::fs::current_path(previous);
    std::printf("one-byte reads, DOS read service: %.2f ns per byte; read system call: %.2f ns per byte (%llu)\n",
                service, syscall, static_cast<unsigned long long>(sum % 10));
}

}  // namespace

int main() {
    benchWholeStub();
    benchReadService();
    return 0;
}
