#pragma once
// What list, test and extract say about the archive as a whole: where it was
// found, the stub's own reports of damaged headers, and what is wrong with it.

#include <cstdint>
#include <string>

#include "cli/archive_reader.h"

namespace cli {

// "host self-extracting file, archive at offset 12345"
std::string describeLocation(const ArchiveLocation& location);

// For a BAD_HEADER or SKIPPED record: the line the stub shows for it.
std::string headerProblemLine(const ArchiveRecord& record);

// Why the walk of the archive was not clean ("" when it was): headers
// skipped, a member cut short, no end record.
std::string structureProblem(const WalkSummary& summary);

// Whether the file ends before the archive does: a member's packed data is
// cut short, or no end record was reached.
bool isCutShort(const WalkSummary& summary);

// For a member whose bytes check out but whose length is not the one its
// header gives: "expanded to N bytes where its header says M".
std::string sizeMismatch(uint64_t produced, uint32_t expandedSize);

// The share of the expanded size that packing saved, in whole percent,
// rounded half away from zero (negative when the packed data is larger: a
// damaged header can claim 4 GiB packed for 1 byte expanded, over 400 billion
// percent, so 64 bits); 0 for an empty member.
int64_t savedPercent(uint64_t packed, uint64_t expanded);

// The member's name as it stands in its header.
std::string memberName(const MemberHeader& header);

}  // namespace cli
