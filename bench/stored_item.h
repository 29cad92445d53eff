// The item a benchmark works on: a new note of the database whose Body
// holds the values, the item connected to it and a chunk of it.
#ifndef BENCH_STORED_ITEM_H
#define BENCH_STORED_ITEM_H

#include <memory>
#include <vector>

#include "bench/body_values.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"

class StoredItem {
public:
    // session: the one the item works in (a caller's keeps its caches
    // across items); null for one of the item's own.
    StoredItem(DBHANDLE db, const std::vector<Bytes>& values, const char* definition,
               LSXLsiSession* session = nullptr);
    virtual ~StoredItem();
    StoredItem(const StoredItem&) = delete;
    StoredItem& operator=(const StoredItem&) = delete;

    // False when a step of making it failed (or, in a benchmark's own
    // action, a later one).
    bool ok() const { return ok_; }
    NOTEHANDLE note() const { return note_; }
    TarvoRTItem* item() const { return item_; }
    TarvoRTChunk* chunk() const { return chunk_; }
    LSXLsiSession* session() const { return session_; }

protected:
    bool ok_ = false;
    NOTEHANDLE note_ = NULLHANDLE;
    TarvoRTItem* item_ = nullptr;
    TarvoRTChunk* chunk_ = nullptr;

private:
    std::unique_ptr<LSXLsiSession> own_;
    LSXLsiSession* session_;
};

#endif
