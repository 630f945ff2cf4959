#pragma once
// The one table of packing methods: which methods there are, their names,
// and how each decoder is set up and stepped. The stub's decode loop, the
// tool's decoder, its encoder and its listings all go by it.

#include <stdint.h>

#include "dos/far_ptr.h"
#include "extract/decoder_step.h"

// Sets the decoder up for a new member in the state area (which run-length
// leaves alone: its state is in static storage). ceiling is method 8's
// ceiling byte, read once by the caller; the other methods ignore it.
using MethodInit = void (*)(dos::FarPtr<uint8_t> state, uint8_t ceiling);

// One DecoderStep call (decoder_step.h) on the state area.
using MethodStep = StepResult (*)(dos::FarPtr<const uint8_t> input, uint16_t& inputCount,
                                  dos::FarPtr<uint8_t> output, uint16_t& outputCount,
                                  dos::FarPtr<uint8_t> state, uint16_t finalInput);

constexpr uint16_t METHOD_NAME_SIZE = 9;  // the longest name and its NUL

struct MethodEntry {
    uint8_t method;
    bool leadingCeiling;           // the packed data begins with a ceiling byte, counted in packedSize
    char name[METHOD_NAME_SIZE];   // "stored", "rle", "lzw8", "lzw9", "adaptive"
    MethodInit init;               // null for stored members: their bytes are the data
    MethodStep step;               // null for stored members
};

// The methods a member may have, by number. The packers themselves are the
// tool's (src/pack), which the DOS build does not have: the tool's encoder
// takes the methods from here and pairs each with its packer.
extern const MethodEntry METHOD_TABLE[];
constexpr uint16_t METHOD_COUNT = 5;

// The entry of a method, or null for one that is not supported.
const MethodEntry* findMethod(uint8_t method);

// A method-8 ceiling byte the decoder takes (9 to 13 give those ceilings,
// lower values the lowest); above 13 the member is reported as "Packed with
// too many bits (N)".
bool ceilingIsAccepted(uint8_t ceiling);

// The bytes of state area the decoders need, the largest of theirs.
uint16_t methodStateSize();
