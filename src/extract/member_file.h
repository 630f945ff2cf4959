#pragma once
// The member file: method check, the overwrite question, creation, decoding,
// date and time, and deletion when the expansion failed.

#include <stdint.h>

constexpr uint16_t TARGET_PATH_SIZE = 80;

// Re-creates the member whose header is current in the context, under
// destinationPrefix (empty, or ending in a backslash or a colon). The outcome
// shows in the member file, on the console and in the exit level.
void extractMember(const char* destinationPrefix);

// " [Y/N]:", then keys until one of Y, y, N, n: 1 for yes, 0 for no. The end
// of redirected input counts as no.
uint16_t askYesNo();

// Whether name is one plain file name under the prefix: no '/', '\\' or ':',
// and not "." or "..".
bool isPlainFileName(const char* name);
