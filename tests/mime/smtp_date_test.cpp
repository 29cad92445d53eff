// RFC 822 date texts: fields, zero-padded time, the zone in signed minutes
// (never wrapped), partial values refused; values made under TZ and the test
// clock checked against Python's zoneinfo and date parser.
#include "mime/smtp_date.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/db_testing.h"
#include "platform/timedate.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zone_scope.h"
#include "tests/support/time_fields.h"

namespace {


std::string Smtp(const TIMEDATE& value, int* result = nullptr) {
    char out[SMTP_DATE_SIZE];
    std::memset(out, 'x', sizeof out);
    int r = ConvertTIMEDATEToSMTPDate(&value, out);
    if (result) *result = r;
    return out;
}

TEST(SmtpDate, FieldsAndZones) {
    struct Case {
        TIMEDATE value;
        const char* text;
    } cases[] = {
        {TimeDateAt(2026, 1, 5, 9, 5, 3, 5, 0), "Mon,  5 Jan 2026 09:05:03 -0500"},
        {TimeDateAt(2026, 1, 1, 0, 0, 0, 0, 0), "Thu,  1 Jan 2026 00:00:00 +0000"},
        {TimeDateAt(2026, 12, 31, 23, 59, 59, 0, 0), "Thu, 31 Dec 2026 23:59:59 +0000"},
        {TimeDateAt(2026, 3, 14, 15, 9, 26, -3005, 0), "Sat, 14 Mar 2026 15:09:26 +0530"},
        {TimeDateAt(2026, 3, 14, 15, 9, 26, 3003, 0), "Sat, 14 Mar 2026 15:09:26 -0330"},
        {TimeDateAt(2026, 7, 4, 12, 0, 0, 3003, 1), "Sat,  4 Jul 2026 12:00:00 -0230"},
        {TimeDateAt(2026, 7, 4, 12, 0, 0, 5, 1), "Sat,  4 Jul 2026 12:00:00 -0400"},
        // East of Greenwich with daylight saving: hours past 11 stay.
        {TimeDateAt(2026, 1, 10, 8, 0, 0, -11, 1), "Sat, 10 Jan 2026 08:00:00 +1200"},
        {TimeDateAt(2026, 1, 10, 8, 0, 0, -12, 1), "Sat, 10 Jan 2026 08:00:00 +1300"},
        {TimeDateAt(2026, 1, 10, 8, 0, 0, -4512, 1), "Sat, 10 Jan 2026 08:00:00 +1345"},
        // Less than an hour from Greenwich keeps its sign.
        {TimeDateAt(2026, 6, 1, 6, 30, 0, 3000, 0), "Mon,  1 Jun 2026 06:30:00 -0030"},
        {TimeDateAt(2026, 6, 1, 6, 30, 0, -3000, 0), "Mon,  1 Jun 2026 06:30:00 +0030"},
        {TimeDateAt(2026, 6, 1, 6, 30, 0, 1, 1), "Mon,  1 Jun 2026 06:30:00 +0000"},
        {TimeDateAt(2026, 6, 1, 6, 30, 0, 4501, 1), "Mon,  1 Jun 2026 06:30:00 -0045"},
        {TimeDateAt(1999, 2, 28, 23, 0, 9, 8, 0), "Sun, 28 Feb 1999 23:00:09 -0800"},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(Smtp(c.value, &result), c.text);
        EXPECT_EQ(result, 1) << c.text;
    }
}

TEST(SmtpDate, NoWholeDateAndTimeGivesZeroAndAnEmptyText) {
    TIMEDATE whole = TimeDateAt(2026, 1, 5, 9, 5, 3, 5, 0);
    TIMEDATE dateOnly = whole;
    dateOnly.Innards[0] = ALLDAY;
    TIMEDATE timeOnly = whole;
    timeOnly.Innards[1] = ANYDAY;
    TIMEDATE neither = {{ALLDAY, ANYDAY}};
    TIMEDATE pastMidnight = whole;
    pastMidnight.Innards[0] = 8640000;
    for (const TIMEDATE& value : {dateOnly, timeOnly, neither, pastMidnight}) {
        int result = 1;
        EXPECT_EQ(Smtp(value, &result), "");
        EXPECT_EQ(result, 0);
    }
    char out[SMTP_DATE_SIZE] = "junk";
    EXPECT_EQ(ConvertTIMEDATEToSMTPDate(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ConvertTIMEDATEToSMTPDate(&whole, nullptr), 0);
}


// Values made with the clock at each instant in each zone carry the host's
// rule for that instant; Python's zoneinfo and date parser agree on each text.
TEST(SmtpDate, ValuesMadeUnderEachZoneReadBackInPython) {
    struct Case {
        const char* zone;
        long long epoch;
    } cases[] = {
        {"Pacific/Auckland", 1768478400},    // 2026-01-15 12:00 UTC, summer
        {"Pacific/Auckland", 1784116800},    // 2026-07-15, winter
        {"Asia/Kolkata", 1768478400},
        {"Asia/Kolkata", 1767225600},        // 2026-01-01 00:00 UTC
        {"America/St_Johns", 1784116800},    // summer
        {"America/St_Johns", 1768478400},    // winter
        {"Pacific/Kiritimati", 1768478400},
        {"Pacific/Kiritimati", 1767261599},  // local 2026-01-01 23:59:59
        {"Pacific/Chatham", 1768478400},     // summer
        {"Pacific/Chatham", 1784116800},
        {"America/New_York", 1772953200},    // 2026-03-08 07:00 UTC, just after the change
        {"UTC", 946684799},
    };
    ScratchDataDir dir;
    std::string lines;
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        PlatformTestSetClock(c.epoch, 0);
        TIMEDATE now;
        OSCurrentTIMEDATE(&now);
        lines += std::to_string(c.epoch) + " " + c.zone + " " + Smtp(now) + "\n";
    }
    PlatformTestClearClock();
    const std::string path = dir.File("dates.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    int status = 0;
    std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/mime/smtp_date_check.py " + path + " 2>&1", &status);
    EXPECT_EQ(out, "ok\n") << lines;
    EXPECT_EQ(status, 0);
}

}  // namespace
