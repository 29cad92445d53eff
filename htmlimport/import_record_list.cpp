/*
 * Collects an import's records in a doubly linked list held by the context, then numbers them,
 * passes them to the sink and frees them. The emitters build a node with NewNode and place it with
 * Link, which keeps the list's ends, its cursor and the count of kept records in step.
 * WriteOutImportRecords ends the cycle: it empties the list whether or not the writing succeeds.
 * Small nodes live in blocks chained from the context, so their memory comes back only in
 * FreeImportRecordList; records made without a context take heap blocks of their own.
 */
#include "htmlimport/import_record_list.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/lmbcs_characters.h"
#include "core/memory_poison.h"
#include "core/messages.h"
#include "core/status.h"
#include "generation/emit_text.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "platform/status.h"

static_assert(IMPORT_MAX_RECORD_LENGTH == SINK_MAX_RECORD_LENGTH,
              "the list refuses what the sink would refuse at the write-out");

namespace {

// The failure line names the import, not a source file.
constexpr const char* kLogTag = "html";

// Text records made without a header: face 1, plain, colour 0, 12 point.
constexpr BYTE kDefaultTextFont[4] = {1, 0, 0, 12};

// Type byte, length byte, then two words: version and signature.
constexpr DWORD kBeginEndLength = 6;

// A page makes tens of thousands of small nodes, all given back together
// at the write-out: they are carved from blocks the list holds rather than
// each taken from the heap.
constexpr DWORD kRecordBlockSize = 32 * 1024;
constexpr DWORD kRecordBlockHeader = 8;  // the chain word, padded
constexpr DWORD kLargestCarvedNode = 1024;

// Carves from the newest block only and moves record_block_used forward; no single node is ever
// given back. Null means a refusal or no memory for a new block.
void* CarveNode(html_import_context* context, DWORD bytes) {
    if (MemCarveRefused()) return nullptr;
    // Rounds up to a multiple of 8 so that the next node starts aligned: 45 bytes take 48.
    const DWORD need = (bytes + 7) & ~7u;
    // What is left of the old block stays unused. A carved node takes at most 1024 bytes, so a
    // fresh block has room for it after its header.
    if (!context->record_blocks || kRecordBlockSize - context->record_block_used < need) {
        void* block = MemAllocForPool(kRecordBlockSize);
        if (!block) return nullptr;
        *static_cast<void**>(block) = context->record_blocks;
        // The new block becomes the head of the chain, which FreeImportRecordList later follows
        // through each block's first word.
        context->record_blocks = block;
        context->record_block_used = kRecordBlockHeader;
    }
    void* node = static_cast<BYTE*>(context->record_blocks) + context->record_block_used;
    context->record_block_used += need;
    return node;
}

// A node owning a buffer for length bytes (one more when length is odd, that
// pad byte 0), in the node's own block: carved from the context's blocks
// when a context is given and the node is small, else from the heap; null,
// logged, when it cannot be had. Every caller fills all length bytes.
record_storage* NewNode(html_import_context* context, WORD signature, DWORD length, int line) {
    const DWORD size = length + (length & 1);
    const DWORD bytes = static_cast<DWORD>(sizeof(record_storage)) + size;
    // The limit applies to the node's header and data together, not to the record alone.
    const bool carved = context && bytes <= kLargestCarvedNode;
    auto* node = static_cast<record_storage*>(carved ? CarveNode(context, bytes) : MemAlloc(bytes));
    if (!node) {
        LogOutOfMemory(line, kLogTag);
        return nullptr;
    }
    node->signature = signature;
    node->length = length;
    node->count = 0;
    // FreeImportRecord goes by RECORD_IN_BLOCK: a carved node handed to MemFree would be a pointer
    // into the middle of a block.
    node->flags = static_cast<WORD>(carved ? RECORD_OWNS_DATA | RECORD_IN_BLOCK : RECORD_OWNS_DATA);
    node->data = ImportRecordInlineData(node);
    node->side_data = nullptr;
    node->next = node->prev = nullptr;
    if (length & 1) node->data[length] = 0;
    return node;
}

bool BadRecord(const void* record, DWORD length) {
    return !record || length < sizeof(WORD) || length > IMPORT_MAX_RECORD_LENGTH;
}

record_storage* LastOf(record_storage* node) {
    while (node->next) node = node->next;
    return node;
}

// Paragraph definitions may be shared or given up before the write-out;
// every other record stays.
bool Kept(const record_storage* node) { return node->signature != SIG_CD_PABDEFINITION; }

// Links one node into the import's list at its cursor; once the records
// that stay pass what an item holds, the list takes no more.
void Link(html_import_context* context, record_storage* node) {
    // The node that passes the limit is still linked; the flag stops the ones after it. Paragraph
    // definitions are not counted here, but NumberImportRecords does count them.
    if (Kept(node) && ++context->kept_records > BODY_MAX_RECORDS) context->records_refused = 1;
    // The cursor moves on to the new node, so records added one after another keep their order in
    // the middle of the list.
    if (context->insert_after) {
        context->insert_after->InsertRecordAfter(node);
        context->insert_after = node;
        if (context->last_record) {
            // The insertion may have been behind the old tail, so the tail is looked up again from
            // where it was.
            context->last_record = LastOf(context->last_record);
        } else {
            context->last_record = LastOf(node);
        }
        if (!context->first_record) {
            record_storage* first = node;
            while (first->prev) first = first->prev;
            context->first_record = first;
        }
    } else if (context->last_record) {
        // Nodes may have been chained behind last_record without moving it; appending at the true
        // end keeps them ahead of the new node.
        context->last_record = LastOf(context->last_record);
        context->last_record->InsertRecordAfter(node);
        context->last_record = node;
    } else {
        context->first_record = context->last_record = node;
    }
    context->newest_record = node;
}

// Text records of text, each cut between characters, chained through
// next and prev; null (nothing left allocated) when memory runs out.
record_storage* TextRecords(html_import_context* context, const char* text, DWORD length, const void* header,
                            DWORD rightToLeft, int line) {
    static const char kNoText[1] = {0};
    if (!text) text = kNoText;  // length 0: nothing is read
    const WORD signature = rightToLeft ? SIG_CD_TEXT_RTL : static_cast<WORD>(SIG_CD_TEXT);
    record_storage* first = nullptr;
    record_storage* last = nullptr;
    DWORD done = 0;
    // The body runs at least once, so an empty text still gives one record that is only a CDTEXT
    // header.
    do {
        const BYTE* piece = reinterpret_cast<const BYTE*>(text) + done;
        const DWORD bytes = WholeCharacterBytes(piece, length - done, EMIT_TEXT_MAX_BYTES);
        const DWORD recordLength = sizeof(CDTEXT) + bytes;
        record_storage* node = NewNode(context, signature, recordLength, line);
        if (!node) {
            // Gives back the pieces already made, so the caller gets the whole text or nothing.
            FreeImportRecords(first);
            return nullptr;
        }
        if (header) {
            memcpy(node->data, header, sizeof(CDTEXT));
        } else {
            memcpy(node->data + offsetof(CDTEXT, FontID), kDefaultTextFont, sizeof kDefaultTextFont);
        }
        // Written after the header copy, so the signature and length in the caller's header do not
        // matter: a piece of 100 bytes gets sizeof(CDTEXT) + 100.
        PutWord(node->data, signature);
        PutWord(node->data + sizeof(WORD), static_cast<WORD>(recordLength));
        if (bytes) memcpy(node->data + sizeof(CDTEXT), piece, bytes);
        node->count = 1;
        if (last) {
            last->next = node;
            node->prev = last;
        } else {
            first = node;
        }
        last = node;
        done += bytes;
    } while (done < length);
    return first;
}

STATUS OutOfMemory(html_import_context* context) {
    context->out_of_memory = 1;
    return STATUS_OUT_OF_MEMORY;
}

STATUS BeginOrEnd(BYTE recordType, WORD signature, WORD version, html_import_context* context) {
    BYTE record[kBeginEndLength];
    record[0] = recordType;
    record[1] = static_cast<BYTE>(kBeginEndLength);
    PutWord(record + 2, version);
    PutWord(record + 4, signature);
    return CopyCDUpdatedToRec(record, recordType, sizeof record, context);
}

}  // namespace

// The record is copied, so the caller may build it on its stack. The signature is stored as given
// and is not compared with the record's bytes.
STATUS CopyCDUpdatedToRec(const void* record, WORD signature, DWORD length, html_import_context* context) {
    if (!context || BadRecord(record, length)) return STATUS_BAD_ARGUMENT;
    if (context->records_refused) return ERR_ITEM_TOO_BIG;
    record_storage* node = NewNode(context, signature, length, __LINE__);
    if (!node) return OutOfMemory(context);
    memcpy(node->data, record, length);
    Link(context, node);
    // ERR_ITEM_TOO_BIG here means that this very record passed the limit and is in the list; the
    // same status from the check above means that nothing was added.
    return context->records_refused ? ERR_ITEM_TOO_BIG : NOERROR;
}

// All pieces are made before the first is linked, so running out of memory adds none of the text
// to the list.
STATUS GenerateCDTextToRec(const char* text, DWORD length, const void* header, html_import_context* context) {
    if (!context || (!text && length)) return STATUS_BAD_ARGUMENT;
    if (context->records_refused) return ERR_ITEM_TOO_BIG;
    record_storage* node = TextRecords(context, text, length, header, context->right_to_left, __LINE__);
    if (!node) return OutOfMemory(context);
    while (node) {
        record_storage* next = node->next;
        // An earlier piece of this same text may have passed the limit; the pieces not yet linked
        // are then freed and the linked ones stay.
        if (context->records_refused) {
            node->prev = nullptr;  // the list's node before it stays
            FreeImportRecords(node);
            return ERR_ITEM_TOO_BIG;
        }
        // Cut loose from its chain first, or Link's walk to the last node would run on into pieces
        // not yet linked.
        node->next = node->prev = nullptr;
        // Counts the text bytes plus 20 for each record: 300 bytes in one record add 320.
        context->paragraph_text_size += node->length - static_cast<DWORD>(sizeof(CDTEXT)) + 20;
        Link(context, node);
        node = next;
    }
    return context->records_refused ? ERR_ITEM_TOO_BIG : NOERROR;
}

STATUS GenerateCDBeginToRec(WORD signature, WORD version, html_import_context* context) {
    return BeginOrEnd(static_cast<BYTE>(SIG_CD_BEGIN), signature, version, context);
}

STATUS GenerateCDEndToRec(WORD signature, WORD version, html_import_context* context) {
    return BeginOrEnd(static_cast<BYTE>(SIG_CD_END), signature, version, context);
}

// Without a context each node is a heap block and no limit or count applies; the caller owns the
// chain. Null stands for a bad argument as well as for lack of memory.
record_storage* GenerateCDTextToNewRecord(const char* text, DWORD length, const void* header, DWORD rightToLeft) {
    if (!text && length) return nullptr;
    return TextRecords(nullptr, text, length, header, rightToLeft, __LINE__);
}

// Grows a chain that belongs to no import: a null *last starts a new one, and *last then moves to
// the new node. The import's record limit and out_of_memory flag are not involved.
STATUS CopyCDUpdatedToRec2(const void* record, WORD signature, DWORD length, record_storage** last) {
    if (!last || BadRecord(record, length)) return STATUS_BAD_ARGUMENT;
    record_storage* node = NewNode(nullptr, signature, length, __LINE__);
    if (!node) return STATUS_OUT_OF_MEMORY;
    memcpy(node->data, record, length);
    if (*last) (*last)->InsertRecordAfter(node);
    *last = node;
    return NOERROR;
}

STATUS RecurseOnHTMLCreatingInitialRecords(chunk_process_state* /*state*/, html_import_context* context,
                                           html_node* node, WORD depth) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const html_node_access& access = html_node_accessors;
    if (!node || !HtmlNodeAccessComplete(access)) return NOERROR;
    // An explicit stack: a broken page can nest deeper than the C stack
    // allows.
    struct Visit {
        html_node* node;
        WORD depth;
    };
    try {
        std::vector<Visit> pending;
        pending.push_back({node, depth});
        while (!pending.empty()) {
            const Visit visit = pending.back();
            pending.pop_back();
            html_node* at = visit.node;
            // An end of 0 marks a node without text, which gets no record but whose children are
            // still visited.
            const DWORD end = access.is_text(at) ? access.text_end(at) : 0;
            if (end != 0) {
                const DWORD start = access.text_start(at);
                const html_lexer* lexer = context->lexer;
                // The text runs from start up to but not including end, so end may equal the
                // lexer's length; start equal to end passes and gives an empty record.
                if (!lexer || start > end || end > lexer->length || !lexer->text) return STATUS_BAD_ARGUMENT;
                record_storage* records = GenerateCDTextToNewRecord(reinterpret_cast<const char*>(lexer->text) + start,
                                                                    end - start, nullptr, context->right_to_left);
                if (!records) return OutOfMemory(context);
                // The records hang on the tree node and are not linked into the import's list.
                // Those set before a later failure stay on their nodes.
                access.set_text_record(at, records);
            }
            // Children before the next sibling.
            if (html_node* next = access.next_sibling(at)) pending.push_back({next, visit.depth});
            // Pushed last, so popped first: with sibling S and child C pending, everything below C
            // is done before S. The start node's own siblings are visited too.
            if (html_node* child = access.first_child(at))
                pending.push_back({child, static_cast<WORD>(visit.depth + 1)});
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory(__LINE__, kLogTag);
        return OutOfMemory(context);
    }
    return NOERROR;
}

// Counts the whole list before it numbers anything, so a list that is too long keeps its old
// counts. Numbers start at 1 in list order.
STATUS NumberImportRecords(html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (context->records_refused) return ERR_ITEM_TOO_BIG;
    DWORD records = 0;
    for (record_storage* node = context->first_record; node; node = node->next)
        if (++records > BODY_MAX_RECORDS) return ERR_ITEM_TOO_BIG;
    WORD count = 0;
    for (record_storage* node = context->first_record; node; node = node->next) node->count = ++count;
    return NOERROR;
}

STATUS WriteOutImportRecords(chunk_process_state* state, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (!state) {
        FreeImportRecordList(context);
        return STATUS_BAD_ARGUMENT;
    }
    // Still set, the sink would hand every record back to the list.
    state->sink.import_context = nullptr;
    STATUS status = NumberImportRecords(context);
    if (status == NOERROR) {
        // Only the first record can carry the restart; it is cleared right after that record's
        // call.
        state->sink.restart = context->body_start ? 1 : 0;
        record_storage* node = context->first_record;
        while (node) {
            // The pad byte goes along: a record of 7 bytes is passed as 8.
            const DWORD length = node->length + (node->length & 1);
            status = CopyCDUpdated(node->data, node->signature, length, &state->sink);
            state->sink.restart = 0;
            // Leaves before the node is freed, so the refused record is freed with the rest below.
            if (status != NOERROR) break;
            record_storage* next = node->next;
            // The node before it is about to be freed, and prev must not point there.
            if (next) next->prev = nullptr;
            FreeImportRecord(node);
            node = next;
        }
        state->sink.restart = 0;
        // What a failure left unwritten.
        FreeImportRecords(node);
        // The nodes are gone by now; with the pointers cleared, the call below has only counters
        // and blocks left to deal with.
        context->first_record = context->last_record = context->insert_after = context->newest_record = nullptr;
    }
    FreeImportRecordList(context);
    return status;
}

// Keeps kept_records right when a record leaves the list before the write-out. It does not lift a
// refusal already set.
void UncountImportRecord(html_import_context* context, const record_storage* record) {
    if (context && record && Kept(record) && context->kept_records) --context->kept_records;
}

void FreeImportRecordList(html_import_context* context) {
    if (!context) return;
    record_storage* node = context->first_record;
    // Any pointer still set will do, since the walk back through prev finds the head.
    if (!node) node = context->last_record ? context->last_record : context->newest_record;
    if (node)
        while (node->prev) node = node->prev;
    // Must come before the blocks go: the walk reads carved nodes, and such a node may own a
    // separate heap buffer.
    FreeImportRecords(node);
    context->first_record = context->last_record = context->insert_after = context->newest_record = nullptr;
    context->kept_records = 0;
    context->records_refused = 0;
    while (void* block = context->record_blocks) {
        // Freed nodes left poisoned stretches in the block; the marks are lifted before the memory
        // returns to the heap.
        UnpoisonMemory(block, kRecordBlockSize);
        context->record_blocks = *static_cast<void**>(block);
        MemFree(block);
    }
    context->record_block_used = 0;
}

namespace {

void FreeOwnData(record_storage* node) {
    // RECORD_OWNS_DATA is set for inline data too, so the pointer comparison decides: inline data
    // goes with its node.
    if ((node->flags & RECORD_OWNS_DATA) && node->data != ImportRecordInlineData(node)) MemFree(node->data);
}

}  // namespace

// Does not unlink the node; its neighbours' pointers are the caller's to mend.
void FreeImportRecord(record_storage* node) {
    if (!node) return;
    FreeOwnData(node);
    // A carved node goes with its list's blocks; until then a use of it is
    // a use after free.
    if (node->flags & RECORD_IN_BLOCK)
        PoisonMemory(node, sizeof(record_storage) + node->length + (node->length & 1));
    else
        MemFree(node);
}

// The node takes over data, which must come from MemAlloc or MemRealloc because MemFree releases
// it. Its length is not changed here, and the write-out reads that length rounded up to even, so
// the buffer must cover the pad byte.
void ReplaceImportRecordData(record_storage* node, BYTE* data) {
    FreeOwnData(node);
    node->data = data;
    node->flags |= RECORD_OWNS_DATA;
}

// Frees from the given node to the end; nodes before it are not touched.
void FreeImportRecords(record_storage* node) {
    while (node) {
        // Read before the free, after which the node may be poisoned or gone.
        record_storage* next = node->next;
        FreeImportRecord(node);
        node = next;
    }
}
