// International settings: fixed United States conventions in the current zone.
#include "platform/intl.h"

#include <algorithm>
#include <cstring>

#include "platform/timedate.h"

extern "C" void OSGetIntlSettings(INTLFORMAT* retIntlFormat, WORD bufferSize) {
    if (!retIntlFormat) return;
    INTLFORMAT settings;
    // Clears padding and the unused tails of the strings too, since the whole structure is copied
    // out as bytes.
    std::memset(&settings, 0, sizeof settings);
    int zone = 0, dst = 0;
    OSCurrentTimeZone(&zone, &dst);
    settings.Flags = DATE_MDY | DATE_4DIGIT_YEAR | NUMBER_LEADING_ZERO | (dst ? DAYLIGHT_SAVINGS : 0);
    settings.CurrencyDigits = 2;
    // With a 2-byte WORD and a 4-byte int the size is 140, which fits the BYTE field.
    settings.Length = sizeof settings;
    settings.TimeZone = zone;
    std::strcpy(settings.AMString, "AM");
    std::strcpy(settings.PMString, "PM");
    std::strcpy(settings.CurrencyString, "$");
    std::strcpy(settings.ThousandString, ",");
    std::strcpy(settings.DecimalString, ".");
    std::strcpy(settings.DateString, "/");
    std::strcpy(settings.TimeString, ":");
    std::strcpy(settings.YesterdayString, "Yesterday");
    std::strcpy(settings.TodayString, "Today");
    std::strcpy(settings.TomorrowString, "Tomorrow");
    // The settings are built in a local first, so a short buffer gets just their leading bytes,
    // possibly cut inside a string, and nothing past bufferSize is written.
    std::memcpy(retIntlFormat, &settings, std::min<size_t>(bufferSize, sizeof settings));
}
