/*
 * Translates method numbers to names and back by searching the one method table, so parsing,
 * listings and messages spell a method alike.
 */
#include "cli/methods.h"

#include "extract/method_table.h"

namespace cli {

std::string methodNameList() {
    std::string list;
    for (uint16_t i = 0; i < METHOD_COUNT; ++i) list += std::string(i == 0 ? "" : ", ") + METHOD_TABLE[i].name;
    return list + " or best";
}

std::string methodName(uint8_t method) {
    if (const MethodEntry* entry = findMethod(method)) return entry->name;
    return "method " + std::to_string(method);
}

std::optional<uint8_t> methodFromName(const std::string& name) {
    // The match is exact: "lzw8" is found, "LZW8" is not.
    for (uint16_t i = 0; i < METHOD_COUNT; ++i)
        if (name == METHOD_TABLE[i].name) return METHOD_TABLE[i].method;
    return std::nullopt;
}

}  // namespace cli
