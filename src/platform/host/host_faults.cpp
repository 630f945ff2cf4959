// Fault injection for tests: SFXSTUB_FAULT makes one DOS service fail (the
// forms are in host.h). Compiled into the test copy of the stub and the
// library the tests link, never into build/bin/sfxstub. The services test
// armedFault once per request and come here only when a fault is armed, so
// an unset setting costs one branch.

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/host_handles.h"

namespace {

// Standard error, never standard output: that stays the DOS program's.
constexpr char MALFORMED_FAULT[] =
    "sfxstub: SFXSTUB_FAULT ignored: not read:OFFSET:CODE, write:OFFSET:CODE, short:OFFSET, "
    "create:NUMBER:CODE, open:NUMBER:CODE, seek:NUMBER:CODE, allocate:NUMBER:CODE, resize:NUMBER:CODE, "
    "stamp:NUMBER:CODE, close:NUMBER:CODE or delete:NUMBER:CODE\n";

struct KindName {
    const char* name;
    host::FaultKind kind;
    bool takesCode;
};

constexpr KindName KIND_NAMES[] = {
    {"read", host::FaultKind::READ, true},
    {"write", host::FaultKind::WRITE, true},
    {"short", host::FaultKind::SHORT_WRITE, false},
    {"create", host::FaultKind::CREATE, true},
    {"open", host::FaultKind::OPEN, true},
    {"seek", host::FaultKind::SEEK, true},
    {"allocate", host::FaultKind::ALLOCATE, true},
    {"resize", host::FaultKind::RESIZE, true},
    {"stamp", host::FaultKind::STAMP, true},
    {"close", host::FaultKind::CLOSE, true},
    {"delete", host::FaultKind::DELETE, true},
};

host::FaultSetting armed = {host::FaultKind::NONE, 0, 0};
uint32_t requestsCounted = 0;

uint32_t clampTo32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// The DOS position of a handle: its host position less the read-ahead bytes
// not yet delivered.
uint64_t dosPosition(uint16_t handle, const host::HandleEntry& entry) {
    // First, since it waits for a write-out of handle's that is going on.
    const uint32_t gathered = host::gatheredBytes(handle);
    const off_t hostPosition = lseek(entry.fd, 0, SEEK_CUR);
    if (hostPosition < 0) return 0;
    return static_cast<uint64_t>(hostPosition) + gathered - host::undeliveredReadAhead(handle);
}

bool isCounted(host::FaultKind kind) {
    return kind != host::FaultKind::READ && kind != host::FaultKind::WRITE && kind != host::FaultKind::SHORT_WRITE;
}

// The name before the first colon; text is left on that colon.
const KindName* parseKind(const char*& text) {
    for (const KindName& entry : KIND_NAMES) {
        const char* name = entry.name;
        const char* at = text;
        while (*name != '\0' && *at == *name) {
            ++name;
            ++at;
        }
        if (*name == '\0' && *at == ':') {
            text = at;
            return &entry;
        }
    }
    return nullptr;
}

// ':' and a decimal number of at most limit; text is left behind it.
bool parseField(const char*& text, uint32_t limit, uint32_t& value) {
    if (*text != ':') return false;
    ++text;
    if (*text < '0' || *text > '9') return false;
    uint64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        if (number > limit) return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

namespace host {

FaultKind armedFault = FaultKind::NONE;

bool parseFault(const char* setting, FaultSetting& fault) {
    if (setting == nullptr) return false;
    const char* text = setting;
    const KindName* kind = parseKind(text);
    if (kind == nullptr) return false;
    uint32_t place = 0;
    if (!parseField(text, 0xFFFFFFFFu, place)) return false;
    if (isCounted(kind->kind) && place == 0) return false;  // requests are counted from 1
    uint32_t code = 0;
    if (kind->takesCode && (!parseField(text, 0xFFFF, code) || code == 0)) return false;
    if (*text != '\0') return false;
    fault = FaultSetting{kind->kind, place, static_cast<uint16_t>(code)};
    return true;
}

void armFaultSetting(const char* setting) {
    if (setting == nullptr || setting[0] == '\0') return;
    FaultSetting fault;
    if (parseFault(setting, fault)) {
        armFault(fault);
        return;
    }
    const ssize_t ignored = write(STDERR_FILENO, MALFORMED_FAULT, sizeof MALFORMED_FAULT - 1);
    (void)ignored;
}

void armFault(const FaultSetting& fault) {
    armed = fault;
    requestsCounted = 0;
    armedFault = fault.kind;
}

bool countedFaultHits(FaultKind kind, uint16_t& code) {
    if (armed.kind != kind) return false;
    // Past the one that fails, the count stays put instead of wrapping round.
    if (requestsCounted >= armed.place) return false;
    ++requestsCounted;
    if (requestsCounted != armed.place) return false;
    code = armed.code;
    return true;
}

bool rangeFaultHits(FaultKind kind, uint32_t position, uint32_t count, uint32_t end, uint16_t& code) {
    if (armed.kind != kind) return false;
    const uint64_t reach = static_cast<uint64_t>(position) + count;
    const bool delivered = armed.place >= position && armed.place < reach && armed.place < end;
    if (delivered) code = armed.code;
    return delivered;
}

uint16_t shortWriteAllows(uint32_t position, uint16_t count) {
    if (armed.kind != FaultKind::SHORT_WRITE) return count;
    if (armed.place <= position) return 0;
    const uint32_t room = armed.place - position;
    return room < count ? static_cast<uint16_t>(room) : count;
}

bool readFaults(uint16_t handle, const HandleEntry& entry, uint16_t count, uint16_t& code) {
    if (entry.origin != HandleOrigin::OPENED) return false;
    struct stat status;
    if (fstat(entry.fd, &status) != 0) return false;
    return rangeFaultHits(FaultKind::READ, clampTo32(dosPosition(handle, entry)), count,
                          clampTo32(static_cast<uint64_t>(status.st_size)), code);
}

bool writeFaults(uint16_t handle, const HandleEntry& entry, uint16_t& count, uint16_t& code) {
    if (entry.origin != HandleOrigin::CREATED) return false;
    const uint32_t position = clampTo32(dosPosition(handle, entry));
    if (rangeFaultHits(FaultKind::WRITE, position, count, 0xFFFFFFFFu, code)) return true;
    count = shortWriteAllows(position, count);
    return false;
}

bool requestFaults(FaultKind kind, uint16_t& code) {
    return armedFault != FaultKind::NONE && countedFaultHits(kind, code);
}

}  // namespace host
