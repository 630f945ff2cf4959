#include "extract/progress.h"

#include "dos/console.h"

uint16_t progressCells(uint16_t width, uint32_t total, uint32_t done) {
    // Scaling both down together keeps the ratio and lets one 16 x 16-bit
    // product do the rest, as on the 8086.
    while (total > 0xFFFF || done > 0xFFFF) {
        total >>= 1;
        done >>= 1;
    }
    if (total == 0) return width;
    const uint32_t cells = done * width / total;
    return cells < width ? static_cast<uint16_t>(cells) : width;
}

void updateProgress(uint16_t& drawnCells, uint16_t width, uint32_t total, uint32_t done) {
    const uint16_t before = drawnCells;
    drawnCells = progressCells(width, total, done);
    for (uint16_t cell = before; cell < drawnCells; ++cell) printCharacter(PROGRESS_FULL_CELL);
}
