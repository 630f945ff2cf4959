#include "cli/commands.h"

#include <cstdio>

#include "cli/cli_error.h"
#include "cli/usage.h"

namespace cli {

std::string programPath;

std::optional<ParsedArguments> parseCommand(const std::string& command, const Arguments& args,
                                            const std::vector<OptionDefinition>& definitions) {
    ParsedArguments parsed = parseArguments(command, args, definitions);
    if (parsed.help()) {
        std::fputs(helpText(command).c_str(), stdout);
        return std::nullopt;
    }
    if (parsed.version()) {
        std::puts(versionText().c_str());
        return std::nullopt;
    }
    return parsed;
}

void commandUsageError(const std::string& command, const std::string& message) {
    usageError(message + "\n" + synopsis(command) + "\n(see 'sfxkit " + command + " --help')");
}

}  // namespace cli
