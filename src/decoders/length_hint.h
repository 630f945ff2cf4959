#pragma once
// The fast paths of the LZW and adaptive decoders keep a one-byte guess of
// each entry's string length in spare bytes of decodeStack; a walk checks
// every guess before a byte it writes counts.

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t LONGEST_HINT = 255;

// A string's length as a hint: 0, no hint, when it does not fit a byte.
inline uint8_t hintFor(size_t length) {
    return length <= LONGEST_HINT ? static_cast<uint8_t>(length) : 0;
}
