#pragma once
// The three decoders, each set up for one member and driven through the
// checked DecoderStep loop of decoder_driver.h, once divided by the plan and
// once whole.

#include <stdint.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decoder_driver.h"
#include "decoders/adaptive.h"
#include "decoders/adaptive_fast.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"

namespace fuzzing {

constexpr size_t MOST_RUN_OUTPUT = 255;  // a count byte owes at most 254 copies

// The most a stream can expand to: codes (at most this many per packed byte,
// plus one) times the longest string on the decode stack, times a run for
// every byte when the run-length rule follows.
inline size_t mostOutputOf(size_t streamSize, size_t codesPerByte, size_t longestString, bool runLengthStage) {
    return (streamSize * codesPerByte + 1) * longestString * (runLengthStage ? MOST_RUN_OUTPUT : 1);
}

// A state record in a heap block of exactly its own size, so that a step
// reaching outside its record is caught. Its bytes start as staleFill: the
// tables are not cleared between members, and damaged data may lead into
// entries that an earlier member left there.
template <typename State>
class StateBlock {
public:
    explicit StateBlock(uint8_t staleFill) : staleFill_(staleFill), bytes_(new uint8_t[sizeof(State)]) {}
    void makeStale() { std::memset(bytes_.get(), staleFill_, sizeof(State)); }
    void copyFrom(const std::vector<uint8_t>& record) { std::memcpy(bytes_.get(), record.data(), sizeof(State)); }
    dos::FarPtr<State> far() { return dos::FarPtr<State>(reinterpret_cast<State*>(bytes_.get())); }

private:
    uint8_t staleFill_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// Method 3. The expander's lastByte lives on from the member before; a
// one-byte member of lastByteBefore sets it first, for both runs alike.
inline Bytes runLengthDecode(const Bytes& stream, const Bytes& plan, uint8_t lastByteBefore) {
    const auto fresh = [lastByteBefore] {
        const uint8_t literal = lastByteBefore == RUNLENGTH_ESCAPE ? 0 : lastByteBefore;
        uint8_t written = 0;
        uint16_t inputCount = 1;
        uint16_t outputCount = 1;
        runLengthReset();
        runLengthStep(dos::FarPtr<const uint8_t>(&literal), inputCount, dos::FarPtr<uint8_t>(&written), outputCount, 1);
        require(written == literal);
        runLengthReset();
    };
    const auto step = [](dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                         uint16_t& outputCount, uint16_t finalInput) {
        return runLengthStep(input, inputCount, output, outputCount, finalInput);
    };
    return decodeBothWays(stream, plan, mostOutputOf(stream.size(), 1, 1, true), fresh, step);
}

// Methods 8 (runLengthStage 1) and 9 (ceiling 13, runLengthStage 0).
inline Bytes lzwDecode(const Bytes& stream, const Bytes& plan, uint16_t ceiling, uint16_t runLengthStage,
                       uint8_t staleFill) {
    StateBlock<LzwState> block(staleFill);
    const auto fresh = [&] {
        block.makeStale();
        lzwInit(block.far(), ceiling, runLengthStage);
    };
    const auto step = [&](dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                          uint16_t& outputCount, uint16_t finalInput) {
        return lzwStep(input, inputCount, output, outputCount, block.far(), finalInput);
    };
    return decodeBothWays(stream, plan, mostOutputOf(stream.size(), 1, LZW_TABLE_ENTRIES, runLengthStage != 0),
                          fresh, step);
}

// Method 10: codes of 1 bit at the least, so up to eight a byte.
inline Bytes adaptiveDecode(const Bytes& stream, const Bytes& plan, uint8_t staleFill) {
    StateBlock<AdaptiveState> block(staleFill);
    const auto fresh = [&] {
        block.makeStale();
        adaptiveInit(block.far());
    };
    const auto step = [&](dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                          uint16_t& outputCount, uint16_t finalInput) {
        return adaptiveStep(input, inputCount, output, outputCount, block.far(), finalInput);
    };
    return decodeBothWays(stream, plan, mostOutputOf(stream.size(), 8, ADAPTIVE_TABLE_SIZE, true), fresh, step);
}

// Method 10 carried on from a record left by the first part of a member
// (the tables and every scalar field as that part left them).
inline Bytes adaptiveDecodeFrom(const std::vector<uint8_t>& record, const Bytes& stream, const Bytes& plan) {
    StateBlock<AdaptiveState> block(0);
    const auto fresh = [&] { block.copyFrom(record); };
    const auto step = [&](dos::FarPtr<const uint8_t> input, uint16_t& inputCount, dos::FarPtr<uint8_t> output,
                          uint16_t& outputCount, uint16_t finalInput) {
        return adaptiveStep(input, inputCount, output, outputCount, block.far(), finalInput);
    };
    return decodeBothWays(stream, plan, mostOutputOf(stream.size(), 8, ADAPTIVE_TABLE_SIZE, true), fresh, step);
}

// What the adaptive record holds that the step defines: all but the bytes
// of decodeStack that are not waiting to be written (none, after a result of
// 1: the record is not used again until adaptiveInit).
inline bool sameAdaptiveRecord(const AdaptiveState& a, const AdaptiveState& b, StepResult result) {
    const size_t waiting =
        result == STEP_DONE ? 0 : a.stackDepth < ADAPTIVE_TABLE_SIZE ? a.stackDepth : ADAPTIVE_TABLE_SIZE;
    const size_t tables = offsetof(AdaptiveState, prefixTable);
    const uint8_t* bytesA = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* bytesB = reinterpret_cast<const uint8_t*>(&b);
    return std::memcmp(bytesA, bytesB, offsetof(AdaptiveState, decodeStack)) == 0 &&
           std::memcmp(a.decodeStack, b.decodeStack, waiting) == 0 &&
           std::memcmp(bytesA + tables, bytesB + tables, sizeof(AdaptiveState) - tables) == 0;
}

// A decoder's step with its fast path against the same step alone, call by
// call over the plan's division, each over a record of its own (fast and
// alone, set up alike): results, counts, bytes, and the records as
// sameRecord(fast, alone, result) compares them.
template <typename State, typename SameRecord>
inline void fastAgainstAlone(State& fast, State& alone, const Bytes& stream, const Bytes& plan,
                             StepResult (*step)(dos::FarPtr<const uint8_t>, uint16_t&, dos::FarPtr<uint8_t>,
                                                uint16_t&, dos::FarPtr<State>, uint16_t),
                             void (*fastPathSwitch)(bool), SameRecord sameRecord) {
    using dos::FarPtr;
    Division division{plan};
    std::vector<uint8_t> fastOut(STEP_OUTPUT_LIMIT);
    std::vector<uint8_t> aloneOut(STEP_OUTPUT_LIMIT);
    size_t position = 0;
    size_t produced = 0;
    while (produced < OUTPUT_CAP) {
        const size_t chunk = division.nextChunk(stream.size() - position);
        const uint16_t finalInput = position + chunk == stream.size() ? 1 : 0;
        size_t left = chunk;
        do {
            const uint16_t space = division.nextSpace();
            uint16_t fastIn = static_cast<uint16_t>(left);
            uint16_t fastWritten = space;
            uint16_t aloneIn = fastIn;
            uint16_t aloneWritten = space;
            const FarPtr<const uint8_t> input(stream.data() + position);
            const StepResult fastResult =
                step(input, fastIn, FarPtr<uint8_t>(fastOut.data()), fastWritten, FarPtr<State>(&fast), finalInput);
            fastPathSwitch(false);
            const StepResult aloneResult = step(input, aloneIn, FarPtr<uint8_t>(aloneOut.data()), aloneWritten,
                                                FarPtr<State>(&alone), finalInput);
            fastPathSwitch(true);
            require(fastResult == aloneResult && fastIn == aloneIn && fastWritten == aloneWritten &&
                    std::memcmp(fastOut.data(), aloneOut.data(), fastWritten) == 0);
            require(sameRecord(fast, alone, fastResult));
            if (fastResult == STEP_DONE) return;
            position += fastIn;
            left -= fastIn;
            produced += fastWritten;
        } while (left > 0 && produced < OUTPUT_CAP);
    }
}

// Method 10's step with its fast path against the same step alone, each
// over a record of its own that starts as `record`.
inline void adaptiveFastAgainstAlone(const std::vector<uint8_t>& record, const Bytes& stream, const Bytes& plan) {
    StateBlock<AdaptiveState> fast(0);
    StateBlock<AdaptiveState> alone(0);
    fast.copyFrom(record);
    alone.copyFrom(record);
    fastAgainstAlone(*dos::hostPointer(fast.far()), *dos::hostPointer(alone.far()), stream, plan, adaptiveStep,
                     adaptiveFastPathSwitch, sameAdaptiveRecord);
}

}  // namespace fuzzing
