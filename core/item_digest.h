// A short digest of an item's stored values, so that a caller can tell
// whether an item changed without reading it.
#ifndef ENGINE_ITEM_DIGEST_H
#define ENGINE_ITEM_DIGEST_H

#include "platform/types.h"

// Writes lengthWidth + 2 x sumWidth decimal digits and a NUL into text,
// which must hold that many bytes: the total length of every value of the
// item name (type words included), the sum of their bytes, and the sum of
// the first value's bytes each times its index AND 127. Each field holds
// the rightmost digits of its number, zero-padded to its width; sums wrap
// at 2^32. A width of 0 leaves its fields out. A failed look-up returns
// the platform's status with every digit '0'; both widths 0 give "" and 0.
STATUS CalculateCRC(NOTEHANDLE note, const char* itemName, char* text, WORD lengthWidth, WORD sumWidth);

#endif
