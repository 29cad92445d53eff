#include "htmlimport/definition_sharing.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/paragraph_string.h"
#include "core/status.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"

namespace {

constexpr size_t kIdOffset = offsetof(CDPABDEFINITION, PABID);
constexpr size_t kReferenceIdOffset = offsetof(CDPABREFERENCE, PABID);
constexpr size_t kIds = 0x10000;
// Definition words the rendering tells lists by.
constexpr size_t kLeftMarginOffset = 14;
constexpr size_t kFlagsOffset = 62;
constexpr size_t kFlags2Offset = 68;
constexpr size_t kListIndentOffset = 72;
constexpr WORD kListFlags = 0x0400 | 0x1000;
constexpr WORD kIndentInWord72 = 0x0004;

// What one id has met so far in the list.
enum : BYTE { kUnseen = 0, kDefined = 1, kNamedFirst = 2 };
// What a reference's definition is to the rendering.
enum : BYTE { kUnknown = 0, kPlain = 1, kList = 2 };

// The rendering writes the paragraphs of one list definition that follow
// one another as items of one list, and a list paragraph of another
// definition as a list of its own (nested when it stands further in). Two
// equal list definitions named so that one's list is still open where the
// other's paragraph comes would become one list: such a definition is only
// shared where its first paragraph comes while the other's list is closed,
// as the rendering keeps them: open lists are closed by a paragraph that is
// no list, and down to the one a paragraph continues or nests in.
struct Sharing {
    std::unordered_map<std::string, WORD> first;  // a definition's bytes, id zeroed: its first id
    std::vector<WORD> same;                       // an id that went: the id that stands for it
    std::vector<BYTE> seen;
    std::vector<BYTE> kind;                       // per id, of its definition
    std::vector<WORD> indent;                     // per id, a list definition's indent
    // A list definition equal to an earlier one, kept until its first
    // paragraph tells whether it may go; the id it would go to.
    std::vector<record_storage*> pending;
    std::vector<WORD> pending_target;
    // The lists the rendering holds open, outermost first; per id its place
    // there plus 1 (0 when not open).
    std::vector<WORD> open;
    std::vector<WORD> open_at;

    // Room for the ids up to the highest the records name, not for every
    // id there may be: most pages name a few.
    explicit Sharing(size_t ids)
        : same(ids, 0),
          seen(ids, kUnseen),
          kind(ids, kUnknown),
          indent(ids, 0),
          pending(ids, nullptr),
          pending_target(ids, 0),
          open_at(ids, 0) {}

    WORD Mapped(WORD id) const { return id < same.size() && same[id] ? same[id] : id; }

    // True when the definition goes now; one that may not be shared stays
    // and stands for no other.
    bool Definition(record_storage* record, bool shareable) {
        const WORD id = WordAt(record->data + kIdOffset);
        same[id] = 0;
        pending[id] = nullptr;
        const BYTE* data = record->data;
        const DWORD length = record->length;
        const bool list = (WordOrZero(data, length, kFlagsOffset) & kListFlags) != 0;
        kind[id] = list ? kList : kPlain;
        indent[id] = (WordOrZero(data, length, kFlags2Offset) & kIndentInWord72) && length >= kListIndentOffset + 2
                         ? WordOrZero(data, length, kListIndentOffset)
                         : WordOrZero(data, length, kLeftMarginOffset);
        const bool namedBefore = seen[id] == kNamedFirst;
        seen[id] = kDefined;
        if (!shareable) return false;
        std::string key(reinterpret_cast<const char*>(record->data), record->length);
        key[kIdOffset] = key[kIdOffset + 1] = 0;
        const auto found = first.emplace(std::move(key), id);
        if (found.second || found.first->second == id || namedBefore) return false;
        if (list) {
            pending[id] = record;
            pending_target[id] = found.first->second;
            return false;
        }
        same[id] = found.first->second;
        return true;
    }

    // A pending definition goes unless its first paragraph would continue
    // the list of the one it would go to.
    void Decide(html_import_context* context, WORD id) {
        record_storage* record = pending[id];
        pending[id] = nullptr;
        const WORD target = pending_target[id];
        if (open_at[target]) return;
        same[id] = target;
        RemoveImportListRecord(context, record, nullptr);
    }

    void Reference(html_import_context* context, record_storage* record, bool inTable) {
        BYTE* at = record->data + kReferenceIdOffset;
        const WORD id = WordAt(at);
        if (seen[id] == kUnseen) seen[id] = kNamedFirst;
        if (pending[id]) Decide(context, id);
        const WORD mapped = Mapped(id);
        if (same[id]) PutWord(at, mapped);
        if (!inTable) Rendered(mapped);
    }

    void Close() {
        open_at[open.back()] = 0;
        open.pop_back();
    }

    // The open lists after a paragraph of the id, as the rendering has them.
    // A definition the import did not write may be a list: nothing closes.
    void Rendered(WORD id) {
        if (kind[id] == kUnknown) return;
        if (kind[id] == kPlain) {
            while (!open.empty()) Close();
            return;
        }
        if (open_at[id]) {
            while (open.back() != id) Close();
            return;
        }
        while (!open.empty() && indent[id] <= indent[open.back()]) Close();
        if (open.size() >= kIds - 1) return;
        open.push_back(id);
        open_at[id] = static_cast<WORD>(open.size());
    }

    // Definitions whose paragraphs never came go.
    void Finish(html_import_context* context) {
        for (size_t id = 0; id < pending.size(); ++id)
            if (pending[id]) {
                same[id] = pending_target[id];
                RemoveImportListRecord(context, pending[id], nullptr);
                pending[id] = nullptr;
            }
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
        size_t highest = 0;
        for (const record_storage* record = FirstRecord(context); record; record = record->next) {
            if (!record->data) continue;
            if (record->signature == SIG_CD_PABDEFINITION && record->length >= PAB_LENGTH_PLAIN)
                highest = std::max<size_t>(highest, WordAt(record->data + kIdOffset));
            else if (record->signature == SIG_CD_PABREFERENCE && record->length >= sizeof(CDPABREFERENCE))
                highest = std::max<size_t>(highest, WordAt(record->data + kReferenceIdOffset));
        }
        Sharing sharing(highest + 1);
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
                sharing.Reference(context, record, tables > 0);
            }
            record = next;
        }
        sharing.Finish(context);
        state->sink.current_pabdef.Pab.PABID = sharing.Mapped(state->sink.current_pabdef.Pab.PABID);
        state->sink.current_pabref.PABID = sharing.Mapped(state->sink.current_pabref.PABID);
    } catch (const std::bad_alloc&) {
        context->out_of_memory = 1;
        return STATUS_OUT_OF_MEMORY;
    }
    return NOERROR;
}
