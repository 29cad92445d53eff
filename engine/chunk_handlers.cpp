// The chunk start and stop handlers.
#include "engine/chunk_handlers.h"

#include <cstdio>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/append_chunk.h"
#include "engine/chunk.h"
#include "engine/field_regeneration.h"
#include "engine/graphic_operations.h"
#include "engine/insert_steps.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "engine/record_worker.h"
#include "engine/table_operations.h"
#include "engine/target_properties.h"
#include "generation/emit_colour.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/retrieval.h"
#include "render/xml_stream.h"

namespace {

// Action ids that the two handlers below switch on by themselves. An id without a case of its own
// goes on to the step families tested in the default branches.
enum : WORD {
    ACTION_SORT_KEYS = 2,
    ACTION_MARGINS = 36,
    ACTION_SET_ROW_LABEL = 42,
    ACTION_GET_PASSTHRU = 47,
    ACTION_SET_PASSTHRU = 48,
    ACTION_CLEAR_NODE_FLAG = 54,
    ACTION_RECORD_TYPE = 2330,
    ACTION_SET_CELL_COLOR = 2394,
    ACTION_CELL_IS_MERGED = 2601,
    ACTION_TARGET_COLUMN = 2602,
    ACTION_TARGET_ROW = 2603,
    ACTION_INSIDE_HOTSPOT = 2615,
};

// MaxRightMargin; any other id asks for the left margin.
constexpr WORD kMaxRightMargin = 2604;

// The pass-thru signatures are written whole into the record's first word by EmitPassthru. The
// colour signature goes to GenerateCDColorValue as a single byte, which loses nothing because its
// high byte is 0.
enum : WORD {
    SIG_PASSTHRU_BEGIN = 0xFFCC,
    SIG_PASSTHRU_END = 0xFFCD,
    SIG_CELL_COLOR = 0x00D3,
};

// Cell flags: the cell is covered by a spanning cell; the second bit
// alone also moves the cell's row to the spanning cell's.
enum : BYTE {
    // A mask of two bits, tested for either of them. With flags of 0x04 a column question goes to
    // the spanning cell, while a row question still gets the cell's own row.
    CELL_COVERED = 0x04 | 0x08,
    CELL_ROW_COVERED = 0x08,
};

constexpr double kTwipsPerInch = 1440.0;

bool IsCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }

// Taking the array by reference keeps its full size for sizeof, so a longer text is cut and still
// ends in a NUL. The text goes through "%s" so that a percent sign in it is not read as a format.
void Answer(char (&place)[SESSION_TEXT_SIZE], const char* text) {
    std::snprintf(place, sizeof place, "%s", text);
}

// An 8-byte pass-thru begin or end.
WORD EmitPassthru(chunk_process_state* context, WORD signature) {
    // The signature goes to offset 0 and the length, 8, to offset 2; the last four bytes stay
    // zero.
    BYTE record[8] = {};
    const WORD length = sizeof record;
    std::memcpy(record, &signature, sizeof signature);
    std::memcpy(record + 2, &length, sizeof length);
    return CopyCDUpdated(record, signature, sizeof record, &context->sink);
}

// Sort keys: one more entry for this occurrence; the array grows
// geometrically (engine/table_operations.h).
WORD AppendSortEntry(chunk_process_state* context) {
    // Room comes first, since growing may move the array; sort_entries must not be read into a
    // local before this call.
    const WORD status = ReserveSortEntry(context);
    if (status != NOERROR) return status;
    // An empty key is no key: keys are pool blocks freed with the array.
    context->sort_entries[context->sort_entry_count] =
        sort_entry{context->record_number, context->record_number, nullptr, 0, 0};
    // The entry is filled at the old count and counted afterwards, so ProcessStopChunk finds it at
    // count - 1 and can set its last record there.
    ++context->sort_entry_count;
    return NOERROR;
}

// Get PassthruHTML: which pass-thru marker comes first from the chunk's
// first record on.
WORD AnswerPassthru(chunk_process_state* context, WORD signature) {
    // Stays false when no marker follows up to the end of the list. Without a record node the
    // signature of the record at hand decides alone.
    bool open = false;
    const record_storage* node = context->current_record;
    if (!node) {
        open = signature == SIG_PASSTHRU_BEGIN;
    } else {
        for (; node; node = node->next) {
            if (node->signature == SIG_PASSTHRU_BEGIN || node->signature == SIG_PASSTHRU_END) {
                open = node->signature == SIG_PASSTHRU_BEGIN;
                break;
            }
        }
    }
    Answer(context->session->main_scratch, open ? "TRUE" : "FALSE");
    // This status comes back even though an answer was written; TRUE or FALSE is told by the text
    // in main_scratch, not by the status.
    return STATUS_NOT_FOUND;
}

// A non-zero p1 turns pass-thru on for the chunk, zero turns it off. When the output is already in
// the wanted state, or the chunk's first record is itself the marker that brings it about, nothing
// is written and the item is not marked as modified.
WORD StartPassthru(chunk_process_state* context, WORD signature) {
    record_sink_state& sink = context->sink;
    WORD status = NOERROR;
    if (context->p1) {
        if (sink.in_passthru || signature == SIG_PASSTHRU_BEGIN) return NOERROR;
        status = EmitPassthru(context, SIG_PASSTHRU_BEGIN);
    } else {
        if (!sink.in_passthru || signature == SIG_PASSTHRU_END) return NOERROR;
        status = EmitPassthru(context, SIG_PASSTHRU_END);
        // Tells StopPassthru that a run was cut open here, so that it can begin the run again
        // behind the chunk.
        sink.passthru_closed = 1;
    }
    MarkModified(context);
    return status;
}

// The other half of StartPassthru, run at the chunk's end. Turning pass-thru off reopens a run
// only if one was closed at the start, so that the text after the chunk keeps its pass-thru state;
// turning it on writes the end marker. A record that is already the needed marker is not doubled.
WORD StopPassthru(chunk_process_state* context, WORD signature) {
    WORD emitted = 0;
    if (context->p1 == 0) {
        if (context->sink.passthru_closed && signature != SIG_PASSTHRU_BEGIN) emitted = SIG_PASSTHRU_BEGIN;
    } else if (signature != SIG_PASSTHRU_END) {
        emitted = SIG_PASSTHRU_END;
    }
    if (!emitted) return NOERROR;
    MarkModified(context);
    return EmitPassthru(context, emitted);
}

// The cell's own row or column, or the spanning cell's when it is covered.
// A cell too short for its fields answers nothing.
WORD AnswerCell(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length) {
    if (!IsCell(signature) || length < sizeof(CDTABLECELL)) return NOERROR;
    CDTABLECELL cell;
    // Copying the record out lets its fields be read whatever the alignment of data.
    std::memcpy(&cell, data, sizeof cell);
    char (&answer)[SESSION_TEXT_SIZE] = context->session->property_text;
    const WORD action = context->action;

    if (action == ACTION_CELL_IS_MERGED) {
        // A cell counts as merged from either side: as one that is covered, or as one that spans.
        // A row span of 1 with a column span of 2 gives TRUE.
        const bool merged = (cell.Flags & CELL_COVERED) ||
                            cell.RowSpan >= 2 || cell.ColumnSpan >= 2;
        Answer(answer, merged ? "TRUE" : "FALSE");
        return NOERROR;
    }
    // Only the column question accepts either bit; the row question needs CELL_ROW_COVERED.
    const bool spanned = (cell.Flags & (action == ACTION_TARGET_COLUMN ? CELL_COVERED : CELL_ROW_COVERED)) != 0;
    if (!spanned) {
        const int own = action == ACTION_TARGET_COLUMN ? cell.Column : cell.Row;
        // The record counts rows and columns from 0 and the answer counts from 1, so column 0
        // reads "1".
        std::snprintf(answer, sizeof answer, "%d", own + 1);
        return NOERROR;
    }
    // The walk's position is saved around the lookup and put back before the status is tested, so
    // the walk goes on from this cell even when the lookup fails.
    const WORD recordNumber = context->record_number;
    record_storage* current = context->current_record;
    const WORD status = RetrieveTargetCell(recordNumber, context);
    context->record_number = recordNumber;
    context->current_record = current;
    if (status != NOERROR) return status;
    // After the lookup p1 is read as the spanning cell's row and p2 as its column, printed as they
    // stand without adding 1. Whatever p1 and p2 held before must not be needed later.
    std::snprintf(answer, sizeof answer, "%d", action == ACTION_TARGET_COLUMN ? int(context->p2) : int(context->p1));
    return NOERROR;
}

// Set row label: one tab label after the chunk when no row had one.
WORD EmitRowLabel(chunk_process_state* context) {
    // The whole structure is zeroed first, so the part of the label behind a short text is NULs.
    // The record is written at its full size whatever the length of the text.
    CDTABLELABEL label;
    std::memset(&label, 0, sizeof label);
    label.Header.Signature = SIG_CD_TABLELABEL;
    label.Header.Length = sizeof label;
    const size_t most = CD_TABLELABEL_TEXT_MAX;
    // p2 is the caller's word; the text may be shorter.
    const size_t length = context->text1 ? strnlen(context->text1, context->p2 < most ? context->p2 : most) : 0;
    // The text "Totals" with a p2 of 3 gives the label "Tot". A null text or a p2 of 0 gives
    // length 0 and an empty label.
    if (length) std::memcpy(label.Label, context->text1, length);
    const WORD status = CopyCDUpdated(&label, SIG_CD_TABLELABEL, sizeof label, &context->sink);
    MarkModified(context);
    // Records that a label now exists, which is what the stop handler tests before it calls this
    // function.
    context->target_found = 1;
    return status;
}

}  // namespace

// Does the part of the action that belongs at the first record of a located chunk. The session's
// private state is required up front because several answers are stored in it.
WORD ProcessStartChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    if (!data || !context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    // Both marks are set before the flush, so they stand even when the flush fails and the
    // action's step is not run.
    context->chunk_started = 1;
    context->chunk_start = 1;
    // Records waiting to be copied lie ahead of the chunk, so they must reach the sink before a
    // step below emits anything; otherwise the new record would land in front of them.
    WORD status = FlushCopyRun(context);
    if (status != NOERROR) return status;

    engine_generation_state& answers = context->session->internal->generation;
    switch (context->action) {
    case ACTION_LOCATE:
        // The status is left in the chunk while the handler itself answers NOERROR. Exists takes
        // its result from first_record and clears last_error afterwards, so this value does not
        // show there as a failure.
        if (context->p1 == LOCATE_FOR_EXISTS && context->chunk) context->chunk->last_error = STATUS_READ_ONLY_DONE;
        return NOERROR;
    case ACTION_SORT_KEYS:
        status = AppendSortEntry(context);
        context->target_found = 0;
        return status;
    case ACTION_SET_ROW_LABEL:
        // Keeps the table nesting at which the chunk begins. The label itself, if none is found on
        // the way, is added by the stop handler.
        context->start_table_depth = context->table_depth;
        return NOERROR;
    case ACTION_GET_PASSTHRU:
        return AnswerPassthru(context, signature);
    case ACTION_SET_PASSTHRU:
        return StartPassthru(context, signature);
    case ACTION_CLEAR_NODE_FLAG:
        if (context->current_record)
            context->current_record->flags =
                static_cast<WORD>(context->current_record->flags & ~RECORD_SINK_MARKED);
        return NOERROR;
    case ACTION_RECORD_TYPE:
        // Each occurrence overwrites the answer, so the last one located decides it.
        answers.record_type_answer = signature;
        return NOERROR;
    case ACTION_SET_CELL_COLOR:
        // Cleared for each occurrence, so that a colour found in an earlier cell does not keep the
        // stop handler from adding one to this cell.
        context->target_found = 0;
        return NOERROR;
    case ACTION_CELL_IS_MERGED:
    case ACTION_TARGET_COLUMN:
    case ACTION_TARGET_ROW:
        return AnswerCell(context, data, signature, length);
    case ACTION_INSIDE_HOTSPOT:
        // A count rather than a yes or no: each occurrence that starts within at least one hotspot
        // adds one.
        if (context->hotspot_depth > 0) ++answers.inside_hotspot_count;
        return NOERROR;
    // The families are asked in turn and the first that claims the action handles it alone. An
    // action that none claims needs no work at the chunk's start and is no error.
    default:
        // Paragraphs, insertions and removal (engine/insert_steps.h).
        if (HasInsertStartStep(context->action)) return RunInsertStartStep(context, data, signature, length);
        // Text envelopes (engine/property_actions.h).
        if (HasPropertyStartStep(context->action)) return RunPropertyStartStep(context, data, signature, length);
        // Body appends (engine/append_chunk.h).
        if (HasBodyAppendStep(context->action)) return RunBodyAppendStep(context, true);
        // Fields (engine/field_regeneration.h).
        if (HasFieldStep(context->action)) return RunFieldStep(context, true);
        // Target properties (engine/target_properties.h).
        if (HasTargetPropertyStartStep(context->action))
            return RunTargetPropertyStartStep(context, data, signature, length);
        // Graphics, hotspots, links and layers (engine/graphic_operations.h).
        if (HasGraphicStartStep(context->action)) return RunGraphicStartStep(context, data, signature, length);
        // Tables (engine/table_operations.h).
        if (HasTableStartStep(context->action)) return RunTableStartStep(context);
        return NOERROR;
    }
}

// Finishes the action at the chunk's end. The length is not used, and the stop steps that take one
// are given 0, so they cannot rely on it.
WORD ProcessStopChunk(BYTE* data, WORD signature, DWORD, chunk_process_state* context) {
    if (!data || !context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    switch (context->action) {
    case ACTION_SORT_KEYS:
        // The entry made at this occurrence's start is the last in the array. The test matters
        // because a count of 0 would make the index wrap around.
        if (context->sort_entries && context->sort_entry_count)
            context->sort_entries[context->sort_entry_count - 1].last_record = context->record_number;
        return NOERROR;
    case ACTION_MARGINS: {
        // Both margins were gathered in the context before this point; p1 picks the one to report.
        const WORD twips = context->p1 == kMaxRightMargin ? context->max_right_margin : context->min_left_margin;
        // The answer is in inches with three decimals: 2160 twips divided by 1440 reads "1.500".
        std::snprintf(context->session->property_text, sizeof context->session->property_text, "%5.3f",
                      twips / kTwipsPerInch);
        return NOERROR;
    }
    case ACTION_SET_ROW_LABEL:
        return context->target_found ? WORD(NOERROR) : EmitRowLabel(context);
    case ACTION_SET_PASSTHRU:
        return StopPassthru(context, signature);
    case ACTION_SET_CELL_COLOR: {
        // Set when the cell already had its colour dealt with, so that no second colour record is
        // added.
        if (context->target_found) return NOERROR;
        const WORD status = GenerateCDColorValue(static_cast<BYTE>(SIG_CELL_COLOR),
                                                 context->session->internal->generation.cell_color_value, 0,
                                                 &context->sink);
        MarkModified(context);
        // Holds for this occurrence; the start handler clears it again at the next one.
        context->target_found = 1;
        return status;
    }
    case ACTION_GENERATE_XML:
        return HandOffChunkForXML(context);
    // The families are asked in the same order as at the start. Body appends and fields use one
    // function for both ends, told apart by its flag: true at the start, false here.
    default:
        // Paragraphs, insertions and removal (engine/insert_steps.h).
        if (HasInsertStopStep(context->action)) return RunInsertStopStep(context, data, signature, 0);
        // Text envelopes (engine/property_actions.h).
        if (HasPropertyStopStep(context->action)) return RunPropertyStopStep(context, data, signature, 0);
        // Body appends (engine/append_chunk.h).
        if (HasBodyAppendStep(context->action)) return RunBodyAppendStep(context, false);
        // Fields (engine/field_regeneration.h).
        if (HasFieldStep(context->action)) return RunFieldStep(context, false);
        // Target properties (engine/target_properties.h).
        if (HasTargetPropertyStopStep(context->action)) return RunTargetPropertyStopStep(context, data, signature, 0);
        // Graphics, hotspots, links and layers (engine/graphic_operations.h).
        if (HasGraphicStopStep(context->action)) return RunGraphicStopStep(context, data, signature, 0);
        // Tables (engine/table_operations.h).
        if (HasTableStopStep(context->action)) return RunTableStopStep(context, signature);
        return NOERROR;
    }
}
