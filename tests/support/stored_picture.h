// A picture's records written from the layouts. ImageRecords: IMAGEHEADER
// (125) and IMAGESEGMENTs (124) of 10,240 bytes in canonical form, a long
// header (signature word, 32-bit length), then the fields packed.
// StoredPicture: the picture as the graphic storage keeps it, native
// records (32-bit lengths at offset 4), GRAPHIC, IMAGEHEADER and
// IMAGESEGMENTs, in segments of a u16 count, a u16 length per segment and
// each segment a u16 1 and its records, each padded to even. Header only, so
// that programs without the support library can use it too.
#ifndef TESTS_SUPPORT_STORED_PICTURE_H
#define TESTS_SUPPORT_STORED_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace stored_picture {

namespace detail {
inline void Word(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
inline void Dword(std::vector<uint8_t>& out, uint32_t v) {
    Word(out, v & 0xFFFF);
    Word(out, v >> 16);
}
}  // namespace detail

// Appends the canonical image records, each segment padded to even.
inline void ImageRecords(std::vector<uint8_t>& out, const std::string& image, uint16_t type, uint16_t width,
                         uint16_t height) {
    using detail::Dword;
    using detail::Word;
    Word(out, 125);
    Dword(out, 28);
    Word(out, type);
    Word(out, width);
    Word(out, height);
    Dword(out, static_cast<uint32_t>(image.size()));
    Dword(out, static_cast<uint32_t>((image.size() + 10239) / 10240));
    Dword(out, 0);
    Dword(out, 0);
    for (size_t at = 0; at < image.size(); at += 10240) {
        const std::string piece = image.substr(at, 10240);
        const size_t padded = piece.size() + (piece.size() & 1);
        Word(out, 124);
        Dword(out, static_cast<uint32_t>(10 + padded));
        Word(out, static_cast<uint32_t>(piece.size()));
        Word(out, static_cast<uint32_t>(padded));
        out.insert(out.end(), piece.begin(), piece.end());
        if (out.size() % 2) out.push_back(0);
    }
}

inline std::vector<uint8_t> StoredPicture(const std::string& image, uint16_t width, uint16_t height) {
    using detail::Dword;
    using detail::Word;
    using Bytes = std::vector<uint8_t>;
    std::vector<Bytes> records;
    Bytes graphic(32, 0);
    graphic[0] = 153;
    graphic[4] = 32;
    graphic[8] = width & 0xFF;
    graphic[9] = width >> 8;
    graphic[10] = height & 0xFF;
    graphic[11] = height >> 8;
    graphic[26] = 2;
    records.push_back(graphic);
    Bytes header;
    Word(header, 125);
    Word(header, 0);
    Dword(header, 32);
    Word(header, 2);
    Word(header, width);
    Word(header, height);
    Word(header, 0);
    Dword(header, static_cast<uint32_t>(image.size()));
    Dword(header, static_cast<uint32_t>((image.size() + 10239) / 10240));
    Dword(header, 0);
    Dword(header, 0);
    records.push_back(header);
    for (size_t at = 0; at < image.size(); at += 10240) {
        const std::string piece = image.substr(at, 10240);
        const size_t padded = piece.size() + (piece.size() & 1);
        Bytes segment;
        Word(segment, 124);
        Word(segment, 0);
        Dword(segment, static_cast<uint32_t>(12 + padded));
        Word(segment, static_cast<uint32_t>(piece.size()));
        Word(segment, static_cast<uint32_t>(padded));
        segment.insert(segment.end(), piece.begin(), piece.end());
        if (piece.size() & 1) segment.push_back(0);
        records.push_back(segment);
    }
    // One segment per record keeps every segment below 64 KB.
    Bytes object;
    Word(object, static_cast<uint32_t>(records.size()));
    for (const Bytes& r : records) Word(object, static_cast<uint32_t>(2 + r.size()));
    for (const Bytes& r : records) {
        Word(object, 1);
        object.insert(object.end(), r.begin(), r.end());
    }
    return object;
}

}  // namespace stored_picture

#endif
