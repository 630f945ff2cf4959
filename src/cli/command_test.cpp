// sfxkit test [-i PATTERN] [-x PATTERN] FILE...
#include <algorithm>
#include <cstdio>

#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/member_decoder.h"
#include "cli/member_selection.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "extract/member_file.h"

namespace cli {

namespace {

// Adds a plain "s" for every count but 1, so 0 gives "0 members" and 1 gives "1 member"; it suits
// only nouns with a regular plural.
std::string countOf(size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Tests the selected members of one archive; the status.
// after a blank line when it follows another.
int testArchive(const std::string& path, MemberSelection& selection, bool quiet, bool follows) {
    // Opened before anything is printed: when this throws a CliError, forEachArchive reports it
    // and no heading for the archive appears.
    OpenedArchive archive(path);
    const ArchiveLines lines(path, quiet);
    if (follows) lines.report("");

    // A first walk for the progress bar's total; the second tests.
    uint64_t total = 0;
    // Adds the declared sizes of unselected members too, because the second walk moves the bar
    // past those as well.
    archive.visitRecords([&](const ArchiveRecord& record) {
        if (record.kind == ArchiveRecord::Kind::MEMBER) total += record.header.expandedSize;
    });
    ProgressBar progress(quiet, total);

    lines.report("Testing " + path + " (" + describeLocation(archive.location()) + ")");
    size_t members = 0;
    size_t failed = 0;
    size_t wrongSize = 0;
    size_t unsafe = 0;
    const WalkSummary summary = archive.visitRecords([&](const ArchiveRecord& record) {
        // These records touch none of the four counters; the verdict on the archive's structure
        // comes from the walk's summary after the loop.
        if (record.kind == ArchiveRecord::Kind::BAD_HEADER || record.kind == ArchiveRecord::Kind::SKIPPED) {
            lines.problem(headerProblemLine(record));
            return;
        }
        if (record.kind != ArchiveRecord::Kind::MEMBER) return;
        const std::string name = memberName(record.header);
        // The bar's position where this member starts; the progress callback counts from the
        // member's own first byte and needs it added.
        const uint64_t base = progress.done();
        if (!selection.selects(name)) {
            progress.advanceTo(base + record.header.expandedSize);
            return;
        }
        ++members;
        progress.setLabel(name);
        // The sink drops the expanded bytes, so testing writes no file; only the status and the
        // produced length are kept.
        const DecodeResult result =
            expandMember(record.header, record.dataAvailable, archive.packedReader(record),
                         [](const uint8_t*, size_t) {}, [&](uint64_t produced) {
                             // Capped at the declared size: with base 4000 and 1000 bytes
                             // declared, 1500 produced still shows 5000, not the next member's
                             // share.
                             progress.advanceTo(base + std::min<uint64_t>(produced, record.header.expandedSize));
                         });
        // Moves to the member's end even if decoding stopped early, so that the next member's base
        // is right.
        progress.advanceTo(base + record.header.expandedSize);
        // The first check that fails decides, so a member enters at most one counter: decoding,
        // then length, then name.
        if (result.status != DecodeStatus::OK) {
            ++failed;
            lines.memberProblem(printable(name), decodeMessage(record.header, result));
        } else if (result.produced != record.header.expandedSize) {
            ++wrongSize;
            lines.memberProblem(printable(name), sizeMismatch(result.produced, record.header.expandedSize));
        } else if (name.empty() || !isPlainFileName(name.c_str())) {
            // Sound, but extract (and the stub) would not write it.
            ++unsafe;
            // Despite the "OK" in the message, the counter makes the archive end with
            // EXIT_DAMAGED.
            lines.memberProblem(printable(name), "OK, but its name is unsafe: extract skips it");
        } else {
            lines.report(memberLine(name, "OK"));
        }
    });
    const std::string problem = structureProblem(summary);
    // An archive where nothing was selected passes here with "0 members tested"; commandTest
    // reports unmatched patterns later.
    if (failed == 0 && wrongSize == 0 && unsafe == 0 && problem.empty()) {
        lines.report("No errors in " + path + ": " + countOf(members, "member") + " tested.");
        return EXIT_OK;
    }
    // Counts selected members only: 2 failures among 5 tested read "2 of 5 members failed".
    const std::string ofMembers = " of " + countOf(members, "member");
    if (failed != 0) reportError(path + ": " + std::to_string(failed) + ofMembers + " failed");
    if (wrongSize != 0)
        reportError(path + ": " + std::to_string(wrongSize) + ofMembers +
                    " expanded to another length than the header says");
    if (unsafe != 0) reportError(path + ": " + std::to_string(unsafe) + ofMembers + " with a name extract refuses");
    if (!problem.empty()) reportError(path + ": " + problem);
    return EXIT_DAMAGED;
}

}  // namespace

int commandTest(const Arguments& args) {
    const auto parsed = parseCommand("test", args, {INCLUDE_OPTION, EXCLUDE_OPTION});
    if (!parsed) return EXIT_OK;
    const std::vector<std::string>& paths = parsed->operands();
    if (paths.empty()) commandUsageError("test", "test needs at least one FILE");
    const bool quiet = parsed->quiet();
    // One selection serves all archives, so a pattern needs to match in just one of them; hence
    // reportUnmatched runs after the last.
    MemberSelection selection(parsed->values("include"), parsed->values("exclude"));
    size_t failedArchives = 0;
    int status = forEachArchive(paths, failedArchives, [&](const std::string& path, size_t index) {
        return testArchive(path, selection, quiet, index != 0);
    });
    // failedArchives grows at most once per path, so the subtraction cannot wrap below zero.
    if (paths.size() > 1 && !quiet)
        say("\n" + countOf(paths.size(), "archive") + " tested: " + std::to_string(paths.size() - failedArchives) +
            " without errors, " + std::to_string(failedArchives) + " with errors.");
    status = std::max(status, reportUnmatched(selection, paths.size() == 1 ? paths[0] : ""));
    return status;
}

}  // namespace cli
