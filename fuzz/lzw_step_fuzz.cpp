// The LZW step over arbitrary code streams, with every ceiling from 0 to 13
// and with and without the run-length stage; and the step with its fast path
// against the same step alone, call by call, over the same division.
// Settings: ceiling (low 4 bits, taken modulo 14) and run-length stage (bit
// 4); the byte that stale table entries hold.
#include <cstring>

#include "decoders.h"
#include "decoders/lzw_fast.h"
#include "fuzz_input.h"

namespace {

// What the record holds that the step defines: all but the bytes of
// decodeStack that are not waiting to be written.
bool sameRecord(const LzwState& a, const LzwState& b) {
    const size_t tail = sizeof(LzwState) - offsetof(LzwState, carryArea);
    const size_t waiting = a.stackDepth < LZW_TABLE_ENTRIES ? a.stackDepth : LZW_TABLE_ENTRIES;
    return std::memcmp(&a, &b, offsetof(LzwState, decodeStack)) == 0 &&
           std::memcmp(a.decodeStack, b.decodeStack, waiting) == 0 &&
           std::memcmp(a.carryArea, b.carryArea, tail) == 0;
}

// The step with its fast path against the same step alone, each over a
// record of its own, set up alike over stale bytes.
void fastPathAgainstStepAlone(const fuzzing::Bytes& stream, const fuzzing::Bytes& plan, uint16_t ceiling,
                              uint16_t runLengthStage, uint8_t staleFill) {
    using dos::FarPtr;
    std::vector<uint8_t> fastArea(sizeof(LzwState), staleFill);
    std::vector<uint8_t> aloneArea(sizeof(LzwState), staleFill);
    LzwState& fast = *reinterpret_cast<LzwState*>(fastArea.data());
    LzwState& alone = *reinterpret_cast<LzwState*>(aloneArea.data());
    lzwInit(FarPtr<LzwState>(&fast), ceiling, runLengthStage);
    lzwInit(FarPtr<LzwState>(&alone), ceiling, runLengthStage);
    // After a result of 1 the record is not used again until lzwInit.
    const auto sameUntilDone = [](const LzwState& a, const LzwState& b, StepResult result) {
        return result == STEP_DONE || sameRecord(a, b);
    };
    fuzzing::fastAgainstAlone(fast, alone, stream, plan, lzwStep, lzwFastPathSwitch, sameUntilDone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t choice = in.setting();
    const uint16_t ceiling = static_cast<uint16_t>((choice & 0x0F) % (MAX_CODE_WIDTH + 1));
    const uint16_t runLengthStage = (choice >> 4) & 1;
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes stream = in.payload();
    fuzzing::lzwDecode(stream, plan, ceiling, runLengthStage, staleFill);
    fastPathAgainstStepAlone(stream, plan, ceiling, runLengthStage, staleFill);
    return 0;
}
