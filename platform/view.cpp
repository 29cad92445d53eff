// What a view shows: its definition read from the view note, and its
// entries computed from the documents in one read transaction, each
// document read once whatever the view's formulas need of it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/timedate.h"
#include "platform/view_internal.h"

namespace views {
namespace {

// Item names are at most 256 bytes.
const WORD kItemNameBuffer = 257;

// Reads 8 bytes, which the caller must have checked. They are copied because p need not be aligned
// for a double. %g keeps six significant digits, so 1234567 becomes 1.23457e+06.
std::string NumberText(const unsigned char* p) {
    double number;
    std::memcpy(&number, p, sizeof number);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%g", number);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// Reads 8 bytes, the ticks first and then the day word. The text is in the current zone, so the
// same document can get another key when the zone changes. A value that cannot be converted gives
// an empty text.
std::string TimeText(const unsigned char* p) {
    TIMEDATE time = {{nsf::GetDword(p), nsf::GetDword(p + 4)}};
    char text[80];
    WORD length = 0;
    if (ConvertTIMEDATEToText(nullptr, nullptr, &time, text, sizeof text, &length) != NOERROR) return std::string();
    return std::string(text, length);
}

// The first entry of a typed value (type word first) as text; empty for
// a value without entries, of another type, or damaged.
std::string KeyText(const unsigned char* value, DWORD length) {
    if (!value || length < 2) return std::string();
    const unsigned char* body = value + 2;
    DWORD size = length - 2;
    switch (nsf::GetWord(value)) {
    case TYPE_TEXT:
        return std::string(reinterpret_cast<const char*>(body), size);
    case TYPE_TEXT_LIST: {
        if (size < 2) return std::string();
        DWORD count = nsf::GetWord(body);
        DWORD offset = 2 + 2 * count;
        // The whole length table must fit before a length is read. For "ab" and "c", size is 9 and
        // offset 2 + 4 = 6; the first length, 2, fits in the 3 bytes left, so the key is "ab".
        if (count == 0 || offset > size) return std::string();
        DWORD entry = nsf::GetWord(body + 2);
        if (entry > size - offset) return std::string();
        return std::string(reinterpret_cast<const char*>(body + offset), entry);
    }
    case TYPE_NUMBER:
        return size >= 8 ? NumberText(body) : std::string();
    case TYPE_TIME:
        return size >= 8 ? TimeText(body) : std::string();
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE:
        // A list count and a range count, then the list's entries.
        if (size < 12 || nsf::GetWord(body) == 0) return std::string();
        // The two counts take 4 bytes and a number or a time 8, which is why at least 12 were
        // asked for. A value with ranges but no list entries gives an empty key.
        return nsf::GetWord(value) == TYPE_NUMBER_RANGE ? NumberText(body + 4) : TimeText(body + 4);
    default:
        return std::string();
    }
}

// A formula item's compiled bytes; the item must be a formula, and a
// compiled one of ours.
STATUS ReadFormula(NOTEHANDLE note, const char* name, std::vector<unsigned char>* compiled) {
    BLOCKID value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &type, &value, &length);
    // A missing item is no error: compiled is left as it was, and an empty one later means that
    // there is no formula.
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    if (type != TYPE_FORMULA || length < 2) return ERR_FORMULA_NOT_COMPILED;
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    if (!p) return ERR_BAD_HANDLE;
    // The value starts with its type word, so the compiled formula starts 2 bytes in. A length of
    // 0 means the bytes are not a compiled formula. The bytes are copied before the unlock,
    // because p may not be used after it.
    WORD compiledLength = NSFFormulaCompiledLength(p + 2, length - 2);
    if (compiledLength) compiled->assign(p + 2, p + 2 + compiledLength);
    OSUnlockBlock(value);
    return compiledLength ? NOERROR : ERR_FORMULA_NOT_COMPILED;
}

// Stops a computation when it goes.
class Computation {
public:
    Computation() = default;
    // Ends the computation on every way out of ReadDocuments, early returns included.
    ~Computation() {
        if (handle_) NSFComputeStop(handle_);
    }
    // A copy would hold the same handle and stop it a second time.
    Computation(const Computation&) = delete;
    Computation& operator=(const Computation&) = delete;
    STATUS Start(const std::vector<unsigned char>& compiled) {
        // With no formula the handle stays NULLHANDLE, which Classify takes to mean that there is
        // nothing to evaluate.
        return compiled.empty() ? NOERROR : NSFComputeStart(0, compiled.data(), &handle_);
    }
    HCOMPUTE handle() const { return handle_; }

private:
    HCOMPUTE handle_ = NULLHANDLE;
};

// Whether the document is in the view, and its key. A formula that fails
// on the document leaves it out or gives it an empty key; only a lack of
// memory or a value that cannot be locked fails the whole computation.
STATUS Classify(const Definition& definition, HCOMPUTE selection, HCOMPUTE column, NOTEHANDLE note, bool* selected,
                std::string* key) {
    *selected = true;
    // The defaults are set first, so a view without a selection formula takes each document, and
    // one without a column gives it an empty key.
    key->clear();
    if (selection) {
        BOOL matches = FALSE;
        STATUS status = NSFComputeEvaluate(selection, note, nullptr, nullptr, &matches, nullptr, nullptr);
        if (status == ERR_MEMORY || status == ERR_BAD_HANDLE) return status;
        *selected = status == NOERROR && matches;
        // A document that is left out returns here, so its column formula is not evaluated.
        if (!*selected) return NOERROR;
    }
    // The column formula goes before the column item: when there is one, the item is not looked
    // at, even if the formula fails.
    if (column) {
        DHANDLE result = NULLHANDLE;
        WORD length = 0;
        STATUS status = NSFComputeEvaluate(column, note, &result, &length, nullptr, nullptr, nullptr);
        if (status == ERR_MEMORY || status == ERR_BAD_HANDLE) return status;
        if (status != NOERROR) return NOERROR;
        const unsigned char* p = static_cast<const unsigned char*>(OSLockObject(result));
        if (!p) {
            // The result handle belongs to this function after a successful evaluation, so it is
            // freed here as well as on the normal path.
            OSMemFree(result);
            return ERR_BAD_HANDLE;
        }
        *key = KeyText(p, length);
        // KeyText returns its own copy of the text, so the result can be unlocked and freed while
        // the key lives on.
        OSUnlockObject(result);
        OSMemFree(result);
        return NOERROR;
    }
    if (definition.column_item.empty()) return NOERROR;
    BLOCKID value;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, definition.column_item.data(), static_cast<WORD>(definition.column_item.size()),
                                nullptr, nullptr, &value, &length);
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    if (!p) return ERR_BAD_HANDLE;
    *key = KeyText(p, length);
    // The value is part of the note, so it is unlocked but not freed, unlike a formula result.
    OSUnlockBlock(value);
    return NOERROR;
}

STATUS ReadDocuments(const std::shared_ptr<nsf::Database>& db, DBHANDLE dbHandle, const Definition& definition,
                     std::vector<Entry>* entries) {
    // Each formula is started once and evaluated for every document, which saves starting it again
    // for each row.
    Computation selection, column;
    STATUS status = selection.Start(definition.selection);
    if (status == NOERROR) status = column.Start(definition.column_formula);
    if (status != NOERROR) return status;

    sqlite3_stmt* stmt = nullptr;
    // The order by id is what an unsorted view shows, since ComputeEntries leaves such entries as
    // they were read.
    std::string query = std::string(nsf::kNoteColumns) + "WHERE class = 1 ORDER BY id";
    int rc = sqlite3_prepare_v2(db->sql, query.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return nsf::StatusOfSql(rc);
    while (status == NOERROR) {
        auto note = std::make_unique<nsf::Note>();
        note->db = db;
        note->db_handle = dbHandle;
        status = nsf::ReadNoteRow(stmt, note.get());
        // This status is taken as the end of the rows, not as a failure, and so it is turned back
        // into NOERROR.
        if (status == ERR_NOTE_NOT_FOUND) {
            status = NOERROR;
            break;
        }
        if (status == NOERROR) status = nsf::LoadItems(*db, *note);
        if (status != NOERROR) {
            // The note has not been registered yet, so NSFNoteClose cannot be used and its items
            // are freed directly.
            nsf::FreeItems(note->items);
            break;
        }
        // The id is taken now because the note pointer is empty once it has been moved into
        // RegisterNote.
        NOTEID id = note->id;
        NOTEHANDLE handle = nsf::RegisterNote(std::move(note));
        bool selected = false;
        std::string key;
        status = Classify(definition, selection.handle(), column.handle(), handle, &selected, &key);
        // The note is closed before the status is looked at, so a failed document does not leave
        // its handle open.
        NSFNoteClose(handle);
        if (status == NOERROR && selected) {
            Entry entry;
            entry.id = id;
            // The folded key is made before the key is moved away; in the other order it would be
            // made from a moved-from string.
            entry.folded = Folded(key);
            entry.key = std::move(key);
            entries->push_back(std::move(entry));
        }
    }
    sqlite3_finalize(stmt);
    return status;
}

// False has two meanings that status tells apart: NOERROR when there is no such table, an error
// when the question could not be answered.
bool TableExists(sqlite3* sql, const char* name, STATUS* status) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt,
                                nullptr);
    if (rc == SQLITE_OK) {
        // SQLITE_STATIC makes SQLite use name without copying it, which holds because the
        // statement is finalized before this function returns.
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    *status = rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : nsf::StatusOfSql(rc);
    return rc == SQLITE_ROW;
}

STATUS ReadDesignCollection(nsf::Database& db, std::vector<Entry>* entries) {
    STATUS status = NOERROR;
    // A database whose design collection was never updated has none yet.
    if (!TableExists(db.sql, "design_collection", &status)) return status;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.sql, "SELECT name, note_id FROM design_collection", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(stmt, 0);
            Entry entry;
            entry.id = static_cast<NOTEID>(sqlite3_column_int64(stmt, 1));
            // The byte count is asked for after the text, so it is the length of the UTF-8 form
            // that name points to. A NULL name leaves the key empty.
            if (name) entry.key.assign(reinterpret_cast<const char*>(name), sqlite3_column_bytes(stmt, 0));
            entry.folded = Folded(entry.key);
            entries->push_back(std::move(entry));
        }
    }
    sqlite3_finalize(stmt);
    // The loop also ends on an error, and a failed prepare skips it; SQLITE_DONE alone means that
    // all rows were read.
    return rc == SQLITE_DONE ? NOERROR : nsf::StatusOfSql(rc);
}

// Comparing folded keys first puts "Apple" and "apple" side by side, as Categorize needs. The
// exact key and then the id settle ties, so the order does not depend on std::sort, which is not
// stable.
bool EntryBefore(const Entry& a, const Entry& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    if (a.key != b.key) return a.key < b.key;
    return a.id < b.id;
}

// A category entry before the documents of each key.
void Categorize(std::vector<Entry>* entries) {
    std::vector<Entry> out;
    // At worst every document has a key of its own and so a category of its own, which doubles the
    // number of entries.
    out.reserve(entries->size() * 2);
    DWORD categories = 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        const Entry& entry = (*entries)[i];
        // Comparing with the previous entry alone works because the entries are sorted. The keys
        // "Apple", "apple" and "Pear" give two categories and five entries, and the first category
        // shows "Apple", the spelling that sorts first.
        if (i == 0 || entry.folded != (*entries)[i - 1].folded) {
            Entry category;
            // Categories have no note, so they are numbered from 1 in display order, with
            // NOTEID_CATEGORY set to tell them from documents.
            category.id = NOTEID_CATEGORY | ++categories;
            category.key = entry.key;
            category.folded = entry.folded;
            out.push_back(std::move(category));
        }
        out.push_back(entry);
    }
    entries->swap(out);
}

}  // namespace

// Folds the ASCII letters A to Z and leaves other bytes alone, so the length stays the same and
// UTF-8 sequences stay whole.
std::string Folded(const std::string& text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

STATUS ReadDefinition(NOTEHANDLE viewNote, Definition* definition) {
    WORD noteClass = 0;
    NSFNoteGetInfo(viewNote, _NOTE_CLASS, &noteClass);
    if (noteClass != NOTE_CLASS_VIEW) return ERR_NOT_A_VIEW;
    // Either formula may be missing, but an item that is there and is not a compiled formula fails
    // the whole definition.
    STATUS status = ReadFormula(viewNote, "$Formula", &definition->selection);
    if (status == NOERROR) status = ReadFormula(viewNote, "$ColumnFormula", &definition->column_formula);
    if (status != NOERROR) return status;
    char text[kItemNameBuffer];
    WORD length = NSFItemGetText(viewNote, "$ColumnItem", text, sizeof text);
    definition->column_item.assign(text, length);
    length = NSFItemGetText(viewNote, "$ColumnFlags", text, sizeof text);
    // The search covers just the length returned, because text may still hold bytes of the column
    // item read before.
    definition->categorized = std::memchr(text, 'C', length) != nullptr;
    return NOERROR;
}

STATUS ComputeEntries(const std::shared_ptr<nsf::Database>& db, DBHANDLE dbHandle, const Definition& definition,
                      std::vector<Entry>* entries) {
    entries->clear();
    // One read transaction: the entries belong to one version of the file.
    STATUS status = nsf::Exec(db->sql, "BEGIN");
    if (status != NOERROR) return status;
    status = definition.design ? ReadDesignCollection(*db, entries) : ReadDocuments(db, dbHandle, definition, entries);
    // The transaction is ended after a failure too; nothing was written, so there is nothing to
    // roll back.
    nsf::Exec(db->sql, "COMMIT");
    if (status != NOERROR) {
        // The entries read before the failure are dropped, so the caller does not get part of a
        // view.
        entries->clear();
        return status;
    }
    if (!definition.Sorted()) return NOERROR;
    // Sorting has to come before Categorize, which starts a category wherever the folded key
    // changes.
    std::sort(entries->begin(), entries->end(), EntryBefore);
    if (definition.categorized) Categorize(entries);
    return NOERROR;
}

STATUS StoreDesignCollection(nsf::Database& db) {
    // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not
    // halfway through the changes.
    STATUS status = nsf::Exec(db.sql, "BEGIN IMMEDIATE");
    if (status != NOERROR) return status;
    status = nsf::Exec(db.sql, "CREATE TABLE IF NOT EXISTS design_collection(name TEXT NOT NULL,"
                               " note_id INTEGER NOT NULL)");
    // The old rows are deleted and the new ones inserted in the same transaction, so another
    // connection sees the former collection or the new one, not an empty table in between.
    if (status == NOERROR) status = nsf::Exec(db.sql, "DELETE FROM design_collection");
    if (status == NOERROR)
        status = nsf::Exec(db.sql, "INSERT INTO design_collection(name, note_id) SELECT name, note_id FROM design_names");
    if (status == NOERROR) status = nsf::Exec(db.sql, "COMMIT");
    // A failed COMMIT can leave the transaction open, so it is rolled back like any other failed
    // step. The status returned is that of the first failure, not of the rollback.
    if (status != NOERROR) nsf::Exec(db.sql, "ROLLBACK");
    return status;
}

}  // namespace views
