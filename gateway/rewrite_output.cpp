// The output side of the doc-link rewrite: the new values of the field,
// the records written into them, and the reserve that holds a hotspot's
// records back until it is known whether they carry a link.
#include <string.h>

#include "core/little_endian.h"
#include "core/status.h"
#include "gateway/allocator.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

constexpr WORD kMemoryType = 0x8000;
constexpr WORD kTextSignature = 0xFF85;
constexpr WORD kHotspotBeginSignature = 0xFFAD;
// A one-byte signature with the record's length in the byte after it. The two word signatures
// above are followed by a length word instead.
constexpr BYTE kHotspotEndSignature = 0xAE;
constexpr DWORD kTextFixedLength = 8;      // word header and FONTID
constexpr DWORD kHotspotFixedLength = 12;  // word header, type, flags, data length
constexpr WORD kUrlHotspotType = 11;
constexpr DWORD kUrlHotspotFlags = 0x1008;
// Face 1, then attributes, colour, 10 points.
constexpr BYTE kPlainFont[4] = {1, 0, 0, 10};
constexpr BYTE kLinkFont[4] = {1, 4, 4, 10};

// Logs the line and answers out of memory whatever went wrong, so a record over a size limit gives
// callers the same status as a failed allocation.
STATUS Fail(const char* line) {
    AddInLogMessageText("%s", 0, line);
    return STATUS_OUT_OF_MEMORY;
}

// A record built in a block of the gateway allocator, copied to the output
// and the block handed back at once.
class RecordBuffer {
public:
    RecordBuffer(zn_context* ctx, DWORD length) : ctx_(ctx), block_(ZN_ALLOCATE(ctx, length)) {}
    ~RecordBuffer() {
        if (block_) TarvoZNDeallocate(ctx_, block_);
    }
    // Not copyable: two owners would hand the same block back twice.
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    // Null both when no block was given and when the block has no locked address, so callers need
    // one test.
    BYTE* bytes() const { return block_ ? static_cast<BYTE*>(block_->locked) : nullptr; }

private:
    zn_context* ctx_;
    tarvo_zn_allocation* block_;
};

}  // namespace

// Closes the value being written, then links an empty one at the end of the list and leaves it
// locked for writing. On failure the caller stops; whatever was obtained stays reachable from the
// list for ReleaseBodyItemsZN.
STATUS CreateBodyItemZN(zn_rewrite_state* state) {
    bool firstItem = state->first == nullptr;
    StoreBodyItemZN(state);
    tarvo_zn_allocation* block = ZN_ALLOCATE(state->context, sizeof(zn_body_item));
    if (!block || !block->locked)
        return Fail(firstItem ? "ZarnLinks: Memory could not be allocated at CDR1190"
                              : "ZarnLinks: Memory could not be allocated at CDR1224");
    zn_body_item* item = static_cast<zn_body_item*>(block->locked);
    memset(item, 0, sizeof *item);
    item->capacity = ZN_BODY_ITEM_CAPACITY;
    // Linked first, so that a release frees it whatever happens below.
    if (state->current)
        state->current->next = item;
    else
        state->first = item;
    state->current = item;

    if (OSMemAlloc(kMemoryType, ZN_BODY_ITEM_CAPACITY, &item->memory) != NOERROR) {
        item->memory = NULLHANDLE;
        return Fail("ZarnLinks: Memory could not be allocated at CDR1249");
    }
    // Set before the lock is tried: if locking fails, the release frees the memory without
    // unlocking it.
    item->state = ZN_ITEM_ALLOCATED;
    item->base = static_cast<BYTE*>(OSLockObject(item->memory));
    if (!item->base) return Fail("ZarnLinks: Memory could not be locked at CDR1266");
    item->state = ZN_ITEM_LOCKED;
    // A value starts with its type word, so records begin at offset 2 and have the capacity less 2
    // to share.
    PutWord(item->base, TYPE_COMPOSITE);
    item->write = item->base + 2;
    return NOERROR;
}

// Does nothing unless the current value is locked, so a second call, or one before there is a
// value, is harmless.
void StoreBodyItemZN(zn_rewrite_state* state) {
    zn_body_item* item = state->current;
    if (!item || item->state != ZN_ITEM_LOCKED) return;
    item->value.pool = item->memory;
    item->value.block = 0;
    // Taken while both pointers are still set. The type word counts: one 10-byte record gives a
    // length of 12.
    item->length = static_cast<DWORD>(item->write - item->base);
    OSUnlockObject(item->memory);
    item->base = item->write = nullptr;
    item->state = ZN_ITEM_STORED;
}

// Replaces the field in the note. The old item goes first, as the new values bear the same name;
// they are then appended in list order, which keeps the records in sequence. A failure midway
// leaves the note with only the values appended so far.
STATUS AppendBodyItemsZN(zn_rewrite_state* state, const char* field) {
    StoreBodyItemZN(state);
    WORD nameLength = static_cast<WORD>(strlen(field));
    STATUS status = NSFItemDelete(state->note, field, nameLength);
    if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    for (zn_body_item* item = state->first; item && status == NOERROR; item = item->next) {
        if (item->state != ZN_ITEM_STORED) continue;
        status = NSFItemAppendByBLOCKID(state->note, 0, field, nameLength, item->value, item->length, nullptr);
        // Marked only on success: a value that was not appended stays stored, and the release
        // still frees it.
        if (status == NOERROR) item->state = ZN_ITEM_APPENDED;
    }
    return status;
}

void ReleaseBodyItemsZN(zn_rewrite_state* state) {
    zn_body_item* item = state->first;
    while (item) {
        // Read before the block that holds the item is given back.
        zn_body_item* next = item->next;
        switch (item->state) {
            case ZN_ITEM_LOCKED:
                OSUnlockObject(item->memory);
                OSMemFree(item->memory);
                break;
            case ZN_ITEM_ALLOCATED:
            case ZN_ITEM_STORED:
                OSMemFree(item->memory);
                break;
            default:  // none, or the note's own value now
                break;
        }
        TarvoZNDeallocatePtr(state->context, item);
        item = next;
    }
    // With the list empty, the next CreateBodyItemZN starts a new one.
    state->first = state->current = nullptr;
}

// Writes the bytes at the end of the current value, padded to an even length: 13 bytes take 14,
// the last one zero. They are never split; if they do not fit in what is left, a new value is
// begun.
STATUS CopyCDUpdatedZN(const void* record, DWORD length, zn_rewrite_state* state) {
    DWORD padded = length + (length & 1);
    // Checked first, because what exceeds an empty value would not fit in a new one either.
    if (padded > ZN_BODY_ITEM_CAPACITY - 2)
        return Fail("ZarnLinks: Record would exceed total allocated spaced at CDR1385");
    zn_body_item* item = state->current;
    if (!item || item->state != ZN_ITEM_LOCKED ||
        padded > item->capacity - static_cast<DWORD>(item->write - item->base)) {
        STATUS status = CreateBodyItemZN(state);
        if (status != NOERROR) {
            AddInLogMessageText("%s", 0, "ZarnLinks: Memory could not be created at CDR1396");
            return status;
        }
        item = state->current;
    }
    memcpy(item->write, record, length);
    if (length & 1) item->write[length] = 0;
    item->write += padded;
    return NOERROR;
}

STATUS GenerateCDTextZN(const char* text, zn_rewrite_state* state, WORD zeros, BOOL link_style) {
    DWORD textLength = static_cast<DWORD>(strlen(text));
    DWORD length = kTextFixedLength + textLength + zeros;
    if (length > ZN_MAX_BLOCK_SIZE)
        return Fail("ZarnLinks: Record would exceed total allocated spaced at CDR1470");
    RecordBuffer buffer(state->context, length);
    BYTE* record = buffer.bytes();
    if (!record) return Fail("ZarnLinks: Memory could not be allocated at CDR1476");
    PutWord(record, kTextSignature);
    PutWord(record + 2, static_cast<WORD>(length));
    memcpy(record + 4, link_style ? kLinkFont : kPlainFont, 4);
    memcpy(record + kTextFixedLength, text, textLength);
    memset(record + kTextFixedLength + textLength, 0, zeros);
    return CopyCDUpdatedZN(record, length, state);
}

// Writes five records in order: empty plain text, hotspot begin with the URL, the link text in the
// link font, hotspot end, empty plain text. A failure part way leaves the earlier ones in the
// output.
STATUS GenerateURLHotspotZN(const char* text, const char* url, zn_rewrite_state* state) {
    DWORD urlLength = static_cast<DWORD>(strlen(url));
    // For a URL of 20 bytes the record is 12 + 20 + 3 = 35 bytes long, and the copy pads it to 36.
    DWORD length = kHotspotFixedLength + urlLength + 3;
    if (length > ZN_MAX_BLOCK_SIZE)
        return Fail("ZarnLinks: Record would exceed total allocated spaced at CDR1520");
    STATUS status = GenerateCDTextZN("", state, 0, FALSE);
    if (status != NOERROR) return status;
    {
        RecordBuffer buffer(state->context, length);
        BYTE* record = buffer.bytes();
        if (!record) return Fail("ZarnLinks: Memory could not be allocated at CDR1528");
        PutWord(record, kHotspotBeginSignature);
        PutWord(record + 2, static_cast<WORD>(length));
        PutWord(record + 4, kUrlHotspotType);
        PutDword(record + 6, kUrlHotspotFlags);
        // Counts the URL and one terminating zero, 21 for a URL of 20 bytes; the other two zeros
        // lie outside the data length.
        PutWord(record + 10, static_cast<WORD>(urlLength + 1));
        memcpy(record + kHotspotFixedLength, url, urlLength);
        memset(record + kHotspotFixedLength + urlLength, 0, 3);
        status = CopyCDUpdatedZN(record, length, state);
        if (status != NOERROR) return status;
    }
    status = GenerateCDTextZN(text, state, 0, TRUE);
    if (status != NOERROR) return status;
    const BYTE end[2] = {kHotspotEndSignature, 2};
    status = CopyCDUpdatedZN(end, sizeof end, state);
    if (status != NOERROR) return status;
    return GenerateCDTextZN("", state, 0, FALSE);
}

// Adds a record behind those already held, padded as in the output so that the reserve can later
// be copied in one piece. A record that does not fit leaves the reserve unchanged.
STATUS StoreCDInReserve(const void* record, DWORD length, WORD signature, zn_rewrite_state* state) {
    DWORD padded = length + (length & 1);
    // The strict bound keeps the held length below the reserve's size, so this subtraction cannot
    // wrap.
    if (padded >= ZN_RESERVE_SIZE - state->reserve_length)
        return Fail("ZarnLinks: Memory could not be stored at CDR1602");
    if (state->reserve_length == 0) state->first_reserved_signature = signature;
    BYTE* at = state->reserve + state->reserve_length;
    memcpy(at, record, length);
    if (length & 1) at[length] = 0;
    state->reserve_length += padded;
    return NOERROR;
}

// Writes the held records as a single run, so they land together in one value.
STATUS RestoreCDFromReserve(zn_rewrite_state* state) {
    STATUS status = NOERROR;
    if (state->reserve_length) status = CopyCDUpdatedZN(state->reserve, state->reserve_length, state);
    // Emptied even when the copy failed: the held records are then gone, and only the status tells
    // the caller.
    state->reserve_length = 0;
    state->first_reserved_signature = 0;
    state->link_data_held = 0;
    return status;
}
