#pragma once
// Runs DOS programs in DOSBox without a display: one DOSBox start for a whole
// table of runs, each in its own folder on drive C, its keys, console and
// exit level in files on drive D, so that a table costs about one second.

#include <filesystem>
#include <string>
#include <vector>

#include "pack/record_writer.h"

namespace sfxtest {

namespace fs = std::filesystem;

// The built SFXSTUB.EXE, or an empty string when this build has none.
std::string dosStubPath();

// Where dosbox is; empty when it is not installed, which under CI=true also
// records a failure (the caller then skips, and the test still fails).
std::string findDosBox();

// Writes dir/name: SFXSTUB.EXE with its locator set for name, then archive.
fs::path makeDosSelfExtracting(const fs::path& dir, const std::string& name, const pack::Bytes& archive);

struct DosRun {
    std::string command;        // what is typed, e.g. "SELF.EXE OUT" or "..\\SELF.EXE"
    std::string subfolder;      // DOS path below the run's folder to start in; empty: the folder itself
    std::string keys;           // standard input (DOSBox repeats the last key at its end)
    unsigned reserveKilobytes;  // memory taken away first with LOADFIX; 0: none
};

struct DosOutcome {
    std::string console;  // standard output, byte for byte
    int exitLevel = -1;   // -1: not recorded
};

class DosBoxSession {
public:
    explicit DosBoxSession(const fs::path& root);

    // A new run; fill the folder it returns (drive C:\Rnn) before run().
    fs::path addRun(const DosRun& run);

    // Starts DOSBox once for every run added, in the order they were added.
    std::vector<DosOutcome> run(const std::string& dosbox);

private:
    void writeBatch() const;
    void writeConfiguration() const;

    fs::path root_;
    std::vector<DosRun> runs_;
};

}  // namespace sfxtest
