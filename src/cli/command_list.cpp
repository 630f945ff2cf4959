// sfxkit list [--json] [-i PATTERN] [-x PATTERN] FILE...
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/member_encoder.h"
#include "cli/member_selection.h"
#include "cli/methods.h"
#include "cli/report.h"
#include "display/archive_text.h"
#include "platform/host/dos_clock.h"

namespace cli {

namespace {

std::string formatDosDate(uint16_t date) {
    char text[host::DOS_DATE_TEXT_SIZE];
    host::formatDosDate(date, text);
    return text;
}

std::string formatDosTime(uint16_t time) {
    char text[host::DOS_TIME_TEXT_SIZE];
    host::formatDosTime(time, text);
    return text;
}

struct Totals {
    uint64_t members = 0;
    uint64_t packed = 0;
    uint64_t expanded = 0;
};

// The first packed byte: method 8's ceiling.
uint8_t firstPackedByte(OpenedArchive& archive, const ArchiveRecord& record) {
    uint8_t first = 0;
    archive.file().readAt(record.dataOffset, &first, 1);
    return first;
}

std::string methodLabel(OpenedArchive& archive, const ArchiveRecord& record) {
    const uint8_t first = record.dataAvailable > 0 ? firstPackedByte(archive, record) : 0;
    return packedMethodLabel(record.header.method, &first, record.dataAvailable);
}

std::string crcText(uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", crc);
    return text;
}

std::string tableLine(const std::string& name, const std::string& method, const std::string& packed,
                      const std::string& expanded, const std::string& saved, const std::string& date,
                      const std::string& time, const std::string& crc) {
    char line[160];
    std::snprintf(line, sizeof line, "%-12s  %-8s  %10s  %10s  %5s  %-10s  %-8s  %s", name.c_str(), method.c_str(),
                  packed.c_str(), expanded.c_str(), saved.c_str(), date.c_str(), time.c_str(), crc.c_str());
    std::string text = line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

WalkSummary listText(const std::string& path, OpenedArchive& archive, MemberSelection& selection, Totals& all) {
    say("Archive: " + path + " (" + describeLocation(archive.location()) + ")");
    say(tableLine("Name", "Method", "Packed", "Expanded", "Saved", "Date", "Time", "CRC"));
    const std::string rule =
        tableLine("------------", "--------", "----------", "----------", "-----", "----------", "--------", "----");
    say(rule);
    Totals totals;
    const WalkSummary summary = archive.visitRecords([&](const ArchiveRecord& record) {
        switch (record.kind) {
        case ArchiveRecord::Kind::COMMENT: {
            // A comment may hold CR LF line breaks; each line is shown.
            for (const std::string& line : commentLines(record.text)) say("comment: " + line);
            break;
        }
        case ArchiveRecord::Kind::MEMBER: {
            const MemberHeader& h = record.header;
            if (!selection.selects(memberName(h))) break;
            say(tableLine(memberName(h), methodLabel(archive, record), std::to_string(h.packedSize),
                          std::to_string(h.expandedSize), std::to_string(savedPercent(h.packedSize, h.expandedSize)) + "%",
                          formatDosDate(h.fileDate), formatDosTime(h.fileTime), crcText(h.crc)));
            ++totals.members;
            totals.packed += h.packedSize;
            totals.expanded += h.expandedSize;
            break;
        }
        case ArchiveRecord::Kind::BAD_HEADER:
        case ArchiveRecord::Kind::SKIPPED:
            say(headerProblemLine(record));
            break;
        case ArchiveRecord::Kind::END:
            break;
        }
    });
    say(rule);
    say(tableLine(std::to_string(totals.members) + (totals.members == 1 ? " member" : " members"), "",
                  std::to_string(totals.packed), std::to_string(totals.expanded),
                  std::to_string(savedPercent(totals.packed, totals.expanded)) + "%", "", "", ""));
    all.members += totals.members;
    all.packed += totals.packed;
    all.expanded += totals.expanded;
    return summary;
}

// text as a JSON string, each byte the character `characterOf` gives for it:
// printable ASCII as itself, everything else as a \u escape, so that every
// archive gives valid JSON.
template <typename CharacterOf>
std::string jsonText(const std::string& text, CharacterOf characterOf) {
    std::string result = "\"";
    for (const char byte : text) {
        const uint16_t character = characterOf(static_cast<uint8_t>(byte));
        if (character == '"' || character == '\\') {
            result += '\\';
            result += static_cast<char>(character);
        } else if (character >= 0x20 && character < 0x7F) {
            result += static_cast<char>(character);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", character);
            result += escaped;
        }
    }
    return result + "\"";
}

// Our own text (paths, method names): a byte beyond ASCII is the code point
// of the same value.
std::string jsonString(const std::string& text) {
    return jsonText(text, [](uint8_t byte) { return static_cast<uint16_t>(byte); });
}

// Archive text (comments, member names) as the characters the stub's
// terminal shows for its bytes: code page 437, with CR, LF, BS, TAB and BEL
// as the controls they are and every other control byte as its code page 437
// character (ESC a left arrow).
std::string jsonArchiveText(const std::string& text) {
    return jsonText(text, [](uint8_t byte) {
        return display::isPassedControl(byte) ? static_cast<uint16_t>(byte) : display::cp437Character(byte);
    });
}

// The archive's JSON object, written a record at a time without a line end.
WalkSummary listJson(const std::string& path, OpenedArchive& archive, MemberSelection& selection) {
    const ArchiveLocation& location = archive.location();
    const char* container = location.container == Container::PLAIN       ? "plain"
                            : location.container == Container::HOST_STUB ? "host"
                                                                          : "dos";
    sayPart("{\"archive\":" + jsonString(path) + ",\"container\":\"" + container +
            "\",\"archiveOffset\":" + std::to_string(location.offset) + ",\"records\":[");
    Totals totals;
    bool first = true;
    const WalkSummary summary = archive.visitRecords([&](const ArchiveRecord& record) {
        std::string item;
        const std::string offset = ",\"offset\":" + std::to_string(record.offset);
        switch (record.kind) {
        case ArchiveRecord::Kind::COMMENT:
            item = "{\"type\":\"comment\"" + offset + ",\"text\":" + jsonArchiveText(shownComment(record.text)) + "}";
            break;
        case ArchiveRecord::Kind::MEMBER: {
            const MemberHeader& h = record.header;
            if (!selection.selects(memberName(h))) return;
            item = "{\"type\":\"member\"" + offset + ",\"name\":" + jsonArchiveText(memberName(h)) +
                   ",\"method\":" + jsonString(methodName(h.method)) +
                   ",\"methodNumber\":" + std::to_string(h.method);
            if (h.method == METHOD_LZW_RUNLENGTH && record.dataAvailable > 0)
                item += ",\"ceiling\":" + std::to_string(firstPackedByte(archive, record));
            item += ",\"packedSize\":" + std::to_string(h.packedSize) +
                    ",\"expandedSize\":" + std::to_string(h.expandedSize) +
                    ",\"savedPercent\":" + std::to_string(savedPercent(h.packedSize, h.expandedSize)) +
                    ",\"date\":\"" + formatDosDate(h.fileDate) + "\",\"time\":\"" + formatDosTime(h.fileTime) +
                    "\",\"crc\":\"" + crcText(h.crc) + "\",\"complete\":" +
                    (record.dataAvailable == h.packedSize ? "true" : "false") + "}";
            ++totals.members;
            totals.packed += h.packedSize;
            totals.expanded += h.expandedSize;
            break;
        }
        case ArchiveRecord::Kind::BAD_HEADER:
            item = "{\"type\":\"badHeader\"" + offset + "}";
            break;
        case ArchiveRecord::Kind::SKIPPED:
            item = "{\"type\":\"skipped\"" + offset + ",\"bytes\":" + std::to_string(record.skipped) + "}";
            break;
        case ArchiveRecord::Kind::END:
            item = "{\"type\":\"end\"" + offset + "}";
            break;
        }
        sayPart((first ? "" : ",") + item);
        first = false;
    });
    const std::string problem = structureProblem(summary);
    sayPart("],\"members\":" + std::to_string(totals.members) + ",\"packedTotal\":" + std::to_string(totals.packed) +
            ",\"expandedTotal\":" + std::to_string(totals.expanded) +
            ",\"intact\":" + (problem.empty() ? "true" : "false") + "}");
    return summary;
}

// Lists one archive in the form asked for; the status.
// The text listing follows another after a blank line.
// JSON objects are written as they come: jsonObjects counts them, and one
// after another is set off by a comma. A lone object ends its line at once,
// before any report on standard error; an array ends when every archive is
// listed.
int listArchive(const std::string& path, const ParsedArguments& parsed, MemberSelection& selection, Totals& totals,
                size_t& jsonObjects, bool inArray, bool follows) {
    OpenedArchive archive(path);
    WalkSummary summary;
    if (parsed.has("json")) {
        if (jsonObjects++ != 0) sayPart(",");
        summary = listJson(path, archive, selection);
        if (!inArray) say("");
    } else if (parsed.quiet()) {
        // The names alone, one a line, for scripts.
        summary = archive.visitRecords([&](const ArchiveRecord& record) {
            if (record.kind == ArchiveRecord::Kind::MEMBER && selection.selects(memberName(record.header)))
                say(memberName(record.header));
        });
    } else {
        if (follows) say("");
        summary = listText(path, archive, selection, totals);
    }
    const std::string problem = structureProblem(summary);
    if (problem.empty()) return EXIT_OK;
    reportError(path + ": " + problem);
    return EXIT_DAMAGED;
}

}  // namespace

int commandList(const Arguments& args) {
    const auto parsed = parseCommand("list", args, {{"json", 0, false}, INCLUDE_OPTION, EXCLUDE_OPTION});
    if (!parsed) return EXIT_OK;
    const std::vector<std::string>& paths = parsed->operands();
    if (paths.empty()) commandUsageError("list", "list needs at least one FILE");
    const bool json = parsed->has("json");
    const bool text = !json && !parsed->quiet();
    MemberSelection selection(parsed->values("include"), parsed->values("exclude"));
    Totals all;
    size_t jsonObjects = 0;
    size_t failedArchives = 0;
    // Several archives make a JSON array, one object each.
    if (json && paths.size() > 1) sayPart("[");
    int status = forEachArchive(paths, failedArchives, [&](const std::string& path, size_t index) {
        const size_t before = jsonObjects;
        try {
            return listArchive(path, *parsed, selection, all, jsonObjects, paths.size() > 1, index != 0);
        } catch (const CliError& error) {
            // In an array of archives, one that cannot be read is an object too.
            if (json && paths.size() > 1 && jsonObjects == before)
                sayPart(std::string(jsonObjects++ == 0 ? "" : ",") + "{\"archive\":" + jsonString(path) +
                        ",\"error\":" + jsonString(error.what()) + "}");
            throw;
        }
    });
    if (json && paths.size() > 1) say("]");
    if (text && paths.size() > 1)
        say("\n" + std::to_string(paths.size()) + " archives, " + std::to_string(all.members) +
            (all.members == 1 ? " member" : " members") + " in all (" + std::to_string(failedArchives) +
            " with problems)");
    status = std::max(status, reportUnmatched(selection, paths.size() == 1 ? paths[0] : ""));
    return status;
}

}  // namespace cli
