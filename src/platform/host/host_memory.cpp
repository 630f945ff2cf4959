// DOS memory on the host: an emulated real-mode address space with DOS's
// memory control blocks (functions 48h and 4Ah).
//
// Every block is preceded by a one-paragraph arena header, laid out as DOS
// lays it out:
//   00h  'M' (another arena follows) or 'Z' (the last arena)
//   01h  owner: the PSP segment of the owning program, 0 for a free block
//   03h  size of the block in paragraphs, not counting the header
//   08h  program name (unused here)
// The block of an arena at segment A starts at A + 1 and the next arena
// follows at A + 1 + size. Allocation is first fit; adjacent free blocks are
// merged as the chain is walked, as DOS merges them.

#include <string.h>

#include "dos/int21.h"
#include "platform/host/host.h"

namespace {

// 1 MiB, plus 64 KiB so that every segment:offset, up to FFFF:FFFF, lies
// inside the array.
constexpr size_t ADDRESS_SPACE_SIZE = 0x100000 + 0x10000;
alignas(16) uint8_t addressSpace[ADDRESS_SPACE_SIZE];

constexpr uint8_t ARENA_MIDDLE = 'M';
constexpr uint8_t ARENA_LAST = 'Z';
constexpr uint16_t OWNER_FREE = 0;
// DOS's "memory control blocks destroyed": the chain no longer holds together.
constexpr uint16_t DOS_ERROR_ARENA_TRASHED = 7;

constexpr uint16_t FIRST_ARENA = host::PROGRAM_SEGMENT - 1;

uint8_t* arenaAt(uint16_t segment) { return addressSpace + static_cast<size_t>(segment) * 16; }

uint8_t arenaType(uint16_t arena) { return arenaAt(arena)[0]; }
uint16_t arenaOwner(uint16_t arena) {
    const uint8_t* header = arenaAt(arena);
    return static_cast<uint16_t>(header[1] | (header[2] << 8));
}
uint16_t arenaSize(uint16_t arena) {
    const uint8_t* header = arenaAt(arena);
    return static_cast<uint16_t>(header[3] | (header[4] << 8));
}

void writeArena(uint16_t arena, uint8_t type, uint16_t owner, uint16_t size) {
    uint8_t* header = arenaAt(arena);
    memset(header, 0, 16);
    header[0] = type;
    header[1] = static_cast<uint8_t>(owner);
    header[2] = static_cast<uint8_t>(owner >> 8);
    header[3] = static_cast<uint8_t>(size);
    header[4] = static_cast<uint8_t>(size >> 8);
}

bool arenaIsValid(uint16_t arena) {
    const uint8_t type = arenaType(arena);
    return type == ARENA_MIDDLE || type == ARENA_LAST;
}

// The arena after this one; only for an 'M' arena. Computed in 32 bits so
// that a damaged size cannot wrap round to the start of memory.
bool nextArena(uint16_t arena, uint16_t& next) {
    const uint32_t following = static_cast<uint32_t>(arena) + 1 + arenaSize(arena);
    if (following > 0xFFFF) return false;
    next = static_cast<uint16_t>(following);
    return true;
}

// Merges the free arenas that directly follow arena into it. Returns false
// when the chain is damaged.
bool absorbFollowingFree(uint16_t arena) {
    while (arenaType(arena) == ARENA_MIDDLE) {
        uint16_t next;
        if (!nextArena(arena, next) || !arenaIsValid(next)) return false;
        if (arenaOwner(next) != OWNER_FREE) return true;
        const uint32_t merged = static_cast<uint32_t>(arenaSize(arena)) + 1 + arenaSize(next);
        if (merged > 0xFFFF) return true;  // a block cannot exceed 65,535 paragraphs
        writeArena(arena, arenaType(next), arenaOwner(arena), static_cast<uint16_t>(merged));
    }
    return true;
}

// Cuts arena down to paragraphs; the rest becomes a free arena behind it
// (of size 0 when exactly one paragraph is left over, as in DOS).
void splitArena(uint16_t arena, uint16_t paragraphs) {
    const uint16_t size = arenaSize(arena);
    if (paragraphs >= size) return;
    const uint8_t type = arenaType(arena);
    const uint16_t rest = static_cast<uint16_t>(arena + 1 + paragraphs);
    writeArena(rest, type, OWNER_FREE, static_cast<uint16_t>(size - paragraphs - 1));
    writeArena(arena, ARENA_MIDDLE, arenaOwner(arena), paragraphs);
    absorbFollowingFree(rest);
}

}  // namespace

namespace host {

void initialiseMemory(uint16_t freeAfterResize) {
    // Static storage starts out zero; only a second start-up (tests) clears
    // it, so that the stub's resident size stays what it really uses.
    static bool used = false;
    if (used) memset(addressSpace, 0, sizeof addressSpace);
    used = true;
    // The program's block holds its 1,024 resident paragraphs, one paragraph
    // for the arena header that the shrink creates, and the free block.
    const uint32_t programSize = static_cast<uint32_t>(RESIDENT_SHRINK_PARAGRAPHS) + 1 + freeAfterResize;
    writeArena(FIRST_ARENA, ARENA_LAST, PROGRAM_SEGMENT, static_cast<uint16_t>(programSize));
}

bool parseFreeParagraphs(const char* setting, uint16_t& paragraphs) {
    if (setting == nullptr || *setting == '\0') return false;
    uint32_t value = 0;
    for (const char* digit = setting; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*digit - '0');
        if (value > DEFAULT_FREE_PARAGRAPHS) return false;
    }
    paragraphs = static_cast<uint16_t>(value);
    return true;
}

}  // namespace host

namespace dos {

FarPtr<uint8_t> farPointer(uint16_t segment, uint16_t offset) {
    return FarPtr<uint8_t>(addressSpace + static_cast<size_t>(segment) * 16 + offset);
}

MemoryResult allocateMemory(uint16_t paragraphs) {
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::ALLOCATE, faultCode))
        return MemoryResult{true, faultCode, 0};
    uint16_t largest = 0;
    uint16_t arena = FIRST_ARENA;
    for (;;) {
        if (!arenaIsValid(arena)) return MemoryResult{true, DOS_ERROR_ARENA_TRASHED, 0};
        if (arenaOwner(arena) == OWNER_FREE) {
            if (!absorbFollowingFree(arena)) return MemoryResult{true, DOS_ERROR_ARENA_TRASHED, 0};
            const uint16_t size = arenaSize(arena);
            if (size >= paragraphs) {
                splitArena(arena, paragraphs);
                writeArena(arena, arenaType(arena), host::PROGRAM_SEGMENT, arenaSize(arena));
                return MemoryResult{false, static_cast<uint16_t>(arena + 1), 0};
            }
            if (size > largest) largest = size;
        }
        if (arenaType(arena) == ARENA_LAST) break;
        if (!nextArena(arena, arena)) return MemoryResult{true, DOS_ERROR_ARENA_TRASHED, 0};
    }
    return MemoryResult{true, DOS_ERROR_INSUFFICIENT_MEMORY, largest};
}

MemoryResult resizeMemory(uint16_t segment, uint16_t paragraphs) {
    uint16_t faultCode = 0;
    if (host::requestFails(host::FaultKind::RESIZE, faultCode))
        return MemoryResult{true, faultCode, 0};
    // The segment must be the block of an arena of the chain.
    uint16_t arena = FIRST_ARENA;
    for (;;) {
        if (!arenaIsValid(arena)) return MemoryResult{true, DOS_ERROR_ARENA_TRASHED, 0};
        if (static_cast<uint32_t>(arena) + 1 == segment) break;
        if (arenaType(arena) == ARENA_LAST || !nextArena(arena, arena))
            return MemoryResult{true, DOS_ERROR_INVALID_BLOCK, 0};
    }
    if (arenaOwner(arena) == OWNER_FREE) return MemoryResult{true, DOS_ERROR_INVALID_BLOCK, 0};

    const uint16_t size = arenaSize(arena);
    if (paragraphs > size) {
        // Growing: the block may take in the free blocks right behind it.
        // They are only counted first, so that a refused request changes
        // nothing.
        uint32_t available = size;
        uint16_t next = arena;
        uint8_t type = arenaType(arena);
        while (type == ARENA_MIDDLE) {
            if (!nextArena(next, next) || !arenaIsValid(next)) return MemoryResult{true, DOS_ERROR_ARENA_TRASHED, 0};
            if (arenaOwner(next) != OWNER_FREE) break;
            available += 1u + arenaSize(next);
            type = arenaType(next);
        }
        if (available > 0xFFFF) available = 0xFFFF;
        if (paragraphs > available)
            return MemoryResult{true, DOS_ERROR_INSUFFICIENT_MEMORY, static_cast<uint16_t>(available)};
        // Take the free blocks in; the split below gives back what is not needed.
        absorbFollowingFree(arena);
        if (arenaSize(arena) < paragraphs)  // only near the 65,535-paragraph ceiling
            return MemoryResult{true, DOS_ERROR_INSUFFICIENT_MEMORY, arenaSize(arena)};
    }
    splitArena(arena, paragraphs);
    if (segment == host::PROGRAM_SEGMENT) {
        // PSP:02h, the segment just past the program's memory.
        uint8_t* prefix = hostPointer(farPointer(segment, 0));
        const uint16_t top = static_cast<uint16_t>(segment + paragraphs);
        prefix[2] = static_cast<uint8_t>(top);
        prefix[3] = static_cast<uint8_t>(top >> 8);
    }
    return MemoryResult{false, segment, 0};
}

}  // namespace dos
