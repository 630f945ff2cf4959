/*
 * Converts between host times and packed DOS words, with Fields as the unpacked form in between.
 * Host times outside the DOS years are clamped, while words that name no real moment give nothing.
 * The formatting functions only unpack and print, without that check.
 */
#include "cli/dos_time.h"

#include <cstdio>

namespace cli {

namespace {

constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;

struct Fields {
    int year, month, day, hour, minute, second;
};

// Date 0x5861 unpacks to 44, 3 and 1, which is 2024-03-01.
Fields fieldsOf(DosStamp stamp) {
    return {DOS_FIRST_YEAR + (stamp.date >> 9), (stamp.date >> 5) & 0x0F, stamp.date & 0x1F,
            stamp.time >> 11,                   (stamp.time >> 5) & 0x3F, (stamp.time & 0x1F) * 2};
}

// Masks nothing, so each field must be in range already, or it would spill into its neighbour. An
// odd second is halved downwards: 59 is stored as 29 and reads back as 58.
DosStamp stampOf(const Fields& f) {
    return {static_cast<uint16_t>(((f.year - DOS_FIRST_YEAR) << 9) | (f.month << 5) | f.day),
            static_cast<uint16_t>((f.hour << 11) | (f.minute << 5) | (f.second / 2))};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return DAYS[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

}  // namespace

DosStamp dosStampFromTime(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < DOS_FIRST_YEAR)
        return stampOf({DOS_FIRST_YEAR, 1, 1, 0, 0, 0});
    if (local.tm_year + 1900 > DOS_LAST_YEAR) return stampOf({DOS_LAST_YEAR, 12, 31, 23, 59, 58});
    // A leap second (60) becomes 58, the last the words can hold.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return stampOf({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second});
}

std::optional<std::time_t> timeFromDosStamp(DosStamp stamp) {
    const Fields f = fieldsOf(stamp);
    // The month is tested first because daysInMonth relies on it.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
    // Five bits hold up to 31, so the seconds can unpack to 60 or 62.
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    std::tm local{};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // Lets mktime work out whether summer time applied on that date.
    local.tm_isdst = -1;
    const std::time_t when = mktime(&local);
    // Minus one can only mean failure here, since DOS years start in 1980, long after that moment.
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}

// A zero word prints as "1980-00-00".
std::string formatDosDate(uint16_t date) {
    const Fields f = fieldsOf({date, 0});
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
    return text;
}

std::string formatDosTime(uint16_t time) {
    const Fields f = fieldsOf({0, time});
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.hour, f.minute, f.second);
    return text;
}

}  // namespace cli
