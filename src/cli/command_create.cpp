// sfxkit create [OPTIONS] OUT FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "archive/records.h"
#include "cli/atomic_file_writer.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/dos_names.h"
#include "cli/member_encoder.h"
#include "cli/methods.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/stub_file.h"
#include "pack/record_writer.h"
#include "pack/sfx_builder.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Packs files into one archive, written either bare or behind a stub that makes it
// self-extracting. The command turns its options into settings, expands the operands into a
// checked list of inputs, checks the output path, then reads and packs one input after another.
// The archive grows in memory as a list of pieces and reaches the output only in the final write,
// so a refusal thrown earlier leaves the output untouched. The constant is the largest size whose
// part above the low 16 bits stays within the limit: a limit of 1 would give 2 * 65536 - 1 =
// 131071.
constexpr uint64_t MAX_EXPANDED_SIZE = (static_cast<uint64_t>(EXPANDED_SIZE_HIGH_LIMIT) + 1) * 65536 - 1;
constexpr size_t MAX_COMMENTS = 16;

// One file to pack, as it stood when the inputs were gathered. The contents are read again later,
// so they may differ from what is noted here.
struct InputFile {
    std::string path;
    std::string name;  // the member name
    // Taken from stat, before the file is read; it feeds the progress total and the "adding" line,
    // while the header takes the count of bytes really read.
    uint64_t size;
    std::time_t modified;
};

struct Settings {
    // An unset method in the request stands for "best".
    PackRequest request;
    // Both comment lists hold text already put through commentBytes and checked for length, ready
    // to be appended as records.
    std::vector<std::string> startComments;
    std::vector<std::string> endComments;
    bool dosNames = false;
    bool recursive = false;
    bool plain = false;
    bool dos = false;
    bool quiet = false;
    // Empty when --stub was not given; the default stub for the chosen kind is then loaded.
    std::string stubPath;
};

// A line feed not preceded by CR becomes CR LF, so that the comment shows as
// lines on DOS as well.
std::string commentBytes(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks at the input, not the result, so "a\nb" becomes "a\r\nb" while "a\r\nb" passes
        // unchanged. The test for i == 0 keeps text[i - 1] from reading before the start.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
        result += text[i];
    }
    return result;
}

// Checks the options against each other without touching any file. Each refusal throws, so the
// settings returned are consistent: later code can rely on plain never coming together with dos or
// a stub path option.
Settings readSettings(const ParsedArguments& parsed) {
    Settings settings;
    const std::string method = parsed.value("method", "best");
    if (method != "best") {
        settings.request.method = methodFromName(method);
        if (!settings.request.method)
            commandUsageError("create", "unknown method '" + method + "': use " + methodNameList());
        // A known name is not enough: a method may be recognised and still have no packer, which
        // gets its own message.
        if (!canPack(*settings.request.method))
            usageError("method " + method + " cannot be written by this build of sfxkit");
    }
    if (parsed.has("ceiling")) {
        const std::string text = parsed.value("ceiling", "");
        // The limit of two characters also keeps std::stoul from overflowing. Anything malformed
        // becomes 0 and is refused by the range test below, so "12" gives 12, while "abc", "" and
        // "100" all end in the same message.
        const bool digits = !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
        const unsigned ceiling = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
        if (ceiling < 9 || ceiling > 13) commandUsageError("create", "--ceiling needs a number from 9 to 13");
        // With "best" the method is unset and the ceiling is accepted.
        if (settings.request.method && *settings.request.method != METHOD_LZW_RUNLENGTH)
            commandUsageError("create", "--ceiling goes with --method lzw8 or best");
        settings.request.ceiling = ceiling;
    }
    for (const auto& [option, target] : {std::pair{"comment", &settings.startComments},
                                         std::pair{"end-comment", &settings.endComments}}) {
        for (const std::string& text : parsed.values(option)) {
            const std::string bytes = commentBytes(text);
            // The length is measured after the line breaks are converted, so a bare line feed
            // counts as two bytes.
            if (bytes.size() > pack::MAX_COMMENT_LENGTH)
                usageError("comment '" + printable(text.substr(0, 20)) + "...' is " + std::to_string(bytes.size()) +
                           " bytes long; a comment holds at most " + std::to_string(pack::MAX_COMMENT_LENGTH));
            if (bytes.find('\0') != std::string::npos) usageError("a comment cannot hold a NUL byte");
            target->push_back(bytes);
        }
    }
    // The limit covers start and end comments together: 10 of one and 7 of the other make 17 and
    // are refused.
    const size_t comments = settings.startComments.size() + settings.endComments.size();
    if (comments > MAX_COMMENTS)
        usageError(std::to_string(comments) + " comments given; at most " + std::to_string(MAX_COMMENTS));
    settings.dosNames = parsed.has("dos-names");
    settings.recursive = parsed.has("recursive");
    settings.plain = parsed.has("plain");
    settings.dos = parsed.has("dos");
    settings.quiet = parsed.quiet();
    if (settings.plain && parsed.has("stub")) commandUsageError("create", "--plain and --stub exclude each other");
    if (settings.plain && settings.dos) commandUsageError("create", "--plain and --dos exclude each other");
    settings.stubPath = parsed.value("stub", "");
    return settings;
}

// Reads errno when called, so call it straight after the failure; another library call in between
// could change the reason shown.
std::string errnoText(const std::string& path) { return path + ": " + std::strerror(errno); }

// The regular files an operand stands for, in a fixed order. A symbolic link
// under a directory that leads nowhere is warned about and left out (the
// warnings are counted in skipped), so that one dead link does not stop -r.
void collectFiles(const std::string& operand, bool recursive, std::vector<std::string>& files, size_t& skipped) {
    struct stat status;
    // stat follows symbolic links, so an operand that links to a regular file counts as that file,
    // and one that links to nothing is an error here, unlike a dead link found inside a directory.
    if (::stat(operand.c_str(), &status) != 0) usageError(errnoText(operand));
    if (S_ISREG(status.st_mode)) {
        files.push_back(operand);
        return;
    }
    if (!S_ISDIR(status.st_mode)) usageError(operand + ": not a regular file");
    if (!recursive) usageError(operand + ": is a directory (-r packs the files in it)");
    std::vector<std::string> found;
    std::error_code error;
    // The error_code forms report failures through error instead of throwing. A failed step ends
    // the loop, and the check after it refuses the operand, so a partly read directory is never
    // packed. Links to directories are not descended into, which is the iterator's default.
    for (fs::recursive_directory_iterator it(operand, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        const fs::file_status entry = it->status(statusError);
        std::error_code linkError;
        if (statusError == std::errc::no_such_file_or_directory && it->is_symlink(linkError)) {
            reportWarning(printable(it->path().string()) + ": a symbolic link to nothing, left out");
            ++skipped;
            continue;
        }
        if (statusError) usageError(it->path().string() + ": " + statusError.message());
        // Anything else found under a directory, such as a subdirectory entry or a socket, is
        // passed over without a word.
        if (fs::is_regular_file(entry)) found.push_back(it->path().string());
    }
    if (error) usageError(operand + ": " + error.message());
    // Directory iteration has no defined order, so the paths are sorted to give the same archive
    // order each time. Only this operand's files are sorted; operands keep their command-line
    // order.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

// Works in two passes: the operands become a flat list of paths, then each path gets its member
// name and its checks. Any failure throws, so the list returned is complete.
std::vector<InputFile> gatherInputs(const std::vector<std::string>& operands, const Settings& settings,
                                    size_t& skipped) {
    std::vector<std::string> paths;
    for (const std::string& operand : operands) collectFiles(operand, settings.recursive, paths, skipped);
    // Reached when -r finds no regular file under the directories given.
    if (paths.empty()) usageError("no files to pack");

    std::vector<InputFile> inputs;
    std::map<std::string, std::string> seen;  // member name without case -> its file
    DosNamer namer;
    for (const std::string& path : paths) {
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) usageError(errnoText(path));
        const std::string base = baseName(path);
        std::string name = base;
        if (settings.dosNames) {
            name = namer.assign(base);
        } else if (!isMemberName(base)) {
            usageError(printable(path) + ": '" + printable(base) + "' cannot be a member name: " + MEMBER_NAME_RULE +
                       " (--dos-names gives such files 8.3 names)");
        } else if (settings.dos && !isDosName(base)) {
            usageError(printable(path) + ": '" + printable(base) + "' is no name for a DOS file: " + DOS_NAME_RULE +
                       " (--dos-names gives such files 8.3 names)");
        }
        // Names that differ only in case count as the same member, so "a.txt" and "x/A.TXT"
        // collide. emplace leaves the earlier entry in place, which lets the message name the file
        // that took the name first.
        const auto [where, fresh] = seen.emplace(foldCase(name), path);
        if (!fresh) usageError(path + ": a member named " + name + " comes from " + where->second + " already");
        if (static_cast<uint64_t>(status.st_size) > MAX_EXPANDED_SIZE)
            usageError(path + ": " + std::to_string(status.st_size) + " bytes; a member holds at most " +
                       std::to_string(MAX_EXPANDED_SIZE));
        // Unreadable files are found now, before any packing.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) usageError(errnoText(path));
        ::close(fd);
        inputs.push_back({path, name, static_cast<uint64_t>(status.st_size), status.st_mtime});
    }
    return inputs;
}

// The output's folder must exist before the packing starts, and the output
// must not be one of the files packed into it.
void checkOutput(const std::string& out, const std::vector<InputFile>& inputs) {
    const std::string folder = folderOf(out);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) ioError(out + ": cannot write: " + errnoText(folder));
    if (!S_ISDIR(status.st_mode)) ioError(out + ": cannot write: " + folder + " is not a directory");
    struct stat existing;
    // An output that cannot be found has nothing to clash with, so the remaining checks are
    // skipped.
    if (::stat(out.c_str(), &existing) != 0) return;
    if (S_ISDIR(existing.st_mode)) ioError(out + ": is a directory");
    for (const InputFile& input : inputs) {
        struct stat packed;
        // Device and inode together identify a file, so the clash is seen even when the paths are
        // spelled differently or are links to the same file.
        if (::stat(input.path.c_str(), &packed) == 0 && packed.st_dev == existing.st_dev &&
            packed.st_ino == existing.st_ino)
            usageError(out + ": the output cannot be one of the files packed (" + input.path + ")");
    }
}

std::string addedLine(const InputFile& input, const PackedData& packed) {
    const std::string method =
        packedMethodLabel(packed.method, packed.data.data(), static_cast<uint32_t>(packed.data.size()));
    std::string line = "adding " + input.name;
    // The member name differs from the file's own under --dos-names; the path then shows where the
    // member came from.
    if (input.name != baseName(input.path)) line += " (from " + input.path + ")";
    line += ": " + method + ", " + std::to_string(input.size) + " -> " + std::to_string(packed.data.size()) +
            " bytes";
    return line;
}

}  // namespace

// Stub, inputs and output path are checked in turn before the first file is packed. The return
// status can report damage although the output was written: left-out links and packing warnings do
// not stop the command.
int commandCreate(const Arguments& args) {
    const auto parsed = parseCommand("create", args,
                                     {{"method", 'm', true},
                                      {"ceiling", 0, true},
                                      {"comment", 'c', true},
                                      {"end-comment", 0, true},
                                      {"dos-names", 0, false},
                                      {"recursive", 'r', false},
                                      {"plain", 0, false},
                                      {"dos", 0, false},
                                      {"stub", 0, true}});
    if (!parsed) return EXIT_OK;
    const Settings settings = readSettings(*parsed);
    const std::vector<std::string>& operands = parsed->operands();
    if (operands.size() < 2) commandUsageError("create", "create needs OUT and at least one FILE");
    const std::string out = operands[0];

    // Everything that can be refused is refused before the packing starts.
    std::string ownName;
    Bytes stub;
    if (!settings.plain) {
        const StubKind kind = settings.dos ? StubKind::DOS : StubKind::HOST;
        ownName = ownNameFor(out, kind);
        stub = loadStub(settings.stubPath.empty() ? defaultStubPath(kind) : settings.stubPath, kind);
    }
    size_t skipped = 0;
    const std::vector<InputFile> inputs =
        gatherInputs(std::vector<std::string>(operands.begin() + 1, operands.end()), settings, skipped);
    checkOutput(out, inputs);

    uint64_t totalWork = 0;
    // Each file counts once per encoding to be tried: 1000 bytes with three encodings add 3000.
    // The callback given to packMember advances the bar by the file's whole size each time it is
    // called.
    for (const InputFile& input : inputs) totalWork += input.size * encodingCount(settings.request);
    ProgressBar progress(settings.quiet, totalWork);

    int status = skipped == 0 ? EXIT_OK : EXIT_DAMAGED;
    // The archive as the pieces of the file: the records in the last piece,
    // each member's packed data a piece of its own as the packer made it, so
    // that no byte of it is copied before the write.
    std::vector<Bytes> pieces(1);
    uint64_t archiveSize = 0;
    const auto addPiece = [&](Bytes&& piece) {
        // Adds the record piece being closed as well as the data. The open piece is not yet
        // counted, so the last one must be added after the end record.
        archiveSize += pieces.back().size() + piece.size();
        pieces.push_back(std::move(piece));
        pieces.emplace_back();
    };
    for (const std::string& comment : settings.startComments) pack::appendComment(pieces.back(), comment);
    for (const InputFile& input : inputs) {
        std::string error;
        auto bytes = pack::readWholeFile(input.path, error);
        if (!bytes) usageError(error);
        // Must be taken before the bytes are moved into packMember; the header and the progress
        // callback both use it.
        const size_t expandedSize = bytes->size();
        // The earlier check used the size from stat; the file may have grown since then.
        if (expandedSize > MAX_EXPANDED_SIZE)
            usageError(input.path + ": grew to " + std::to_string(expandedSize) + " bytes while being packed");
        progress.setLabel(input.name);
        std::vector<std::string> warnings;
        PackedData packed = packMember(std::move(*bytes), settings.request, warnings,
                                       [&] { progress.advanceBy(expandedSize); });
        for (const std::string& warning : warnings) {
            reportWarning(input.path + ": " + warning);
            status = EXIT_DAMAGED;
        }
        const host::DosStamp stamp = host::dosStampFromTime(input.modified);
        pack::appendHeader(pieces.back(),
                           pack::makeHeader(packed.method, input.name, static_cast<uint32_t>(packed.data.size()),
                                            stamp.date, stamp.time, packed.crc,
                                            static_cast<uint32_t>(expandedSize)));
        // Has to come before addPiece, which moves away the packed data that the line measures and
        // labels.
        if (!settings.quiet) say(addedLine(input, packed));
        addPiece(std::move(packed.data));
    }
    for (const std::string& comment : settings.endComments) pack::appendComment(pieces.back(), comment);
    pack::appendEnd(pieces.back());
    archiveSize += pieces.back().size();

    std::string error;
    if (archiveSize > UINT32_MAX) usageError("the archive would reach 4 GiB, beyond its 32-bit offsets");
    if (settings.plain) {
        writeWholeFile(out, pieces, FileKind::DATA);
        return status;
    }
    // The stub's locator needs the final archive size, so the stub can only be completed once
    // every record is in place. The size passed leaves out the stub itself, which is then put in
    // front of the other pieces.
    auto sfxStub = pack::stubWithLocator(stub, archiveSize, ownName, error);
    if (!sfxStub) usageError(error);
    pieces.insert(pieces.begin(), std::move(*sfxStub));
    writeWholeFile(out, pieces, FileKind::PROGRAM);
    return status;
}

}  // namespace cli
