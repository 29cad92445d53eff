// The paragraph definition rich text starts from, which the appends, the
// text cases and both imports begin each definition of their own with.
#ifndef CORE_DEFAULT_DEFINITION_H
#define CORE_DEFAULT_DEFINITION_H

#include "core/cd_records.h"

// Definition 1: an inch of left margin on every line, a tab every half
// inch, every other byte 0 (padding included, as records are written byte
// for byte); its length the fixed definition's.
void SetDefaultDefinition(_CDPABDEFEXT* pab);

// The same as a stored definition holds it: 84 bytes, its margins marked
// as the defaults.
void SetStoredDefaultDefinition(_CDPABDEFEXT* pab);

#endif
