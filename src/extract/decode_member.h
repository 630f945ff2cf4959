#pragma once
// extract/ owns re-creating a member: the method table, the decode loop, the CRC, the bar, the file.
// The member decode loop: packed bytes in chunks through the method's decoder
// into the member file, with the CRC-16 check and the progress bar.

#include <stdint.h>

#include "dos/far_ptr.h"

constexpr uint16_t FLUSH_OK = 0;

// Decoded bytes waiting to be written: outputFill bytes from the start of
// block, which is the OutputBuffer, or the InputBuffer for stored members
// (their chunks are written where they were read).
struct PendingOutput {
    dos::FarPtr<const uint8_t> block;
    uint16_t outputFill = 0;
};

extern PendingOutput pendingOutput;

// 1 when the member was decoded, its CRC matched and every byte was written;
// 0 after the failure has been reported on the console and in the exit level.
uint16_t decodeMember();

// Writes the pending bytes to the member file: FLUSH_OK, or a DOS error code
// (SHORT_WRITE_ERROR when the write came up short).
uint16_t flushOutput();

// Before a step call: writes the OutputBuffer out when FLUSH_MARGIN bytes or
// fewer of it are free, then gives in offered the space for the call (at most
// STEP_OUTPUT_LIMIT). FLUSH_OK, or the DOS error code of the write.
uint16_t makeOutputSpace(uint16_t& offered);
