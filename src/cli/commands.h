#pragma once
// cli/ owns sfxkit: its commands over the shared walk, method table, decoders and DOS clock.
// The subcommands. Each takes the arguments after its name and returns the
// exit status; an error that ends it is thrown as a CliError.

#include <functional>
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

// The options that choose members: -i PATTERN (where the command takes it)
// and -x PATTERN, both repeatable.
extern const OptionDefinition INCLUDE_OPTION;
extern const OptionDefinition EXCLUDE_OPTION;

// Reports every name or pattern of the selection that matched no member
// ("no member matches NAME", after where when it is not empty); the status
// that leaves: 1 when one was reported, else 0.
class MemberSelection;
int reportUnmatched(const MemberSelection& selection, const std::string& where);

// Runs work on every archive named, in order; an archive that cannot be
// read or is no archive is reported and the others are still worked on.
// Returns the worst status; failedArchives counts those whose status was
// not 0.
int forEachArchive(const std::vector<std::string>& paths, size_t& failedArchives,
                   const std::function<int(const std::string& path, size_t index)>& work);

// The path of the running sfxkit program, set by main.
extern std::string programPath;

}  // namespace cli
