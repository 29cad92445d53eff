// Field lists of the on-disk structures: the one description from which
// both the canonical and the native layout of a type are derived.
#ifndef PLATFORM_ODS_FIELDS_H
#define PLATFORM_ODS_FIELDS_H

#include <stddef.h>

#include "platform/ods.h"

namespace ods {

enum class Kind : BYTE {
    U8,       // count bytes
    U16,      // count 16-bit words
    U32,      // count 32-bit words
    F64,      // count doubles (aligned to 4 in native form)
    Header,   // the record header, in the type's header form
    WordsTo,  // 16-bit words up to native offset `count`
    Sub,      // count sub-structures of index `sub`
};

struct Field {
    Kind kind;
    WORD count;
    BYTE sub;
};

// Header forms of a type: one of the ODS_HEADER_* forms, or any form (read
// from the data) with a usual form for ODSLength.
constexpr BYTE kHeaderAny = 0x10;

struct Type {
    WORD number;
    BYTE header;         // ODS_HEADER_* or kHeaderAny | usual form
    const Field* fields;
    BYTE fieldCount;
};

// Sub-structures that types embed.
enum SubIndex : BYTE { kLengthValue = 0 };
struct Sub {
    const Field* fields;
    BYTE fieldCount;
};

// Types whose fixed part, after the header, is plain 16-bit words up to a
// native size.
struct WordType {
    WORD number;
    WORD nativeSize;
    BYTE header;
};

extern const Type kTypes[];
extern const size_t kTypeCount;
extern const WordType kWordTypes[];
extern const size_t kWordTypeCount;
extern const Sub kSubs[];

}  // namespace ods

#endif
