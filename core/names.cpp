/*
 * Compares names without regard to case, a null sorting first.
 */
#include "core/names.h"

#include "core/strings.h"

int TarvoCompareNames(const char* a, const char* b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return strcasecmp(a, b);
}
