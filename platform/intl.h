/* International settings: how the platform writes dates, times and numbers
   in this process. The stand-in's settings are fixed (United States
   conventions, which is how ConvertTIMEDATEToText writes) apart from the
   zone, which is the current one (OSCurrentTimeZone). */
#ifndef PLATFORM_INTL_H
#define PLATFORM_INTL_H

#include "platform/types.h"

PLATFORM_BEGIN

/* INTLFORMAT.Flags */
#define CURRENCY_SUFFIX 0x0001
#define CURRENCY_SPACE 0x0002
#define NUMBER_LEADING_ZERO 0x0004
#define CLOCK_24_HOUR 0x0008
#define DAYLIGHT_SAVINGS 0x0010 /* daylight saving is in force now */
#define DATE_MDY 0x0020
#define DATE_DMY 0x0040
#define DATE_YMD 0x0080
#define DATE_4DIGIT_YEAR 0x0100
#define TIME_AMPM_PREFIX 0x0200

#define ISTRMAX 5
#define YTSTRMAX 32

typedef struct {
    WORD Flags;
    BYTE CurrencyDigits;
    BYTE Length;       /* sizeof(INTLFORMAT) */
    int TimeZone;      /* the platform's zone value: hours west plus 100 times the minutes */
    char AMString[ISTRMAX];
    char PMString[ISTRMAX];
    char CurrencyString[ISTRMAX];
    char ThousandString[ISTRMAX];
    char DecimalString[ISTRMAX];
    char DateString[ISTRMAX];
    char TimeString[ISTRMAX];
    char YesterdayString[YTSTRMAX];
    char TodayString[YTSTRMAX];
    char TomorrowString[YTSTRMAX];
} INTLFORMAT;

/* Fills at most bufferSize bytes of retIntlFormat (all of it when
   bufferSize is sizeof(INTLFORMAT)); a null pointer is ignored. */
void OSGetIntlSettings(INTLFORMAT* retIntlFormat, WORD bufferSize);

PLATFORM_END

#endif
