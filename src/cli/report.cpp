#include <cstdio>

#include "cli/cli_error.h"
#include "cli/progress_bar.h"
#include "cli/report.h"

namespace cli {

void reportError(const std::string& message) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "sfxkit: %s\n", message.c_str());
}

void reportWarning(const std::string& message) { reportError("warning: " + message); }

void say(const std::string& line) {
    clearProgress();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::string printable(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            result += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            result += escaped;
        }
    }
    return result;
}

}  // namespace cli
