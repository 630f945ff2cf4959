#pragma once
// platform/dos16/ owns the real-mode build: start-up code, INT 21h calls, far pointers, the link.
// What the DOS build's own pieces share: the PSP segment that the start-up
// code stores.

#include <stdint.h>

extern "C" {
extern uint16_t sfxPspSegment;
}
