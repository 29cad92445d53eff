// Table properties. The first byte of the input holds options; the rest is
// split at its first NUL:
// - the text before it is a property string applied to the four table
//   records (pre-table begin, data extension, table begin, border) as the
//   table builder makes them (initial 1) and as stored ones (initial 0),
//   each in a heap block of exactly its capacity;
// - the bytes after it are a stored record of exactly their length, given
//   to the four writers for one index or all, and also changed in place by
//   the appliers.
// A record may grow only by a pre-table name, within its capacity; every
// answer must end inside its buffer, and guard bytes after it must stay.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "generation/process_state.h"
#include "generation/table_properties.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

constexpr uint8_t kGuard = 0xA5;

std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t size, size_t capacity) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[capacity == 0 ? 1 : capacity]);
    std::memset(copy.get(), 0, capacity);
    if (size != 0) std::memcpy(copy.get(), data, size);
    return copy;
}

const WORD kSignatures[] = {SIG_CD_PRETABLEBEGIN, SIG_CD_TABLEDATAEXTENSION, SIG_CD_TABLEBEGIN,
                            SIG_CD_NESTEDTABLEBEGIN, SIG_CD_BORDERINFO};

// The record the table builder starts from, in its own buffer size.
size_t Template(WORD signature, uint8_t* record) {
    switch (signature) {
        case SIG_CD_PRETABLEBEGIN:
            record[0] = 0xFB, record[1] = 0xFF, record[2] = 48, record[8] = 2, record[9] = 3;
            return 48;
        case SIG_CD_TABLEDATAEXTENSION:
            record[0] = 0x5C, record[1] = 0xFF, record[2] = 62, record[40] = 14, record[48] = 1, record[51] = 10;
            return 62;
        case SIG_CD_BORDERINFO:
            record[0] = 0xFC, record[1] = 0xFF, record[2] = 60;
            return 60;
        default:
            record[0] = static_cast<uint8_t>(signature), record[1] = 14, record[12] = 2;
            return 14;
    }
}

void Apply(LSXLsiSession* session, chunk_process_state* context, WORD signature, uint8_t* record, size_t length,
           size_t capacity, const char* text, BOOL initial) {
    DWORD newLength = static_cast<DWORD>(length);
    STATUS status = ApplyPropertiesToTableRecord(session, context, signature, record, &newLength,
                                                 static_cast<DWORD>(capacity), text, initial);
    if (signature != SIG_CD_PRETABLEBEGIN || status != 0) Require(newLength == length);
    Require(newLength <= capacity);
    if (newLength != length) Require(newLength >= 48 && newLength % 2 == 0);
    Require(ApplyPropertiesToBorderRecord(session, signature, record, static_cast<DWORD>(length),
                                          static_cast<DWORD>(capacity), text, initial) == 0);
}

void Describe(TarvoRTItem* item, const uint8_t* record, size_t length, uint8_t options) {
    const WORD index = static_cast<WORD>(options % 31);  // 30: past the list
    const size_t size = options & 0x40 ? 24 : 1024;
    std::vector<char> text(size + 16, static_cast<char>(kGuard));
    text[0] = '\0';
    DWORD done[TABLE_PROPERTY_ALL] = {};
    const DWORD l = static_cast<DWORD>(length);
    CalculateTableAttributesPRETABLEString(record, l, text.data(), size, index, done);
    CalculateTableAttributesTABLEDATAEXTENSIONString(record, l, item, text.data(), size, index, done);
    CalculateTableAttributesTABLEBEGINString(record, l, text.data(), size, index, done);
    CalculateTableAttributesTIMERINFOString(record, l, text.data(), size, index, done);
    Require(std::memchr(text.data(), '\0', size) != nullptr);
    for (size_t i = size; i < text.size(); ++i) Require(static_cast<uint8_t>(text[i]) == kGuard);
    for (DWORD flag : done) Require(flag <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzNote& note = TheFuzzNote();
    chunk_process_state context{};
    context.session = note.session;
    context.sink.session = note.session;
    context.sink.item = note.item;
    const uint8_t options = data[0];
    ++data, --size;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textLength = nul ? static_cast<size_t>(nul - data) : size;
    std::string text(reinterpret_cast<const char*>(data), textLength);
    const uint8_t* bytes = nul ? nul + 1 : data + size;
    const size_t byteCount = nul ? size - textLength - 1 : 0;

    for (WORD signature : kSignatures) {
        for (BOOL initial : {1, 0}) {
            uint8_t scratch[148] = {};
            size_t length = Template(signature, scratch);
            const size_t capacity = options & 0x80 ? 148 : length + (options & 0x1F);
            std::unique_ptr<uint8_t[]> record = Exact(scratch, length, capacity);
            Apply(note.session, &context, signature, record.get(), length, capacity, text.c_str(), initial);
        }
        // The stored record: its own bytes, its own length.
        const size_t capacity = byteCount + (options & 0x20 ? 64 : 0);
        std::unique_ptr<uint8_t[]> stored = Exact(bytes, byteCount, capacity);
        Apply(note.session, &context, signature, stored.get(), byteCount, capacity, text.c_str(), options & 1);
    }
    std::unique_ptr<uint8_t[]> stored = Exact(bytes, byteCount, byteCount);
    Describe(note.item, stored.get(), byteCount, options);
    return 0;
}
