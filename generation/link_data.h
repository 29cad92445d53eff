// The link-data family of records that name an image or file resource:
// 0xFFF6 (resource and background image links), 0xFF5A (background link of
// a resource) and 0xFF5B (a table's border image). A 28-byte head, then the
// server, the file path, an optional 8-byte replica id and the name.
#ifndef GENERATION_LINK_DATA_H
#define GENERATION_LINK_DATA_H

#include <stddef.h>

#include "generation/record_buffer.h"
#include "platform/types.h"

constexpr DWORD LINK_DATA_HEAD_LENGTH = 28;
constexpr WORD SIG_CD_BACKGROUNDLINK = 0xFF5A;
constexpr WORD SIG_CD_BORDERIMAGELINK = 0xFF5B;

struct link_data_parts {
    WORD signature;    // 0xFFF6, 0xFF5A or 0xFF5B
    DWORD flags;       // u32 at 4
    WORD kind;         // u16 at 8
    WORD link_class;   // u16 at 10
    // Texts with their lengths (no NUL needed); null with length 0 is empty.
    const char* server;  // its length is the u16 at 14
    size_t server_length;
    const char* path;  // its length is the u16 at 16
    size_t path_length;
    const char* name;  // its length is the u16 at 12
    size_t name_length;
    BOOL replica_slot;        // the 8 bytes stand between path and name
    const DWORD* replica_id;  // 2 words; null: zero
};

// Builds the record into buffer (started anew), padded to even; 1028 when a
// text is longer than 65,535 bytes or the record does not fit the buffer or
// 64,382 bytes, the buffer then holding no finished record.
STATUS BuildLinkDataRecord(const link_data_parts* parts, record_buffer* buffer);

#endif
