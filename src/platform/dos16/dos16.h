#pragma once
// What the DOS build's own pieces share: the PSP segment that the start-up
// code stores.

#include <stdint.h>

extern "C" {
extern uint16_t sfxPspSegment;
}
