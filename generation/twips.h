// Inches to twips for every builder: inches x 1440.0 truncated toward zero,
// clamped to the range of the field it goes into (NaN counts as 0).
#ifndef GENERATION_TWIPS_H
#define GENERATION_TWIPS_H

#include <stdint.h>

#include "platform/types.h"

constexpr double TWIPS_PER_INCH = 1440.0;

// The truncated twips clamped to [minimum, maximum] (minimum <= maximum).
long long InchesToTwipsClamped(double inches, long long minimum, long long maximum);

inline WORD InchesToTwipsWord(double inches) {
    return static_cast<WORD>(InchesToTwipsClamped(inches, 0, 65535));
}
inline int16_t InchesToTwipsShort(double inches) {
    return static_cast<int16_t>(InchesToTwipsClamped(inches, -32768, 32767));
}
inline DWORD InchesToTwipsDword(double inches) {
    return static_cast<DWORD>(InchesToTwipsClamped(inches, 0, 4294967295LL));
}
inline LONG InchesToTwipsLong(double inches) {
    return static_cast<LONG>(InchesToTwipsClamped(inches, -2147483647LL - 1, 2147483647LL));
}

#endif
