// The record codec: converts one CD record at a time between the canonical
// (on-disk) form of item values and the native form the engine edits.
//
// These are the workers behind TarvoRTItem's CanonicalLength,
// NonCanonicalLength, ConvertFromCanonicalData and ConvertToCanonicalData:
// the item keeps the result buffer (kCodecBufferSize bytes) and passes it
// in; a result stays valid until the next conversion into the same buffer.
#ifndef CORE_RECORD_CODEC_H
#define CORE_RECORD_CODEC_H

#include <stddef.h>

#include "platform/types.h"

namespace codec {

enum : DWORD {
    kCodecBufferSize = 65406,
    kMaxRecordLength = 64382,  // longest record either conversion takes
};

// Header form of a signature: byte, word or long (the ODS_HEADER_* values),
// or open: read from the record (a 0x00xx record whose second byte is 0 has
// the long form, any other the byte form).
enum : BYTE { kHeaderOpen = 0 };

// What follows the fixed part and is converted part by part.
enum class Tail : BYTE {
    None,
    PabDefinition,  // six words, then up to two doublewords
    Word,           // one word
    LinkData,       // runs, then by kind a note link, index or TIMEDATE
};

struct SignatureRow {
    WORD signature;
    WORD odsType;
    WORD nativeSize;  // 0: none given, the record passes through unchanged
    BYTE headerForm;
    Tail tail;
};

extern const SignatureRow kSignatures[];
extern const size_t kSignatureCount;

// The row of a signature, or null for an unknown one.
const SignatureRow* FindSignature(WORD signature);

// Canonical size of the signature's fixed structure in its usual header
// form (also for a signature without a native size); the given length for an
// unknown signature.
WORD CanonicalLength(WORD signature, WORD recordLength);

// Native size of the signature's fixed structure; the given length for an
// unknown signature.
WORD NonCanonicalLength(WORD signature, WORD recordLength);

// Converts the canonical record of *length bytes into native form in
// result (resultSize bytes) and stores the native length in *length.
// Unknown signatures, records in a header form their structure cannot take
// and records shorter than their fixed part are copied unchanged.
// ERR_BAD_PARAMETER for a null argument or a result that overlaps the
// record; ERR_CD_TOO_LONG for a record over kMaxRecordLength, a result that
// does not fit result, or a byte-header record whose new length does not fit
// its length byte.
STATUS ConvertFromCanonicalData(const char* record, WORD signature, DWORD* length, char* result,
                                DWORD resultSize);

// The mirror image: native record in, canonical record out. A long-header
// record of a known signature that would be copied unchanged (shorter than
// its native fixed part, or in a form its structure cannot take) must carry
// its length in the canonical place (bytes 2-5), as records read from disk
// do: one with its native header is refused with ERR_CD_BAD_LENGTH, since it
// would re-read with another length.
STATUS ConvertToCanonicalData(const char* record, WORD signature, DWORD* length, char* result,
                              DWORD resultSize);

// The length and status ConvertToCanonicalData would give the native
// record of *length bytes, without converting it (no result buffer).
STATUS CanonicalRecordLength(const char* record, WORD signature, DWORD* length);

}  // namespace codec

#endif
