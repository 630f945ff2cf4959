// The browser page's C interface (sfx_web.h) over the tool's own reading code:
// the archive is found by cli::locateArchive and walked by the one record walk
// (cli::visitRecords), members expanded by cli::expandMember (the stub's
// decoders and CRC), all of it reading the page's file through sfx_source_read;
// names and comments shown through display::showByte as on a UTF-8 terminal.

#include "sfx_web.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "archive/header_reader.h"
#include "cli/archive_reader.h"
#include "cli/archive_report.h"
#include "cli/cli_error.h"
#include "cli/member_decoder.h"
#include "cli/member_encoder.h"
#include "display/archive_text.h"
#include "dos/messages.h"
#include "extract/member_file.h"
#include "platform/host/dos_clock.h"

namespace {

// Progress is told to the worker every so many bytes, not on every step.
constexpr uint64_t PROGRESS_EVERY = 1u << 20;

// The page's file, read where the walk and the decoders ask. The worker
// keeps a slice of the file at hand, so that the walk's small reads (a header,
// a byte of the scan) do not each cost a read of the file.
class PageBytes : public cli::FileBytes {
public:
    explicit PageBytes(uint64_t size) : size_(size) {}
    uint64_t size() const override { return size_; }
    uint32_t readAt(uint64_t position, void* target, uint32_t count) override {
        if (position >= size_) return 0;
        return sfx_source_read(static_cast<double>(position), static_cast<uint8_t*>(target),
                               static_cast<uint32_t>(std::min<uint64_t>(count, size_ - position)));
    }

private:
    uint64_t size_;
};

struct OpenArchive {
    explicit OpenArchive(uint64_t size) : file(size) {}
    PageBytes file;
    cli::ArchiveLocation location{};
    cli::WalkSummary summary;
    std::vector<cli::ArchiveRecord> members;
};

OpenArchive* openArchive = nullptr;
std::string listing;
std::string message;

void fail(const std::string& text) {
    sfx_failed(text.data(), static_cast<uint32_t>(text.size()));
}

std::string jsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Archive bytes as a person sees them on a UTF-8 terminal.
std::string shown(const std::string& bytes) {
    std::string out;
    char character[display::MAX_SHOWN_BYTES];
    for (unsigned char c : bytes)
        out.append(character, display::showByte(c, display::Screen::UTF8_TERMINAL, character));
    return out;
}

const char* containerKey(cli::Container container) {
    switch (container) {
    case cli::Container::PLAIN:
        return "plain";
    case cli::Container::HOST_STUB:
        return "host";
    case cli::Container::DOS_EXECUTABLE:
        return "dos";
    }
    return "";
}

bool isSafeName(const MemberHeader& header) {
    const std::string name = cli::memberName(header);
    return !name.empty() && isPlainFileName(name.c_str());
}

std::string number(uint64_t value) { return std::to_string(value); }

std::string memberJson(OpenArchive& archive, const cli::ArchiveRecord& record, size_t index) {
    const MemberHeader& h = record.header;
    uint8_t first = 0;  // method 8's ceiling
    if (record.dataAvailable > 0) archive.file.readAt(record.dataOffset, &first, 1);
    char date[host::DOS_DATE_TEXT_SIZE];
    char time[host::DOS_TIME_TEXT_SIZE];
    host::formatDosDate(h.fileDate, date);
    host::formatDosTime(h.fileTime, time);
    const std::string method =
        cli::packedMethodLabel(h.method, &first, record.dataAvailable);
    return "{\"type\":\"member\",\"index\":" + number(index) + ",\"offset\":" + number(record.offset) +
           ",\"name\":" + jsonText(shown(cli::memberName(h))) + ",\"method\":" + jsonText(method) +
           ",\"methodNumber\":" + number(h.method) + ",\"packedSize\":" + number(h.packedSize) +
           ",\"expandedSize\":" + number(h.expandedSize) +
           ",\"savedPercent\":" + std::to_string(cli::savedPercent(h.packedSize, h.expandedSize)) +
           ",\"date\":" + jsonText(date) + ",\"time\":" + jsonText(time) + ",\"dosDate\":" + number(h.fileDate) +
           ",\"dosTime\":" + number(h.fileTime) + ",\"crc\":" + number(h.crc) +
           ",\"complete\":" + (record.dataAvailable == h.packedSize ? "true" : "false") +
           ",\"supported\":" + (cli::isSupportedMethod(h.method) ? "true" : "false") +
           ",\"safeName\":" + (isSafeName(h) ? "true" : "false") + "}";
}

std::string recordJson(OpenArchive& archive, const cli::ArchiveRecord& record) {
    const std::string offset = ",\"offset\":" + number(record.offset);
    switch (record.kind) {
    case cli::ArchiveRecord::Kind::COMMENT:
        return "{\"type\":\"comment\"" + offset + ",\"text\":" + jsonText(shown(cli::shownComment(record.text))) + "}";
    case cli::ArchiveRecord::Kind::MEMBER:
        archive.members.push_back(record);
        return memberJson(archive, record, archive.members.size() - 1);
    case cli::ArchiveRecord::Kind::BAD_HEADER:
        return "{\"type\":\"badHeader\"" + offset + ",\"line\":" + jsonText(cli::headerProblemLine(record)) + "}";
    case cli::ArchiveRecord::Kind::SKIPPED:
        return "{\"type\":\"skipped\"" + offset + ",\"bytes\":" + number(record.skipped) +
               ",\"line\":" + jsonText(cli::headerProblemLine(record)) + "}";
    case cli::ArchiveRecord::Kind::END:
        return "{\"type\":\"end\"" + offset + "}";
    }
    return "{}";
}

// Walks the archive, writing the listing as the records come.
std::string listingJson(OpenArchive& archive) {
    std::string json = "{\"container\":\"" + std::string(containerKey(archive.location.container)) +
                       "\",\"archiveOffset\":" + number(archive.location.offset) +
                       ",\"description\":" + jsonText(cli::describeLocation(archive.location)) +
                       ",\"size\":" + number(archive.file.size()) + ",\"records\":[";
    bool first = true;
    archive.summary = cli::visitRecords(archive.file, archive.location, [&](const cli::ArchiveRecord& record) {
        json += (first ? "" : ",") + recordJson(archive, record);
        first = false;
    });
    return json + "],\"ended\":" + (archive.summary.ended ? "true" : "false") +
           ",\"problem\":" + jsonText(cli::structureProblem(archive.summary)) + "}";
}

int runMember(uint32_t index, bool expand) {
    message.clear();
    if (openArchive == nullptr || index >= openArchive->members.size()) return SFX_NO_MEMBER;
    const cli::ArchiveRecord& record = openArchive->members[index];
    const MemberHeader& header = record.header;
    if (cli::isSupportedMethod(header.method) && !isSafeName(header)) {
        message = MSG_UNSAFE_NAME + cli::memberName(header);
        return SFX_UNSAFE_NAME;
    }
    uint64_t told = 0;
    uint64_t next = record.dataOffset;
    const uint64_t end = next + record.dataAvailable;
    const cli::DecodeResult result = cli::expandMember(
        header, record.dataAvailable,
        [&next, end](uint8_t* target, uint32_t count) {
            const uint32_t got = openArchive->file.readAt(next, target, static_cast<uint32_t>(std::min<uint64_t>(count, end - next)));
            next += got;
            return got;
        },
        [expand](const uint8_t* data, size_t count) {
            if (expand) sfx_output(data, static_cast<uint32_t>(count));
        },
        [&told](uint64_t produced) {
            if (produced - told < PROGRESS_EVERY) return;
            told = produced;
            sfx_progress(static_cast<double>(produced));
        });
    message = cli::decodeMessage(header, result);
    switch (result.status) {
    case cli::DecodeStatus::OK:
        // The CRC holds, but not the length its header gives: as sfxkit test says.
        if (result.produced != header.expandedSize) {
            message = cli::sizeMismatch(result.produced, header.expandedSize);
            return SFX_DAMAGED;
        }
        return SFX_SOUND;
    case cli::DecodeStatus::UNSUPPORTED:
        return SFX_UNSUPPORTED;
    default:  // OVER_LIMIT is not asked for
        return SFX_DAMAGED;
    }
}

// Text of words and line ends, as much as size, the same each time.
pack::Bytes warmUpText(size_t size) {
    static const char* const WORDS[] = {"the ", "archive ", "member ", "file ", "of ", "old ",
                                        "disk ", "\r\n", "sound ", "page ", "DOS ", "1989 "};
    constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
    pack::Bytes text;
    text.reserve(size);
    uint32_t state = 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        for (const char* c = WORDS[(state >> 16) % WORD_COUNT]; *c != '\0' && text.size() < size; ++c)
            text.push_back(static_cast<uint8_t>(*c));
    }
    return text;
}

// Enough for the engine to optimise the decoders' loops.
constexpr size_t WARM_UP_SIZE = 128 * 1024;

}  // namespace

// The tool reports input it cannot use by throwing a CliError; the module
// has no unwinder, so the message goes to the worker and the call ends here.
extern "C" void* __cxa_allocate_exception(size_t size) noexcept { return std::malloc(size); }
extern "C" [[noreturn]] void __cxa_throw(void* thrown, std::type_info* type, void (*)(void*)) {
    if (*type == typeid(cli::CliError))
        fail(static_cast<cli::CliError*>(thrown)->what());
    else
        fail("internal error");
    __builtin_trap();
}

extern "C" {

int sfx_open(double size) {
    delete openArchive;
    openArchive = nullptr;
    listing.clear();
    if (size >= 4294967296.0) {
        fail("not an archive: 4 GiB or more, beyond the reach of its 32-bit offsets");
        return 1;
    }
    auto* archive = new OpenArchive(static_cast<uint64_t>(size));
    archive->location = cli::locateArchive(archive->file, "the file");
    listing = listingJson(*archive);
    openArchive = archive;
    return 0;
}

const char* sfx_listing() { return listing.c_str(); }
uint32_t sfx_listing_size() { return static_cast<uint32_t>(listing.size()); }

int sfx_test(uint32_t index) { return runMember(index, false); }
int sfx_expand(uint32_t index) { return runMember(index, true); }

int sfx_warm_up() {
    const pack::Bytes text = warmUpText(WARM_UP_SIZE);
    int failures = 0;
    for (const uint8_t method : {METHOD_LZW13, METHOD_LZW_RUNLENGTH, METHOD_ADAPTIVE, METHOD_RUNLENGTH}) {
        std::vector<std::string> warnings;
        const cli::PackedData packed = cli::packMember(pack::Bytes(text), {method, std::nullopt}, warnings);
        MemberHeader header{};
        header.method = packed.method;
        header.crc = packed.crc;
        header.packedSize = static_cast<uint32_t>(packed.data.size());
        header.expandedSize = static_cast<uint32_t>(text.size());
        const cli::DecodeResult result = cli::expandMember(header, packed.data.data(), header.packedSize,
                                                           [](const uint8_t*, size_t) {}, nullptr);
        if (packed.method != method || result.status != cli::DecodeStatus::OK || result.produced != text.size())
            ++failures;
    }
    return failures;
}

const char* sfx_message() { return message.c_str(); }
uint32_t sfx_message_size() { return static_cast<uint32_t>(message.size()); }

}  // extern "C"
