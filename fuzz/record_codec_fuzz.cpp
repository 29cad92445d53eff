// Arbitrary records through canonical -> native -> canonical, and arbitrary
// item values through the composite walk with each record converted. The
// whole-list conversion, which copies the kinds it has found to convert to
// themselves, must agree with the codec on every record.
// Input: a 16-bit signature (little-endian), then the record bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/body_record_codec.h"
#include "core/record_codec.h"
#include "platform/composite.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

std::vector<char>& Buffer(int which) {
    static std::vector<char> buffers[3] = {std::vector<char>(codec::kCodecBufferSize),
                                           std::vector<char>(codec::kCodecBufferSize),
                                           std::vector<char>(codec::kCodecBufferSize)};
    return buffers[which];
}

record_conversion& Conversion(bool reading) {
    static record_conversion readingSide, writingSide;
    return reading ? readingSide : writingSide;
}

// The whole-list conversion gives what the codec gave.
void SameAsCodec(const char* record, WORD signature, DWORD length, bool reading, STATUS codecStatus,
                 const char* codecResult, DWORD codecLength) {
    std::vector<char>& out = Buffer(2);
    DWORD listLength = length;
    const BYTE* in = reinterpret_cast<const BYTE*>(record);
    BYTE* result = reinterpret_cast<BYTE*>(out.data());
    STATUS status = reading ? Conversion(true).FromCanonical(in, signature, &listLength, result,
                                                             static_cast<DWORD>(out.size()))
                            : Conversion(false).ToCanonical(in, signature, &listLength, result,
                                                            static_cast<DWORD>(out.size()));
    if (status != codecStatus) abort();
    if (status != 0) return;
    if (listLength != codecLength || memcmp(out.data(), codecResult, codecLength) != 0) abort();
}

// A record whose size changed carries its new length in its own header, at
// the place its header form has in the output.
void HeaderHoldsLength(const char* record, DWORD length, bool native) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
    DWORD stored;
    switch (ODSHeaderForm(static_cast<WORD>(p[0] | (p[1] << 8)))) {
        case ODS_HEADER_BYTE: stored = p[1]; break;
        case ODS_HEADER_WORD: stored = static_cast<DWORD>(p[2] | (p[3] << 8)); break;
        default: {
            const uint8_t* at = p + (native ? 4 : 2);
            stored = static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) |
                     (static_cast<DWORD>(at[2]) << 16) | (static_cast<DWORD>(at[3]) << 24);
            break;
        }
    }
    if (stored != length) abort();
}

// Header bytes that carry the length in the header form of the record.
void LengthField(const char* record, DWORD length, size_t* start, size_t* size) {
    *start = 0;
    *size = 0;
    if (length < 2) return;
    WORD first = static_cast<WORD>(static_cast<uint8_t>(record[0]) | (static_cast<uint8_t>(record[1]) << 8));
    switch (ODSHeaderForm(first)) {
        case ODS_HEADER_BYTE: *start = 1; *size = 1; break;
        case ODS_HEADER_WORD: *start = 2; *size = 2; break;
        default: *start = 2; *size = 4; break;
    }
}

// A long-header record whose length field holds its own length: written
// back unchanged it reads again with the same length.
bool HoldsOwnLength(const char* record, DWORD length) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
    if (length < 2 || ODSHeaderForm(static_cast<WORD>(p[0] | (p[1] << 8))) != ODS_HEADER_LONG) return true;
    if (length < 6) return false;
    const DWORD stored = static_cast<DWORD>(p[2]) | (static_cast<DWORD>(p[3]) << 8) |
                         (static_cast<DWORD>(p[4]) << 16) | (static_cast<DWORD>(p[5]) << 24);
    return stored == length;
}

void RoundTrip(const char* record, WORD signature, DWORD length) {
    std::vector<char>& native = Buffer(0);
    std::vector<char>& canonical = Buffer(1);
    DWORD nativeLength = length;
    STATUS status = codec::ConvertFromCanonicalData(record, signature, &nativeLength, native.data(),
                                                    static_cast<DWORD>(native.size()));
    SameAsCodec(record, signature, length, true, status, native.data(), nativeLength);
    if (status != 0) return;
    if (nativeLength != length) HeaderHoldsLength(native.data(), nativeLength, true);
    DWORD canonicalLength = nativeLength;
    status = codec::ConvertToCanonicalData(native.data(), signature, &canonicalLength, canonical.data(),
                                           static_cast<DWORD>(canonical.size()));
    SameAsCodec(native.data(), signature, nativeLength, false, status, canonical.data(), canonicalLength);
    if (status != 0) {
        // Reading passes a long-header record it has no shape for unchanged;
        // one whose length field is not its length is refused on the way
        // back, since it would read again with another length.
        const bool passedUnchanged = nativeLength == length && memcmp(native.data(), record, length) == 0;
        if (status == ERR_CD_BAD_LENGTH && passedUnchanged && !HoldsOwnLength(record, length)) return;
        abort();
    }
    if (canonicalLength != length) abort();
    if (nativeLength != length) HeaderHoldsLength(canonical.data(), canonicalLength, false);
    size_t start, size;
    LengthField(record, length, &start, &size);
    for (DWORD i = 0; i < length; ++i) {
        bool lengthByte = nativeLength != length && i >= start && i < start + size;
        if (!lengthByte && canonical[i] != record[i]) abort();
    }
}

STATUS ConvertEach(char* record, WORD type, DWORD length, void*) {
    RoundTrip(record, type, length);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65000) return 0;
    WORD signature = static_cast<WORD>(data[0] | (data[1] << 8));
    // Exact-size copies so any over-read is caught.
    std::vector<char> record(data + 2, data + size);
    RoundTrip(record.data(), signature, static_cast<DWORD>(record.size()));

    DHANDLE handle = 0;
    DWORD valueLength = static_cast<DWORD>(size);
    if (OSMemAlloc(0, valueLength, &handle) != 0) return 0;
    uint8_t* value = static_cast<uint8_t*>(OSLockObject(handle));
    value[0] = 1;
    value[1] = 0;
    memcpy(value + 2, data + 2, size - 2);
    OSUnlockObject(handle);
    BLOCKID block = {handle, 0};
    EnumCompositeBuffer(block, valueLength, ConvertEach, nullptr);
    OSMemFree(handle);
    return 0;
}
