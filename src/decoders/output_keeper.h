#pragma once
// The host's fast paths in the LZW and adaptive decoders may store bytes past
// the string they write, within the space offered: a short string stored as
// one eight-byte word, a string walked by a length hint that proves wrong.
// A step changes no byte of the space past the ones it reports, so the space
// is kept as it was offered and what lies past the bytes produced is put
// back before the step returns. No fast path stores more than STRAY_REACH
// bytes past the bytes produced so far. The real-mode build has no fast paths
// and no keeper.

#include <stdint.h>

#include "dos/far_ptr.h"

#if !defined(SFX_DOS16)

class OutputKeeper {
public:
    static constexpr uint32_t STRAY_REACH = 256;

    OutputKeeper(dos::FarPtr<const uint8_t> output, uint16_t offered);

    // Puts back the bytes of the space past the first `produced`.
    void restorePast(dos::FarPtr<uint8_t> output, uint16_t produced) const;

private:
    uint32_t offered_;
    uint8_t original_[UINT16_MAX];
};

#endif
