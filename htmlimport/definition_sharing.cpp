#include "htmlimport/definition_sharing.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cd_records.h"
#include "core/paragraph_string.h"
#include "core/status.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"

namespace {

constexpr size_t kIdOffset = offsetof(CDPABDEFINITION, PABID);
constexpr size_t kReferenceIdOffset = offsetof(CDPABREFERENCE, PABID);
constexpr size_t kIds = 0x10000;

WORD WordAt(const BYTE* at) {
    WORD value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void PutWord(BYTE* at, WORD value) { std::memcpy(at, &value, sizeof value); }

// What one id has met so far in the list.
enum : BYTE { kUnseen = 0, kDefined = 1, kNamedFirst = 2 };

struct Sharing {
    std::unordered_map<std::string, WORD> first;  // a definition's bytes, id zeroed: its first id
    std::vector<WORD> same;                       // an id that went: the id that stands for it
    std::vector<BYTE> seen;

    Sharing() : same(kIds, 0), seen(kIds, kUnseen) {}

    WORD Mapped(WORD id) const { return same[id] ? same[id] : id; }

    // True when the definition goes; one that may not be shared stays and
    // stands for no other.
    bool Definition(const record_storage* record, bool shareable) {
        const WORD id = WordAt(record->data + kIdOffset);
        same[id] = 0;
        const bool namedBefore = seen[id] == kNamedFirst;
        seen[id] = kDefined;
        if (!shareable) return false;
        std::string key(reinterpret_cast<const char*>(record->data), record->length);
        key[kIdOffset] = key[kIdOffset + 1] = 0;
        const auto found = first.emplace(std::move(key), id);
        if (found.second || found.first->second == id || namedBefore) return false;
        same[id] = found.first->second;
        return true;
    }

    void Reference(record_storage* record) {
        BYTE* at = record->data + kReferenceIdOffset;
        const WORD id = WordAt(at);
        if (seen[id] == kUnseen) seen[id] = kNamedFirst;
        if (same[id]) PutWord(at, same[id]);
    }
};

record_storage* FirstRecord(const html_import_context* context) {
    record_storage* record = context->first_record;
    if (!record) record = context->last_record ? context->last_record : context->newest_record;
    if (record && !context->first_record)
        while (record->prev) record = record->prev;
    return record;
}

}  // namespace

STATUS ShareEqualDefinitions(chunk_process_state* state, html_import_context* context) {
    if (!state || !context) return STATUS_BAD_ARGUMENT;
    try {
        Sharing sharing;
        // Cells keep their own definitions, which the table's layout
        // places per cell.
        long tables = 0;
        for (record_storage* record = FirstRecord(context); record;) {
            record_storage* next = record->next;
            const WORD signature = record->signature;
            if (signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN) {
                ++tables;
            } else if ((signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND) && tables > 0) {
                --tables;
            } else if (record->data && signature == SIG_CD_PABDEFINITION && record->length >= PAB_LENGTH_PLAIN) {
                if (sharing.Definition(record, tables == 0)) RemoveImportListRecord(context, record, nullptr);
            } else if (record->data && signature == SIG_CD_PABREFERENCE &&
                       record->length >= sizeof(CDPABREFERENCE)) {
                sharing.Reference(record);
            }
            record = next;
        }
        state->sink.current_pabdef.Pab.PABID = sharing.Mapped(state->sink.current_pabdef.Pab.PABID);
        state->sink.current_pabref.PABID = sharing.Mapped(state->sink.current_pabref.PABID);
    } catch (const std::bad_alloc&) {
        context->out_of_memory = 1;
        return STATUS_OUT_OF_MEMORY;
    }
    return NOERROR;
}
