#include "mime/smtp_date.h"

#include <cstdio>
#include <cstring>

#include "platform/intl.h"

namespace {

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Minutes east of Greenwich of a platform zone value (hours west plus 100
// times the minutes) with daylight saving. Signed minutes throughout, so a
// zone of less than an hour keeps its sign and UTC+12 in summer is +1300.
int MinutesEast(int zone, int dst) {
    int magnitude = zone < 0 ? -zone : zone;
    int west = magnitude % 100 * 60 + magnitude / 100;
    return (zone < 0 ? west : -west) + (dst ? 60 : 0);
}

}  // namespace

int ConvertTIMEDATEToSMTPDate(const TIMEDATE* time, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (!time) return 0;
    // The names and order below are RFC 822's whatever the settings say;
    // the settings are read as every date writer of the platform does.
    INTLFORMAT intl;
    OSGetIntlSettings(&intl, sizeof intl);
    TIME local;
    std::memset(&local, 0, sizeof local);
    local.GM = *time;
    if (TimeGMToLocal(&local)) return 0;
    // A date alone or a time alone is no date-time.
    if (local.year < 0 || local.hour < 0) return 0;
    const char* day = local.weekday >= 1 && local.weekday <= 7 ? kDayNames[local.weekday - 1] : "???";
    const char* month = local.month >= 1 && local.month <= 12 ? kMonthNames[local.month - 1] : "???";
    int east = MinutesEast(local.zone, local.dst);
    int magnitude = east < 0 ? -east : east;
    std::snprintf(out, SMTP_DATE_SIZE, "%s, %2d %s %4d %02d:%02d:%02d %c%02d%02d", day, local.day, month, local.year,
                  local.hour, local.minute, local.second, east < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return 1;
}
