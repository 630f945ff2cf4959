// SFXSTUB.EXE in DOSBox against the host stub: one self-extracting file each,
// holding the same 1 MB of real text as one method-10 member, extracted into
// a fresh folder. DOSBox runs with the dynamic core and cycles=max, so its figure says how fast
// this machine emulates the stub, not how fast a 386 would be; the time of a
// DOSBox start that runs nothing is measured as well and taken off.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/record_writer.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MEMBER_SIZE = 1u << 20;
constexpr int RUNS = 5;
constexpr char MEMBER_NAME[] = "DATA.TXT";
constexpr char SFX_NAME[] = "BENCH.EXE";
constexpr uint16_t DOS_DATE = 0x52CF;  // 2021-06-15
constexpr uint16_t DOS_TIME = 0x6DAF;  // 13:45:30
constexpr char DOSBOX[] = "/usr/bin/dosbox";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "dos_bench: %s\n", why.c_str());
    std::exit(1);
}

// SFXSTUB.EXE lies beside sfxstub in the build's bin folder.
std::string dosStubPath() { return (fs::path(bench::stubPath()).parent_path() / "SFXSTUB.EXE").string(); }

// A DOSBox configuration that mounts folder as C: and runs command there.
fs::path writeConfiguration(const fs::path& dir, const std::string& name, const fs::path& folder,
                            const std::string& command) {
    const fs::path path = dir / name;
    std::ofstream out(path);
    out << "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncycles=max\n"
           "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[midi]\nmpu401=none\nmididevice=none\n"
           "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
           "[autoexec]\nmount c \""
        << folder.string() << "\"\nC:\n" << command << "\nexit\n";
    return path;
}

}  // namespace

int main() {
    if (!fs::exists(dosStubPath())) fail("SFXSTUB.EXE is not built (SFX_DOS_STUB)");
    if (!fs::exists(DOSBOX)) fail("dosbox is not installed");
    const fs::path dir = bench::freshBenchDir("dos");
    fs::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    const bench::Bytes text = bench::realText(MEMBER_SIZE);
    const pack::Bytes packed = pack::adaptivePackMethod10(text);
    pack::Bytes archive;
    pack::appendMember(archive, pack::makeHeader(10, MEMBER_NAME, static_cast<uint32_t>(packed.size()), DOS_DATE,
                                                 DOS_TIME, pack::crc16Of(text), static_cast<uint32_t>(text.size())),
                       packed);
    pack::appendEnd(archive);

    const fs::path hostFolder = dir / "host";
    const fs::path dosFolder = dir / "dos";
    fs::create_directories(hostFolder);
    fs::create_directories(dosFolder);
    bench::writeSelfExtracting(bench::stubPath(), archive, hostFolder / SFX_NAME);
    bench::writeSelfExtracting(dosStubPath(), archive, dosFolder / SFX_NAME);
    const fs::path extract = writeConfiguration(dir, "extract.conf", dosFolder, std::string(SFX_NAME) + " > NUL");
    const fs::path idle = writeConfiguration(dir, "idle.conf", dosFolder, "rem nothing");

    std::vector<double> host, dos, dosIdle;
    for (int run = 0; run < RUNS; ++run) {
        fs::remove(hostFolder / MEMBER_NAME);
        fs::remove(dosFolder / MEMBER_NAME);
        host.push_back(bench::timeRun({(hostFolder / SFX_NAME).string()}, hostFolder));
        dos.push_back(bench::timeRun({DOSBOX, "-conf", extract.string()}, dir));
        dosIdle.push_back(bench::timeRun({DOSBOX, "-conf", idle.string()}, dir));
    }
    std::error_code ignored;
    if (fs::file_size(dosFolder / MEMBER_NAME, ignored) != text.size()) fail("SFXSTUB.EXE did not write the member");

    const double hostSeconds = bench::median(host);
    const double dosSeconds = bench::median(dos) - bench::median(dosIdle);
    std::printf("1 MB of text as one method-10 member (%zu bytes packed), median of %d runs\n", packed.size(), RUNS);
    std::printf("  %-24s %8.3f s  %7.1f MB/s\n", "host stub (sfxstub):", hostSeconds,
                MEMBER_SIZE / 1e6 / hostSeconds);
    std::printf("  %-24s %8.3f s  %7.1f MB/s  (DOSBox start %.3f s taken off)\n", "SFXSTUB.EXE in DOSBox:",
                dosSeconds, MEMBER_SIZE / 1e6 / dosSeconds, bench::median(dosIdle));
    std::printf("  %-24s %8.1f\n", "DOSBox / host:", dosSeconds / hostSeconds);
    return 0;
}
