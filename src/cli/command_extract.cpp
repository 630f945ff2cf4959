// sfxkit extract [-d DIR] [-o | -n] FILE
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt_cleanup.h"
#include "cli/member_decoder.h"
#include "cli/atomic_file_writer.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "dos/messages.h"
#include "extract/member_file.h"

namespace cli {

namespace {

enum class Overwrite { ASK, ALL, NONE };

std::string resultLine(const std::string& name, const std::string& result) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s  %s", name.c_str(), result.c_str());
    return line;
}

// Asks as unzip does; the end of the input answers None.
Overwrite askOverwrite(const std::string& target, bool& replaceThis) {
    for (;;) {
        clearProgress();
        std::printf("replace %s? [y]es, [n]o, [A]ll, [N]one: ", target.c_str());
        std::fflush(stdout);
        char answer[256];
        if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
            std::putchar('\n');
            replaceThis = false;
            return Overwrite::NONE;
        }
        switch (answer[0]) {
        case 'y':
        case 'Y':
            replaceThis = true;
            return Overwrite::ASK;
        case 'n':
            replaceThis = false;
            return Overwrite::ASK;
        case 'A':
            replaceThis = true;
            return Overwrite::ALL;
        case 'N':
            replaceThis = false;
            return Overwrite::NONE;
        default:
            break;
        }
    }
}

class Extraction {
public:
    Extraction(const std::string& archivePath, const LoadedArchive& loaded, std::string directory,
               Overwrite overwrite, bool quiet)
        : archivePath_(archivePath), loaded_(loaded), directory_(std::move(directory)), overwrite_(overwrite),
          quiet_(quiet), progress_(quiet, totalExpanded()) {}

    int run() {
        struct stat archive;
        if (::stat(archivePath_.c_str(), &archive) == 0) archive_ = archive;
        int status = EXIT_OK;
        for (const ArchiveRecord& record : loaded_.contents.records) {
            switch (record.kind) {
            case ArchiveRecord::Kind::COMMENT:
                if (!quiet_) say(printableComment(record.text));
                break;
            case ArchiveRecord::Kind::BAD_HEADER:
            case ArchiveRecord::Kind::SKIPPED:
                say(headerProblemLine(record));
                status = std::max(status, EXIT_DAMAGED);
                break;
            case ArchiveRecord::Kind::MEMBER:
                status = std::max(status, extractMember(record));
                break;
            case ArchiveRecord::Kind::END:
                break;
            }
        }
        return status;
    }

private:
    uint64_t totalExpanded() const {
        uint64_t total = 0;
        for (const ArchiveRecord& record : loaded_.contents.records)
            if (record.kind == ArchiveRecord::Kind::MEMBER) total += record.header.expandedSize;
        return total;
    }

    // Line breaks (CR LF) stay line breaks; other control bytes are shown
    // as \xNN rather than sent to the terminal.
    static std::string printableComment(const std::string& text) {
        const std::string shown = shownComment(text);
        std::string result;
        size_t start = 0;
        for (;;) {
            const size_t end = shown.find("\r\n", start);
            result += printable(shown.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos) return result;
            result += '\n';
            start = end + 2;
        }
    }

    bool isArchiveItself(const struct stat& target) const {
        return archive_ && archive_->st_dev == target.st_dev && archive_->st_ino == target.st_ino;
    }

    int extractMember(const ArchiveRecord& record) {
        const MemberHeader& header = record.header;
        const std::string name = memberName(header);
        const uint64_t progressAfter = progress_.done() + header.expandedSize;
        if (!isSupportedMethod(header.method)) {
            say(resultLine(name, decodeMessage(header, DecodeResult{DecodeStatus::UNSUPPORTED})));
            progress_.advanceTo(progressAfter);
            return EXIT_DAMAGED;
        }
        // Only a plain file name in the destination: no path, no drive.
        if (name.empty() || !isPlainFileName(name.c_str())) {
            say(MSG_UNSAFE_NAME + printable(name));
            progress_.advanceTo(progressAfter);
            return EXIT_DAMAGED;
        }
        const std::string target = directory_ == "." ? name : directory_ + "/" + name;
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                reportError(target + ": cannot extract: a directory of that name is in the way");
                progress_.advanceTo(progressAfter);
                return EXIT_IO_ERROR;
            }
            if (isArchiveItself(existing)) {
                say(MSG_NAMES_ARCHIVE + target);
                progress_.advanceTo(progressAfter);
                return EXIT_DAMAGED;
            }
            bool replace = overwrite_ == Overwrite::ALL;
            if (overwrite_ == Overwrite::ASK) overwrite_ = askOverwrite(target, replace);
            if (!replace) {
                if (!quiet_) say(resultLine(name, "skipped: " + target + " exists"));
                progress_.advanceTo(progressAfter);
                return EXIT_OK;
            }
        }

        progress_.setLabel(name);
        const uint64_t base = progress_.done();
        AtomicFileWriter writer(directory_, name);
        const DecodeResult result = decodeMember(
            header, loaded_.file.data() + record.dataOffset, record.dataAvailable,
            [&](const uint8_t* data, size_t count) { writer.write(data, count); },
            [&](uint64_t produced) { progress_.advanceTo(base + std::min<uint64_t>(produced, header.expandedSize)); });
        progress_.advanceTo(progressAfter);
        if (result.status != DecodeStatus::OK) {
            say(resultLine(name, decodeMessage(header, result)));
            return EXIT_DAMAGED;  // the writer removes its file
        }
        if (const auto failure = writer.commit(target, host::DosStamp{header.fileDate, header.fileTime})) {
            reportError(target + ": cannot write: " + *failure);
            return EXIT_IO_ERROR;
        }
        if (!quiet_) say(resultLine(name, "extracted"));
        return EXIT_OK;
    }

    const std::string& archivePath_;
    const LoadedArchive& loaded_;
    const std::string directory_;
    Overwrite overwrite_;
    const bool quiet_;
    ProgressBar progress_;
    std::optional<struct stat> archive_;
};

}  // namespace

int commandExtract(const Arguments& args) {
    const auto parsed = parseCommand("extract", args, {{"directory", 'd', true},
                                                       {"overwrite", 'o', false},
                                                       {"never-overwrite", 'n', false}});
    if (!parsed) return EXIT_OK;
    if (parsed->operands().size() != 1) commandUsageError("extract", "extract needs one FILE");
    if (parsed->has("overwrite") && parsed->has("never-overwrite"))
        commandUsageError("extract", "-o and -n exclude each other");
    const std::string& path = parsed->operands()[0];
    const std::string directory = parsed->value("directory", ".");
    if (directory.empty()) commandUsageError("extract", "-d needs a directory name");
    const Overwrite overwrite = parsed->has("overwrite")         ? Overwrite::ALL
                                : parsed->has("never-overwrite") ? Overwrite::NONE
                                                                 : Overwrite::ASK;
    const LoadedArchive loaded = loadArchive(path);
    // A file that ends before its archive does is refused whole, before
    // anything is written: what it holds is incomplete by definition.
    if (isCutShort(loaded.contents))
        throw CliError(EXIT_DAMAGED, path + ": " + structureProblem(loaded.contents) +
                                         "; nothing extracted ('sfxkit test' shows which members are sound)");
    installInterruptCleanup();

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) ioError(directory + ": cannot create the directory: " + error.message());
    if (!std::filesystem::is_directory(directory)) ioError(directory + ": not a directory");

    int status = Extraction(path, loaded, directory, overwrite, parsed->quiet()).run();
    const std::string problem = structureProblem(loaded.contents);
    if (!problem.empty()) {
        reportError(path + ": " + problem);
        status = std::max(status, EXIT_DAMAGED);
    }
    return status;
}

}  // namespace cli
