#pragma once
// startup/ owns the stub's top level: the command tail, memory, the walk, the exit level.
// The top level: the command tail, memory, the archive walk, the exit level.

#include <stdint.h>

#include "dos/far_ptr.h"

constexpr uint16_t PREFIX_BUFFER_SIZE = 80;
constexpr uint16_t RESIDENT_PARAGRAPHS = 1024;
constexpr uint16_t COMMAND_TAIL_OFFSET = 0x81;
constexpr uint8_t COMMAND_TAIL_END = 0x0D;

// The process entry: never returns; ends through DOS with the exit level.
[[noreturn]] void programEntry();

// Takes the first word of the command tail (ended by CR) as the destination
// prefix: a backslash is added unless it ends in a backslash or a colon.
// Returns 0 when the word would not leave room for a 12-character member name
// in the 80-byte target path (the prefix is then empty), else 1.
uint16_t parseCommandTail(dos::FarPtr<const uint8_t> tail, char (&prefix)[PREFIX_BUFFER_SIZE]);

void walkArchive(const char* destinationPrefix);
