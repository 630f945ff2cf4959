#pragma once
// Output of the commands: reports on standard output, errors and warnings on
// standard error (see cli_error.h), each after wiping the progress bar.

#include <string>
#include <utility>
#include <vector>

namespace cli {

// One line on standard output.
void say(const std::string& line);
// The same without the line end: a part of a long line.
void sayPart(const std::string& text);

// "NAME          RESULT": a member's name in a column of 12, then its result.
std::string memberLine(const std::string& name, const std::string& result);

// The lines a command says about one archive: on standard output, or, with
// --quiet and whenever standard output carries the members' own bytes,
// only the problems, on standard error after the archive's name.
class ArchiveLines {
public:
    ArchiveLines(std::string archive, bool problemsOnly) : archive_(std::move(archive)), problemsOnly_(problemsOnly) {}

    // A report: nothing when only problems are shown.
    void report(const std::string& line) const;
    // A problem: on standard output, or "sfxkit: ARCHIVE: line" on standard error.
    void problem(const std::string& line) const;
    // A member's problem: its memberLine, or "sfxkit: ARCHIVE: NAME: result".
    void memberProblem(const std::string& name, const std::string& result) const;
    bool problemsOnly() const { return problemsOnly_; }

private:
    std::string archive_;
    bool problemsOnly_;
};

// text with every byte outside ' ' to '~' shown as \xNN, for listings.
std::string printable(const std::string& text);

// A comment's text (up to its first NUL) as lines for standard output, split
// at its CR LF line breaks. On a terminal each byte is shown by the one rule
// for archive text (code page 437 characters, never control sequences); the
// controls that rule passes would move the cursor inside a listing's line and
// are shown as \xNN, as every byte outside ' ' to '~' is when standard output
// is a file or a pipe.
std::vector<std::string> commentLines(const std::string& text);

}  // namespace cli
