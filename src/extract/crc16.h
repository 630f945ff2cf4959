#pragma once
// CRC-16/ARC over a member's expanded bytes: initial value 0, no final XOR,
// one table lookup per byte. The stub, the packer and the tool share it.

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
