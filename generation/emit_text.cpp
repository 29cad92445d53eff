// TEXT records of a text run.
#include "generation/emit_text.h"

#include <cstring>

#include "core/pool.h"
#include "core/status.h"
#include "core/lmbcs_characters.h"
#include "generation/record_sink.h"

// Neither constant can be changed alone, or the build stops. A full piece would otherwise make a
// record longer than the sink's limit.
static_assert(sizeof(CDTEXT) + EMIT_TEXT_MAX_BYTES == SINK_MAX_RECORD_LENGTH,
              "a full TEXT record is the longest the sink takes");

extern "C" STATUS GenerateCDText(const BYTE* text, LONG length, const CDTEXT* textTemplate,
                                 record_sink_state* state) {
    if (!state || length < 0 || (length > 0 && !text)) return STATUS_BAD_ARGUMENT;
    static const BYTE kNoText[1] = {0};
    if (!text) text = kNoText;  // length 0: nothing is read
    const DWORD total = static_cast<DWORD>(length);
    const DWORD largest = total < EMIT_TEXT_MAX_BYTES ? total : EMIT_TEXT_MAX_BYTES;

    // One block, sized for the longest piece, is used again for each record of the run.
    BYTE* record = static_cast<BYTE*>(POOL_ALLOC(state->session, sizeof(CDTEXT) + largest, 0));
    if (!record) return STATUS_OUT_OF_MEMORY;

    CDTEXT header = {};
    header.Header.Signature = SIG_CD_TEXT;
    header.FontID = EMIT_DEFAULT_FONTID;
    // The template may sit unaligned inside a record buffer.
    if (textTemplate)
        memcpy(&header.FontID, reinterpret_cast<const BYTE*>(textTemplate) + offsetof(CDTEXT, FontID),
               sizeof header.FontID);

    STATUS status = NOERROR;
    DWORD done = 0;
    // The test comes last so that a length of 0 still writes one empty record. 100,000 bytes of
    // single-byte characters give pieces of 64,374 and 35,626 bytes.
    do {
        const DWORD piece = WholeCharacterBytes(text + done, total - done, EMIT_TEXT_MAX_BYTES);
        header.Header.Length = static_cast<WORD>(sizeof(CDTEXT) + piece);
        memcpy(record, &header, sizeof(CDTEXT));
        if (piece) memcpy(record + sizeof(CDTEXT), text + done, piece);
        status = CopyCDUpdated(record, SIG_CD_TEXT, header.Header.Length, state);
        done += piece;
    } while (status == NOERROR && done < total);

    // A sink failure ends the loop instead of returning from it, so the block is freed then as
    // well.
    POOL_FREE(state->session, record);
    return status;
}
