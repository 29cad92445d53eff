/*
 * Builds composite values in memory and reads stored ones back through the note API. What is read
 * back is copied out without its type word, so it can be compared directly with a built value.
 */
#include "tests/support/rich_text_bytes.h"

#include <cstring>

#include "platform/database.h"
#include "platform/memory.h"

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes BlankRichTextValue() {
    // CDPABDEFINITION, 70 bytes on disk, its length covering the extension.
    Bytes value = cdbytes::PabDefinition(1);
    // Low byte of the length word: 70 bytes plus the six extension words below make 82.
    value[2] = 82;
    for (uint16_t word : {1440, 0, 1440, 0, 0, 100}) PutWord(value, word);
    cdbytes::AppendRecord(value, cdbytes::PabReference(1));
    cdbytes::AppendRecord(value, cdbytes::Text(""));  // without text
    return value;
}

Bytes FontTableRecord(const std::vector<FaceSpec>& faces, int claimedFaces) {
    Bytes record;
    PutWord(record, 0xFF8B);
    // Follows the faces really written, even when claimedFaces differs: two faces give 74.
    PutWord(record, static_cast<uint16_t>(6 + 34 * faces.size()));
    PutWord(record, static_cast<uint16_t>(claimedFaces >= 0 ? claimedFaces : static_cast<int>(faces.size())));
    for (const FaceSpec& face : faces) {
        record.push_back(face.face);
        record.push_back(face.family);
        char name[32] = {};
        // At most 31 characters are copied into the zeroed array, so the name stays terminated.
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
        // Skips the type word that length includes, and copies before the block is unlocked.
        values.push_back(StoredValue{type, Bytes(data + 2, data + length)});
        OSUnlockBlock(value);
        // Copied because the next call also writes its result to item.
        BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, name, nameLength, &item, &type, &value, &length);
    }
    return values;
}
