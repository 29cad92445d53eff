// The one base64 encoder behind every stream of this folder: bytes go in
// as whole 3-byte groups where they can and through a bit accumulator at
// the ends and across fragment boundaries; characters come out in lines of
// 76 with LF or CR LF breaks, or as one unbroken string. Counting mode runs
// the same steps and writes nothing, so a length measured in it equals the
// output of the same input by construction.
#ifndef MIME_BASE64_ENCODER_H
#define MIME_BASE64_ENCODER_H

#include <stdio.h>

#include "platform/types.h"

constexpr DWORD BASE64_LINE_LENGTH = 76;

// Encoder state. The fragment encoder keeps it between calls in a record
// that the caller owns; set it up with Base64BeginStream.
struct base64_encoder_state {
    DWORD line_length;       // characters in the current line
    DWORD pending_bits;      // bits in the accumulator not yet written
    DWORD end_pending_bits;  // pending bits when the input ended: 0, 2 or 4
    DWORD accumulator;
    DWORD last_value;  // the last 6-bit value written
    BYTE last_byte;
    char line[80];    // the current line, written when it is full or ends
    DWORD position;   // next write position in buffer
    char* buffer;     // output when there is no file
    FILE* file;
    int lf_only;      // line breaks are LF, else CR LF
    int line_breaks;  // 0: one unbroken string
    int counting;     // 1: count, write nothing, read no input byte
    // Bytes buffer holds; 0 when the caller sized it by the counting mode.
    // A line that would pass it is not written and fails the stream.
    DWORD capacity;
    DWORD written;  // characters out so far, line breaks included
    STATUS status;  // 0, or the first output failure (the rest is dropped)
};

// Sets up an empty stream into buffer (capacity bytes, 0 for a buffer sized
// by Base64EncodedLength) or, when file is given, into the file.
void Base64BeginStream(base64_encoder_state* state, char* buffer, DWORD capacity, FILE* file, int lfOnly,
                       int lineBreaks);
// Sets up an empty stream that only counts.
void Base64BeginCount(base64_encoder_state* state, int lfOnly, int lineBreaks);
// Encodes length more bytes; complete lines are written, the part line and
// the pending bits stay in the state. data may be null in counting mode.
void Base64EncodeBytes(base64_encoder_state* state, const BYTE* data, DWORD length);
// Ends the input: the last character of 2 or 4 pending bits, its padding
// and the last part line with its break. A buffer gets a NUL after the
// text when it has room for it (not counted). Returns the state's status.
STATUS Base64EndStream(base64_encoder_state* state);

// Characters that byteCount bytes encode to, line breaks included.
DWORD Base64EncodedLength(DWORD byteCount, int lfOnly, int lineBreaks);

#endif
