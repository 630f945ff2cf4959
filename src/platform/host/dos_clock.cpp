#include "platform/host/dos_clock.h"

#include <sys/stat.h>

namespace {

constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;
constexpr int64_t SECONDS_PER_DAY = 86400;

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields fieldsOf(host::DosStamp stamp) {
    return {DOS_FIRST_YEAR + (stamp.date >> 9), (stamp.date >> 5) & 0x0F, stamp.date & 0x1F,
            stamp.time >> 11,                   (stamp.time >> 5) & 0x3F, (stamp.time & 0x1F) * 2};
}

host::DosStamp stampOf(const Fields& f) {
    return {static_cast<uint16_t>(((f.year - DOS_FIRST_YEAR) << 9) | (f.month << 5) | f.day),
            static_cast<uint16_t>((f.hour << 11) | (f.minute << 5) | (f.second / 2))};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return DAYS[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t daysSinceEpoch(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;  // the years here are never negative
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
}

// The local clock's offset east of UTC at a moment, in seconds.
bool offsetAt(int64_t moment, long& offset) {
    const time_t when = static_cast<time_t>(moment);
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

void putDigits(char* text, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "first-second-third": first in firstDigits digits, the others in two, and
// the NUL.
void putThreeFields(char* text, int first, int firstDigits, char separator, int second, int third) {
    putDigits(text, first, firstDigits);
    text += firstDigits;
    const int rest[2] = {second, third};
    for (const int field : rest) {
        *text++ = separator;
        putDigits(text, field, 2);
        text += 2;
    }
    *text = '\0';
}

}  // namespace

namespace host {

DosStamp dosStampFromTime(time_t when) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < DOS_FIRST_YEAR)
        return stampOf({DOS_FIRST_YEAR, 1, 1, 0, 0, 0});
    if (local.tm_year + 1900 > DOS_LAST_YEAR) return stampOf({DOS_LAST_YEAR, 12, 31, 23, 59, 58});
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return stampOf({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second});
}

bool timeFromDosStamp(DosStamp stamp, time_t& when) {
    const Fields f = fieldsOf(stamp);
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return false;
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
    // The clock's reading as if it were UTC; the moment is that less the
    // offset in force. The offset two days before is in force before any
    // change near the reading (no zone's offset is a day and more away from
    // UTC, and no zone changes twice in two days). Read with it, the
    // reading lands before the change or after it; after it, the offset
    // that follows the change applies instead.
    const int64_t reading =
        daysSinceEpoch(f.year, f.month, f.day) * SECONDS_PER_DAY + f.hour * 3600 + f.minute * 60 + f.second;
    long before = 0;
    if (!offsetAt(reading - 2 * SECONDS_PER_DAY, before)) return false;
    long after = 0;
    if (!offsetAt(reading - before, after)) return false;
    when = static_cast<time_t>(reading - after);
    return true;
}

StampResult stampFile(int fd, DosStamp stamp) {
    time_t when = 0;
    if (!timeFromDosStamp(stamp, when)) return StampResult::NO_MOMENT;
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fd, times) == 0 ? StampResult::SET : StampResult::FAILED;
}

void formatDosDate(uint16_t date, char* text) {
    const Fields f = fieldsOf({date, 0});
    putThreeFields(text, f.year, 4, '-', f.month, f.day);
}

void formatDosTime(uint16_t time, char* text) {
    const Fields f = fieldsOf({0, time});
    putThreeFields(text, f.hour, 2, ':', f.minute, f.second);
}

}  // namespace host
