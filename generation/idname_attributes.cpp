/*
 * Builds the record that holds six HTML attribute texts from a property string, and describes such
 * a record as quoted attributes. The texts lie back to back after the fixed part, without
 * terminators, so their places follow from the six lengths alone; LocateTexts works them out for
 * both directions. Applying gathers values, checks sizes, joins the texts in a separate buffer and
 * only then writes the record. Describing measures the chosen fields first and appends them once
 * they are known to fit.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/choose_delimiter.h"
#include "core/property.h"
#include "core/status.h"
#include "generation/attribute_records.h"
#include "generation/attribute_text.h"

namespace {

// Longest key prefix taken; the system's prefixes are single words.
constexpr size_t kPrefixMax = 64;

// The order here, in kDescribedNames and in the two length helpers is the order of the texts in
// the record. All four must change together, or a value ends up under another field's name.
constexpr const char* kKeySuffixes[IDNAME_FIELD_COUNT] = {"HTMLID=",    "HTMLClass=", "HTMLStyle=",
                                                          "HTMLTitle=", "HTMLOther=", "HTMLName="};
constexpr const char* kDescribedNames[IDNAME_FIELD_COUNT] = {"HTMLId",    "HTMLClass", "HTMLStyle",
                                                             "HTMLTitle", "HTMLOther", "HTMLName"};

uint16_t FieldLength(const CDIDNAME& record, int field) {
    const uint16_t lengths[IDNAME_FIELD_COUNT] = {record.IDLength,    record.ClassLength, record.StyleLength,
                                                  record.TitleLength, record.ExtraLength, record.NameLength};
    return lengths[field];
}

// The counterpart of FieldLength; it changes the length alone, so the texts must be laid out again
// to match.
void SetFieldLength(CDIDNAME& record, int field, uint16_t length) {
    uint16_t* lengths[IDNAME_FIELD_COUNT] = {&record.IDLength,    &record.ClassLength, &record.StyleLength,
                                             &record.TitleLength, &record.ExtraLength, &record.NameLength};
    *lengths[field] = length;
}

// Where each text of a record starts; false when the texts run past the
// record's length (or the length does not cover the fixed part).
bool LocateTexts(const CDIDNAME* record, const char* texts[IDNAME_FIELD_COUNT]) {
    // Precondition: Header.Length bytes are readable at record. With lengths 3, 0 and 5 the first
    // four texts start 0, 3, 3 and 8 bytes after the fixed part. The pointers may be used only
    // when the result is true.
    if (record->Header.Length < IDNAME_FIXED_LENGTH) return false;
    DWORD offset = IDNAME_FIXED_LENGTH;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        texts[field] = reinterpret_cast<const char*>(record) + offset;
        offset += FieldLength(*record, field);
    }
    return offset <= record->Header.Length;
}

// False when the key would be cut short.
bool MakeKey(char* key, size_t size, const char* prefix, const char* suffix) {
    int written = std::snprintf(key, size, "%s%s", prefix, suffix);
    return written > 0 && static_cast<size_t>(written) < size;
}

// The 0 returned here also means "nothing changed", so a caller must look at status to tell a
// failure apart.
DWORD Refuse(STATUS* status, STATUS code) {
    if (status) *status = code;
    return 0;
}

}  // namespace

extern "C" {

// Fills the record and returns 1 when a field was given or cleared, or extra was added, else 0.
// Fields that properties does not name come from previous, or become empty when it is null. To
// keep a record's own texts, pass it as previous too. The header's signature is not set here.
DWORD ApplyPropertiesToIDNAMERecord(LSXLsiSession* /*session*/, CDIDNAME* record, DWORD capacity,
                                    const CDIDNAME* previous, const char* prefix, const char* properties,
                                    const char* extra, STATUS* status) {
    if (status) *status = 0;
    if (!record || capacity < IDNAME_FIXED_LENGTH) return Refuse(status, STATUS_BAD_ARGUMENT);
    if (!prefix) prefix = "";
    if (!properties) properties = "";
    if (std::strlen(prefix) > kPrefixMax) return Refuse(status, STATUS_BAD_ARGUMENT);

    const char* previousTexts[IDNAME_FIELD_COUNT] = {};
    if (previous && !LocateTexts(previous, previousTexts)) return Refuse(status, STATUS_BAD_ARGUMENT);
    // Without previous the record's own length fields are read for the change test, so they must
    // hold meaningful values on entry.
    const CDIDNAME& before = previous ? *previous : *record;

    // A value is never longer than the string it comes from.
    const size_t valueSize = std::strlen(properties) + 1;
    // One block with an equal slice for each field: 20 characters of properties make slices of 21
    // bytes, and field 2 starts at byte 42.
    std::unique_ptr<char[]> values(new (std::nothrow) char[IDNAME_FIELD_COUNT * valueSize]);
    if (!values) return Refuse(status, STATUS_OUT_OF_MEMORY);

    const char* texts[IDNAME_FIELD_COUNT];
    size_t lengths[IDNAME_FIELD_COUNT];
    DWORD changed = 0;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        // 64 prefix characters, the longest suffix of 10 and the terminator need 75 of these 80
        // bytes, so MakeKey cannot cut a key here.
        char key[kPrefixMax + 16];
        char* value = values.get() + field * valueSize;
        MakeKey(key, sizeof key, prefix, kKeySuffixes[field]);
        bool present = ExtractPropertySized(properties, key, value, valueSize) != 0;
        // The shorter key is a fallback, tried when the HTMLName= form is missing.
        if (!present && field == IDNAME_FIELD_NAME) {
            MakeKey(key, sizeof key, prefix, "Name=");
            present = ExtractPropertySized(properties, key, value, valueSize) != 0;
        }
        if (present) {
            texts[field] = value;
            lengths[field] = std::strlen(value);
            // An empty value clears the field, which counts as a change only if there was text
            // before. A non-empty value counts even when it equals the old text.
            if (lengths[field] != 0 || FieldLength(before, field) != 0) changed = 1;
        } else {
            texts[field] = previous ? previousTexts[field] : "";
            lengths[field] = previous ? FieldLength(*previous, field) : 0;
        }
    }
    const size_t extraLength = extra ? std::strlen(extra) : 0;

    // Lengths are checked one by one so that the sum cannot wrap.
    size_t total = IDNAME_FIXED_LENGTH;
    for (size_t length : lengths) {
        if (length > IDNAME_MAX_LENGTH) return Refuse(status, STATUS_BAD_ARGUMENT);
        total += length;
    }
    if (extraLength > IDNAME_MAX_LENGTH) return Refuse(status, STATUS_BAD_ARGUMENT);
    // The extra byte is the space that separates extra from the field's own text.
    if (extraLength) total += extraLength + 1;
    if (total > IDNAME_MAX_LENGTH || total > capacity) return Refuse(status, STATUS_BAD_ARGUMENT);

    // The texts are put together apart first: the previous record's may lie
    // in the very bytes they are written to.
    const size_t textBytes = total - IDNAME_FIXED_LENGTH;
    // One byte more than needed, so the size is not zero when all texts are empty.
    std::unique_ptr<char[]> area(new (std::nothrow) char[textBytes + 1]);
    if (!area) return Refuse(status, STATUS_OUT_OF_MEMORY);
    size_t offset = 0;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        std::memcpy(area.get() + offset, texts[field], lengths[field]);
        offset += lengths[field];
        // Other text "a=1" with extra "b=2" becomes "a=1 b=2", length 3 + 3 + 1 = 7. The following
        // fields move back by the same amount through offset.
        if (field == IDNAME_FIELD_OTHER && extraLength) {
            area[offset++] = ' ';
            std::memcpy(area.get() + offset, extra, extraLength);
            offset += extraLength;
            lengths[field] += extraLength + 1;
            changed = 1;
        }
    }

    // Nothing can fail from here on, so a refused call has left the record untouched.
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field)
        SetFieldLength(*record, field, static_cast<uint16_t>(lengths[field]));
    record->Header.Length = static_cast<uint16_t>(total);
    std::memcpy(reinterpret_cast<char*>(record) + IDNAME_FIXED_LENGTH, area.get(), textBytes);
    return changed;
}

// A code from baseIndex up to baseIndex + 5 asks for one field, allCode for those that have text;
// other codes give 0 with nothing appended.
STATUS CalculateAttributesIDNAMEString(const CDIDNAME* record, char* text, DWORD textSize, const char* prefix,
                                       WORD code, WORD baseIndex, WORD allCode, DWORD* done) {
    AttributeText out(text, textSize);
    if (!record || !out.Valid()) return STATUS_BAD_ARGUMENT;
    if (!prefix) prefix = "";
    if (done)
        for (int field = 0; field < IDNAME_FIELD_COUNT; ++field)
            if (done[baseIndex + field]) return 0;
    const bool named = code >= baseIndex && code < baseIndex + IDNAME_FIELD_COUNT;
    if (!named && code != allCode) return 0;

    const char* texts[IDNAME_FIELD_COUNT];
    if (!LocateTexts(record, texts)) return STATUS_BAD_ARGUMENT;

    bool chosen[IDNAME_FIELD_COUNT];
    size_t shown[IDNAME_FIELD_COUNT];
    size_t needed = 0;
    const size_t prefixLength = std::strlen(prefix);
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        const uint16_t length = FieldLength(*record, field);
        // A field asked for by its own code is shown even when empty; with allCode empty fields
        // are left out.
        chosen[field] = code == baseIndex + field || (code == allCode && length != 0);
        // As "%.*s" would print it: up to a NUL inside the text.
        shown[field] = strnlen(texts[field], length);
        if (chosen[field])
            needed += QuotedLength(prefixLength + std::strlen(kDescribedNames[field]) + 1, shown[field]);
    }
    if (!out.Fits(needed)) return STATUS_BAD_ARGUMENT;

    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        if (!chosen[field]) continue;
        out.Append(prefix);
        out.Append(kDescribedNames[field]);
        // The quote mark is chosen from the shown part of the text, the same bytes that are then
        // appended.
        AppendQuoted(out, "=", ChooseDelimiter(texts[field], static_cast<WORD>(shown[field])), texts[field],
                     shown[field]);
        // Just the fields written are marked, yet any of these marks makes a later call with the
        // same array skip the group.
        if (done) done[baseIndex + field] = 1;
    }
    return 0;
}
}
