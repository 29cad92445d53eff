// The order of the library's name tables (property names, keywords), which
// are sorted by strcasecmp and searched up to the first greater name.
#ifndef CORE_NAMES_H
#define CORE_NAMES_H

#include "core/export.h"

extern "C" {

// Negative, zero or positive as a sorts before, with or after b; names that
// differ only in case are equal.
DOVRA_EXPORT int TarvoCompareNames(const char* a, const char* b);
}

#endif
