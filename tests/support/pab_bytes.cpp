/*
 * Turns a Pab into the bytes of a native paragraph definition. A test takes the defaults or
 * Zeroed, changes fields or calls Stops, and passes the result to Native, which writes the fields
 * as they stand and checks nothing.
 */
#include "tests/support/pab_bytes.h"

namespace pabbytes {

namespace {

void Word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Dword(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Types take two bits a stop, so the 32 bits hold the first 16: types 1 and 3 give 1 | 3 << 2 =
// 13. Positions past slot 20 are dropped, though tabCount still counts them.
Pab& Pab::Stops(const std::vector<TabStop>& stops) {
    tabCount = static_cast<uint16_t>(stops.size());
    tabTypes = 0;
    for (size_t i = 0; i < 20; ++i) tabs[i] = 0;
    for (size_t i = 0; i < stops.size() && i < 20; ++i) {
        tabs[i] = stops[i].position;
        if (i < 16) tabTypes |= static_cast<uint32_t>(stops[i].type & 3) << (2 * i);
    }
    return *this;
}

// Resets just the fields whose default is not zero; a new one in Pab needs its line here.
Pab Zeroed(uint16_t length) {
    Pab pab;
    pab.length = length;
    pab.id = 0;
    pab.leftMargin = 0;
    pab.firstLineMargin = 0;
    pab.tabs[0] = 0;
    pab.flags = 0;
    pab.flags2 = 0;
    return pab;
}

Bytes Native(const Pab& pab) {
    Bytes out;
    Word(out, 0xFF82);
    // Comes from the field, not from the bytes written: the default says 84 in a record of 92.
    Word(out, pab.length);
    Word(out, pab.id);
    Word(out, pab.justify);
    Word(out, pab.lineSpacing);
    Word(out, pab.above);
    Word(out, pab.below);
    Word(out, pab.leftMargin);
    Word(out, pab.rightMargin);
    Word(out, pab.firstLineMargin);
    Word(out, pab.tabCount);
    // All 20 slots are written whatever tabCount says, which puts the flags at offset 62.
    for (int16_t tab : pab.tabs) Word(out, static_cast<uint16_t>(tab));
    Word(out, pab.flags);      // 62
    Dword(out, pab.tabTypes);  // 64
    Word(out, pab.flags2);     // 68
    Word(out, pab.padding);    // 70
    Word(out, static_cast<uint16_t>(pab.leftOffset));
    Word(out, pab.leftPercent);
    Word(out, static_cast<uint16_t>(pab.firstLineOffset));
    Word(out, pab.firstLinePercent);
    Word(out, static_cast<uint16_t>(pab.rightOffset));
    Word(out, pab.rightPercent);
    Dword(out, pab.marker);  // 84
    Dword(out, pab.flags3);  // 88
    return out;
}

}  // namespace pabbytes
