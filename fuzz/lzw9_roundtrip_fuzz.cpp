// Method 9 packing against the LZW decoder without the run-length stage, with
// the product's clear policy and with others: when to clear a full table is
// the encoder's choice, and every choice must read back.
// Settings: 0 for method 9's own packing, else the policy's window (low 4
// bits, 16 bytes to 4 KiB) and tolerance (high 4 bits, in percent); the byte
// of stale table entries.
#include "decoders.h"
#include "fuzz_input.h"
#include "pack/lzw_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    const uint8_t policyChoice = in.setting();
    const uint8_t staleFill = in.setting();
    const fuzzing::Bytes plan = in.plan();
    const fuzzing::Bytes original = in.payload();
    fuzzing::Bytes stream;
    if (policyChoice == 0) {
        stream = pack::lzwPackMethod9(original);
    } else {
        pack::LzwClearPolicy policy;
        policy.windowBytes = size_t{16} << ((policyChoice & 0x0F) % 9);
        policy.tolerancePercent = policyChoice >> 4;
        stream = pack::lzwEncode(original, MAX_CODE_WIDTH, policy);
    }
    fuzzing::require(fuzzing::lzwDecode(stream, plan, MAX_CODE_WIDTH, 0, staleFill) == original);
    return 0;
}
