// The face-number remap of the last font table merge, kept by the session
// for the append operations that copy text after a merge.
#ifndef CORE_FACE_REMAP_H
#define CORE_FACE_REMAP_H

#include "platform/types.h"

constexpr WORD FACE_REMAP_SIZE = 255;
// Face numbers 0 to 4 are the platform's standard faces.
constexpr BYTE STANDARD_FACE_LAST = 4;
// A remap target of 255 means no face.
constexpr BYTE FACE_NONE = 255;

// The remap of the last merge: for the first count entries, text whose
// face number equals from[i] takes to[i] instead. count is 0 when no text
// needs remapping.
struct face_remap {
    WORD count;
    BYTE from[FACE_REMAP_SIZE];
    BYTE to[FACE_REMAP_SIZE];
};

#endif
