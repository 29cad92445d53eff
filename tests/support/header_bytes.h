// The value of a $Header or $Footer item, written byte by byte from the
// canonical header record layout (never by the library's own writers).
#ifndef TESTS_SUPPORT_HEADER_BYTES_H
#define TESTS_SUPPORT_HEADER_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace cdbytes {

// Canonical fixed part of a header record: signature and length words,
// flags byte, 32-byte face name, FONTID, text length word.
constexpr size_t kHeaderFixedLength = 43;

// One header record (0xFF8E, flags 0x20) holding the text and its NUL, the
// face name cut to 31 characters, padded to even length.
Bytes HeaderRecordValue(const std::string& text, uint32_t font, const std::string& faceName);

}  // namespace cdbytes

#endif
