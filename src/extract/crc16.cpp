#include "extract/crc16.h"

#include <string.h>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Entry i is the CRC of the single byte i: the reflected CRC-16 of
// polynomial 0x8005 (0xA001 in reflected bit order), initial value 0.
const uint16_t CRC16_TABLE[CRC16_TABLE_SIZE] = {
    0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
    0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440,
    0xCC01, 0x0CC0, 0x0D80, 0xCD41, 0x0F00, 0xCFC1, 0xCE81, 0x0E40,
    0x0A00, 0xCAC1, 0xCB81, 0x0B40, 0xC901, 0x09C0, 0x0880, 0xC841,
    0xD801, 0x18C0, 0x1980, 0xD941, 0x1B00, 0xDBC1, 0xDA81, 0x1A40,
    0x1E00, 0xDEC1, 0xDF81, 0x1F40, 0xDD01, 0x1DC0, 0x1C80, 0xDC41,
    0x1400, 0xD4C1, 0xD581, 0x1540, 0xD701, 0x17C0, 0x1680, 0xD641,
    0xD201, 0x12C0, 0x1380, 0xD341, 0x1100, 0xD1C1, 0xD081, 0x1040,
    0xF001, 0x30C0, 0x3180, 0xF141, 0x3300, 0xF3C1, 0xF281, 0x3240,
    0x3600, 0xF6C1, 0xF781, 0x3740, 0xF501, 0x35C0, 0x3480, 0xF441,
    0x3C00, 0xFCC1, 0xFD81, 0x3D40, 0xFF01, 0x3FC0, 0x3E80, 0xFE41,
    0xFA01, 0x3AC0, 0x3B80, 0xFB41, 0x3900, 0xF9C1, 0xF881, 0x3840,
    0x2800, 0xE8C1, 0xE981, 0x2940, 0xEB01, 0x2BC0, 0x2A80, 0xEA41,
    0xEE01, 0x2EC0, 0x2F80, 0xEF41, 0x2D00, 0xEDC1, 0xEC81, 0x2C40,
    0xE401, 0x24C0, 0x2580, 0xE541, 0x2700, 0xE7C1, 0xE681, 0x2640,
    0x2200, 0xE2C1, 0xE381, 0x2340, 0xE101, 0x21C0, 0x2080, 0xE041,
    0xA001, 0x60C0, 0x6180, 0xA141, 0x6300, 0xA3C1, 0xA281, 0x6240,
    0x6600, 0xA6C1, 0xA781, 0x6740, 0xA501, 0x65C0, 0x6480, 0xA441,
    0x6C00, 0xACC1, 0xAD81, 0x6D40, 0xAF01, 0x6FC0, 0x6E80, 0xAE41,
    0xAA01, 0x6AC0, 0x6B80, 0xAB41, 0x6900, 0xA9C1, 0xA881, 0x6840,
    0x7800, 0xB8C1, 0xB981, 0x7940, 0xBB01, 0x7BC0, 0x7A80, 0xBA41,
    0xBE01, 0x7EC0, 0x7F80, 0xBF41, 0x7D00, 0xBDC1, 0xBC81, 0x7C40,
    0xB401, 0x74C0, 0x7580, 0xB541, 0x7700, 0xB7C1, 0xB681, 0x7640,
    0x7200, 0xB2C1, 0xB381, 0x7340, 0xB101, 0x71C0, 0x7080, 0xB041,
    0x5000, 0x90C1, 0x9181, 0x5140, 0x9301, 0x53C0, 0x5280, 0x9241,
    0x9601, 0x56C0, 0x5780, 0x9741, 0x5500, 0x95C1, 0x9481, 0x5440,
    0x9C01, 0x5CC0, 0x5D80, 0x9D41, 0x5F00, 0x9FC1, 0x9E81, 0x5E40,
    0x5A00, 0x9AC1, 0x9B81, 0x5B40, 0x9901, 0x59C0, 0x5880, 0x9841,
    0x8801, 0x48C0, 0x4980, 0x8941, 0x4B00, 0x8BC1, 0x8A81, 0x4A40,
    0x4E00, 0x8EC1, 0x8F81, 0x4F40, 0x8D01, 0x4DC0, 0x4C80, 0x8C41,
    0x4400, 0x84C1, 0x8581, 0x4540, 0x8701, 0x47C0, 0x4680, 0x8641,
    0x8201, 0x42C0, 0x4380, 0x8341, 0x4100, 0x81C1, 0x8081, 0x4040,
};

namespace {

// The byte rule itself: the real-mode build, short pieces, and what is left
// after whole blocks.
uint16_t crc16Bytes(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    for (uint16_t i = 0; i < count; ++i) crcValue = crc16Byte(crcValue, data[i]);
    return crcValue;
}

}  // namespace

#if defined(SFX_DOS16)

uint16_t crc16Update(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    return crc16Bytes(crcValue, count, data);
}

#else

namespace {

// Sixteen bytes a step, for a host other than x86-64 (and the browser's
// module, for what its lanes leave): entry[k][b] is the CRC of byte b
// followed by k zero bytes, so the sixteen independent lookups of a step,
// XORed, give what sixteen steps of the byte rule give. The tables grow from
// the byte table at the first call, into zero-filled data, so that the
// program file does not carry their 8 KiB, and a program that never takes
// this form (the x86-64 stub) carries neither them nor the code.
constexpr unsigned SLICE_STEP = 16;

struct SliceTables {
    uint16_t entry[SLICE_STEP][CRC16_TABLE_SIZE];
};

SliceTables makeSliceTables() {
    SliceTables tables;
    for (unsigned byte = 0; byte < CRC16_TABLE_SIZE; ++byte) {
        tables.entry[0][byte] = CRC16_TABLE[byte];
        for (unsigned k = 1; k < SLICE_STEP; ++k) tables.entry[k][byte] = crc16Byte(tables.entry[k - 1][byte], 0);
    }
    return tables;
}

const SliceTables& sliceTables() {
    static const SliceTables tables = makeSliceTables();
    return tables;
}

// Four bytes, the first the lowest, whatever the host's byte order; written
// out so that the compiler makes it one load.
inline uint32_t loadLittle32(dos::FarPtr<const uint8_t> data) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// The four lookups for the four bytes of word, the last of them standing
// last bytes before the step's end. Written out, as the compiler does not
// unroll a loop here at -O2.
inline uint16_t sliceWord(const SliceTables& tables, uint32_t word, unsigned last) {
    const auto& entry = tables.entry;
    return static_cast<uint16_t>(entry[last + 3][word & 0xFF] ^ entry[last + 2][(word >> 8) & 0xFF] ^
                                 entry[last + 1][(word >> 16) & 0xFF] ^ entry[last][word >> 24]);
}

// One step: the running value enters as a XOR on the first two bytes.
inline uint16_t crc16Slice(const SliceTables& tables, uint16_t crcValue, dos::FarPtr<const uint8_t> data) {
    static_assert(SLICE_STEP == 16, "four words a step");
    return static_cast<uint16_t>(
        sliceWord(tables, loadLittle32(data) ^ crcValue, 12) ^ sliceWord(tables, loadLittle32(data + 4), 8) ^
        sliceWord(tables, loadLittle32(data + 8), 4) ^ sliceWord(tables, loadLittle32(data + 12), 0));
}

uint16_t crc16Sliced(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    const SliceTables& tables = sliceTables();
    size_t done = 0;
    for (; count - done >= SLICE_STEP; done += SLICE_STEP) crcValue = crc16Slice(tables, crcValue, data + done);
    return crc16Bytes(crcValue, static_cast<uint16_t>(count - done), data + done);
}

// Sixteen lanes, for the browser's module, whose SIMD has a sixteen-entry
// byte lookup (swizzle) but no carry-less multiply. Each block of 256 bytes
// is cut into sixteen stripes of 16 bytes, one a lane, and every lane runs
// the byte rule over its stripe at once: a lane's register is two bytes, one
// in each of two vectors, and the byte table's entry for x is the XOR of the
// entries for its two nibbles (the CRC is linear), each a lookup in a
// sixteen-byte table. A lane then skips the 240 bytes of the other lanes up
// to its stripe in the next block (again four nibble lookups a byte of the
// register), and at the end each lane's register, moved on past the stripes
// after its own, is XORed into the whole. The running value starts in lane
// 0's register. Elsewhere the lanes are sixteen bytes in memory, so that the
// host's tests hold the same steps to the byte rule.
constexpr unsigned LANES = 16;
constexpr unsigned LANE_BLOCK = LANES * LANES;  // each lane takes 16 bytes of it

#if defined(__wasm_simd128__)

using Lanes = v128_t;

inline Lanes loadLanes(dos::FarPtr<const uint8_t> data) {
    Lanes value;
    dos::farLoad(value, data);
    return value;
}
inline Lanes lanesOf(const uint8_t (&bytes)[LANES]) { return wasm_v128_load(bytes); }
inline void storeLanes(uint8_t (&bytes)[LANES], Lanes value) { wasm_v128_store(bytes, value); }
inline Lanes xorLanes(Lanes a, Lanes b) { return wasm_v128_xor(a, b); }
inline Lanes lowNibbles(Lanes value) { return wasm_v128_and(value, wasm_i8x16_const_splat(0x0F)); }
inline Lanes highNibbles(Lanes value) { return wasm_v128_and(wasm_u16x8_shr(value, 4), wasm_i8x16_const_splat(0x0F)); }
// table[index] in each lane; every index is a nibble.
inline Lanes lookup(Lanes table, Lanes index) { return wasm_i8x16_swizzle(table, index); }
// Bytes 0 to 7 (or 8 to 15) of a and b, taken in turn: a0 b0 a1 b1 ...
inline Lanes interleaveLow(Lanes a, Lanes b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline Lanes interleaveHigh(Lanes a, Lanes b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

#else

struct Lanes {
    uint8_t byte[LANES];
};

inline Lanes loadLanes(dos::FarPtr<const uint8_t> data) {
    Lanes value;
    dos::farLoad(value, data);
    return value;
}
inline Lanes lanesOf(const uint8_t (&bytes)[LANES]) {
    Lanes value;
    memcpy(value.byte, bytes, LANES);
    return value;
}
inline void storeLanes(uint8_t (&bytes)[LANES], Lanes value) { memcpy(bytes, value.byte, LANES); }
inline Lanes xorLanes(Lanes a, Lanes b) {
    for (unsigned i = 0; i < LANES; ++i) a.byte[i] = static_cast<uint8_t>(a.byte[i] ^ b.byte[i]);
    return a;
}
inline Lanes lowNibbles(Lanes value) {
    for (uint8_t& byte : value.byte) byte = byte & 0x0F;
    return value;
}
inline Lanes highNibbles(Lanes value) {
    for (uint8_t& byte : value.byte) byte = byte >> 4;
    return value;
}
inline Lanes lookup(Lanes table, Lanes index) {
    Lanes value;
    for (unsigned i = 0; i < LANES; ++i) value.byte[i] = table.byte[index.byte[i]];
    return value;
}
inline Lanes interleaveLow(Lanes a, Lanes b) {
    Lanes value;
    for (unsigned i = 0; i < LANES / 2; ++i) {
        value.byte[2 * i] = a.byte[i];
        value.byte[2 * i + 1] = b.byte[i];
    }
    return value;
}
inline Lanes interleaveHigh(Lanes a, Lanes b) {
    Lanes value;
    for (unsigned i = 0; i < LANES / 2; ++i) {
        value.byte[2 * i] = a.byte[LANES / 2 + i];
        value.byte[2 * i + 1] = b.byte[LANES / 2 + i];
    }
    return value;
}

#endif

// A linear map of nibbles into a 16-bit register: the two bytes of its value
// for each nibble (lowest first) and each of its sixteen values.
template <unsigned NIBBLES>
struct NibbleMap {
    uint8_t low[NIBBLES][LANES];
    uint8_t high[NIBBLES][LANES];
};

// The register after 16 zero bytes: the slice tables' entries for its two
// bytes standing 15 and 14 bytes before the end.
inline uint16_t skip16(uint16_t value) {
    const auto& entry = sliceTables().entry;
    return static_cast<uint16_t>(entry[SLICE_STEP - 1][value & 0xFF] ^ entry[SLICE_STEP - 2][value >> 8]);
}

struct LaneTables {
    NibbleMap<2> byteRule;    // a byte's two nibbles: the byte table's entry
    NibbleMap<4> skipOthers;  // a register's four: the register after the other lanes' 240 bytes
};

// The register after count zero bytes, bit by bit: the lane tables are made
// by the compiler (192 bytes), so that no program that leaves the lanes out
// computes them when it starts.
constexpr uint16_t afterZeroBytes(uint16_t value, unsigned count) {
    for (unsigned bit = 0; bit < 8 * count; ++bit)
        value = static_cast<uint16_t>((value & 1) ? (value >> 1) ^ 0xA001 : value >> 1);
    return value;
}

constexpr LaneTables makeLaneTables() {
    constexpr unsigned OTHERS = (LANES - 1) * LANES;  // bytes of the other stripes up to a lane's next one
    uint16_t skippedBit[16] = {};                      // the map is linear: one value a bit
    for (unsigned bit = 0; bit < 16; ++bit) skippedBit[bit] = afterZeroBytes(static_cast<uint16_t>(1u << bit), OTHERS);
    LaneTables tables{};
    for (unsigned n = 0; n < LANES; ++n) {
        for (unsigned nibble = 0; nibble < 2; ++nibble) {
            const uint16_t entry = afterZeroBytes(static_cast<uint16_t>(n << (4 * nibble)), 1);
            tables.byteRule.low[nibble][n] = static_cast<uint8_t>(entry);
            tables.byteRule.high[nibble][n] = static_cast<uint8_t>(entry >> 8);
        }
        for (unsigned nibble = 0; nibble < 4; ++nibble) {
            uint16_t skipped = 0;
            for (unsigned bit = 0; bit < 4; ++bit)
                if ((n >> bit) & 1) skipped = static_cast<uint16_t>(skipped ^ skippedBit[4 * nibble + bit]);
            tables.skipOthers.low[nibble][n] = static_cast<uint8_t>(skipped);
            tables.skipOthers.high[nibble][n] = static_cast<uint8_t>(skipped >> 8);
        }
    }
    return tables;
}

constexpr LaneTables laneTables = makeLaneTables();

// The sixteen lanes' registers: low bytes in one vector, high bytes in the other.
struct LaneRegisters {
    Lanes low;
    Lanes high;
};

// Row i (the 16 bytes of lane i's stripe) becomes column i: four rounds of
// interleaving rows i and i + 8, each moving one bit of a byte's row number
// into its position and one bit of its position into its row number.
inline void transpose(Lanes (&rows)[LANES]) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        Lanes next[LANES];
#pragma GCC unroll 8
        for (unsigned i = 0; i < LANES / 2; ++i) {
            next[2 * i] = interleaveLow(rows[i], rows[i + LANES / 2]);
            next[2 * i + 1] = interleaveHigh(rows[i], rows[i + LANES / 2]);
        }
#pragma GCC unroll 16
        for (unsigned i = 0; i < LANES; ++i) rows[i] = next[i];
    }
}

// One byte into every lane: register = (register >> 8) ^ table[(register ^ byte) & 0xFF].
inline LaneRegisters laneByte(LaneRegisters r, Lanes bytes, const NibbleMap<2>& rule) {
    const Lanes x = xorLanes(r.low, bytes);
    const Lanes low = lowNibbles(x);
    const Lanes high = highNibbles(x);
    return {xorLanes(r.high, xorLanes(lookup(lanesOf(rule.low[0]), low), lookup(lanesOf(rule.low[1]), high))),
            xorLanes(lookup(lanesOf(rule.high[0]), low), lookup(lanesOf(rule.high[1]), high))};
}

// Every lane's register through the map (all four of its nibbles).
inline LaneRegisters mapLanes(LaneRegisters r, const NibbleMap<4>& map) {
    const Lanes n0 = lowNibbles(r.low);
    const Lanes n1 = highNibbles(r.low);
    const Lanes n2 = lowNibbles(r.high);
    const Lanes n3 = highNibbles(r.high);
    return {xorLanes(xorLanes(lookup(lanesOf(map.low[0]), n0), lookup(lanesOf(map.low[1]), n1)),
                     xorLanes(lookup(lanesOf(map.low[2]), n2), lookup(lanesOf(map.low[3]), n3))),
            xorLanes(xorLanes(lookup(lanesOf(map.high[0]), n0), lookup(lanesOf(map.high[1]), n1)),
                     xorLanes(lookup(lanesOf(map.high[2]), n2), lookup(lanesOf(map.high[3]), n3)))};
}

uint16_t crc16Lanes(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    const size_t blocks = count / LANE_BLOCK;
    if (blocks == 0) return crc16Sliced(crcValue, count, data);
    uint8_t start[2][LANES] = {};
    start[0][0] = static_cast<uint8_t>(crcValue);
    start[1][0] = static_cast<uint8_t>(crcValue >> 8);
    LaneRegisters r{lanesOf(start[0]), lanesOf(start[1])};
    for (size_t block = 0; block < blocks; ++block) {
        if (block != 0) r = mapLanes(r, laneTables.skipOthers);
        Lanes rows[LANES];
#pragma GCC unroll 16
        for (unsigned i = 0; i < LANES; ++i) rows[i] = loadLanes(data + block * LANE_BLOCK + i * LANES);
        transpose(rows);
#pragma GCC unroll 16
        for (const Lanes& column : rows) r = laneByte(r, column, laneTables.byteRule);
    }
    // Lane i's register, moved on past the 15 - i stripes after its own.
    uint8_t low[LANES];
    uint8_t high[LANES];
    storeLanes(low, r.low);
    storeLanes(high, r.high);
    uint16_t whole = 0;
    for (unsigned i = 0; i < LANES; ++i) whole = static_cast<uint16_t>(skip16(whole) ^ low[i] ^ high[i] << 8);
    const size_t done = blocks * LANE_BLOCK;
    return crc16Sliced(whole, static_cast<uint16_t>(count - done), data + done);
}

}  // namespace

#if !defined(__x86_64__)

namespace {

// The browser's module takes the lanes in its SIMD registers; any other host
// sixteen bytes a step.
#if defined(__wasm_simd128__)
constexpr Crc16Form CHOSEN_FORM = Crc16Form::LANES;
#else
constexpr Crc16Form CHOSEN_FORM = Crc16Form::SLICED;
#endif

}  // namespace

uint16_t crc16UpdateAs(Crc16Form form, uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    switch (form) {
    case Crc16Form::LANES:
        return crc16Lanes(crcValue, count, data);
    case Crc16Form::SLICED:
        return crc16Sliced(crcValue, count, data);
    default:
        return crc16Bytes(crcValue, count, data);
    }
}

uint16_t crc16Update(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    return crc16UpdateAs(CHOSEN_FORM, crcValue, count, data);
}

bool crc16FormAvailable(Crc16Form form) {
    return form == Crc16Form::TABLE || form == Crc16Form::SLICED || form == Crc16Form::LANES;
}

Crc16Form crc16ChosenForm() { return CHOSEN_FORM; }

#else  // the x86-64 host

#include <cpuid.h>
#include <immintrin.h>

namespace {

// Whole blocks are folded with carry-less multiplication. The bytes of a
// block, as a polynomial, are taken in the CRC's own reflected order: bit 0
// of the first byte is the highest power. A 128-bit block B followed, D
// bits later, by more data adds B * x^D to the message, and that is the
// same modulo the polynomial as lo(B) * (x^(64+D) mod P) + hi(B) * (x^D mod
// P), a value of 80 bits at most: two multiplications fold B into the block
// D bits on. What is left at the end, one block of 16 bytes, has the same
// CRC as everything folded into it, and the byte rule takes it and the
// tail. The running value enters as a XOR on the first two bytes.

// x^n modulo P(x) = x^16 + x^15 + x^2 + 1, bit i standing for x^i.
constexpr uint32_t powerModulo(unsigned n) {
    uint32_t value = 1;
    for (unsigned i = 0; i < n; ++i) {
        value <<= 1;
        if (value & 0x10000) value ^= 0x18005;
    }
    return value;
}

// The factor that moves a 64-bit half n bits on, in the reflected order of
// a 64-bit lane. A product of two reflected lanes stands one power lower
// than the product of the polynomials, so the factor is x^(n-1).
constexpr uint64_t foldFactor(unsigned n) {
    const uint32_t value = powerModulo(n - 1);
    uint64_t reflected = 0;
    for (unsigned power = 0; power < 16; ++power)
        if ((value >> power) & 1) reflected |= uint64_t{1} << (63 - power);
    return reflected;
}

constexpr unsigned BLOCK = 16;

// The factors for a fold D bits on: low half by x^(64+D), high half by x^D.
struct FoldFactors {
    uint64_t low;
    uint64_t high;
};
constexpr FoldFactors factorsFor(unsigned distanceBits) {
    return {foldFactor(64 + distanceBits), foldFactor(distanceBits)};
}

constexpr FoldFactors NEXT_BLOCK = factorsFor(8 * BLOCK);

__attribute__((target("pclmul,sse2"))) inline __m128i factors128(FoldFactors factors) {
    return _mm_set_epi64x(static_cast<long long>(factors.high), static_cast<long long>(factors.low));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold128(__m128i value, __m128i factors, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(value, factors, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load128(dos::FarPtr<const uint8_t> data) {
    __m128i value;
    dos::farLoad(value, data);
    return value;
}

// The last folded block through the byte rule, then the bytes behind it.
__attribute__((target("pclmul,sse2"))) uint16_t finishFolded(__m128i value, uint16_t count,
                                                            dos::FarPtr<const uint8_t> rest) {
    uint8_t block[BLOCK];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), value);
    return crc16Bytes(crc16Bytes(0, BLOCK, dos::FarPtr<const uint8_t>(block)), count, rest);
}

// From value, the data up to data's end folded in one block at a time; at
// least one block has been taken into value already.
__attribute__((target("pclmul,sse2"))) uint16_t foldBlocks(__m128i value, uint16_t count,
                                                          dos::FarPtr<const uint8_t> data) {
    const __m128i next = factors128(NEXT_BLOCK);
    size_t done = 0;
    for (; count - done >= BLOCK; done += BLOCK) value = fold128(value, next, load128(data + done));
    return finishFolded(value, static_cast<uint16_t>(count - done), data + done);
}

// Four blocks in flight, 64 bytes a step, so that the multiplier's latency
// is covered; SSE2 and PCLMULQDQ only.
constexpr unsigned LANES_128 = 4;
constexpr unsigned SPAN_128 = LANES_128 * BLOCK;

__attribute__((target("pclmul,sse2"))) uint16_t crc16Fold128(uint16_t crcValue, uint16_t count,
                                                            dos::FarPtr<const uint8_t> data) {
    if (count < 2 * BLOCK) return crc16Bytes(crcValue, count, data);
    const __m128i start = _mm_cvtsi32_si128(crcValue);
    if (count < 2 * SPAN_128)
        return foldBlocks(_mm_xor_si128(load128(data), start), static_cast<uint16_t>(count - BLOCK), data + BLOCK);
    __m128i lane[LANES_128];
    for (unsigned i = 0; i < LANES_128; ++i) lane[i] = load128(data + i * BLOCK);
    lane[0] = _mm_xor_si128(lane[0], start);
    const __m128i span = factors128(factorsFor(8 * SPAN_128));
    size_t done = SPAN_128;
    for (; count - done >= SPAN_128; done += SPAN_128)
        for (unsigned i = 0; i < LANES_128; ++i) lane[i] = fold128(lane[i], span, load128(data + done + i * BLOCK));
    const __m128i next = factors128(NEXT_BLOCK);
    __m128i value = lane[0];
    for (unsigned i = 1; i < LANES_128; ++i) value = fold128(value, next, lane[i]);
    return foldBlocks(value, static_cast<uint16_t>(count - done), data + done);
}

// The 512-bit form: four lanes of four blocks, 256 bytes a step.
constexpr unsigned WIDE = 64;
constexpr unsigned LANES_512 = 4;
constexpr unsigned SPAN_512 = LANES_512 * WIDE;

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i factors512(FoldFactors factors) {
    const auto low = static_cast<long long>(factors.low);
    const auto high = static_cast<long long>(factors.high);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i fold512(__m512i value, __m512i factors, __m512i next) {
    const __m512i low = _mm512_clmulepi64_epi128(value, factors, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(value, factors, 0x11);
    return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // three-way XOR
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i load512(dos::FarPtr<const uint8_t> data) {
    __m512i value;
    dos::farLoad(value, data);
    return value;
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) uint16_t crc16Fold512(uint16_t crcValue, uint16_t count,
                                                                  dos::FarPtr<const uint8_t> data) {
    if (count < 2 * SPAN_512) return crc16Fold128(crcValue, count, data);
    __m512i lane[LANES_512];
    for (unsigned i = 0; i < LANES_512; ++i) lane[i] = load512(data + i * WIDE);
    lane[0] = _mm512_xor_si512(lane[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(crcValue)));
    const __m512i span = factors512(factorsFor(8 * SPAN_512));
    size_t done = SPAN_512;
    for (; count - done >= SPAN_512; done += SPAN_512)
        for (unsigned i = 0; i < LANES_512; ++i) lane[i] = fold512(lane[i], span, load512(data + done + i * WIDE));
    // The lanes into one, then its four blocks into one.
    const __m512i nextWide = factors512(factorsFor(8 * WIDE));
    __m512i wide = lane[0];
    for (unsigned i = 1; i < LANES_512; ++i) wide = fold512(wide, nextWide, lane[i]);
    uint8_t blocks[WIDE];
    _mm512_storeu_si512(blocks, wide);
    const __m128i next = factors128(NEXT_BLOCK);
    const dos::FarPtr<const uint8_t> folded(blocks);
    __m128i value = load128(folded);
    for (unsigned i = 1; i < WIDE / BLOCK; ++i) value = fold128(value, next, load128(folded + i * BLOCK));
    // The upper halves of the vector registers are left clean, as the ABI
    // asks, so that SSE code after this call runs at full speed.
    _mm256_zeroupper();
    return foldBlocks(value, static_cast<uint16_t>(count - done), data + done);
}

using Kernel = uint16_t (*)(uint16_t, uint16_t, dos::FarPtr<const uint8_t>);

bool hasFold128() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
}

// AVX-512 and VPCLMULQDQ, and an operating system that saves the vector
// registers' upper parts and the mask registers (XCR0 bits 1, 2 and 5 to 7).
bool hasFold512() {
    unsigned a, b, c, d;
    if (!hasFold128() || !__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_AVX512F) == 0 || (c & bit_VPCLMULQDQ) == 0) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned ZMM_STATE = 0xE6;
    return (low & ZMM_STATE) == ZMM_STATE;
}

// A processor without PCLMULQDQ (none made since about 2011) takes the
// table, one lookup a byte.
Crc16Form chooseForm() {
    if (hasFold512()) return Crc16Form::FOLD_512;
    if (hasFold128()) return Crc16Form::FOLD_128;
    return Crc16Form::TABLE;
}

// The kernel of a form chooseForm may give: only these, so that a program
// that calls crc16Update alone (the stub) carries no other.
Kernel choosableKernel(Crc16Form form) {
    switch (form) {
    case Crc16Form::FOLD_512:
        return crc16Fold512;
    case Crc16Form::FOLD_128:
        return crc16Fold128;
    default:
        return crc16Bytes;
    }
}

Kernel kernelFor(Crc16Form form) {
    if (form == Crc16Form::LANES) return crc16Lanes;
    if (form == Crc16Form::SLICED) return crc16Sliced;
    return choosableKernel(form);
}

// Chosen once, when the program starts (no static initialiser computes a CRC).
const Crc16Form chosenForm = chooseForm();
const Kernel chosenKernel = choosableKernel(chosenForm);

}  // namespace

uint16_t crc16Update(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    return chosenKernel(crcValue, count, data);
}

bool crc16FormAvailable(Crc16Form form) {
    switch (form) {
    case Crc16Form::FOLD_512:
        return hasFold512();
    case Crc16Form::FOLD_128:
        return hasFold128();
    case Crc16Form::LANES:
    case Crc16Form::SLICED:
    case Crc16Form::TABLE:
        break;
    }
    return true;
}

uint16_t crc16UpdateAs(Crc16Form form, uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data) {
    return kernelFor(form)(crcValue, count, data);
}

Crc16Form crc16ChosenForm() { return chosenForm; }

#endif  // the x86-64 host
#endif  // the real-mode build

uint16_t crc16Update(uint16_t crcValue, uint16_t count, const uint8_t* data) {
    return crc16Update(crcValue, count, dos::FarPtr<const uint8_t>(data));
}
