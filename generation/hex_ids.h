// Replica ids and universal ids written as hexadecimal digits in property
// strings. A replica id is 16 digits, digits 8-15 its first word and 0-7 its
// second; a UNID 32 digits, digits 0-7 word 1, 8-15 word 0, 16-23 word 3 and
// 24-31 word 2. The text is never read past the given length.
#ifndef GENERATION_HEX_IDS_H
#define GENERATION_HEX_IDS_H

#include <stddef.h>

#include "platform/types.h"

enum hex_id_match : BYTE {
    HEX_ID_EXACT = 0,   // the text must be exactly the digits
    HEX_ID_PREFIX = 1,  // the text must begin with the digits; the rest is ignored
};

// 1 and the words when the text holds the id as match says; else 0 and the
// words all zero.
int ParseReplicaIdHex(const char* text, size_t length, hex_id_match match, DWORD id[2]);
int ParseUnidHex(const char* text, size_t length, hex_id_match match, DWORD id[4]);

// Upper-case digits and a NUL: 17 and 33 bytes of destination.
void FormatReplicaIdHex(const DWORD id[2], char destination[17]);
void FormatUnidHex(const DWORD id[4], char destination[33]);

#endif
