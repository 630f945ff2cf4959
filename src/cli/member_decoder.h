#pragma once
// Expands one member's packed bytes, read a chunk at a time, through the
// method table's decoders in a DecoderStep loop like the stub's, with the
// CRC-16 check. Memory stays bounded: one chunk, one step's output.

#include <cstdint>
#include <functional>
#include <string>

#include "archive/records.h"

namespace cli {

enum class DecodeStatus {
    OK,
    CRC_MISMATCH,   // also: a method-8 member without its ceiling byte
    TOO_MANY_BITS,  // a method-8 ceiling above 13
    UNSUPPORTED,    // methods 1 and 4 to 7
    OVER_LIMIT,     // the output grew past the limit given; decoding stopped there
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::OK;
    uint16_t crc = 0;        // of the bytes produced
    uint64_t produced = 0;
    uint8_t ceiling = 0;     // method 8: the ceiling byte
};

// Receives the decoded bytes in order, a piece at a time.
using OutputSink = std::function<void(const uint8_t* data, size_t count)>;
// Told the number of bytes produced so far, now and then.
using DecodeProgress = std::function<void(uint64_t produced)>;

// Gives the next packed bytes of the member, up to count, into target; 0 at
// their end (before packedSize when the archive is cut short: the decoder
// then finishes with what there is, and the CRC decides, as in the stub).
using PackedReader = std::function<uint32_t(uint8_t* target, uint32_t count)>;

// available: the packed bytes present (at most packedSize). Expanding stops
// with OVER_LIMIT before the sink is given a byte past outputLimit.
DecodeResult expandMember(const MemberHeader& header, uint32_t available, const PackedReader& packed,
                          const OutputSink& sink, const DecodeProgress& progress = nullptr,
                          uint64_t outputLimit = UINT64_MAX);

// The same over packed bytes held in memory.
DecodeResult expandMember(const MemberHeader& header, const uint8_t* packed, uint32_t available,
                          const OutputSink& sink, const DecodeProgress& progress = nullptr,
                          uint64_t outputLimit = UINT64_MAX);

// What the stub shows for the result: "CRC mismatch, file damaged.",
// "Packed with too many bits (14)", "compression type 5 not supported.";
// empty for OK and OVER_LIMIT, which the caller words.
std::string decodeMessage(const MemberHeader& header, const DecodeResult& result);

bool isSupportedMethod(uint8_t method);

}  // namespace cli
