#pragma once
// The adaptive LZW decoder of method 10: selector and shared code modes, code
// widths from 1 to 13 bits, a recycled string table of 7,935 entries, then the
// run-length rule.

#include <stddef.h>
#include <stdint.h>

#include "dos/far_ptr.h"
#include "extract/decoder_step.h"

constexpr uint16_t ADAPTIVE_LAST_ENTRY = 7935;   // 0x1EFF
constexpr uint16_t ADAPTIVE_TABLE_SIZE = 7936;
constexpr uint16_t ADAPTIVE_HISTORY_SIZE = 500;
constexpr int16_t ADAPTIVE_MODE_THRESHOLD = 375;
constexpr uint8_t USAGE_FRESH = 2;
constexpr uint8_t USAGE_WALKED = 4;
constexpr uint8_t MODE_SHARED = 0;
constexpr uint8_t MODE_SELECTOR = 1;

// The values of resumeState: where the next step call carries on.
constexpr uint16_t ADAPTIVE_RESUME_NEXT_CODE = 0;
constexpr uint16_t ADAPTIVE_RESUME_SELECTOR = 1;
constexpr uint16_t ADAPTIVE_RESUME_CODE_BITS = 2;
constexpr uint16_t ADAPTIVE_RESUME_STRING = 3;
constexpr uint16_t ADAPTIVE_RESUME_RUN = 4;
constexpr uint16_t ADAPTIVE_RESUME_CODE_BYTE = 5;
constexpr uint16_t ADAPTIVE_RESUME_CODE_TAIL = 6;

enum class AdaptiveResume : uint16_t {
    // a new code; left there after a code's table update, and by adaptiveInit
    NEXT_CODE = ADAPTIVE_RESUME_NEXT_CODE,
    SELECTOR = ADAPTIVE_RESUME_SELECTOR,  // the selector bit of a code (selector mode)
    // the first bits of a code, after its selector bit or at its start in shared mode
    CODE_BITS = ADAPTIVE_RESUME_CODE_BITS,
    STRING = ADAPTIVE_RESUME_STRING,        // output space for the rest of the decoded string
    RUN = ADAPTIVE_RESUME_RUN,              // output space for the rest of a run
    CODE_BYTE = ADAPTIVE_RESUME_CODE_BYTE,  // a whole further input byte inside a code
    CODE_TAIL = ADAPTIVE_RESUME_CODE_TAIL,  // the further input byte that holds a code's last bits
};

#pragma pack(push, 1)
// Laid out field for field as the decoder state record of the format.
struct AdaptiveState {
    uint8_t codeWidth;
    uint16_t widthLimit;
    uint8_t mode;
    uint16_t lastEntry;
    int16_t firstByte;
    int16_t previousCode;
    int16_t currentCode;
    uint16_t scanPosition;
    uint16_t stackDepth;
    int16_t referenceCount;
    int16_t historyIndex;
    uint16_t escapePending;
    uint16_t repeatCount;
    uint16_t lastByte;
    int16_t bitPosition;
    uint16_t selectorBit;
    int16_t bitCount;
    uint16_t resumeState;
    uint8_t decodeStack[ADAPTIVE_TABLE_SIZE];
    int16_t prefixTable[ADAPTIVE_TABLE_SIZE];
    uint8_t suffixTable[ADAPTIVE_TABLE_SIZE];
    uint8_t usageTable[ADAPTIVE_TABLE_SIZE];
    uint8_t historyWindow[ADAPTIVE_HISTORY_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(AdaptiveState) == 40214, "AdaptiveState is 40,214 bytes (0x9D16)");
static_assert(offsetof(AdaptiveState, decodeStack) == 34, "scalar fields take 34 bytes");

uint16_t adaptiveStateSize();
void adaptiveInit(dos::FarPtr<AdaptiveState> state);
StepResult adaptiveStep(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                        uint16_t& outputCount, dos::FarPtr<AdaptiveState> state, uint16_t finalInput);

// The recycling scan of a full table, as the decoder runs it on every update
// once all entries exist: from the entry after scanPosition around the ring,
// lowering every count it passes, until a count reaches 0 or the ring has
// been passed once; returns the first entry met with the smallest count (the
// caller gives it its new count) and leaves scanPosition at the last entry
// passed. usage holds ADAPTIVE_TABLE_SIZE counts, indexed by entry. The
// encoder of method 10 keeps its table with this same scan.
uint16_t adaptiveRecycle(dos::FarPtr<uint8_t> usage, uint16_t& scanPosition);
