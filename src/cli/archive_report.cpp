/*
 * Turns a location, a problem record or a WalkSummary into the text and figures shown to the user.
 * The functions keep no state and print nothing; they return values for the caller to place.
 */
#include "cli/archive_report.h"

#include <cstring>

#include "dos/messages.h"

namespace cli {

std::string describeLocation(const ArchiveLocation& location) {
    if (location.container == Container::PLAIN) return "plain archive";
    return std::string(containerName(location.container)) + " file, archive at offset " +
           std::to_string(location.offset);
}

std::string headerProblemLine(const ArchiveRecord& record) {
    // Any kind other than BAD_HEADER is worded as SKIPPED, so callers must pass only these two.
    if (record.kind == ArchiveRecord::Kind::BAD_HEADER) return MSG_BAD_HEADER;
    return std::string(MSG_SKIPPED) + std::to_string(record.skipped) + MSG_SKIPPED_BYTES;
}

std::string sizeMismatch(uint64_t produced, uint32_t expandedSize) {
    return "expanded to " + std::to_string(produced) + (produced == 1 ? " byte" : " bytes") +
           " where its header says " + std::to_string(expandedSize);
}

int64_t savedPercent(uint64_t packed, uint64_t expanded) {
    if (expanded == 0) return 0;
    // Subtracting as doubles lets the result go negative where unsigned values would wrap.
    const double saved = 100.0 * (static_cast<double>(expanded) - static_cast<double>(packed)) /
                         static_cast<double>(expanded);
    // The cast drops the fraction, so half is added away from zero first: 1 of 8 bytes is 87.5 and
    // gives 88, 9 of 8 is -12.5 and gives -13.
    return static_cast<int64_t>(saved < 0 ? saved - 0.5 : saved + 0.5);
}

std::string memberName(const MemberHeader& header) {
    // Bounded, because a name may fill all 13 bytes without a NUL.
    return std::string(header.name, strnlen(header.name, NAME_FIELD_SIZE));
}

bool isCutShort(const WalkSummary& summary) { return !summary.ended || summary.cutShort; }

std::string structureProblem(const WalkSummary& summary) {
    if (summary.cutShort)
        return "the archive is cut short: member " + memberName(summary.cutShortHeader) + " has " +
               std::to_string(summary.cutShortAvailable) + " of its " +
               std::to_string(summary.cutShortHeader.packedSize) + " packed bytes";
    // The walk ends with a bad header when the file ends where a record
    // should begin: the end record is missing.
    if (!summary.ended) return "the archive ends without its end record (truncated or damaged)";
    if (summary.badHeaders != 0)
        return "the archive is damaged: " + std::to_string(summary.badHeaders) + " bad header" +
               (summary.badHeaders == 1 ? "" : "s") + " skipped";
    return "";
}

}  // namespace cli
