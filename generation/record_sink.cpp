// The record sink: one record at a time into the output of a chunk action.
//
// Everything that can refuse a record without a structure error (its
// length, the output's record count, a new buffer, memory for the nodes) is
// settled before the state changes, so such a refusal leaves the state as
// it was. Structure errors leave what their step changed before them.
#include "generation/record_sink.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "core/body_context_internal.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/import_hooks.h"
#include "generation/sink_internal.h"
#include "generation/sink_output.h"
#include "platform/messages.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"

static_assert(SINK_MAX_RECORD_LENGTH == codec::kMaxRecordLength, "the sink takes what the codec converts");
static_assert(SINK_MAX_RECORD_LENGTH <= BODY_OUTPUT_CAPACITY, "a record fits an empty output buffer");

extern "C" {
WORD previous_record_type = 0;
}

namespace sink {

STATUS StructureError(record_sink_state* state, const char* text) {
    SendToMessageHandler(text);
    state->extended_error = SINK_EXTENDED_STRUCTURE_ERROR;
    return STATUS_STRUCTURE_ERROR;
}

namespace {

bool IsTableBegin(WORD signature) {
    return signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN;
}
bool IsTableCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }
bool IsTableEnd(WORD signature) { return signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND; }
bool IsBracket(WORD signature) { return signature == SIG_CD_BEGIN || signature == SIG_CD_END; }
bool IsLinkSide(WORD signature) {
    return signature == 0xFF5A || signature == 0xFF71 || signature == 0xFF78 || signature == SIG_CD_LINKDATA;
}
bool IsHotspotBegin(WORD signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN;
}

// Bytes a record of the signature must have for the fields the sink reads.
DWORD ShortestRecord(WORD signature) {
    switch (signature) {
        case SIG_CD_PABDEFINITION: return offsetof(CDPABDEFINITION, Flags) + sizeof(WORD);
        case SIG_CD_PABREFERENCE: return sizeof(CDPABREFERENCE);
        case SIG_CD_TABLEBEGIN:
        case SIG_CD_NESTEDTABLEBEGIN: return offsetof(CDTABLEBEGIN, V4HorizInterCellSpace) + sizeof(WORD);
        case SIG_CD_TABLECELL:
        case SIG_CD_NESTEDTABLECELL: return offsetof(CDTABLECELL, ColumnSpan) + 1;
        case SIG_CD_BEGIN:
        case SIG_CD_END: return sizeof(CDBEGINRECORD);
        case SIG_CD_HOTSPOTBEGIN:
        case SIG_CD_V4HOTSPOTBEGIN: return offsetof(CDHOTSPOTBEGIN, Type) + sizeof(WORD);
        default: return IsLinkSide(signature) ? offsetof(CDLINKDATA, Kind) + sizeof(WORD) : sizeof(BSIG);
    }
}

// The records whose length the sink writes into their header.
bool RewritesLength(WORD signature) {
    return IsTableBegin(signature) || IsTableCell(signature) || signature == SIG_CD_PABREFERENCE;
}

bool BadRecord(const void* record, WORD signature, DWORD length) {
    if (!record || length > SINK_MAX_RECORD_LENGTH || length < ShortestRecord(signature)) return true;
    // The length the sink writes must fit the header form of the signature.
    if (RewritesLength(signature)) {
        const codec::SignatureRow* row = codec::FindSignature(signature);
        if (row && row->headerForm == ODS_HEADER_BYTE && length >= 0xFF) return true;
    }
    return false;
}

WORD BracketSignature(const Call& call) { return WordAt(call.copy + offsetof(CDBEGINRECORD, Signature)); }

bool IsTextBracket(const Call& call) { return IsBracket(call.signature) && BracketSignature(call) == SIG_CD_TEXT; }

record_storage* LastOutputRecord(body_context* output) {
    if (!output) return nullptr;
    record_storage* last = output->last_record;
    if (!last && output->records) {
        last = output->records;
        while (last->next) last = last->next;
        output->last_record = last;
    }
    return last;
}

// Steps that drop a record or fold it into the one before: true when the
// record goes no further.
bool Dropped(Call& call) {
    record_sink_state* state = call.state;
    const WORD signature = call.signature;
    if (signature == SIG_CD_TEXT && call.length == sizeof(CDTEXT) && state->last_was_empty_text == SINK_TEXT_EMPTY)
        return true;
    if (signature == SIG_LARGE_PARAGRAPH && call.item->large_paragraph_switch) return true;
    if (call.item->text_suppression_switch &&
        (signature == SIG_CD_PABREFERENCE || signature == SIG_CD_PABDEFINITION || signature == SIG_CD_TEXT ||
         signature == SIG_TEXT_SIDE || IsTextBracket(call)))
        return true;
    if (signature != SIG_CD_PABREFERENCE) return false;

    if (state->restart) {
        if (OSGetEnvironmentLong("ZarnEditDebug") > 2) AddInLogMessageText("Restarting Body field", NOERROR);
        for (record_storage* node = LastOutputRecord(call.output); node; node = node->prev)
            node->flags = static_cast<WORD>(node->flags | RECORD_REMOVE);
    }

    // A reference right after a reference replaces it: the one already
    // written takes the new id, unless that id's definition is still to be
    // brought back, which must come before the reference that uses it.
    const WORD incoming = WordAt(call.copy + offsetof(CDPABREFERENCE, PABID));
    call.reference_id = ResolveReferenceId(state, incoming);
    record_storage* last = LastOutputRecord(call.output);
    if (!last || last->signature != SIG_CD_PABREFERENCE || last->length < sizeof(CDPABREFERENCE) ||
        FindStoredDefinition(call.session, call.reference_id) >= 0)
        return false;
    TakeReferenceId(state, incoming);
    PutWord(last->data + offsetof(CDPABREFERENCE, PABID), call.reference_id);
    return true;
}

// The bytes of a record at the write position of the output buffer, padded
// to even. The flush before the record leaves room for it; a buffer that
// has none (its position moved by hand) is left as it is.
void WriteToBuffer(record_sink_state* state, const BYTE* bytes, DWORD length) {
    const DWORD padded = length + (length & 1);
    if (!state->buffer_start || state->write_position < state->buffer_start) return;
    const DWORD used = static_cast<DWORD>(state->write_position - state->buffer_start);
    if (used > state->capacity || state->capacity - used < padded) return;
    memcpy(state->write_position, bytes, length);
    if (length & 1) state->write_position[length] = 0;
    state->write_position += padded;
}

STATUS Append(Call& call, record_storage* node) {
    if (call.session->generation.marking_switch) node->flags = static_cast<WORD>(node->flags | RECORD_SINK_MARKED);
    STATUS status = AppendBodyRecord(call.output, node);
    if (status != NOERROR) {
        FreeRecordStorage(node);
        return status;
    }
    WriteToBuffer(call.state, node->data, node->length);
    return NOERROR;
}

// Opens an output buffer when there is none, and a new one when this record
// would pass the buffer's capacity less the reserve.
STATUS MakeRoom(Call& call, body_context** output) {
    record_sink_state* state = call.state;
    if (!*output || !state->buffer_start || !state->write_position || state->write_position < state->buffer_start) {
        STATUS status = CreateBodyItem(state);
        if (status != NOERROR) return status;
    } else {
        const DWORD used = static_cast<DWORD>(state->write_position - state->buffer_start);
        if (used > 0 && DWORD(used + call.length + SINK_FLUSH_RESERVE) > state->capacity) {
            StoreBodyItem(state);
            STATUS status = CreateBodyItem(state);
            if (status != NOERROR) return status;
        }
    }
    call.output = *output;
    return NOERROR;
}

// What the record brings with it, worked out before anything changes: the
// definition a reference brings back, the PARAGRAPH a table begin needs.
void Plan(Call& call) {
    record_sink_state* state = call.state;
    call.restore_index = -1;
    if (state->copy_through) return;
    if (call.signature == SIG_CD_PABREFERENCE) {
        call.reference_id =
            ResolveReferenceId(state, WordAt(call.copy + offsetof(CDPABREFERENCE, PABID)));
        call.restore_index = FindStoredDefinition(call.session, call.reference_id);
        if (call.restore_index >= 0) call.restore_length = StoredDefinitionLength(call.session, call.restore_index);
    } else if (IsTableBegin(call.signature)) {
        call.paragraph_first = previous_record_type != SIG_CD_PARAGRAPH && previous_record_type != SIG_CD_END &&
                               previous_record_type != SIG_CD_PRETABLEBEGIN;
    }
}

DWORD NodesNeeded(const Call& call) {
    return 1 + (call.paragraph_first ? 1 : 0) + (call.restore_index >= 0 && call.restore_length ? 1 : 0);
}

// The structure errors found before the record changes anything.
STATUS CheckBeforeChange(Call& call) {
    record_sink_state* state = call.state;
    const WORD signature = call.signature;
    if (IsTableBegin(signature)) {
        // Every table gets a level of its own: a tenth is refused.
        if (state->table_level >= SINK_MAX_TABLE_LEVEL)
            return StructureError(state, "DOVRA: Tables cannot be nested more than 9 deep.  Operation failed!");
        return NOERROR;
    }
    const LONG level = state->table_level;
    if (!IsTableCell(signature) && !IsTableEnd(signature) && state->in_table[level] &&
        state->awaiting_first_cell[level])
        return StructureError(state, "DOVRA: Invalid table format.  Operation failed!");
    return NOERROR;
}

STATUS Hotspot(Call& call) {
    record_sink_state* state = call.state;
    const WORD type = WordAt(call.copy + offsetof(CDHOTSPOTBEGIN, Type));
    if (type == 12 || (type & (0x1 | 0x4 | 0x8)))
        state->hotspot_pab_id = state->last_pab_id > 1 ? WORD(state->last_pab_id - 1) : state->last_pab_id;
    if (type == 11) state->link_open = 1;
    if (type == 4) {
        if (call.signature == SIG_CD_HOTSPOTBEGIN) {
            if (state->file_hotspot_open || state->v4_file_hotspot_open)
                return StructureError(state, "DOVRA: Non-nestable file hotspot.  Operation failed!");
            state->file_hotspot_open = 1;
        } else {
            if (state->v4_file_hotspot_open)
                return StructureError(state, "DOVRA: Non-nestable file hotspot.  Operation failed!");
            state->v4_file_hotspot_open = 1;
        }
    }
    if (type == 1 || type == 22) state->popup_open = 1;
    return NOERROR;
}

// The structure of the output, by signature.
STATUS BySignature(Call& call) {
    record_sink_state* state = call.state;
    const WORD signature = call.signature;
    if (IsTableBegin(signature)) {
        ++state->table_level;
        call.level = state->table_level;
        TableBegin(call);
        return NOERROR;
    }
    if (IsTableCell(signature)) return TableCell(call);
    if (IsTableEnd(signature)) return TableEnd(call);
    if (IsHotspotBegin(signature)) return Hotspot(call);
    if (IsLinkSide(signature)) {
        const WORD kind = WordAt(call.copy + offsetof(CDLINKDATA, Kind));
        if (kind == 1 || kind == 2) state->link_open = 1;
        return NOERROR;
    }
    switch (signature) {
        case SIG_CD_PARAGRAPH: state->table_ended = 0; break;
        case SIG_CD_PABDEFINITION: Definition(call); break;
        case SIG_CD_PABREFERENCE: Reference(call); break;
        case SIG_HOTSPOTEND:
        case SIG_V4HOTSPOTEND:
            state->file_hotspot_open = 0;
            state->v4_file_hotspot_open = 0;
            state->link_open = 0;
            state->popup_open = 0;
            break;
        case SIG_LAYOUT:
            if (state->in_table[call.level])
                return StructureError(state, "DOVRA: Layout region cannot be inside table.  Operation failed!");
            break;
        case SIG_HTML_BEGIN: state->in_passthru = 1; break;
        case SIG_HTML_END: state->in_passthru = 0; break;
        default: break;
    }
    return NOERROR;
}

void TrackText(Call& call) {
    record_sink_state* state = call.state;
    if (call.signature == SIG_CD_TEXT) {
        if (call.length <= sizeof(CDTEXT)) {
            state->last_was_empty_text = SINK_TEXT_EMPTY;
            if (state->text_envelope_open) call.item->pending_merge = 1;
        } else {
            state->last_was_empty_text = SINK_TEXT_WITH_TEXT;
        }
    } else if (call.signature == SIG_CD_END && IsTextBracket(call)) {
        state->last_was_empty_text = SINK_TEXT_ENVELOPE_END;
        state->text_envelope_open = 0;
    } else if (call.signature == SIG_CD_BEGIN && IsTextBracket(call)) {
        state->text_envelope_open = 1;
    } else {
        state->last_was_empty_text = SINK_TEXT_OTHER;
    }
}

void FreeNodes(Call& call, record_storage* node) {
    FreeRecordStorage(node);
    FreeRecordStorage(call.restored);
    FreeRecordStorage(call.paragraph);
    call.restored = call.paragraph = nullptr;
}

}  // namespace
}  // namespace sink

extern "C" STATUS CopyCDUpdated(const void* record, WORD signature, DWORD length, record_sink_state* state) {
    using namespace sink;
    if (!state || !state->session || !state->session->internal || !state->item || !state->item->internal ||
        BadRecord(record, signature, length))
        return STATUS_BAD_ARGUMENT;
    if (state->import_context) {
        // An import that set no hooks would lose its records unseen.
        const import_hooks* hooks = ImportHooksOf(*state);
        if (!hooks) return STATUS_BAD_ARGUMENT;
        return hooks->copy_record(record, signature, length, state->import_context);
    }

    body_context** output = &state->item->internal->output;
    Call call = {};
    call.state = state;
    call.session = state->session->internal;
    call.item = state->item->internal;
    call.output = *output;
    call.signature = signature;
    call.length = length;
    // Until the record's node is made the steps only read it, where the
    // caller has it; from then on they work on the node's copy.
    call.copy = const_cast<BYTE*>(static_cast<const BYTE*>(record));

    if (!state->copy_through && Dropped(call)) return NOERROR;
    if (!state->copy_through) {
        STATUS status = CheckBeforeChange(call);
        if (status != NOERROR) return status;
    }
    Plan(call);
    record_storage* last = LastOutputRecord(call.output);
    if (last && last->count > BODY_MAX_RECORDS - NodesNeeded(call)) return ERR_ITEM_TOO_BIG;

    // The nodes are made before a buffer is opened: a refusal for memory
    // leaves the output as it was.
    record_storage* node = NewListRecord(call.output, signature, length);
    if (call.paragraph_first) call.paragraph = NewListRecord(call.output, SIG_CD_PARAGRAPH, sizeof(CDPARAGRAPH));
    if (call.restore_index >= 0 && call.restore_length)
        call.restored = NewListRecord(call.output, SIG_CD_PABDEFINITION, call.restore_length);
    if (!node || (call.paragraph_first && !call.paragraph) ||
        (call.restore_index >= 0 && call.restore_length && !call.restored)) {
        FreeNodes(call, node);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    memcpy(node->data, record, length);
    call.copy = node->data;
    STATUS status = MakeRoom(call, output);
    if (status != NOERROR) {
        FreeNodes(call, node);
        return status;
    }

    call.level = state->table_level;
    if (!state->copy_through) {
        status = BySignature(call);
        if (status != NOERROR) {
            FreeNodes(call, node);
            return status;
        }
    }
    TrackText(call);
    if (!state->copy_through && IsTableEnd(signature)) CloseLevel(state);

    if (call.paragraph) {
        const CDPARAGRAPH paragraph = {{static_cast<BYTE>(SIG_CD_PARAGRAPH), sizeof(CDPARAGRAPH)}};
        memcpy(call.paragraph->data, &paragraph, sizeof paragraph);
        record_storage* paragraph_node = call.paragraph;
        call.paragraph = nullptr;
        status = Append(call, paragraph_node);
        if (status == NOERROR) previous_record_type = SIG_CD_PARAGRAPH;
    }
    if (status == NOERROR && call.restored) {
        record_storage* restored = call.restored;
        call.restored = nullptr;
        status = Append(call, restored);
    }
    if (status != NOERROR) {
        FreeNodes(call, node);
        return status;
    }
    status = Append(call, node);
    if (status != NOERROR) return status;
    previous_record_type = signature;
    return NOERROR;
}
