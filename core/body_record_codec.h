// Record conversion for whole lists: most records of an item (text runs,
// paragraph marks and references) have the same canonical and native form,
// so each kind is tried once with a probe and then copied as it is.
#ifndef CORE_BODY_RECORD_CODEC_H
#define CORE_BODY_RECORD_CODEC_H

#include "platform/types.h"

class record_conversion {
public:
    record_conversion();

    // True when the record converts to itself (either direction).
    bool Identity(const BYTE* record, WORD signature, DWORD length, bool reading) {
        return record && length <= kIdentityLimit && StateOf(record, signature, length, reading) == kIdentity;
    }
    // As codec::ConvertFromCanonicalData / ConvertToCanonicalData.
    STATUS FromCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize);
    STATUS ToCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize);

private:
    enum : BYTE { kUnknown = 0, kIdentity = 1, kConvert = 2 };
    struct Entry {
        WORD signature;
        BYTE form;  // header form, and 4 when reading
        BYTE state;
    };
    static constexpr unsigned kEntries = 256;
    static constexpr DWORD kIdentityLimit = 64382;  // longer records are the codec's to refuse

    BYTE StateOf(const BYTE* record, WORD signature, DWORD length, bool reading);
    Entry entries_[kEntries];
};

#endif
