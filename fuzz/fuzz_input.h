#pragma once
// What every fuzz target shares: the check that ends a run as a crash, and
// the layout of the bytes that the decoder and round-trip targets are given:
//
//   settings   a fixed number of bytes, each target says what they choose
//   plan       one length byte (its low 5 bits: 0 to 31), then that many
//              bytes that divide input and output space (see Division)
//   payload    the rest: the packed stream, or the data to pack
//
// Missing bytes read as 0, so every input is usable.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace fuzzing {

// A broken promise ends the run with __builtin_trap, which libFuzzer reports
// as a crash and keeps the input of.
inline void require(bool promise) {
    if (!promise) __builtin_trap();
}

// Puts the run's bytes into the file at path, for targets that read a file.
inline void writeInputFile(const char* path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path, "wb");
    require(file != nullptr);
    require(size == 0 || fwrite(data, 1, size, file) == size);
    require(fclose(file) == 0);
}

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t setting() { return position_ < size_ ? data_[position_++] : 0; }

    std::vector<uint8_t> plan() {
        const size_t length = setting() & 0x1Fu;
        return take(length);
    }

    std::vector<uint8_t> payload() { return take(size_ - position_); }

private:
    std::vector<uint8_t> take(size_t count) {
        const size_t available = position_ < size_ ? size_ - position_ : 0;
        const size_t n = count < available ? count : available;
        std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + n);
        position_ += n;
        return bytes;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzzing
