#pragma once
// How the checks of the pack tests read a stream: in uneven pieces, from one
// byte up to the stub's largest read, until a piece comes back short.

#include <cstdint>
#include <vector>

#include "pack/stream_out.h"

namespace packtest {

inline std::vector<uint8_t> readInUnevenPieces(const pack::StreamReader& read) {
    std::vector<uint8_t> bytes;
    uint8_t piece[65024];
    for (uint32_t ask = 1;; ask = ask * 7 % 65024 + 1) {
        const uint32_t got = read(piece, ask);
        bytes.insert(bytes.end(), piece, piece + got);
        if (got < ask) return bytes;
    }
}

}  // namespace packtest
