/*
 * Gives random access to a file's bytes, finds where its archive begins, and turns the shared
 * record walk into a stream of ArchiveRecord values. locateArchive tries a DOS program image, then
 * a record at offset 0, then the locator tag, and its result is where visitRecords starts. During
 * a walk FileSource feeds bytes in, and RecordSink passes each event to the visitor while it
 * builds the WalkSummary. The sink reports only where packed data lies; the bytes themselves are
 * fetched through packedReader, from the same file object.
 */
#include "cli/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive/header_reader.h"
#include "archive/record_walk.h"
#include "cli/cli_error.h"

namespace cli {

// ---- the file's bytes ----------------------------------------------------------

uint32_t MemoryBytes::readAt(uint64_t position, void* target, uint32_t count) {
    // This test also keeps the subtraction below from wrapping.
    if (position >= bytes_.size()) return 0;
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, bytes_.size() - position));
    std::memcpy(target, bytes_.data() + position, got);
    return got;
}

WindowedFile::WindowedFile(const std::string& path) : path_(path) {
    // The kind is told before opening: opening a FIFO would wait for a writer.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) usageError(path + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) usageError(path + ": is a directory");
    if (!S_ISREG(status.st_mode)) usageError(path + ": not a regular file");
    do {
        // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since stat.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) usageError(path + ": " + std::strerror(errno));
    // The name may have been replaced between the two looks.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        // The error is thrown before construction is complete, so the destructor will not run;
        // hence the close by hand just before it.
        usageError(path + ": not a regular file");
    }
    if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) {
        ::close(fd_);
        usageError(path + ": not an archive: 4 GiB or more, beyond the reach of its 32-bit offsets");
    }
    // The size is taken once: later growth goes unseen, and a file that shrinks gives short reads.
    size_ = static_cast<uint64_t>(status.st_size);
    window_.resize(WINDOW_SIZE);
}

WindowedFile::~WindowedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Repeats pread until count bytes are in, since one call may deliver fewer. A result below count
// therefore means the end of the file; a real error leaves through ioError.
uint32_t WindowedFile::readFully(uint64_t position, void* target, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, static_cast<uint8_t*>(target) + done, count - done,
                                    static_cast<off_t>(position + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ioError(path_ + ": cannot read: " + std::strerror(errno));
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t WindowedFile::readAt(uint64_t position, void* target, uint32_t count) {
    if (position >= size_ || count == 0) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - position));
    // Requests of 32768 bytes or more go past the window and leave its contents as they were.
    if (count >= WINDOW_SIZE / 2) return readFully(position, target, count);
    // A request must lie wholly inside the window, or the window is reloaded to start at position.
    // With a window over 100000 to 165535, 29 bytes at 165530 would end at 165559, so it moves to
    // 165530. Before the first load windowLength_ is 0, so the first small read always loads.
    if (position < windowStart_ || position + count > windowStart_ + windowLength_) {
        windowStart_ = position;
        windowLength_ = readFully(position, window_.data(), WINDOW_SIZE);
    }
    // The window can hold less than asked if the file has shrunk. After a reload position equals
    // windowStart_, so this cannot wrap even when nothing was read.
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, windowStart_ + windowLength_ - position));
    std::memcpy(target, window_.data() + (position - windowStart_), got);
    return got;
}

namespace {

constexpr size_t MZ_HEADER_MINIMUM = 6;  // signature, bytes in last page, pages
constexpr uint32_t MZ_PAGE_SIZE = 512;

// Little-endian whatever the host's byte order. Bytes past the end of the file count as 0, so
// callers must check the size where that matters.
uint16_t wordAt(FileBytes& file, uint64_t at) {
    uint8_t bytes[2] = {0, 0};
    file.readAt(at, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Low word first: the bytes 78 56 34 12 give 12345678h.
uint32_t doubleWordAt(FileBytes& file, uint64_t at) {
    return static_cast<uint32_t>(wordAt(file, at)) | (static_cast<uint32_t>(wordAt(file, at + 2)) << 16);
}

// Tells whether a record plausibly starts at this offset. A comment needs only its length byte to
// be present, not its text; a member marker must also pass validateHeader.
bool beginsWithRecord(FileBytes& file, uint64_t at) {
    uint8_t marker = 0;
    if (file.readAt(at, &marker, 1) == 0) return false;
    if (marker == COMMENT_MARKER) return at + 1 < file.size();
    if (marker != MEMBER_MARKER) return false;
    MemberHeader header;
    // The read below can be short, as when only a 2-byte end record is left, so the header is
    // first put into a known state.
    resetHeader(header);
    file.readAt(at, &header, MEMBER_HEADER_SIZE);
    return validateHeader(header) != 0;
}

std::string offsetText(uint64_t value) { return std::to_string(value); }

// The walk's source: the file from its current place on.
class FileSource {
public:
    explicit FileSource(FileBytes& file) : file_(file) {}
    // The end of the file shows as got below count, not as false; a failed read in WindowedFile is
    // thrown instead.
    bool read(dos::FarPtr<uint8_t> into, uint16_t count, uint16_t& got) {
        got = static_cast<uint16_t>(file_.readAt(place_, dos::hostPointer(into), count));
        place_ += got;
        return true;
    }
    // Not checked against the size: a place past the end simply makes the next read return 0
    // bytes.
    void moveTo(uint32_t place) { place_ = place; }
    uint32_t place() const { return place_; }

private:
    FileBytes& file_;
    uint32_t place_ = 0;
};

// The walk's sink: a record for each thing the stub would meet.
class RecordSink {
public:
    RecordSink(FileBytes& file, const MemberHeader& header, const std::function<void(const ArchiveRecord&)>& visit)
        : file_(file), header_(header), visit_(visit) {}

    dos::FarPtr<uint8_t> commentArea() { return dos::FarPtr<uint8_t>(commentText_); }
    void comment(dos::FarPtr<uint8_t> text, uint16_t length, uint32_t offset) {
        ArchiveRecord record(ArchiveRecord::Kind::COMMENT);
        record.offset = offset;
        // Copied out, because the next comment reuses the same buffer. The full length is kept,
        // NULs included; shownComment does the cutting.
        record.text.assign(reinterpret_cast<const char*>(dos::hostPointer(text)), length);
        visit_(record);
    }
    void badHeader(uint32_t offset) {
        ArchiveRecord record(ArchiveRecord::Kind::BAD_HEADER);
        record.offset = offset;
        ++summary_.badHeaders;
        visit_(record);
    }
    void skipped(uint32_t count, uint32_t offset) {
        ArchiveRecord record(ArchiveRecord::Kind::SKIPPED);
        record.offset = offset;
        record.skipped = count;
        visit_(record);
    }
    // dataPlace is the offset just behind the 29-byte header, so the record itself begins 29 bytes
    // earlier.
    bool member(uint32_t dataPlace) {
        ArchiveRecord record(ArchiveRecord::Kind::MEMBER);
        record.offset = dataPlace - MEMBER_HEADER_SIZE;
        record.header = header_;
        record.dataOffset = dataPlace;
        // In a file of 1000 bytes, data at 900 with a packedSize of 300 has 100 bytes available,
        // and the member is noted as cut short. Data starting at or past the end has 0.
        record.dataAvailable = dataPlace >= file_.size()
                                   ? 0
                                   : static_cast<uint32_t>(std::min<uint64_t>(header_.packedSize,
                                                                              file_.size() - dataPlace));
        if (record.dataAvailable < header_.packedSize) {
            summary_.cutShort = true;
            summary_.cutShortHeader = header_;
            summary_.cutShortAvailable = record.dataAvailable;
        }
        visit_(record);
        return true;
    }
    void end(uint32_t offset) {
        ArchiveRecord record(ArchiveRecord::Kind::END);
        record.offset = offset;
        summary_.ended = true;
        visit_(record);
    }

    const WalkSummary& summary() const { return summary_; }

private:
    // These references belong to the caller, so the sink must not outlive the visitRecords call
    // that creates it.
    FileBytes& file_;
    const MemberHeader& header_;
    const std::function<void(const ArchiveRecord&)>& visit_;
    // A comment's length is a single byte, so at most 255 text bytes arrive here.
    uint8_t commentText_[256];
    WalkSummary summary_;
};

}  // namespace

WalkSummary visitRecords(FileBytes& file, ArchiveLocation location,
                         const std::function<void(const ArchiveRecord&)>& visit) {
    MemberHeader header;
    FileSource source(file);
    RecordSink sink(file, header, visit);
    walkRecords(source, sink, header, location.offset);
    return sink.summary();
}

// ---- where the archive begins ----------------------------------------------------

const char* containerName(Container container) {
    switch (container) {
    case Container::PLAIN:
        return "plain";
    case Container::HOST_STUB:
        return "host self-extracting";
    case Container::DOS_EXECUTABLE:
        return "DOS self-extracting";
    }
    return "";
}

namespace {

// Read low byte first, "MZ" compares as 5A4Dh.
bool isDosProgram(FileBytes& file) { return wordAt(file, 0) == ('M' | ('Z' << 8)) && file.size() >= 2; }

// The offset of the first LOCATOR_TAG, read a window at a time; nothing when
// the file holds none.
std::optional<uint64_t> firstLocatorTag(FileBytes& file) {
    // Blocks this large are read straight from a WindowedFile, leaving its window alone.
    constexpr uint32_t BLOCK = 65536;
    std::vector<uint8_t> block(BLOCK + LOCATOR_TAG_SIZE);
    uint32_t carried = 0;  // the last bytes of the block before, a tag may begin in them
    for (uint64_t position = 0; position < file.size();) {
        const uint32_t got = file.readAt(position, block.data() + carried, BLOCK);
        const auto end = block.begin() + carried + got;
        const auto tag = std::search(block.begin(), end, LOCATOR_TAG, LOCATOR_TAG + LOCATOR_TAG_SIZE);
        if (tag != end) return position - carried + static_cast<uint64_t>(tag - block.begin());
        position += got;
        // Keeps 15 bytes, one short of a whole tag, so a tag split between blocks is found. For a
        // tag at 65530 the first block holds 6 of its bytes; the second search starts at 65521,
        // finds it at index 9, and 65536 - 15 + 9 gives 65530.
        const uint32_t keep = std::min<uint32_t>(carried + got, LOCATOR_TAG_SIZE - 1);
        std::copy(end - keep, end, block.begin());
        carried = keep;
        // Ends the loop when the file delivers less than its size() promised.
        if (got == 0) break;
    }
    return std::nullopt;
}

// The archiveOffset in the locator behind the first LOCATOR_TAG; nothing
// when the file holds no tag.
std::optional<uint32_t> taggedArchiveOffset(FileBytes& file, const std::string& notArchive) {
    const std::optional<uint64_t> tag = firstLocatorTag(file);
    if (!tag) return std::nullopt;
    const uint64_t locator = *tag + LOCATOR_TAG_SIZE;
    // All 17 bytes of the locator must be present, though only its first four are read.
    if (locator + sizeof(ArchiveLocator) > file.size())
        usageError(notArchive + "the file ends inside its archive locator (truncated?)");
    return doubleWordAt(file, locator);
}

// A DOS program: its archive follows the image that the MZ header's length
// fields describe. A DOS stub made for sfxkit also carries its locator, which
// the stub itself goes by, so that is tried when the image end holds no record.
ArchiveLocation locateInDosProgram(FileBytes& file, const std::string& notArchive) {
    if (file.size() < MZ_HEADER_MINIMUM) usageError(notArchive + "its DOS executable header is cut short");
    const uint32_t lastPageBytes = wordAt(file, 2);
    const uint32_t pages = wordAt(file, 4);
    // Either value would make the length below wrong: 0 pages could wrap below zero, and the last
    // page cannot hold 512 bytes or more beyond full pages.
    if (pages == 0 || lastPageBytes >= MZ_PAGE_SIZE)
        usageError(notArchive + "its DOS executable header gives no image length");
    // The last page counts only lastPageBytes, with 0 meaning a full page: 3 pages with 100 give
    // 1536 - 412 = 1124, and 3 pages with 0 give 1536. Two 16-bit fields keep this far below 32
    // bits.
    const uint32_t imageEnd = pages * MZ_PAGE_SIZE - (lastPageBytes != 0 ? MZ_PAGE_SIZE - lastPageBytes : 0);
    if (beginsWithRecord(file, imageEnd)) return {Container::DOS_EXECUTABLE, imageEnd};
    const std::optional<uint32_t> tagged = taggedArchiveOffset(file, notArchive);
    if (tagged && beginsWithRecord(file, *tagged)) return {Container::DOS_EXECUTABLE, *tagged};
    // Reached only after both places have failed, so this only chooses between the two messages.
    if (imageEnd > file.size())
        usageError(notArchive + "the file ends inside its DOS program image (" + offsetText(file.size()) + " of " +
                   offsetText(imageEnd) + " bytes; truncated?)");
    usageError(notArchive + "no archive records follow its DOS program image at offset " + offsetText(imageEnd));
}

}  // namespace

ArchiveLocation locateArchive(FileBytes& file, const std::string& path) {
    const std::string notArchive = path + ": not an archive: ";
    if (isDosProgram(file)) return locateInDosProgram(file, notArchive);
    // Must come before the tag search: a plain archive may hold a stub as a stored member, and its
    // tag would be found.
    if (beginsWithRecord(file, 0)) return {Container::PLAIN, 0};
    if (const std::optional<uint32_t> archiveOffset = taggedArchiveOffset(file, notArchive)) {
        // A stub that no builder has filled in still holds offset 0.
        if (*archiveOffset == 0) usageError(notArchive + "a stub with no archive attached");
        if (*archiveOffset >= file.size())
            usageError(notArchive + "the file ends before its archive at offset " + offsetText(*archiveOffset) +
                       " (" + offsetText(file.size()) + " bytes; truncated?)");
        // No valid record is demanded here, unlike in a DOS program, so a damaged first header is
        // left for the walk to report.
        return {Container::HOST_STUB, *archiveOffset};
    }
    usageError(notArchive + "neither a record stream nor a self-extracting file");
}

bool isSelfExtracting(FileBytes& file) {
    // Decides plain archives from their first bytes, before firstLocatorTag, which may read the
    // whole file.
    if (beginsWithRecord(file, 0)) return false;
    return isDosProgram(file) || firstLocatorTag(file).has_value();
}

// ---- an opened archive ------------------------------------------------------------

OpenedArchive::OpenedArchive(const std::string& path) : file_(path), location_(locateArchive(file_, path)) {}

WalkSummary OpenedArchive::visitRecords(const std::function<void(const ArchiveRecord&)>& visit) {
    // Each call starts a new walk from the located offset. The visitor may read the file
    // meanwhile, because the walk's source keeps its own place.
    return cli::visitRecords(file_, location_, visit);
}

// The returned function keeps its own position but uses this object's file, so it must not outlive
// the OpenedArchive. It stops at the bytes present: with 100 available, requests for 64 yield 64,
// 36 and then 0.
std::function<uint32_t(uint8_t*, uint32_t)> OpenedArchive::packedReader(const ArchiveRecord& member) {
    uint64_t next = member.dataOffset;
    const uint64_t end = next + member.dataAvailable;
    return [this, next, end](uint8_t* target, uint32_t count) mutable {
        const uint32_t got = file_.readAt(next, target, static_cast<uint32_t>(std::min<uint64_t>(count, end - next)));
        next += got;
        return got;
    };
}

// Without a NUL, find gives npos and substr returns the whole text.
std::string shownComment(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace cli
