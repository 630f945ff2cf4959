// PLACEHOLDER until the adaptive decoder lands: sizes only.
#include "decoders/adaptive.h"

uint16_t adaptiveStateSize() {
    return sizeof(AdaptiveState);
}
void adaptiveInit(dos::FarPtr<AdaptiveState>) {}
StepResult adaptiveStep(dos::FarPtr<const uint8_t>, uint16_t& inputCount, dos::FarPtr<uint8_t>, uint16_t& outputCount,
                   dos::FarPtr<AdaptiveState>, uint16_t) {
    (void)inputCount;
    outputCount = 0;
    return STEP_DONE;
}
