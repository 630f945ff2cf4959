#pragma once
// The CRC-16 of a member's expanded bytes: reflected, polynomial 0x8005,
// initial value 0, no final XOR. crc16Update is the one function that the
// stub, the packer, the tool and the tests call. On an x86-64 host it folds
// whole blocks with carry-less multiplication where the processor has it
// (the 512-bit form where it has that), chosen once at start-up, and takes
// short pieces and the tail with the table, as it takes everything where the
// processor has no carry-less multiplication; the browser's module runs sixteen
// lanes in its SIMD registers; any other host takes sixteen bytes a step
// through tables made from the byte table; the real-mode build keeps the
// table alone, one lookup a byte.

#include <stdint.h>

#include "dos/far_ptr.h"

constexpr uint16_t CRC16_TABLE_SIZE = 256;

extern const uint16_t CRC16_TABLE[CRC16_TABLE_SIZE];

inline uint16_t crc16Byte(uint16_t crcValue, uint8_t byte) {
    return static_cast<uint16_t>((crcValue >> 8) ^ CRC16_TABLE[(crcValue ^ byte) & 0xFF]);
}

// The running value after count more bytes from data; a count of 0 returns
// crcValue unchanged.
uint16_t crc16Update(uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data);
// The same over the program's own memory (the packer's and the tool's buffers).
uint16_t crc16Update(uint16_t crcValue, uint16_t count, const uint8_t* data);

#if !defined(SFX_DOS16)
// The ways the host can take the bytes, for the tests and the benches that
// hold each of them to the table.
enum class Crc16Form {
    TABLE,     // one lookup a byte
    SLICED,    // sixteen lookups in tables made from the byte table, 16 bytes a step
    LANES,     // sixteen stripes of a 256-byte block at once, by nibble lookups (the
               // browser's module, in its SIMD registers; elsewhere in memory, for the tests)
    FOLD_128,  // PCLMULQDQ, 64 bytes a step
    FOLD_512,  // VPCLMULQDQ over 512-bit registers, 256 bytes a step
};
// Whether this processor (and operating system) can run form.
bool crc16FormAvailable(Crc16Form form);
// crc16Update by the given form, which must be available.
uint16_t crc16UpdateAs(Crc16Form form, uint16_t crcValue, uint16_t count, dos::FarPtr<const uint8_t> data);
// The form crc16Update uses.
Crc16Form crc16ChosenForm();
#endif
