// Hotspot records in native form (as the record list holds them), written
// byte by byte for the hotspot writer's tests.
#ifndef TESTS_SUPPORT_HOTSPOT_RENDER_BYTES_H
#define TESTS_SUPPORT_HOTSPOT_RENDER_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace hotspotbytes {

using cdbytes::Bytes;

// Hotspot begin (0xFFAD, 0xFFA9, 0xFF7E), 16 bytes: word header, type at
// 4, flags at 8, data length at 12; then the data. claimed, when not 0, is
// the data length written in place of the data's own.
Bytes Begin(uint16_t signature, uint16_t type, uint32_t flags, const std::string& data = "",
            uint16_t claimed = 0);
// Link record 0xFFF6, 28 bytes: flags at 4, kind at 8, the URL's length at
// 12, the two strings' lengths at 14 and 16; then the strings and the URL.
Bytes LinkData(uint16_t kind, uint32_t flags, const std::string& url, uint16_t claimed = 0);
// Target frame 0xFFF2, 12 bytes: the name's length at 4; then the name.
Bytes Target(const std::string& name, uint16_t claimed = 0);
// Event 0xFFF9, 32 bytes: event kind at 8, action kind at 10, the script's
// total length at 12.
Bytes Event(uint16_t kind, uint16_t action, uint32_t total);
// Script part 0xFFDC, 18 bytes: the text's length at 12; then the text.
Bytes ScriptPart(const std::string& text, uint32_t claimed);
// ID/NAME 0xFF7A with id, class, style and title.
Bytes IdClass(const std::string& id, const std::string& cls, const std::string& style = "",
              const std::string& title = "");

}  // namespace hotspotbytes

#endif
