#pragma once
// One decoder over a member held in memory, as the stub's loop drives it
// (input offered in chunks of at most 65,024 bytes, at most 4,096 bytes of
// output space a call) but with no CRC and no file.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corpus.h"
#include "extract/decoder_step.h"
#include "timing.h"

namespace bench {

// The seconds init and the steps take; false in `same` unless the bytes come
// out as content.
template <typename Init, typename Step>
double decodeAlone(const Bytes& packed, const Bytes& content, std::vector<uint8_t>& state, Init init, Step step,
                   bool& same) {
    constexpr size_t CHUNK = 65024;
    std::vector<uint8_t> out(content.size() + STEP_OUTPUT_LIMIT);
    size_t produced = 0;
    const double seconds = secondsOf([&] {
        init(dos::FarPtr<uint8_t>(state.data()));
        size_t position = 0;
        StepResult result = STEP_MORE;
        while (result == STEP_MORE && produced <= content.size()) {
            const size_t offered = std::min(CHUNK, packed.size() - position);
            uint16_t inputCount = static_cast<uint16_t>(offered);
            uint16_t outputCount = STEP_OUTPUT_LIMIT;
            result = step(dos::FarPtr<const uint8_t>(packed.data() + position), inputCount,
                          dos::FarPtr<uint8_t>(out.data() + produced), outputCount, dos::FarPtr<uint8_t>(state.data()),
                          position + offered == packed.size() ? 1 : 0);
            position += inputCount;
            produced += outputCount;
        }
    });
    same = produced == content.size() && std::equal(content.begin(), content.end(), out.begin());
    return seconds;
}

}  // namespace bench
