#pragma once
// The packing methods by name, as the command line and the listings give them.

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The names of the one method table (extract/method_table.h): "stored",
// "rle", "lzw8", "lzw9", "adaptive"; "method N" for the others.
std::string methodName(uint8_t method);

// The method a command-line name stands for; nothing for an unknown name.
std::optional<uint8_t> methodFromName(const std::string& name);

// Every name methodFromName knows, with "best", for messages:
// "stored, rle, lzw8, lzw9, adaptive or best".
std::string methodNameList();

}  // namespace cli
