#pragma once
// DOS date and time words, as the member headers keep them, and host times.
//
//   date: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day
//   time: bits 15-11 hour, bits 10-5 minute, bits 4-0 seconds / 2
//
// Both directions use local time, as DOS does. A DOS time has a resolution of
// two seconds: odd seconds are rounded down.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace cli {

struct DosStamp {
    uint16_t date;
    uint16_t time;
};

// Times before 1 January 1980 become 1980-01-01 00:00:00, times after 2107
// become 2107-12-31 23:59:58: the years a DOS date can hold.
DosStamp dosStampFromTime(std::time_t when);

// The host time the words name, read as local time; nothing when they name no
// moment (month 0, 30 February, hour 24, ...).
std::optional<std::time_t> timeFromDosStamp(DosStamp stamp);

// "2024-03-01" and "12:34:56", the fields as they stand even when invalid.
std::string formatDosDate(uint16_t date);
std::string formatDosTime(uint16_t time);

}  // namespace cli
