/*
 * Builds single test notes in a database. The public functions each create a note, set its items
 * and pass it to Store, which saves it, closes it and gives back its note id. An id of 0 means the
 * note could not be created or saved.
 */
#include "tests/support/match_documents.h"

#include "platform/database.h"
#include "tests/support/cd_bytes.h"

namespace {

// Takes over the note: it is closed whether or not the update succeeds, so a caller must not use
// the handle afterwards. The id is read only after a successful update.
NOTEID Store(NOTEHANDLE note) {
    NOTEID id = 0;
    if (NSFNoteUpdate(note, 0) == NOERROR) NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
}

}  // namespace

NOTEID StoreMatchDocument(DBHANDLE db, const char* field, const std::vector<std::string>& entries,
                          const std::vector<std::pair<std::string, std::string>>& texts) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return 0;
    // One entry becomes a plain text item, two or more a text list grown entry by entry. With no
    // entries the loop adds nothing, so the note is stored without the field.
    if (entries.size() == 1) {
        NSFItemSetText(note, field, entries[0].c_str(), static_cast<WORD>(entries[0].size()));
    } else {
        for (const std::string& entry : entries)
            NSFItemAppendTextList(note, field, entry.c_str(), static_cast<WORD>(entry.size()), TRUE);
    }
    for (const auto& text : texts)
        NSFItemSetText(note, text.first.c_str(), text.second.c_str(), static_cast<WORD>(text.second.size()));
    return Store(note);
}

NOTEID StoreNumberDocument(DBHANDLE db, const char* field, double value) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return 0;
    NSFItemSetNumber(note, field, &value);
    return Store(note);
}

NOTEID StoreRichTextDocument(DBHANDLE db, const char* keywordField, const char* keyword, const char* item,
                             const std::vector<std::vector<unsigned char>>& records) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return 0;
    NSFItemSetText(note, keywordField, keyword, static_cast<WORD>(std::string(keyword).size()));
    cdbytes::Bytes value;
    for (const cdbytes::Bytes& record : records) cdbytes::AppendRecord(value, record);
    NSFItemAppend(note, 0, item, static_cast<WORD>(std::string(item).size()), TYPE_COMPOSITE, value.data(),
                  static_cast<DWORD>(value.size()));
    return Store(note);
}
