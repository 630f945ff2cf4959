#pragma once
// Finds the archive in a file held in memory and walks its records as the
// stub does: comments, members, the end record, and after damage the same
// warning, forward scan and "Skipped N bytes." count.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/records.h"
#include "pack/record_writer.h"

namespace cli {

using pack::Bytes;

enum class Container {
    PLAIN,           // a record stream from offset 0
    HOST_STUB,       // a host stub with its locator, archive at archiveOffset
    DOS_EXECUTABLE,  // a DOS program, archive at the end of its MZ image
};

const char* containerName(Container container);

struct ArchiveLocation {
    Container container;
    uint32_t offset;  // of the first record
};

// Where the archive of file begins: a DOS executable ("MZ") at the end of
// its image (the length fields of its header); a record stream at offset 0;
// else a host stub at the archiveOffset of the locator behind the first
// LOCATOR_TAG. Throws a usage error naming path when none fits.
ArchiveLocation locateArchive(const Bytes& file, const std::string& path);

// Whether file already is a self-extracting file (a DOS program, or a file
// holding the locator tag) rather than a record stream, which may be damaged
// from its first byte on and still carry such a file as a member.
bool isSelfExtracting(const Bytes& file);

struct ArchiveRecord {
    enum class Kind {
        COMMENT,     // offset, text
        MEMBER,      // offset, header, dataOffset, dataAvailable
        BAD_HEADER,  // offset: a record the stub would warn about
        SKIPPED,     // skipped: the scan found a header (or the end record)
        END,         // offset: the end record
    };
    explicit ArchiveRecord(Kind recordKind) : kind(recordKind) {}

    Kind kind;
    uint32_t offset = 0;
    std::string text;          // the comment bytes present in the file
    MemberHeader header{};
    uint32_t dataOffset = 0;
    uint32_t dataAvailable = 0;  // packed bytes present, at most packedSize
    uint32_t skipped = 0;
};

struct ArchiveContents {
    ArchiveLocation location;
    std::vector<ArchiveRecord> records;
    bool ended = false;  // the end record was reached (not the end of the file)
};

ArchiveContents walkArchive(const Bytes& file, ArchiveLocation location);

// Reads path whole (a usage error when it cannot be read or is 4 GiB or
// more), finds and walks its archive.
struct LoadedArchive {
    Bytes file;
    ArchiveContents contents;
};
LoadedArchive loadArchive(const std::string& path);

// A comment as the stub shows it: its bytes up to the first NUL.
std::string shownComment(const std::string& text);

}  // namespace cli
