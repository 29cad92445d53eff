/* Time values of the platform stand-in.

   A TIMEDATE is two words: Innards[0] holds hundredths of a second since
   midnight GMT, Innards[1] the Julian day number (bits 0-23) and the zone in
   which the value was made (bits 24-31: bit 31 daylight saving in force,
   bit 30 east of Greenwich, bits 28-29 quarter hours, bits 24-27 hours).
   Innards[0] == ALLDAY is a date without a time, Innards[1] == ANYDAY a time
   without a date.

   A zone is written as the platform writes it: hours west of Greenwich, plus
   100 times the minutes (-3005 is 5 hours 30 minutes east). dst is 1 when
   daylight saving is in force, which puts local time one hour ahead. */
#ifndef PLATFORM_TIMEDATE_H
#define PLATFORM_TIMEDATE_H

#include "platform/types.h"

PLATFORM_BEGIN

typedef struct {
    DWORD Innards[2];
} TIMEDATE;

typedef struct {
    TIMEDATE Lower;
    TIMEDATE Upper;
} TIMEDATE_PAIR;

#define ALLDAY 0xFFFFFFFFUL
#define ANYDAY 0xFFFFFFFFUL

/* Broken-down time. weekday runs 1 (Sunday) to 7; GM is the value itself. */
typedef struct {
    int year;
    int month;
    int day;
    int weekday;
    int hour;
    int minute;
    int second;
    int hundredth;
    int dst;
    int zone;
    TIMEDATE GM;
} TIME;

/* Text format: which parts a conversion writes. */
#define TDFMT_FULL 0
#define TTFMT_FULL 0
#define TZFMT_NEVER 0
#define TSFMT_DATE 0
#define TSFMT_TIME 1
#define TSFMT_DATETIME 2
typedef struct {
    BYTE Date;
    BYTE Time;
    BYTE Zone;
    BYTE Structure;
} TFMT;

/* The current time (a test can set the clock), made in the current zone. */
void OSCurrentTIMEDATE(TIMEDATE* retTimeDate);
/* The current zone and whether daylight saving is in force now (the
   system's TZ, unless a test set a zone). */
void OSCurrentTimeZone(int* retZone, int* retDST);

/* Fills the local fields of time from time->GM, in the zone the value was
   made in; zone and dst receive that zone. FALSE on success, TRUE when the
   value holds no date and time. */
BOOL TimeGMToLocal(TIME* time);
/* The same in the zone and dst given in the fields; TRUE for a zone out of
   range. */
BOOL TimeGMToLocalZone(TIME* time);
/* Makes time->GM from the local fields, zone and dst. FALSE on success,
   TRUE when a field is out of range (a day past the end of its month, a
   zone beyond 12 hours or 59 minutes). */
BOOL TimeLocalToGM(TIME* time);

/* "MM/DD/YYYY HH:MM:SS AM" in the current zone; a date-only value gives the
   date, a time-only value the time. textFormat may be null (date and time)
   and intlFormat is not used. A text that does not fit bufferLength bytes
   (with its NUL) gives ERR_TIME_BUFFER_SMALL and an empty buffer. */
STATUS ConvertTIMEDATEToText(const void* intlFormat, const TFMT* textFormat, const TIMEDATE* inputTime,
                             char* retTextBuffer, WORD textBufferLength, WORD* retTextLength);
/* "lower - upper", each as ConvertTIMEDATEToText writes it. */
STATUS ConvertTIMEDATEPAIRToText(const void* intlFormat, const TFMT* textFormat, const TIMEDATE_PAIR* inputTime,
                                 char* retTextBuffer, WORD textBufferLength, WORD* retTextLength);

PLATFORM_END

#endif
