// Character-set names as written in option values, MIME parts and HTML
// documents, turned into the platform's 16-bit character-set identifiers.
#ifndef CORE_CHARSET_NAMES_H
#define CORE_CHARSET_NAMES_H

#include "core/export.h"
#include "platform/types.h"

extern "C" {

// The CSID of the name (case ignored); defaultCsid for a null, empty or
// unknown name.
DOVRA_EXPORT WORD CSIDFromString(const char* name, WORD defaultCsid);
}

#endif
