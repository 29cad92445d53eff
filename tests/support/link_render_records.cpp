/*
 * Packs link, layout, field and positioning records for tests of the rendering. Fields are
 * appended in layout order and the rest is filled with zeros up to the record's fixed size, or a
 * body is built first and given its word header by WordRecord. Builders with Native in their name
 * use the in-memory layout, whose alignment padding moves some offsets away from the stored form.
 */
#include "tests/support/link_render_records.h"

#include <cstring>

#include "tests/support/cd_bytes.h"
#include "tests/support/emit_bytes.h"
#include "tests/support/property_bytes.h"

namespace linkbytes {
namespace {

using cdbytes::PutDword;
using cdbytes::PutWord;
using propbytes::PutWordAt;
using propbytes::WordRecord;

void PutDouble(Bytes& out, double value) {
    // Copied in the host's byte order, unlike the words and dwords, which go through the shared
    // put functions.
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

void ZerosTo(Bytes& out, size_t size) {
    // Only ever grows the record, so fields that already run past the size are kept rather than
    // cut.
    if (out.size() < size) out.resize(size, 0);
}

// In memory a length is u16 flags, 2 bytes of padding, f64, u8 unit and 3
// bytes of padding.
void PutNativeLength(Bytes& out, double value, uint8_t unit) {
    // The flags and the padding are both zero words; with the value, unit and tail they make 16
    // bytes.
    PutWord(out, 0);
    PutWord(out, 0);
    PutDouble(out, value);
    out.push_back(unit);
    out.insert(out.end(), 3, 0);
}

constexpr uint8_t kPixels = 2;

}  // namespace

Bytes NoteLink(const std::array<uint32_t, 2>& replica, const std::array<uint32_t, 4>& view,
               const std::array<uint32_t, 4>& note) {
    // 8 + 16 + 16 bytes make the 40 of a note link.
    Bytes out;
    for (uint32_t v : replica) PutDword(out, v);
    for (uint32_t v : view) PutDword(out, v);
    for (uint32_t v : note) PutDword(out, v);
    return out;
}

Bytes Texts(const std::string& comment, const std::string& hint, const std::string& anchor) {
    Bytes out;
    // The terminators alone separate the texts, so an empty one still leaves its zero: "a", "" and
    // "b" give 61 00 00 62 00.
    for (const std::string* text : {&comment, &hint, &anchor}) {
        out.insert(out.end(), text->begin(), text->end());
        out.push_back(0);
    }
    return out;
}

Bytes DocLinkByIndex(uint16_t index, const Bytes& texts) {
    Bytes body;
    PutWord(body, index);
    body.insert(body.end(), texts.begin(), texts.end());
    return WordRecord(0xFF91, body);
}

Bytes DocLinkInline(const Bytes& noteLink, const Bytes& texts) {
    // The link itself stands where the indexed form has its two-byte index; the texts follow in
    // both.
    Bytes body = noteLink;
    body.insert(body.end(), texts.begin(), texts.end());
    return WordRecord(0xFF92, body);
}

Bytes LinkData(uint32_t flags, uint16_t kind, const std::string& hint, const std::string& comment,
               const Bytes& linkOrIndex, const std::string& anchor) {
    Bytes body;
    PutDword(body, flags);
    PutWord(body, kind);
    PutWord(body, 0);
    // The three lengths are stored as anchor, hint, comment, but the data below runs hint,
    // comment, link or index, anchor. A reader has to take the lengths by position, not in the
    // order of the data.
    PutWord(body, static_cast<uint16_t>(anchor.size()));
    PutWord(body, static_cast<uint16_t>(hint.size()));
    PutWord(body, static_cast<uint16_t>(comment.size()));
    // The fields so far take 14 bytes; the variable data starts at 24 in the body.
    ZerosTo(body, 24);
    body.insert(body.end(), hint.begin(), hint.end());
    body.insert(body.end(), comment.begin(), comment.end());
    body.insert(body.end(), linkOrIndex.begin(), linkOrIndex.end());
    body.insert(body.end(), anchor.begin(), anchor.end());
    return WordRecord(0xFFF6, body);
}

Bytes Layer() {
    Bytes out{0x6C, 20};
    ZerosTo(out, 20);
    return out;
}

Bytes BackgroundColour(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    return emitbytes::Colour(0x72, flags, red, green, blue);
}

Bytes Layout(uint16_t left, uint16_t width, uint16_t height) {
    Bytes out{0xB7, 28};
    PutWord(out, left);
    PutWord(out, width);
    PutWord(out, height);
    ZerosTo(out, 28);
    return out;
}

Bytes LayoutField(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint32_t flags,
                  uint16_t colourFlags, uint8_t red, uint8_t green, uint8_t blue, uint32_t font) {
    // The header and two zero bytes put left at 4, the font at 12, the colour flags at 18 and the
    // flags at 24.
    Bytes out{0xBA, 44, 0, 0};
    PutWord(out, left);
    PutWord(out, top);
    PutWord(out, width);
    PutWord(out, height);
    PutDword(out, font);
    PutWord(out, 0);
    PutWord(out, colourFlags);
    out.push_back(red);
    out.push_back(green);
    out.push_back(blue);
    out.push_back(0);
    PutDword(out, flags);
    ZerosTo(out, 44);
    return out;
}

Bytes LayoutText() {
    Bytes out{0xB8, 44};
    ZerosTo(out, 44);
    return out;
}

Bytes LayoutEnd() {
    Bytes out{0xB9, 18};
    ZerosTo(out, 18);
    return out;
}

Bytes Field(uint16_t type, const std::string& name, uint16_t dv, uint16_t it, uint16_t iv, int nameLength) {
    // Offsets into the body are four less than those in the record, because WordRecord puts the
    // header in front.
    Bytes body(32, 0);
    PutWordAt(body, 2, type);                 // data type at 6
    PutWordAt(body, 18, dv);                  // 22
    PutWordAt(body, 20, it);                  // 24
    PutWordAt(body, 24, iv);                  // 28
    // A negative nameLength stores the name's real length; any other value is stored as given, so
    // a test can make the count disagree with the bytes that follow.
    PutWordAt(body, 26, static_cast<uint16_t>(nameLength < 0 ? name.size() : static_cast<size_t>(nameLength)));
    // Filler for the three variable parts, which precede the name: sizes 2, 3 and 1 put six bytes
    // of F before it.
    body.insert(body.end(), static_cast<size_t>(dv) + it + iv, 'F');
    body.insert(body.end(), name.begin(), name.end());
    return WordRecord(0xFF8A, body);
}

Bytes NativeField(uint16_t type, const std::string& name, uint16_t dv, uint16_t it, uint16_t iv, int nameLength) {
    // Four bytes longer than the stored form, with the three sizes and the name length each two
    // bytes further on.
    Bytes body(36, 0);
    PutWordAt(body, 2, type);   // 6
    PutWordAt(body, 20, dv);    // 24
    PutWordAt(body, 22, it);    // 26
    PutWordAt(body, 26, iv);    // 30
    PutWordAt(body, 28, static_cast<uint16_t>(nameLength < 0 ? name.size() : static_cast<size_t>(nameLength)));
    body.insert(body.end(), static_cast<size_t>(dv) + it + iv, 'F');
    body.insert(body.end(), name.begin(), name.end());
    return WordRecord(0xFF8A, body);
}

Bytes HtmlBegin() { return WordRecord(0xFFCC, Bytes(4, 0)); }
Bytes HtmlEnd() { return WordRecord(0xFFCD, Bytes(4, 0)); }

Bytes NativePositioning(uint8_t scheme, int32_t zIndex, double top, double left) {
    Bytes out{0x6B, 88, scheme, 0};
    PutDword(out, static_cast<uint32_t>(zIndex));
    PutNativeLength(out, top, kPixels);
    PutNativeLength(out, left, kPixels);
    // Two empty lengths and two zero doubles complete the record: 8 + 4 x 16 + 2 x 8 = 88, the
    // size in its header.
    PutNativeLength(out, 0, 0);
    PutNativeLength(out, 0, 0);
    PutDouble(out, 0);
    PutDouble(out, 0);
    return out;
}

Bytes NativeBoxSize(double width, double height) {
    Bytes out{0x6A, 116, 0, 0};
    PutNativeLength(out, width, kPixels);
    PutNativeLength(out, height, kPixels);
    // Width and height end at 36; the 80 zero bytes after them equal five more lengths of 16.
    ZerosTo(out, 116);
    return out;
}

}  // namespace linkbytes
