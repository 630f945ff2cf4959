// sfxkit list, list --json and test over arbitrary files. A file that is no
// usable archive is reported and gives status 2 (list and test go on to the
// next archive), or ends a command with its error (a CliError, reported by
// main with its exit status); anything else escaping, or a crash, is a fault.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "fuzz_input.h"

namespace {

using fuzzing::require;
using fuzzing::writeInputFile;

// The file to read, in a folder of the run's own (the current folder is
// left alone, so that corpus and artifact paths keep their meaning).
std::string folderPath;
std::string inputPath;

void removeWorkFiles() {
    unlink(inputPath.c_str());
    rmdir(folderPath.c_str());
}

void run(int (*command)(const cli::Arguments&), const cli::Arguments& args) {
    try {
        const int status = command(args);
        require(status == cli::EXIT_OK || status == cli::EXIT_DAMAGED || status == cli::EXIT_USAGE);
    } catch (const cli::CliError& error) {
        require(error.exitCode() == cli::EXIT_USAGE || error.exitCode() == cli::EXIT_DAMAGED);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/sfx-fuzz-sfxkit-XXXXXX";
    require(mkdtemp(folder) != nullptr);
    folderPath = folder;
    inputPath = folderPath + "/INPUT.EXE";
    atexit(removeWorkFiles);
    // The listings are not looked at; standard output goes nowhere.
    const int nowhere = open("/dev/null", O_WRONLY);
    require(nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) == STDOUT_FILENO);
    cli::programPath = "sfxkit";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInputFile(inputPath.c_str(), data, size);

    run(cli::commandList, {inputPath});
    run(cli::commandList, {"--json", inputPath});
    run(cli::commandTest, {inputPath});
    fflush(stdout);
    return 0;
}
