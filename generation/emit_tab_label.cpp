// Tab label records.
#include "generation/emit_tab_label.h"

#include <cstring>

#include "core/cd_records.h"
#include "core/status.h"
#include "core/lmbcs_characters.h"
#include "generation/record_sink.h"

extern "C" STATUS GenerateTabLabel(WORD flags, const char* label, WORD length, record_sink_state* state) {
    if (!state || (length > 0 && !label)) return STATUS_BAD_ARGUMENT;
    CDTABLELABEL record = {};
    record.Header.Signature = SIG_CD_TABLELABEL;
    record.Header.Length = sizeof(record);
    record.Flags = flags;
    if (length > 0) {
        // length is only an upper bound. "Tab" followed by a NUL and three more bytes, with length
        // 7, gives a text of 3; without a NUL the full length counts.
        const void* nul = memchr(label, 0, length);
        DWORD text = nul ? static_cast<DWORD>(static_cast<const char*>(nul) - label) : length;
        // Half a character would leave a broken group before the NUL.
        text = WholeCharacterBytes(reinterpret_cast<const BYTE*>(label), text, CD_TABLELABEL_TEXT_MAX);
        // The record was zeroed above, so the bytes after the copied text already serve as
        // terminator and fill.
        memcpy(record.Label, label, text);
    }
    return CopyCDUpdated(&record, SIG_CD_TABLELABEL, sizeof(record), state);
}
