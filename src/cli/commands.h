#pragma once
// The subcommands. Each takes the arguments after its name and returns the
// exit status; an error that ends it is thrown as a CliError.

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

using Arguments = std::vector<std::string>;

int commandCreate(const Arguments& args);
int commandBuild(const Arguments& args);
int commandList(const Arguments& args);
int commandTest(const Arguments& args);
int commandExtract(const Arguments& args);

// Parses the command's arguments; prints the help or the version and returns
// nothing when one was asked for.
std::optional<ParsedArguments> parseCommand(const std::string& command, const Arguments& args,
                                            const std::vector<OptionDefinition>& definitions);

// A usage error with the command's synopsis.
[[noreturn]] void commandUsageError(const std::string& command, const std::string& message);

// The path of the running sfxkit program, set by main.
extern std::string programPath;

}  // namespace cli
