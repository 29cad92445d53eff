// Native (i386) paragraph definitions written byte by byte from the record
// layout, independently of the library's structures: 92 bytes, little-endian,
// the plain definition with two padding bytes after Flags2, the margin
// extension, the extension marker and Flags3.
#ifndef TESTS_SUPPORT_PAB_BYTES_H
#define TESTS_SUPPORT_PAB_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace pabbytes {

using Bytes = std::vector<uint8_t>;

constexpr size_t kNativeSize = 92;

struct TabStop {
    int16_t position;
    uint8_t type;  // 0 left, 1 right, 2 decimal, 3 centre
};

// Every field of the definition; the defaults are the engine's default
// definition: length 84, id 1, left and first-line margins one inch, no tab
// stops with a half-inch interval, Flags 0x0100, Flags2 0x0494.
struct Pab {
    uint16_t length = 84;
    uint16_t id = 1;
    uint16_t justify = 0;
    uint16_t lineSpacing = 0;
    uint16_t above = 0;
    uint16_t below = 0;
    uint16_t leftMargin = 1440;
    uint16_t rightMargin = 0;
    uint16_t firstLineMargin = 1440;
    uint16_t tabCount = 0;
    int16_t tabs[20] = {720};
    uint16_t flags = 0x0100;
    uint32_t tabTypes = 0;
    uint16_t flags2 = 0x0494;
    uint16_t padding = 0;
    int16_t leftOffset = 0;
    uint16_t leftPercent = 0;
    int16_t firstLineOffset = 0;
    uint16_t firstLinePercent = 0;
    int16_t rightOffset = 0;
    uint16_t rightPercent = 0;
    uint32_t marker = 0;
    uint32_t flags3 = 0;

    // Tab stops in slots 0 onward; the count and types follow them.
    Pab& Stops(const std::vector<TabStop>& stops);
};

// A definition with every field 0 but the signature and the length.
Pab Zeroed(uint16_t length = 92);

Bytes Native(const Pab& pab);

}  // namespace pabbytes

#endif
