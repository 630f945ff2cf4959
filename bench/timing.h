#pragma once
// Whole-program timing for benchmarks that compare the stub with outside
// programs: fresh folders, runs of a command line, medians of alternated pairs
// and of their ratios.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// A new, empty folder under the build tree's bench-tmp.
fs::path freshBenchDir(const std::string& name);

// Runs argv in workingDirectory with standard output sent to outputFile
// (or /dev/null when empty) and returns its wall time in seconds; a run
// that does not exit with status 0 ends the benchmark with a message.
double timeRun(const std::vector<std::string>& argv, const fs::path& workingDirectory,
               const fs::path& outputFile = {});

double median(std::vector<double> values);

// The wall time of work() in this process, in seconds.
template <typename Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of numerators[i] / denominators[i]: the ratio of two programs
// timed in the same rounds. The machine's speed moves by up to 1.5 times
// within a minute here; the two runs of a round are moments apart, so their
// ratio moves less than the ratio of two medians taken over all the rounds.
double medianOfRatios(const std::vector<double>& numerators, const std::vector<double>& denominators);

// Runs of a() and b(), each a time in seconds, in pairs that alternate which
// goes first: each one's median, and the median of the pairs' ratios.
struct AlternatedPairs {
    double first;
    double second;
    double ratio;  // of first to second
};

template <typename A, typename B>
AlternatedPairs alternatedPairs(int runs, A&& a, B&& b) {
    std::vector<double> first;
    std::vector<double> second;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            first.push_back(a());
            second.push_back(b());
        } else {
            second.push_back(b());
            first.push_back(a());
        }
    }
    return {median(first), median(second), medianOfRatios(first, second)};
}

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes);

// A file of the bytes of head followed by those of body, written without
// joining them first.
void writeFile(const fs::path& path, const std::vector<unsigned char>& head, const std::vector<unsigned char>& body);

std::string stubPath();
std::string sfxkitPath();

// Writes path: the stub at stubPath with archive attached, its own name the
// name of path. What goes wrong ends the benchmark with a message.
void writeSelfExtracting(const std::string& stubPath, const std::vector<unsigned char>& archive,
                         const fs::path& path);

}  // namespace bench
