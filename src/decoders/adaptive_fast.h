#pragma once
// The host's fast path of the adaptive step: entered where a new code begins,
// it takes codes on, each from its first bit to its table update, while the
// input holds a whole code ahead and the output space what its string makes,
// and leaves the record exactly as the step would at the same code.
//
// The real-mode build has no fast path: there the call is a no-op.

#include "decoders/adaptive_codes.h"

// Where the step carries on after the fast path.
enum class AdaptiveFast : uint8_t {
    ReadCode,       // took no code: the step reads the next one itself
    CodesTaken,     // took codes: the step begins the next one afresh
    CodeRead,       // read a code (its raw bits in currentCode) and left it to the step to decode
    StringStacked,  // the code's string is on decodeStack, part of it written: the step writes the rest
};

#if defined(SFX_DOS16)

inline AdaptiveFast adaptiveFastCodes(dos::FarPtr<AdaptiveState>, adaptive::Work&) { return AdaptiveFast::ReadCode; }

#else

AdaptiveFast adaptiveFastCodes(dos::FarPtr<AdaptiveState> state, adaptive::Work& w);

// Off: every code goes through the step alone, as in the real-mode build
// (the tests run the two side by side, each over a record of its own). On at
// start.
void adaptiveFastPathSwitch(bool on);

#endif
