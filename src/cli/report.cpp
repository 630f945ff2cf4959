/*
 * Writes what the commands print, wiping the progress bar first so that text does not run into it.
 * ArchiveLines chooses between say and reportError by problemsOnly_. printable and commentLines
 * make archive text presentable and return it for the caller to print, since raw bytes could steer
 * the terminal.
 */
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "cli/archive_reader.h"
#include "cli/cli_error.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "display/archive_text.h"

namespace cli {

void reportError(const std::string& message) {
    clearProgress();
    // Reports still buffered go out first, so the error appears after them when both streams reach
    // the same terminal.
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
    // A name of 12 or more characters is used whole, since column would cut it after 15; "A.TXT"
    // gets seven spaces, then the two separators.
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

namespace {

display::Screen standardOutputScreen() {
    // Worked out once, on the first call; later changes to the locale variables have no effect.
    static const display::Screen screen = display::screenOf(
        ::isatty(STDOUT_FILENO) == 1, std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return screen;
}

std::string shownLine(const std::string& line) {
    const display::Screen screen = standardOutputScreen();
    if (screen == display::Screen::BYTES) return printable(line);
    std::string result;
    for (unsigned char c : line) {
        if (display::isPassedControl(c)) {
            result += printable(std::string(1, static_cast<char>(c)));
            continue;
        }
        char shown[display::MAX_SHOWN_BYTES];
        result.append(shown, display::showByte(c, screen, shown));
    }
    return result;
}

}  // namespace

std::vector<std::string> commentLines(const std::string& text) {
    const std::string comment = shownComment(text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // "A\r\nB" gives two lines, an empty comment one empty line, and a closing CR LF an empty
        // last line; a lone CR or LF splits nothing.
        const size_t end = comment.find("\r\n", start);
        lines.push_back(shownLine(comment.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace cli
