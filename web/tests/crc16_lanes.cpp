// The CRC as the browser's module takes it (the sixteen lanes in SIMD128
// registers), held to the byte rule inside WebAssembly: the host's CRC tests
// run the same lanes with their steps done in memory. Built for wasm32-wasi
// with the module's flags; crc16_lanes.mjs runs it.
#include <random>
#include <vector>

#include "extract/crc16.h"

namespace {

uint16_t byteRule(uint16_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = crc16Byte(crc, data[i]);
    return crc;
}

uint16_t lanes(uint16_t crc, const uint8_t* data, size_t count) {
    return crc16UpdateAs(Crc16Form::LANES, crc, static_cast<uint16_t>(count), dos::FarPtr<const uint8_t>(data));
}

}  // namespace

// The number of checks that failed: the module takes the lanes, the check
// value, random lengths (up to the largest count, and around every block of
// 256 bytes up to 4 KiB) from random starts with random running values, and
// every split of 1,500 bytes into two calls.
extern "C" __attribute__((export_name("crc16_lanes_failures"))) int crc16LanesFailures() {
    int failures = 0;
    if (crc16ChosenForm() != Crc16Form::LANES) ++failures;
    if (lanes(0, reinterpret_cast<const uint8_t*>("123456789"), 9) != 0xBB3D) ++failures;
    std::mt19937 generator(19);
    std::vector<uint8_t> buffer(65535 + 64);
    for (uint8_t& byte : buffer) byte = static_cast<uint8_t>(generator());
    std::vector<size_t> lengths = {0, 1, 15, 16, 17, 65535};
    for (size_t block = 256; block <= 4096; block += 256)
        for (size_t near : {block - 1, block, block + 1, block + 16}) lengths.push_back(near);
    for (int i = 0; i < 400; ++i) lengths.push_back(generator() % (i < 300 ? 5000 : 65536));
    for (size_t length : lengths) {
        const uint8_t* data = buffer.data() + generator() % 64;
        const auto running = static_cast<uint16_t>(generator());
        if (lanes(running, data, length) != byteRule(running, data, length)) ++failures;
        if (crc16Update(running, static_cast<uint16_t>(length), data) != byteRule(running, data, length)) ++failures;
    }
    const size_t total = 1500;
    const uint16_t whole = byteRule(0, buffer.data(), total);
    for (size_t split = 0; split <= total; ++split)
        if (lanes(lanes(0, buffer.data(), split), buffer.data() + split, total - split) != whole) ++failures;
    return failures;
}
