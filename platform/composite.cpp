// Record walks over composite values and CD files.
#include "platform/composite.h"

#include <stdio.h>

#include <vector>

#include "platform/memory.h"
#include "platform/status.h"

namespace {

// Both entry points end in WalkRecords: a composite value is bounds-checked and locked in its
// memory block, while a CD file is first read whole into a vector. Multi-byte fields are assembled
// byte by byte as little-endian, so records need no alignment.
WORD WordAt(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD DwordAt(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Walks records after the type word. Every header and every record is
// checked against the bytes left before it is read or handed on.
STATUS WalkRecords(BYTE* data, DWORD size, ActionRoutinePtr action, void* context) {
    if (!action) return ERR_BAD_PARAMETER;
    if (size < 2) return ERR_CD_TRUNCATED;
    if (WordAt(data) != TYPE_COMPOSITE) return ERR_BAD_ITEM_TYPE;
    DWORD pos = 2;
    // pos stays below size, so the unsigned subtraction cannot wrap. A single leftover byte ends
    // the walk without an error.
    while (size - pos >= 2) {
        BYTE* record = data + pos;
        DWORD left = size - pos;
        WORD first = WordAt(record);
        BYTE high = static_cast<BYTE>(first >> 8);
        WORD type;
        DWORD length, header;
        // The high byte selects the header form, and between 1 and 0xFE it is itself the length:
        // bytes 81 04 give type 0x81, length 4.
        if (high == 0xFF) {
            if (left < 4) return ERR_CD_TRUNCATED;
            type = first;
            length = WordAt(record + 2);
            header = 4;
        } else if (high == 0) {
            if (left < 6) return ERR_CD_TRUNCATED;
            type = first;
            length = DwordAt(record + 2);
            header = 6;
        } else {
            type = static_cast<WORD>(first & 0xFF);
            length = high;
            header = 2;
        }
        // Length includes the header. Without this check a zero length would never advance pos.
        if (length < header) return ERR_CD_BAD_LENGTH;
        if (length > left) return ERR_CD_TRUNCATED;
        STATUS status = action(reinterpret_cast<char*>(record), type, length, context);
        if (status != NOERROR) return status;
        // A record of length 5 advances 6. The last record may lack its pad byte.
        DWORD step = length + (length & 1);
        if (step >= left) break;
        pos += step;
    }
    return NOERROR;
}

}  // namespace

PLATFORM_BEGIN

STATUS EnumCompositeBuffer(BLOCKID value, DWORD valueLength, ActionRoutinePtr action,
                           void* context) {
    DWORD blockSize = 0;
    if (OSMemGetSize(value.pool, &blockSize) != NOERROR) return ERR_BAD_HANDLE;
    if (value.block > blockSize) return ERR_BAD_PARAMETER;
    // The offset was checked first, so this subtraction cannot wrap.
    if (valueLength > blockSize - value.block) return ERR_CD_TRUNCATED;
    BYTE* data = static_cast<BYTE*>(OSLockBlock(value));
    if (!data) return ERR_BAD_HANDLE;
    // The block stays locked throughout the callbacks, which receive pointers into it.
    STATUS status = WalkRecords(data, valueLength, action, context);
    OSUnlockBlock(value);
    return status;
}

STATUS EnumCompositeFile(const char* fileName, ActionRoutinePtr action, void* context) {
    if (!fileName) return ERR_BAD_PARAMETER;
    FILE* file = fopen(fileName, "rb");
    if (!file) return ERR_FILE_NOT_FOUND;
    std::vector<BYTE> data;
    BYTE chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
    // fread returns 0 at end of file and on error alike, so ferror must decide before fclose.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) return ERR_FILE_IO;
    return WalkRecords(data.data(), static_cast<DWORD>(data.size()), action, context);
}

PLATFORM_END
