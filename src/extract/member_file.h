#pragma once
// The member output file: existence test and overwrite question, create,
// decode, time stamp, close, and deletion of a failed file.

#include <stdint.h>

// Re-creates the member whose header is current, under destinationPrefix
// (empty, or ending in a backslash or a colon). The outcome shows in the
// member file, on the console and in the exit level.
void extractMember(const char* destinationPrefix);

// " [Y/N]:", then keys until Y, y, N or n (or the end of input, taken as no):
// 1 for yes, 0 for no.
uint16_t askYesNo();
