#pragma once
// The ten-cell progress bar of the "Expanding " line.

#include <stdint.h>

constexpr uint16_t PROGRESS_WIDTH = 10;
constexpr uint8_t PROGRESS_EMPTY_CELL = 0xB0;  // light shade, code page 437
constexpr uint8_t PROGRESS_FULL_CELL = 0xDB;   // full block, code page 437
constexpr uint8_t CONSOLE_BACKSPACE = 0x08;

// The cells that done out of total has earned, at most width (all of them
// when total is 0).
uint16_t progressCells(uint16_t width, uint32_t total, uint32_t done);

// Draws the cells earned beyond drawnCells and stores the new count in it.
void updateProgress(uint16_t& drawnCells, uint16_t width, uint32_t total, uint32_t done);
