// The text-file import: lines become TEXT records in the item's current
// font, each closed by a paragraph break.
#include "htmlimport/text_file_import.h"

#include <cstdio>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/emit_text.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"

namespace {

enum class LineEnd { none, line, file };

// Reads a line end after a CR: an LF directly after it belongs to it.
void SkipLineFeedAfterReturn(FILE* file) {
    const int next = std::getc(file);
    if (next != '\n' && next != EOF) std::ungetc(next, file);
}

// What ends the piece when the next byte is c, or none for a text byte.
LineEnd EndOf(int c, FILE* file) {
    if (c == EOF) return LineEnd::file;
    if (c == '\n') return LineEnd::line;
    if (c == '\r') {
        SkipLineFeedAfterReturn(file);
        return LineEnd::line;
    }
    return LineEnd::none;
}

CDTEXT ItemFont(const chunk_process_state* context) {
    CDTEXT header = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    const TarvoRTItem* item = context->sink.item;
    if (item && item->internal) header = item->internal->cdtext_template;
    return header;
}

WORD ParagraphBreak(chunk_process_state* context) {
    const CDPARAGRAPH paragraph = {{SIG_CD_PARAGRAPH, sizeof(CDPARAGRAPH)}};
    const WORD status = CopyCDUpdated(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph, &context->sink);
    if (status != NOERROR) return status;
    CDPABREFERENCE reference = context->sink.current_pabref;
    reference.Header.Signature = SIG_CD_PABREFERENCE;
    reference.Header.Length = sizeof(CDPABREFERENCE);
    return CopyCDUpdated(&reference, SIG_CD_PABREFERENCE, sizeof reference, &context->sink);
}

}  // namespace

STATUS GenerateCDRecordsFromTextFile(const char* fileName, WORD lineLength, chunk_process_state* context) {
    if (!fileName || !context || !context->session || lineLength == 0) return STATUS_BAD_ARGUMENT;
    FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        if (context->chunk) context->chunk->extended_error = IMPORT_EXTENDED_NOT_OPENED;
        return STATUS_NOT_OPENED;
    }
    // A piece holds lineLength - 1 bytes, as a line buffer of lineLength
    // with its NUL would; at least one so that every read moves on.
    DWORD room = lineLength > TEXT_FILE_LONGEST_LINE ? TEXT_FILE_LONGEST_LINE : lineLength;
    room = room > 1 ? room - 1 : 1;
    BYTE* line = reinterpret_cast<BYTE*>(context->session->return_text);
    const CDTEXT font = ItemFont(context);
    WORD status = NOERROR;
    for (;;) {
        DWORD length = 0;
        LineEnd end = LineEnd::none;
        while (length < room && end == LineEnd::none) {
            const int c = std::getc(file);
            end = EndOf(c, file);
            if (end == LineEnd::none) line[length++] = static_cast<BYTE>(c);
        }
        if (end == LineEnd::none) {
            // A full piece: a line end right after it still ends this line,
            // anything else goes on in the next paragraph.
            const int c = std::getc(file);
            end = EndOf(c, file);
            if (end == LineEnd::none) std::ungetc(c, file);
        }
        if (end == LineEnd::file && length == 0) break;
        status = GenerateCDText(line, static_cast<LONG>(length), &font, &context->sink);
        if (status != NOERROR || end == LineEnd::file) break;
        status = ParagraphBreak(context);
        if (status != NOERROR) break;
    }
    std::fclose(file);
    return status;
}
