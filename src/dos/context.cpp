/*
 * Holds the one shared context; each accessor rebuilds its far pointer from the segment stored
 * there now.
 */
#include "dos/context.h"

#include "dos/int21.h"

ExtractionContext context;

dos::FarPtr<uint8_t> inputBuffer() {
    return dos::farPointer(context.inputSegment, 0);
}

dos::FarPtr<uint8_t> outputBuffer() {
    return dos::farPointer(context.outputSegment, 0);
}

dos::FarPtr<uint8_t> decoderStateArea() {
    return dos::farPointer(context.stateSegment, 0);
}
