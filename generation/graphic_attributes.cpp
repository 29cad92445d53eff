/*
 * Writes the alternate text or caption held in a record as a quoted "key=text" attribute. Each
 * entry point checks the property code and then hands the record header to DescribeText, which
 * relies on both record types keeping their text length directly after the header. The optional
 * done flag links successive calls: once one has written a text, later ones leave the output
 * alone.
 */
#include <cstddef>
#include <cstring>

#include "core/choose_delimiter.h"
#include "core/status.h"
#include "generation/attribute_records.h"
#include "generation/attribute_text.h"

namespace {

// "<key><q>text<q> " for the text after a fixed part of fixedLength bytes,
// its length in the word at 4 (read only once the record's length covers
// the fixed part).
STATUS DescribeText(const WSIG* record, DWORD fixedLength, const char* key, char* text, DWORD textSize,
                    DWORD* done) {
    AttributeText out(text, textSize);
    if (!out.Valid()) return STATUS_BAD_ARGUMENT;
    if (done && *done) return 0;
    if (record->Length < fixedLength) return STATUS_BAD_ARGUMENT;
    uint16_t textLength;
    std::memcpy(&textLength, reinterpret_cast<const char*>(record) + sizeof(WSIG), sizeof textLength);
    // The subtraction cannot wrap, since Length was checked against fixedLength above. With a
    // fixed part of 10 and a Length of 30, up to 20 bytes of text are accepted.
    if (textLength > record->Length - fixedLength) return STATUS_BAD_ARGUMENT;
    const char* value = reinterpret_cast<const char*>(record) + fixedLength;
    const size_t shown = strnlen(value, textLength);
    // Room for key, quotes and text is checked before anything is appended, so a text that does
    // not fit is refused whole.
    if (!out.Fits(QuotedLength(std::strlen(key), shown))) return STATUS_BAD_ARGUMENT;
    AppendQuoted(out, key, ChooseDelimiter(value, static_cast<WORD>(shown)), value, shown);
    if (done) *done = 1;
    return 0;
}

}  // namespace

extern "C" {

STATUS CalculateGraphicAttributesALTTEXTString(const CDALTTEXT* record, char* text, DWORD textSize, WORD code,
                                               DWORD* done) {
    if (!record || !text) return STATUS_BAD_ARGUMENT;
    // A code for another property is no error: it returns 0 with the text and done untouched.
    if (code != GRAPHIC_PROPERTY_ALTTEXT && code != GRAPHIC_PROPERTY_ALL) return 0;
    static_assert(offsetof(CDALTTEXT, TextLength) == sizeof(WSIG), "text length after the header");
    return DescribeText(&record->Header, sizeof(CDALTTEXT), "AltText=", text, textSize, done);
}

STATUS CalculateGraphicAttributesCAPTIONString(const CDCAPTION* record, char* text, DWORD textSize, WORD code,
                                               DWORD* done) {
    if (!record || !text) return STATUS_BAD_ARGUMENT;
    if (code != GRAPHIC_PROPERTY_CAPTION && code != GRAPHIC_PROPERTY_ALL) return 0;
    static_assert(offsetof(CDCAPTION, TextLength) == sizeof(WSIG), "text length after the header");
    return DescribeText(&record->Header, sizeof(CDCAPTION), "Caption=", text, textSize, done);
}

STATUS ApplyPropertiesToGraphicRecord(LSXLsiSession* /*session*/, BYTE* /*record*/, const char* /*properties*/) {
    return 0;
}
}
