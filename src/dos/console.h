#pragma once
// Console output: every byte goes through DOS character output (02h), so it
// follows DOS's redirection of standard output.

#include <stdint.h>

#include "dos/far_ptr.h"

constexpr uint16_t DECIMAL_BUFFER_SIZE = 11;  // ten digits and the NUL

void printString(const char* text);
void printString(dos::FarPtr<const uint8_t> text);
void printLine(const char* text);
void printLine(dos::FarPtr<const uint8_t> text);
void printNumber(uint32_t value);
void printCharacter(uint8_t character);
void formatDecimal(uint32_t value, char* buffer);
