// sfxkit test FILE
#include <cstdio>

#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/member_decoder.h"
#include "cli/progress_bar.h"
#include "cli/report.h"

namespace cli {

namespace {

std::string resultLine(const std::string& name, const std::string& result) {
    char line[160];
    std::snprintf(line, sizeof line, "%-12s  %s", name.c_str(), result.c_str());
    return line;
}

}  // namespace

int commandTest(const Arguments& args) {
    const auto parsed = parseCommand("test", args, {});
    if (!parsed) return EXIT_OK;
    if (parsed->operands().size() != 1) commandUsageError("test", "test needs one FILE");
    const std::string& path = parsed->operands()[0];
    const bool quiet = parsed->quiet();
    const LoadedArchive loaded = loadArchive(path);
    const ArchiveContents& contents = loaded.contents;

    uint64_t total = 0;
    for (const ArchiveRecord& record : contents.records)
        if (record.kind == ArchiveRecord::Kind::MEMBER) total += record.header.expandedSize;
    ProgressBar progress(quiet, total);

    if (!quiet) say("Testing " + path + " (" + describeLocation(contents.location) + ")");
    size_t members = 0;
    size_t failed = 0;
    for (const ArchiveRecord& record : contents.records) {
        if (record.kind == ArchiveRecord::Kind::BAD_HEADER || record.kind == ArchiveRecord::Kind::SKIPPED) {
            say(headerProblemLine(record));
            continue;
        }
        if (record.kind != ArchiveRecord::Kind::MEMBER) continue;
        ++members;
        const std::string name = memberName(record.header);
        progress.setLabel(name);
        const uint64_t base = progress.done();
        const DecodeResult result =
            decodeMember(record.header, loaded.file.data() + record.dataOffset, record.dataAvailable,
                         [](const uint8_t*, size_t) {}, [&](uint64_t produced) {
                             progress.advanceTo(base + std::min<uint64_t>(produced, record.header.expandedSize));
                         });
        progress.advanceTo(base + record.header.expandedSize);
        if (result.status == DecodeStatus::OK) {
            if (!quiet) say(resultLine(name, "OK"));
        } else {
            ++failed;
            say(resultLine(name, decodeMessage(record.header, result)));
        }
    }
    const std::string problem = structureProblem(contents);
    if (failed == 0 && problem.empty()) {
        if (!quiet)
            say("No errors in " + path + ": " + std::to_string(members) + (members == 1 ? " member" : " members") +
                " tested.");
        return EXIT_OK;
    }
    if (failed != 0)
        reportError(path + ": " + std::to_string(failed) + " of " + std::to_string(members) +
                    (members == 1 ? " member" : " members") + " failed");
    if (!problem.empty()) reportError(path + ": " + problem);
    return EXIT_DAMAGED;
}

}  // namespace cli
