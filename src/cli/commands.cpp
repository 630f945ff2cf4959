/*
 * Gives the subcommands their common frame: argument parsing with help and version, a loop over
 * archives, and reports of unmatched patterns. A command parses first and stops with success if
 * parseCommand returns nothing. Statuses are combined by taking the highest, so one bad archive
 * marks the run without stopping it.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_error.h"
#include "cli/member_selection.h"
#include "cli/usage.h"

namespace cli {

std::string programPath;

std::optional<ParsedArguments> parseCommand(const std::string& command, const Arguments& args,
                                            const std::vector<OptionDefinition>& definitions) {
    ParsedArguments parsed = parseArguments(command, args, definitions);
    if (parsed.help()) {
        // The help text is written as it is, whereas puts below adds a line end to the version.
        std::fputs(helpText(command).c_str(), stdout);
        return std::nullopt;
    }
    if (parsed.version()) {
        std::puts(versionText().c_str());
        return std::nullopt;
    }
    return parsed;
}

const OptionDefinition INCLUDE_OPTION{"include", 'i', true};
const OptionDefinition EXCLUDE_OPTION{"exclude", 'x', true};

// Meaningful only once every archive has been walked, since a later one could still supply a
// match.
int reportUnmatched(const MemberSelection& selection, const std::string& where) {
    const std::string prefix = where.empty() ? "" : where + ": ";
    int status = EXIT_OK;
    for (const std::string& name : selection.unmatchedIncluded()) {
        reportError(prefix + "no member matches " + name);
        status = EXIT_DAMAGED;
    }
    for (const std::string& name : selection.unmatchedExcluded()) {
        reportError(prefix + "no member matches -x " + name);
        status = EXIT_DAMAGED;
    }
    return status;
}

int forEachArchive(const std::vector<std::string>& paths, size_t& failedArchives,
                   const std::function<int(const std::string& path, size_t index)>& work) {
    int worst = EXIT_OK;
    failedArchives = 0;
    for (size_t index = 0; index < paths.size(); ++index) {
        int status = EXIT_OK;
        try {
            status = work(paths[index], index);
        } catch (const CliError& error) {
            reportError(error.what());
            status = error.exitCode();
        }
        if (status != EXIT_OK) ++failedArchives;
        worst = std::max(worst, status);
    }
    return worst;
}

void commandUsageError(const std::string& command, const std::string& message) {
    usageError(message + "\n" + synopsis(command) + "\n(see 'sfxkit " + command + " --help')");
}

}  // namespace cli
