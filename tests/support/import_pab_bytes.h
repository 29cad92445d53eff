// The paragraph definition slot that the rich-text HTML import stores in the
// engine state, written byte by byte from its layout (native form).
#ifndef TESTS_SUPPORT_IMPORT_PAB_BYTES_H
#define TESTS_SUPPORT_IMPORT_PAB_BYTES_H

#include <stdint.h>

#include <vector>

namespace importpab {

// 92 bytes: an 84-byte definition (0xFF82, length 84, id 1, margins 1440,
// 0 and 1440, first tab 720, flags 0x0100 and 0x0494, then the extension
// words 1440, 0, 1440, 0, 0, 100 at 72 to 82), zero elsewhere.
std::vector<uint8_t> StoredDefinitionSlot();

}  // namespace importpab

#endif
