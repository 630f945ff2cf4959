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
    sayPart(line);
    std::fputc('\n', stdout);
}

void sayPart(const std::string& text) {
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string memberLine(const std::string& name, const std::string& result) {
    char column[16];
    std::snprintf(column, sizeof column, "%-12s", name.c_str());
    return (name.size() >= 12 ? name : std::string(column)) + "  " + result;
}

void ArchiveLines::report(const std::string& line) const {
    if (!problemsOnly_) say(line);
}

void ArchiveLines::problem(const std::string& line) const {
    if (problemsOnly_)
        reportError(archive_ + ": " + line);
    else
        say(line);
}

void ArchiveLines::memberProblem(const std::string& name, const std::string& result) const {
    if (problemsOnly_)
        reportError(archive_ + ": " + name + ": " + result);
    else
        say(memberLine(name, result));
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
