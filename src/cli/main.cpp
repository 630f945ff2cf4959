// sfxkit: makes, lists, tests and extracts self-extracting archives.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/usage.h"

namespace {

using namespace cli;

struct Command {
    const char* name;
    int (*run)(const Arguments&);
};

// dispatch compares names exactly, case included. A command can be reached once it has a row here,
// and its function gets the arguments after the name and returns the exit status.
const Command COMMANDS[] = {
    {"create", commandCreate}, {"build", commandBuild},     {"list", commandList},
    {"test", commandTest},     {"extract", commandExtract},
};

int dispatch(const Arguments& all) {
    if (all.empty()) usageError("no command given (see 'sfxkit --help')");
    // front() on an empty list is undefined, so this line relies on usageError not returning, as
    // does the end of this function.
    const std::string& first = all.front();
    if (first == "--help" || first == "-h" || first == "help") {
        std::fputs(helpText("").c_str(), stdout);
        return EXIT_OK;
    }
    if (first == "--version") {
        std::puts(versionText().c_str());
        return EXIT_OK;
    }
    const Arguments rest(all.begin() + 1, all.end());
    for (const Command& command : COMMANDS)
        if (first == command.name) return command.run(rest);
    usageError("unknown command '" + first + "' (see 'sfxkit --help')");
}

}  // namespace

int main(int argc, char** argv) {
    cli::programPath = argc > 0 ? argv[0] : "sfxkit";
    try {
        const int status = dispatch(Arguments(argv + 1, argv + argc));
        // stdout is buffered, so a full disk may show only at this flush; the error then replaces
        // whatever status the command returned.
        if (std::fflush(stdout) != 0) {
            reportError("standard output: write error");
            return EXIT_IO_ERROR;
        }
        return status;
    } catch (const CliError& error) {
        reportError(error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must come before the general one
        // to be reached.
        reportError("out of memory");
        return EXIT_IO_ERROR;
    } catch (const std::exception& error) {
        reportError(error.what());
        return EXIT_IO_ERROR;
    }
}
