// The text-run rewriter: one text run of a chunk (a TEXT record, with the
// font record 0xFFC3 and a text envelope BEGIN / colour record 0xD2 / END
// around it when it has them) read ahead of the walk and written again,
// re-fonted, split at matches or with matches replaced, or inspected.
#ifndef ENGINE_TEXT_STREAM_H
#define ENGINE_TEXT_STREAM_H

#include "platform/types.h"

struct chunk_process_state;

// Signature of the font record that stands for a TEXT record's FONTID.
constexpr WORD SIG_CD_TEXT_FONT = 0xFFC3;

// Actions the rewriter knows beside the closing copy.
enum : WORD {
    TEXT_ACTION_FONT_PROPERTY = 13,
    TEXT_ACTION_CHANGE_FONT = 2363,
    TEXT_ACTION_FONT_IN_USE = 2368,
    TEXT_ACTION_HIGHLIGHT = 2372,
    TEXT_ACTION_HIGHLIGHT_TEXT = 2373,
    TEXT_ACTION_LINK_TEXT = 2385,
    TEXT_ACTION_REPLACE = 2392,
    TEXT_ACTION_FIND_TEXT = 2398,
    TEXT_ACTION_REPLACE_MATCH_LENGTH = 2399,
    TEXT_ACTION_MERGE_CELLS = 2405,
    TEXT_ACTION_SPLIT_CELLS = 2406,
};

// True for the records that open a text run: a TEXT, a font record, or a
// BEGIN naming TEXT.
bool IsTextRunRecord(const BYTE* data, WORD signature, DWORD length);

// Handles the run that begins at data, the context's current record (its
// node gives the records that follow). By action:
//   2363, 2372: a run whose font passes the filter (parsed_font[1]) gets
//     the change (parsed_font[0]); the font record, envelope and colour
//     record are written as the changed font needs them;
//   2373: every occurrence of text2 (p2 bytes) is written in the changed
//     font, the rest in the run's own;
//   2392, 2399: occurrences of text2 replaced (ReplaceTextInBuffer); with
//     the item's PermanentPen on, each replacement in the pen font
//     (parsed_font[0]); 2399 leaves the run alone while the chunk holds
//     event data (event_data_kind), and gives its replacements the font
//     text of the chunk's second event slot when that slot is set;
//   2368: "1" into the main scratch and the found flag set when the run's
//     font passes the filter; nothing written;
//   13: the run's font as property text (code p1) into the property text,
//     found flag set; nothing written.
// A rewriting action whose run needs no change gets the run copied as it
// was. read_ahead_mark becomes the number of the run's last record, so the
// worker passes over the records consumed here. Returns 0, 257 when no TEXT
// record follows, or the first non-zero status of a write. A run that is
// not whole (an envelope without its END, a record too short for its
// fields) is only copied.
WORD ProcessTextStream(const BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

#endif
