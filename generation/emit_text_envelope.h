// A text run written again inside its text envelope: the BEGIN naming TEXT
// (0xFF85) and the records that go with it, the text, and the closing END.
// The matching actions set the context's text_run_start to the input list
// node where the run begins.
#ifndef GENERATION_EMIT_TEXT_ENVELOPE_H
#define GENERATION_EMIT_TEXT_ENVELOPE_H

#include "core/cd_records.h"
#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

extern "C" {

// From text_run_start on, sends the records before the run's first TEXT or
// END as they are; then writes the text with GenerateCDText (length bytes in
// the FONTID of textTemplate). When a BEGIN was among those records, the
// run's TEXT records are skipped and the records after them are sent up to
// and including the END (or to the end of the list). Without a
// text_run_start only the text is written.
// 0, or the first non-zero status of a record or of the text, after which
// nothing more is sent; 1028 for a null context, a negative length or a
// null text of non-zero length, before anything is sent.
DOVRA_EXPORT STATUS GenerateTextEnvelopeData(const BYTE* text, LONG length, const CDTEXT* textTemplate,
                                             chunk_process_state* context);

// The same, with the run's own first TEXT record sent in place of new text.
// Without a text_run_start, or when the list ends before a TEXT or an END,
// nothing is written in its place and no END is sent.
// 0 or the first non-zero status, as above; 1028 for a null context.
DOVRA_EXPORT STATUS GenerateTextEnvelope(chunk_process_state* context);
}

#endif
