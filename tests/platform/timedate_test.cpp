// Time values: the settable clock, zones, local fields and text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace {

class TimeDateTest : public ::testing::Test {
protected:
    // The set clock and zone outlast a test, so they are cleared here for the tests that follow,
    // even when an ASSERT ended this one early.
    void TearDown() override {
        PlatformTestClearClock();
        PlatformTestClearTimeZone();
    }
    // Builds the result from the returned length, so a wrong length fails the comparison even if
    // the buffer holds the right text.
    std::string Text(const TIMEDATE& td, const TFMT* format = nullptr) {
        char buffer[80];
        WORD length = 0;
        EXPECT_EQ(ConvertTIMEDATEToText(nullptr, format, &td, buffer, sizeof buffer, &length), NOERROR);
        return std::string(buffer, length);
    }
};

const long long k20260105_140503 = 1767621903;  // 2026-01-05 14:05:03 GMT, a Monday

TEST_F(TimeDateTest, ClockAndZoneGiveLocalFields) {
    // Zones count hours west of GMT, so a positive zone is subtracted. Minutes are added as
    // hundreds: -3005 is 30 * 100 + 5 with the sign for east, which turns 14:05 into 19:35. With
    // -11, 14:05 becomes 25:05, or 01:05 on the next day.
    struct Case {
        int zone, dst;
        int day, hour, minute;
        const char* text;
    } cases[] = {
        {0, 0, 5, 14, 5, "01/05/2026 02:05:03 PM"},
        {5, 0, 5, 9, 5, "01/05/2026 09:05:03 AM"},       // 5 hours west
        {5, 1, 5, 10, 5, "01/05/2026 10:05:03 AM"},      // daylight saving in force
        {-3005, 0, 5, 19, 35, "01/05/2026 07:35:03 PM"}, // 5 hours 30 minutes east
        {-11, 0, 6, 1, 5, "01/06/2026 01:05:03 AM"},     // past midnight
        {10, 0, 5, 4, 5, "01/05/2026 04:05:03 AM"},
    };
    for (const Case& c : cases) {
        PlatformTestSetClock(k20260105_140503, 7);
        PlatformTestSetTimeZone(c.zone, c.dst);
        TIMEDATE now;
        OSCurrentTIMEDATE(&now);
        // Hundredths of a second since midnight GMT: 50703 seconds and 7 hundredths give 5070307,
        // whatever the local zone.
        EXPECT_EQ(now.Innards[0], (14 * 3600 + 5 * 60 + 3) * 100u + 7);
        // The low 24 bits hold the day number, which grows by one each day; the mask leaves out
        // the top byte.
        EXPECT_EQ(now.Innards[1] & 0xFFFFFF, 2461046u);
        TIME t = {};
        t.GM = now;
        ASSERT_FALSE(TimeGMToLocal(&t));
        EXPECT_EQ(t.zone, c.zone);
        EXPECT_EQ(t.dst, c.dst);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, 3);
        EXPECT_EQ(t.year, 2026);
        // Weekdays count from 1 for Sunday, so Monday the 5th is 2, and the zone that passes
        // midnight gives 3.
        EXPECT_EQ(t.weekday, c.day == 5 ? 2 : 3);
        EXPECT_EQ(Text(now), c.text) << c.zone;
        // Back again from the local fields.
        TIME back = t;
        // Cleared so that the value can only come from the local fields, together with the zone
        // and dst kept in the copy.
        back.GM = {{0, 0}};
        ASSERT_FALSE(TimeLocalToGM(&back));
        EXPECT_EQ(back.GM.Innards[0], now.Innards[0]);
        EXPECT_EQ(back.GM.Innards[1], now.Innards[1]);
        int zone = 99, dst = 99;
        OSCurrentTimeZone(&zone, &dst);
        EXPECT_EQ(zone, c.zone);
        EXPECT_EQ(dst, c.dst);
    }
}

TEST_F(TimeDateTest, TextOfPartsPairsAndBadValues) {
    PlatformTestSetTimeZone(0, 0);
    // ALLDAY stands for no time and ANYDAY for no date; the text leaves out the part that is
    // missing.
    TIMEDATE dateOnly = {{ALLDAY, 2461046}};
    EXPECT_EQ(Text(dateOnly), "01/05/2026");
    TIMEDATE timeOnly = {{(9 * 3600) * 100, ANYDAY}};
    EXPECT_EQ(Text(timeOnly), "09:00:00 AM");
    TIMEDATE full = {{0, 2461046}};
    TFMT dateFormat = {0, 0, 0, TSFMT_DATE};
    EXPECT_EQ(Text(full, &dateFormat), "01/05/2026");
    EXPECT_EQ(Text(full), "01/05/2026 12:00:00 AM");

    TIMEDATE_PAIR pair = {full, {{12 * 3600 * 100, 2461047}}};
    char buffer[163];
    WORD length = 0;
    ASSERT_EQ(ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, buffer, sizeof buffer, &length), NOERROR);
    EXPECT_EQ(std::string(buffer, length), "01/05/2026 12:00:00 AM - 01/06/2026 12:00:00 PM");

    // The text needs 22 characters and a NUL. It is refused whole rather than cut, and the buffer
    // is left empty.
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &full, buffer, 10, &length), ERR_TIME_BUFFER_SMALL);
    EXPECT_STREQ(buffer, "");
    TIMEDATE nothing = {{ALLDAY, ANYDAY}};
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &nothing, buffer, sizeof buffer, &length), ERR_TIME_CONVERSION);
    // A day has 24 * 3600 * 100 = 8640000 hundredths, so 9000000 lies past its end.
    TIMEDATE badTicks = {{9000000, 2461046}};
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &badTicks, buffer, sizeof buffer, &length), ERR_TIME_CONVERSION);
    TIME t = {};
    t.GM = badTicks;
    // TRUE means failure here, the reverse of what a caller might expect.
    EXPECT_TRUE(TimeGMToLocal(&t));
}

TEST_F(TimeDateTest, FieldsOutOfRangeAreRefused) {
    // The dates test month lengths and leap years: 29 February passes in 2024 but not in 2026.
    // Zone 13 is too far west, and 6005 would mean 60 minutes, which should have been another
    // hour. INT_MIN has no positive counterpart in an int, so splitting a zone must not depend on
    // negating it.
    struct Case {
        int year, month, day, zone;
        BOOL badDate, badZone;
    } cases[] = {
        {2026, 13, 1, 0, TRUE, FALSE},     {2026, 2, 29, 0, TRUE, FALSE},   {2024, 2, 29, 0, FALSE, FALSE},
        {2026, 4, 31, 0, TRUE, FALSE},     {2026, 12, 31, 0, FALSE, FALSE}, {2026, 1, 5, 13, FALSE, TRUE},
        {2026, 1, 5, -3005, FALSE, FALSE}, {2026, 1, 5, 6005, FALSE, TRUE}, {2026, 1, 5, INT_MIN, FALSE, TRUE},
    };
    for (const Case& c : cases) {
        TIME local = {};
        local.year = c.year;
        local.month = c.month;
        local.day = c.day;
        local.zone = c.zone;
        EXPECT_EQ(TimeLocalToGM(&local), static_cast<BOOL>(c.badDate || c.badZone))
            << c.year << "-" << c.month << "-" << c.day << " zone " << c.zone;
        // The zone of the fields is checked on the way back too.
        TIME gm = {};
        gm.GM = {{0, 2461046}};
        gm.zone = c.zone;
        // The zone comes from the struct, not from the one set for the process. The GM date is
        // valid in each case, so only badZone decides the result.
        EXPECT_EQ(TimeGMToLocalZone(&gm), c.badZone) << c.zone;
    }
}

}  // namespace
