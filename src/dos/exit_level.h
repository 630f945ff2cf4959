#pragma once
// The exit level only ever grows; a DOS error sets the highest value, 7.

#include <stdint.h>

constexpr uint8_t EXIT_OK = 0;
constexpr uint8_t EXIT_DAMAGED = 1;
constexpr uint8_t EXIT_NO_MEMORY = 2;
constexpr uint8_t EXIT_DOS_ERROR = 7;
// The destination word leaves no room for a member name (see programEntry).
constexpr uint8_t EXIT_BAD_DESTINATION = 3;

void raiseExitLevel(uint8_t level);
