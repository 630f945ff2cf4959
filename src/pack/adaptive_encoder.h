#pragma once
// The packing side of method 10: the adaptive LZW code stream.
//
// The encoder keeps a copy of the decoder's string table and moves it exactly
// as the decoder will: an entry is made one code late (the previous code and
// the first byte of the current one), the first code makes none, the mode and
// the code width follow the same history after every code, and once the table
// is full the same recycling scan picks the entry to remake. Each code is the
// longest string of the current table that the input continues with; a
// reference is only ever made to an entry that exists when the decoder reads
// it, never to the one about to be made.

#include <cstdint>
#include <vector>

#include "pack/stream_out.h"

namespace pack {

// The code stream alone, ended by the end code.
std::vector<uint8_t> adaptiveEncode(const std::vector<uint8_t>& input);

// The packed data of a method-10 member: the code stream of the run-length
// coded input.
std::vector<uint8_t> adaptivePackMethod10(const std::vector<uint8_t>& input);

// The same from the input already run-length coded (runLengthEncode: a
// caller that packs those bytes more than one way codes them once), with
// check run over it: for large inputs, where the machine has a second core,
// in a thread of its own while the stream is written. Without a check (an
// empty one), readsBack is false.
CheckedPack adaptivePackMethod10FromCoded(const std::vector<uint8_t>& runLengthCoded, const StreamCheck& check);

}  // namespace pack
