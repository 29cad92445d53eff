#include "render/passthru_fields.h"

#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/text_runs.h"

namespace {

constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kParagraph = 0x81;
constexpr DWORD kTextHeader = 8;
constexpr WORD kRichText = 1;
constexpr WORD kTextField = 0x500;
constexpr WORD kTextListField = 0x501;
// The flush comes this many bytes before flush_size.
constexpr DWORD kFlushSlack = 7;
// Longer than any character of the multi-byte set.
constexpr size_t kPieceSize = 8;

bool InRange(const html_generation_context* context, const record_storage* node) {
    return node && (!context->last_record || node->count <= context->last_record->count);
}

// Byte length of the character at text, measured without reading past
// left bytes; more than left when the character is cut there. The copy is
// filled with a byte that never ends a character (a NUL would).
DWORD CharacterBytes(const html_generation_context* context, const BYTE* text, DWORD left) {
    BYTE piece[kPieceSize];
    std::memset(piece, 'A', sizeof piece);
    std::memcpy(piece, text, left < sizeof piece ? left : sizeof piece);
    WORD bytes = 1;
    const NLS_PINFO info = context->session && context->session->internal
                               ? static_cast<NLS_PINFO>(context->session->internal->charset_info)
                               : nullptr;
    if (NLS_string_bytes(piece, 1, &bytes, info) != NOERROR || bytes == 0) bytes = 1;
    return bytes;
}

STATUS Flush(html_generation_context* context) {
    const STATUS closed = CloseOpenURL(context);
    const STATUS flushed = FlushOutput(context, 0);
    return flushed != NOERROR ? flushed : closed;
}

// Appends the bytes of one character, flushing first when the text since
// the last pass has reached flush_size; 263 when they do not fit and
// nothing takes text.
STATUS AppendCharacter(html_generation_context* context, const char* bytes, DWORD length) {
    const bool canFlush = context->flush_size != 0 && OutputHasDestination(context);
    if (!canFlush && OutputRoom(context) < length) return STATUS_OUT_OF_MEMORY;
    STATUS status = AppendOutput(context, bytes, length);
    if (status == NOERROR && context->flush_size &&
        PendingOutput(context) + kFlushSlack > context->flush_size)
        status = Flush(context);
    return status;
}

STATUS CopyText(html_generation_context* context, const record_storage* node) {
    if (!node->data || node->length <= kTextHeader) return NOERROR;
    const BYTE* text = node->data + kTextHeader;
    const DWORD length = node->length - kTextHeader;
    STATUS status = NOERROR;
    for (DWORD i = 0; i < length && status == NOERROR;) {
        const DWORD bytes = CharacterBytes(context, text + i, length - i);
        // Its bytes would join the next record's text into another one.
        if (bytes > length - i) break;
        if (text[i] == 0)
            status = AppendCharacter(context, "\r\n", 2);
        else
            status = AppendCharacter(context, reinterpret_cast<const char*>(text + i), bytes);
        i += bytes;
    }
    return status;
}

}  // namespace

STATUS ProcessXMLField(html_generation_context* context, WORD) {
    if (!context || !context->current_record) return NOERROR;
    const record_storage* node = context->current_record;
    if (!node->data || node->length < sizeof(CDFIELD)) return NOERROR;
    CDFIELD field;
    std::memcpy(&field, node->data, sizeof field);
    const DWORD nameAt = static_cast<DWORD>(sizeof field) + field.DVLength + field.ITLength + field.IVLength;
    // A name that does not lie inside the record writes nothing.
    if (nameAt > node->length || field.NameLength > node->length - nameAt) return NOERROR;
    const char* name = reinterpret_cast<const char*>(node->data) + nameAt;
    const bool xhtml = context->flavour == FLAVOUR_XHTML;
    const char* close;
    STATUS status;
    if (field.DataType == kRichText) {
        status = AppendOutputString(context, "<textarea name=\"");
        close = "\" rows=\"7\" cols=\"50\"></textarea>";
    } else if (field.DataType == kTextField || field.DataType == kTextListField) {
        status = AppendOutputString(context, "<input name=\"");
        close = xhtml ? "\" value=\"\" />" : "\" value=\"\">";
    } else {
        return NOERROR;
    }
    if (status == NOERROR && field.NameLength)
        status = CopyTranslatedText(context, name, field.NameLength, nullptr, 1, 0, 0);
    if (status == NOERROR) status = AppendOutputString(context, close);
    return status;
}

STATUS ProcessXMLPassthruHTML(html_generation_context* context, WORD) {
    if (!context || !context->buffer) return NOERROR;
    STATUS status = NOERROR;
    while (status == NOERROR && InRange(context, context->current_record) &&
           context->current_record->signature != SIG_CD_HTMLEND) {
        const record_storage* node = context->current_record;
        if (node->signature == kText || node->signature == kBidiText)
            status = CopyText(context, node);
        else if (node->signature == kParagraph && context->newline_on_paragraph)
            status = AppendCharacter(context, "\r\n", 2);
        if (status == NOERROR) context->current_record = node->next;
    }
    return status;
}
