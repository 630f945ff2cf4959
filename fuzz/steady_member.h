#pragma once
// A member long enough for the adaptive decoder's steady state (shared mode,
// 13-bit codes, the table full), and the place to cut it: the steady-state
// target decodes the member up to the cut once and carries on from there
// with the bytes it is given; its seeds are how the member goes on.

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "pack/adaptive_encoder.h"

namespace fuzzing {

struct SteadyMember {
    std::vector<uint8_t> packed;
    size_t cut;  // packed bytes decoded before the target's own
};

// Text of a few dozen words with runs (escapes for the run-length stage),
// then a stretch of random bytes (literals, back to selector mode), then
// text again (back to shared mode). The cut lies a thousand packed bytes
// before the random stretch.
inline SteadyMember steadyMember() {
    static const char* const words[] = {"the ",    "member ", "table ",  "entry ", "code ",  "width ",
                                        "of ",     "scan ",   "count ",  "mode ",  "shared ", "selector ",
                                        "string ", "stack ",  "prefix ", "byte ",  "run ",   "escape ",
                                        "\r\n",    "hint ",   "walk ",   "ring ",  "full ",  "steady "};
    std::mt19937 random(1066);
    const auto appendText = [&](std::vector<uint8_t>& text, size_t size) {
        while (text.size() < size) {
            if (random() % 100 != 0) {
                for (const char* c = words[random() % 24]; *c != 0; ++c) text.push_back(static_cast<uint8_t>(*c));
            } else {
                text.insert(text.end(), 3 + random() % 300, static_cast<uint8_t>(random() % 3 == 0 ? 0x90 : random()));
            }
        }
    };
    std::vector<uint8_t> text;
    appendText(text, 150000);
    const size_t textPacked = pack::adaptivePackMethod10(text).size();
    for (int i = 0; i < 1500; ++i) text.push_back(static_cast<uint8_t>(random()));
    appendText(text, text.size() + 100000);
    return SteadyMember{pack::adaptivePackMethod10(text), textPacked - 1000};
}

}  // namespace fuzzing
