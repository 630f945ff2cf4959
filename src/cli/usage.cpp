/*
 * Holds the help of the commands and puts together the texts that are printed for it. Each command
 * is one entry of COMMANDS, and both helpText and synopsis find it there, so the general help, a
 * command's own help and a usage line agree on the synopsis. Text that the commands share, the
 * common options and the exit status, stands once and is appended. The functions only return
 * strings; printing is left to the caller.
 */
#include "cli/usage.h"

#ifndef SFXKIT_VERSION
// Used when the build defines no version; versionText then gives "sfxkit unknown". A build that
// sets it must give a quoted string, since versionText joins it to one.
#define SFXKIT_VERSION "unknown"
#endif

namespace cli {

namespace {

// Closes both the general help and each command's help, so it has to hold for all commands alike.
// It ends with a line feed, and nothing is added after it.
constexpr char EXIT_STATUS_TEXT[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  a damaged or unsupported member, a bad archive header, a name or pattern\n"
    "     that matched no member, or another warning\n"
    "  2  a wrong command line, or an input that cannot be used\n"
    "  3  an error while writing a file\n";

// Follows a command's body directly, without a heading or empty line, and so reads as the end of
// its option list. The descriptions start after 24 columns, as they do in the bodies, where only
// the long --end-comment runs over.
constexpr char COMMON_OPTIONS_TEXT[] =
    "  -q, --quiet           print only problems, on standard error\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n";

struct CommandHelp {
    const char* name;
    // Carries no "usage:" in front, because helpText writes "Usage: " and synopsis writes "usage:
    // ".
    const char* synopsis;
    // Has to end with its list of options and a line feed, or COMMON_OPTIONS_TEXT would run on
    // from the wrong place.
    const char* body;
};

// The general help shows the synopses in this order. The facts in a body (defaults, limits, what
// --quiet does for list) are plain text that nothing here checks against the code, so a change of
// behaviour has to be made here too.
const CommandHelp COMMANDS[] = {
    {"create", "sfxkit create [OPTIONS] OUT FILE...",
     "Packs the files into the self-extracting file OUT (or, with --plain, a plain\n"
     "archive). Each member takes the file's base name, its modification time\n"
     "(local time; years before 1980 become 1980-01-01 00:00:00, after 2107\n"
     "2107-12-31 23:59:58) and the CRC-16 of its bytes.\n"
     "\n"
     "Options:\n"
     "  -m, --method M        stored, rle, lzw8, lzw9, adaptive or best (default):\n"
     "                        best packs each member every way and keeps the smallest\n"
     "      --ceiling N       the code-width ceiling of lzw8, 9 to 13 (default: the\n"
     "                        best one for each member)\n"
     "  -c, --comment TEXT    a comment shown before the members (repeatable)\n"
     "      --end-comment TEXT  a comment shown after the members (repeatable)\n"
     "                        at most 16 comments of at most 255 bytes each; a line\n"
     "                        feed in TEXT is written as CR LF\n"
     "      --dos-names       give every member an 8.3 upper-case name (README.TXT,\n"
     "                        LONGFI~1.HTM); without it a name the stub would\n"
     "                        refuse is refused\n"
     "  -r, --recursive       pack the files in the directories given, and below\n"
     "      --plain           write the archive alone, without the stub\n"
     "      --dos             make a DOS program: the stub SFXSTUB.EXE, and 8.3\n"
     "                        upper-case names for OUT (.EXE or .COM) and members\n"
     "      --stub STUB       the stub to use (default: sfxstub beside sfxkit, or\n"
     "                        SFXSTUB.EXE beside it with --dos)\n"},
    {"build", "sfxkit build --stub STUB ARCHIVE OUT",
     "Makes the self-extracting file OUT from the stub STUB and the plain archive\n"
     "ARCHIVE, taken as it stands, damaged or not. The base name of OUT is written\n"
     "into the stub: the file finds itself by that name, in the current directory,\n"
     "when it runs.\n"
     "\n"
     "Options:\n"
     "      --stub STUB       the stub to use\n"},
    {"list", "sfxkit list [OPTIONS] FILE...",
     "Lists the members of each FILE (a self-extracting file made by sfxkit, a DOS\n"
     "self-extracting file, or a plain archive): name, method, packed and expanded\n"
     "size, the share saved, date, time and CRC, with the comments where they stand\n"
     "and a total line; after several archives, a line for them all. With --quiet,\n"
     "the member names alone, one a line.\n"
     "\n"
     "Options:\n"
     "      --json            the same as one JSON object (an array of them for\n"
     "                        several FILEs)\n"
     "  -i, --include PATTERN list only the members PATTERN matches (repeatable)\n"
     "  -x, --exclude PATTERN leave out the members PATTERN matches (repeatable)\n"
     "                        PATTERN: a name, or DOS wildcards (*.TXT, A?.DAT),\n"
     "                        in either case; one that matches nothing is an error\n"},
    {"test", "sfxkit test [OPTIONS] FILE...",
     "Expands every member of each FILE in memory and checks its CRC and its length,\n"
     "writing nothing; prints each member's result and a summary line. Exits with 0\n"
     "only when every member is sound, expands to the length its header says and\n"
     "has a name extract would write. Damaged headers are reported and skipped as\n"
     "the self-extracting file itself does.\n"
     "\n"
     "Options:\n"
     "  -i, --include PATTERN test only the members PATTERN matches (repeatable)\n"
     "  -x, --exclude PATTERN leave out the members PATTERN matches (repeatable)\n"},
    {"extract", "sfxkit extract [OPTIONS] FILE [NAME...]",
     "Re-creates the members of FILE (only those NAME matches, when given: a name or\n"
     "DOS wildcards, in either case) with their dates and times. An existing file is\n"
     "replaced only when you say so, one line an answer: y or yes, n or no, A (all),\n"
     "N (none); the end of the input, or five unusable answers, answer None. Names\n"
     "that would leave the destination are refused; a symbolic link in the way is\n"
     "replaced, never written through; a member that fails leaves no file, nor does\n"
     "an interrupted one; a member whose bytes check out but whose length is not\n"
     "its header's is kept, with a warning. A FILE that ends before its archive\n"
     "does is refused whole.\n"
     "\n"
     "Options:\n"
     "  -d, --directory DIR   extract into DIR (made when missing; default: .)\n"
     "  -p, --pipe            write the members' bytes to standard output, and\n"
     "                        nothing else (messages go to standard error)\n"
     "  -o, --overwrite       replace existing files without asking\n"
     "  -n, --never-overwrite keep existing files without asking\n"
     "  -x, --exclude PATTERN leave out the members PATTERN matches (repeatable)\n"
     "      --max-size N      abandon a member that grows past N bytes (K, M, G:\n"
     "                        KiB, MiB, GiB; default: twice its header's length,\n"
     "                        at least 64M), leaving no file\n"},
};

// Returns a pointer into COMMANDS, valid for the whole run, or null for a name that is not there;
// both callers test for null before using it.
const CommandHelp* find(const std::string& command) {
    for (const CommandHelp& help : COMMANDS)
        if (command == help.name) return &help;
    return nullptr;
}

}  // namespace

// An empty command asks for the general help. An unknown one gives an empty string, not an error,
// so a caller that prints the result unchecked shows nothing.
std::string helpText(const std::string& command) {
    if (command.empty()) {
        std::string text =
            "sfxkit: makes, lists, tests and extracts self-extracting archives\n"
            "\n"
            "Usage:\n";
        for (const CommandHelp& help : COMMANDS) text += std::string("  ") + help.synopsis + "\n";
        text +=
            "\n"
            "'sfxkit COMMAND --help' tells more about a command.\n"
            "\n";
        return text + EXIT_STATUS_TEXT;
    }
    const CommandHelp* help = find(command);
    if (help == nullptr) return "";
    // For "list" this gives "Usage: sfxkit list [OPTIONS] FILE...", an empty line, the body, the
    // common options, an empty line and the exit status.
    return std::string("Usage: ") + help->synopsis + "\n\n" + help->body + COMMON_OPTIONS_TEXT + "\n" +
           EXIT_STATUS_TEXT;
}

// A single line without a line feed, unlike helpText, whose texts end with one. An unknown command
// gives an empty string.
std::string synopsis(const std::string& command) {
    const CommandHelp* help = find(command);
    return help == nullptr ? "" : std::string("usage: ") + help->synopsis;
}

std::string versionText() { return std::string("sfxkit ") + SFXKIT_VERSION; }

}  // namespace cli
