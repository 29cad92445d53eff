// Image map records written byte by byte from their layouts: MAPELEMENT
// (0xFFF4) and AREAELEMENT (0xFFF5), word headers, canonical form; and a
// bitmap header for the canonical item value.
#ifndef TESTS_SUPPORT_IMAGE_MAP_BYTES_H
#define TESTS_SUPPORT_IMAGE_MAP_BYTES_H

#include <stdint.h>

#include "tests/support/cd_bytes.h"

namespace mapbytes {

using cdbytes::Bytes;

// 36 bytes: header, 4 reserved, name length 0 at 8, the per-shape counters
// (default, rectangle, circle, polygon) at 10 to 16, zeros to 36.
Bytes MapElement(uint16_t defaults, uint16_t rectangles, uint16_t circles, uint16_t polygons);
// 32 bytes and, for a rectangle, 16 bytes of left, top, right, bottom.
Bytes AreaElement(uint16_t shape, int32_t left = 0, int32_t top = 0, int32_t right = 20, int32_t bottom = 20);
// Bitmap header (0x95) as stored, 38 bytes: long header, 16 reserved,
// width, height, 12 reserved.
Bytes BitmapHeader(uint16_t width, uint16_t height);
// Bitmap segment (0x96) as stored: long header, 8 reserved, one scan
// line, the data size, the data (padded to even).
Bytes BitmapSegment(const Bytes& data);

}  // namespace mapbytes

#endif
