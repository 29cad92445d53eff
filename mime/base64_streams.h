// Base64 streams by source: bytes in memory, the image segment records
// that follow an image header in a record list, an image resource of a
// database, and a file attachment fed in fragments. All of them run the one
// encoder of mime/base64_encoder.h; each length measure runs it in counting
// mode over the same input, so it equals what the generator writes.
//
// Output lines hold 76 characters; with lineBreaks each full line and the
// last part line end in LF (lfOnly) or CR LF; without, the text is one
// unbroken string.
#ifndef MIME_BASE64_STREAMS_H
#define MIME_BASE64_STREAMS_H

#include <stdio.h>

#include "core/export.h"
#include "mime/base64_encoder.h"
#include "platform/types.h"

class LSXLsiSession;
struct record_storage;

extern "C" {

// Encodes length bytes into out, NUL-terminated; out holds
// Base64EncodedLength(length, lfOnly, lineBreaks) + 1 bytes. The characters
// written; 0 and an empty text for a null or empty input.
DOVRA_EXPORT DWORD GenerateBase64StreamFromTextStream(char* out, BYTE* in, WORD length, int lfOnly,
                                                      int lineBreaks);

// The image segment stream: the data bytes (DataSize from offset 12) of
// each image segment record that follows, up to the first record that is
// not one. A segment whose data size passes its record's length (or the
// reach of a 16-bit offset) is damaged: the whole stream is then "no
// image", never read past the record.
//
// The byte at *offset of the segment *segment (an offset below 12, such as
// 0, is taken as 12),
// moving on to the next segment when the offset reaches the end of the
// data; the caller advances the offset. At the end of the stream 0, with
// *segment left at the record after the last segment (null at the end of
// the list); a damaged segment sets *segment to null.
DOVRA_EXPORT BYTE GetNextImageChar(record_storage** segment, WORD* offset);

// Characters the stream after this image header encodes to, breaks
// included; 0 when the node is not an image header (125) followed by a
// segment, or a segment is damaged.
DOVRA_EXPORT DWORD Base64StreamLengthFromCDRecords(record_storage* imageHeader, int lfOnly, int lineBreaks);

// Encodes the stream after the image header into the file when one is
// given, else into out (NUL-terminated; out holds the measured length + 1
// bytes). The characters written; 0 and nothing written (an empty text in
// out) for no image, or when the file fails.
DOVRA_EXPORT DWORD GenerateBase64StreamFromCDRecords(char* out, record_storage* imageHeader, FILE* file,
                                                     int lfOnly, int lineBreaks);

// The image resource (design note of class 4) of that name in the database:
// the stream of the first image header of its "$ImageData" records,
// measured, or encoded into a block of the session's pool that holds the
// prefix (when given), the text and a NUL. The generator stores the text's
// length (without the prefix) through length (when given); the caller
// frees the block with TarvoDeallocatePtr. 0 (null) when the name is
// empty, the resource, its note, its item or its image is missing or
// damaged, the stream is empty, or memory runs out. Everything opened on
// the way is released on every path.
DOVRA_EXPORT DWORD Base64StreamLengthFromImageResource(LSXLsiSession* session, DBHANDLE db, char* name,
                                                       int lfOnly, int lineBreaks);
DOVRA_EXPORT char* GenerateBase64streamFromImageResource(LSXLsiSession* session, DBHANDLE db, char* name,
                                                         DWORD* length, char* prefix, int lfOnly,
                                                         int lineBreaks);

// Encodes one fragment of a longer input through the state (set up with
// Base64BeginStream, ended with Base64EndStream): complete lines go to the
// state's file or buffer; the part line and pending bits stay in the state.
// 0, or the state's status once an output has failed.
DOVRA_EXPORT DWORD GenerateBase64StreamFromAttachment_Fragment(BYTE* data, DWORD length,
                                                               base64_encoder_state* state);

// The named file attachment of the note, read through the attachment
// reader (inflated when stored compressed), into the file as base64 lines
// ending in LF (lfOnly) or CR LF. The second argument and path are not
// read. 0; 1028 without a note, name or file, for no attachment of the
// name, or when the file cannot be written; the reader's status otherwise
// (257 damaged, 263), with nothing written.
DOVRA_EXPORT DWORD GenerateBase64StreamFromAttachment(NOTEHANDLE note, DWORD unused, char* name, char* path,
                                                      FILE* file, int lfOnly);

}  // extern "C"

#endif
