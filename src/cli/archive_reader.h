#pragma once
// The tool's reading of archives: a file read through a bounded window,
// where its archive begins, and the stub's own record walk over it
// (archive/record_walk.h), whose records are handed on one at a time, so
// that memory stays bounded whatever the archive's size or record count.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/records.h"
#include "pack/record_writer.h"

namespace cli {

using pack::Bytes;

// The bytes of a file, read at any place.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    virtual uint64_t size() const = 0;
    // Up to count bytes from position into target; fewer at the end of the
    // file. Returns the count.
    virtual uint32_t readAt(uint64_t position, void* target, uint32_t count) = 0;
};

// Bytes held in memory (a file read whole, for build).
class MemoryBytes : public FileBytes {
public:
    explicit MemoryBytes(const Bytes& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    uint32_t readAt(uint64_t position, void* target, uint32_t count) override;

private:
    const Bytes& bytes_;
};

// A regular file read through one window of WINDOW_SIZE bytes: small reads
// come from the window, large ones straight from the file.
class WindowedFile : public FileBytes {
public:
    static constexpr uint32_t WINDOW_SIZE = 65536;

    // A usage error naming path when it cannot be opened, is not a regular
    // file (a directory, a device, a FIFO), or is 4 GiB or more.
    explicit WindowedFile(const std::string& path);
    ~WindowedFile() override;
    WindowedFile(const WindowedFile&) = delete;
    WindowedFile& operator=(const WindowedFile&) = delete;

    uint64_t size() const override { return size_; }
    uint32_t readAt(uint64_t position, void* target, uint32_t count) override;

private:
    uint32_t readFully(uint64_t position, void* target, uint32_t count);

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    uint32_t windowLength_ = 0;
};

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
ArchiveLocation locateArchive(FileBytes& file, const std::string& path);

// Whether file already is a self-extracting file (a DOS program, or a file
// holding the locator tag) rather than a record stream, which may be damaged
// from its first byte on and still carry such a file as a member.
bool isSelfExtracting(FileBytes& file);

struct ArchiveRecord {
    enum class Kind {
        COMMENT,     // offset, text
        MEMBER,      // offset, header, dataOffset, dataAvailable
        BAD_HEADER,  // offset: a record the stub would warn about
        SKIPPED,     // offset, skipped: the scan found a header (or the end record)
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

// What a walk met beyond its records, for the verdict on the archive.
struct WalkSummary {
    bool ended = false;       // the end record was reached (not the end of the file)
    size_t badHeaders = 0;
    // The last member whose packed data the file does not hold whole.
    bool cutShort = false;
    MemberHeader cutShortHeader{};
    uint32_t cutShortAvailable = 0;
};

// An archive file, opened and located, to walk and read.
class OpenedArchive {
public:
    // Usage errors as for WindowedFile and locateArchive.
    explicit OpenedArchive(const std::string& path);

    const ArchiveLocation& location() const { return location_; }
    FileBytes& file() { return file_; }

    // The records in the order the stub meets them, each handed to visit as
    // it is read. A member whose packed data would reach beyond 4 GiB ends
    // the walk with a bad header, as in the stub: the file cannot hold it,
    // and the archive is cut short.
    WalkSummary visitRecords(const std::function<void(const ArchiveRecord&)>& visit);

    // The member's packed data, read in order from its start, for expandMember.
    std::function<uint32_t(uint8_t*, uint32_t)> packedReader(const ArchiveRecord& member);

private:
    WindowedFile file_;
    ArchiveLocation location_;
};

// Walks file's archive from location as the stub does (the tests and the
// fuzz targets walk bytes held in memory this way).
WalkSummary visitRecords(FileBytes& file, ArchiveLocation location,
                         const std::function<void(const ArchiveRecord&)>& visit);

// A comment as the stub shows it: its bytes up to the first NUL.
std::string shownComment(const std::string& text);

}  // namespace cli
