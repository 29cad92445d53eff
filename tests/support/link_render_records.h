// Records of layers, layout regions, doc links, form fields and pass-thru
// HTML, written byte by byte from their layouts (little-endian, stored
// form; where the in-memory form differs a Native... builder gives it):
//   note link           40 bytes: replica id (2 dwords), view UNID (4
//                       dwords), note UNID (4 dwords)
//   doc link 0xFF91     word header, u16 link-table index at 4, then three
//                       NUL-ended texts: comment, server hint, anchor
//   doc link 0xFF92     word header, the note link at 4, then the texts
//   link data 0xFFF6    word header, u32 flags at 4 (0x2 note link inline),
//                       u16 kind at 8, u16 anchor length at 12, server hint
//                       length at 14, comment length at 16, zeros to 28;
//                       hint, comment, note link or u16 index, anchor
//   layer 0x6C          byte header, 20 bytes of zeros
//   colour 0x72         byte header (8): u16 flags, red, green, blue, 0
//   layout 0xB7         byte header (28): u16 left at 2, width at 4,
//                       height at 6 (twips), zeros
//   layout field 0xBA   byte header (44): u16 left 4, top 6, width 8,
//                       height 10; u32 font 12; u16 colour flags 18, red,
//                       green, blue at 20-22; u32 flags 24; zeros
//   layout text 0xB8 (44), layout end 0xB9 (18): byte header, zeros
//   field 0xFF8A        word header, u16 data type at 6, font at 18, the
//                       three formula lengths at 22, 24, 28, name length at
//                       30, 36 bytes in all (in memory 40: lengths at 24,
//                       26, 30, 32); formulas, then the name
//   HTML begin 0xFFCC, end 0xFFCD: word header, 4 bytes of zeros
//   positioning 0x6B, box size 0x6A: in memory (88 and 116 bytes) for the
//                       stream-level tests; stored forms in
//                       target_property_bytes.h
#ifndef TESTS_SUPPORT_LINK_RENDER_RECORDS_H
#define TESTS_SUPPORT_LINK_RENDER_RECORDS_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace linkbytes {

using Bytes = std::vector<uint8_t>;

// Replica id innards 0, 1; view and note UNIDs: file innards 0, 1, note
// innards 0, 1. A zero first word leaves the part out.
Bytes NoteLink(const std::array<uint32_t, 2>& replica, const std::array<uint32_t, 4>& view = {},
               const std::array<uint32_t, 4>& note = {});

// The three texts as written after the fixed part: each with its NUL.
Bytes Texts(const std::string& comment, const std::string& hint, const std::string& anchor);

Bytes DocLinkByIndex(uint16_t index, const Bytes& texts = {});
Bytes DocLinkInline(const Bytes& noteLink, const Bytes& texts = {});
// linkOrIndex: the 40-byte note link (flags 0x2) or a 2-byte index.
Bytes LinkData(uint32_t flags, uint16_t kind, const std::string& hint, const std::string& comment,
               const Bytes& linkOrIndex, const std::string& anchor);

Bytes Layer();
Bytes BackgroundColour(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
Bytes Layout(uint16_t left, uint16_t width, uint16_t height);
Bytes LayoutField(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint32_t flags,
                  uint16_t colourFlags = 0, uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0,
                  uint32_t font = 0x0A000001);
Bytes LayoutText();
Bytes LayoutEnd();

// nameLength < 0: the name's own length.
Bytes Field(uint16_t type, const std::string& name, uint16_t dv = 0, uint16_t it = 0, uint16_t iv = 0,
            int nameLength = -1);
// The same in memory.
Bytes NativeField(uint16_t type, const std::string& name, uint16_t dv = 0, uint16_t it = 0, uint16_t iv = 0,
                  int nameLength = -1);
Bytes HtmlBegin();
Bytes HtmlEnd();

// In memory: positioning (scheme, z-index, top and left in pixels) and box
// size (width and height in pixels).
Bytes NativePositioning(uint8_t scheme, int32_t zIndex, double top, double left);
Bytes NativeBoxSize(double width, double height);

}  // namespace linkbytes

#endif
