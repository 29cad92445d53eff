/*
 * Assembles image records, small picture files and linked record lists for tests. Where a record
 * comes in two forms, shared or parallel code writes the same fields after an 8-byte native head
 * or a 6-byte canonical one, so a field changed in one form has to change in the other.
 * NativeGroup chains the single-record builders, and RecordList turns such byte vectors into
 * linked record_storage nodes, reading each signature back from the bytes through SignatureOf.
 */
#include "tests/support/image_bytes.h"

#include <stdio.h>
#include <string.h>

namespace imgbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

namespace {

void PutZeros(Bytes& out, size_t count) { out.insert(out.end(), count, 0); }
void PutBigWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Signature word, two bytes of padding, 32-bit length.
void NativeLongHeader(Bytes& out, uint16_t signature, uint32_t length) {
    PutWord(out, signature);
    PutWord(out, 0);
    PutDword(out, length);
}

// Adds 24 bytes, which gives the 32 and 30 the two callers write as length after heads of 8 and 6.
void GraphicFields(Bytes& out, const Graphic& g) {
    PutWord(out, g.dest_width);
    PutWord(out, g.dest_height);
    PutZeros(out, 12);  // crop size and offset
    PutWord(out, g.resize);
    out.push_back(2);   // version
    out.push_back(g.flags);
    PutZeros(out, 4);
}

}  // namespace

Bytes NativeGraphic(const Graphic& g) {
    Bytes out;
    NativeLongHeader(out, 153, 32);
    GraphicFields(out, g);
    return out;
}

Bytes CanonicalGraphic(const Graphic& g) {
    Bytes out;
    PutWord(out, 153);
    PutDword(out, 30);
    GraphicFields(out, g);
    return out;
}

Bytes NativeHeader(const Header& h) {
    Bytes out;
    // The length counts its own 8-byte head, 6 bytes of type and dimensions, 2 of padding and four
    // 32-bit values: 8 + 6 + 2 + 16 = 32.
    NativeLongHeader(out, 125, 32);
    PutWord(out, h.type);
    PutWord(out, h.width);
    PutWord(out, h.height);
    PutWord(out, 0);  // padding before the 32-bit size
    PutDword(out, h.size);
    PutDword(out, h.segments);
    PutDword(out, 0);
    PutDword(out, 0);
    return out;
}

Bytes CanonicalHeader(const Header& h) {
    Bytes out;
    PutWord(out, 125);
    PutDword(out, 28);
    PutWord(out, h.type);
    PutWord(out, h.width);
    PutWord(out, h.height);
    PutDword(out, h.size);
    PutDword(out, h.segments);
    PutDword(out, 0);
    PutDword(out, 0);
    return out;
}

Bytes NativeSegmentClaiming(const Bytes& data, uint16_t dataSize) {
    // Odd data is rounded up: 3 bytes give a padded size of 4 and a record length of 16, while
    // dataSize goes out as the caller claims, whatever the data holds.
    size_t padded = data.size() + (data.size() & 1);
    Bytes out;
    NativeLongHeader(out, 124, static_cast<uint32_t>(12 + padded));
    PutWord(out, dataSize);
    PutWord(out, static_cast<uint16_t>(padded));
    out.insert(out.end(), data.begin(), data.end());
    PutZeros(out, padded - data.size());
    return out;
}

Bytes NativeSegment(const Bytes& data) { return NativeSegmentClaiming(data, static_cast<uint16_t>(data.size())); }

Bytes CanonicalSegment(const Bytes& data) {
    size_t padded = data.size() + (data.size() & 1);
    Bytes out;
    PutWord(out, 124);
    PutDword(out, static_cast<uint32_t>(10 + padded));
    PutWord(out, static_cast<uint16_t>(data.size()));
    PutWord(out, static_cast<uint16_t>(padded));
    out.insert(out.end(), data.begin(), data.end());
    PutZeros(out, padded - data.size());
    return out;
}

// Size and segment count in the header are written as given, not worked out from the image, so the
// caller must make them agree where it matters. An empty image yields just the first two records.
std::vector<Bytes> NativeGroup(const Bytes& image, const Header& header, const Graphic& graphic) {
    std::vector<Bytes> records{NativeGraphic(graphic), NativeHeader(header)};
    for (size_t at = 0; at < image.size(); at += 10240) {
        // An image of 25,000 bytes splits into pieces of 10,240, 10,240 and 4,520.
        size_t piece = image.size() - at < 10240 ? image.size() - at : 10240;
        records.push_back(NativeSegment(Bytes(image.begin() + at, image.begin() + at + piece)));
    }
    return records;
}

Bytes Bracket(uint8_t signature) {
    Bytes out{signature, 6};
    PutWord(out, 1);
    PutWord(out, 153);
    return out;
}

Bytes AltText(const std::string& text) {
    Bytes out;
    PutWord(out, 0xFFCA);
    PutWord(out, static_cast<uint16_t>(12 + text.size()));
    PutWord(out, static_cast<uint16_t>(text.size()));
    PutZeros(out, 6);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes Border(uint16_t width) {
    Bytes out;
    PutWord(out, 0xFFFC);
    PutWord(out, 60);
    PutDword(out, 0);  // flags
    PutWord(out, 1);   // style
    for (int side = 0; side < 4; ++side) PutWord(out, width);
    // With 18 bytes written so far, this adds 42 zeros to match the length word.
    PutZeros(out, 60 - out.size());
    return out;
}

Bytes Attributes(const std::string& text) {
    size_t padded = text.size() + (text.size() & 1);
    Bytes out;
    PutWord(out, 0xFF7A);
    PutWord(out, static_cast<uint16_t>(26 + padded));
    PutZeros(out, 8);  // id, class, style, title lengths
    // Holds the text's size without its pad, while the record length includes it: abc gives 3 here
    // and 30 above.
    PutWord(out, static_cast<uint16_t>(text.size()));
    PutZeros(out, 12);  // name length, reserved
    out.insert(out.end(), text.begin(), text.end());
    PutZeros(out, padded - text.size());
    return out;
}

Bytes Float(uint16_t value) {
    Bytes out{0xE0, 4};
    PutWord(out, value);
    return out;
}

Bytes VerticalAlign(uint16_t value) {
    Bytes out{0xDF, 4};
    PutWord(out, value);
    return out;
}

Bytes NativeBitmapHeader() {
    Bytes out;
    NativeLongHeader(out, 149, 40);
    PutZeros(out, 32);
    return out;
}

Bytes NativeBitmapSegment(const Bytes& codes, uint16_t dataSize) {
    Bytes out;
    NativeLongHeader(out, 150, static_cast<uint32_t>(20 + codes.size()));
    PutZeros(out, 8);
    PutWord(out, 1);  // scan lines
    PutWord(out, dataSize);
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

Bytes NativePatternTable(const Bytes& entries) {
    Bytes out;
    NativeLongHeader(out, 152, static_cast<uint32_t>(8 + entries.size()));
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

Bytes Gif(uint16_t width, uint16_t height, size_t size) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    // Each filler byte is its own offset modulo 251, so data shifted by a few bytes compares
    // unequal.
    for (size_t i = out.size(); i < size; ++i) out.push_back(static_cast<uint8_t>(i % 251));
    out.resize(size);
    return out;
}

Bytes Jpeg(uint8_t frameMarker, uint16_t width, uint16_t height, size_t size) {
    Bytes out{0xFF, 0xD8, 0xFF, 0xE0};
    PutBigWord(out, 16);
    const uint8_t app0[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    out.insert(out.end(), app0, app0 + sizeof app0);
    out.push_back(0xFF);
    out.push_back(frameMarker);
    // 2 for the length itself, 6 for precision, height, width and count, and 3 for each of 3
    // components: 17.
    PutBigWord(out, 17);
    out.push_back(8);
    PutBigWord(out, height);
    PutBigWord(out, width);
    out.push_back(3);
    for (uint8_t c = 1; c <= 3; ++c) {
        out.push_back(c);
        out.push_back(0x11);
        out.push_back(0);
    }
    // Stops two short to leave room for the end marker; values stay below 199, so no 0xFF can pass
    // for a marker. The fixed parts take 41 bytes, so a smaller size still gives 41.
    for (size_t i = out.size(); i + 2 < size; ++i) out.push_back(static_cast<uint8_t>(i % 199));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

uint16_t SignatureOf(const Bytes& r) {
    if (r.size() < 2) return 0;
    // A word signature has 0 or 0xFF as its high byte; anything else there is the length of a
    // record with a byte signature. So CA FF gives 0xFFCA, and DD 06 gives 0xDD.
    if (r[1] == 0 || r[1] == 0xFF) return static_cast<uint16_t>(r[0] | r[1] << 8);
    return r[0];
}

RecordList::RecordList(const std::vector<Bytes>& records) {
    for (const Bytes& record : records) {
        record_storage* node = NewRecordStorage(static_cast<DWORD>(record.size()));
        node->CreateRecordData(SignatureOf(record), static_cast<DWORD>(record.size()),
                               static_cast<DWORD>(record.size()));
        if (!record.empty()) memcpy(node->data, record.data(), record.size());
        if (!nodes_.empty()) {
            nodes_.back()->next = node;
            node->prev = nodes_.back();
        }
        nodes_.push_back(node);
    }
}

RecordList::~RecordList() {
    // Goes by nodes_ rather than next, so a test that relinks the list does not change which nodes
    // are freed.
    for (record_storage* node : nodes_) FreeRecordStorage(node);
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    unsigned char buffer[8192];
    while (size_t n = fread(buffer, 1, sizeof buffer, file)) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write; its failure counts too, since
    // buffered bytes may be written out only then.
    return fclose(file) == 0 && ok;
}

}  // namespace imgbytes
