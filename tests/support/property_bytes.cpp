/*
 * Builds single records as byte vectors, so that tests can compare stored or generated bytes with
 * a layout spelled out by hand. Most builders fill a payload field by field and hand it to
 * WordRecord or cdbytes::LongRecord, which put the header in front; the records with a one-byte
 * signature and length write their own. Offsets within a payload are therefore smaller than those
 * within the record, by 4 under a word header. Sizes and counts are cast to their field's width
 * without a check, so callers keep texts and data short enough.
 */
#include "tests/support/property_bytes.h"

#include <algorithm>

namespace propbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

// The length word counts its own 4-byte header: a payload of 4 bytes gives 8.
Bytes WordRecord(uint16_t signature, const Bytes& payload) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<uint16_t>(4 + payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Overwrites bytes that are already there; the vector must reach at least offset + 2, as nothing
// is appended.
void PutWordAt(Bytes& out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The low word goes first, so 0x11223344 is stored as 44 33 22 11.
void PutDwordAt(Bytes& out, size_t offset, uint32_t value) {
    PutWordAt(out, offset, static_cast<uint16_t>(value));
    PutWordAt(out, offset + 2, static_cast<uint16_t>(value >> 16));
}

Bytes Graphic(uint16_t width, uint16_t height, uint16_t resize, uint8_t flags) {
    Bytes payload;
    PutWord(payload, width);
    PutWord(payload, height);
    // Twelve zero bytes between the destination size and the resize word; with the 4 at the end
    // the payload comes to 24 bytes.
    payload.resize(payload.size() + 12, 0);
    PutWord(payload, resize);
    payload.push_back(2);  // version
    payload.push_back(flags);
    payload.resize(payload.size() + 4, 0);
    return cdbytes::LongRecord(0x99, payload);
}

Bytes ImageHeader(uint16_t type, uint16_t width, uint16_t height, uint32_t segments) {
    Bytes payload;
    PutWord(payload, type);
    PutWord(payload, width);
    PutWord(payload, height);
    PutDword(payload, 0);
    PutDword(payload, segments);
    PutDword(payload, 0);
    PutDword(payload, 0);
    return cdbytes::LongRecord(0x7D, payload);
}

Bytes ImageSegment(const Bytes& data) {
    Bytes payload;
    PutWord(payload, static_cast<uint16_t>(data.size()));
    // The first word is the true size, this one the size rounded up to even: 5 gives 6, and 4
    // stays 4. The pad byte below makes the data match it.
    PutWord(payload, static_cast<uint16_t>((data.size() + 1) & ~size_t(1)));
    payload.insert(payload.end(), data.begin(), data.end());
    if (data.size() % 2) payload.push_back(0);
    return cdbytes::LongRecord(0x7C, payload);
}

Bytes BitmapHeader(uint16_t width, uint16_t height) {
    Bytes payload(16, 0);  // destination, crop, flags, reserved
    PutWord(payload, width);
    PutWord(payload, height);
    PutWord(payload, 8);  // bits per pixel
    PutWord(payload, 1);
    PutWord(payload, 8);
    PutWord(payload, 1);  // segments
    PutWord(payload, 0);
    PutWord(payload, 0);
    return cdbytes::LongRecord(0x95, payload);
}

Bytes BitmapSegment(const Bytes& data) {
    Bytes payload(8, 0);
    PutWord(payload, 1);
    // Unlike ImageSegment, only the unpadded size is recorded; an odd length still gets a pad byte
    // after the data.
    PutWord(payload, static_cast<uint16_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    if (data.size() % 2) payload.push_back(0);
    return cdbytes::LongRecord(0x96, payload);
}

// The three length words come in the order last, hint, popup, but the bytes follow as hint, popup,
// link, last. The link has no length word, so its size has to follow from the kind of link.
Bytes LinkData(uint32_t flags, uint16_t kind, uint16_t target, const std::string& hint, const std::string& popup,
               const Bytes& link, const std::string& last) {
    Bytes payload;
    PutDword(payload, flags);
    PutWord(payload, kind);
    PutWord(payload, target);
    PutWord(payload, static_cast<uint16_t>(last.size()));
    PutWord(payload, static_cast<uint16_t>(hint.size()));
    PutWord(payload, static_cast<uint16_t>(popup.size()));
    // Fourteen bytes are written so far; zeros fill the fixed part up to 24, which makes the texts
    // start at byte 28 of the record.
    payload.resize(24, 0);
    payload.insert(payload.end(), hint.begin(), hint.end());
    payload.insert(payload.end(), popup.begin(), popup.end());
    payload.insert(payload.end(), link.begin(), link.end());
    payload.insert(payload.end(), last.begin(), last.end());
    return WordRecord(0xFFF6, payload);
}

Bytes NoteLink(const uint32_t (&words)[10]) {
    Bytes out;
    for (uint32_t word : words) PutDword(out, word);
    return out;
}

Bytes DocLinkIndex(uint16_t index, const Bytes& texts) {
    Bytes payload;
    PutWord(payload, index);
    payload.insert(payload.end(), texts.begin(), texts.end());
    return WordRecord(0xFF91, payload);
}

Bytes DocLinkNote(const Bytes& link, const Bytes& texts) {
    Bytes payload(link);
    payload.insert(payload.end(), texts.begin(), texts.end());
    return WordRecord(0xFF92, payload);
}

// The count is the number of links, not of bytes. Links are joined without separators, so each
// should be a full 40-byte NoteLink.
Bytes LinkTable(std::initializer_list<Bytes> links) {
    Bytes out;
    PutWord(out, static_cast<uint16_t>(links.size()));
    for (const Bytes& link : links) out.insert(out.end(), link.begin(), link.end());
    return out;
}

Bytes SectionTitle(const std::string& title) {
    // Ten zero bytes after the 4-byte header complete the 14-byte head, and the title starts right
    // behind them.
    Bytes payload(10 + title.size(), 0);
    std::copy(title.begin(), title.end(), payload.begin() + 10);
    return WordRecord(0xFFAC, payload);
}

Bytes Button(const std::string& text) {
    Bytes payload;
    PutWord(payload, 0);
    PutWord(payload, 1440);
    PutWord(payload, 300);
    PutWord(payload, 1);
    PutDword(payload, cdbytes::kDefaultFont);
    payload.insert(payload.end(), text.begin(), text.end());
    return WordRecord(0xFFAB, payload);
}

Bytes Anchor(const std::string& text) {
    Bytes payload;
    PutWord(payload, static_cast<uint16_t>(text.size()));
    payload.resize(6, 0);  // native: 2 bytes of padding before the doubleword
    payload.insert(payload.end(), text.begin(), text.end());
    return WordRecord(0xFFCB, payload);
}

Bytes Frame(const std::string& name) {
    Bytes payload;
    PutWord(payload, static_cast<uint16_t>(name.size()));
    // The name length takes two bytes and zeros fill the rest, so the name starts at byte 12 of
    // the record.
    payload.resize(8, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    return WordRecord(0xFFF2, payload);
}

Bytes StyleName(uint16_t id, const std::string& name) {
    Bytes out = {0xA6, 0, 0, 0, 0, 0, 0, 0};
    PutWord(out, id);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    // Set last because it counts the whole record: "Body" gives 8 + 2 + 4 + 1 = 15. The total has
    // to fit in one byte.
    out[1] = static_cast<uint8_t>(out.size());
    return out;
}

Bytes RowLabel(const std::string& label) {
    Bytes payload(136, 0);
    // Stopping at 127 leaves at least one zero byte after the longest label. The record keeps its
    // size whatever the label's length.
    for (size_t i = 0; i < label.size() && i < 127; ++i) payload[i] = static_cast<uint8_t>(label[i]);
    // Payload offset 134 is byte 138 of the record, its last word.
    PutWordAt(payload, 134, 2);
    return WordRecord(0xFFE3, payload);
}

Bytes StorageLink(uint16_t type, const std::string& name) {
    Bytes payload;
    PutWord(payload, type);
    PutWord(payload, 1);
    PutWord(payload, 0);
    PutWord(payload, static_cast<uint16_t>(name.size()));
    payload.resize(20, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    return WordRecord(0xFFC4, payload);
}

Bytes Colour(uint8_t signature, uint8_t red, uint8_t green, uint8_t blue) {
    return Bytes{signature, 8, 0, 0, red, green, blue, 0};
}

Bytes Passthru(uint16_t signature) { return WordRecord(signature, Bytes(4, 0)); }

Bytes Cell(uint8_t row, uint8_t column, uint16_t left, uint16_t right, uint16_t width, uint8_t flags,
           uint16_t colour) {
    // The 18 is a literal length and not computed, so a field added or removed below must change
    // it too.
    Bytes out{0xA4, 18, row, column};
    PutWord(out, left);
    PutWord(out, right);
    PutWord(out, width);
    out.push_back(0);      // border
    out.push_back(flags);  // byte 11
    PutWord(out, 0);       // v42 border
    out.push_back(1);
    out.push_back(1);
    PutWord(out, colour);  // byte 16
    return out;
}

Bytes DataRecord(uint16_t signature, uint16_t kind, const Bytes& data) {
    Bytes payload;
    PutWord(payload, kind);
    PutWord(payload, static_cast<uint16_t>(data.size()));
    // Kind and size take 4 bytes; the zeros up to 14 place the data at byte 18 once the header is
    // added.
    payload.resize(14, 0);
    payload.insert(payload.end(), data.begin(), data.end());
    return WordRecord(signature, payload);
}

}  // namespace propbytes
