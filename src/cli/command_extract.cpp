// sfxkit extract [-d DIR | -p] [-o | -n] [-x PATTERN] [--max-size N] FILE [NAME...]
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/dos_names.h"
#include "cli/interrupt_cleanup.h"
#include "cli/member_decoder.h"
#include "cli/member_selection.h"
#include "cli/atomic_file_writer.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "dos/messages.h"
#include "extract/member_file.h"

namespace cli {

namespace {

enum class Overwrite { ASK, ALL, NONE };

// After this many unusable answers in a row the question is answered None,
// so that a pipe of junk cannot hold the extraction forever.
constexpr int UNUSABLE_ANSWER_LIMIT = 5;

// More of an answer line than any answer needs; the rest is read and dropped,
// so that a pipe of one endless line cannot fill the memory.
constexpr size_t ANSWER_LINE_KEPT = 256;

// One line of standard input, without its line break; nothing at the end of
// the input. The whole line is read, so that its tail cannot answer the
// next question.
std::optional<std::string> readAnswerLine() {
    std::string line;
    bool readAny = false;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF) return readAny ? std::optional<std::string>(line) : std::nullopt;
        if (c == '\n') return line;
        readAny = true;
        if (line.size() < ANSWER_LINE_KEPT) line += static_cast<char>(c);
    }
}

// The line's first word as an answer: y or yes (in any case), n or no, A
// (all) or N (none); nothing for anything else.
std::optional<std::pair<bool, Overwrite>> parseAnswer(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) return std::nullopt;
    const std::string word = line.substr(start, line.find_first_of(" \t\r", start) - start);
    const std::string upper = foldCase(word);
    if (upper == "Y" || upper == "YES") return std::pair{true, Overwrite::ASK};
    if (word == "n" || upper == "NO") return std::pair{false, Overwrite::ASK};
    if (word == "A") return std::pair{true, Overwrite::ALL};
    if (word == "N") return std::pair{false, Overwrite::NONE};
    return std::nullopt;
}

// Asks as unzip does, one line an answer; the end of the input answers None.
Overwrite askOverwrite(const std::string& target, bool& replaceThis) {
    for (int unusable = 0; unusable < UNUSABLE_ANSWER_LIMIT; ++unusable) {
        clearProgress();
        std::printf("replace %s? [y]es, [n]o, [A]ll, [N]one: ", target.c_str());
        std::fflush(stdout);
        const std::optional<std::string> line = readAnswerLine();
        if (!line) {
            std::putchar('\n');
            break;
        }
        if (const auto answer = parseAnswer(*line)) {
            replaceThis = answer->first;
            return answer->second;
        }
    }
    replaceThis = false;
    return Overwrite::NONE;
}

// What the command was asked to do with the members.
struct ExtractSettings {
    std::string directory = ".";
    Overwrite overwrite = Overwrite::ASK;
    bool quiet = false;
    bool toStandardOutput = false;       // -p: the bytes alone on standard output
    std::optional<uint64_t> maxSize;     // --max-size; else the default below
};

// Where a member is abandoned when --max-size is not given: twice the length
// its header says, and never below 64 MiB, so that a header that lies a
// little does not stop a real file, and one that lies a lot cannot fill the disk.
constexpr uint64_t DEFAULT_MAX_SIZE_FLOOR = uint64_t{64} << 20;

uint64_t sizeLimitFor(const ExtractSettings& settings, const MemberHeader& header) {
    if (settings.maxSize) return *settings.maxSize;
    return std::max<uint64_t>(uint64_t{2} * header.expandedSize, DEFAULT_MAX_SIZE_FLOOR);
}

// Writes the members' bytes to standard output as they are expanded.
void writeToStandardOutput(const uint8_t* data, size_t count) {
    if (std::fwrite(data, 1, count, stdout) != count) ioError("standard output: write error");
}

class Extraction {
public:
    // totalExpanded: the expanded sizes of every member, for the progress bar.
    Extraction(const std::string& archivePath, OpenedArchive& archive, uint64_t totalExpanded,
               MemberSelection& selection, const ExtractSettings& settings)
        : archivePath_(archivePath), archive_(archive), selection_(selection), settings_(settings),
          overwrite_(settings.overwrite), lines_(archivePath, settings.quiet || settings.toStandardOutput),
          progress_(settings.quiet, totalExpanded) {}

    int run() {
        struct stat archive;
        if (::stat(archivePath_.c_str(), &archive) == 0) archiveStatus_ = archive;
        int status = EXIT_OK;
        archive_.visitRecords([&](const ArchiveRecord& record) {
            switch (record.kind) {
            case ArchiveRecord::Kind::COMMENT:
                for (const std::string& line : commentLines(record.text)) lines_.report(line);
                break;
            case ArchiveRecord::Kind::BAD_HEADER:
            case ArchiveRecord::Kind::SKIPPED:
                lines_.problem(headerProblemLine(record));
                status = std::max(status, EXIT_DAMAGED);
                break;
            case ArchiveRecord::Kind::MEMBER:
                if (selection_.selects(memberName(record.header))) {
                    status = std::max(status, extractSelectedMember(record));
                } else {
                    progress_.advanceTo(progress_.done() + record.header.expandedSize);
                }
                break;
            case ArchiveRecord::Kind::END:
                break;
            }
        });
        return status;
    }

private:
    bool isArchiveItself(const struct stat& target) const {
        return archiveStatus_ && archiveStatus_->st_dev == target.st_dev && archiveStatus_->st_ino == target.st_ino;
    }

    // Expands the member into sink; the line to show when it went wrong
    // (nothing when it is sound) and the status.
    std::pair<std::string, int> expand(const ArchiveRecord& record, const OutputSink& sink) {
        const MemberHeader& header = record.header;
        const uint64_t base = progress_.done();
        const uint64_t limit = sizeLimitFor(settings_, header);
        const DecodeResult result = expandMember(
            header, record.dataAvailable, archive_.packedReader(record), sink,
            [&](uint64_t produced) { progress_.advanceTo(base + std::min<uint64_t>(produced, header.expandedSize)); },
            limit);
        progress_.advanceTo(base + header.expandedSize);
        if (result.status == DecodeStatus::OVER_LIMIT)
            return {"abandoned: it grew past " + std::to_string(limit) +
                        " bytes, its header says " + std::to_string(header.expandedSize) + " (--max-size raises the limit)",
                    EXIT_DAMAGED};
        if (result.status != DecodeStatus::OK) return {decodeMessage(header, result), EXIT_DAMAGED};
        lengthWarning_.clear();
        if (result.produced != header.expandedSize) lengthWarning_ = sizeMismatch(result.produced, header.expandedSize);
        return {"", EXIT_OK};
    }

    int extractSelectedMember(const ArchiveRecord& record) {
        const MemberHeader& header = record.header;
        const std::string name = memberName(header);
        const uint64_t progressAfter = progress_.done() + header.expandedSize;
        if (!isSupportedMethod(header.method)) {
            lines_.memberProblem(printable(name), decodeMessage(header, DecodeResult{DecodeStatus::UNSUPPORTED}));
            progress_.advanceTo(progressAfter);
            return EXIT_DAMAGED;
        }
        if (settings_.toStandardOutput) return extractToStandardOutput(record);
        // Only a plain file name in the destination: no path, no drive.
        if (name.empty() || !isPlainFileName(name.c_str())) {
            lines_.problem(MSG_UNSAFE_NAME + printable(name));
            progress_.advanceTo(progressAfter);
            return EXIT_DAMAGED;
        }
        const std::string& directory = settings_.directory;
        const std::string target = directory == "." ? name : directory + "/" + name;
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                reportError(target + ": cannot extract: a directory of that name is in the way");
                progress_.advanceTo(progressAfter);
                return EXIT_IO_ERROR;
            }
            if (isArchiveItself(existing)) {
                lines_.problem(MSG_NAMES_ARCHIVE + target);
                progress_.advanceTo(progressAfter);
                return EXIT_DAMAGED;
            }
            bool replace = overwrite_ == Overwrite::ALL;
            if (overwrite_ == Overwrite::ASK) overwrite_ = askOverwrite(target, replace);
            if (!replace) {
                lines_.report(memberLine(name, "skipped: " + target + " exists"));
                progress_.advanceTo(progressAfter);
                return EXIT_OK;
            }
        }

        progress_.setLabel(name);
        AtomicFileWriter writer(directory, name);
        const auto [failure, status] =
            expand(record, [&](const uint8_t* data, size_t count) { writer.write(data, count); });
        if (status != EXIT_OK) {
            lines_.memberProblem(name, failure);
            return status;  // the writer removes its file
        }
        if (const auto writeFailure = writer.commit(target, host::DosStamp{header.fileDate, header.fileTime})) {
            reportError(target + ": cannot write: " + *writeFailure);
            return EXIT_IO_ERROR;
        }
        // Its bytes are the ones packed (the CRC says so), only the header's
        // length is wrong: the file is kept, and the lie reported.
        if (!lengthWarning_.empty()) {
            lines_.memberProblem(name, "extracted, but " + lengthWarning_);
            return EXIT_DAMAGED;
        }
        lines_.report(memberLine(name, "extracted"));
        return EXIT_OK;
    }

    // The bytes go out as they are expanded; a member that then fails its
    // check is reported on standard error.
    int extractToStandardOutput(const ArchiveRecord& record) {
        const std::string name = memberName(record.header);
        progress_.setLabel(name);
        const auto [failure, status] = expand(record, writeToStandardOutput);
        if (status != EXIT_OK) {
            lines_.memberProblem(printable(name), failure);
            return status;
        }
        if (!lengthWarning_.empty()) {
            lines_.memberProblem(printable(name), lengthWarning_);
            return EXIT_DAMAGED;
        }
        return EXIT_OK;
    }

    const std::string& archivePath_;
    OpenedArchive& archive_;
    MemberSelection& selection_;
    const ExtractSettings& settings_;
    Overwrite overwrite_;
    const ArchiveLines lines_;
    ProgressBar progress_;
    std::optional<struct stat> archiveStatus_;
    std::string lengthWarning_;  // of the member just expanded
};

// "1048576", "64K", "200M", "2G" (K, M and G in units of 1024).
std::optional<uint64_t> parseSize(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t shift = 0;
    std::string digits = text;
    switch (text.back()) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    default: break;
    }
    if (shift != 0) digits.pop_back();
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint64_t count = std::stoull(digits);
    if (count > (UINT64_MAX >> shift)) return std::nullopt;
    return count << shift;
}

}  // namespace

int commandExtract(const Arguments& args) {
    const auto parsed = parseCommand("extract", args, {{"directory", 'd', true},
                                                       {"overwrite", 'o', false},
                                                       {"never-overwrite", 'n', false},
                                                       {"pipe", 'p', false},
                                                       {"max-size", 0, true},
                                                       EXCLUDE_OPTION});
    if (!parsed) return EXIT_OK;
    const std::vector<std::string>& operands = parsed->operands();
    if (operands.empty()) commandUsageError("extract", "extract needs a FILE");
    if (parsed->has("overwrite") && parsed->has("never-overwrite"))
        commandUsageError("extract", "-o and -n exclude each other");
    ExtractSettings settings;
    settings.directory = parsed->value("directory", ".");
    if (settings.directory.empty()) commandUsageError("extract", "-d needs a directory name");
    settings.toStandardOutput = parsed->has("pipe");
    if (settings.toStandardOutput && parsed->has("directory"))
        commandUsageError("extract", "-p writes to standard output and takes no -d");
    if (parsed->has("max-size")) {
        settings.maxSize = parseSize(parsed->value("max-size", ""));
        if (!settings.maxSize)
            commandUsageError("extract", "--max-size needs a number of bytes (K, M or G after it for KiB, MiB, GiB)");
    }
    settings.overwrite = parsed->has("overwrite")         ? Overwrite::ALL
                         : parsed->has("never-overwrite") ? Overwrite::NONE
                                                          : Overwrite::ASK;
    settings.quiet = parsed->quiet();
    const std::string& path = operands[0];
    MemberSelection selection(std::vector<std::string>(operands.begin() + 1, operands.end()),
                              parsed->values("exclude"));

    OpenedArchive archive(path);
    // A first walk: a file that ends before its archive does is refused
    // whole, before anything is written, as what it holds is incomplete by
    // definition; and the progress bar's total.
    uint64_t totalExpanded = 0;
    const WalkSummary summary = archive.visitRecords([&](const ArchiveRecord& record) {
        if (record.kind == ArchiveRecord::Kind::MEMBER) totalExpanded += record.header.expandedSize;
    });
    if (isCutShort(summary))
        throw CliError(EXIT_DAMAGED, path + ": " + structureProblem(summary) +
                                         "; nothing extracted ('sfxkit test' shows which members are sound)");
    if (!settings.toStandardOutput) {
        installInterruptCleanup();
        std::error_code error;
        std::filesystem::create_directories(settings.directory, error);
        if (!std::filesystem::is_directory(settings.directory))
            ioError(settings.directory + ": " + (error ? "cannot create the directory: " + error.message()
                                                       : std::string("not a directory")));
    }

    int status = Extraction(path, archive, totalExpanded, selection, settings).run();
    const std::string problem = structureProblem(summary);
    if (!problem.empty()) {
        reportError(path + ": " + problem);
        status = std::max(status, EXIT_DAMAGED);
    }
    return std::max(status, reportUnmatched(selection, path));
}

}  // namespace cli
