#include "cli/methods.h"

#include "archive/records.h"

namespace cli {

namespace {

struct NamedMethod {
    const char* name;
    uint8_t method;
};

const NamedMethod NAMED_METHODS[] = {
    {"stored", METHOD_STORED},       {"rle", METHOD_RUNLENGTH},       {"lzw8", METHOD_LZW_RUNLENGTH},
    {"lzw9", METHOD_LZW13},          {"adaptive", METHOD_ADAPTIVE},
};

}  // namespace

const char METHOD_NAMES[] = "stored, rle, lzw8, lzw9, adaptive or best";

std::string methodName(uint8_t method) {
    for (const NamedMethod& named : NAMED_METHODS)
        if (named.method == method) return named.name;
    return "method " + std::to_string(method);
}

std::optional<uint8_t> methodFromName(const std::string& name) {
    for (const NamedMethod& named : NAMED_METHODS)
        if (name == named.name) return named.method;
    return std::nullopt;
}

}  // namespace cli
