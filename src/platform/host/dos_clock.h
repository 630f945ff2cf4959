#pragma once
// The DOS clock on the host: DOS date and time words, as member headers and
// directory entries keep them, to and from host times, and as text. The one
// conversion of both programs: the host layer's 5701h and find-first, and
// sfxkit's create, list and extract.
//
//   date: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day
//   time: bits 15-11 hour, bits 10-5 minute, bits 4-0 seconds / 2
//
// Both directions use local time, as DOS does. A local time that the clock
// skips (the hour lost when summer time starts) is read with the offset that
// follows the change, so 02:30 on such a morning names the moment the clock
// showed as 01:30 before it went forward; a local time that the clock shows
// twice (the hour repeated when summer time ends) names the first of the two.
// The rule does not depend on the C library's mktime, which differs between
// the libraries the two programs are linked against.

#include <stdint.h>
#include <time.h>

namespace host {

struct DosStamp {
    uint16_t date;
    uint16_t time;
};

// Times before 1 January 1980 become 1980-01-01 00:00:00, times after 2107
// become 2107-12-31 23:59:58: the years a DOS date can hold. A DOS time has a
// resolution of two seconds: odd seconds are rounded down, a leap second
// becomes 58.
DosStamp dosStampFromTime(time_t when);

// The host time the words name, read as local time by the rule above; false
// when they name no moment (month 0, 30 February, hour 24, ...).
bool timeFromDosStamp(DosStamp stamp, time_t& when);

// Sets an open file's modification and access time to the moment the words
// name. NO_MOMENT leaves the file's times as they are; FAILED leaves the
// reason in errno.
enum class StampResult : uint8_t { SET, NO_MOMENT, FAILED };
StampResult stampFile(int fd, DosStamp stamp);

// "2024-03-01" and "12:34:56", the fields as they stand even when invalid:
// 11 and 9 bytes with the terminating NUL.
constexpr size_t DOS_DATE_TEXT_SIZE = 11;
constexpr size_t DOS_TIME_TEXT_SIZE = 9;
void formatDosDate(uint16_t date, char* text);
void formatDosTime(uint16_t time, char* text);

}  // namespace host
