/*
 * Copies the whole offered space up front, then rewrites only the stretch that stray stores can
 * reach.
 */
#include "decoders/output_keeper.h"

#if !defined(SFX_DOS16)

OutputKeeper::OutputKeeper(dos::FarPtr<const uint8_t> output, uint16_t offered) : offered_(offered) {
    for (uint32_t i = 0; i < offered; ++i) original_[i] = output[i];
}

void OutputKeeper::restorePast(dos::FarPtr<uint8_t> output, uint16_t produced) const {
    // 32 bits wide: 65500 + 256 would wrap in 16.
    const uint32_t reach = produced + STRAY_REACH;
    const uint32_t end = reach < offered_ ? reach : offered_;
    for (uint32_t i = produced; i < end; ++i) output[i] = original_[i];
}

#endif
