#pragma once
// The host's fast path of the LZW step: entered where a new code begins, it
// takes codes on while the input holds a whole group ahead and the output
// space the code's string, copying each string from where its bytes were
// written before rather than walking its chain. It leaves the record exactly
// as the step would at the same code.
//
// The real-mode build has no fast path: there the call is a no-op.

#include "decoders/lzw_codes.h"

// Where the step carries on after the fast path.
enum class LzwFast : uint8_t {
    ReadCode,       // reads the next code itself
    CodeHeld,       // processes heldCode, read and not yet processed
    StringStacked,  // writes the string waiting on decodeStack, its entry made
    RunOwed,        // writes the run-length copies still owed, then the rest of decodeStack
};

#if defined(SFX_DOS16)

inline LzwFast lzwFastCodes(dos::FarPtr<LzwState>, lzw::Work&) { return LzwFast::ReadCode; }

#else

LzwFast lzwFastCodes(dos::FarPtr<LzwState> state, lzw::Work& w);

// Off: every code goes through the step alone, as in the real-mode build
// (the tests run the two side by side, each over a record of its own). On at
// start. A record stepped while it is off is a new one to the fast path.
void lzwFastPathSwitch(bool on);

#endif
