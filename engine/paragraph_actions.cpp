// The per-record paragraph actions and the deleted-definition store.
#include "engine/paragraph_actions.h"

#include <cstring>

#include "core/body_context.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "generation/paragraph_definitions.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/retrieval.h"
#include "platform/formula.h"
#include "platform/memory.h"

// Carries out the paragraph actions one record at a time: RunParagraphCase picks a handler by the
// action in the context. A handler either points record and length at an edited copy, or writes
// its own records to the sink and sets length to 0; a failure goes back through leave and status.
// The handlers share the sink's cell position and current definition, and the session's store of
// saved definitions. A definition's place in that store also fixes its new id, so the count must
// be read before a save. The chunk methods at the end start the walks through AlterRichText, and
// formula bytes travel in the session's return_text.
const char kDeletedStoreFullMessage[] = "DOVRA: Unable to save additional deleted PAB definitions.";
const char kObsoletedStoreFullMessage[] = "DOVRA: Unable to save additional obsoleted PAB definitions.";

namespace {

// The stylename record whose id answers PABID like a definition's.
constexpr WORD SIG_STYLE_NAME = 0x00A6;
// The id is the two bytes at 8 and 9, so GetPabIdCase needs a record of at least 10 bytes.
constexpr DWORD kStyleNameIdOffset = 8;
// Offset of the fourth id rule of action 25.
constexpr DWORD kRetrievedIdOffset = 1000;
// RetrievePABDEF mode of action 25: backward from the current record, the
// first hit only.
constexpr WORD kRetrieveNearest = RETRIEVE_BACKWARD | RETRIEVE_FROM_CURRENT | RETRIEVE_FIRST_HIT;
// Action 69's widened definition.
constexpr WORD kExpandedFlags2 = 0x8000;
constexpr DWORD kExtensionMarker = 1;
constexpr DWORD kExpandedFlags3 = 4;

// Store blocks are allocated at this size whatever the record's length, which lets the store
// lookups use it as their read bound.
constexpr DWORD kPabLength = sizeof(_CDPABDEFEXT);

// A level outside the sink's arrays counts as level 0, so the result can index the per-level
// arrays without another check.
LONG Level(const chunk_process_state* context) {
    const LONG level = context->sink.table_level;
    return level >= 0 && level < SINK_TABLE_LEVELS ? level : 0;
}

// With no chunk, or with target type 0, definitions are changed under their own ids; otherwise
// they are saved and renumbered first.
bool Everything(const chunk_process_state* context) {
    return !context->chunk || context->chunk->target_type == 0;
}

// A length larger than the buffer counts as no formula at all, so code that copies this many bytes
// stays inside return_text.
WORD FormulaLength(const chunk_process_state* context) {
    const WORD length = context->session->return_text_length;
    return length <= sizeof context->session->return_text ? length : 0;
}

// The definition record into the zeroed 92-byte working copy; its length
// word is left as the record gave it. The bytes copied.
DWORD LoadDefinition(_CDPABDEFEXT& into, const BYTE* data, DWORD length) {
    into = _CDPABDEFEXT{};
    // An 84-byte record fills the first 84 bytes and leaves the last 8 zero; a 100-byte record is
    // cut to 92.
    const DWORD copied = length < kPabLength ? length : kPabLength;
    std::memcpy(&into, data, copied);
    return copied;
}

WORD Write(chunk_process_state* context, const void* record, WORD signature, DWORD length) {
    return CopyCDUpdated(record, signature, length, &context->sink);
}

WORD WriteDefinition(chunk_process_state* context, const _CDPABDEFEXT& pab, DWORD length) {
    // Callers pass the header's own length word, which can come from the item, so it is capped
    // before the sink reads that many bytes from pab.
    if (length > kPabLength) length = kPabLength;
    return Write(context, &pab, SIG_CD_PABDEFINITION, length);
}

WORD WritePabHide(chunk_process_state* context, WORD id) {
    WORD status = NOERROR;
    tarvo_allocation* block = BuildPabHide(context, id, &status);
    // On null, BuildPabHide has already put the reason in status.
    if (!block) return status;
    const BYTE* record = static_cast<const BYTE*>(block->data);
    // The length is read back from the record's second word, because BuildPabHide may have rounded
    // it up to an even size.
    status = Write(context, record, SIG_CD_PABHIDE, WordOrZero(record, 4, 2));
    TarvoDeallocate(context->session, block);
    return status;
}

WORD WriteFormulaReference(chunk_process_state* context, WORD source, WORD destination) {
    // One byte of signature and one of length, then both ids with the low byte first: source
    // 0x0102 is stored as 02 01.
    BYTE record[6] = {static_cast<BYTE>(SIG_CD_PABFORMULAREF), 6, static_cast<BYTE>(source),
                      static_cast<BYTE>(source >> 8), static_cast<BYTE>(destination),
                      static_cast<BYTE>(destination >> 8)};
    return Write(context, record, SIG_CD_PABFORMULAREF, sizeof record);
}

// The flag follows the formula: with an empty one it is cleared, which is how action 25 takes
// hiding away from a paragraph.
void SetHideFlag(chunk_process_state* context, _CDPABDEFEXT& pab) {
    if (FormulaLength(context))
        pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags | PAB_HIDE_IF);
    else
        pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags & ~PAB_HIDE_IF);
}

// The definition saved under its old id and renumbered: new id = highest +
// store count + 2; a full store keeps the old id. False when that id would
// not fit (status 1027) or the copy has no memory (263): a definition
// changed under its old id would change paragraphs outside the chunk.
bool SaveAndRenumber(chunk_process_state* context, _CDPABDEFEXT& pab, DWORD length, WORD& status) {
    // Read before the save, which raises the count. With a highest id of 40 and 3 entries the new
    // id is 45 and the saved copy lands at index 3; ChangeCase later gets the same 45 from 40 + 3
    // + 2.
    const WORD count = StoredDefinitionCount(context);
    const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + count + 2);
    // Checked before anything is stored, so an id that does not fit leaves the store as it was.
    if (!id) {
        status = STATUS_STRUCTURE_ERROR;
        return false;
    }
    switch (SaveDefinitionInStore(context, reinterpret_cast<const BYTE*>(&pab), length, kObsoletedStoreFullMessage)) {
    case StoreOutcome::Full: return true;
    case StoreOutcome::NoMemory: status = STATUS_OUT_OF_MEMORY; return false;
    case StoreOutcome::Saved: break;
    }
    // The id changes only after the store has its copy: the old id in that copy is the key by
    // which later references find it.
    pab.Pab.PABID = id;
    context->new_pab_id = id;
    return true;
}

// Slot 1 of the pattern arrays is the test a definition must pass; slot 0 holds what Update
// applies.
bool Matches(const chunk_process_state* context, const _CDPABDEFEXT& pab) {
    return MatchParagraph(&pab, &context->pattern_pabdef[1], context->lists_wanted[1], context->lists_refused[1],
                          context->pattern_mask[1]) != 0;
}

void Update(chunk_process_state* context, _CDPABDEFEXT& pab) {
    UpdateParagraph(&pab, &context->pattern_pabdef[0], context->flags_add, context->flags_remove,
                    context->flags2_add, context->flags2_remove, context->flags3_add, context->flags3_remove,
                    context->lists_wanted[0], context->lists_refused[0], context->shift_left_offset,
                    context->shift_right_offset, context->shift_left_percent, context->shift_right_percent,
                    context->pattern_mask[0], context->set_implied_properties, 0);
    // The update may fill fields past the end of a short record, so the header has to claim the
    // full structure or those fields would be lost on writing.
    pab.Pab.Header.Length = static_cast<WORD>(kPabLength);
}

void Fail(bool& leave, WORD& status, WORD why) {
    leave = true;
    status = why;
}

void TakeCell(chunk_process_state* context, const BYTE* data, DWORD length) {
    // A record too short to hold the column leaves the previous position in place.
    if (length < offsetof(CDTABLECELL, Column) + 1) return;
    const LONG level = Level(context);
    context->sink.cell_row[level] = data[offsetof(CDTABLECELL, Row)];
    context->sink.cell_column[level] = data[offsetof(CDTABLECELL, Column)];
}

// Action 2364.
void ChangeCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                WORD& status) {
    // The work is done in the sink's definition, not in a local one: record may point at it after
    // the return, and a later reference can be built from it.
    _CDPABDEFEXT& current = context->sink.current_pabdef;
    if (signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL) {
        TakeCell(context, record, length);
        // A new cell starts with no changed definition, so its first reference is examined afresh.
        context->changed_pab_id = 0;
        return;
    }
    if (signature == SIG_CD_PABDEFINITION) {
        const DWORD copied = LoadDefinition(current, record, length);
        // The caller goes on with the copy even when the definition does not match and stays
        // unedited.
        record = reinterpret_cast<const BYTE*>(&current);
        length = copied;
        if (!Matches(context, current)) return;
        // This must come before Update, so that the store receives the definition as it was.
        if (!Everything(context) && !SaveAndRenumber(context, current, copied, status)) {
            // SaveAndRenumber has already set status; passing it to itself only raises leave.
            Fail(leave, status, status);
            return;
        }
        Update(context, current);
        MarkModified(context);
        // Matches the header length that Update has just set.
        length = kPabLength;
        context->changed_pab_id = current.Pab.PABID;
        return;
    }
    // When the whole item is the target the definitions kept their ids, so references still name
    // the right ones.
    if (signature != SIG_CD_PABREFERENCE || Everything(context) || length < sizeof(CDPABREFERENCE)) return;
    // A view of the work area: since record is pointed there too, each later change of PABID shows
    // in the record handed back.
    CDPABREFERENCE& reference = *reinterpret_cast<CDPABREFERENCE*>(context->work_area);
    std::memcpy(&reference, record, sizeof reference);
    record = context->work_area;
    length = sizeof reference;
    const WORD count = StoredDefinitionCount(context);
    engine_generation_state& store = context->session->internal->generation;
    // The first entry with the reference's old id wins, and its index gives the new id by the same
    // sum as in SaveAndRenumber.
    for (WORD i = 0; i < count; ++i) {
        const BYTE* stored = static_cast<const BYTE*>(store.saved_definitions[i]);
        if (!stored || WordOrZero(stored, kPabLength, offsetof(CDPABDEFINITION, PABID)) != reference.PABID) continue;
        const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + i + 2);
        if (!id) {
            Fail(leave, status, STATUS_STRUCTURE_ERROR);
            return;
        }
        reference.PABID = id;
        context->changed_pab_id = id;
        break;
    }
    // This also holds when an earlier record since the last cell set the id; the reference then
    // goes on with the id it has now.
    if (context->changed_pab_id) return;
    // No saved definition answers to this id, so a new one is made from the definition in force:
    // the pending one of the current column, or else the sink's current one.
    if (const _CDPABDEFEXT* column = CurrentColumnDefinition(context)) current = *column;
    // The store copies this many bytes out of current, so the header's word is capped at the
    // structure's size.
    const DWORD currentLength = current.Pab.Header.Length < kPabLength ? current.Pab.Header.Length : kPabLength;
    if (!SaveAndRenumber(context, current, currentLength, status)) {
        Fail(leave, status, status);
        return;
    }
    // The reference must name the definition written below, whether or not that one matches the
    // pattern.
    reference.PABID = current.Pab.PABID;
    if (Matches(context, current)) {
        Update(context, current);
        MarkModified(context);
        context->changed_pab_id = current.Pab.PABID;
    }
    // Written without a match too, since the reference now carries its id. The caller still holds
    // the reference, so the definition reaches the sink first.
    const WORD written = WriteDefinition(context, current, current.Pab.Header.Length);
    if (written != NOERROR) Fail(leave, status, written);
}

// Action 69.
void ExpandCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                WORD& status) {
    if (signature != SIG_CD_PABDEFINITION || length >= kPabLength) return;
    _CDPABDEFEXT& current = context->sink.current_pabdef;
    LoadDefinition(current, record, length);
    // The record's own length can be smaller than the bytes delivered. With 84 declared and 86
    // delivered, the copy is cleared from byte 84, so stray bytes do not become field values.
    const WORD own = WordOrZero(record, length, offsetof(WSIG, Length));
    if (own < kPabLength) std::memset(reinterpret_cast<BYTE*>(&current) + own, 0, kPabLength - own);
    // A declared length of 0 clears the whole copy, header included, so signature and length are
    // set again.
    current.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    current.Pab.Header.Length = static_cast<WORD>(kPabLength);
    // Flags2 keeps its other bits, while Flags3 below is replaced outright.
    current.Pab.Flags2 = static_cast<WORD>(current.Pab.Flags2 | kExpandedFlags2);
    current.ExtensionMarker = kExtensionMarker;
    current.Flags3 = kExpandedFlags3;
    MarkModified(context);
    const WORD written = WriteDefinition(context, current, kPabLength);
    // The widened record is already written; the zero length marks the incoming one as used up.
    length = 0;
    if (written != NOERROR) Fail(leave, status, written);
}

// Action 25.
void SetHideCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                 WORD& status) {
    const WORD formula = FormulaLength(context);
    if (signature == SIG_CD_PABHIDE || signature == SIG_CD_PABFORMULAREF) {
        // Old formula records are dropped, because this action writes its own beside the
        // definitions and references; with an empty formula nothing takes their place.
        length = 0;
        return;
    }
    if (signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL) {
        TakeCell(context, record, length);
        return;
    }
    if (signature == SIG_CD_PABDEFINITION) {
        _CDPABDEFEXT pab;
        const DWORD copied = LoadDefinition(pab, record, length);
        if (!Everything(context) && !SaveAndRenumber(context, pab, copied, status)) {
            Fail(leave, status, status);
            return;
        }
        SetHideFlag(context, pab);
        length = 0;
        MarkModified(context);
        WORD written = WriteDefinition(context, pab, copied);
        // The full formula goes out once, behind the first definition. After that hide_emitted
        // makes references use short records that point to hide_pab_id. Without a formula the mark
        // stays unset here.
        if (written == NOERROR && !context->hide_emitted && formula) {
            written = WritePabHide(context, pab.Pab.PABID);
            context->hide_pab_id = pab.Pab.PABID;
            context->hide_emitted = 1;
        }
        if (written != NOERROR) Fail(leave, status, written);
        return;
    }
    if (signature != SIG_CD_PABREFERENCE || length < sizeof(CDPABREFERENCE)) return;
    CDPABREFERENCE reference;
    std::memcpy(&reference, record, sizeof reference);
    WORD written = NOERROR;

    // A formula has been written, so a reference only needs the right id and a pointer to that
    // formula.
    if (context->hide_emitted) {
        if (!Everything(context)) {
            const WORD count = StoredDefinitionCount(context);
            engine_generation_state& store = context->session->internal->generation;
            bool found = false;
            for (WORD i = 0; i < count && !found; ++i) {
                const BYTE* stored = static_cast<const BYTE*>(store.saved_definitions[i]);
                const WORD id = stored ? WordOrZero(stored, kPabLength, offsetof(CDPABDEFINITION, PABID)) : 0;
                // An id is known if a saved definition has it, or if it is the one remembered when
                // an earlier reference was given its own definition further down.
                found = (stored && id == reference.PABID) || (i == 0 && reference.PABID == context->reference_pab_id);
            }
            if (found) {
                const WORD id = context->new_pab_id ? context->new_pab_id
                                                    : NewParagraphId(DWORD(context->highest_pab_id) + reference.PABID);
                if (!id) {
                    Fail(leave, status, STATUS_STRUCTURE_ERROR);
                    return;
                }
                reference.PABID = id;
            } else {
                RetrievePABDEF(reference.PABID, kRetrieveNearest, context);
                _CDPABDEFEXT& pab = context->retrieved_pabdef;
                // With a highest id of 40 and a retrieved id of 7 the new id is 1047. A sum above
                // 0xFFFF comes back as 0 and ends the walk with an error.
                const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + pab.Pab.PABID + kRetrievedIdOffset);
                if (!id) {
                    Fail(leave, status, STATUS_STRUCTURE_ERROR);
                    return;
                }
                pab.Pab.PABID = id;
                SetHideFlag(context, pab);
                // The definition goes out ahead of the reference that will name it.
                written = WriteDefinition(context, pab, pab.Pab.Header.Length);
                reference.PABID = id;
            }
        }
        length = 0;
        MarkModified(context);
        // Each write depends on the one before, so the first error is the one reported.
        if (written == NOERROR) written = Write(context, &reference, SIG_CD_PABREFERENCE, sizeof reference);
        // The paragraph that owns the formula needs no pointer to itself. With the formula at 45
        // and a reference to 1047, the record says source 45, destination 1047.
        if (written == NOERROR && formula && reference.PABID != context->hide_pab_id)
            written = WriteFormulaReference(context, context->hide_pab_id, reference.PABID);
        if (written != NOERROR) Fail(leave, status, written);
        return;
    }
    // Definitions kept their ids in this case, so the reference passes unchanged.
    if (Everything(context)) return;

    _CDPABDEFEXT& current = context->sink.current_pabdef;
    // The reference has no formula to point to yet, so it gets a definition of its own, copied
    // from the column's pending one or the sink's current one.
    if (const _CDPABDEFEXT* column = CurrentColumnDefinition(context)) current = *column;
    SetHideFlag(context, current);
    const WORD id = NewParagraphId(DWORD(context->highest_pab_id) + StoredDefinitionCount(context) + 2);
    if (!id) {
        Fail(leave, status, STATUS_STRUCTURE_ERROR);
        return;
    }
    current.Pab.PABID = id;
    context->sink.last_pab_id = id;
    context->hide_pab_id = id;
    length = 0;
    MarkModified(context);
    written = WriteDefinition(context, current, current.Pab.Header.Length);
    // Taken before the id is replaced, so the lookup above can compare later references with the
    // old id.
    context->reference_pab_id = reference.PABID;
    reference.PABID = id;
    if (written == NOERROR && formula) {
        written = WritePabHide(context, id);
        context->hide_emitted = 1;
    }
    if (written == NOERROR) written = Write(context, &reference, SIG_CD_PABREFERENCE, sizeof reference);
    // This definition was not put in the store, so the count does not move; raising the highest id
    // does it instead. From 40 with an empty store this one is 42 and the next 43, not 42 again.
    ++context->highest_pab_id;
    if (written != NOERROR) Fail(leave, status, written);
}

// Action 24.
void GetHideCase(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    // Only the first formula record answers. One that is just a header also counts, with a formula
    // of length 0.
    if (context->answered || signature != SIG_CD_PABHIDE || length < PABHIDE_HEADER) return;
    LSXLsiSession* session = context->session;
    DWORD bytes = length - PABHIDE_HEADER;
    // A formula longer than the buffer is cut to fit, unlike in AppendParagraph, which refuses it.
    if (bytes > sizeof session->return_text) bytes = sizeof session->return_text;
    std::memcpy(session->return_text, record + PABHIDE_HEADER, bytes);
    session->return_text_length = static_cast<WORD>(bytes);
    context->answered = 1;
}

// Action 26.
void GetPabIdCase(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    if (context->answered) return;
    DWORD offset = 0;
    if (signature == SIG_CD_PABDEFINITION)
        offset = offsetof(CDPABDEFINITION, PABID);
    else if (signature == SIG_CD_PABREFERENCE)
        offset = offsetof(CDPABREFERENCE, PABID);
    else if (signature == SIG_STYLE_NAME)
        offset = kStyleNameIdOffset;
    // Offset 0 stands for a signature without an id, as the signature itself sits there. Both
    // bytes of the id must lie inside the record.
    if (!offset || length < offset + 2) return;
    context->session->internal->generation.paragraph_id_answer = WordOrZero(record, length, offset);
    context->answered = 1;
}

// One side of action 2393: the 2-bit and 4-bit fields from a code
// character.
void BorderSide(char code, BYTE oldField, BYTE& byteField, BYTE& wordField) {
    // With an old field of 1, code '2' gives 2 in both fields, '5' keeps 1 in the byte and puts 5
    // in the word, and a space keeps 1 and puts 0 in the word.
    byteField = oldField;
    wordField = 0;
    if (code == '1' || code == '2' || code == '0') {
        byteField = static_cast<BYTE>(code - '0');
        wordField = byteField;
    } else if (code >= '3' && code <= '9') {
        wordField = static_cast<BYTE>(code - '0');
    }
}

// Action 2393.
void CellBordersCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length) {
    if (!context->text1 || (signature != SIG_CD_TABLECELL && signature != SIG_CD_NESTEDTABLECELL)) return;
    // A cell too short for the border word, or too long for the work area, passes through
    // unchanged.
    if (length < offsetof(CDTABLECELL, v42Border) + 2 || length > ENGINE_WORK_AREA_SIZE) return;
    BYTE* cell = context->work_area;
    std::memcpy(cell, record, length);
    const BYTE oldBorder = cell[offsetof(CDTABLECELL, Border)];
    // Positions: top, bottom, left, right; bit shifts of each in the byte
    // (2 bits a side) and in the word (4 bits a side).
    const int byteShift[4] = {4, 6, 0, 2};
    const int wordShift[4] = {8, 12, 0, 4};
    // Text shorter than four characters is filled up with spaces, so the sides left out keep their
    // byte field and get 0 in the word.
    const size_t given = strnlen(context->text1, 4);
    BYTE newBorder = 0;
    WORD newWord = 0;
    for (int side = 0; side < 4; ++side) {
        const char code = side < static_cast<int>(given) ? context->text1[side] : ' ';
        BYTE field = 0, wide = 0;
        BorderSide(code, static_cast<BYTE>((oldBorder >> byteShift[side]) & 0x3), field, wide);
        // For "2150" on an old border of 0, top gives 0x20 and bottom 0x40, so the byte is 0x60;
        // the word collects 0x200, 0x1000 and 5, which makes 0x1205.
        newBorder = static_cast<BYTE>(newBorder | ((field & 0x3) << byteShift[side]));
        newWord = static_cast<WORD>(newWord | ((wide & 0xF) << wordShift[side]));
    }
    cell[offsetof(CDTABLECELL, Border)] = newBorder;
    // Low byte first: 0x1205 is stored as 05 12.
    cell[offsetof(CDTABLECELL, v42Border)] = static_cast<BYTE>(newWord);
    cell[offsetof(CDTABLECELL, v42Border) + 1] = static_cast<BYTE>(newWord >> 8);
    record = cell;
    MarkModified(context);
}

}  // namespace

StoreOutcome SaveDefinitionInStore(chunk_process_state* context, const BYTE* record, DWORD length,
                                   const char* message) {
    engine_generation_state& store = context->session->internal->generation;
    if (store.saved_definition_count >= SAVED_DEFINITIONS_MAX) {
        SendToMessageHandler(message);
        return StoreOutcome::Full;
    }
    void* block = POOL_ALLOC(context->session, kPabLength, 1);
    // The count has not moved yet, so a failed allocation leaves no empty entry.
    if (!block) return StoreOutcome::NoMemory;
    std::memcpy(block, record, length < kPabLength ? length : kPabLength);
    // Entries are only appended here. Ids are worked out from the index, so moving or removing an
    // entry during a walk would send references to the wrong definition.
    store.saved_definitions[store.saved_definition_count++] = block;
    return StoreOutcome::Saved;
}

// Capped at the array's size, so loops over the store cannot run past its end.
WORD StoredDefinitionCount(const chunk_process_state* context) {
    const WORD count = context->session->internal->generation.saved_definition_count;
    return count < SAVED_DEFINITIONS_MAX ? count : WORD(SAVED_DEFINITIONS_MAX);
}

// The sum arrives as a DWORD, so it cannot wrap into a used id unnoticed: 0xFFFF is still
// accepted, 0x10000 gives 0. Callers must treat 0 as failure.
WORD NewParagraphId(DWORD sum) { return sum <= 0xFFFF ? static_cast<WORD>(sum) : WORD(0); }

const _CDPABDEFEXT* CurrentColumnDefinition(const chunk_process_state* context) {
    const LONG level = Level(context);
    const WORD column = context->sink.cell_column[level];
    // The column comes straight from a cell record, so it is checked before it indexes the array.
    // The pointer returned leads into the sink, and callers copy from it.
    if (!context->sink.cell_pabdef_pending[level] || column >= SINK_LEVEL_COLUMNS) return nullptr;
    return &context->sink.column_pabdef[level][column];
}

// The caller owns the block returned and must release it with TarvoDeallocate, as WritePabHide
// does.
tarvo_allocation* BuildPabHide(chunk_process_state* context, WORD id, WORD* status) {
    const WORD formula = FormulaLength(context);
    DWORD length = PABHIDE_HEADER + formula;
    // An odd total grows by one, 13 to 14 for instance, and the length word includes the extra
    // byte.
    length += length & 1;
    if (length > SINK_MAX_RECORD_LENGTH) {
        *status = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    tarvo_allocation* block = TarvoAllocate(context->session, __LINE__, DOVRA_SOURCE_FILE, length, 1);
    if (!block || !block->data) {
        *status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    BYTE* record = static_cast<BYTE*>(block->data);
    const WORD signature = SIG_CD_PABHIDE;
    std::memcpy(record, &signature, 2);
    record[2] = static_cast<BYTE>(length);
    record[3] = static_cast<BYTE>(length >> 8);
    record[4] = static_cast<BYTE>(id);
    record[5] = static_cast<BYTE>(id >> 8);
    std::memcpy(record + PABHIDE_HEADER, context->session->return_text, formula);
    *status = NOERROR;
    return block;
}

// Names the same actions as the switch in RunParagraphCase; a new action has to go into both.
bool IsParagraphAction(WORD action) {
    switch (action) {
    case ACTION_GET_HIDE_FORMULA:
    case ACTION_SET_HIDE_FORMULA:
    case ACTION_GET_PAB_ID:
    case ACTION_EXPAND_PABDEFS:
    case ACTION_CHANGE_PARAGRAPH:
    case ACTION_CELL_BORDERS: return true;
    default: return false;
    }
}

void RunParagraphCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                      WORD& status) {
    // Neither leave nor status is reset here or in the handlers, so the caller must set both
    // beforehand.
    if (!context || !record) return;
    switch (context->action) {
    case ACTION_CHANGE_PARAGRAPH: ChangeCase(context, signature, record, length, leave, status); break;
    case ACTION_EXPAND_PABDEFS: ExpandCase(context, signature, record, length, leave, status); break;
    case ACTION_SET_HIDE_FORMULA: SetHideCase(context, signature, record, length, leave, status); break;
    case ACTION_GET_HIDE_FORMULA: GetHideCase(context, signature, record, length); break;
    case ACTION_GET_PAB_ID: GetPabIdCase(context, signature, record, length); break;
    case ACTION_CELL_BORDERS: CellBordersCase(context, signature, record, length); break;
    default: break;
    }
}

WORD TarvoRTChunk::ChangeParagraph(char* change, char* match, int number) {
    // Without a change text no walk starts, and last_error keeps its earlier value.
    if (!change) return 0;
    last_error = 0;
    AlterRichText(ACTION_CHANGE_PARAGRAPH, static_cast<WORD>(number), 0, 0, 0, change, match, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::ExpandPabDefs(char* text) {
    last_error = 0;
    return AlterRichText(ACTION_EXPAND_PABDEFS, 0, 0, 0, 0, text, nullptr, nullptr, nullptr);
}

WORD TarvoRTChunk::AppendParagraph(char* text1, char* text2, char* formula, unsigned short formulaLength) {
    last_error = 0;
    if (!session) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // Clears what an earlier action left, so a call without a formula is not taken to have one.
    session->return_text_length = 0;
    session->return_text[0] = '\0';
    FORMULAHANDLE compiled = NULLHANDLE;
    if (formula && formulaLength) {
        WORD compiledLength = 0;
        const STATUS status = NSFFormulaCompile(nullptr, 0, formula, formulaLength, &compiled, &compiledLength,
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        // Locked only after a successful compile; a failed compile and a failed lock both end as
        // STATUS_INTERRUPTED.
        const void* bytes = status == NOERROR ? OSLockObject(compiled) : nullptr;
        if (!bytes) {
            last_error = STATUS_INTERRUPTED;
        } else if (compiledLength > sizeof session->return_text) {
            // A formula the return text cannot hold is not cut.
            last_error = STATUS_BAD_ARGUMENT;
        } else {
            std::memcpy(session->return_text, bytes, compiledLength);
            session->return_text_length = compiledLength;
        }
        if (bytes) OSUnlockObject(compiled);
    }
    // A formula that failed stops the walk from starting, so no paragraph is added without it.
    if (last_error == NOERROR) AlterRichText(ACTION_APPEND_PARAGRAPH, 0, 0, 0, 0, text1, text2, nullptr, nullptr);
    if (compiled != NULLHANDLE) OSMemFree(compiled);
    if (last_error != NOERROR && !session->return_text_length) session->return_text[0] = '\0';
    // The formula was meant for this walk alone; a length left behind would be read as a formula
    // by the next action that looks.
    session->return_text_length = 0;
    return last_error;
}
