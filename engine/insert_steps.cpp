// The start and stop steps of the paragraph, insertion and removal actions.
#include "engine/insert_steps.h"

#include <cstring>

#include "core/body_context.h"
#include "core/body_context_internal.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/paragraph_actions.h"
#include "engine/process_chunk.h"
#include "engine/removal.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/font_override.h"
#include "generation/paragraph_definitions.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/retrieval.h"
#include "htmlimport/html_import_entries.h"

namespace {

// Writes the records that paragraph, text, anchor, page-break and HTML insertions add at the edge
// of a chunk, and those that hide formulas and paragraph changes need at its start. The start step
// gets the chunk's first record and the stop step its closing one; insert_side decides which of
// them performs an insertion. New paragraphs go out as definition, hide formula if present, then
// reference, so that a reference finds its definition already written. Paragraph ids and the
// current definition and reference live in the context and its sink, and carry over from one write
// to the next.
enum : WORD {
    SIG_HOTSPOT_END = 0x00AA,
    SIG_V4HOTSPOT_END = 0x00AE,
};

// The page-break paragraph definition: its record length and flags.
constexpr WORD kPageBreakLength = sizeof(CDPABDEFINITION);
constexpr WORD kPageBreakFlags = 0x0101;
constexpr WORD kDefaultMargin = 1440;
constexpr WORD kDefaultTab = 720;

// The colour record of coloured appended text.
constexpr BYTE kTextColourSignature = 0xD2;

// ANCHOR: fixed part, text length at 4, the text from 12.
constexpr DWORD kAnchorFixed = 12;

constexpr DWORD kPabLength = sizeof(_CDPABDEFEXT);

void Keep(WORD& first, WORD status) {
    if (first == NOERROR) first = status;
}

// Without a chunk this is false, so the insertion is left to the stop step.
bool Before(const chunk_process_state* context) { return context->chunk && context->chunk->insert_side == 0; }

bool Everything(const chunk_process_state* context) {
    return !context->chunk || context->chunk->target_type == 0;
}

// The signature that a BEGIN or END record wraps, read byte by byte as a little-endian word; 0 for
// other records and for ones too short to hold it.
WORD Wrapped(const BYTE* data, WORD signature, DWORD length) {
    if ((signature != SIG_CD_BEGIN && signature != SIG_CD_END) ||
        length < offsetof(CDBEGINRECORD, Signature) + sizeof(WORD))
        return 0;
    return static_cast<WORD>(data[offsetof(CDBEGINRECORD, Signature)] |
                             (data[offsetof(CDBEGINRECORD, Signature) + 1] << 8));
}

bool IsTableBegin(WORD signature) {
    return signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN;
}
bool IsTableEnd(WORD signature) { return signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND; }
bool IsTableCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }
bool IsHotspotBegin(WORD signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN;
}
bool IsHotspotEnd(WORD signature) { return signature == SIG_HOTSPOT_END || signature == SIG_V4HOTSPOT_END; }

// The closing record's node, or null after the walk (the record is then
// the item's current-font TEXT header, which is no node).
record_storage* ClosingNode(const chunk_process_state* context, const BYTE* data) {
    record_storage* node = context->current_record;
    return node && node->data == data ? node : nullptr;
}

WORD EmitDefinition(chunk_process_state* context, const _CDPABDEFEXT& pab) {
    DWORD length = pab.Pab.Header.Length;
    // The stored length is held between the plain definition and the extended one. A length of 0
    // writes the plain part, and an oversized one cannot read past the structure.
    if (length > kPabLength) length = kPabLength;
    if (length < sizeof(CDPABDEFINITION)) length = sizeof(CDPABDEFINITION);
    return CopyCDUpdated(&pab, SIG_CD_PABDEFINITION, length, &context->sink);
}
WORD EmitPabHide(chunk_process_state* context, WORD id) {
    WORD status = NOERROR;
    // The block is this method's to free once its record has gone to the sink. When none is built,
    // the status that BuildPabHide set is returned.
    tarvo_allocation* block = BuildPabHide(context, id, &status);
    if (!block) return status;
    const BYTE* record = static_cast<const BYTE*>(block->data);
    status = CopyCDUpdated(record, SIG_CD_PABHIDE, static_cast<DWORD>(record[2] | (record[3] << 8)), &context->sink);
    TarvoDeallocate(context->session, block);
    return status;
}

// The item's current font, changed by the action's parsed font when asked.
CDTEXT TextFont(chunk_process_state* context, bool parsed) {
    TarvoRTItem* item = context->sink.item;
    CDTEXT header = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    if (item && item->internal) header = item->internal->cdtext_template;
    if (parsed) {
        DWORD rgb = 0;
        WORD highlight = 0;
        ApplyFontOverride(&header.FontID, &rgb, &highlight, &context->parsed_font[0], context->parsed_font_flags[0]);
    }
    return header;
}

bool PermanentPen(const chunk_process_state* context) {
    return context->sink.item && context->sink.item->PermanentPen;
}

// The last record written, when it is the named one, leaves the output
// list (and the buffer); a record already in a closed buffer stays.
void DropLastWritten(chunk_process_state* context, WORD signature, DWORD length) {
    record_sink_state& sink = context->sink;
    body_context** slot = BodyItemOutput(sink.item);
    body_context* output = slot ? *slot : nullptr;
    record_storage* last = output ? output->last_record : nullptr;
    if (!last || last->signature != signature || last->length != length) return;
    // Records are taken to fill an even number of bytes in the buffer, so one of 5 gives back 6.
    const DWORD padded = length + (length & 1);
    if (!sink.buffer_start || sink.write_position < sink.buffer_start ||
        DWORD(sink.write_position - sink.buffer_start) < padded)
        return;
    output->last_record = last->prev;
    if (output->records == last) output->records = nullptr;
    ConsumeRecord(last);
    sink.write_position -= padded;
    previous_record_type = output->last_record ? output->last_record->signature : 0;
    if (signature == SIG_CD_TEXT) sink.last_was_empty_text = SINK_TEXT_OTHER;
}

// Action 25 at the chunk's first record.
WORD HideWhenStart(chunk_process_state* context, BYTE* data, WORD signature, DWORD length) {
    if (signature == SIG_CD_PARAGRAPH) return NOERROR;
    // A length beyond the session's buffer counts as no formula.
    const WORD formula = context->session->return_text_length <= sizeof context->session->return_text
                             ? context->session->return_text_length
                             : WORD(0);
    if (!formula && (signature == SIG_CD_PABFORMULAREF || signature == SIG_CD_PABHIDE)) return NOERROR;
    if (!formula && signature == SIG_CD_PABDEFINITION) {
        // Clears bit 0x0800 of the flags word in the caller's record: the word is little-endian,
        // so the bit is 0x08 of the second byte.
        if (length >= offsetof(CDPABDEFINITION, Flags) + 2) data[offsetof(CDPABDEFINITION, Flags) + 1] &= 0xF7;
        return NOERROR;
    }
    record_sink_state& sink = context->sink;
    // A level outside the per-level arrays falls back to entry 0, which keeps the index in range.
    const LONG level = sink.table_level >= 0 && sink.table_level < SINK_TABLE_LEVELS ? sink.table_level : 0;
    if (IsTableCell(signature)) {
        if (length > offsetof(CDTABLECELL, Column)) {
            sink.cell_row[level] = data[offsetof(CDTABLECELL, Row)];
            sink.cell_column[level] = data[offsetof(CDTABLECELL, Column)];
        }
        ++context->highest_pab_id;
        return NOERROR;
    }
    WORD status = NOERROR;
    if (signature != SIG_CD_PABDEFINITION) {
        if (signature == SIG_CD_TABLEBEGIN) DropLastWritten(context, SIG_CD_PARAGRAPH, sizeof(CDPARAGRAPH));
        if (IsHotspotBegin(signature)) {
            // The order counts, since only the last record can be dropped: the empty text has to
            // go before the reference in front of it becomes the last.
            DropLastWritten(context, SIG_CD_TEXT, sizeof(CDTEXT));
            DropLastWritten(context, SIG_CD_PABREFERENCE, sizeof(CDPABREFERENCE));
        }
        _CDPABDEFEXT& current = sink.current_pabdef;
        if (const _CDPABDEFEXT* column = CurrentColumnDefinition(context)) current = *column;
        if (formula)
            current.Pab.Flags = static_cast<WORD>(current.Pab.Flags | PAB_HIDE_IF);
        else
            current.Pab.Flags = static_cast<WORD>(current.Pab.Flags & ~PAB_HIDE_IF);
        if (!sink.last_pab_id) sink.last_pab_id = 1;
        context->reference_pab_id = sink.last_pab_id;
        if (!context->highest_pab_id) context->highest_pab_id = 2;
        // The sum is made in a DWORD, so it cannot wrap at 65535 before NewParagraphId sees it.
        // With 3 stored definitions and a highest id of 5 it is 10; a returned 0 is taken as no id
        // and ends the step.
        const WORD id = NewParagraphId(DWORD(StoredDefinitionCount(context)) + context->highest_pab_id + 2);
        if (!id) return STATUS_STRUCTURE_ERROR;
        context->hide_pab_id = id;
        current.Pab.PABID = id;
        MarkModified(context);
        Keep(status, EmitDefinition(context, current));
        const bool reference = signature == SIG_CD_PABREFERENCE && length >= sizeof(CDPABREFERENCE);
        // The id that the chunk's own reference names replaces the one taken from last_pab_id
        // above.
        if (reference) context->reference_pab_id = static_cast<WORD>(data[2] | (data[3] << 8));
        if (status == NOERROR && formula) {
            Keep(status, EmitPabHide(context, id));
            context->hide_emitted = 1;
        }
        if (status == NOERROR && !reference) {
            // A chunk that starts with some other record has no reference of its own to follow the
            // definition, so one naming the new id is written, with an empty text after it.
            sink.current_pabref.PABID = id;
            Keep(status, EmitCurrentReference(context));
            if (status == NOERROR) {
                const CDTEXT font = TextFont(context, false);
                Keep(status, GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &sink));
            }
        }
    }
    ++context->highest_pab_id;
    return status;
}

// Action 2364 at the chunk's first record.
WORD ChangeParagraphStart(chunk_process_state* context, BYTE* data, WORD signature, DWORD length) {
    record_sink_state& sink = context->sink;
    const LONG level = sink.table_level >= 0 && sink.table_level < SINK_TABLE_LEVELS ? sink.table_level : 0;
    if (IsTableCell(signature) && length > offsetof(CDTABLECELL, Column)) {
        sink.cell_row[level] = data[offsetof(CDTABLECELL, Row)];
        sink.cell_column[level] = data[offsetof(CDTABLECELL, Column)];
    }
    if (Everything(context)) return NOERROR;
    if (signature == SIG_CD_PABDEFINITION || signature == SIG_CD_PABREFERENCE || signature == SIG_CD_PARAGRAPH ||
        IsTableCell(signature))
        return NOERROR;
    _CDPABDEFEXT& current = sink.current_pabdef;
    current.Pab.PABID = sink.last_pab_id++;
    const DWORD currentLength = current.Pab.Header.Length < kPabLength ? current.Pab.Header.Length : kPabLength;
    const WORD id = NewParagraphId(DWORD(StoredDefinitionCount(context)) + context->highest_pab_id + 2);
    if (!id) return STATUS_STRUCTURE_ERROR;
    // The new id is taken over only when the definition was saved. Of the other outcomes, lack of
    // memory ends the step and the rest go on under the id set above.
    const StoreOutcome saved = SaveDefinitionInStore(context, reinterpret_cast<const BYTE*>(&current),
                                                     currentLength, kObsoletedStoreFullMessage);
    if (saved == StoreOutcome::NoMemory) return STATUS_OUT_OF_MEMORY;
    if (saved == StoreOutcome::Saved) {
        current.Pab.PABID = id;
        context->changed_pab_id = id;
    }
    // Pattern 1 is the filter and pattern 0 the change. A definition that does not match is still
    // written, without the pattern's changes.
    if (MatchParagraph(&current, &context->pattern_pabdef[1], context->lists_wanted[1], context->lists_refused[1],
                       context->pattern_mask[1]))
        UpdateParagraph(&current, &context->pattern_pabdef[0], context->flags_add, context->flags_remove,
                        context->flags2_add, context->flags2_remove, context->flags3_add, context->flags3_remove,
                        context->lists_wanted[0], context->lists_refused[0], context->shift_left_offset,
                        context->shift_right_offset, context->shift_left_percent, context->shift_right_percent,
                        context->pattern_mask[0], context->set_implied_properties, 0);
    MarkModified(context);
    WORD status = EmitDefinition(context, current);
    if (status == NOERROR) {
        sink.current_pabref.PABID = current.Pab.PABID;
        status = EmitCurrentReference(context);
    }
    return status;
}

// The new paragraph of action 2417: its definition (and hide formula) and
// reference. 0 or the first failure.
WORD NewParagraph(chunk_process_state* context) {
    const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + 1);
    if (!id) return STATUS_STRUCTURE_ERROR;
    context->highest_pab_id = id;
    _CDPABDEFEXT pab = context->sink.current_pabdef;
    pab.Pab.PABID = id;
    UpdateParagraph(&pab, &context->pattern_pabdef[0], context->flags_add, context->flags_remove,
                    context->flags2_add, context->flags2_remove, context->flags3_add, context->flags3_remove,
                    context->lists_wanted[0], context->lists_refused[0], context->shift_left_offset,
                    context->shift_right_offset, context->shift_left_percent, context->shift_right_percent,
                    context->pattern_mask[0], context->set_implied_properties, 0);
    const bool formula = context->session->return_text_length != 0;
    if (formula) pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags | PAB_HIDE_IF);
    MarkModified(context);
    WORD status = EmitDefinition(context, pab);
    if (status == NOERROR && formula) {
        status = EmitPabHide(context, id);
        context->hide_pab_id = id;
        context->hide_emitted = 1;
    }
    if (status != NOERROR) return status;
    context->sink.current_pabref.PABID = id;
    return EmitCurrentReference(context);
}

WORD AppendParagraphStart(chunk_process_state* context) {
    const record_storage* first = context->current_record;
    WORD status = NOERROR;
    // count decides where the PARAGRAPH goes: above 1 it precedes the new definition, at exactly 1
    // it follows the empty text, and without a current record none is written.
    if (first && first->count > 1) status = EmitCurrentParagraph(context);
    if (status == NOERROR) status = NewParagraph(context);
    if (status != NOERROR) return status;
    // The parsed font is applied when the item's PermanentPen is set or text2 was given; otherwise
    // the item's current font stands.
    const CDTEXT font = TextFont(context, PermanentPen(context) || context->text2);
    status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
    if (status == NOERROR && first && first->count == 1) status = EmitCurrentParagraph(context);
    return status;
}

WORD AppendParagraphStop(chunk_process_state* context) {
    MarkModified(context);
    WORD status = EmitCurrentParagraph(context);
    if (status == NOERROR) status = NewParagraph(context);
    if (status != NOERROR) return status;
    const CDTEXT font = TextFont(context, PermanentPen(context) || context->text2);
    return GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
}

// Action 2409: a paragraph of its own under the page-break definition,
// which goes out before the reference that names it.
WORD PageBreak(chunk_process_state* context) {
    MarkModified(context);
    WORD status = EmitCurrentParagraph(context);
    if (status != NOERROR) return status;
    SetLastPABID(context);
    const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + 1);
    if (!id) return STATUS_STRUCTURE_ERROR;
    context->highest_pab_id = id;
    // Starts from zeros, not from the current definition, so fields not set here stay 0. The
    // length is the plain record's, and EmitDefinition then writes no extended part.
    _CDPABDEFEXT pab = {};
    pab.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    pab.Pab.Header.Length = kPageBreakLength;
    pab.Pab.PABID = id;
    pab.Pab.LeftMargin = kDefaultMargin;
    pab.Pab.FirstLineLeftMargin = kDefaultMargin;
    pab.Pab.Tab[0] = kDefaultTab;
    pab.Pab.Flags = kPageBreakFlags;
    status = EmitDefinition(context, pab);
    if (status != NOERROR) return status;
    context->sink.current_pabref.PABID = id;
    status = EmitCurrentReference(context);
    if (status != NOERROR) return status;
    const CDTEXT font = TextFont(context, false);
    status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
    if (status != NOERROR) return status;
    return EmitCurrentParagraph(context);
}

// The text of action 2361, in the coloured BEGIN/TEXT/colour/END form when
// the session has a text colour.
WORD AppendTextRecords(chunk_process_state* context) {
    const CDTEXT font = TextFont(context, PermanentPen(context) || context->text2);
    const WORD colour = context->session->internal->generation.text_color;
    record_sink_state& sink = context->sink;
    WORD status = NOERROR;
    // With a colour the text becomes four records: BEGIN, TEXT, colour, END. A failure partway
    // returns at once. A null text1 gives an empty text, with p2 left out of account.
    if (colour) status = GenerateCDBegin(SIG_CD_TEXT, 0, &sink);
    if (status != NOERROR) return status;
    status = GenerateCDText(reinterpret_cast<const BYTE*>(context->text1 ? context->text1 : ""),
                            context->text1 ? context->p2 : 0, &font, &sink);
    if (status == NOERROR && colour) {
        status = GenerateCDColorValue(kTextColourSignature, colour, 0, &sink);
        if (status == NOERROR) status = GenerateCDEnd(SIG_CD_TEXT, 0, &sink);
    }
    return status;
}

// Sets up the paragraph between inserted text and its neighbour: an optional PARAGRAPH, the
// current definition if one has been seen, then the reference.
WORD NewParagraphRecords(chunk_process_state* context, bool paragraphFirst) {
    WORD status = NOERROR;
    if (paragraphFirst) status = EmitCurrentParagraph(context);
    if (status == NOERROR && context->pabdef_seen) status = EmitDefinition(context, context->sink.current_pabdef);
    if (status == NOERROR) status = EmitCurrentReference(context);
    return status;
}

WORD AppendTextStart(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length) {
    MarkModified(context);
    WORD status = AppendTextRecords(context);
    if (status != NOERROR) return status;
    const WORD wrapped = Wrapped(data, signature, length);
    // These records can follow the inserted text in the same paragraph. Any other gets paragraph
    // records written between the text and itself, and a table's begin or end also needs the
    // text's paragraph closed first.
    const bool joins = signature == SIG_CD_TEXT || IsHotspotBegin(signature) || IsHotspotEnd(signature) ||
                       (signature == SIG_CD_END &&
                        (wrapped == SIG_CD_TEXT || wrapped == SIG_CD_V4HOTSPOTBEGIN ||
                         wrapped == SIG_CD_HOTSPOTBEGIN || wrapped == SIG_CD_PRETABLEBEGIN ||
                         wrapped == SIG_CD_TABLEBEGIN));
    if (joins) return NOERROR;
    return NewParagraphRecords(context, IsTableEnd(signature) || IsTableBegin(signature));
}

WORD AppendTextStop(chunk_process_state* context, const BYTE* data) {
    MarkModified(context);
    record_storage* closing = ClosingNode(context, data);
    const chunkdef_info* step = context->definition_cursor;
    const WORD relation = step ? step->relation : 0;
    // The record that decides is the one the text will follow. For the three relations below that
    // is the one before the closing record, if there is one; otherwise it is the closing record
    // itself.
    record_storage* reference = closing;
    if (closing && closing->prev &&
        (relation == RELATION_INSIDE || relation == RELATION_OUTSIDE || relation == RELATION_BEFORE))
        reference = closing->prev;
    // Stays true when there is no node to look at, so the text is then written without new
    // paragraph records.
    bool joins = true;
    bool paragraphFirst = false;
    if (reference) {
        const WORD s = reference->signature;
        const WORD wrapped = Wrapped(reference->data, s, reference->length);
        joins = s == SIG_CD_TEXT || IsTableCell(s) || IsTableEnd(s) || IsHotspotBegin(s) || IsHotspotEnd(s) ||
                (s == SIG_CD_END && (wrapped == SIG_CD_TEXT || wrapped == SIG_CD_TABLEBEGIN ||
                                     wrapped == SIG_CD_TABLEEND || IsHotspotBegin(wrapped) ||
                                     IsHotspotEnd(wrapped)));
        paragraphFirst = IsTableBegin(s);
    }
    // Here the paragraph records go before the text, the reverse of the start step, because the
    // text comes after the record looked at.
    if (!joins) {
        const WORD status = NewParagraphRecords(context, paragraphFirst);
        if (status != NOERROR) return status;
    }
    return AppendTextRecords(context);
}

// Actions 2354 and 2360.
WORD NewLinesOrTabs(chunk_process_state* context) {
    MarkModified(context);
    // The cap matches the array, so a larger p1 writes INSERT_MAX_CHARACTERS characters and does
    // not read past it.
    const WORD count = context->p1 < INSERT_MAX_CHARACTERS ? context->p1 : INSERT_MAX_CHARACTERS;
    BYTE characters[INSERT_MAX_CHARACTERS];
    // In CD text a zero byte is a line break, so new lines are zeros and a p1 of 3 gives three of
    // them.
    std::memset(characters, context->action == ACTION_APPEND_TABS ? '\t' : 0, sizeof characters);
    const CDTEXT font = TextFont(context, PermanentPen(context));
    WORD status = GenerateCDText(characters, count, &font, &context->sink);
    // For new lines a nonzero p2 also ends the paragraph and starts another under the current
    // reference.
    if (status == NOERROR && context->action == ACTION_APPEND_NEW_LINES && context->p2) {
        status = EmitCurrentParagraph(context);
        if (status == NOERROR) status = EmitCurrentReference(context);
    }
    return status;
}

// Action 2351: the ANCHOR in a zeroed block of its own size.
WORD EmitAnchor(chunk_process_state* context) {
    if (!context->text1) return STATUS_BAD_ARGUMENT;
    const DWORD textLength = strnlen(context->text1, context->p2);
    // A text of 5 makes 17 bytes, padded to 18, while the length field at 4 keeps 5. The zeroed
    // block supplies the pad byte.
    DWORD length = kAnchorFixed + textLength;
    length += length & 1;
    if (length > SINK_MAX_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
    tarvo_allocation* block = TarvoAllocate(context->session, __LINE__, DOVRA_SOURCE_FILE, length, 1);
    if (!block || !block->data) return STATUS_OUT_OF_MEMORY;
    BYTE* record = static_cast<BYTE*>(block->data);
    const WORD signature = SIG_CD_ANCHOR;
    std::memcpy(record, &signature, 2);
    record[2] = static_cast<BYTE>(length);
    record[3] = static_cast<BYTE>(length >> 8);
    record[4] = static_cast<BYTE>(textLength);
    record[5] = static_cast<BYTE>(textLength >> 8);
    std::memcpy(record + kAnchorFixed, context->text1, textLength);
    const WORD status = CopyCDUpdated(record, SIG_CD_ANCHOR, length, &context->sink);
    TarvoDeallocate(context->session, block);
    return status;
}

WORD Anchor(chunk_process_state* context, bool before) {
    // A record too long fails before anything is written.
    if (!context->text1 || kAnchorFixed + strnlen(context->text1, context->p2) + 1 > SINK_MAX_RECORD_LENGTH)
        return STATUS_BAD_ARGUMENT;
    // The test above allows for a pad byte, so a text too long is turned away here, before
    // EmitAnchor's own length check and with the note not yet marked as changed.
    MarkModified(context);
    WORD status = NOERROR;
    // On either side the empty TEXT ends up between the anchor and the chunk.
    if (before) {
        status = EmitAnchor(context);
        if (status == NOERROR) status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, nullptr, &context->sink);
    } else {
        status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, nullptr, &context->sink);
        if (status == NOERROR) status = EmitAnchor(context);
    }
    return status;
}

// Action 2448.
WORD ImportHtml(chunk_process_state* context) {
    STATUS status = NOERROR;
    switch (context->p1) {
    case HTML_MODE_FILE:
        status = html_import_entry_points.file(context->text1, context->text2, context);
        break;
    case HTML_MODE_INLINE:
        status = html_import_entry_points.inline_text(context->text1, 0, context->text2, context, nullptr,
                                                      HTML_PHASE_IMPORT);
        // Skipped images do not fail the import: the code moves to extended_error and the status
        // becomes 0.
        if (status == STATUS_IMAGES_SKIPPED) {
            if (context->chunk) context->chunk->extended_error = STATUS_IMAGES_SKIPPED;
            status = NOERROR;
        }
        break;
    case HTML_MODE_BODY_CONTEXT: {
        const TarvoRTItem* item = context->chunk_item ? context->chunk_item : context->sink.item;
        const _internal_RTITEM* held = item ? item->internal : nullptr;
        status = html_import_entry_points.body_context(held ? held->html_body_context : nullptr,
                                                       held ? held->html_companion_context : nullptr,
                                                       context->text2, context);
        break;
    }
    default:
        return NOERROR;
    }
    MarkModified(context);
    // An extended code that is already set is kept, and the general one is used just when there is
    // none.
    if (status != NOERROR && context->chunk && !context->chunk->extended_error)
        context->chunk->extended_error = EXTENDED_IMPORT_FAILED;
    return static_cast<WORD>(status);
}

}  // namespace

// Has to list the actions that RunInsertStartStep handles. The seven insertions appear in both
// lists because insert_side is not looked at until the step runs.
bool HasInsertStartStep(WORD action) {
    switch (action) {
    case ACTION_SET_HIDE_FORMULA:
    case ACTION_CHANGE_PARAGRAPH:
    case ACTION_APPEND_PARAGRAPH:
    case ACTION_APPEND_PAGE_BREAK:
    case ACTION_APPEND_TEXT:
    case ACTION_APPEND_NEW_LINES:
    case ACTION_APPEND_TABS:
    case ACTION_APPEND_ANCHOR:
    case ACTION_APPEND_HTML: return true;
    default: return false;
    }
}

// The counterpart for RunInsertStopStep, with removal in place of the hide formula and the
// paragraph change.
bool HasInsertStopStep(WORD action) {
    switch (action) {
    case ACTION_REMOVE:
    case ACTION_APPEND_PARAGRAPH:
    case ACTION_APPEND_PAGE_BREAK:
    case ACTION_APPEND_TEXT:
    case ACTION_APPEND_NEW_LINES:
    case ACTION_APPEND_TABS:
    case ACTION_APPEND_ANCHOR:
    case ACTION_APPEND_HTML: return true;
    default: return false;
    }
}

WORD RunInsertStartStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length) {
    if (!context || !data || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    // These two act on the chunk's first record whatever the insertion side is, so they are
    // handled before the side is tested.
    switch (context->action) {
    case ACTION_SET_HIDE_FORMULA: return HideWhenStart(context, data, signature, length);
    case ACTION_CHANGE_PARAGRAPH: return ChangeParagraphStart(context, data, signature, length);
    default: break;
    }
    if (!Before(context)) return NOERROR;
    switch (context->action) {
    case ACTION_APPEND_PARAGRAPH: return AppendParagraphStart(context);
    case ACTION_APPEND_PAGE_BREAK: return PageBreak(context);
    case ACTION_APPEND_TEXT: return AppendTextStart(context, data, signature, length);
    case ACTION_APPEND_NEW_LINES:
    case ACTION_APPEND_TABS: return NewLinesOrTabs(context);
    case ACTION_APPEND_ANCHOR: return Anchor(context, true);
    case ACTION_APPEND_HTML: return ImportHtml(context);
    default: return NOERROR;
    }
}

WORD RunInsertStopStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length) {
    if (!context || !data || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    // Removal does not depend on the insertion side, so its repair runs before the test that could
    // otherwise end the step.
    if (context->action == ACTION_REMOVE) return RepairAfterRemove(context, data, signature, length);
    // The mirror of the start step's test: for an insertion one of the two steps writes and the
    // other returns 0.
    if (Before(context)) return NOERROR;
    switch (context->action) {
    case ACTION_APPEND_PARAGRAPH: return AppendParagraphStop(context);
    case ACTION_APPEND_PAGE_BREAK: return PageBreak(context);
    case ACTION_APPEND_TEXT: return AppendTextStop(context, data);
    case ACTION_APPEND_NEW_LINES:
    case ACTION_APPEND_TABS: return NewLinesOrTabs(context);
    case ACTION_APPEND_ANCHOR: return Anchor(context, false);
    case ACTION_APPEND_HTML: return ImportHtml(context);
    default: return NOERROR;
    }
}
