// The record sink's paragraph records: ids of definitions and references,
// the column definitions of cells, and definitions brought back from the
// session's deleted-definition store.
#include <string.h>

#include <algorithm>

#include "core/cd_records.h"
#include "core/pool.h"
#include "core/session.h"
#include "generation/sink_internal.h"

namespace sink {

// Picks the id without changing the state; the first nonzero wins: pending definition id, pending
// reference id, incoming id, last id used, then 1. With no pending definition id, a pending
// reference id of 7 beats an incoming 3.
WORD ResolveReferenceId(const record_sink_state* state, WORD incoming) {
    if (state->pending_pab_id) return state->pending_pab_id;
    if (state->pending_reference_id) return state->pending_reference_id;
    if (incoming) return incoming;
    return state->last_pab_id ? state->last_pab_id : WORD(1);
}

// Uses up what ResolveReferenceId chose, following the same order of cases, so the id must be
// resolved before this runs.
void TakeReferenceId(record_sink_state* state, WORD incoming) {
    if (state->pending_pab_id) {
        state->pending_pab_id = 0;
        state->pending_reference_id = 0;
    } else if (state->pending_reference_id) {
        state->pending_reference_id = 0;
    } else if (!incoming && !state->last_pab_id) {
        // The resolved id was the fallback 1; recording it makes the next unnumbered definition
        // take 2.
        state->last_pab_id = 1;
    }
}

namespace {

WORD StoreCount(const _internal_SESS* session) {
    return std::min<WORD>(session->generation.saved_definition_count, SAVED_DEFINITIONS_MAX);
}

const BYTE* StoredBytes(const _internal_SESS* session, int index) {
    return static_cast<const BYTE*>(session->generation.saved_definitions[index]);
}

}  // namespace

// Linear search that skips null slots; the first match wins, and -1 means none.
int FindStoredDefinition(const _internal_SESS* session, WORD id) {
    for (int i = 0; i < StoreCount(session); ++i) {
        const BYTE* stored = StoredBytes(session, i);
        if (stored && WordAt(stored + offsetof(CDPABDEFINITION, PABID)) == id) return i;
    }
    return -1;
}

DWORD StoredDefinitionLength(const _internal_SESS* session, int index) {
    // The copy is 92 bytes whatever its length word says.
    DWORD length = std::min<DWORD>(WordAt(StoredBytes(session, index) + offsetof(WSIG, Length)),
                                   sizeof(_CDPABDEFEXT));
    // A copy that ends before its id is complete counts as length 0.
    return length < offsetof(CDPABDEFINITION, PABID) + sizeof(WORD) ? 0 : length;
}

void RemoveStoredDefinition(LSXLsiSession* session, int index) {
    engine_generation_state& store = session->internal->generation;
    WORD count = StoreCount(session->internal);
    if (index < 0 || index >= count) return;
    POOL_FREE(session, store.saved_definitions[index]);
    for (int i = index; i + 1 < count; ++i) store.saved_definitions[i] = store.saved_definitions[i + 1];
    // The shift leaves a duplicate in the last slot, so it is nulled, then trailing empty slots
    // are trimmed: removing slot 1 from A, B, null leaves a count of 1.
    store.saved_definitions[--count] = nullptr;
    while (count > 0 && !store.saved_definitions[count - 1]) --count;
    store.saved_definition_count = count;
}

// Works on a zero-filled local copy and writes back no more bytes than it read, so a short record
// is not overrun.
void Definition(Call& call) {
    record_sink_state* state = call.state;
    const LONG level = call.level;
    CDPABDEFINITION pab = {};
    const DWORD fixed = std::min<DWORD>(call.length, sizeof pab);
    memcpy(&pab, call.copy, fixed);

    if (state->pending_pab_id) {
        pab.PABID = state->pending_pab_id;
        state->pending_pab_id = 0;
    } else if (!pab.PABID) {
        // An unnumbered definition takes the id after the last one used.
        pab.PABID = ++state->last_pab_id;
    }
    const bool fit = FitsMargins(state, level);
    const WORD base = CellBase(state, level);
    const WORD limit = CellLimit(state, level);
    if (fit) {
        const bool force = state->force_margins[level] != 0;
        // Covered or spanning cells keep their left margins. Elsewhere a margin below the base is
        // raised to it; forcing also pulls larger ones down.
        if (!state->cell_covered[level] && !state->cell_spans[level]) {
            if (pab.LeftMargin < base || (force && pab.LeftMargin > base)) pab.LeftMargin = base;
            if (pab.FirstLineLeftMargin < base || (force && pab.FirstLineLeftMargin > base))
                pab.FirstLineLeftMargin = base;
        }
        // Compared as signed words, a right margin of 65535 counts as -1, not as one far past the
        // limit.
        if (!state->cell_covered[level] &&
            (force || static_cast<int16_t>(pab.RightMargin) > static_cast<int16_t>(limit)))
            pab.RightMargin = limit;
        pab.Flags = static_cast<WORD>(pab.Flags | 0x184);
    }
    state->last_pab_id = pab.PABID;
    memcpy(call.copy, &pab, fixed);

    const WORD column = state->cell_column[level];
    // The first definition in a row 0 cell becomes the column's; the pending mark is then cleared
    // so later ones in the cell cannot replace it.
    if (state->cell_pabdef_pending[level] && state->cell_row[level] == 0 && column < SINK_LEVEL_COLUMNS) {
        _CDPABDEFEXT& slot = state->column_pabdef[level][column];
        slot = _CDPABDEFEXT{};
        memcpy(&slot, call.copy, std::min<DWORD>(call.length, sizeof slot));
        if (fit) {
            slot.Pab.LeftMargin = base;
            slot.Pab.FirstLineLeftMargin = base;
            slot.Pab.RightMargin = limit;
        }
    }
    state->cell_pabdef_pending[level] = 0;

    // A fresh definition supersedes a stored one with the same id.
    int stored = FindStoredDefinition(call.session, pab.PABID);
    if (stored >= 0) RemoveStoredDefinition(state->session, stored);
}

void Reference(Call& call) {
    record_sink_state* state = call.state;
    const WORD incoming = WordAt(call.copy + offsetof(CDPABREFERENCE, PABID));
    TakeReferenceId(state, incoming);
    if (state->in_table[call.level]) state->cell_pab_id[call.level] = call.reference_id;
    call.copy[0] = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    call.copy[1] = static_cast<BYTE>(call.length);
    PutWord(call.copy + offsetof(CDPABREFERENCE, PABID), call.reference_id);

    // The definition it refers to goes first; its node was made beforehand.
    // A stored copy too short to be a definition is only dropped.
    if (call.restore_index < 0) return;
    if (call.restored) {
        // The copy must precede RemoveStoredDefinition, which frees the stored bytes.
        memcpy(call.restored->data, StoredBytes(call.session, call.restore_index), call.restore_length);
        call.restored->signature = WordAt(call.restored->data);
    }
    RemoveStoredDefinition(state->session, call.restore_index);
}

}  // namespace sink
