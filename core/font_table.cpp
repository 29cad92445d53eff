// The note's font table ($Fonts: one CDFONTTABLE record and its CDFACE
// entries) as the item keeps and changes it. The note's $Fonts is only
// replaced once a complete new value is ready, and is put back when the
// new one cannot be written.
#include "core/font_table.h"

#include <ctype.h>

#include <cstring>
#include <new>

#include "core/font_table_hold.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

const char kFontsItem[] = "$Fonts";
const WORD kFontsNameLength = sizeof kFontsItem - 1;
const size_t kFaceNameCompared = FACE_NAME_SIZE - 1;
const BYTE kFirstAddedFace = 5;
const WORD kStatusCodeMask = 0x3FFF;

struct BuiltinFace {
    BYTE face;
    const char* name;
};
const BuiltinFace kBuiltinFaces[BUILTIN_FACE_COUNT] = {
    {0, "Default Serif"},          {1, "Default Sans Serif"}, {2, "Default MultiLingual"},
    {4, "Default Monospace"},      {3, "Default User Interface"}, {4, "COURIER"},
    {0, "Roman"},                  {1, "Swiss"},
};

// Generic family names of style sheets, matched exactly, and their faces.
struct GenericFamily {
    const char* name;
    BYTE face;
};
const GenericFamily kGenericFamilies[] = {
    {"sans-serif", 1}, {"serif", 0}, {"cursive", 0}, {"fantasy", 0}, {"monospace", 4},
};

// The canonical sizes never change: asked of the platform once.
WORD HeaderSize() {
    static const WORD size = ODSLength(_CDFONTTABLE);
    return size;
}
WORD FaceSize() {
    static const WORD size = ODSLength(_CDFACE);
    return size;
}

// A canonical font table: the header and the faces its bytes really hold.
struct FontTableView {
    const BYTE* bytes = nullptr;  // the CDFONTTABLE record
    CDFONTTABLE header{};
    WORD faces = 0;

    // Takes the record of size bytes; false when even the header is not
    // there. The face count is never trusted beyond the bytes or the remap.
    bool Parse(const void* record, DWORD size) {
        bytes = static_cast<const BYTE*>(record);
        faces = 0;
        header = CDFONTTABLE{};
        if (!bytes || size < HeaderSize()) return false;
        void* read = const_cast<BYTE*>(bytes);
        ODSReadMemory(&read, _CDFONTTABLE, &header, 1);
        DWORD held = (size - HeaderSize()) / FaceSize();
        DWORD count = header.Fonts;
        if (count > held) count = held;
        if (count > FACE_REMAP_SIZE) count = FACE_REMAP_SIZE;
        faces = static_cast<WORD>(count);
        return true;
    }

    CDFACE Face(WORD index) const {
        CDFACE face{};
        void* read = const_cast<BYTE*>(bytes + HeaderSize() + static_cast<DWORD>(index) * FaceSize());
        ODSReadMemory(&read, _CDFACE, &face, 1);
        face.Name[FACE_NAME_SIZE - 1] = '\0';
        return face;
    }

    // Index of the first face of that name (case aside), or -1.
    int Find(const char* name) const {
        for (WORD i = 0; i < faces; ++i)
            if (strncasecmp(Face(i).Name, name, kFaceNameCompared) == 0) return i;
        return -1;
    }

    // The highest face number, at least the last standard face.
    BYTE Highest() const {
        BYTE highest = STANDARD_FACE_LAST;
        for (WORD i = 0; i < faces; ++i) {
            BYTE face = Face(i).Face;
            if (face > highest) highest = face;
        }
        return highest;
    }
};

// The faces of a table decoded once, and the first face of each name found
// in constant time: a search or a merge decodes no face twice.
class FaceIndex {
public:
    // Decodes every face of the table.
    void Build(const FontTableView& table) {
        count_ = 0;
        highest_ = STANDARD_FACE_LAST;
        std::memset(slots_, 0, sizeof slots_);
        for (WORD i = 0; i < table.faces; ++i) Append(table.Face(i));
    }
    // A face after the others, as FontTableView::Face decodes it; false
    // when the index holds as many as a table can.
    bool Append(const CDFACE& face) {
        if (count_ >= kMostFaces) return false;
        faces_[count_] = face;
        WORD& slot = slots_[SlotOf(face.Name)];
        // A second face of a name stays behind the first.
        if (!slot) slot = static_cast<WORD>(count_ + 1);
        if (face.Face > highest_) highest_ = face.Face;
        ++count_;
        return true;
    }
    // As FontTableView::Find and Highest over the faces held.
    int Find(const char* name) const {
        const WORD at = slots_[SlotOf(name)];
        return at ? at - 1 : -1;
    }
    BYTE Highest() const { return highest_; }
    WORD Count() const { return count_; }
    const CDFACE& Face(WORD index) const { return faces_[index]; }

private:
    static constexpr WORD kMostFaces = FACE_REMAP_SIZE;
    // Fewer than half the slots are ever taken: a probe ends soon.
    static constexpr WORD kSlots = 512;
    static_assert(kMostFaces <= kSlots / 2, "the slots never fill");

    // Names compare as strncasecmp compares them, on their first
    // kFaceNameCompared characters.
    static DWORD Hash(const char* name) {
        DWORD hash = 2166136261u;
        for (size_t i = 0; i < kFaceNameCompared && name[i]; ++i)
            hash = (hash ^ static_cast<BYTE>(tolower(static_cast<unsigned char>(name[i])))) * 16777619u;
        return hash;
    }
    // The slot of the name: its face's, or the free one where it would go.
    DWORD SlotOf(const char* name) const {
        DWORD at = Hash(name) % kSlots;
        while (slots_[at] && strncasecmp(faces_[slots_[at] - 1].Name, name, kFaceNameCompared) != 0)
            at = (at + 1) % kSlots;
        return at;
    }

    CDFACE faces_[kMostFaces];
    WORD count_ = 0;
    BYTE highest_ = STANDARD_FACE_LAST;
    WORD slots_[kSlots];  // a face's position + 1; 0 when free
};

// The note's $Fonts, locked while this lives.
struct NoteFonts {
    BLOCKID item{};
    BLOCKID value{};
    WORD type = 0;
    DWORD size = 0;  // bytes after the type word
    FontTableView table;
    bool locked = false;

    ~NoteFonts() { Unlock(); }
    void Unlock() {
        if (locked) OSUnlockBlock(value);
        locked = false;
    }

    // 0, 546 when the note has no $Fonts, 257 when it is not composite,
    // or the platform's status.
    STATUS Read(NOTEHANDLE note) {
        DWORD length = 0;
        STATUS status = NSFItemInfo(note, kFontsItem, kFontsNameLength, &item, &type, &value, &length);
        if (status != NOERROR) return status;
        if (type != TYPE_COMPOSITE) return STATUS_INTERRUPTED;
        const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value));
        if (!data) return ERR_BAD_HANDLE;
        locked = true;
        size = length >= 2 ? length - 2 : 0;
        table.Parse(data + 2, size);
        return NOERROR;
    }
};

}  // namespace

// The stored bytes are compared whole before the cache is used: whoever
// wrote the note's $Fonts since (another item, a merge, the platform's own
// calls), the faces are decoded again from what is stored.
struct font_table_cache {
    bool valid = false;
    WORD type = 0;
    DWORD size = 0;  // bytes after the type word
    BYTE stored[sizeof(CDFONTTABLE) + (FACE_REMAP_SIZE + 1) * sizeof(CDFACE)];
    FaceIndex index;
    // The first faces of the index that the item's face table holds as
    // they are (after its built-ins, and nothing after them); -1 when it
    // holds something else.
    int recorded = -1;
    // Holds of the item (HoldFontTable) not yet released; while there are,
    // faces added are kept in stored only, newer than the note's $Fonts
    // (unwritten), which is the table of note.
    int holds = 0;
    bool unwritten = false;
    NOTEHANDLE note = NULLHANDLE;

    bool Holds(const NoteFonts& fonts) const {
        return valid && type == fonts.type && size == fonts.size &&
               (size == 0 || std::memcmp(stored, fonts.table.bytes, size) == 0);
    }
    // Keeps the bytes and decodes their faces; false (nothing kept) for a
    // table longer than the cache holds.
    bool Take(WORD valueType, const BYTE* bytes, DWORD length) {
        valid = false;
        recorded = -1;
        if (length > sizeof stored) return false;
        if (length) std::memcpy(stored, bytes, length);
        type = valueType;
        size = length;
        FontTableView view;
        view.Parse(stored, size);
        index.Build(view);
        valid = true;
        return true;
    }
};

void FontTableCacheRelease::operator()(font_table_cache* cache) const { delete cache; }

namespace {

// The item's cache, made on first use; null without memory for it.
font_table_cache* CacheOf(_internal_RTITEM* internal) {
    if (!internal) return nullptr;
    if (!internal->font_cache) internal->font_cache.reset(new (std::nothrow) font_table_cache);
    return internal->font_cache.get();
}

// The cache of the note's table as it is now stored; null when none can be
// had (no memory, or a table too long to keep).
font_table_cache* CachedTable(_internal_RTITEM* internal, const NoteFonts& fonts) {
    font_table_cache* cache = CacheOf(internal);
    return cache && (cache->Holds(fonts) || cache->Take(fonts.type, fonts.table.bytes, fonts.size)) ? cache
                                                                                                     : nullptr;
}

// The cache when it holds faces of the note not yet written to it.
font_table_cache* UnwrittenTable(_internal_RTITEM* internal, NOTEHANDLE note) {
    font_table_cache* cache = internal ? internal->font_cache.get() : nullptr;
    return cache && cache->valid && cache->unwritten && cache->note == note ? cache : nullptr;
}

// A canonical font table being built: the header, faces copied from
// another table, and new faces, in a pool block.
class FontTableBuilder {
public:
    FontTableBuilder(LSXLsiSession* session, WORD capacity) : session_(session), capacity_(capacity) {
        DWORD size = HeaderSize() + static_cast<DWORD>(capacity) * FaceSize();
        if (session_) bytes_ = static_cast<BYTE*>(POOL_ALLOC(session_, size, 1));
    }
    // Grows a table in bytes that hold it already (the cache's copy, with
    // room for capacity faces): as CopyFrom of it, with nothing copied.
    FontTableBuilder(BYTE* bytes, WORD capacity, const FontTableView& table)
        : session_(nullptr), capacity_(capacity), bytes_(bytes), owned_(false), header_(table.header),
          faces_(table.faces < capacity ? table.faces : capacity) {}
    ~FontTableBuilder() {
        if (bytes_ && owned_) POOL_FREE(session_, bytes_);
    }
    FontTableBuilder(const FontTableBuilder&) = delete;
    FontTableBuilder& operator=(const FontTableBuilder&) = delete;

    bool Ready() const { return bytes_ != nullptr; }

    // Starts from the header and faces of an existing table.
    void CopyFrom(const FontTableView& table) {
        header_ = table.header;
        faces_ = table.faces < capacity_ ? table.faces : capacity_;
        std::memcpy(bytes_ + HeaderSize(), table.bytes + HeaderSize(), static_cast<size_t>(faces_) * FaceSize());
    }
    void StartEmpty() {
        header_ = CDFONTTABLE{};
        header_.Header.Signature = SIG_CD_FONTTABLE;
        faces_ = 0;
    }
    bool Add(BYTE number, BYTE family, const char* name) {
        if (faces_ >= capacity_) return false;
        CDFACE face{};
        face.Face = number;
        face.Family = family;
        CopyCut(face.Name, FACE_NAME_SIZE, name);
        void* write = bytes_ + HeaderSize() + static_cast<DWORD>(faces_) * FaceSize();
        ODSWriteMemory(&write, _CDFACE, &face, 1);
        ++faces_;
        return true;
    }
    WORD Faces() const { return faces_; }
    // Writes the header for the faces held; the view reads the result.
    FontTableView Finish() {
        // A copied header that was cut short or damaged says nothing.
        header_.Header.Signature = SIG_CD_FONTTABLE;
        header_.Fonts = faces_;
        header_.Header.Length = static_cast<WORD>(Size());
        void* write = bytes_;
        ODSWriteMemory(&write, _CDFONTTABLE, &header_, 1);
        FontTableView view;
        view.Parse(bytes_, Size());
        return view;
    }
    DWORD Size() const { return HeaderSize() + static_cast<DWORD>(faces_) * FaceSize(); }
    const BYTE* Bytes() const { return bytes_; }

private:
    LSXLsiSession* session_;
    WORD capacity_;
    BYTE* bytes_ = nullptr;
    bool owned_ = true;
    CDFONTTABLE header_{};
    WORD faces_ = 0;
};

STATUS Masked(STATUS status) { return static_cast<STATUS>(status & kStatusCodeMask); }

// Gives the item's face table the faces of the cache, as RecordFontFaces
// does from the table's bytes; only those it does not hold yet.
void RecordCachedFaces(_internal_RTITEM* internal, font_table_cache* cache) {
    const FaceIndex& index = cache->index;
    const WORD count = index.Count() < NOTE_FACES_MAX ? index.Count() : NOTE_FACES_MAX;
    WORD from = 0;
    if (cache->recorded >= 0 && cache->recorded <= count && internal->face_count == BUILTIN_FACE_COUNT + cache->recorded)
        from = static_cast<WORD>(cache->recorded);
    for (WORD i = from; i < count; ++i) internal->faces[BUILTIN_FACE_COUNT + i] = index.Face(i);
    internal->face_count = static_cast<WORD>(BUILTIN_FACE_COUNT + count);
    cache->recorded = count;
}

// Whatever else sets the item's face table leaves the cache's faces out of it.
void ForgetRecordedFaces(_internal_RTITEM* internal) {
    if (internal && internal->font_cache) internal->font_cache->recorded = -1;
}

// Merges theirs into the note's table (mine) and fills the remap. With
// sameIndexShortcut, a table whose faces all sit at the same places under
// the same numbers changes nothing.
STATUS MergeTable(TarvoRTItem* item, NoteFonts* mine, const FontTableView& theirs, bool sameIndexShortcut) {
    face_remap* remap = SessionFaceRemap(item->session);
    const FontTableView& table = mine->table;
    // Mine, then the faces the merge adds: what the new table holds.
    std::unique_ptr<FaceIndex> index(new (std::nothrow) FaceIndex);
    if (!index) return STATUS_OUT_OF_MEMORY;
    index->Build(table);
    bool allPresent = true;
    bool samePlaces = true;
    for (WORD i = 0; i < theirs.faces; ++i) {
        CDFACE face = theirs.Face(i);
        int found = index->Find(face.Name);
        if (found < 0)
            allPresent = false;
        else if (found != i || index->Face(static_cast<WORD>(found)).Face != face.Face)
            samePlaces = false;
    }
    if (sameIndexShortcut && allPresent && samePlaces) return NOERROR;

    // New faces only while the item's face table can hold them.
    WORD limit = table.faces > NOTE_FACES_MAX ? table.faces : NOTE_FACES_MAX;
    DWORD wanted = static_cast<DWORD>(table.faces) + (allPresent ? 0 : theirs.faces);
    FontTableBuilder builder(allPresent ? nullptr : item->session, static_cast<WORD>(wanted < limit ? wanted : limit));
    if (!allPresent) {
        if (!builder.Ready()) return STATUS_OUT_OF_MEMORY;
        builder.CopyFrom(table);
    }
    WORD nextFree = static_cast<WORD>(index->Highest() + 1);
    WORD added = 0;
    for (WORD i = 0; i < theirs.faces; ++i) {
        CDFACE face = theirs.Face(i);
        remap->from[i] = face.Face;
        remap->to[i] = FACE_NONE;
        int found = index->Find(face.Name);
        if (found >= 0) {
            BYTE number = index->Face(static_cast<WORD>(found)).Face;
            // A stored face 255 reads as no face in the remap: text of
            // another number takes the default face instead.
            if (number == FACE_NONE && face.Face != FACE_NONE) number = 0;
            remap->to[i] = number;
            if (remap->to[i] != remap->from[i]) remap->count = static_cast<WORD>(i + 1);
        } else if (nextFree < FACE_NONE && builder.Add(static_cast<BYTE>(nextFree), face.Family, face.Name)) {
            index->Append(builder.Finish().Face(static_cast<WORD>(builder.Faces() - 1)));
            remap->to[i] = static_cast<BYTE>(nextFree++);
            remap->count = static_cast<WORD>(i + 1);
            ++added;
        } else {
            // No number or room is left: the text falls back to the
            // default face rather than keep the number of another face.
            remap->to[i] = 0;
            remap->count = static_cast<WORD>(i + 1);
        }
    }
    if (!added) return NOERROR;
    FontTableView written = builder.Finish();
    WORD type = mine->type;
    mine->Unlock();
    STATUS status = ReplaceItemValue(item->note_handle, kFontsItem, type, builder.Bytes(), builder.Size());
    if (status != NOERROR) {
        remap->count = 0;
        return Masked(status);
    }
    return item->RecordFontFaces(reinterpret_cast<const char*>(written.bytes), builder.Size());
}

}  // namespace

face_remap* SessionFaceRemap(LSXLsiSession* session) { return &session->internal->font_remap; }

void ResetFaceTable(_internal_RTITEM* internal) {
    if (!internal) return;
    ForgetRecordedFaces(internal);
    // The note is gone (or never was): faces held for it are dropped.
    if (internal->font_cache && internal->font_cache->unwritten) {
        internal->font_cache->unwritten = false;
        internal->font_cache->valid = false;
    }
    std::memset(internal->faces, 0, sizeof internal->faces);
    for (WORD i = 0; i < BUILTIN_FACE_COUNT; ++i) {
        internal->faces[i].Face = kBuiltinFaces[i].face;
        CopyCut(internal->faces[i].Name, FACE_NAME_SIZE, kBuiltinFaces[i].name);
    }
    internal->face_count = BUILTIN_FACE_COUNT;
}

namespace {

// Stores the faces held back for the item's note; 0 when there are none.
// Whatever the outcome nothing stays held back: on a failure the cache is
// given up and the item's faces are read again from the note.
STATUS WriteHeldFaces(TarvoRTItem* item) {
    font_table_cache* cache = UnwrittenTable(item->internal, item->note_handle);
    if (!cache) return NOERROR;
    cache->unwritten = false;
    const STATUS status = ReplaceItemValue(item->note_handle, kFontsItem, cache->type, cache->stored, cache->size);
    if (status == NOERROR) return NOERROR;
    cache->valid = false;
    item->InitialFontTable();
    return Masked(status);
}

}  // namespace

bool HoldFontTable(TarvoRTItem* item) {
    font_table_cache* cache = item ? CacheOf(item->internal) : nullptr;
    if (!cache) return false;
    ++cache->holds;
    return true;
}

STATUS ReleaseFontTable(TarvoRTItem* item) {
    font_table_cache* cache = item && item->internal ? item->internal->font_cache.get() : nullptr;
    if (!cache || cache->holds <= 0) return NOERROR;
    return --cache->holds ? NOERROR : WriteHeldFaces(item);
}

STATUS TarvoRTItem::InitialFontTable() {
    const STATUS held = WriteHeldFaces(this);
    if (held != NOERROR) return held;
    NoteFonts fonts;
    STATUS status = fonts.Read(note_handle);
    if (status == ERR_ITEM_NOT_FOUND) return RecordFontFaces(nullptr, 0);
    if (status != NOERROR) return status;
    return RecordFontFaces(reinterpret_cast<const char*>(fonts.table.bytes), fonts.size);
}

STATUS TarvoRTItem::RecordFontFaces(const char* table, DWORD available) {
    if (!internal) return NOERROR;
    ForgetRecordedFaces(internal);
    internal->face_count = BUILTIN_FACE_COUNT;
    FontTableView view;
    if (!table || !view.Parse(table, available)) return NOERROR;
    WORD count = view.faces < NOTE_FACES_MAX ? view.faces : NOTE_FACES_MAX;
    for (WORD i = 0; i < count; ++i) internal->faces[BUILTIN_FACE_COUNT + i] = view.Face(i);
    internal->face_count = static_cast<WORD>(BUILTIN_FACE_COUNT + count);
    return NOERROR;
}

int TarvoRTItem::FindFaceByID(BYTE face, char* name) {
    if (!internal) return 0;
    for (WORD i = 0; i < internal->face_count; ++i) {
        if (internal->faces[i].Face != face) continue;
        if (name) {
            CopyCut(name, FACE_NAME_SIZE, internal->faces[i].Name);
        }
        return 1;
    }
    return 0;
}

bool GenericFamilyFace(const char* name, BYTE* face) {
    if (!name) return false;
    for (const GenericFamily& generic : kGenericFamilies)
        if (std::strcmp(name, generic.name) == 0) {
            *face = generic.face;
            return true;
        }
    return false;
}

BYTE TarvoRTItem::DefineFont(const char* faceName) { return IsConnected ? AddToFontTable(faceName, 0) : 0; }

BYTE TarvoRTItem::AddToFontTable(const char* faceName, BYTE family) {
    if (!faceName || !*faceName) return 0;
    BYTE generic = 0;
    if (GenericFamilyFace(faceName, &generic)) return generic;

    // The table as the item holds it, when it holds faces not yet written;
    // else the note's.
    NoteFonts fonts;
    font_table_cache* cache = UnwrittenTable(internal, note_handle);
    FontTableView table;
    WORD type = TYPE_COMPOSITE;
    bool hasTable = true;
    if (cache) {
        table.Parse(cache->stored, cache->size);
        type = cache->type;
    } else {
        STATUS status = fonts.Read(note_handle);
        if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return 0;
        hasTable = status == NOERROR;
        // Without a cache (no memory for it) the stored table is searched.
        cache = hasTable ? CachedTable(internal, fonts) : nullptr;
        table = fonts.table;
        if (hasTable) type = fonts.type;
    }
    if (hasTable) {
        int found = cache ? cache->index.Find(faceName) : table.Find(faceName);
        if (found >= 0)
            return cache ? cache->index.Face(static_cast<WORD>(found)).Face : table.Face(static_cast<WORD>(found)).Face;
    }
    // Face numbers are bytes, 255 marks no face in the remap, and the
    // item's table holds NOTE_FACES_MAX faces: a full table takes no more.
    BYTE highest = !hasTable ? STANDARD_FACE_LAST : cache ? cache->index.Highest() : table.Highest();
    if (highest >= FACE_NONE - 1 || (hasTable && table.faces >= NOTE_FACES_MAX)) return 0;
    BYTE number = hasTable ? static_cast<BYTE>(highest + 1) : kFirstAddedFace;

    const WORD capacity = static_cast<WORD>(table.faces + 1);
    // The cached table grows in its own bytes, which hold the faces: they
    // are the table stored (or held), and will be the one written.
    const bool inPlace = cache && HeaderSize() + static_cast<DWORD>(capacity) * FaceSize() <= sizeof cache->stored;
    FontTableBuilder pooled(inPlace ? nullptr : session, capacity);
    FontTableBuilder cached(inPlace ? cache->stored : nullptr, capacity, table);
    FontTableBuilder& builder = inPlace ? cached : pooled;
    if (!builder.Ready()) return 0;
    if (inPlace) {
        // Nothing to copy.
    } else if (hasTable) {
        builder.CopyFrom(table);
    } else {
        builder.StartEmpty();
    }
    builder.Add(number, family, faceName);
    FontTableView written = builder.Finish();
    fonts.Unlock();
    font_table_cache* kept = internal ? internal->font_cache.get() : nullptr;
    const bool held = kept && kept->holds > 0;
    if (!held && ReplaceItemValue(note_handle, kFontsItem, type, builder.Bytes(), builder.Size()) != NOERROR) {
        // The cache's bytes are no longer the stored ones.
        if (inPlace) cache->valid = false;
        return 0;
    }
    // The cache follows what was written (or is held): the faces it held
    // and the new one, each decoded once.
    if (inPlace) {
        cache->size = builder.Size();
        cache->index.Append(written.Face(static_cast<WORD>(written.faces - 1)));
    } else {
        cache = CacheOf(internal);
        if (cache && !cache->Take(type, builder.Bytes(), builder.Size())) cache = nullptr;
        // A held table that cannot be kept is written at once.
        if (!cache && held && ReplaceItemValue(note_handle, kFontsItem, type, builder.Bytes(), builder.Size()) != NOERROR)
            return 0;
    }
    if (cache && held) {
        cache->unwritten = true;
        cache->note = note_handle;
    }
    if (cache)
        RecordCachedFaces(internal, cache);
    else
        RecordFontFaces(reinterpret_cast<const char*>(written.bytes), builder.Size());
    return number;
}

STATUS TarvoRTItem::MergeFontTables(DWORD otherNote) {
    // The note's table as the item holds it is the one merged into.
    const STATUS held = WriteHeldFaces(this);
    if (held != NOERROR) return held;
    face_remap* remap = SessionFaceRemap(session);
    remap->count = 0;
    NoteFonts mine;
    STATUS status = mine.Read(note_handle);
    if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return Masked(status);
    NoteFonts theirs;
    STATUS other = theirs.Read(otherNote);
    if (other == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (other != NOERROR) return Masked(other);
    if (status == ERR_ITEM_NOT_FOUND) {
        // The note has no table: it takes the other one as it is.
        theirs.Unlock();
        status = NSFItemCopy(note_handle, theirs.item);
        if (status != NOERROR) return Masked(status);
        return InitialFontTable();
    }
    return MergeTable(this, &mine, theirs.table, true);
}

STATUS TarvoRTItem::MergeWithCDFONTTABLE(const char* record, WORD signature, DWORD length) {
    // The note's table as the item holds it is the one merged into.
    const STATUS held = WriteHeldFaces(this);
    if (held != NOERROR) return held;
    face_remap* remap = SessionFaceRemap(session);
    remap->count = 0;
    FontTableView theirs;
    if (signature != SIG_CD_FONTTABLE || !theirs.Parse(record, length)) return STATUS_BAD_ARGUMENT;
    NoteFonts mine;
    STATUS status = mine.Read(note_handle);
    if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return Masked(status);
    if (status == ERR_ITEM_NOT_FOUND) {
        // Only the faces the record really holds, with a header that says so.
        FontTableBuilder builder(session, theirs.faces);
        if (!builder.Ready()) return STATUS_OUT_OF_MEMORY;
        builder.CopyFrom(theirs);
        FontTableView written = builder.Finish();
        status = ReplaceItemValue(note_handle, kFontsItem, TYPE_COMPOSITE, builder.Bytes(), builder.Size());
        if (status != NOERROR) return Masked(status);
        return RecordFontFaces(reinterpret_cast<const char*>(written.bytes), builder.Size());
    }
    return MergeTable(this, &mine, theirs, false);
}

STATUS TarvoRTItem::MapFontTable(const char* /*record*/, WORD /*signature*/, DWORD /*length*/, void* /*notUsed*/) {
    return NOERROR;
}
