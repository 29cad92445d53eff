// Records of pictures for the graphics writer's tests, written byte by byte
// from the layouts in native form, and two small pictures made with
// ImageMagick (`convert -size 5x3 xc:red a.gif`, `convert -size 7x4
// xc:blue b.jpg`) kept as bytes.
#ifndef TESTS_SUPPORT_GRAPHIC_RENDER_RECORDS_H
#define TESTS_SUPPORT_GRAPHIC_RENDER_RECORDS_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace graphicbytes {

using cdbytes::Bytes;

const Bytes& SmallGif();   // 5 x 3
const Bytes& SmallJpeg();  // 7 x 4

// IDNAME 0xFF7A: six texts (id, class, style, title, extra, name).
Bytes IdName(const std::string& id, const std::string& className, const std::string& style,
             const std::string& title, const std::string& extra, const std::string& name);
// STORAGELINK 0xFFC4: type, then the link text from 24.
Bytes StorageLink(uint16_t type, const std::string& text);
// CDBITMAPHEADER 0x95 (native long header), width and height at 24, 26.
Bytes BitmapHeader(uint16_t width, uint16_t height);
// Link data 0xFFF6 of an image resource (kind 3, class 0x13): flags word
// (1 computed), server and file hints, the replica ID's two words, then
// the name or formula.
Bytes ResourceReference(uint32_t flags, const std::string& name, uint32_t replica0 = 0, uint32_t replica1 = 0,
                        const std::string& server = "", const std::string& file = "");
// The same claiming a name length of its own.
Bytes ResourceReferenceClaiming(const std::string& name, uint16_t nameLength);
// BORDERINFO 0xFFFC, 60 bytes: flags, style, the four widths, outer widths.
Bytes Border(uint32_t flags, uint16_t style, uint16_t width, uint16_t outerTop = 0, uint16_t outerBottom = 0,
             uint16_t outerLeft = 0, uint16_t outerRight = 0);

}  // namespace graphicbytes

#endif
