#pragma once
// Archives and the console lines the stub shows for them, shared by the fault
// and the limit tests: members made from their expanded bytes, the banner,
// the closing lines, and the absolute place of an archive byte in the
// self-extracting file.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "extract/crc16.h"
#include "pack/record_writer.h"
#include "pack/run_length_encoder.h"
#include "support/test_support.h"

namespace sfxtest {

constexpr uint16_t PLAN_DATE = 0x52CF;  // 2021-06-15
constexpr uint16_t PLAN_TIME = 0x6DAF;  // 13:45:30

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A member record of the given method whose data is already packed; the CRC
// and the expanded size are those of content.
inline Bytes memberRecord(uint8_t method, const std::string& name, const Bytes& packed, const Bytes& content) {
    Bytes record;
    pack::appendMember(record,
                       pack::makeHeader(method, name, static_cast<uint32_t>(packed.size()), PLAN_DATE, PLAN_TIME,
                                        pack::crc16Of(content), static_cast<uint32_t>(content.size())),
                       packed);
    return record;
}

inline Bytes storedMember(const std::string& name, const Bytes& content) {
    return memberRecord(2, name, content, content);
}

inline Bytes runLengthMember(const std::string& name, const Bytes& content) {
    return memberRecord(3, name, pack::runLengthEncode(content), content);
}

inline Bytes commentRecord(std::string_view text) {
    Bytes record;
    pack::appendComment(record, text);
    return record;
}

inline const Bytes END_RECORD = {0x1A, 0x00};

inline std::string cells(int count) { return std::string(static_cast<size_t>(count), '\xDB'); }

inline std::string backspaces(int count) { return std::string(static_cast<size_t>(count), '\b'); }

// The files in dir, sorted by name.
inline std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The self-extracting file made with the test copy of the stub is that stub
// followed by the archive: archive byte offset lies at this place of the file.
inline uint64_t fileOffsetOf(uint64_t archiveOffset) { return fs::file_size(testStubPath()) + archiveOffset; }

// The fault setting, read by the test copy of the stub only (testStubPath).
inline std::pair<std::string, std::string> faultSetting(const std::string& setting) {
    return {"SFXSTUB_FAULT", setting};
}

}  // namespace sfxtest
