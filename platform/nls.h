/* Character sets of the platform stand-in: LMBCS and the NLS calls. */
#ifndef PLATFORM_NLS_H
#define PLATFORM_NLS_H

#include "platform/types.h"

PLATFORM_BEGIN

#define INTL_ACCENT_SENSITIVE 0x0001
#define INTL_CASE_SENSITIVE 0x0002

/* Collates two LMBCS texts of the given lengths; negative, zero or
   positive. */
int IntlTextCompare(const void* text1, WORD length1, const void* text2, WORD length2, DWORD flags);

PLATFORM_END

#endif
