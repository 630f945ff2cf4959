#pragma once
// Drives one member's packed bytes through a decoder step the way the member
// decode loop does, with the input divided into chunks and the output space
// divided into calls as a plan says, and checks the DecoderStep contract on
// every call.
//
// Each chunk lives in a heap block of its own, freed once the step has
// consumed it, and each call's output space is a block of exactly the size
// offered, freed after the call: AddressSanitizer then catches a step that
// reads or writes past what it was offered, keeps an address into a chunk it
// has reported consumed, or reads back output it has handed over.

#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/far_ptr.h"
#include "extract/decoder_step.h"
#include "fuzz_input.h"

namespace fuzzing {

using Bytes = std::vector<uint8_t>;

// The smallest output space the loop ever offers: it writes its buffer out
// once 20 bytes or fewer of it are free.
constexpr uint16_t SMALLEST_SPACE = FLUSH_MARGIN + 1;

// The largest InputBuffer, so the largest chunk the loop ever reads.
constexpr size_t LARGEST_CHUNK = 65024;

// Output beyond this is not collected: the run stops there unchecked, so that
// a stream that legitimately expands a lot does not stall the fuzzer.
constexpr size_t OUTPUT_CAP = 16u << 20;

// How the input is cut into chunks and how much output space each call gets,
// both taken in turn from the plan bytes. An empty plan gives one chunk and
// the full STEP_OUTPUT_LIMIT on every call, the loop's usual division.
class Division {
public:
    explicit Division(Bytes plan) : plan_(std::move(plan)) {}

    size_t nextChunk(size_t left) {
        left = std::min(left, LARGEST_CHUNK);
        if (plan_.empty()) return left;
        const uint8_t b = plan_[chunkTurn_++ % plan_.size()];
        // Mostly small chunks, now and then one of several KiB.
        const size_t size = (b & 0x80) ? (size_t{b & 0x7Fu} << 6) + 1 : size_t{b} + 1;
        return std::min(size, left);
    }

    uint16_t nextSpace() {
        if (plan_.empty()) return STEP_OUTPUT_LIMIT;
        const uint8_t b = plan_[(spaceTurn_++ + plan_.size() / 2) % plan_.size()];
        const unsigned space = (b & 0x80) ? SMALLEST_SPACE + (b & 0x7Fu) * 32u : SMALLEST_SPACE + (b & 0x7Fu);
        return static_cast<uint16_t>(std::min<unsigned>(space, STEP_OUTPUT_LIMIT));
    }

private:
    Bytes plan_;
    size_t chunkTurn_ = 0;
    size_t spaceTurn_ = 0;
};

struct Decoded {
    Bytes output;
    bool capped = false;  // stopped at OUTPUT_CAP, not at a result of 1
};

// step(input, inputCount, output, outputCount, finalInput) is one call of the
// decoder under test, with its state already set up for the member.
// mostOutput bounds what the stream can legitimately expand to; output past
// it means the step no longer ends.
template <typename Step>
Decoded drive(const Bytes& stream, Division& division, size_t mostOutput, Step step) {
    Decoded decoded;
    size_t position = 0;
    size_t callsAfterFinal = 0;
    for (;;) {
        // A chunk, as the loop reads one: all of it is offered again and
        // again until it is consumed, and only then is the next one read.
        const size_t chunkSize = division.nextChunk(stream.size() - position);
        const uint16_t finalInput = position + chunkSize == stream.size() ? 1 : 0;
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[std::max<size_t>(chunkSize, 1)]);
        if (chunkSize != 0) std::memcpy(chunk.get(), stream.data() + position, chunkSize);
        position += chunkSize;
        size_t chunkLeft = chunkSize;
        do {
            const uint16_t space = division.nextSpace();
            std::unique_ptr<uint8_t[]> out(new uint8_t[space]);
            const uint16_t offered = static_cast<uint16_t>(chunkLeft);
            uint16_t inputCount = offered;
            uint16_t outputCount = space;
            const StepResult result =
                step(dos::FarPtr<const uint8_t>(chunk.get() + (chunkSize - chunkLeft)), inputCount,
                     dos::FarPtr<uint8_t>(out.get()), outputCount, finalInput);

            require(result == STEP_MORE || result == STEP_DONE);
            require(inputCount <= offered);                             // never consumes more than offered
            require(outputCount <= space);                              // never writes more than offered
            require(result == STEP_MORE || inputCount == offered);      // 1 only with all input consumed
            require(offered == 0 || inputCount + outputCount > 0);      // progress when offered input
            // Each call does as much as its input and space allow, so a
            // pause leaves the space used up or, before the last chunk, the
            // input. With finalInput set this bounds the calls still to come
            // by the output still pending.
            require(result == STEP_DONE || outputCount == space || (finalInput == 0 && inputCount == offered));

            decoded.output.insert(decoded.output.end(), out.get(), out.get() + outputCount);
            require(decoded.output.size() <= mostOutput);
            // Once finalInput is set, 1 comes within the calls that the last
            // chunk and the most output still possible allow.
            if (finalInput != 0) require(++callsAfterFinal <= chunkSize + mostOutput / SMALLEST_SPACE + 1);
            chunkLeft -= inputCount;
            if (result == STEP_DONE) return decoded;
            if (decoded.output.size() > OUTPUT_CAP) {
                decoded.capped = true;
                return decoded;
            }
        } while (chunkLeft != 0 || finalInput != 0);
    }
}

// Decodes the same stream twice, once divided by the plan and once as one
// chunk with full output space, and requires the same bytes: how the loop
// happens to divide input and output never changes a member's contents.
// fresh() sets the decoder up for a member, from the same state contents for
// both runs.
template <typename Fresh, typename Step>
Bytes decodeBothWays(const Bytes& stream, const Bytes& plan, size_t mostOutput, Fresh fresh, Step step) {
    Division whole{Bytes{}};
    fresh();
    const Decoded reference = drive(stream, whole, mostOutput, step);
    Division divided{plan};
    fresh();
    const Decoded pieces = drive(stream, divided, mostOutput, step);
    if (!reference.capped && !pieces.capped) require(reference.output == pieces.output);
    return reference.output;
}

}  // namespace fuzzing
