// Items of an open note: an ordered list of (name, flags, value handle).
// Several items may share a name; each value is its own memory handle, so a
// block id stays good while other items come and go.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/db_testing.h"
#include "platform/failure_switches.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"
#include "platform/typed_values.h"

namespace nsf {
namespace {

const WORD kValueBlockType = 0x0400;
// Counted in bytes without the terminator; buffers that hold a name need one byte more.
const size_t kMaxNameLength = 256;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A locked view of an item value; unlocks when it goes.
class LockedValue {
public:
    // Members are initialised in the order they are declared, so data_ is known when length_ is
    // set. A failed lock gives length 0, which makes type() answer TYPE_ERROR and fails the length
    // checks of the readers.
    explicit LockedValue(const Item& item)
        : handle_(item.value), data_(static_cast<const unsigned char*>(OSLockObject(item.value))),
          length_(data_ ? item.length : 0) {}
    ~LockedValue() {
        if (data_) OSUnlockObject(handle_);
    }
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;
    const unsigned char* data() const { return data_; }
    DWORD length() const { return length_; }
    WORD type() const { return length_ >= 2 ? GetWord(data_) : TYPE_ERROR; }

private:
    DHANDLE handle_;
    const unsigned char* data_;
    DWORD length_;
};

// Appends text to out, cut at limit bytes.
void AppendCut(std::string* out, const char* text, size_t length, size_t limit) {
    // Also keeps limit - out->size() from wrapping below zero.
    if (out->size() >= limit) return;
    out->append(text, std::min(length, limit - out->size()));
}

// "%g" keeps six significant digits, so 1234567 becomes "1.23457e+06". The bytes are copied
// because p need not be aligned.
void AppendNumber(std::string* out, const unsigned char* p) {
    double number;
    std::memcpy(&number, p, sizeof number);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%g", number);
    out->append(text, static_cast<size_t>(n));
}

// A time that cannot be converted adds nothing; the callers still count it as an entry, with an
// empty text.
void AppendTime(std::string* out, const unsigned char* p) {
    TIMEDATE td = {{GetDword(p), GetDword(p + 4)}};
    char text[80];
    WORD length = 0;
    if (ConvertTIMEDATEToText(nullptr, nullptr, &td, text, sizeof text, &length) == NOERROR) out->append(text, length);
}

// The entries of a value as texts; false for a type that has none.
// entryLimit stops after that many entries.
bool ValueEntries(const LockedValue& v, std::vector<std::string>* entries, size_t entryLimit) {
    const unsigned char* p = v.data();
    DWORD length = v.length();
    // Also catches a value that could not be locked, whose length is 0, before the null pointer is
    // used.
    if (length < 2) return false;
    const unsigned char* body = p + 2;
    DWORD size = length - 2;
    switch (v.type()) {
    case TYPE_TEXT:
        // A text is one entry even when it is empty, and entryLimit is not looked at.
        entries->emplace_back(reinterpret_cast<const char*>(body), size);
        return true;
    case TYPE_TEXT_LIST: {
        if (size < 2) return true;
        WORD count = GetWord(body);
        // The entry bytes start behind the count and the length words. For "ab" and "cde" the
        // offset is 2 + 4 = 6, so the entries lie at 6 and 8.
        DWORD offset = 2 + 2UL * count;
        if (offset > size) return true;  // damaged: no entries rather than an over-read
        for (WORD i = 0; i < count && entries->size() < entryLimit; ++i) {
            WORD entryLength = GetWord(body + 2 + 2 * i);
            // offset stays at or below size, so the subtraction cannot wrap; an entry longer than
            // the rest ends the list and keeps what was read.
            if (entryLength > size - offset) break;
            entries->emplace_back(reinterpret_cast<const char*>(body + offset), entryLength);
            offset += entryLength;
        }
        return true;
    }
    case TYPE_RFC822_TEXT: {
        // The native text after the descriptor, never past the value.
        const DWORD descriptorLength = ODSLength(_RFC822ITEMDESC);
        if (size < descriptorLength) return true;
        RFC822ITEMDESC descriptor;
        // The read gets its own pointer variable, so body still marks the start of the value for
        // the text taken below.
        void* source = const_cast<unsigned char*>(body);
        ODSReadMemory(&source, _RFC822ITEMDESC, &descriptor, 1);
        // The length in the descriptor is only a claim; it is cut to the bytes that really follow.
        DWORD textLength = std::min<DWORD>(descriptor.NotesNativeLen, size - descriptorLength);
        entries->emplace_back(reinterpret_cast<const char*>(body + descriptorLength), textLength);
        return true;
    }
    case TYPE_NUMBER:
    case TYPE_TIME:
        // A value shorter than its 8 bytes has no entry, but its type is still one that can be
        // shown as text, so the answer is true.
        if (size >= 8) {
            std::string text;
            if (v.type() == TYPE_NUMBER) AppendNumber(&text, body); else AppendTime(&text, body);
            entries->push_back(text);
        }
        return true;
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
        if (size < 4) return true;
        WORD listCount = GetWord(body);
        WORD rangeCount = GetWord(body + 2);
        DWORD offset = 4;
        // entryLimit counts single entries and ranges together, because both loops test the size
        // of the same vector.
        for (WORD i = 0; i < listCount && offset + 8 <= size && entries->size() < entryLimit; ++i, offset += 8) {
            std::string text;
            if (v.type() == TYPE_NUMBER_RANGE) AppendNumber(&text, body + offset); else AppendTime(&text, body + offset);
            entries->push_back(text);
        }
        // A range is one entry here, such as "1 - 5", and takes 16 bytes. formula::Decode instead
        // splits it into its two ends.
        for (WORD i = 0; i < rangeCount && offset + 16 <= size && entries->size() < entryLimit; ++i, offset += 16) {
            std::string text;
            if (v.type() == TYPE_NUMBER_RANGE) {
                AppendNumber(&text, body + offset);
                text += " - ";
                AppendNumber(&text, body + offset + 8);
            } else {
                TIMEDATE_PAIR pair = {{{GetDword(body + offset), GetDword(body + offset + 4)}},
                                      {{GetDword(body + offset + 8), GetDword(body + offset + 12)}}};
                char buffer[170];
                WORD n = 0;
                if (ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, buffer, sizeof buffer, &n) == NOERROR)
                    text.assign(buffer, n);
            }
            entries->push_back(text);
        }
        return true;
    }
    default:
        return false;
    }
}

// Cuts the text to leave room for the terminator and returns the bytes copied, not the full
// length: "hello" into a buffer of 4 gives "hel" and 3. A null or zero-length buffer gives 0.
WORD CopyOut(const std::string& text, char* buffer, WORD bufferLength) {
    if (!buffer || bufferLength == 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(bufferLength - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<WORD>(n);
}

// Looks one byte past the limit, so a name that is too long shows up as 257 and can be refused
// without reading on to its end.
size_t NameLengthOf(const char* name) { return name ? strnlen(name, kMaxNameLength + 1) : 0; }

// Replaces every item of the name by one new item, which goes to the end of the list with
// ITEM_SUMMARY; the flags and place of the old ones are not kept.
STATUS ReplaceWith(NOTEHANDLE note, const char* name, WORD dataType, const void* value, DWORD length) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    size_t nameLength = NameLengthOf(name);
    if (nameLength == 0 || nameLength > kMaxNameLength) return ERR_BAD_PARAMETER;
    // The new value is made before the old ones go: a failure leaves them.
    STATUS status = AppendValue(*n, ITEM_SUMMARY, std::string(name, nameLength), dataType, value, length);
    if (status != NOERROR) return status;
    // The new item is taken out of the list while the old ones are deleted; it has the same name,
    // so NSFItemDelete would free it along with them.
    Item added = std::move(n->items.back());
    n->items.pop_back();
    // The result is ignored because finding no old item is fine: the call then simply adds one.
    NSFItemDelete(note, name, static_cast<WORD>(nameLength));
    n->items.push_back(std::move(added));
    return NOERROR;
}

// The type is read from the value, so a value that cannot be locked fails
// the call (every output cleared) rather than answering a made-up type.
STATUS FillInfo(const Item& item, BLOCKID* retItem, WORD* retDataType, BLOCKID* retValue, DWORD* retValueLength) {
    BLOCKID block = {item.value, 0};
    WORD type = TYPE_ERROR;
    // The value is locked only when its type is asked for; without retDataType the handle and
    // length are handed out as they stand.
    if (retDataType) {
        LockedValue v(item);
        // The null pool doubles as the mark of failure for the lines below.
        if (!v.data()) block = BLOCKID{NULLHANDLE, 0};
        type = v.type();
    }
    const bool locked = block.pool != NULLHANDLE;
    if (retItem) *retItem = block;
    if (retValue) *retValue = block;
    if (retValueLength) *retValueLength = locked ? item.length : 0;
    if (retDataType) *retDataType = locked ? type : 0;
    return locked ? NOERROR : ERR_BAD_HANDLE;
}

}  // namespace

// Layout: the count, one length word per entry, then the bytes of all entries. "ab" and "cde" give
// 2, 2, 3 and "abcde", 11 bytes in all. The count and the lengths are stored in 16 bits, so
// callers must keep each at 65535 or less.
std::vector<unsigned char> EncodeTextList(const std::vector<std::string>& entries) {
    std::vector<unsigned char> value(2 + 2 * entries.size());
    PutWord(value.data(), static_cast<WORD>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // value.data() is fetched anew on each turn because the insert below may move the buffer.
        PutWord(value.data() + 2 + 2 * i, static_cast<WORD>(entries[i].size()));
        value.insert(value.end(), entries[i].begin(), entries[i].end());
    }
    return value;
}

// The name ends at nameLength or at the first NUL, whichever comes first; a null name becomes the
// empty one.
std::string NameOf(const char* name, WORD nameLength) {
    if (!name) return std::string();
    return std::string(name, strnlen(name, nameLength));
}

// nameLength is an upper bound, so a length that counts the terminator still matches. Case is
// ignored for ASCII letters only, and name must not be null.
bool NamesEqual(const std::string& a, const char* name, WORD nameLength) {
    size_t length = strnlen(name, nameLength);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(a[i]) != LowerAscii(name[i])) return false;
    return true;
}

// length includes the type word, so the largest value that goes through OSMemAlloc has 65533 bytes
// of data.
STATUS NewValueHandle(DWORD length, DHANDLE* retHandle) {
    return length <= 65535 ? OSMemAlloc(kValueBlockType, length, retHandle)
                           : OSMemoryAllocate(kValueBlockType, length, retHandle);
}

// The items own their value handles. The list is emptied as well, so that no handle is left in it
// to be freed a second time.
void FreeItems(std::vector<Item>& items) {
    for (Item& item : items) OSMemFree(item.value);
    items.clear();
}

// Returns the index of the first match at or after start, or -1. A null name matches any item,
// which lets NSFItemInfoNext step through the whole note.
long FindItem(const Note& note, const char* name, WORD nameLength, size_t start) {
    for (size_t i = start; i < note.items.size(); ++i)
        if (!name || NamesEqual(note.items[i].name, name, nameLength)) return static_cast<long>(i);
    return -1;
}

// The first item of a name in an open note, or null.
const Item* FirstItemNamed(NOTEHANDLE note, const char* name) {
    Note* n = FindNote(note);
    if (!n || !name) return nullptr;
    // A name over the limit is cut to 257 bytes here, which matches no item made through
    // AppendValue or LoadItems.
    long index = FindItem(*n, name, static_cast<WORD>(NameLengthOf(name)), 0);
    // The pointer leads into the note's vector, so it holds only until an item is added or
    // removed.
    return index < 0 ? nullptr : &n->items[index];
}

// An item is identified by its value handle alone; the block offset is not compared.
long ItemIndexOfBlock(const Note& note, BLOCKID block) {
    if (block.pool == NULLHANDLE) return -1;
    for (size_t i = 0; i < note.items.size(); ++i)
        if (note.items[i].value == block.pool) return static_cast<long>(i);
    return -1;
}

// Copies the data into a new block behind a type word; length here does not count that word, but
// the length kept in the item does. The item joins the list last, so a failure leaves the note as
// it was.
STATUS AppendValue(Note& note, WORD flags, const std::string& name, WORD dataType, const void* value,
                   DWORD length) {
    if (name.empty() || name.size() > kMaxNameLength) return ERR_BAD_PARAMETER;
    if (length && !value) return ERR_BAD_PARAMETER;
    // The cap also keeps length + 2 from overflowing in the allocation below.
    if (length > 0x40000000UL) return ERR_ITEM_TOO_BIG;
    // Tested before anything is allocated, so the simulated failure has nothing to free.
    if (failure_switches::Fires(failure_switches::kItemAppend)) return ERR_MEMORY;
    DHANDLE handle = NULLHANDLE;
    STATUS status = NewValueHandle(length + 2, &handle);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
    if (!p) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    PutWord(p, dataType);
    if (length) std::memcpy(p + 2, value, length);
    OSUnlockObject(handle);
    note.items.push_back(Item{name, flags, handle, length + 2});
    return NOERROR;
}

// Adds the stored items to the note in seq order, the order StoreItems gave them. The statement is
// prepared once and kept in the database object. Items read before a failure stay in the note with
// their handles, so freeing them is up to the caller.
STATUS LoadItems(Database& db, Note& note) {
    if (!db.select_items) {
        int rc = sqlite3_prepare_v2(db.sql, "SELECT name, flags, value FROM items WHERE note_id = ? ORDER BY seq",
                                    -1, &db.select_items, nullptr);
        if (rc != SQLITE_OK) return StatusOfSql(rc);
    }
    sqlite3_stmt* stmt = db.select_items;
    sqlite3_bind_int64(stmt, 1, note.id);
    int rc;
    STATUS status = NOERROR;
    while (status == NOERROR && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(stmt, 0);
        const void* value = sqlite3_column_blob(stmt, 2);
        // The stored blob starts with the type word, so its length is used for the block and the
        // item without adding 2.
        DWORD length = static_cast<DWORD>(sqlite3_column_bytes(stmt, 2));
        // A name no call could have made: NSFItemScan hands names out in a
        // buffer of the name limit.
        if (!name || length < 2 || sqlite3_column_bytes(stmt, 0) > static_cast<int>(kMaxNameLength)) {
            status = ERR_DB_CORRUPT;
            break;
        }
        DHANDLE handle = NULLHANDLE;
        status = NewValueHandle(length, &handle);
        if (status != NOERROR) break;
        void* copy = OSLockObject(handle);
        if (!copy) {
            OSMemFree(handle);
            status = ERR_BAD_HANDLE;
            break;
        }
        // SQLite's column pointers are good only until the next step or reset, so the value is
        // copied now.
        std::memcpy(copy, value, length);
        OSUnlockObject(handle);
        note.items.push_back(Item{reinterpret_cast<const char*>(name), static_cast<WORD>(sqlite3_column_int(stmt, 1)),
                                  handle, length});
    }
    // With status still NOERROR the loop can only have ended on a step that gave no row, so rc is
    // set; anything but SQLITE_DONE is a read error.
    if (status == NOERROR && rc != SQLITE_DONE) status = StatusOfSql(rc);
    // Reached on the failure paths of the loop too, so that the kept statement is ready for the
    // next note.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return status;
}

// Only inserts: rows already stored for id are not removed here. When one item fails, the rows
// inserted before it remain, so undoing them is up to the caller.
STATUS StoreItems(Database& db, const Note& note, NOTEID id) {
    if (!db.insert_item) {
        int rc = sqlite3_prepare_v2(db.sql, "INSERT INTO items(note_id, seq, name, flags, value) VALUES(?, ?, ?, ?, ?)",
                                    -1, &db.insert_item, nullptr);
        if (rc != SQLITE_OK) return StatusOfSql(rc);
    }
    sqlite3_stmt* stmt = db.insert_item;
    for (size_t i = 0; i < note.items.size(); ++i) {
        const Item& item = note.items[i];
        // SQLITE_STATIC makes SQLite use the name and value in place, so the lock has to last
        // until the bindings are cleared; it ends with this turn of the loop.
        LockedValue v(item);
        if (!v.data()) return ERR_BAD_HANDLE;
        sqlite3_bind_int64(stmt, 1, id);
        sqlite3_bind_int64(stmt, 2, static_cast<long long>(i));
        sqlite3_bind_text(stmt, 3, item.name.data(), static_cast<int>(item.name.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 4, item.flags);
        sqlite3_bind_blob(stmt, 5, v.data(), static_cast<int>(v.length()), SQLITE_STATIC);
        int rc = sqlite3_step(stmt);
        // Reset and clear come before rc is judged, so a failed insert also leaves the statement
        // usable and without pointers into the value.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE) return StatusOfSql(rc);
    }
    return NOERROR;
}

}  // namespace nsf

using namespace nsf;

extern "C" {

// Describes the first item of the name. The outputs are left untouched when the note or item is
// not found; FillInfo clears them only when the value cannot be locked.
STATUS NSFItemInfo(NOTEHANDLE note, const char* name, WORD nameLength, BLOCKID* retItem, WORD* retDataType,
                   BLOCKID* retValue, DWORD* retValueLength) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!name) return ERR_BAD_PARAMETER;
    long index = FindItem(*n, name, nameLength, 0);
    if (index < 0) return ERR_ITEM_NOT_FOUND;
    return FillInfo(n->items[index], retItem, retDataType, retValue, retValueLength);
}

STATUS NSFItemInfoNext(NOTEHANDLE note, BLOCKID previousItem, const char* name, WORD nameLength, BLOCKID* retItem,
                       WORD* retDataType, BLOCKID* retValue, DWORD* retValueLength) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    // The previous item is looked up again by its handle, so one that has been deleted or replaced
    // since gives ERR_BAD_PARAMETER.
    long previous = ItemIndexOfBlock(*n, previousItem);
    if (previous < 0) return ERR_BAD_PARAMETER;
    // Here, unlike in NSFItemInfo, name may be null and then stands for the next item of whatever
    // name.
    long index = FindItem(*n, name, nameLength, static_cast<size_t>(previous) + 1);
    if (index < 0) return ERR_ITEM_NOT_FOUND;
    return FillInfo(n->items[index], retItem, retDataType, retValue, retValueLength);
}

BOOL NSFItemIsPresent(NOTEHANDLE note, const char* name, WORD nameLength) {
    Note* n = FindNote(note);
    return n && name && FindItem(*n, name, nameLength, 0) >= 0;
}

STATUS NSFItemAppend(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, WORD dataType,
                     const void* value, DWORD valueLength) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    return AppendValue(*n, itemFlags, NameOf(name, nameLength), dataType, value, valueLength);
}

// Takes over the caller's handle instead of copying the value. After success the note frees it;
// after an error it still belongs to the caller.
STATUS NSFItemAppendByBLOCKID(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, BLOCKID value,
                              DWORD valueLength, BLOCKID* retItem) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    std::string itemName = NameOf(name, nameLength);
    // The item will own and free the whole block, so the value must start at its beginning; two
    // bytes are the least, for the type word.
    if (itemName.empty() || itemName.size() > kMaxNameLength || value.block != 0 || valueLength < 2)
        return ERR_BAD_PARAMETER;
    DWORD size = 0;
    STATUS status = OSMemGetSize(value.pool, &size);
    if (status != NOERROR) return status;
    if (valueLength > size) return ERR_BAD_PARAMETER;
    // A handle already held by a note would be freed twice.
    size_t ignored;
    if (FindNoteOfItem(value.pool, &ignored)) return ERR_BAD_PARAMETER;
    if (failure_switches::Fires(failure_switches::kItemAppend)) return ERR_MEMORY;
    n->items.push_back(Item{itemName, itemFlags, value.pool, valueLength});
    if (retItem) *retItem = value;
    return NOERROR;
}

// With dealloc the note takes the handle over and the block must start at offset 0. Without it the
// value is copied, the caller keeps the block, and the value may lie anywhere inside it.
STATUS NSFItemAppendObject(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, BLOCKID value,
                           DWORD valueLength, BOOL dealloc) {
    if (dealloc) return NSFItemAppendByBLOCKID(note, itemFlags, name, nameLength, value, valueLength, nullptr);
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    if (!p) return ERR_BAD_HANDLE;
    DWORD size = 0;
    OSMemGetSize(value.pool, &size);
    // The room is counted from the block's offset: in a 100-byte pool, a block at 40 may be at
    // most 60 bytes. The leading type word is split off because AppendValue writes its own.
    STATUS status = valueLength < 2 || valueLength > size - value.block
                        ? ERR_BAD_PARAMETER
                        : AppendValue(*n, itemFlags, NameOf(name, nameLength), GetWord(p), p + 2, valueLength - 2);
    OSUnlockBlock(value);
    return status;
}

// Frees every item of the name and closes the gaps in one pass, keeping the order. Deleting A from
// A, B, A, C moves B to 0 and C to 1, then cuts the list to 2.
STATUS NSFItemDelete(NOTEHANDLE note, const char* name, WORD nameLength) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!name) return ERR_BAD_PARAMETER;
    size_t kept = 0;
    bool found = false;
    for (size_t i = 0; i < n->items.size(); ++i) {
        if (NamesEqual(n->items[i].name, name, nameLength)) {
            OSMemFree(n->items[i].value);
            found = true;
        } else {
            // The test avoids moving an item onto itself, which could leave its name empty.
            if (kept != i) n->items[kept] = std::move(n->items[i]);
            ++kept;
        }
    }
    n->items.resize(kept);
    return found ? NOERROR : ERR_ITEM_NOT_FOUND;
}

STATUS NSFItemSetText(NOTEHANDLE note, const char* name, const char* text, WORD textLength) {
    // A length of 0xFFFF means that text ends at a NUL. It is not zero, so a null text with it is
    // refused here, before strlen.
    if (!text && textLength) return ERR_BAD_PARAMETER;
    DWORD length = textLength == 0xFFFF ? static_cast<DWORD>(std::strlen(text)) : textLength;
    // Only the measured length can reach this: an explicit one is at most 0xFFFE, since 0xFFFF has
    // its special meaning.
    if (length > 0xFFFE) return ERR_ITEM_TOO_BIG;
    return ReplaceWith(note, name, TYPE_TEXT, text, length);
}

STATUS NSFItemSetNumber(NOTEHANDLE note, const char* name, const double* number) {
    if (!number) return ERR_BAD_PARAMETER;
    return ReplaceWith(note, name, TYPE_NUMBER, number, sizeof *number);
}

STATUS NSFItemSetTime(NOTEHANDLE note, const char* name, const TIMEDATE* time) {
    if (!time) return ERR_BAD_PARAMETER;
    // The two halves are written with PutDword, the counterpart of the GetDword calls that read a
    // time back.
    unsigned char value[8];
    PutDword(value, time->Innards[0]);
    PutDword(value + 4, time->Innards[1]);
    return ReplaceWith(note, name, TYPE_TIME, value, sizeof value);
}

// Reads the entries of the first item of the name, adds one and writes the whole list as a new
// value. A plain text item becomes a list with its old text as the first entry; a missing item is
// created.
STATUS NSFItemAppendTextList(NOTEHANDLE note, const char* name, const char* text, WORD textLength,
                             BOOL allowDuplicates) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!name || (!text && textLength)) return ERR_BAD_PARAMETER;
    WORD nameLength = static_cast<WORD>(NameLengthOf(name));
    if (nameLength == 0 || nameLength > kMaxNameLength) return ERR_BAD_PARAMETER;
    std::vector<std::string> entries;
    long index = FindItem(*n, name, nameLength, 0);
    WORD flags = ITEM_SUMMARY;
    if (index >= 0) {
        // The lock ends with this block, before the old value is freed further down.
        LockedValue v(n->items[index]);
        if (!v.data()) return ERR_BAD_HANDLE;
        if (v.type() != TYPE_TEXT && v.type() != TYPE_TEXT_LIST) return ERR_BAD_ITEM_TYPE;
        ValueEntries(v, &entries, 0xFFFF);
        flags = n->items[index].flags;
    }
    // textLength is exact here: 0xFFFF has no special meaning, unlike in NSFItemSetText, and the
    // entry may hold NUL bytes.
    std::string entry(text ? text : "", textLength);
    if (!allowDuplicates) {
        // Entries are compared byte for byte, case included. On a match the item is left as it is,
        // so a plain text stays a plain text.
        for (const std::string& e : entries)
            if (e == entry) return NOERROR;
    }
    entries.push_back(entry);
    // Checked before encoding, which stores the count in 16 bits.
    if (entries.size() > 0xFFFF) return ERR_ITEM_TOO_BIG;
    std::vector<unsigned char> value = EncodeTextList(entries);
    // Limits the whole encoded list, not one entry: a list of one entry can hold 65534 - 4 = 65530
    // bytes of text.
    if (value.size() > 0xFFFE) return ERR_ITEM_TOO_BIG;
    if (failure_switches::Fires(failure_switches::kItemAppend)) return ERR_MEMORY;
    // The list keeps the place of the item it replaces.
    DHANDLE handle = NULLHANDLE;
    STATUS status = NewValueHandle(static_cast<DWORD>(value.size() + 2), &handle);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
    if (!p) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    PutWord(p, TYPE_TEXT_LIST);
    std::memcpy(p + 2, value.data(), value.size());
    OSUnlockObject(handle);
    Item item{NameOf(name, nameLength), flags, handle, static_cast<DWORD>(value.size() + 2)};
    if (index >= 0) {
        // The old value goes only now that the new one is complete, so the failures above leave
        // the item intact.
        OSMemFree(n->items[index].value);
        n->items[index] = std::move(item);
    } else {
        n->items.push_back(std::move(item));
    }
    return NOERROR;
}

// Despite its plain name this gives entry 0 of any type ValueEntries can turn into text, such as
// the first time of a time range.
WORD NSFItemGetText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength) {
    return NSFItemGetTextListEntry(note, name, 0, buffer, bufferLength);
}

BOOL NSFItemGetTime(NOTEHANDLE note, const char* name, TIMEDATE* retTime) {
    const Item* item = FirstItemNamed(note, name);
    if (!item) return FALSE;
    LockedValue v(*item);
    const unsigned char* p = v.data();
    // A single time needs 2 + 8 = 10 bytes. In a range the first entry lies behind the type word
    // and two counts, at 6, so 14 are needed and the list count must not be zero; a value with
    // only {lower, upper} pairs gives FALSE. A failed lock has TYPE_ERROR, so the null p is not
    // used.
    if (v.type() == TYPE_TIME && v.length() >= 10) p += 2;
    else if (v.type() == TYPE_TIME_RANGE && v.length() >= 14 && GetWord(p + 2) > 0) p += 6;
    else return FALSE;
    if (retTime) {
        retTime->Innards[0] = GetDword(p);
        retTime->Innards[1] = GetDword(p + 4);
    }
    return TRUE;
}

BOOL NSFItemGetNumber(NOTEHANDLE note, const char* name, double* retNumber) {
    const Item* item = FirstItemNamed(note, name);
    if (!item) return FALSE;
    LockedValue v(*item);
    // Takes a single number only, 2 + 8 bytes; a number range gives FALSE, where NSFItemGetTime
    // accepts a time range.
    if (v.type() != TYPE_NUMBER || v.length() < 10) return FALSE;
    if (retNumber) std::memcpy(retNumber, v.data() + 2, sizeof *retNumber);
    return TRUE;
}

// Joins the entries with the separator and cuts the result to the buffer. "a" and "bcd" with ';'
// and a buffer of 5 give "a;bc" and the return value 4.
WORD NSFItemConvertToText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength, char separator) {
    if (buffer && bufferLength) buffer[0] = '\0';
    const Item* item = FirstItemNamed(note, name);
    if (!item) return 0;
    LockedValue v(*item);
    std::vector<std::string> entries;
    if (!ValueEntries(v, &entries, 0xFFFF)) return 0;
    std::string text;
    // One byte is kept back for the terminator. A zero length makes the limit 0, so the loop does
    // not run.
    size_t limit = bufferLength ? bufferLength - 1u : 0;
    for (size_t i = 0; i < entries.size() && text.size() < limit; ++i) {
        if (i) AppendCut(&text, &separator, 1, limit);
        AppendCut(&text, entries[i].data(), entries[i].size(), limit);
    }
    return CopyOut(text, buffer, bufferLength);
}

// Counts entries of every type ValueEntries knows, not of text lists alone: a text or number
// counts as 1, and a number or time range pair as one entry. A missing item or a type without
// entries gives 0.
WORD NSFItemGetTextListEntries(NOTEHANDLE note, const char* name) {
    const Item* item = FirstItemNamed(note, name);
    if (!item) return 0;
    LockedValue v(*item);
    std::vector<std::string> entries;
    ValueEntries(v, &entries, 0xFFFF);
    return static_cast<WORD>(entries.size());
}

// entry counts from 0. The result 0 means either no such entry or an empty one; the buffer is the
// empty string in both cases.
WORD NSFItemGetTextListEntry(NOTEHANDLE note, const char* name, WORD entry, char* buffer, WORD bufferLength) {
    if (buffer && bufferLength) buffer[0] = '\0';
    const Item* item = FirstItemNamed(note, name);
    if (!item) return 0;
    LockedValue v(*item);
    std::vector<std::string> entries;
    // Decoding stops once the wanted entry has been read.
    ValueEntries(v, &entries, static_cast<size_t>(entry) + 1);
    if (entry >= entries.size()) return 0;
    return CopyOut(entries[entry], buffer, bufferLength);
}

STATUS NSFItemCopy(NOTEHANDLE note, BLOCKID item) {
    Note* target = FindNote(note);
    if (!target) return ERR_BAD_NOTE_HANDLE;
    size_t index = 0;
    Note* source = FindNoteOfItem(item.pool, &index);
    if (!source) return ERR_BAD_PARAMETER;
    // The item is copied rather than referenced: source and target may be the same note, and the
    // append could then move its items while the name is still in use.
    Item copy = source->items[index];
    LockedValue v(copy);
    if (!v.data()) return ERR_BAD_HANDLE;
    return AppendValue(*target, copy.flags, copy.name, v.type(), v.data() + 2, v.length() - 2);
}

STATUS NSFItemScan(NOTEHANDLE note, NSFITEMSCANPROC action, void* parameter) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!action) return ERR_BAD_PARAMETER;
    // Works by index and reads the size on each turn, because the action may change the list;
    // items it appends are visited too.
    for (size_t i = 0; i < n->items.size(); ++i) {
        const Item& item = n->items[i];
        // The action gets its own copy of the name, which stays good if the item goes. The buffer
        // fits the longest allowed name and its terminator.
        char name[kMaxNameLength + 1];
        std::memcpy(name, item.name.c_str(), item.name.size() + 1);
        // Kept apart from the item, which must not be touched after the action has run, so that
        // the unlock still has its handle.
        DHANDLE handle = item.value;
        void* value = OSLockObject(handle);
        // The action is never handed a null value.
        if (!value) return ERR_BAD_HANDLE;
        STATUS status = action(0, item.flags, name, static_cast<WORD>(item.name.size()), value, item.length, parameter);
        OSUnlockObject(handle);
        // The first status other than NOERROR ends the scan and is passed on, so an action can use
        // it to stop early.
        if (status != NOERROR) return status;
        // The action may have closed the note.
        if (!(n = FindNote(note))) return ERR_BAD_NOTE_HANDLE;
    }
    return NOERROR;
}

// The armed switch is tested in AppendValue, NSFItemAppendByBLOCKID and NSFItemAppendTextList,
// after their argument checks, and makes them return ERR_MEMORY. The NSFItemSet calls and
// NSFItemCopy reach it through AppendValue.
void PlatformTestFailItemAppend(int n) { failure_switches::Arm(failure_switches::kItemAppend, n); }

void PlatformTestFailItemAppends(int n, int count) {
    failure_switches::ArmRun(failure_switches::kItemAppend, n, count);
}

}  // extern "C"
