#pragma once
// DecoderStep: the calling contract between the member decode loop and the
// three streaming decoders (run-length, LZW, adaptive LZW).
//
//   StepResult step(FarPtr<const uint8_t> input, uint16_t& inputCount,
//                   FarPtr<uint8_t> output, uint16_t& outputCount,
//                   [FarPtr<State> state,] uint16_t finalInput);
//
// inputCount   in: bytes offered at input (0 only when finalInput is 1);
//              out: bytes consumed, counted from the front.
// outputCount  in: space offered at output, 21 to STEP_OUTPUT_LIMIT bytes;
//              out: bytes stored from output on.
// finalInput   1 when no packed bytes of this member follow those offered.
// result       1 when the member's decoded data is complete, else 0.
//
// What the loop guarantees and relies on:
// - a step consumes no more than offered and stores no more than the space;
// - bytes left unconsumed are offered again, from the front, at the next call,
//   and the loop reads more input only once a chunk is consumed, so a step may
//   keep its read position inside them;
// - output once produced belongs to the loop: a step keeps what it still
//   needs of earlier output in its own state;
// - a call offered at least one input byte consumes or produces at least one;
// - a result of 1 comes with all offered input consumed, and ends the member;
// - once finalInput is 1, calls with no further input deliver what is still
//   pending and end with a result of 1;
// - the state is set up afresh by the method's init at the start of a member.

#include <stdint.h>

#include "dos/far_ptr.h"

using StepResult = uint8_t;

constexpr StepResult STEP_MORE = 0;
constexpr StepResult STEP_DONE = 1;

constexpr uint16_t STEP_OUTPUT_LIMIT = 4096;  // most output space offered to one call
constexpr uint16_t FLUSH_MARGIN = 20;         // the OutputBuffer is written when this or less is free
