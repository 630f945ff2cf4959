#include "dos16/dosbox_session.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "pack/sfx_builder.h"
#include "support/test_support.h"

namespace sfxtest {

namespace {

constexpr size_t MAX_RUNS = 99;
constexpr int HIGHEST_EXIT_LEVEL = 255;
constexpr int DOSBOX_TIMEOUT_SECONDS = 90;

// R01, R02, ...: the run's folder on C and the stem of its files on D.
std::string runName(size_t index) {
    char name[8];
    std::snprintf(name, sizeof name, "R%02zu", index + 1);
    return name;
}

// DOS wants CR LF line ends in batch files.
void writeDosLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// DOSBox's shell has no %ERRORLEVEL%: the level is found by a chain of
// tests, each true for that level or more, so the last one that holds wins.
void appendExitLevelChain(std::vector<std::string>& lines, const std::string& levelFile) {
    lines.push_back("set RC=0");
    for (int level = 1; level <= HIGHEST_EXIT_LEVEL; ++level)
        lines.push_back("if errorlevel " + std::to_string(level) + " set RC=" + std::to_string(level));
    lines.push_back("echo %RC%> " + levelFile);
}

}  // namespace

std::string dosStubPath() { return SFXSTUB_DOS_PATH; }

std::string findDosBox() { return findOutsideProgram("dosbox"); }

fs::path makeDosSelfExtracting(const fs::path& dir, const std::string& name, const pack::Bytes& archive) {
    std::string error;
    const auto stub = pack::readWholeFile(dosStubPath(), error);
    if (!stub) throw std::runtime_error(error);
    const auto sfx = pack::buildSelfExtracting(*stub, archive, name, error);
    if (!sfx) throw std::runtime_error(error);
    const fs::path path = dir / name;
    if (!pack::writeFileAtomically(path.string(), *sfx, false, error)) throw std::runtime_error(error);
    return path;
}

DosBoxSession::DosBoxSession(const fs::path& root) : root_(root) {
    for (const char* sub : {"c", "d", "home"}) fs::create_directories(root_ / sub);
}

fs::path DosBoxSession::addRun(const DosRun& run) {
    if (runs_.size() == MAX_RUNS) throw std::length_error("too many DOSBox runs in one session");
    const fs::path folder = root_ / "c" / runName(runs_.size());
    fs::create_directories(folder);
    writeText(root_ / "d" / (runName(runs_.size()) + "K.TXT"), run.keys);
    runs_.push_back(run);
    return folder;
}

void DosBoxSession::writeBatch() const {
    std::vector<std::string> lines{"@echo off"};
    for (size_t i = 0; i < runs_.size(); ++i) {
        const DosRun& run = runs_[i];
        const std::string name = runName(i);
        lines.push_back("C:");
        lines.push_back("cd \\" + name + (run.subfolder.empty() ? "" : "\\" + run.subfolder));
        // LOADFIX without a program keeps its block until LOADFIX -f.
        if (run.reserveKilobytes != 0) lines.push_back("LOADFIX -" + std::to_string(run.reserveKilobytes));
        lines.push_back(run.command + " < D:\\" + name + "K.TXT > D:\\" + name + "O.TXT");
        appendExitLevelChain(lines, "D:\\" + name + "L.TXT");
        if (run.reserveKilobytes != 0) lines.push_back("LOADFIX -f");
    }
    lines.push_back("exit");
    writeDosLines(root_ / "d" / "RUNALL.BAT", lines);
}

// No sound or MIDI, no extended memory of any kind (the stub sees only
// conventional memory, as on a plain DOS machine), the fastest emulation (the
// dynamic core takes about half the time of the normal one).
void DosBoxSession::writeConfiguration() const {
    const std::string text = "[sdl]\noutput=surface\n"
                             "[dosbox]\nmemsize=16\n"
                             "[cpu]\ncore=dynamic\ncputype=auto\ncycles=max\n"
                             "[mixer]\nnosound=true\n"
                             "[speaker]\npcspeaker=false\n"
                             "[midi]\nmpu401=none\nmididevice=none\n"
                             "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
                             "[autoexec]\n"
                             "mount c \"" + (root_ / "c").string() + "\"\n"
                             "mount d \"" + (root_ / "d").string() + "\"\n"
                             "D:\\RUNALL.BAT\n";
    writeText(root_ / "dosbox.conf", text);
}

std::vector<DosOutcome> DosBoxSession::run(const std::string& dosbox) {
    writeBatch();
    writeConfiguration();
    RunOptions options;
    options.workingDirectory = root_;
    options.timeoutSeconds = DOSBOX_TIMEOUT_SECONDS;
    options.environment = {{"HOME", (root_ / "home").string()},
                           {"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"}};
    const RunResult result = runProgram({dosbox, "-conf", (root_ / "dosbox.conf").string()}, options);
    EXPECT_EQ(result.exitCode, 0) << "dosbox: " << result.err;

    std::vector<DosOutcome> outcomes(runs_.size());
    for (size_t i = 0; i < runs_.size(); ++i) {
        const fs::path console = root_ / "d" / (runName(i) + "O.TXT");
        const fs::path level = root_ / "d" / (runName(i) + "L.TXT");
        if (fs::exists(console)) outcomes[i].console = readText(console);
        if (fs::exists(level)) outcomes[i].exitLevel = std::atoi(readText(level).c_str());
    }
    return outcomes;
}

}  // namespace sfxtest
