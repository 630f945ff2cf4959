#include "timing.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

fs::path freshBenchDir(const std::string& name) {
    const fs::path dir = fs::path(SFX_BENCH_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

double timeRun(const std::vector<std::string>& argv, const fs::path& workingDirectory, const fs::path& outputFile) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        const char* target = outputFile.empty() ? "/dev/null" : outputFile.c_str();
        const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(in, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) { writeFile(path, {}, bytes); }

void writeFile(const fs::path& path, const std::vector<unsigned char>& head, const std::vector<unsigned char>& body) {
    std::ofstream out(path, std::ios::binary);
    for (const std::vector<unsigned char>* part : {&head, &body}) {
        out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
    }
}

std::string stubPath() { return SFXSTUB_PATH; }
std::string sfxkitPath() { return SFXKIT_PATH; }

}  // namespace bench
