// The per-record action worker: one frame around the action's case.
#include "engine/record_worker.h"

#include "core/cd_records.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/field_regeneration.h"
#include "engine/graphic_operations.h"
#include "engine/link_actions.h"
#include "engine/link_matching.h"
#include "engine/paragraph_actions.h"
#include "engine/property_actions.h"
#include "engine/removal.h"
#include "engine/table_operations.h"
#include "engine/target_properties.h"
#include "engine/text_run_cases.h"
#include "engine/wiki_matching.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "render/xml_stream.h"

namespace {

enum : WORD {
    ACTION_HIGHLIGHT = 2372,
    ACTION_HIGHLIGHT_TEXT = 2373,
};

// Records ContainsSomething passes over beside empty text.
enum : WORD {
    SIG_PAB_FORMULA_REF = 0x00BC,
    SIG_PAB_HIDE = 0xFFBB,
};

// What a case leaves of the record, and how the call ends.
struct record_case {
    // Starts as the incoming record; a case may point it at a rebuilt one, which must stay valid
    // until the copy is done.
    const BYTE* record;
    // Zero means the record is dropped from the output.
    DWORD length;
    tarvo_allocation* temporary;  // freed by the frame after the copy
    bool leave;                   // return status at once, no copy
    WORD status;
};

// Sets both fields together, since the frame reads the status as final only when leave is set.
void Leave(record_case& call, WORD status) {
    call.leave = true;
    call.status = status;
}

// Zero in first_record means no record seen yet, so it must be cleared before a walk. For records
// 5 to 8, Exists and FirstRecord stop with first_record 5 and last_record untouched; other callers
// end with 5 and 8.
void Locate(chunk_process_state* context, record_case& call) {
    engine_generation_state& answers = context->session->internal->generation;
    if (answers.first_record == 0) {
        answers.first_record = context->record_number;
        if (context->p1 == LOCATE_FOR_FIRST_RECORD || context->p1 == LOCATE_FOR_EXISTS) {
            Leave(call, STATUS_NOT_FOUND);
            return;
        }
    }
    // Overwritten on each call, so the value left when the walk ends is the last record.
    answers.last_record = context->record_number;
}

// Paragraph marks, paragraph definitions and references, and begin and end records do not count as
// content. A signature not listed here does.
bool IsSomething(WORD signature, DWORD length) {
    switch (signature) {
    case SIG_CD_TEXT:
        // A text record exactly as long as its fixed header carries no characters.
        return length != sizeof(CDTEXT);
    case SIG_CD_PARAGRAPH:
    case SIG_CD_PABREFERENCE:
    case SIG_CD_PABDEFINITION:
    case SIG_CD_BEGIN:
    case SIG_CD_END:
    case SIG_PAB_FORMULA_REF:
    case SIG_PAB_HIDE:
        return false;
    default:
        return true;
    }
}

void Contains(chunk_process_state* context, WORD signature, DWORD length, record_case& call) {
    const bool hit = context->action == ACTION_CONTAINS_TEXT ? signature == SIG_CD_TEXT && length > sizeof(CDTEXT)
                                                             : IsSomething(signature, length);
    if (!hit) return;
    ++context->session->internal->generation.contains_answer;
    Leave(call, STATUS_NOT_FOUND);
}

// The cases take the fields of call by reference, so whatever they change is what the frame
// copies, frees or returns. The tests in the default branch run in order and the first match takes
// the record.
void RunCase(chunk_process_state* context, WORD signature, DWORD length, record_case& call) {
    switch (context->action) {
    case ACTION_LOCATE:
        Locate(context, call);
        break;
    case ACTION_CONTAINS_SOMETHING:
    case ACTION_CONTAINS_TEXT:
        Contains(context, signature, length, call);
        break;
    case ACTION_GENERATE_XML:
        // Takes nothing from call, so the record itself goes on unchanged.
        GatherRecordForXML(context);
        break;
    default:
        // Text and fonts (engine/text_run_cases.h).
        if (IsTextAndFontAction(context->action))
            RunTextAndFontCase(context, signature, call.record, call.length, call.temporary, call.leave,
                               call.status);
        // Paragraphs and removal (engine/paragraph_actions.h, engine/removal.h).
        else if (IsParagraphAction(context->action))
            RunParagraphCase(context, signature, call.record, call.length, call.leave, call.status);
        else if (IsRemovalAction(context->action))
            RunRemovalCase(context, signature, call.record, call.length, call.leave, call.status);
        // Property and link actions (engine/property_actions.h,
        // engine/link_actions.h).
        else if (IsPropertyAction(context->action))
            RunPropertyCase(context, signature, call.record, call.length, call.temporary, call.leave, call.status);
        else if (IsLinkAction(context->action))
            RunLinkCase(context, signature, call.record, call.length, call.temporary, call.leave, call.status);
        // Target properties (engine/target_properties.h).
        else if (IsTargetPropertyAction(context->action))
            RunTargetPropertyCase(context, signature, call.record, call.length, call.temporary, call.leave,
                                  call.status);
        // Graphics and image hotspots (engine/graphic_operations.h).
        else if (IsGraphicAction(context->action))
            RunGraphicCase(context, signature, call.record, call.length, call.leave, call.status);
        // Field regeneration (engine/field_regeneration.h).
        else if (IsFieldRegeneration(context->action))
            RunFieldRegenerationCase(context, signature, call.record, call.length, call.leave, call.status);
        // Tables (engine/table_operations.h).
        else if (IsTableAction(context->action))
            RunTableCase(context, signature, call.record, call.length, call.temporary, call.leave, call.status);
        // Link and wiki matching (engine/link_matching.h, engine/wiki_matching.h).
        else if (IsLinkMatchingAction(context->action))
            RunLinkMatchingCase(context, signature, call.record, call.length, call.temporary, call.leave,
                                call.status);
        else if (IsWikiMatchingAction(context->action))
            RunWikiMatchingCase(context, signature, call.record, call.length, call.temporary, call.leave,
                                call.status);
        break;  // an action without a case leaves the record alone
    }
}

}  // namespace

WORD ProcessChunkRecord(BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    // Locate and Contains use the session's internal part without testing it and rely on this
    // check.
    if (!data || !context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* session = context->session;
    // The defaults describe an untouched record: a case that does nothing gets it copied as it
    // came.
    record_case call{data, length, nullptr, false, NOERROR};

    // With a mark of 12, records up to 12 get length 0 and skip the case; record 13 clears the
    // mark and runs normally. On a rewriting walk the zero length also takes the dropped-record
    // branch below.
    if (context->record_number <= context->read_ahead_mark) {
        call.length = 0;  // a read-ahead has written it already
    } else {
        // Cleared before the case runs, so a mark set during the case stays in force for the
        // records after this one.
        context->read_ahead_mark = 0;
        RunCase(context, signature, length, call);
        if (call.leave) {
            // No copy follows on this path, so the block can go at once. The return also skips the
            // reset of chunk_start.
            if (call.temporary) TarvoDeallocate(session, call.temporary);
            return call.status;
        }
    }

    // Reset only after the case, which can still read the value left for this record.
    context->chunk_start = 0;
    WORD status = call.status;
    if (context->rewrites) {
        if (call.length) {
            // The copy's result replaces the case's status, so a case that must fail the call has
            // to set leave as well.
            status = CopyCDUpdated(call.record, signature, call.length, &context->sink);
        } else if (context->action != ACTION_HIGHLIGHT && context->action != ACTION_HIGHLIGHT_TEXT) {
            MarkModified(context);
        }
    }
    // Freed only now because call.record may point into this block during the copy.
    if (call.temporary) TarvoDeallocate(session, call.temporary);
    return status;
}
