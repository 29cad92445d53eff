/*
 * Packs image map and bitmap records with mostly zero fields. The map records write their own
 * heads, with resize zero-filling the fixed part to its declared length; the bitmap ones build a
 * payload and leave the head to LongRecord.
 */
#include "tests/support/image_map_bytes.h"

namespace mapbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes MapElement(uint16_t defaults, uint16_t rectangles, uint16_t circles, uint16_t polygons) {
    Bytes out;
    PutWord(out, 0xFFF4);
    PutWord(out, 36);
    PutDword(out, 0);
    PutWord(out, 0);  // name length
    PutWord(out, defaults);
    PutWord(out, rectangles);
    PutWord(out, circles);
    PutWord(out, polygons);
    out.resize(36, 0);
    return out;
}

Bytes AreaElement(uint16_t shape, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Shape 4 has no coordinates: the record ends at 32 bytes and the four arguments are ignored.
    // Other shapes add four 32-bit values, 32 + 16 = 48.
    const bool coordinates = shape != 4;
    Bytes out;
    PutWord(out, 0xFFF5);
    PutWord(out, coordinates ? 48 : 32);
    PutDword(out, 0);
    PutWord(out, shape);
    PutWord(out, 0);  // tab index
    out.resize(32, 0);
    if (coordinates) {
        PutDword(out, static_cast<uint32_t>(left));
        PutDword(out, static_cast<uint32_t>(top));
        PutDword(out, static_cast<uint32_t>(right));
        PutDword(out, static_cast<uint32_t>(bottom));
    }
    return out;
}

Bytes BitmapHeader(uint16_t width, uint16_t height) {
    Bytes payload(32, 0);
    payload[16] = static_cast<uint8_t>(width);
    payload[17] = static_cast<uint8_t>(width >> 8);
    payload[18] = static_cast<uint8_t>(height);
    payload[19] = static_cast<uint8_t>(height >> 8);
    return cdbytes::LongRecord(0x95, payload);
}

Bytes BitmapSegment(const Bytes& data) {
    Bytes payload(8, 0);
    PutWord(payload, 1);  // scan lines
    // Leaves out the pad byte: 3 bytes of data write 3 here and make a payload of 16.
    PutWord(payload, static_cast<uint16_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    if (payload.size() & 1) payload.push_back(0);
    return cdbytes::LongRecord(0x96, payload);
}

}  // namespace mapbytes
