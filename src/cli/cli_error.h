#pragma once
// Errors that end a command: the message (without the "sfxkit: " prefix)
// and the exit status. main reports them on standard error.

#include <stdexcept>
#include <string>

#include "cli/exit_codes.h"

namespace cli {

class CliError : public std::runtime_error {
public:
    CliError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

[[noreturn]] inline void usageError(const std::string& message) { throw CliError(EXIT_USAGE, message); }
[[noreturn]] inline void ioError(const std::string& message) { throw CliError(EXIT_IO_ERROR, message); }

// "sfxkit: message" on standard error.
void reportError(const std::string& message);
// "sfxkit: warning: message" on standard error.
void reportWarning(const std::string& message);

}  // namespace cli
