/*
 * Sizes a buffer from the largest free block, then allocates it; a size of zero or a refused
 * request ends in reportNoMemory and an empty block.
 */
#include "dos/memory.h"

#include "dos/dos_error.h"
#include "dos/int21.h"

uint16_t bufferParagraphs(uint16_t largestFree, uint16_t divisor) {
    uint16_t paragraphs = static_cast<uint16_t>(largestFree / divisor);
    // Tested before subtracting, since the unsigned result would wrap to a huge size.
    if (paragraphs < BUFFER_RESERVE_PARAGRAPHS) return 0;
    paragraphs = static_cast<uint16_t>(paragraphs - BUFFER_RESERVE_PARAGRAPHS);
    // Rounds down to the step, a power of two: 8000 free with divisor 2 gives 4000, 3625, then
    // 3616.
    paragraphs = static_cast<uint16_t>(paragraphs & ~(BUFFER_STEP_PARAGRAPHS - 1));
    if (paragraphs < BUFFER_MIN_PARAGRAPHS) return 0;
    // The cap keeps the byte size within 16 bits.
    if (paragraphs > BUFFER_MAX_PARAGRAPHS) paragraphs = BUFFER_MAX_PARAGRAPHS;
    return paragraphs;
}

BufferBlock allocateBuffer(uint16_t divisor) {
    // Asking for all of memory fails and makes DOS tell the largest free block.
    const dos::MemoryResult probe = dos::allocateMemory(0xFFFF);
    const uint16_t largestFree = probe.carry ? probe.largestFree : 0;
    const uint16_t paragraphs = bufferParagraphs(largestFree, divisor);
    if (paragraphs != 0) {
        const dos::MemoryResult block = dos::allocateMemory(paragraphs);
        if (!block.carry) return BufferBlock{block.value, static_cast<uint16_t>(paragraphs * PARAGRAPH_SIZE)};
    }
    reportNoMemory();
    return BufferBlock{0, 0};
}
