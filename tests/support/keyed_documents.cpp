/*
 * Creates the notes, stores them with a single call and then collects their ids. The handles all
 * stay open until that call has run, so memory use grows with the count.
 */
#include "tests/support/keyed_documents.h"

#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"

std::vector<NOTEID> StoreKeyedDocuments(DBHANDLE db, size_t count, const char* key) {
    std::vector<NOTEHANDLE> notes(count);
    for (NOTEHANDLE& note : notes) {
        EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
        EXPECT_EQ(NSFItemSetText(note, "Key", key, 0xFFFF), NOERROR);
    }
    EXPECT_EQ(PlatformTestStoreDocuments(notes.data(), static_cast<DWORD>(count)), NOERROR);
    std::vector<NOTEID> ids;
    for (NOTEHANDLE note : notes) {
        NOTEID id = 0;
        // The id is read after the store and before the handle is closed.
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        ids.push_back(id);
        NSFNoteClose(note);
    }
    return ids;
}
