// The date text of RFC 822 headers ("Mon,  5 Jan 2026 09:05:03 -0500").
#ifndef MIME_SMTP_DATE_H
#define MIME_SMTP_DATE_H

#include "platform/timedate.h"

// Room for any text ConvertTIMEDATEToSMTPDate writes, NUL included.
constexpr unsigned SMTP_DATE_SIZE = 64;

// Writes the time, in the zone it was made in, into out (SMTP_DATE_SIZE
// bytes): day name, the day of the month with "%2d", month name, year,
// hour, minute and second with "%02d", and the zone as a signed offset
// from Greenwich in hours and minutes (daylight saving included). 1; 0
// with out empty for a null time or a value that is not a whole date and
// time in a zone TimeGMToLocal can read.
int ConvertTIMEDATEToSMTPDate(const TIMEDATE* time, char* out);

#endif
