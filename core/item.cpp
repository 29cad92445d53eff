/*
 * Builds, disconnects and tears down a rich text item, and converts its records through two lazily
 * made work buffers. The constructor gives the item its own copies of the option texts and then
 * joins the session's item list, which ReleaseNote later walks to find items borrowing the same
 * handles. Destructor, Disconnect and CleanupTraces share ReleaseWorkState and ReleaseNote, in
 * that order, because pending records refer to the note. A converted record stays in the item's
 * result buffer until the next conversion or until the work state is released.
 */
#include "core/item.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/body_context.h"
#include "core/database_access.h"
#include "core/font_table.h"
#include "core/item_internal.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/definition.h"

WORD global_client_preference = 0;

namespace {

const FONTID kDefaultFont = 0x0A000001;  // face 1, no attributes, colour 0, 10 points
const WORD kDefaultTableWidth = 8640;
const char kCodecTag[] = "rtitemi";

// Deletes the session's chunks on item.
void DeleteChunksOf(LSXLsiSession* session, const TarvoRTItem* item) {
    if (!session) return;
    // The walk holds the address of a link instead of a chunk, so after a deletion the same link
    // is read again and the freed chunk is not touched.
    TarvoRTChunk** link = &session->rtchunk_list;
    while (*link) {
        if ((*link)->item == item)
            delete *link;  // unlinks itself, so *link is now its successor
        else
            link = &(*link)->next;
    }
}

}  // namespace

// Null text becomes an empty string, so a null result means that malloc failed. The caller owns
// the copy and frees it with std::free.
char* OwnedText(const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        DOVRA_OUT_OF_MEMORY();
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

void SetOwnedText(char** field, const char* text) {
    // The copy is made before the old text is freed, so text may point into the field being
    // replaced. If memory runs out, the field becomes null.
    char* copy = OwnedText(text);
    std::free(*field);
    *field = copy;
}

void FreeOwnedText(char** field) {
    std::free(*field);
    *field = nullptr;
}

// A length above 65535 would wrap in the cast; names within ITEM_NAME_MAX fit.
WORD ItemNameLength(const char* name) { return name ? static_cast<WORD>(std::strlen(name)) : 0; }

TarvoRTItem::TarvoRTItem(LSXLsiSession* owner)
    : session(owner),
      next(nullptr),
      default_chunk(nullptr),
      server(nullptr),
      database(nullptr),
      item_name(nullptr),
      db_handle(NULLHANDLE),
      note_id(0),
      note_handle(NULLHANDLE),
      ActionHotspotFont(OwnedText("DARKGREEN +UNDERLINE")),
      AutoDecrypt(1),
      AutoMergeText(0),
      AutoSave(0),
      CacheRecords(0),
      CacheLinkMatching(1),
      ImportNativeImages(0),
      URLFont(OwnedText("BLUE +UNDERLINE")),
      HyperlinkFont(OwnedText("BLUE +UNDERLINE")),
      HighlightFont(OwnedText("RED +BOLD")),
      PermanentPenFont(OwnedText("BLUE +BOLD")),
      PopUpFont(OwnedText("Highlight")),
      PermanentPen(0),
      ImportExportFile(OwnedText("default.cd")),
      SuppressMessages(0),
      default_font(kDefaultFont),
      DefaultTableWidth(kDefaultTableWidth),
      IsConnected(0),
      Modified(0),
      last_status(0),
      extended_error(0),
      attachment_key{},
      internal(new (std::nothrow) _internal_RTITEM()) {
    // Both globals are process-wide: making an item changes them for the items that already exist
    // too.
    GlobalSuppressMessages = SuppressMessages;
    global_client_preference = 1;
    if (internal) {
        internal->cdtext_template.Header.Signature = SIG_CD_TEXT;
        internal->cdtext_template.Header.Length = sizeof(CDTEXT);
        internal->cdtext_template.FontID = default_font;
        // Taken after signature, length and font are set, so both templates start out equal.
        internal->cdtext_template_copy = internal->cdtext_template;
        internal->ClientPreference = 1;
        internal->large_paragraph_switch = 1;
        ResetFaceTable(internal);
    } else {
        DOVRA_OUT_OF_MEMORY();
    }
    // Joining comes last: whoever walks the session's list then meets an item whose fields are
    // set, though internal may still be null.
    if (session) session->AddToRTITEMList(this);
}

TarvoRTItem::~TarvoRTItem() {
    FreeOwnedText(&server);
    FreeOwnedText(&database);
    FreeOwnedText(&item_name);
    ReleaseWorkState();
    if (internal) internal->face_count = BUILTIN_FACE_COUNT;
    for (char** text : {&ActionHotspotFont, &URLFont, &HyperlinkFont, &HighlightFont, &PermanentPenFont, &PopUpFont,
                        &ImportExportFile})
        FreeOwnedText(text);
    // Runs while internal still exists, because the borrowed flag lives there. With internal gone,
    // borrowed handles would count as owned and be closed under their holder.
    ReleaseNote();
    // The default chunk clears default_chunk itself when deleted.
    delete default_chunk;
    // Sweeps up the chunks that remain on this item once the default chunk is gone.
    DeleteChunksOf(session, this);
    delete internal;
    internal = nullptr;
    if (session) session->RemoveFromRTITEMList(this);
}

// Pending and output records, codec buffers and style mappings.
void TarvoRTItem::ReleaseWorkState() {
    // Pending edits are dropped here, not written; a caller that wants them kept must Commit
    // first.
    if (!internal) return;
    ClearStyleMappings(0);
    ClearStyleMappings(1);
    // CodecBuffer makes no buffers without a session, so skipping this step leaves nothing behind.
    if (session) {
        if (internal->codec_result) POOL_FREE(session, internal->codec_result);
        if (internal->codec_copy) POOL_FREE(session, internal->codec_copy);
    }
    // Nulled so that a second call frees nothing and CodecBuffer makes fresh blocks when the item
    // is used again.
    internal->codec_result = internal->codec_copy = nullptr;
    internal->codec_result_made = internal->codec_copy_made = 0;
    DeleteBodyContext(session, internal->pending);
    DeleteBodyContext(session, internal->output);
    internal->pending = internal->output = nullptr;
}

// Closes the note and database unless they are borrowed; items that borrow
// them from this one are disconnected first, so none keeps a dead handle.
void TarvoRTItem::ReleaseNote() {
    bool borrowed = internal && internal->borrowed;
    // If A owns a note and B borrows it, releasing A calls B's CleanupTraces. B's own ReleaseNote
    // then sees its borrowed flag and just clears its handles, so the note is closed once, by A.
    // CleanupTraces keeps the item object, so the walk can go on from B.
    if (note_handle && !borrowed) {
        if (session)
            for (TarvoRTItem* other = session->rtitem_list; other; other = other->next)
                if (other != this && other->internal && other->internal->borrowed &&
                    other->note_handle == note_handle && other->db_handle == db_handle)
                    other->CleanupTraces();
        NSFNoteClose(note_handle);
    }
    if (db_handle && !borrowed) NSFDbClose(db_handle);
    note_handle = NULLHANDLE;
    db_handle = NULLHANDLE;
    // Reset after the tests above have used it, so handles opened by a later connect count as
    // owned.
    if (internal) internal->borrowed = 0;
}

// Back to the unconnected state before a new connect: nothing of the old
// note, records or names survives.
void TarvoRTItem::Disconnect() {
    IsConnected = 0;
    ReleaseWorkState();
    ReleaseNote();
    FreeOwnedText(&server);
    FreeOwnedText(&database);
    FreeOwnedText(&item_name);
    // Unlike CleanupTraces, this leaves the chunks alone and puts the mode flags and face table
    // back to their starting state for the next connect.
    if (internal) {
        internal->item_mode = 0;
        internal->design_element = 0;
        internal->image_data = 0;
        internal->pending_merge = 0;
        ResetFaceTable(internal);
    }
}

void TarvoRTItem::CleanupTraces() {
    IsConnected = 0;
    FreeOwnedText(&server);
    FreeOwnedText(&database);
    ReleaseWorkState();
    FreeOwnedText(&item_name);
    ReleaseNote();

    // The default chunk outlives the cleanup as an empty object. Setting its item to null makes
    // DeleteChunksOf below pass it by, and makes a second CleanupTraces skip this block.
    if (default_chunk && default_chunk->item == this) {
        TarvoRTChunk* chunk = default_chunk;
        chunk->item = nullptr;
        if (chunk->internal) {
            FreeDefinitionSteps(chunk->internal->steps);
            chunk->internal->steps = nullptr;
            FreeChunkFieldBuffers(chunk->internal);
            // Cleared, since the chunk's destructor frees it too.
            std::free(chunk->internal->owned_block);
            chunk->internal->owned_block = nullptr;
        }
        std::free(chunk->definition);
        chunk->definition = nullptr;
        std::free(chunk->unzoomed_definition);
        chunk->unzoomed_definition = nullptr;
        // Event slots are numbered from 1, so the last one is CHUNK_EVENT_SLOTS itself.
        for (WORD slot = 1; slot <= CHUNK_EVENT_SLOTS; ++slot) chunk->CleanupEventRetString(slot);
    }
    DeleteChunksOf(session, this);
}

// Zero picks the result buffer, other values the copy buffer. The block is made on first use and
// kept for later conversions; the result is null without a session or private state, or when the
// allocation fails.
char* TarvoRTItem::CodecBuffer(int which) {
    if (!internal || !session) return nullptr;
    char** buffer = which ? &internal->codec_copy : &internal->codec_result;
    WORD* made = which ? &internal->codec_copy_made : &internal->codec_result_made;
    if (!*buffer) {
        *buffer = static_cast<char*>(TarvoAllocatePtr(session, __LINE__, kCodecTag, ITEM_CODEC_BUFFER_SIZE, 0));
        *made = *buffer ? 1 : 0;
    }
    return *buffer;
}

WORD TarvoRTItem::CanonicalLength(WORD signature, WORD recordLength) {
    return codec::CanonicalLength(signature, recordLength);
}

WORD TarvoRTItem::NonCanonicalLength(WORD signature, WORD recordLength) {
    return codec::NonCanonicalLength(signature, recordLength);
}

// A record handed back from the result buffer (a caller converting what the
// last call gave it) is first moved to the copy buffer: the conversion must
// not write over what it reads.
const char* TarvoRTItem::CodecInput(const char* record, DWORD length) {
    char* result = CodecBuffer(0);
    if (!result) return nullptr;
    // Addresses are compared as integers because ordering pointers into unrelated blocks has no
    // defined result in C++.
    uintptr_t start = reinterpret_cast<uintptr_t>(record);
    uintptr_t buffer = reinterpret_cast<uintptr_t>(result);
    // Tests for overlap of two half-open ranges. With the buffer at 1000, a 4-byte record at 996
    // ends at 1000 and is read in place; one at 998 ends at 1002, reaches into the buffer and is
    // copied first.
    bool inResult = start + length > buffer && start < buffer + ITEM_CODEC_BUFFER_SIZE;
    if (!inResult) return record;
    char* copy = CodecBuffer(1);
    if (!copy) return nullptr;
    std::memmove(copy, record, length);
    return copy;
}

// On entry length holds the record's size, and the codec gets the same pointer. The returned text
// belongs to the item and must not be freed by the caller.
char* TarvoRTItem::ConvertFromCanonicalData(const char* record, WORD signature, DWORD* length) {
    if (!record || !length || *length > codec::kMaxRecordLength) return nullptr;
    const char* input = CodecInput(record, *length);
    if (!input) return nullptr;
    char* result = CodecBuffer(0);
    return codec::ConvertFromCanonicalData(input, signature, length, result, ITEM_CODEC_BUFFER_SIZE) == NOERROR
               ? result
               : nullptr;
}

char* TarvoRTItem::ConvertToCanonicalData(const char* record, WORD signature, DWORD* length) {
    if (!record || !length || *length > codec::kMaxRecordLength) return nullptr;
    // Both buffers are made on the writing side, whether or not the copy is
    // needed this time.
    if (!CodecBuffer(0) || !CodecBuffer(1)) return nullptr;
    // Chosen before the codec writes: a record lying in the result buffer is read from the copy
    // buffer instead.
    const char* input = CodecInput(record, *length);
    if (!input) return nullptr;
    char* result = CodecBuffer(0);
    return codec::ConvertToCanonicalData(input, signature, length, result, ITEM_CODEC_BUFFER_SIZE) == NOERROR
               ? result
               : nullptr;
}
