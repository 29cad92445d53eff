// The picture a file hotspot shows when no graphic of its own is given: a
// page with lines, a GIF image of 23 x 32 pixels in exactly 180 bytes.
#ifndef GENERATION_FILE_HOTSPOT_ICON_H
#define GENERATION_FILE_HOTSPOT_ICON_H

#include "platform/types.h"

constexpr WORD FILE_HOTSPOT_ICON_WIDTH = 23;
constexpr WORD FILE_HOTSPOT_ICON_HEIGHT = 32;
constexpr DWORD FILE_HOTSPOT_ICON_SIZE = 180;

extern const BYTE FILE_HOTSPOT_ICON[FILE_HOTSPOT_ICON_SIZE];

#endif
