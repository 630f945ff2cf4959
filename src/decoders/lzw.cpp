// PLACEHOLDER until the LZW decoder lands: sizes only.
#include "decoders/lzw.h"

uint16_t lzwStateSize() {
    return sizeof(LzwState);
}
void lzwInit(dos::FarPtr<LzwState>, uint16_t, uint16_t) {}
StepResult lzwStep(dos::FarPtr<const uint8_t>, uint16_t& inputCount, dos::FarPtr<uint8_t>, uint16_t& outputCount,
                   dos::FarPtr<LzwState>, uint16_t) {
    (void)inputCount;
    outputCount = 0;
    return STEP_DONE;
}
