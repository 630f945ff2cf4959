#pragma once

#include <stdint.h>

// The code the stub produces itself for a write that came up short.
constexpr uint16_t SHORT_WRITE_ERROR = 101;

// Shows the table's text for the low byte of code and sets the exit level to 7.
void reportDosError(uint16_t code);
// The table's text for the low byte of code.
const char* dosErrorText(uint16_t code);
// "Insufficient Memory"; the exit level is raised to 2.
void reportNoMemory();
