#pragma once
// decoders/ owns the three streaming decoders behind DecoderStep (run-length, LZW, adaptive LZW).
// The LZW decoder of methods 8 (ceiling byte, code stream, run-length stage)
// and 9 (13-bit ceiling, no run-length stage).

#include <stddef.h>
#include <stdint.h>

#include "dos/far_ptr.h"
#include "extract/decoder_step.h"

constexpr uint16_t CLEAR_CODE = 256;
constexpr uint16_t INITIAL_CODE_WIDTH = 9;
constexpr uint16_t LZW_TABLE_ENTRIES = 8192;
constexpr uint16_t CARRY_AREA_SIZE = 13;
constexpr uint16_t MAX_CODE_WIDTH = 13;

#pragma pack(push, 1)
// Laid out field for field as the decoder state record of the format. The two
// pointer fields are 4 bytes wide, as far pointers are on DOS.
struct LzwState {
    uint16_t stackDepth;
    uint16_t firstByte;
    uint16_t heldCode;
    uint16_t previousCode;
    uint16_t lastByte;
    uint8_t runLengthStage;
    uint16_t repeatCount;
    uint16_t escapePending;
    uint16_t codeWidth;
    uint16_t maxCode;
    uint16_t tableLimit;
    int16_t groupLimit;
    int16_t bitOffset;
    uint16_t nextFree;
    uint16_t groupBytes;
    uint32_t groupCursor;
    uint32_t nextGroupStart;
    uint16_t resumeState;
    uint16_t prefixTable[LZW_TABLE_ENTRIES];
    uint8_t suffixTable[LZW_TABLE_ENTRIES];
    uint8_t decodeStack[LZW_TABLE_ENTRIES];
    uint8_t carryArea[CARRY_AREA_SIZE];
    uint16_t carryCount;
    uint16_t ceiling;
};
#pragma pack(pop)

static_assert(sizeof(LzwState) == 32824, "LzwState is 32,824 bytes");
static_assert(offsetof(LzwState, resumeState) == 37, "scalar fields take 39 bytes");
static_assert(offsetof(LzwState, carryArea) == 32807, "tables follow the scalars");

uint16_t lzwStateSize();
// The values of resumeState: where the next step call carries on.
constexpr uint16_t LZW_RESUME_START = 0;
constexpr uint16_t LZW_RESUME_STACK = 1;
constexpr uint16_t LZW_RESUME_REPEAT = 2;
constexpr uint16_t LZW_RESUME_CARRY = 3;
constexpr uint16_t LZW_RESUME_HELD_CODE = 4;

void lzwInit(dos::FarPtr<LzwState> state, uint16_t ceiling, uint16_t runLengthStage);
StepResult lzwStep(dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                   uint16_t& outputCount, dos::FarPtr<LzwState> state, uint16_t finalInput);
