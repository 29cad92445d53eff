// TIMEDATE values: Julian day plus hundredths since midnight GMT, with the
// zone of their making in the top byte of the day word.
#include "platform/timedate.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/db_testing.h"
#include "platform/status.h"

namespace {

// The Julian day number of 1970-01-01. Subtracting it turns the day of a TIMEDATE into days since
// the Unix epoch, and adding it turns them back.
const long kUnixEpochJulianDay = 2440588;
// A tick is a hundredth of a second: 24 * 60 * 60 * 100.
const DWORD kTicksPerDay = 8640000;
const DWORD kDayMask = 0x00FFFFFF;

// The test clock and the test zone are switched on and off separately, so either can be set while
// the other still comes from the system.
struct ClockOverride {
    bool clock_set = false;
    long long seconds = 0;
    int hundredths = 0;
    bool zone_set = false;
    int zone = 0;
    int dst = 0;
};

// One state shared by the setters at the end of the file and by NowSeconds and ZoneAt, which ask
// it before they ask the system.
ClockOverride& Override() {
    static ClockOverride state;
    return state;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. For that
    // date y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, by the same 400-year eras and March-based years.
void CivilFromDays(long long z, int* year, int* month, int* day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365; without that the last days
    // of a year could land in the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 0 to 9 become March to December, and 10 and 11 become
    // January and February, for which the year goes up by one below.
    const unsigned m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Division that rounds toward minus infinity, for days before 1970.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// 1 (Sunday) to 7 of a day counted from 1970-01-01, a Thursday.
int WeekdayOf(long long day) {
    // Day 0 gives 4, and so 5 for Thursday. The remainder can be negative before 1970: day -5
    // gives -1, which becomes 6 and then 7, a Saturday.
    long long w = (day + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w) + 1;
}

// A platform zone value: up to 12 hours plus 100 times up to 59 minutes,
// either sign.
bool ValidZone(int zone) {
    if (zone < -5912 || zone > 5912) return false;
    // The range check alone is not enough: 1345 lies within it but would mean 45 hours, so the
    // hour part is checked as well.
    return (zone < 0 ? -zone : zone) % 100 <= 12;
}

// Days of a month 1-12.
int DaysInMonth(int year, int month) {
    unsigned m = static_cast<unsigned>(month);
    // The distance from the first of this month to the first of the next, so leap years need no
    // table. December uses January of the following year.
    return static_cast<int>(DaysFromCivil(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1, 1) -
                            DaysFromCivil(year, m, 1));
}

// Minutes west of Greenwich of a platform zone value.
int ZoneMinutesWest(int zone) {
    // The sign applies to hours and minutes together, so it is taken off before the split: -3005
    // gives 5 * 60 + 30 = 330, returned as -330.
    int magnitude = zone < 0 ? -zone : zone;
    int total = magnitude % 100 * 60 + magnitude / 100;
    return zone < 0 ? -total : total;
}

// The inverse of ZoneMinutesWest: -330 gives 5 + 100 * 30 = 3005, returned as -3005.
int ZoneFromMinutesWest(int minutesWest) {
    int magnitude = minutesWest < 0 ? -minutesWest : minutesWest;
    int value = magnitude / 60 + 100 * (magnitude % 60);
    return minutesWest < 0 ? -value : value;
}

// Builds the top byte of the day word, which holds minutes in quarter hours. Zone -3005 is 5
// hours, 2 quarters and the east bit, giving 0x65000000; daylight saving makes it 0xE5000000.
DWORD EncodeZone(int zone, int dst) {
    int west = ZoneMinutesWest(zone);
    int magnitude = west < 0 ? -west : west;
    DWORD bits = static_cast<DWORD>((magnitude / 60) & 0x0F) << 24;
    bits |= static_cast<DWORD>(((magnitude % 60) / 15) & 0x03) << 28;
    if (west < 0) bits |= 0x40000000UL;
    if (dst) bits |= 0x80000000UL;
    return bits;
}

// Reads the zone byte back through minutes west, so the result is in the same
// hours-plus-100-times-minutes form that ValidZone and the TIME fields use.
void DecodeZone(DWORD dayWord, int* zone, int* dst) {
    int hours = static_cast<int>((dayWord >> 24) & 0x0F);
    int quarters = static_cast<int>((dayWord >> 28) & 0x03);
    int west = hours * 60 + quarters * 15;
    if (dayWord & 0x40000000UL) west = -west;
    *zone = ZoneFromMinutesWest(west);
    *dst = (dayWord & 0x80000000UL) ? 1 : 0;
}

void NowSeconds(long long* seconds, int* hundredths) {
    const ClockOverride& o = Override();
    if (o.clock_set) {
        *seconds = o.seconds;
        *hundredths = o.hundredths;
        return;
    }
    // Microseconds are cut, not rounded, to hundredths, which keeps the result within 0 to 99.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *seconds = tv.tv_sec;
    *hundredths = static_cast<int>(tv.tv_usec / 10000);
}

// The zone (and daylight saving) of the current zone at a moment.
void ZoneAt(long long seconds, int* zone, int* dst) {
    const ClockOverride& o = Override();
    // A zone set by a test holds for every moment, with no change between summer and winter.
    if (o.zone_set) {
        *zone = o.zone;
        *dst = o.dst;
        return;
    }
    time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&t, &local)) {
        *zone = 0;
        *dst = 0;
        return;
    }
    *dst = local.tm_isdst > 0 ? 1 : 0;
    // tm_gmtoff already includes daylight saving, but dst is reported separately, so an hour is
    // taken off first. An offset of -14400 with dst set becomes -18000, which is 300 minutes west
    // and zone 5.
    long standardEast = local.tm_gmtoff - (*dst ? 3600 : 0);
    *zone = ZoneFromMinutesWest(static_cast<int>(-standardEast / 60));
}

// Seconds since the Unix epoch, with the hundredths dropped. The value must hold both a date and a
// time, since ALLDAY and ANYDAY are not filtered here.
long long SecondsOf(const TIMEDATE& td) {
    long long day = static_cast<long long>(td.Innards[1] & kDayMask) - kUnixEpochJulianDay;
    return day * 86400 + td.Innards[0] / 100;
}

// Fills the local fields from a full value shifted by a zone.
BOOL FillLocal(TIME* time, int zone, int dst) {
    const TIMEDATE& gm = time->GM;
    bool noTime = gm.Innards[0] == ALLDAY;
    bool noDate = gm.Innards[1] == ANYDAY;
    if (noTime && noDate) return TRUE;
    // A tick count of a full day or more is no time of day. On this return, as on the one above,
    // the fields of time are left as they were.
    if (!noTime && gm.Innards[0] >= kTicksPerDay) return TRUE;
    time->zone = zone;
    time->dst = dst;
    long long ticks = noTime ? 0 : gm.Innards[0];
    long long day = noDate ? 0 : static_cast<long long>(gm.Innards[1] & kDayMask) - kUnixEpochJulianDay;
    // A shift can carry into another day, so it is applied to complete values; a date or a time on
    // its own is taken as it stands.
    if (!noTime && !noDate) {
        // Local time is GMT minus the minutes west, plus an hour in daylight saving, at 6000 ticks
        // a minute. In zone 5 with dst the shift is -240 minutes, so 02:00 GMT becomes 22:00 of
        // the day before.
        long long shift = static_cast<long long>(-ZoneMinutesWest(zone) + (dst ? 60 : 0)) * 6000;
        long long total = day * kTicksPerDay + ticks + shift;
        day = FloorDiv(total, kTicksPerDay);
        ticks = total - day * kTicksPerDay;
    }
    if (noDate) {
        // -1 marks a missing part; FormatOne tests year and hour for it.
        time->year = time->month = time->day = time->weekday = -1;
    } else {
        CivilFromDays(day, &time->year, &time->month, &time->day);
        time->weekday = WeekdayOf(day);
    }
    if (noTime) {
        time->hour = time->minute = time->second = time->hundredth = -1;
    } else {
        time->hour = static_cast<int>(ticks / 360000);
        time->minute = static_cast<int>(ticks / 6000 % 60);
        time->second = static_cast<int>(ticks / 100 % 60);
        time->hundredth = static_cast<int>(ticks % 100);
    }
    return FALSE;
}

// The text's length; -1 when it does not fit room, -2 for a value that holds
// neither a date nor a time.
long FormatOne(const TFMT* format, const TIMEDATE& value, char* out, size_t room) {
    TIME t;
    std::memset(&t, 0, sizeof t);
    t.GM = value;
    int zone = 0, dst = 0;
    // The text uses the current zone as it stood at the value's own moment, not the zone stored in
    // the value. A summer value therefore shows summer time even when it is converted in winter.
    if (value.Innards[0] != ALLDAY && value.Innards[1] != ANYDAY) ZoneAt(SecondsOf(value), &zone, &dst);
    if (FillLocal(&t, zone, dst)) return -2;
    int structure = format ? format->Structure : TSFMT_DATETIME;
    // A part is written when the format asks for it and the value has it. A date-only value with
    // TSFMT_TIME gives an empty text of length 0, not an error.
    bool wantDate = structure != TSFMT_TIME && t.year >= 0;
    bool wantTime = structure != TSFMT_DATE && t.hour >= 0;
    char text[64];
    int n = 0;
    if (wantDate) n += std::snprintf(text + n, sizeof text - n, "%02d/%02d/%04d", t.month, t.day, t.year);
    if (wantTime) {
        // Hours 0 and 12 both show as 12: 00:05 is 12:05 AM and 12:05 is 12:05 PM.
        int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        n += std::snprintf(text + n, sizeof text - n, "%s%02d:%02d:%02d %s", wantDate ? " " : "", hour12, t.minute,
                           t.second, t.hour < 12 ? "AM" : "PM");
    }
    size_t length = static_cast<size_t>(n);
    // The NUL needs room too: a full text such as "01/01/1970 12:00:00 AM" has 22 characters and
    // needs 23 bytes. Nothing is copied when it does not fit.
    if (length + 1 > room) return -1;
    std::memcpy(out, text, length + 1);
    return static_cast<long>(length);
}

}  // namespace

extern "C" {

void OSCurrentTIMEDATE(TIMEDATE* retTimeDate) {
    if (!retTimeDate) return;
    long long seconds;
    int hundredths;
    NowSeconds(&seconds, &hundredths);
    // Rounding down keeps the second of the day within 0 to 86399 before 1970 as well: second -1
    // is day -1, second 86399.
    long long day = FloorDiv(seconds, 86400);
    long long secondOfDay = seconds - day * 86400;
    int zone, dst;
    // The zone is looked up for the same moment that is stored, so the two agree around a daylight
    // saving change.
    ZoneAt(seconds, &zone, &dst);
    retTimeDate->Innards[0] = static_cast<DWORD>(secondOfDay * 100 + hundredths);
    retTimeDate->Innards[1] = (static_cast<DWORD>(day + kUnixEpochJulianDay) & kDayMask) | EncodeZone(zone, dst);
}

void OSCurrentTimeZone(int* retZone, int* retDST) {
    long long seconds;
    int hundredths;
    NowSeconds(&seconds, &hundredths);
    int zone, dst;
    ZoneAt(seconds, &zone, &dst);
    if (retZone) *retZone = zone;
    if (retDST) *retDST = dst;
}

BOOL TimeGMToLocal(TIME* time) {
    if (!time) return TRUE;
    int zone, dst;
    DecodeZone(time->GM.Innards[1], &zone, &dst);
    // ANYDAY has all bits set, so the zone decoded from it would be meaningless; a time-only value
    // is given zone 0.
    if (time->GM.Innards[1] == ANYDAY) zone = dst = 0;
    return FillLocal(time, zone, dst);
}

BOOL TimeGMToLocalZone(TIME* time) {
    if (!time || !ValidZone(time->zone)) return TRUE;
    return FillLocal(time, time->zone, time->dst);
}

BOOL TimeLocalToGM(TIME* time) {
    if (!time) return TRUE;
    // The order matters: the month is checked before DaysInMonth uses it, and || stops at the
    // first field out of range.
    if (time->month < 1 || time->month > 12 || time->day < 1 || time->day > 31 || time->hour < 0 ||
        time->hour > 23 || time->minute < 0 || time->minute > 59 || time->second < 0 || time->second > 59 ||
        time->hundredth < 0 || time->hundredth > 99 || time->year < 1 || time->year > 9999 ||
        time->day > DaysInMonth(time->year, time->month) || !ValidZone(time->zone))
        return TRUE;
    long long day = DaysFromCivil(time->year, static_cast<unsigned>(time->month), static_cast<unsigned>(time->day));
    long long ticks = ((time->hour * 60LL + time->minute) * 60 + time->second) * 100 + time->hundredth;
    // The opposite of the shift in FillLocal: 22:00 in zone 5 with dst moves forward 240 minutes
    // to 02:00 GMT of the next day.
    long long shift = static_cast<long long>(ZoneMinutesWest(time->zone) - (time->dst ? 60 : 0)) * 6000;
    long long total = day * kTicksPerDay + ticks + shift;
    long long gmDay = FloorDiv(total, kTicksPerDay);
    time->GM.Innards[0] = static_cast<DWORD>(total - gmDay * kTicksPerDay);
    time->GM.Innards[1] =
        (static_cast<DWORD>(gmDay + kUnixEpochJulianDay) & kDayMask) | EncodeZone(time->zone, time->dst ? 1 : 0);
    // The weekday belongs to the local date, so it comes from day and not from gmDay.
    time->weekday = WeekdayOf(day);
    return FALSE;
}

STATUS ConvertTIMEDATEToText(const void* intlFormat, const TFMT* textFormat, const TIMEDATE* inputTime,
                             char* retTextBuffer, WORD textBufferLength, WORD* retTextLength) {
    (void)intlFormat;
    if (retTextLength) *retTextLength = 0;
    if (!inputTime || !retTextBuffer || textBufferLength == 0) return ERR_BAD_PARAMETER;
    // The buffer is emptied first, so every error after this point leaves an empty string.
    retTextBuffer[0] = '\0';
    long length = FormatOne(textFormat, *inputTime, retTextBuffer, textBufferLength);
    if (length == -1) return ERR_TIME_BUFFER_SMALL;
    if (length < 0) return ERR_TIME_CONVERSION;
    if (retTextLength) *retTextLength = static_cast<WORD>(length);
    return NOERROR;
}

STATUS ConvertTIMEDATEPAIRToText(const void* intlFormat, const TFMT* textFormat, const TIMEDATE_PAIR* inputTime,
                                 char* retTextBuffer, WORD textBufferLength, WORD* retTextLength) {
    if (retTextLength) *retTextLength = 0;
    if (!inputTime || !retTextBuffer || textBufferLength == 0) return ERR_BAD_PARAMETER;
    // Both halves are built in local buffers, so the caller's buffer receives the whole pair or an
    // empty string. An error in either half fails the pair.
    char lower[64], upper[64];
    WORD lowerLength = 0, upperLength = 0;
    STATUS status = ConvertTIMEDATEToText(intlFormat, textFormat, &inputTime->Lower, lower, sizeof lower, &lowerLength);
    if (status == NOERROR)
        status = ConvertTIMEDATEToText(intlFormat, textFormat, &inputTime->Upper, upper, sizeof upper, &upperLength);
    retTextBuffer[0] = '\0';
    if (status != NOERROR) return status;
    // The 3 is for " - ": two full texts of 22 characters make 47, which needs 48 bytes.
    size_t length = static_cast<size_t>(lowerLength) + 3 + upperLength;
    if (length + 1 > textBufferLength) return ERR_TIME_BUFFER_SMALL;
    std::snprintf(retTextBuffer, textBufferLength, "%s - %s", lower, upper);
    if (retTextLength) *retTextLength = static_cast<WORD>(length);
    return NOERROR;
}

// The clock stands still at this moment until it is set again or cleared.
void PlatformTestSetClock(long long unixSeconds, int hundredths) {
    ClockOverride& o = Override();
    o.clock_set = true;
    o.seconds = unixSeconds;
    o.hundredths = hundredths;
}

void PlatformTestClearClock(void) { Override().clock_set = false; }

// The zone is in the platform's form, hours west plus 100 times the minutes, and is stored without
// a range check.
void PlatformTestSetTimeZone(int zone, int dst) {
    ClockOverride& o = Override();
    o.zone_set = true;
    o.zone = zone;
    o.dst = dst ? 1 : 0;
}

void PlatformTestClearTimeZone(void) { Override().zone_set = false; }

}  // extern "C"
