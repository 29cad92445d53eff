// Base64 text back to bytes, as the MIME import reads part bodies: line
// breaks, padding and stray characters are skipped wherever they stand.
#ifndef MIME_BASE64_DECODER_H
#define MIME_BASE64_DECODER_H

#include "core/export.h"
#include "platform/types.h"

extern "C" {

// The value of a base64 character: 'A'..'Z' 0..25, 'a'..'z' 26..51,
// '0'..'9' 52..61, '+' 62, '/' 63; '=' -2; anything else -1.
DOVRA_EXPORT int cvt_ascii(BYTE c);

// Decodes length characters of in: characters before the first one of the
// alphabet or '=' are skipped, and so is every later character that is not
// of the alphabet; each 8 bits gathered become a byte of out, and the bits
// of an incomplete last byte are dropped. out holds length * 3 / 4 bytes
// (never more are written). The number of bytes written.
DOVRA_EXPORT DWORD B64ToBinaryL(BYTE* in, BYTE* out, DWORD length);

}  // extern "C"

#endif
