// Little-endian words and double words in record bytes, read and written a
// byte at a time so that alignment and the host's order do not matter.
#ifndef CORE_LITTLE_ENDIAN_H
#define CORE_LITTLE_ENDIAN_H

#include "platform/types.h"

inline WORD WordAt(const void* at) {
    const BYTE* p = static_cast<const BYTE*>(at);
    return static_cast<WORD>(p[0] | p[1] << 8);
}
inline DWORD DwordAt(const void* at) {
    const BYTE* p = static_cast<const BYTE*>(at);
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
inline WORD WordAt(const void* data, DWORD offset) { return WordAt(static_cast<const BYTE*>(data) + offset); }
inline DWORD DwordAt(const void* data, DWORD offset) { return DwordAt(static_cast<const BYTE*>(data) + offset); }

inline void PutWord(void* at, WORD value) {
    BYTE* p = static_cast<BYTE*>(at);
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}
inline void PutDword(void* at, DWORD value) {
    BYTE* p = static_cast<BYTE*>(at);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}
inline void PutWord(void* data, DWORD offset, WORD value) { PutWord(static_cast<BYTE*>(data) + offset, value); }
inline void PutDword(void* data, DWORD offset, DWORD value) { PutDword(static_cast<BYTE*>(data) + offset, value); }

// Whether size bytes at offset lie within length bytes; offset + size is
// never formed, so an offset near the top of the range cannot wrap round.
inline bool BytesWithin(DWORD length, DWORD offset, DWORD size) { return offset <= length && length - offset >= size; }

// The word (double word) at offset of data's length bytes; false, out
// untouched, when data is null or the value does not lie wholly inside.
inline bool ReadWord(const BYTE* data, DWORD length, DWORD offset, WORD* out) {
    if (!data || !BytesWithin(length, offset, 2)) return false;
    *out = WordAt(data + offset);
    return true;
}
inline bool ReadDword(const BYTE* data, DWORD length, DWORD offset, DWORD* out) {
    if (!data || !BytesWithin(length, offset, 4)) return false;
    *out = DwordAt(data + offset);
    return true;
}
// The same read with 0 for a value that is not there.
inline WORD WordOrZero(const BYTE* data, DWORD length, DWORD offset) {
    WORD value = 0;
    ReadWord(data, length, offset, &value);
    return value;
}
inline DWORD DwordOrZero(const BYTE* data, DWORD length, DWORD offset) {
    DWORD value = 0;
    ReadDword(data, length, offset, &value);
    return value;
}

#endif  // CORE_LITTLE_ENDIAN_H
