#include "tests/support/rich_text_bytes.h"

#include <cstring>

#include "platform/database.h"
#include "platform/memory.h"

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes BlankRichTextValue() {
    Bytes value;
    // CDPABDEFINITION, 70 bytes on disk, its length covering the extension.
    PutWord(value, 0xFF82);
    PutWord(value, 82);
    PutWord(value, 1);     // PABID
    PutWord(value, 0);     // JustifyMode
    PutWord(value, 0);     // LineSpacing
    PutWord(value, 0);     // ParagraphSpacingBefore
    PutWord(value, 0);     // ParagraphSpacingAfter
    PutWord(value, 1440);  // LeftMargin
    PutWord(value, 0);     // RightMargin
    PutWord(value, 1440);  // FirstLineLeftMargin
    PutWord(value, 0);     // Tabs
    PutWord(value, 720);   // Tab[0]
    for (int i = 1; i < 20; ++i) PutWord(value, 0);
    PutWord(value, 0x0100);  // Flags
    PutDword(value, 0);       // TabTypes
    PutWord(value, 0x0494);  // Flags2
    for (uint16_t word : {1440, 0, 1440, 0, 0, 100}) PutWord(value, word);
    // CDPABREFERENCE: byte header.
    value.push_back(0x83);
    value.push_back(4);
    PutWord(value, 1);
    // CDTEXT without text.
    PutWord(value, 0xFF85);
    PutWord(value, 8);
    PutDword(value, 0x0A000001);
    return value;
}

Bytes FontTableRecord(const std::vector<FaceSpec>& faces, int claimedFaces) {
    Bytes record;
    PutWord(record, 0xFF8B);
    PutWord(record, static_cast<uint16_t>(6 + 34 * faces.size()));
    PutWord(record, static_cast<uint16_t>(claimedFaces >= 0 ? claimedFaces : static_cast<int>(faces.size())));
    for (const FaceSpec& face : faces) {
        record.push_back(face.face);
        record.push_back(face.family);
        char name[32] = {};
        std::memcpy(name, face.name.data(), face.name.size() < 31 ? face.name.size() : 31);
        record.insert(record.end(), name, name + 32);
    }
    return record;
}

std::vector<StoredValue> ItemValues(NOTEHANDLE note, const char* name) {
    std::vector<StoredValue> values;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    WORD nameLength = static_cast<WORD>(std::strlen(name));
    STATUS status = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
    while (status == NOERROR) {
        const uint8_t* data = static_cast<const uint8_t*>(OSLockBlock(value));
        if (!data) break;
        values.push_back(StoredValue{type, Bytes(data + 2, data + length)});
        OSUnlockBlock(value);
        BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, name, nameLength, &item, &type, &value, &length);
    }
    return values;
}
