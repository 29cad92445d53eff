// A picture's records written from the layouts. ImageRecords: IMAGEHEADER
// (125) and IMAGESEGMENTs (124) of 10,240 bytes in canonical form, a long
// header (signature word, 32-bit length), then the fields packed.
// StoredPicture: the picture as the graphic storage keeps it, native
// records (32-bit lengths at offset 4), GRAPHIC, IMAGEHEADER and
// IMAGESEGMENTs, in segments of a u16 count, a u16 length per segment and
// each segment a u16 1 and its records, each padded to even.
// AttachStoredPicture: that object in the database and the note's $FILE
// item naming it (host type CD storage), for a storage link of type 1.
// Header only, so that programs without the support library can use it too.
#ifndef TESTS_SUPPORT_STORED_PICTURE_H
#define TESTS_SUPPORT_STORED_PICTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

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

inline STATUS AttachStoredPicture(NOTEHANDLE note, DBHANDLE db, const std::string& image, const std::string& name,
                                  uint16_t width, uint16_t height) {
    using detail::Dword;
    using detail::Word;
    const std::vector<uint8_t> object = StoredPicture(image, width, height);
    DWORD objectId = 0;
    STATUS status = NSFDbAllocObject(db, static_cast<DWORD>(object.size()), NOTE_CLASS_OBJECT, 0, &objectId);
    if (status != NOERROR) return status;
    DHANDLE buffer = NULLHANDLE;
    if ((status = OSMemoryAllocate(0, static_cast<DWORD>(object.size()), &buffer)) != NOERROR) return status;
    void* at = OSLockObject(buffer);
    if (!at) {
        OSMemFree(buffer);
        return ERR_BAD_HANDLE;
    }
    std::memcpy(at, object.data(), object.size());
    OSUnlockObject(buffer);
    status = NSFDbWriteObject(db, objectId, buffer, 0, static_cast<DWORD>(object.size()));
    OSMemFree(buffer);
    if (status != NOERROR) return status;
    std::vector<uint8_t> file;
    Word(file, 0);  // object type
    Dword(file, objectId);
    Word(file, static_cast<uint32_t>(name.size()));
    Word(file, 0x0800);  // host type: CD storage
    Word(file, 0);       // compression
    Word(file, 0);       // attributes
    Word(file, 0);       // flags
    Dword(file, static_cast<uint32_t>(object.size()));
    file.resize(36, 0);  // created and modified
    file.insert(file.end(), name.begin(), name.end());
    return NSFItemAppend(note, 7, "$FILE", 5, TYPE_OBJECT, file.data(), static_cast<DWORD>(file.size()));
}

}  // namespace stored_picture

#endif
