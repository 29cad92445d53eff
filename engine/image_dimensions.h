// The width and height of a graphic read from its records: the image
// header, the bitmap header, a resized graphic's destination size, or the
// GIF or JPEG data of the image segments.
#ifndef ENGINE_IMAGE_DIMENSIONS_H
#define ENGINE_IMAGE_DIMENSIONS_H

#include "core/export.h"
#include "platform/types.h"

struct record_storage;

// Walks from first to the end of the list until both sizes are known; a
// size that is 0 on entry starts as 100. Image segments (0x7C) are read
// only while no image type is known: a JPEG's marker walk goes on into the
// following segments of the same image, every read bounded by each
// segment's data and its record's length. 0; 1028 when a pointer is
// missing.
WORD GetDimensionsFromRecords(const record_storage* first, WORD* width, WORD* height);

// The size from image data alone (GIF or JPEG bytes): 1 when found.
bool ImageSizeFromData(const BYTE* data, DWORD length, WORD* width, WORD* height);

#endif
