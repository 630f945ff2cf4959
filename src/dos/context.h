#pragma once
// The process-wide record of the stub's globals. It lives for the whole run;
// nothing in it is freed or closed before DOS ends the process.

#include <stdint.h>

#include "archive/records.h"
#include "dos/far_ptr.h"

struct ExtractionContext {
    uint16_t archiveHandle;   // the stub's own file
    uint16_t inputSegment;    // InputBuffer: packed bytes and comment texts
    uint16_t inputSize;
    uint16_t outputHandle;    // the member file being written
    uint16_t outputSegment;   // OutputBuffer: decoded bytes before they are written
    uint16_t outputSize;
    uint16_t stateSegment;    // DecoderStateArea, used from offset 0
    MemberHeader header;      // the current member header, as read from the file
    uint8_t exitLevel;        // 0 fine, 1 something not re-created, 2 no memory, 7 DOS error
};

extern ExtractionContext context;

dos::FarPtr<uint8_t> inputBuffer();
dos::FarPtr<uint8_t> outputBuffer();
dos::FarPtr<uint8_t> decoderStateArea();
