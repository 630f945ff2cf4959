#pragma once

#include <stdint.h>

constexpr uint16_t PARAGRAPH_SIZE = 16;
constexpr uint16_t BUFFER_RESERVE_PARAGRAPHS = 375;  // left free by every buffer
constexpr uint16_t BUFFER_STEP_PARAGRAPHS = 32;      // sizes are multiples of 512 bytes
constexpr uint16_t BUFFER_MIN_PARAGRAPHS = 64;       // 1,024 bytes
constexpr uint16_t BUFFER_MAX_PARAGRAPHS = 4064;     // 65,024 bytes

struct BufferBlock {
    uint16_t segment;
    uint16_t size;  // bytes; 0 when the allocation failed (already reported)
};

// Carves a data buffer out of free memory: about 1/divisor of the largest
// free block, less a reserve.
BufferBlock allocateBuffer(uint16_t divisor);
// The size in paragraphs that allocateBuffer asks for when largestFree
// paragraphs are free, or 0 when that is too little.
uint16_t bufferParagraphs(uint16_t largestFree, uint16_t divisor);
