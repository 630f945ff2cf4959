// Method 8 packing against the LZW decoder with its run-length stage: the
// ceiling byte comes first, then a code stream that reads back as the data.
// Settings: the ceiling (9 to 13, modulo 5); the byte of stale table entries.
#include "decoders.h"
#include "fuzz_input.h"
#include "pack/lzw_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const unsigned ceiling = pack::LZW_LOWEST_CEILING + in.setting() % 5;
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes original = in.payload();
    const fuzzing::Bytes packed = pack::lzwPackMethod8(original, ceiling);
    fuzzing::require(!packed.empty() && packed[0] == ceiling);
    const fuzzing::Bytes stream(packed.begin() + 1, packed.end());
    fuzzing::require(fuzzing::lzwDecode(stream, plan, static_cast<uint16_t>(ceiling), 1, staleFill) == original);
    return 0;
}
