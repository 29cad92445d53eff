#include "generation/twips.h"

#include <math.h>

long long InchesToTwipsClamped(double inches, long long minimum, long long maximum) {
    double twips = inches * TWIPS_PER_INCH;
    if (isnan(twips)) twips = 0.0;
    // Compare as doubles before any cast, so nothing out of range is cast.
    if (twips <= static_cast<double>(minimum)) return minimum;
    if (twips >= static_cast<double>(maximum)) return maximum;
    long long truncated = static_cast<long long>(twips);  // toward zero
    if (truncated < minimum) return minimum;
    if (truncated > maximum) return maximum;
    return truncated;
}
