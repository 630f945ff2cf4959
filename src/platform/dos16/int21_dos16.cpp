// The DOS services of the real-mode build: each function of dos/int21.h is
// the INT 21h call itself. Registers in, registers out; the carry flag comes
// back through clang's flag-output constraint. A call that takes a far buffer
// loads DS (or ES) for the call and restores it, so that nothing else ever
// sees the program's segment registers change.

#include "dos/int21.h"

#include "platform/dos16/dos16.h"

extern "C" {
// Stored by the start-up code: DOS passes it in DS and ES at entry.
uint16_t sfxPspSegment = 0xFFFF;
// The start-up code puts the canonical name (60h) of the running program's
// path, as DOS 3 and later keep it after the environment strings, into
// sfxOwnCanonicalName and sets sfxOwnPathKnown; without such a path it stays 0.
char sfxOwnCanonicalName[128];
uint8_t sfxOwnPathKnown;
}

namespace {

// 3Dh is only ever used for the stub's own file; its canonical name (60h) is
// kept so that namesOpenFile can tell a member that would overwrite it.
constexpr uint16_t CANONICAL_NAME_SIZE = 128;
uint16_t canonicalHandle = 0xFFFF;
char (&canonicalOpenName)[CANONICAL_NAME_SIZE] = sfxOwnCanonicalName;

bool canonicalName(const char* path, char (&into)[CANONICAL_NAME_SIZE]) {
    bool carry;
    uint16_t ax = 0x6000;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "S"(path), "D"(into) : "memory");
    return !carry;
}

bool sameText(const char* left, const char* right) {
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    return *left == *right;
}

}  // namespace

namespace dos {

KeyResult readKeyWithEcho() {
    uint16_t ax = 0x0100;
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    // DOS cannot tell the end of redirected input.
    return KeyResult{false, static_cast<uint8_t>(ax)};
}

void displayCharacter(uint8_t character) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x21" : "+a"(ax) : "d"(static_cast<uint16_t>(character)) : "memory");
}

void setDiskTransferArea(FarPtr<uint8_t> area) {
    uint16_t ax = 0x1A00;
    asm volatile("pushw %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "d"(area.offset()), "r"(area.segment())
                 : "memory");
}

FarPtr<uint8_t> getDiskTransferArea() {
    uint16_t ax = 0x2F00;
    uint16_t segment;
    uint16_t offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset)
                 :
                 : "memory");
    return FarPtr<uint8_t>(segment, offset);
}

DosResult createFile(const char* path, uint16_t attribute) {
    bool carry;
    uint16_t ax = 0x3C00;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "c"(attribute), "d"(path) : "memory");
    return DosResult{carry, ax};
}

DosResult openFile(const char* path, uint8_t accessMode) {
    bool carry;
    uint16_t ax = static_cast<uint16_t>(0x3D00 | accessMode);
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "d"(path) : "memory");
    // The running program's path is canonical already, and lies in the buffer.
    if (!carry) {
        canonicalHandle = path == canonicalOpenName || canonicalName(path, canonicalOpenName) ? ax : 0xFFFF;
    }
    return DosResult{carry, ax};
}

DosResult closeFile(uint16_t handle) {
    bool carry;
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "b"(handle) : "memory");
    if (!carry && handle == canonicalHandle) canonicalHandle = 0xFFFF;
    return DosResult{carry, ax};
}

DosResult readFile(uint16_t handle, FarPtr<uint8_t> buffer, uint16_t count) {
    bool carry;
    uint16_t ax = 0x3F00;
    asm volatile("pushw %%ds\n\tmovw %5, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "=@ccc"(carry), "+a"(ax)
                 : "b"(handle), "c"(count), "d"(buffer.offset()), "r"(buffer.segment())
                 : "memory");
    return DosResult{carry, ax};
}

DosResult writeFile(uint16_t handle, FarPtr<const uint8_t> buffer, uint16_t count) {
    bool carry;
    uint16_t ax = 0x4000;
    asm volatile("pushw %%ds\n\tmovw %5, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "=@ccc"(carry), "+a"(ax)
                 : "b"(handle), "c"(count), "d"(buffer.offset()), "r"(buffer.segment())
                 : "memory");
    return DosResult{carry, ax};
}

DosResult deleteFile(const char* path) {
    bool carry;
    uint16_t ax = 0x4100;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "d"(path) : "memory");
    return DosResult{carry, ax};
}

SeekResult moveFilePointer(uint16_t handle, uint8_t method, int32_t distance) {
    bool carry;
    uint16_t ax = static_cast<uint16_t>(0x4200 | method);
    uint16_t dx = static_cast<uint16_t>(static_cast<uint32_t>(distance));
    const uint16_t cx = static_cast<uint16_t>(static_cast<uint32_t>(distance) >> 16);
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+d"(dx) : "b"(handle), "c"(cx) : "memory");
    if (carry) return SeekResult{true, ax, 0};
    return SeekResult{false, 0, (static_cast<uint32_t>(dx) << 16) | ax};
}

MemoryResult allocateMemory(uint16_t paragraphs) {
    bool carry;
    uint16_t ax = 0x4800;
    uint16_t bx = paragraphs;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
    return MemoryResult{carry, ax, carry ? bx : static_cast<uint16_t>(0)};
}

MemoryResult resizeMemory(uint16_t segment, uint16_t paragraphs) {
    bool carry;
    uint16_t ax = 0x4A00;
    uint16_t bx = paragraphs;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\tint $0x21\n\tpopw %%es"
                 : "=@ccc"(carry), "+a"(ax), "+b"(bx)
                 : "r"(segment)
                 : "memory");
    return MemoryResult{carry, carry ? ax : segment, carry ? bx : static_cast<uint16_t>(0)};
}

void terminate(uint8_t returnCode) {
    const uint16_t ax = static_cast<uint16_t>(0x4C00 | returnCode);
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}

DosResult findFirst(const char* pattern, uint16_t attributes) {
    bool carry;
    uint16_t ax = 0x4E00;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "c"(attributes), "d"(pattern) : "memory");
    return DosResult{carry, ax};
}

DosResult setFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    bool carry;
    uint16_t ax = 0x5701;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "b"(handle), "c"(time), "d"(date) : "memory");
    return DosResult{carry, ax};
}

uint16_t programSegmentPrefix() {
    return sfxPspSegment;
}

const char* runningProgramPath(const char* fallback) {
    return sfxOwnPathKnown != 0 ? sfxOwnCanonicalName : fallback;
}

FarPtr<uint8_t> farPointer(uint16_t segment, uint16_t offset) {
    return FarPtr<uint8_t>(segment, offset);
}

bool namesOpenFile(const char* path, uint16_t handle) {
    if (handle != canonicalHandle) return false;
    char canonical[CANONICAL_NAME_SIZE];
    return canonicalName(path, canonical) && sameText(canonical, canonicalOpenName);
}

}  // namespace dos
