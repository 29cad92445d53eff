/*
 * Builds the expected paragraph definition slot by writing little-endian words at fixed offsets
 * into a zeroed buffer, so whatever is not written stays zero.
 */
#include "tests/support/import_pab_bytes.h"

#include <stddef.h>

namespace importpab {

namespace {

void Put(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> StoredDefinitionSlot() {
    std::vector<uint8_t> out(92, 0);
    Put(out, 0, 0xFF82);
    Put(out, 2, 84);
    Put(out, 4, 1);
    Put(out, 14, 1440);
    Put(out, 16, 0);
    Put(out, 18, 1440);
    Put(out, 22, 720);
    Put(out, 62, 0x0100);
    Put(out, 68, 0x0494);
    const uint16_t extension[] = {1440, 0, 1440, 0, 0, 100};
    // Six words from 72 end at 84, the length stored at offset 2; the slot's last eight bytes stay
    // zero.
    for (size_t i = 0; i < 6; ++i) Put(out, 72 + 2 * i, extension[i]);
    return out;
}

}  // namespace importpab
