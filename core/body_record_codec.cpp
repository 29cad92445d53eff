#include "core/body_record_codec.h"

#include <string.h>

#include "core/record_codec.h"

static_assert(codec::kMaxRecordLength == 64382, "identity limit follows the codec");

namespace {

enum : BYTE { kByteForm = 1, kWordForm = 2, kLongForm = 3, kReading = 4 };

BYTE FormOf(const BYTE* record) {
    BYTE high = record[1];
    return high == 0xFF ? kWordForm : high == 0x00 ? kLongForm : kByteForm;
}

// A record of the signature in that form, long enough for any fixed part,
// filled with a pattern that shows every moved or dropped byte.
DWORD MakeProbe(BYTE* probe, WORD signature, BYTE form, bool reading) {
    DWORD length = form == kByteForm ? 254 : 1024;
    for (DWORD i = 0; i < length; ++i) probe[i] = static_cast<BYTE>(i * 7 + 1);
    // The probe has the header form asked about, whatever form the
    // signature's own records have.
    probe[0] = static_cast<BYTE>(signature);
    if (form == kByteForm) {
        probe[1] = static_cast<BYTE>(length);
    } else if (form == kWordForm) {
        probe[1] = 0xFF;
        probe[2] = static_cast<BYTE>(length);
        probe[3] = static_cast<BYTE>(length >> 8);
    } else {
        probe[1] = 0x00;
        // The native long header keeps its length after two bytes of padding.
        DWORD at = reading ? 2 : 4;
        if (!reading) probe[2] = probe[3] = 0;
        for (int i = 0; i < 4; ++i) probe[at + i] = static_cast<BYTE>(length >> (8 * i));
    }
    return length;
}

}  // namespace

record_conversion::record_conversion() { memset(entries_, 0, sizeof entries_); }

BYTE record_conversion::StateOf(const BYTE* record, WORD signature, DWORD length, bool reading) {
    if (length < 2) return kConvert;
    BYTE form = FormOf(record);
    BYTE key = static_cast<BYTE>(form | (reading ? kReading : 0));
    Entry& entry = entries_[(signature ^ (signature >> 8) ^ (key << 5)) % kEntries];
    if (entry.state != kUnknown && entry.signature == signature && entry.form == key) return entry.state;

    BYTE state = kConvert;
    const codec::SignatureRow* row = codec::FindSignature(signature);
    // Tails are read from the record's own fields: always converted.
    if (!row || row->tail == codec::Tail::None) {
        BYTE probe[1024];
        BYTE result[1100];
        DWORD probeLength = MakeProbe(probe, signature, form, reading);
        DWORD resultLength = probeLength;
        const char* in = reinterpret_cast<const char*>(probe);
        char* out = reinterpret_cast<char*>(result);
        STATUS status = reading ? codec::ConvertFromCanonicalData(in, signature, &resultLength, out, sizeof result)
                                : codec::ConvertToCanonicalData(in, signature, &resultLength, out, sizeof result);
        if (status == 0 && resultLength == probeLength && memcmp(probe, result, probeLength) == 0) state = kIdentity;
    }
    entry = Entry{signature, key, state};
    return state;
}

STATUS record_conversion::FromCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result,
                                        DWORD resultSize) {
    if (length && result && *length <= resultSize && Identity(record, signature, *length, true)) {
        memcpy(result, record, *length);
        return 0;
    }
    return codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(record), signature, length,
                                           reinterpret_cast<char*>(result), resultSize);
}

STATUS record_conversion::ToCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result,
                                      DWORD resultSize) {
    if (length && result && *length <= resultSize && Identity(record, signature, *length, false)) {
        memcpy(result, record, *length);
        return 0;
    }
    return codec::ConvertToCanonicalData(reinterpret_cast<const char*>(record), signature, length,
                                         reinterpret_cast<char*>(result), resultSize);
}
