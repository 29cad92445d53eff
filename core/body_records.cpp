// Record nodes: headers, allocation, links and list navigation.
#include <mutex>
#include <new>
#include <string.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/kept_memory.h"
#include "core/little_endian.h"
#include "core/memory_poison.h"
#include "core/status.h"
#include "platform/status.h"

namespace {

BYTE* InlineArea(record_storage* node) { return RecordInlineData(node); }

// Header size of a canonical record by its first word.
DWORD HeaderSize(WORD first) {
    BYTE high = static_cast<BYTE>(first >> 8);
    if (high == 0x00) return 6;
    if (high == 0xFF) return 4;
    return 2;
}

void FreeSideData(record_storage* node) {
    if (!node->side_data) return;
    switch (node->signature) {
        case SIG_CD_TEXT: {
            record_text_info* info = static_cast<record_text_info*>(node->side_data);
            if (node->flags & RECORD_SIDE_OWNS_TEXT) delete[] info->text;
            delete info;
            break;
        }
        case 0x95:
        case SIG_CD_GRAPHIC:
            delete static_cast<record_position_info*>(node->side_data);
            break;
        case SIG_CD_TABLEBEGIN:
        case SIG_CD_NESTEDTABLEBEGIN:
            delete static_cast<record_table_info*>(node->side_data);
            break;
        case SIG_CD_TABLECELL:
        case SIG_CD_NESTEDTABLECELL:
            delete static_cast<record_cell_info*>(node->side_data);
            break;
        default:
            // Only the signatures above carry side data.
            break;
    }
    node->side_data = nullptr;
    node->flags = static_cast<WORD>(node->flags & ~RECORD_SIDE_OWNS_TEXT);
}

// Nodes of a list are carved from blocks of this size; a record larger than
// kLargestBlockNode gets a heap node of its own, so a block wastes little.
constexpr DWORD kNodeBlockSize = 64 * 1024 - 64;
constexpr DWORD kLargestBlockNode = 4096;
constexpr DWORD kNodeAlign = 8;

constexpr DWORD RoundedNode(DWORD size) { return (size + kNodeAlign - 1) & ~(kNodeAlign - 1); }

}  // namespace

struct record_node_block {
    record_node_block* next;
    DWORD used;  // bytes from the block's start, this header included
};

namespace {

constexpr DWORD kBlockHeader = RoundedNode(sizeof(record_node_block));

// Blocks of released lists kept for the next lists, up to kKeptBlocks: a
// list's blocks given back all at once would go to the system and come
// back as new pages, each cleared again, on every load of a large item.
// The last session to end frees them.
constexpr size_t kKeptBlocks = 64;

struct kept_blocks {
    std::mutex mutex;
    record_node_block* first = nullptr;
    size_t count = 0;
};

kept_blocks& Kept() {
    static kept_blocks* kept = new kept_blocks;
    return *kept;
}

void* TakeBlock() {
    kept_blocks& kept = Kept();
    {
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (record_node_block* block = kept.first) {
            kept.first = block->next;
            --kept.count;
            UnpoisonMemory(block, kNodeBlockSize);
            return block;
        }
    }
    return ::operator new(kNodeBlockSize, std::nothrow);
}

void FreeBlock(record_node_block* block) {
    UnpoisonMemory(block, kNodeBlockSize);
    ::operator delete(block);
}

void GiveBlock(record_node_block* block) {
    kept_blocks& kept = Kept();
    {
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (kept.count < kKeptBlocks) {
            block->next = kept.first;
            kept.first = block;
            ++kept.count;
            // A node used after its list was released is seen at once.
            PoisonMemory(reinterpret_cast<BYTE*>(block) + sizeof *block, kNodeBlockSize - sizeof *block);
            return;
        }
    }
    FreeBlock(block);
}

// Room for size bytes in the owner's newest block, or in a new one.
void* CarveFromBlocks(body_context* owner, DWORD size) {
    record_node_block* block = owner->node_blocks;
    if (!block || kNodeBlockSize - block->used < size) {
        void* raw = TakeBlock();
        if (!raw) return nullptr;
        block = new (raw) record_node_block{owner->node_blocks, kBlockHeader};
        owner->node_blocks = block;
    }
    void* memory = reinterpret_cast<BYTE*>(block) + block->used;
    block->used += size;
    return memory;
}

// Gives the owner's node blocks back; every node carved from them is gone.
void FreeListNodeBlocks(body_context* owner) {
    for (record_node_block* block = owner->node_blocks; block;) {
        record_node_block* next = block->next;
        GiveBlock(block);
        block = next;
    }
    owner->node_blocks = nullptr;
}

}  // namespace

size_t KeptNodeBlocks() {
    kept_blocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.mutex);
    return kept.count;
}

void ReleaseKeptNodeBlocks() {
    kept_blocks& kept = Kept();
    record_node_block* first;
    {
        std::lock_guard<std::mutex> guard(kept.mutex);
        first = kept.first;
        kept.first = nullptr;
        kept.count = 0;
    }
    while (record_node_block* block = first) {
        first = block->next;
        FreeBlock(block);
    }
}

void record_storage::CreateRecordData(WORD recordSignature, DWORD recordLength, DWORD size) {
    ++count;
    signature = recordSignature;
    length = recordLength;
    data = InlineArea(this);
    memset(data, 0, size);
    flags = static_cast<WORD>(flags | RECORD_OWNS_DATA);
}

void record_storage::InsertRecordAfter(record_storage* node) {
    if (!node) return;
    node->prev = this;
    node->next = next;
    if (next) next->prev = node;
    next = node;
}

void record_storage::InsertRecordBefore(record_storage* node) {
    if (!node) return;
    node->next = this;
    node->prev = prev;
    if (prev) prev->next = node;
    prev = node;
}

extern "C" {

STATUS GetBodyRecord(const BYTE* record, DWORD* length, WORD* type) {
    WORD first = WordAt(record);
    BYTE high = static_cast<BYTE>(first >> 8);
    if (high == 0x00) {
        *length = DwordAt(record + 2);
        *type = first;
    } else if (high == 0xFF) {
        *length = WordAt(record + 2);
        *type = first;
    } else {
        *length = high;
        *type = static_cast<WORD>(first & 0xFF);
    }
    return (*length == 0 || *type == 0) ? static_cast<STATUS>(STATUS_NOT_FOUND) : NOERROR;
}

STATUS GetBodyRecordChecked(const BYTE* record, DWORD bytesLeft, DWORD* length, WORD* type) {
    *length = 0;
    *type = 0;
    if (!record || bytesLeft < 2) return ERR_CD_TRUNCATED;
    WORD first = WordAt(record);
    // Type 0: the end of the records, however few bytes follow.
    if (first == 0) return STATUS_NOT_FOUND;
    DWORD header = HeaderSize(first);
    if (bytesLeft < header) return ERR_CD_TRUNCATED;
    STATUS status = GetBodyRecord(record, length, type);
    if (status != NOERROR) return status;
    if (*length < header) return ERR_CD_BAD_LENGTH;
    if (*length > bytesLeft) return ERR_CD_TRUNCATED;
    return NOERROR;
}

bool OnlyPaddingFollows(const BYTE* record, DWORD left) {
    const DWORD header = left >= 2 ? HeaderSize(WordAt(record)) : 2;
    for (DWORD i = header; i < left; ++i)
        if (record[i] != 0) return false;
    return true;
}

BYTE* RecordInlineData(record_storage* node) {
    return node ? reinterpret_cast<BYTE*>(node) + sizeof(record_storage) : nullptr;
}

record_storage* NewRecordStorage(DWORD inlineSize) {
    if (inlineSize > 0x7FFFFFFFu - sizeof(record_storage)) return nullptr;
    void* memory = ::operator new(sizeof(record_storage) + inlineSize, std::nothrow);
    if (!memory) return nullptr;
    memset(memory, 0, sizeof(record_storage) + inlineSize);
    return new (memory) record_storage();
}

record_storage* NewListRecord(body_context* owner, WORD signature, DWORD length) {
    if (length > 0x7FFFFFFFu - sizeof(record_storage) - kNodeAlign) return nullptr;
    const DWORD padded = length + (length & 1);
    const DWORD size = RoundedNode(static_cast<DWORD>(sizeof(record_storage)) + padded);
    const bool inBlock = owner && size <= kLargestBlockNode;
    void* memory = inBlock ? CarveFromBlocks(owner, size)
                           : ::operator new(sizeof(record_storage) + padded, std::nothrow);
    if (!memory) return nullptr;
    record_storage* node = new (memory) record_storage;
    node->signature = signature;
    node->length = length;
    node->count = 0;
    node->flags = static_cast<WORD>(inBlock ? RECORD_OWNS_DATA | RECORD_IN_BLOCK : RECORD_OWNS_DATA);
    node->data = InlineArea(node);
    node->side_data = nullptr;
    node->next = nullptr;
    node->prev = nullptr;
    if (length & 1) node->data[length] = 0;
    return node;
}

void FreeRecordStorage(record_storage* node) {
    if (!node) return;
    FreeSideData(node);
    if ((node->flags & RECORD_OWNS_DATA) && node->data != InlineArea(node)) delete[] node->data;
    if (node->flags & RECORD_IN_BLOCK) {
        // A freed node in a block stays mapped: let the sanitizer see a use.
        PoisonMemory(node, sizeof(record_storage));
        return;
    }
    ::operator delete(node);
}

void FreeListRecords(body_context* owner) {
    if (!owner) return;
    for (record_storage* node = owner->records; node;) {
        record_storage* next = node->next;
        // A node in a block with its data inline and no side data holds
        // nothing of its own: it goes with its block.
        if (!(node->flags & RECORD_IN_BLOCK) || node->side_data || node->data != InlineArea(node))
            FreeRecordStorage(node);
        node = next;
    }
    owner->records = nullptr;
    owner->last_record = nullptr;
    // A reader's place must not outlive the nodes.
    owner->current_record = nullptr;
    owner->text_position = 0;
    FreeListNodeBlocks(owner);
}

record_storage* GetNextCDRecord(body_context* context, record_storage* node) {
    if (!context) return nullptr;
    return node ? node->next : context->records;
}

record_storage* GetPreviousCDRecord(body_context* context, record_storage* node) {
    if (!context || !node) return nullptr;
    return node->prev;
}

STATUS AppendBodyRecord(body_context* context, record_storage* node) {
    if (!context || !node) return STATUS_BAD_ARGUMENT;
    record_storage* last = context->last_record;
    if (!last && context->records) {
        last = context->records;
        while (last->next) last = last->next;
    }
    if (last && last->count >= BODY_MAX_RECORDS) return ERR_ITEM_TOO_BIG;
    node->next = nullptr;
    node->prev = last;
    node->count = static_cast<WORD>(last ? last->count + 1 : 1);
    if (last)
        last->next = node;
    else
        context->records = node;
    context->last_record = node;
    return NOERROR;
}

}  // extern "C"
