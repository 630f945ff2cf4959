// sfxkit: makes, lists, tests and extracts self-extracting archives.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/sfx_builder.h"

namespace {

constexpr int EXIT_SUCCESS_CODE = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_IO = 3;

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "sfxkit: %s\n", message.c_str());
    return code;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// sfxkit build --stub STUB ARCHIVE OUT
int commandBuild(const std::vector<std::string>& args) {
    std::string stubPath;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stub" && i + 1 < args.size()) {
            stubPath = args[++i];
        } else {
            operands.push_back(args[i]);
        }
    }
    if (stubPath.empty() || operands.size() != 2) return fail(EXIT_USAGE, "usage: sfxkit build --stub STUB ARCHIVE OUT");
    std::string error;
    const auto stub = pack::readWholeFile(stubPath, error);
    if (!stub) return fail(EXIT_IO, error);
    const auto archive = pack::readWholeFile(operands[0], error);
    if (!archive) return fail(EXIT_IO, error);
    const auto sfx = pack::buildSelfExtracting(*stub, *archive, baseName(operands[1]), error);
    if (!sfx) return fail(EXIT_USAGE, error);
    if (!pack::writeFileAtomically(operands[1], *sfx, true, error)) return fail(EXIT_IO, error);
    return EXIT_SUCCESS_CODE;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail(EXIT_USAGE, "usage: sfxkit build --stub STUB ARCHIVE OUT");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "build") return commandBuild(args);
    return fail(EXIT_USAGE, "unknown command '" + command + "'");
}
