/*
 * Creates a note, appends the values, connects an item and defines a chunk; a failure skips the
 * later steps, though item_ is still allocated.
 */
#include "bench/stored_item.h"

StoredItem::StoredItem(DBHANDLE db, const std::vector<Bytes>& values, const char* definition,
                       LSXLsiSession* session)
    : own_(session ? nullptr : new LSXLsiSession), session_(session ? session : own_.get()) {
    ok_ = NSFNoteCreate(db, &note_) == NOERROR;
    for (const Bytes& value : values)
        ok_ = ok_ && NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                   static_cast<DWORD>(value.size())) == NOERROR;
    item_ = new TarvoRTItem(session_);
    ok_ = ok_ && item_->ConnectBackend(note_, "Body", 0) == NOERROR;
    chunk_ = ok_ ? item_->DefineChunk(definition) : nullptr;
    ok_ = ok_ && chunk_;
}

StoredItem::~StoredItem() {
    // own_ is destroyed after this body, so the session outlasts the chunk and item.
    delete chunk_;
    delete item_;
    if (note_) NSFNoteClose(note_);
}
