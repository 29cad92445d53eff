/*
 * Builds CD records as plain byte vectors: a signature and a length, then the fixed fields in
 * layout order, with PutWord and PutDword giving the same byte order on every host. The second
 * byte of a record tells the three header forms apart: 0x00 for a doubleword length, 0xFF for a
 * word length, otherwise the length itself. Builders return a record unpadded; AppendRecord adds
 * the padding when records are joined, and HeaderLength reads the length back.
 */
#include "tests/support/cd_bytes.h"

namespace cdbytes {

void PutWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutDword(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

namespace {

void PutZeros(Bytes& out, size_t count) { out.resize(out.size() + count, 0); }

// The length counts the two header bytes, so it must be at least 2, or the subtraction below wraps
// to a huge count. It must stay under 255, since 0xFF in that byte marks a word header.
Bytes ByteRecord(uint8_t signature, size_t length) {
    Bytes out{signature, static_cast<uint8_t>(length)};
    PutZeros(out, length - 2);
    return out;
}

}  // namespace

Bytes Paragraph() { return ByteRecord(0x81, 2); }

Bytes PabReference(uint16_t id) {
    Bytes out{0x83, 4};
    PutWord(out, id);
    return out;
}

Bytes Text(const std::string& text, uint32_t font) {
    Bytes out;
    PutWord(out, 0xFF85);
    // Covers the 4 header bytes, the 4 font bytes and the text, but no padding: "abc" gives 11.
    PutWord(out, static_cast<uint16_t>(8 + text.size()));
    PutDword(out, font);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes PabDefinition(uint16_t id) {
    Bytes out;
    PutWord(out, 0xFF82);
    PutWord(out, 70);
    PutWord(out, id);
    PutWord(out, 0);     // JustifyMode
    PutWord(out, 0);     // LineSpacing
    PutWord(out, 0);     // ParagraphSpacingBefore
    PutWord(out, 0);     // ParagraphSpacingAfter
    PutWord(out, 1440);  // LeftMargin
    PutWord(out, 0);     // RightMargin
    PutWord(out, 1440);  // FirstLineLeftMargin
    PutWord(out, 0);     // Tabs
    PutWord(out, 720);   // Tab[0]
    // The unused tab slots still take their space, which puts Flags at byte 62 and brings the
    // record to the 70 bytes its header claims.
    PutZeros(out, 38);   // Tab[1..19]
    PutWord(out, 0x0100);   // Flags
    PutDword(out, 0);       // TabTypes
    PutWord(out, 0x0494);   // Flags2
    return out;
}

Bytes PreTableBegin(uint8_t rows, uint8_t columns) {
    Bytes out;
    PutWord(out, 0xFFFB);
    PutWord(out, 48);
    PutDword(out, 0);  // Flags
    out.push_back(rows);
    out.push_back(columns);
    PutWord(out, 0);
    PutDword(out, 0);  // FixedColumns
    PutZeros(out, 32);
    return out;
}

Bytes TableBegin() { return ByteRecord(0xA3, 14); }

Bytes TableCell(uint8_t row, uint8_t column) {
    Bytes out = ByteRecord(0xA4, 18);
    out[2] = row;
    out[3] = column;
    out[14] = 1;  // RowSpan
    out[15] = 1;  // ColumnSpan
    return out;
}

Bytes TableEnd() { return ByteRecord(0xA5, 8); }

Bytes Graphic(uint16_t width, uint16_t height) {
    Bytes out;
    // Written as a word, 0x0099 leaves 0x00 in the second byte, which selects the long header;
    // hence the doubleword length next.
    PutWord(out, 0x0099);
    PutDword(out, 30);
    PutWord(out, width);
    PutWord(out, height);
    PutZeros(out, 12);  // Words[6]
    PutWord(out, 0);    // Resize
    out.push_back(1);   // Version
    out.push_back(0);   // Flags
    PutZeros(out, 4);   // Reserved[2]
    return out;
}

Bytes Begin(uint16_t construct) {
    Bytes out{0xDD, 6};
    PutWord(out, 1);
    PutWord(out, construct);
    return out;
}

Bytes End(uint16_t construct) {
    Bytes out{0xDE, 6};
    PutWord(out, 1);
    PutWord(out, construct);
    return out;
}

Bytes LongRecord(uint16_t signature, const Bytes& payload) {
    Bytes out;
    PutWord(out, signature);
    PutDword(out, static_cast<uint32_t>(6 + payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes ByteHeader(uint8_t signature, uint8_t length) { return Bytes{signature, length}; }

// The claimed length is independent of the payload, so a test can make a record that claims 400
// bytes and holds ten.
Bytes WordRecordClaiming(uint16_t signature, uint16_t length, const Bytes& payload) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes HotspotBegin(uint16_t signature, uint16_t type, uint32_t flags, const Bytes& data) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<uint16_t>(12 + data.size()));
    PutWord(out, type);
    PutDword(out, flags);
    // The data size appears twice: 5 bytes of data give 17 in the header and 5 here.
    PutWord(out, static_cast<uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes HotspotEnd(uint8_t signature) { return ByteHeader(signature, 2); }

Bytes DocLink(uint16_t index) {
    Bytes out;
    PutWord(out, 0xFF91);
    PutWord(out, 6);
    PutWord(out, index);
    return out;
}

Bytes IdName(const std::string& id, const std::string& name, const std::string& skipped, uint16_t signature) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<uint16_t>(26 + id.size() + skipped.size() + name.size()));
    PutWord(out, static_cast<uint16_t>(id.size()));
    PutWord(out, static_cast<uint16_t>(skipped.size()));  // class
    PutWord(out, 0);                                       // style
    PutWord(out, 0);                                       // title
    PutWord(out, 0);                                       // extra
    PutWord(out, static_cast<uint16_t>(name.size()));
    PutZeros(out, 10);
    out.insert(out.end(), id.begin(), id.end());
    // The texts carry no terminators, so a reader finds the name only by adding the id and class
    // lengths to 26.
    out.insert(out.end(), skipped.begin(), skipped.end());
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

Bytes HorizontalRule() {
    Bytes out;
    PutWord(out, 0xFFC9);
    PutWord(out, 16);
    PutZeros(out, 12);
    return out;
}

Bytes StorageLink(uint16_t type, const std::string& name) {
    Bytes out;
    PutWord(out, 0xFFC4);
    PutWord(out, static_cast<uint16_t>(24 + name.size()));
    PutWord(out, type);
    PutWord(out, 1);
    PutWord(out, 0);
    PutWord(out, static_cast<uint16_t>(name.size()));
    // Twelve bytes are written so far; the resize zero-fills the rest of the fixed part and must
    // come before the name, which starts at byte 24.
    out.resize(24, 0);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

Bytes TextField(const std::string& name) {
    Bytes out;
    PutWord(out, 0xFF8A);
    PutWord(out, static_cast<uint16_t>(36 + name.size()));
    PutWord(out, 0x008A);  // flags
    PutWord(out, 0x0500);  // text
    PutWord(out, 0);       // delimiters
    PutZeros(out, 8);      // number and time formats
    PutDword(out, kDefaultFont);
    for (uint16_t length : {uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(name.size()), uint16_t(0),
                            uint16_t(0)})
        PutWord(out, length);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

void AppendRecord(Bytes& out, const Bytes& record) {
    out.insert(out.end(), record.begin(), record.end());
    // The pad byte is not counted in the record's own length, so a walk must round an odd length
    // up: a text record of 11 bytes takes 12.
    if (record.size() & 1) out.push_back(0);
}

Bytes Records(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& record : records) AppendRecord(out, record);
    return out;
}

uint32_t HeaderLength(const Bytes& record) {
    uint8_t high = record[1];
    // The bytes 99 00 1E 00 00 00 give 30, 85 FF 0B 00 give 11 and A3 0E give 14. The top byte is
    // widened before its shift because 0x80 or more moved up 24 bits does not fit an int.
    if (high == 0x00) return record[2] | (record[3] << 8) | (record[4] << 16) | (static_cast<uint32_t>(record[5]) << 24);
    if (high == 0xFF) return record[2] | (record[3] << 8);
    return high;
}

}  // namespace cdbytes
