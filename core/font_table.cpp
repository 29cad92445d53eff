// The note's font table ($Fonts: one CDFONTTABLE record and its CDFACE
// entries) as the item keeps and changes it. The note's $Fonts is only
// replaced once a complete new value is ready, and is put back when the
// new one cannot be written.
#include "core/font_table.h"

#include <cstring>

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

WORD HeaderSize() { return ODSLength(_CDFONTTABLE); }
WORD FaceSize() { return ODSLength(_CDFACE); }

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

// A canonical font table being built: the header, faces copied from
// another table, and new faces, in a pool block.
class FontTableBuilder {
public:
    FontTableBuilder(LSXLsiSession* session, WORD capacity) : session_(session), capacity_(capacity) {
        DWORD size = HeaderSize() + static_cast<DWORD>(capacity) * FaceSize();
        if (session_) bytes_ = static_cast<BYTE*>(POOL_ALLOC(session_, size, 1));
    }
    ~FontTableBuilder() {
        if (bytes_) POOL_FREE(session_, bytes_);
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
    CDFONTTABLE header_{};
    WORD faces_ = 0;
};

STATUS Masked(STATUS status) { return static_cast<STATUS>(status & kStatusCodeMask); }

// Merges theirs into the note's table (mine) and fills the remap. With
// sameIndexShortcut, a table whose faces all sit at the same places under
// the same numbers changes nothing.
STATUS MergeTable(TarvoRTItem* item, NoteFonts* mine, const FontTableView& theirs, bool sameIndexShortcut) {
    face_remap* remap = SessionFaceRemap(item->session);
    const FontTableView& table = mine->table;
    bool allPresent = true;
    bool samePlaces = true;
    for (WORD i = 0; i < theirs.faces; ++i) {
        CDFACE face = theirs.Face(i);
        int found = table.Find(face.Name);
        if (found < 0)
            allPresent = false;
        else if (found != i || table.Face(static_cast<WORD>(found)).Face != face.Face)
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
    WORD nextFree = static_cast<WORD>(table.Highest() + 1);
    WORD added = 0;
    for (WORD i = 0; i < theirs.faces; ++i) {
        CDFACE face = theirs.Face(i);
        remap->from[i] = face.Face;
        remap->to[i] = FACE_NONE;
        FontTableView current = allPresent ? table : builder.Finish();
        int found = current.Find(face.Name);
        if (found >= 0) {
            BYTE number = current.Face(static_cast<WORD>(found)).Face;
            // A stored face 255 reads as no face in the remap: text of
            // another number takes the default face instead.
            if (number == FACE_NONE && face.Face != FACE_NONE) number = 0;
            remap->to[i] = number;
            if (remap->to[i] != remap->from[i]) remap->count = static_cast<WORD>(i + 1);
        } else if (nextFree < FACE_NONE && builder.Add(static_cast<BYTE>(nextFree), face.Family, face.Name)) {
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
    std::memset(internal->faces, 0, sizeof internal->faces);
    for (WORD i = 0; i < BUILTIN_FACE_COUNT; ++i) {
        internal->faces[i].Face = kBuiltinFaces[i].face;
        CopyCut(internal->faces[i].Name, FACE_NAME_SIZE, kBuiltinFaces[i].name);
    }
    internal->face_count = BUILTIN_FACE_COUNT;
}

STATUS TarvoRTItem::InitialFontTable() {
    NoteFonts fonts;
    STATUS status = fonts.Read(note_handle);
    if (status == ERR_ITEM_NOT_FOUND) return RecordFontFaces(nullptr, 0);
    if (status != NOERROR) return status;
    return RecordFontFaces(reinterpret_cast<const char*>(fonts.table.bytes), fonts.size);
}

STATUS TarvoRTItem::RecordFontFaces(const char* table, DWORD available) {
    if (!internal) return NOERROR;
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

    NoteFonts fonts;
    STATUS status = fonts.Read(note_handle);
    if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return 0;
    const bool hasTable = status == NOERROR;
    if (hasTable) {
        int found = fonts.table.Find(faceName);
        if (found >= 0) return fonts.table.Face(static_cast<WORD>(found)).Face;
    }
    // Face numbers are bytes, 255 marks no face in the remap, and the
    // item's table holds NOTE_FACES_MAX faces: a full table takes no more.
    BYTE highest = hasTable ? fonts.table.Highest() : STANDARD_FACE_LAST;
    if (highest >= FACE_NONE - 1 || (hasTable && fonts.table.faces >= NOTE_FACES_MAX)) return 0;
    BYTE number = hasTable ? static_cast<BYTE>(highest + 1) : kFirstAddedFace;

    FontTableBuilder builder(session, static_cast<WORD>(fonts.table.faces + 1));
    if (!builder.Ready()) return 0;
    if (hasTable)
        builder.CopyFrom(fonts.table);
    else
        builder.StartEmpty();
    builder.Add(number, family, faceName);
    FontTableView written = builder.Finish();
    WORD type = hasTable ? fonts.type : static_cast<WORD>(TYPE_COMPOSITE);
    fonts.Unlock();
    if (ReplaceItemValue(note_handle, kFontsItem, type, builder.Bytes(), builder.Size()) != NOERROR) return 0;
    RecordFontFaces(reinterpret_cast<const char*>(written.bytes), builder.Size());
    return number;
}

STATUS TarvoRTItem::MergeFontTables(DWORD otherNote) {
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
