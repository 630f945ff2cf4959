#include "cli/archive_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive/header_reader.h"
#include "cli/cli_error.h"
#include "pack/sfx_builder.h"

namespace cli {

namespace {

constexpr size_t MZ_HEADER_MINIMUM = 6;  // signature, bytes in last page, pages
constexpr uint32_t MZ_PAGE_SIZE = 512;
constexpr size_t RECORD_KIND_SIZE = 2;   // marker and method (or comment length)

uint16_t word(const Bytes& file, size_t at) {
    return static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
}

uint32_t doubleWord(const Bytes& file, size_t at) {
    return static_cast<uint32_t>(word(file, at)) | (static_cast<uint32_t>(word(file, at + 2)) << 16);
}

// Copies up to count bytes from position into target; what the file does
// not hold stays as it was, as with a short DOS read. Returns the bytes copied.
uint32_t readAt(const Bytes& file, uint64_t position, void* target, uint32_t count) {
    if (position >= file.size()) return 0;
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, file.size() - position));
    std::memcpy(target, file.data() + position, got);
    return got;
}

// The header in the stub's reset state: marker 0, method FFh, FFh from name
// to the end.
MemberHeader resetHeader() {
    MemberHeader header;
    std::memset(&header, 0xFF, sizeof header);
    header.marker = 0;
    return header;
}

bool beginsWithRecord(const Bytes& file, size_t at) {
    if (at >= file.size()) return false;
    if (file[at] == COMMENT_MARKER) return at + 1 < file.size();
    if (file[at] != MEMBER_MARKER) return false;
    MemberHeader header = resetHeader();
    readAt(file, at, &header, MEMBER_HEADER_SIZE);
    return validateHeader(header) != 0;
}

std::string offsetText(uint64_t value) { return std::to_string(value); }

class Walker {
public:
    Walker(const Bytes& file, ArchiveContents& contents) : file_(file), contents_(contents) {}

    void run(uint32_t start) {
        uint32_t position = start;
        for (;;) {
            MemberHeader header;
            uint32_t after = 0;
            if (!readRecord(position, header, after)) return;
            ArchiveRecord member(ArchiveRecord::Kind::MEMBER);
            member.offset = after - MEMBER_HEADER_SIZE;
            member.header = header;
            member.dataOffset = after;
            member.dataAvailable = after >= file_.size()
                                       ? 0
                                       : static_cast<uint32_t>(std::min<uint64_t>(header.packedSize,
                                                                                  file_.size() - after));
            contents_.records.push_back(member);
            // The next record: after the header plus packedSize, in 32 bits.
            position = static_cast<uint32_t>(after + header.packedSize);
        }
    }

private:
    // Reads from position up to the next member header: true with the header
    // and the position just after it, false at the end of the walk.
    bool readRecord(uint32_t position, MemberHeader& header, uint32_t& after) {
        for (;;) {
            const uint32_t recordStart = position;
            header = resetHeader();
            position += readAt(file_, position, &header, RECORD_KIND_SIZE);
            if (header.marker == COMMENT_MARKER) {
                std::string text(header.method, '\0');
                const uint32_t got = readAt(file_, position, text.data(), header.method);
                text.resize(got);
                position += got;
                ArchiveRecord comment(ArchiveRecord::Kind::COMMENT);
                comment.offset = recordStart;
                comment.text = text;
                contents_.records.push_back(comment);
                continue;
            }
            if (header.marker == MEMBER_MARKER) {
                position += readAt(file_, position, reinterpret_cast<uint8_t*>(&header) + RECORD_KIND_SIZE,
                                   MEMBER_HEADER_SIZE - RECORD_KIND_SIZE);
                if (validateHeader(header) != 0) return memberOrEnd(header, recordStart, position, after);
            }
            ArchiveRecord bad(ArchiveRecord::Kind::BAD_HEADER);
            bad.offset = recordStart;
            contents_.records.push_back(bad);
            return resynchronise(recordStart, header, after);
        }
    }

    // The forward scan from one byte after recordStart for a 1Ah that begins
    // a valid header; candidates may overlap.
    bool resynchronise(uint32_t recordStart, MemberHeader& header, uint32_t& after) {
        for (uint64_t scan = static_cast<uint64_t>(recordStart) + 1; scan < file_.size(); ++scan) {
            if (file_[scan] != MEMBER_MARKER) continue;
            const uint32_t candidatePosition = static_cast<uint32_t>(scan + 1);
            header = resetHeader();
            header.marker = MEMBER_MARKER;
            const uint32_t got = readAt(file_, candidatePosition, reinterpret_cast<uint8_t*>(&header) + 1,
                                        MEMBER_HEADER_SIZE - 1);
            if (validateHeader(header) == 0) continue;
            ArchiveRecord skipped(ArchiveRecord::Kind::SKIPPED);
            skipped.offset = static_cast<uint32_t>(scan);
            skipped.skipped = candidatePosition - recordStart;
            contents_.records.push_back(skipped);
            return memberOrEnd(header, static_cast<uint32_t>(scan), candidatePosition + got, after);
        }
        return false;
    }

    bool memberOrEnd(const MemberHeader& header, uint32_t recordStart, uint32_t position, uint32_t& after) {
        if (header.method != METHOD_END) {
            after = position;
            return true;
        }
        ArchiveRecord end(ArchiveRecord::Kind::END);
        end.offset = recordStart;
        contents_.records.push_back(end);
        contents_.ended = true;
        return false;
    }

    const Bytes& file_;
    ArchiveContents& contents_;
};

}  // namespace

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

bool isDosProgram(const Bytes& file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

Bytes::const_iterator firstLocatorTag(const Bytes& file) {
    return std::search(file.begin(), file.end(), LOCATOR_TAG, LOCATOR_TAG + LOCATOR_TAG_SIZE);
}

// The archiveOffset in the locator behind the first LOCATOR_TAG; nothing
// when the file holds no tag.
std::optional<uint32_t> taggedArchiveOffset(const Bytes& file, const std::string& notArchive) {
    const auto tag = firstLocatorTag(file);
    if (tag == file.end()) return std::nullopt;
    const size_t locator = static_cast<size_t>(tag - file.begin()) + LOCATOR_TAG_SIZE;
    if (locator + sizeof(ArchiveLocator) > file.size())
        usageError(notArchive + "the file ends inside its archive locator (truncated?)");
    return doubleWord(file, locator);
}

// A DOS program: its archive follows the image that the MZ header's length
// fields describe. A DOS stub made for sfxkit also carries its locator, which
// the stub itself goes by, so that is tried when the image end holds no record.
ArchiveLocation locateInDosProgram(const Bytes& file, const std::string& notArchive) {
    if (file.size() < MZ_HEADER_MINIMUM) usageError(notArchive + "its DOS executable header is cut short");
    const uint32_t lastPageBytes = word(file, 2);
    const uint32_t pages = word(file, 4);
    if (pages == 0 || lastPageBytes >= MZ_PAGE_SIZE)
        usageError(notArchive + "its DOS executable header gives no image length");
    const uint32_t imageEnd = pages * MZ_PAGE_SIZE - (lastPageBytes != 0 ? MZ_PAGE_SIZE - lastPageBytes : 0);
    if (beginsWithRecord(file, imageEnd)) return {Container::DOS_EXECUTABLE, imageEnd};
    const std::optional<uint32_t> tagged = taggedArchiveOffset(file, notArchive);
    if (tagged && beginsWithRecord(file, *tagged)) return {Container::DOS_EXECUTABLE, *tagged};
    if (imageEnd > file.size())
        usageError(notArchive + "the file ends inside its DOS program image (" + offsetText(file.size()) + " of " +
                   offsetText(imageEnd) + " bytes; truncated?)");
    usageError(notArchive + "no archive records follow its DOS program image at offset " + offsetText(imageEnd));
}

}  // namespace

ArchiveLocation locateArchive(const Bytes& file, const std::string& path) {
    const std::string notArchive = path + ": not an archive: ";
    if (isDosProgram(file)) return locateInDosProgram(file, notArchive);
    if (beginsWithRecord(file, 0)) return {Container::PLAIN, 0};
    if (const std::optional<uint32_t> archiveOffset = taggedArchiveOffset(file, notArchive)) {
        // A stub that no builder has filled in still holds offset 0.
        if (*archiveOffset == 0) usageError(notArchive + "a stub with no archive attached");
        if (*archiveOffset >= file.size())
            usageError(notArchive + "the file ends before its archive at offset " + offsetText(*archiveOffset) +
                       " (" + offsetText(file.size()) + " bytes; truncated?)");
        return {Container::HOST_STUB, *archiveOffset};
    }
    usageError(notArchive + "neither a record stream nor a self-extracting file");
}

bool isSelfExtracting(const Bytes& file) {
    if (beginsWithRecord(file, 0)) return false;
    return isDosProgram(file) || firstLocatorTag(file) != file.end();
}

ArchiveContents walkArchive(const Bytes& file, ArchiveLocation location) {
    ArchiveContents contents;
    contents.location = location;
    Walker(file, contents).run(location.offset);
    return contents;
}

LoadedArchive loadArchive(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) usageError(path + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) usageError(path + ": is a directory");
    if (static_cast<uint64_t>(status.st_size) > UINT32_MAX)
        usageError(path + ": not an archive: 4 GiB or more, beyond the reach of its 32-bit offsets");
    std::string error;
    auto bytes = pack::readWholeFile(path, error);
    if (!bytes) usageError(error);
    LoadedArchive loaded;
    loaded.file = std::move(*bytes);
    loaded.contents = walkArchive(loaded.file, locateArchive(loaded.file, path));
    return loaded;
}

std::string shownComment(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace cli
