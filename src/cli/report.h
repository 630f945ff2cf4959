#pragma once
// Output of the commands: reports on standard output, errors and warnings on
// standard error (see cli_error.h), each after wiping the progress bar.

#include <string>

namespace cli {

// One line on standard output.
void say(const std::string& line);

// text with every byte outside ' ' to '~' shown as \xNN, for listings.
std::string printable(const std::string& text);

}  // namespace cli
