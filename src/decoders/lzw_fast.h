#pragma once
// The host's fast path of the LZW step: entered where a new code begins, it
// takes codes on while the input holds a whole group ahead and the output
// space the code's string, copying each string from where its bytes were
// written before rather than walking its chain. It leaves the record exactly
// as the step would at the same code. Returns true when it leaves a code read
// and not yet processed in heldCode (the step processes it next), false when
// the step carries on by reading the next code itself.
//
// The real-mode build has no fast path: there the call is a no-op.

#include "decoders/lzw_codes.h"

#if defined(SFX_DOS16)

inline bool lzwFastCodes(dos::FarPtr<LzwState>, lzw::Work&) { return false; }

#else

bool lzwFastCodes(dos::FarPtr<LzwState> state, lzw::Work& w);

// Off: every code goes through the step alone, as in the real-mode build
// (the tests run the two side by side, each over a record of its own). On at
// start. A record stepped while it is off is a new one to the fast path.
void lzwFastPathSwitch(bool on);

#endif
