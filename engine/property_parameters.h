// The property names of the target types whose properties are read and
// written as property strings, and the conversions between a name and its
// index in its type's list (the index the property actions take).
#ifndef ENGINE_PROPERTY_PARAMETERS_H
#define ENGINE_PROPERTY_PARAMETERS_H

#include "platform/types.h"

// One row per target type, in type order. count is the number of property
// indexes of the type, and also the index that means "all of them". Some
// rows have a count and no list; a list may hold empty (null) slots.
struct property_parameters {
    WORD target_type;
    WORD count;
    const char* const* names;
};

extern const property_parameters property_parameter_table[];
extern const int property_parameter_table_rows;

extern const char* const TARGETTYPE_TABLEProperties[];
extern const char* const TARGETTYPE_GRAPHICProperties[];
extern const char* const TARGETTYPE_FIELDProperties[];
extern const char* const TARGETTYPE_LAYERProperties[];
// Defined for their targets but not in the table.
extern const char* const TARGETTYPE_SECTIONProperties[];
extern const char* const TARGETTYPE_HORIZONTALRULEProperties[];

// The index of the name (case ignored) among the first count slots of the
// type's list; the row's count when the name is null, empty or not there, or
// the type has no list; 0 for a type beyond the table.
WORD LookupPropertyID(WORD targetType, const char* name);

// The name at the index of the type's list; null when the type has no list,
// the index is not below the count, or the slot is empty.
const char* LookupPropertyString(WORD targetType, WORD index);

#endif
