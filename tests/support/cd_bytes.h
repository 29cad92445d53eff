// Canonical CD records written byte by byte from the record layouts
// (little-endian, packed), independently of the library's codec and writer.
#ifndef TESTS_SUPPORT_CD_BYTES_H
#define TESTS_SUPPORT_CD_BYTES_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace cdbytes {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& out, uint16_t value);
void PutDword(Bytes& out, uint32_t value);

// Font face 1, no attributes, colour 0, 10 points.
constexpr uint32_t kDefaultFont = 0x0A000001;

Bytes Paragraph();                                   // 0x81, 2 bytes
Bytes PabReference(uint16_t id);                     // 0x83, 4 bytes
Bytes Text(const std::string& text, uint32_t font = kDefaultFont);  // 0xFF85, 8 + text
Bytes PabDefinition(uint16_t id);                    // 0xFF82, 70 bytes (native 72)
Bytes PreTableBegin(uint8_t rows, uint8_t columns);  // 0xFFFB, 48 bytes
Bytes TableBegin();                                  // 0xA3, 14 bytes
Bytes TableCell(uint8_t row, uint8_t column);        // 0xA4, 18 bytes
Bytes TableEnd();                                    // 0xA5, 8 bytes
Bytes Graphic(uint16_t width, uint16_t height);      // 0x99 long header, 30 bytes (native 32)
Bytes Begin(uint16_t construct);                     // 0xDD, 6 bytes
Bytes End(uint16_t construct);                       // 0xDE, 6 bytes
// A long-header record of the signature with payload after the 6 bytes.
Bytes LongRecord(uint16_t signature, const Bytes& payload);
// A header only: a byte-form record with the given length byte.
Bytes ByteHeader(uint8_t signature, uint8_t length);
// A word-form header claiming length; payload follows as given.
Bytes WordRecordClaiming(uint16_t signature, uint16_t length, const Bytes& payload);

// Hotspot begin (0xFFAD, 0xFFA9, 0xFF7E, 0xFF74), 12 bytes: word header,
// type, flags doubleword, data length; then data.
Bytes HotspotBegin(uint16_t signature, uint16_t type, uint32_t flags, const Bytes& data = {});
Bytes HotspotEnd(uint8_t signature);  // 0xAA, 0xAE, 0x7F: 2 bytes
Bytes DocLink(uint16_t index);        // 0xFF91, 6 bytes: link index
// ID/NAME (0xFF7A, or 0xFF7B for a cell), 26 bytes: word header, the
// lengths of ID, class, style, title, extra and name, 10 reserved; then
// the texts in that order.
Bytes IdName(const std::string& id, const std::string& name, const std::string& skipped = "",
             uint16_t signature = 0xFF7A);
Bytes HorizontalRule();  // 0xFFC9, 16 bytes, all fields 0
// Storage link (0xFFC4), 24 bytes: word header, type (1 attachment, 4 URL),
// load type 1, a spare word, the name's length, zeros; then the name.
Bytes StorageLink(uint16_t type, const std::string& name);
// Text field (0xFF8A), 36 bytes: fixed part, seven text lengths (the fifth
// the name's); then the name.
Bytes TextField(const std::string& name);

// Records back to back, each padded to even length (no data type word).
Bytes Records(std::initializer_list<Bytes> records);
// Appends records to out, padded as above.
void AppendRecord(Bytes& out, const Bytes& record);

// Canonical length of a record as its header gives it.
uint32_t HeaderLength(const Bytes& record);

}  // namespace cdbytes

#endif
