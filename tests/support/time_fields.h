// Time values made from local fields in a platform zone, for tests of what
// is written from them.
#ifndef TESTS_SUPPORT_TIME_FIELDS_H
#define TESTS_SUPPORT_TIME_FIELDS_H

#include <gtest/gtest.h>

#include <cstring>

#include "platform/timedate.h"

// The value whose local time in the platform zone (as the platform writes
// zones: hours west of Greenwich, quarter hours in the hundreds), with or
// without daylight saving, is the given fields.
inline TIMEDATE TimeDateAt(int year, int month, int day, int hour, int minute, int second, int zone, int dst) {
    TIME t;
    std::memset(&t, 0, sizeof t);
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.zone = zone;
    t.dst = dst;
    EXPECT_FALSE(TimeLocalToGM(&t)) << year << "-" << month << "-" << day << " zone " << zone;
    return t.GM;
}

#endif
