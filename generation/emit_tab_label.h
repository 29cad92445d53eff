// The tab label record (0xFFE3) of a row of a tabbed table, handed to the
// record sink.
#ifndef GENERATION_EMIT_TAB_LABEL_H
#define GENERATION_EMIT_TAB_LABEL_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

extern "C" {

// A 140-byte TABLELABEL record: the label (length bytes of LMBCS text, up
// to a NUL) cut to the whole characters within CD_TABLELABEL_TEXT_MAX
// bytes, NUL-terminated and zero-filled, and flags as its last word. The
// sink's status; 1028 for a null state or a null label of non-zero length.
DOVRA_EXPORT STATUS GenerateTabLabel(WORD flags, const char* label, WORD length, record_sink_state* state);
}

#endif
