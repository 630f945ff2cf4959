#include "timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "pack/sfx_builder.h"

namespace bench {

fs::path freshBenchDir(const std::string& name) {
    const fs::path dir = fs::path(SFX_BENCH_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

double timeRun(const std::vector<std::string>& argv, const fs::path& workingDirectory, const fs::path& outputFile) {
    // The output file is made afresh, as the stub's member files are in
    // their fresh folder: truncating the last run's file inside the timed
    // open would charge its freeing to this run.
    if (!outputFile.empty()) {
        std::error_code ignored;
        fs::remove(outputFile.is_absolute() ? outputFile : workingDirectory / outputFile, ignored);
    }
    // posix_spawn, not fork: a fork copies the page tables of this process,
    // which holds hundreds of megabytes of inputs, and that cost (several
    // milliseconds) would fall on the program measured.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The actions run in order in the child: a relative path is taken from
    // workingDirectory, as the program's own would be.
    const char* target = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    int status = 0;
    if (spawned == 0) waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark: %s failed (status %d)\n", argv[0].c_str(), spawned != 0 ? spawned : status);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double medianOfRatios(const std::vector<double>& numerators, const std::vector<double>& denominators) {
    std::vector<double> ratios;
    for (size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
        ratios.push_back(numerators[i] / denominators[i]);
    }
    return median(ratios);
}

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) { writeFile(path, {}, bytes); }

void writeFile(const fs::path& path, const std::vector<unsigned char>& head, const std::vector<unsigned char>& body) {
    std::ofstream out(path, std::ios::binary);
    for (const std::vector<unsigned char>* part : {&head, &body}) {
        out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
    }
}

void writeSelfExtracting(const std::string& stubPath, const std::vector<unsigned char>& archive,
                         const fs::path& path) {
    std::string error;
    const auto stub = pack::readWholeFile(stubPath, error);
    const auto sfx = stub ? pack::buildSelfExtracting(*stub, archive, path.filename().string(), error) : std::nullopt;
    if (!sfx || !pack::writeFileAtomically(path.string(), *sfx, true, error)) {
        std::fprintf(stderr, "benchmark: %s\n", error.c_str());
        std::exit(1);
    }
}

std::string stubPath() { return SFXSTUB_PATH; }
std::string sfxkitPath() { return SFXKIT_PATH; }

}  // namespace bench
