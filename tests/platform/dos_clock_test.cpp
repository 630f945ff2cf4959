// The one DOS clock of both programs: local times on both sides of a change
// to and from summer time, the hour the clock skips and the hour it shows
// twice, read by the same rule whatever the C library's mktime does; and the
// words made from host times.
#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/host/dos_clock.h"

namespace {

constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

class DosClock : public testing::Test {
protected:
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    static void useTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
};

// Zones as rules, so that the test needs no time zone files.
constexpr char NEW_YORK[] = "EST5EDT,M3.2.0,M11.1.0";       // 2021: forward 14 March, back 7 November, at 2:00
constexpr char SYDNEY[] = "AEST-10AEDT,M10.1.0,M4.1.0/3";   // 2021: back 4 April at 3:00, forward 3 October at 2:00

TEST_F(DosClock, LocalTimesAroundSummerTimeChanges) {
    struct Case {
        const char* what;
        const char* zone;
        uint16_t date, time;
        time_t expected;
    };
    const Case cases[] = {
        {"before the skipped hour", NEW_YORK, dosDate(2021, 3, 14), dosTime(1, 59, 58), 1615705198},   // 06:59:58 UTC
        {"in the skipped hour: read with summer time, an hour back on the clock", NEW_YORK, dosDate(2021, 3, 14),
         dosTime(2, 30, 0), 1615703400},                                                                 // 06:30 UTC
        {"after the skipped hour", NEW_YORK, dosDate(2021, 3, 14), dosTime(3, 0, 0), 1615705200},      // 07:00 UTC
        {"before the repeated hour", NEW_YORK, dosDate(2021, 11, 7), dosTime(0, 59, 58), 1636261198},  // 04:59:58 UTC
        {"in the repeated hour: its first time, summer time", NEW_YORK, dosDate(2021, 11, 7), dosTime(1, 30, 0),
         1636263000},                                                                                    // 05:30 UTC
        {"after the repeated hour", NEW_YORK, dosDate(2021, 11, 7), dosTime(2, 0, 0), 1636268400},     // 07:00 UTC
        {"southern summer, in the repeated hour", SYDNEY, dosDate(2021, 4, 4), dosTime(2, 30, 0),
         1617463800},                                                                                    // 15:30 UTC the day before
        {"southern spring, in the skipped hour", SYDNEY, dosDate(2021, 10, 3), dosTime(2, 30, 0),
         1633188600},                                                                                    // 15:30 UTC the day before
        {"southern winter", SYDNEY, dosDate(2021, 7, 1), dosTime(12, 0, 0), 1625104800},               // 02:00 UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.zone);
        useTimeZone(c.zone);
        time_t when = 0;
        ASSERT_TRUE(host::timeFromDosStamp(host::DosStamp{c.date, c.time}, when));
        EXPECT_EQ(when, c.expected);
    }
}

TEST_F(DosClock, WordsFromHostTimesOnBothSidesOfAChange) {
    struct Case {
        time_t when;
        uint16_t date, time;
    };
    useTimeZone(NEW_YORK);
    const Case cases[] = {
        {1615705199, dosDate(2021, 3, 14), dosTime(1, 59, 58)},  // the last second of standard time: odd, rounded down
        {1615705200, dosDate(2021, 3, 14), dosTime(3, 0, 0)},    // the first of summer time
        {1636263000, dosDate(2021, 11, 7), dosTime(1, 30, 0)},   // the first 1:30
        {1636266600, dosDate(2021, 11, 7), dosTime(1, 30, 0)},   // the second 1:30
        {0, dosDate(1980, 1, 1), dosTime(0, 0, 0)},              // before 1980
        {4354819199 + 6 * 3600, dosDate(2107, 12, 31), dosTime(23, 59, 58)},  // after 2107
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const host::DosStamp stamp = host::dosStampFromTime(c.when);
        EXPECT_EQ(stamp.date, c.date);
        EXPECT_EQ(stamp.time, c.time);
    }
}

TEST_F(DosClock, WordsThatNameNoMomentAndTheirText) {
    time_t when = 12345;
    EXPECT_FALSE(host::timeFromDosStamp(host::DosStamp{dosDate(2021, 2, 29), dosTime(1, 0, 0)}, when));
    EXPECT_FALSE(host::timeFromDosStamp(host::DosStamp{dosDate(2021, 3, 1), dosTime(24, 0, 0)}, when));
    EXPECT_FALSE(host::timeFromDosStamp(host::DosStamp{dosDate(2021, 0, 1), dosTime(1, 0, 0)}, when));
    EXPECT_EQ(when, 12345);
    char date[host::DOS_DATE_TEXT_SIZE];
    char time[host::DOS_TIME_TEXT_SIZE];
    host::formatDosDate(dosDate(2107, 12, 31), date);
    host::formatDosTime(dosTime(23, 59, 58), time);
    EXPECT_STREQ(date, "2107-12-31");
    EXPECT_STREQ(time, "23:59:58");
    host::formatDosDate(0xFFFF, date);  // the fields as they stand
    host::formatDosTime(0xFFFF, time);
    EXPECT_STREQ(date, "2107-15-31");
    EXPECT_STREQ(time, "31:63:62");
}

}  // namespace
