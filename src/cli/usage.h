#pragma once
// The help texts and the version line.

#include <string>

namespace cli {

// The whole help of a command ("" for the program's own help); empty for an
// unknown command.
std::string helpText(const std::string& command);

// The one-line synopsis of a command, for usage errors.
std::string synopsis(const std::string& command);

// "sfxkit 0.1.0".
std::string versionText();

}  // namespace cli
