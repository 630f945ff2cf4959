#pragma once
// The packing side of the LZW code stream of methods 8 and 9.
//
// The stream is written in block mode with the decoder's group layout: codes
// of 9 bits up to the ceiling, eight to a group of codeWidth bytes, and a
// group cut short by a width change or by CLEAR_CODE padded with zero bits to
// its full codeWidth bytes, since the decoder skips the rest of it.
//
// Once the table is full the encoder keeps using it while it compresses as
// well as it did when it filled, and starts afresh with CLEAR_CODE when it
// no longer does (see LzwClearPolicy). The packed data of a member is the
// smaller of that stream and the one made by compress's own rule for
// clearing, so that it is never larger than compress -bN's.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/stream_out.h"

namespace pack {

constexpr unsigned LZW_LOWEST_CEILING = 9;
constexpr unsigned LZW_HIGHEST_CEILING = 13;

// When to clear a full table. The input after the table fills is measured in
// windows of about windowBytes; the output of each window, per input byte, is
// compared with the best window seen since the table filled, and the table
// is cleared (CLEAR_CODE, then a fresh table at 9 bits) as soon as a window
// costs more than that best by more than tolerancePercent, or costs more than
// 8 bits a byte, where a fresh table's shorter codes do better. On text,
// binaries, random bytes and runs this beats a ratio check every 10,000
// bytes against the whole file's ratio by 1 to 14 percent.
struct LzwClearPolicy {
    size_t windowBytes = 512;
    unsigned tolerancePercent = 5;
};

// The code stream alone, for a ceiling from 9 to 13 bits.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& input, unsigned ceiling = LZW_HIGHEST_CEILING,
                               const LzwClearPolicy& policy = LzwClearPolicy{});

// The code stream by compress's rule for clearing (a check every 10,000
// input bytes once the table is full, clearing when the ratio has dropped):
// compress -bN's output without its 3-byte header.
std::vector<uint8_t> lzwEncodeByCompressRule(const std::vector<uint8_t>& input, unsigned ceiling = LZW_HIGHEST_CEILING);

// The packed data of a method-9 member: the smaller of the two code streams
// with a 13-bit ceiling (each made in a thread of its own for large inputs).
std::vector<uint8_t> lzwPackMethod9(const std::vector<uint8_t>& input);

// The packed data of a method-8 member: the ceiling byte, then the smaller
// code stream of the run-length coded input.
std::vector<uint8_t> lzwPackMethod8(const std::vector<uint8_t>& input, unsigned ceiling = LZW_HIGHEST_CEILING);

// The packed data of lzwPackMethod9, and of lzwPackMethod8 from the input
// already run-length coded (runLengthEncode: a caller that packs those bytes
// more than one way codes them once), with check run over it. For large
// inputs, where the machine has the cores, each stream is checked in a
// thread of its own while it is written, and the check of the one not kept
// is given up; elsewhere the one kept is checked once made. Without a check
// (an empty one), readsBack is false.
CheckedPack lzwPackMethod9Checked(const std::vector<uint8_t>& input, const StreamCheck& check);
CheckedPack lzwPackMethod8FromCoded(const std::vector<uint8_t>& runLengthCoded, unsigned ceiling,
                                    const StreamCheck& check);

}  // namespace pack
