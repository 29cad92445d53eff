// The doc-link rewrite on arbitrary field values. Input: a flags byte (bit 0
// prepend, bit 1 a doc-link limit of 3, bit 2 rendering follows), a 16-bit
// length and that many bytes of "$Links" value (without the type word; none
// when 0), then the Body's values, each a 16-bit length and its bytes after
// the composite type word. The rewrite runs under doc-link types 1, 2, 4, 8
// and 32 on a fresh copy of the values; whenever it reports success every
// value of the field walks as whole records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_note.h"
#include "gateway/allocator.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {

constexpr WORD kDocLinkTypes[] = {1, 2, 4, 8, 32};
constexpr size_t kMaxValues = 8;

void Require(bool condition) {
    if (!condition) std::abort();
}

size_t TakeLength(const uint8_t* data, size_t size, size_t* at) {
    if (*at + 2 > size) {
        *at = size;
        return 0;
    }
    size_t length = data[*at] | data[*at + 1] << 8;
    *at += 2;
    if (length > size - *at) length = size - *at;
    return length;
}

void ClearNote(NOTEHANDLE note) {
    for (const char* name : {"Body", "$Links", "$FILE", "OstrelStamp", "OstrelLinksDone"})
        while (NSFItemDelete(note, name, static_cast<WORD>(std::strlen(name))) == NOERROR) {
        }
}

void WriteSettings(const std::string& dir, uint8_t flags) {
    static int written = -1;
    if (written == flags) return;
    FILE* ini = std::fopen((dir + "/notes.ini").c_str(), "wb");
    Require(ini != nullptr);
    std::fprintf(ini, "OstrelPrependDocLink=%d\nOstrelDocLinkLimit=%d\n", flags & 1, flags & 2 ? 3 : 0);
    std::fclose(ini);
    written = flags;
}

// Every value of the field: composite, and records that fill it exactly.
void RequireWholeRecords(NOTEHANDLE note) {
    BLOCKID item, value;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length);
    while (status == NOERROR) {
        const uint8_t* bytes = static_cast<const uint8_t*>(OSLockBlock(value));
        Require(bytes != nullptr && length >= 2 && (bytes[0] | bytes[1] << 8) == 1);
        size_t at = 2;
        while (at < length) {
            size_t left = length - at;
            Require(left >= 2);
            uint8_t form = bytes[at + 1];
            size_t header = form == 0x00 ? 6 : form == 0xFF ? 4 : 2;
            Require(left >= header);
            size_t record = form == 0x00   ? (bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 |
                                            static_cast<size_t>(bytes[at + 5]) << 24)
                            : form == 0xFF ? static_cast<size_t>(bytes[at + 2] | bytes[at + 3] << 8)
                                           : form;
            Require(record >= header && record <= left);
            at += record + (record & 1);
        }
        OSUnlockBlock(value);
        BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, "Body", 4, &item, nullptr, &value, &length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzNote& fuzz = TheFuzzNote();
    NOTEHANDLE note = fuzz.note;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    WriteSettings(fuzz.dir, flags);

    size_t at = 1;
    const size_t linksLength = TakeLength(data, size, &at);
    const uint8_t* links = data + at;
    at += linksLength;
    std::vector<std::vector<uint8_t>> values;
    while (at < size && values.size() < kMaxValues) {
        size_t length = TakeLength(data, size, &at);
        values.emplace_back(data + at, data + at + length);
        at += length;
    }

    static std::unique_ptr<zn_context> ctx(new zn_context());
    for (WORD type : kDocLinkTypes) {
        ClearNote(note);
        if (linksLength) NSFItemAppend(note, 0, "$Links", 6, 7, links, static_cast<DWORD>(linksLength));
        for (const auto& value : values)
            NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size()));

        std::memset(ctx.get(), 0, sizeof *ctx);
        ctx->doc_link_type = type;
        ctx->render_follows = (flags & 4) ? 1 : 0;
        STATUS status = replace_links_in_note(ctx.get(), note);
        if (status == NOERROR) RequireWholeRecords(note);
        TarvoZNDeallocateAndFreeAll(ctx.get());
        PlatformTestClearLog();
    }
    ClearNote(note);
    return 0;
}
