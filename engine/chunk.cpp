/*
 * Builds and takes down chunks together with the internal record each one owns. The constructor
 * makes the record and enters the chunk in the session's list; the destructor frees what the
 * record holds, then the record, and leaves the list last. Field buffers are not made here by the
 * constructor but by a separate call to AllocateChunkFieldBuffers.
 */
#include "engine/chunk.h"

#include <cstdlib>
#include <new>

#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/strings.h"
#include "engine/chunk_access.h"
#include "engine/definition.h"
#include "platform/memory.h"

// The pointers and handles start null because the free functions test them, and a chunk may go
// before any of them was filled.
_internal_RTCHUNK::_internal_RTCHUNK()
    : tag(RTCHUNK_TAG),
      repeat_pass(0),
      steps(nullptr),
      owned_text(nullptr),
      owned_block(nullptr),
      field_handles{},
      field_buffers{},
      mime_images(nullptr),
      generation_context(nullptr),
      simple_definition(0),
      ActOnText(nullptr),
      QueryLinkData(nullptr),
      sort_entry_count(0),
      sort_entries(nullptr),
      style_sheet_text(nullptr),
      style_sheet_length(0),
      rendered_longest_line(0) {}

// Everything else the chunk frees before it deletes the record.
_internal_RTCHUNK::~_internal_RTCHUNK() {
    FreeMimeImages(mime_images);
    mime_images = nullptr;
    tag = 0;
}

// Takes a whole list, and null is an empty one. Nodes must come from new and their data and
// content id from malloc. The caller's pointer is left as it was, so the caller has to clear it.
void FreeMimeImages(mime_image_node* images) {
    while (images) {
        mime_image_node* following = images->next;
        std::free(images->data);
        std::free(images->content_id);
        delete images;
        images = following;
    }
}

void AllocateChunkFieldBuffers(_internal_RTCHUNK* internal) {
    if (!internal) return;
    // Releases buffers from an earlier call first, which would otherwise be lost when the slots
    // are overwritten.
    FreeChunkFieldBuffers(internal);
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
        DHANDLE handle = NULLHANDLE;
        if (OSMemAlloc(CHUNK_FIELD_BUFFER_TYPE, CHUNK_FIELD_BUFFER_SIZE, &handle) != NOERROR || !handle) continue;
        BYTE* buffer = static_cast<BYTE*>(OSLockObject(handle));
        if (!buffer) {
            OSMemFree(handle);
            continue;
        }
        // Stored only after the lock succeeded, so a slot has both handle and buffer or neither. A
        // failed slot is skipped without a report, so users must test it for null.
        internal->field_handles[i] = handle;
        internal->field_buffers[i] = buffer;
    }
}

void FreeChunkFieldBuffers(_internal_RTCHUNK* internal) {
    if (!internal) return;
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
        if (internal->field_handles[i]) {
            // A locked object has to be unlocked before its handle is freed; clearing the slot
            // afterwards makes a second call harmless.
            if (internal->field_buffers[i]) OSUnlockObject(internal->field_handles[i]);
            OSMemFree(internal->field_handles[i]);
        }
        internal->field_handles[i] = NULLHANDLE;
        internal->field_buffers[i] = nullptr;
    }
}

void FreeChunkSortEntries(LSXLsiSession* session, _internal_RTCHUNK* internal) {
    if (!internal) return;
    if (internal->sort_entries) {
        // The keys go first, since they can be reached only through the array.
        for (DWORD i = 0; i < internal->sort_entry_count; ++i) TarvoDeallocatePtr(session, internal->sort_entries[i].key);
        TarvoDeallocatePtr(session, internal->sort_entries);
    }
    internal->sort_entries = nullptr;
    internal->sort_entry_count = 0;
}

TarvoRTChunk::TarvoRTChunk(LSXLsiSession* owner, TarvoRTItem* ofItem)
    : session(owner),
      item(ofItem),
      next(nullptr),
      definition(nullptr),
      unzoomed_definition(nullptr),
      target_type(0),
      last_error(0),
      extended_error(0),
      AccentSensitive(1),
      CaseSensitive(0),
      RegularExpression(0),
      SearchWordBoundaries(0),
      SetImpliedProperties(0),
      TextWildcards(0),
      insert_side(CHUNK_INSERT_AFTER),
      working_word(0),
      event_data_kind(0),
      event_slots{},
      internal(new (std::nothrow) _internal_RTCHUNK()) {
    // The allocation does not throw, so internal can be null here; the destructor tests it for
    // that reason.
    if (!internal) DOVRA_OUT_OF_MEMORY();
    if (session) session->AddToRTCHUNKList(this);
    InstallChunkAccessHooks();
}

// The item and the session must outlive the chunk: both are read here, the session up to the last
// line.
TarvoRTChunk::~TarvoRTChunk() {
    // Never leave the item pointing at a deleted default chunk.
    if (item && item->default_chunk == this) item->default_chunk = nullptr;
    // A default chunk that its item detached still has the item's pointer.
    if (session)
        for (TarvoRTItem* other = session->rtitem_list; other; other = other->next)
            if (other->default_chunk == this) other->default_chunk = nullptr;
    if (internal) {
        FreeDefinitionSteps(internal->steps);
        internal->steps = nullptr;
        // The item's clean-up may have freed it already; it clears the
        // pointer when it does.
        std::free(internal->owned_block);
        internal->owned_block = nullptr;
    }
    std::free(definition);
    definition = nullptr;
    std::free(unzoomed_definition);
    unzoomed_definition = nullptr;
    if (internal) {
        std::free(internal->owned_text);
        internal->owned_text = nullptr;
        // Needs the session that allocated the entries and has to come before the record is
        // deleted, as the array and its count are kept there.
        FreeChunkSortEntries(session, internal);
        FreeChunkFieldBuffers(internal);
    }
    // Taken by reference so that the slot itself is cleared, not a copy of its pointer.
    for (char*& slot : event_slots) {
        std::free(slot);
        slot = nullptr;
    }
    delete internal;
    internal = nullptr;
    if (session) session->RemoveFromRTCHUNKList(this);
}
