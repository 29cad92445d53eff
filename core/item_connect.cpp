// Connecting an item to its note: front-end connects open the note and own
// it, back-end connects borrow a note the caller holds, design connects
// open a design note by name.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/database_access.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/rich_text_copy.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

const char kEverything[] = "Everything";
const char kBodyPrefix[] = "$Body";
const char kImageData[] = "$ImageData";

bool NameFits(const std::string& name) { return !name.empty() && name.size() <= ITEM_NAME_MAX; }

// A refused name turns a connect's clean status into 257, even on a later
// connect; an extended error left by a load or another call does not.
STATUS ResultOf(STATUS status, WORD extendedError) {
    if (status != NOERROR) return status;
    return extendedError == EXTENDED_ERROR_BAD_NAME ? static_cast<STATUS>(STATUS_INTERRUPTED) : NOERROR;
}

// Data type of the item; the lookup status (546 when missing). A name
// longer than any item's cannot be there (and its length would wrap).
STATUS LookUpItem(NOTEHANDLE note, const char* name, WORD* type) {
    *type = 0;
    if (!name || !*name || std::strlen(name) > ITEM_NAME_MAX) return ERR_ITEM_NOT_FOUND;
    return NSFItemInfo(note, name, ItemNameLength(name), nullptr, type, nullptr, nullptr);
}

}  // namespace

// The name rules of the front-end connects: a server that does not fit is
// "" without error; a database or item name that does not fit stays empty
// and sets the extended error.
static void TakeNames(TarvoRTItem* item, const std::string& server, const std::string& database,
                      const std::string& itemName) {
    SetOwnedText(&item->server, NameFits(server) ? server.c_str() : "");
    SetOwnedText(&item->database, NameFits(database) ? database.c_str() : "");
    SetOwnedText(&item->item_name, NameFits(itemName) ? itemName.c_str() : "");
    if (!NameFits(database) || !NameFits(itemName)) item->extended_error = EXTENDED_ERROR_BAD_NAME;
}

// The item name of the back-end connects: one that does not fit stays empty
// and sets the extended error.
static void TakeItemName(TarvoRTItem* item, const std::string& itemName) {
    SetOwnedText(&item->item_name, NameFits(itemName) ? itemName.c_str() : "");
    if (!NameFits(itemName)) item->extended_error = EXTENDED_ERROR_BAD_NAME;
}

STATUS TarvoRTItem::Connect(const char* serverName, const char* databasePath, NOTEID noteId, const char* itemName,
                            int createIfMissing, const char* /*notUsed*/) {
    return ConnectOwnedNote(serverName, databasePath, noteId, itemName, false, createIfMissing);
}

STATUS TarvoRTItem::Create(const char* serverName, const char* databasePath, NOTEID noteId, const char* itemName,
                           int replace, const char* /*notUsed*/) {
    return ConnectOwnedNote(serverName, databasePath, noteId, itemName, true, replace);
}

// Connect (create false, flag = create if missing) and Create (create true,
// flag = replace).
STATUS TarvoRTItem::ConnectOwnedNote(const char* serverName, const char* databasePath, NOTEID noteId,
                                     const char* itemName, bool create, int flag) {
    // The arguments may be this item's own texts, which Disconnect frees.
    std::string serverCopy = TextOrEmpty(serverName), databaseCopy = TextOrEmpty(databasePath),
                nameCopy = TextOrEmpty(itemName);
    Disconnect();
    TakeNames(this, serverCopy, databaseCopy, nameCopy);
    note_id = noteId;
    note_handle = NULLHANDLE;
    last_status = OpenNote(session, server, database, note_id, nullptr, nullptr, nullptr, &db_handle, &note_handle, 0,
                           AutoDecrypt, &attachment_key);
    IsConnected = 0;
    if (last_status != NOERROR) return last_status;
    if (item_name && *item_name) {
        WORD type = 0;
        STATUS found = LookUpItem(note_handle, item_name, &type);
        if (!create) {
            // A blank item asked for and not made is a failure, not an
            // unconnected success.
            if (found == ERR_ITEM_NOT_FOUND && flag) found = CreateBlankRichTextItem();
            if (found == NOERROR) {
                IsConnected = 1;
                last_status = InitialFontTable();
            } else if (found != ERR_ITEM_NOT_FOUND) {
                last_status = found;
            }
        } else {
            if (flag || found == ERR_ITEM_NOT_FOUND) {
                // A blank item that cannot be made is a failure, not an
                // unconnected success.
                STATUS blank = CreateBlankRichTextItem();
                if (blank != NOERROR) return last_status = blank;
            }
            if (LookUpItem(note_handle, item_name, &type) == NOERROR) {
                IsConnected = 1;
                InitialFontTable();
            }
        }
    }
    return ResultOf(last_status, extended_error);
}

STATUS TarvoRTItem::CopyItem(const char* /*serverName*/, const char* databasePath, NOTEID noteId,
                             const char* itemName, int /*notUsed*/) {
    if (!databasePath || !*databasePath || !itemName || !*itemName) return EXTENDED_ERROR_BAD_NAME;
    // Reopens by the stored names; the item's old note is closed first.
    IsConnected = 0;
    ReleaseWorkState();
    ReleaseNote();
    note_id = noteId;
    last_status = OpenNote(session, server, database, note_id, nullptr, nullptr, nullptr, &db_handle, &note_handle, 0,
                           AutoDecrypt, &attachment_key);
    return ResultOf(last_status, extended_error);
}

// Drops the old connection before a back-end connect to note. The note this
// item opened itself stays open, or the caller would be left a dead handle:
// true then, with its database in *ownDb.
bool TarvoRTItem::DisconnectFor(NOTEHANDLE note, DBHANDLE* ownDb) {
    bool own = note && note == note_handle && internal && !internal->borrowed;
    *ownDb = own ? db_handle : NULLHANDLE;
    if (own) note_handle = db_handle = NULLHANDLE;
    Disconnect();
    return own;
}

// Takes the handles of the caller's note; they are never closed here. With
// ownDb the note is this item's own, opened on that database: it stays owned.
void TarvoRTItem::BorrowNote(NOTEHANDLE note, DBHANDLE ownDb) {
    note_handle = note;
    NSFNoteGetInfo(note, _NOTE_DB, &db_handle);
    NSFNoteGetInfo(note, _NOTE_ID, &note_id);
    SetOwnedText(&server, "");
    char local[MAXPATH + 1];
    char* path = session ? session->main_scratch : local;
    path[0] = '\0';
    if (NSFDbPathGet(db_handle, path, nullptr) != NOERROR) path[0] = '\0';
    SetOwnedText(&database, path);
    if (ownDb) db_handle = ownDb;
    if (internal) internal->borrowed = ownDb ? 0 : 1;
    IsConnected = 0;
}

// Step 3 of the back-end connects: a composite item connects; a MIME part
// is converted first; anything else is refused with a message. A missing
// item is made blank when asked; failing that, last status says why.
bool TarvoRTItem::ConnectExistingItem(bool createIfMissing) {
    WORD type = 0;
    STATUS found = LookUpItem(note_handle, item_name, &type);
    if (found == ERR_ITEM_NOT_FOUND) {
        if (!createIfMissing) return false;
        // A blank item asked for and not made is a failure, not an
        // unconnected success.
        STATUS blank = CreateBlankRichTextItem();
        if (blank != NOERROR) last_status = blank;
        return blank == NOERROR;
    }
    if (found != NOERROR) {
        last_status = found;
        return false;
    }
    if (type == TYPE_COMPOSITE) return true;
    if (type == TYPE_MIME_PART) {
        char none[] = "";
        STATUS converted = ConvertFromMIMEBackend(0, item_name, none, 0, none, 0);
        if (converted != NOERROR) {
            last_status = converted;
            return false;
        }
        return LookUpItem(note_handle, item_name, &type) == NOERROR && type == TYPE_COMPOSITE;
    }
    char text[128];
    std::snprintf(text, sizeof text, "Cannot connect to item of type %ld.  Not rich text!", static_cast<long>(type));
    SendToMessageHandler(text);
    AddInLogMessageText("%s", 0, text);
    return false;
}

// The default chunk "Everything", made or pointed at this item again.
void TarvoRTItem::ResetDefaultChunk() {
    if (!IsConnected) return;
    if (!default_chunk) {
        default_chunk = DefineChunk(kEverything);
        return;
    }
    TarvoRTChunk* chunk = default_chunk;
    chunk->item = this;
    if (!chunk->internal) {
        chunk->item = nullptr;
        return;
    }
    FreeDefinitionSteps(chunk->internal->steps);
    chunk->internal->steps = nullptr;
    STATUS parsed = ParseDefinition(session, nullptr, kEverything, &chunk->internal->steps,
                                    &chunk->internal->simple_definition);
    if (parsed != NOERROR || !chunk->internal->steps) {
        chunk->item = nullptr;
        return;
    }
    SetOwnedText(&chunk->definition, kEverything);
    chunk->target_type = 0;
}

STATUS TarvoRTItem::BackendResult() {
    STATUS result = ResultOf(last_status, extended_error);
    if (result != NOERROR) return result;
    ResetDefaultChunk();
    return NOERROR;
}

// Common start of the back-end connects: drops the old connection, borrows
// the note and takes the name. False (last status 1028) without a note.
bool TarvoRTItem::StartBackendConnect(NOTEHANDLE note, const char* itemName) {
    std::string nameCopy = TextOrEmpty(itemName);  // itemName may be our own item_name
    DBHANDLE ownDb = NULLHANDLE;
    DisconnectFor(note, &ownDb);
    last_status = NOERROR;
    if (!note) {
        last_status = STATUS_BAD_ARGUMENT;
        return false;
    }
    BorrowNote(note, ownDb);
    TakeItemName(this, nameCopy);
    return true;
}

STATUS TarvoRTItem::ConnectBackend(NOTEHANDLE note, const char* itemName, int createIfMissing) {
    if (!StartBackendConnect(note, itemName)) return last_status;
    if (item_name && *item_name && ConnectExistingItem(createIfMissing != 0)) {
        IsConnected = 1;
        STATUS fonts = InitialFontTable();
        if (last_status == NOERROR) last_status = fonts;
    }
    return BackendResult();
}

STATUS TarvoRTItem::CreateBackend(NOTEHANDLE note, const char* itemName, int replace) {
    if (!StartBackendConnect(note, itemName)) return last_status;
    if (item_name && *item_name) {
        WORD type = 0;
        if (replace || LookUpItem(note_handle, item_name, &type) == ERR_ITEM_NOT_FOUND) {
            STATUS blank = CreateBlankRichTextItem();
            if (blank != NOERROR) last_status = blank;
        }
        if (last_status == NOERROR && LookUpItem(note_handle, item_name, &type) == NOERROR) {
            IsConnected = 1;
            InitialFontTable();
        }
    }
    return BackendResult();
}

STATUS TarvoRTItem::CopyBackend(NOTEHANDLE note, const char* itemName, int replace) {
    if (!note || !itemName || !*itemName || std::strlen(itemName) > ITEM_NAME_MAX) return STATUS_BAD_ARGUMENT;
    // Onto itself the copy would blank its own source first.
    if (note == note_handle && item_name && strcasecmp(item_name, itemName) == 0) return STATUS_BAD_ARGUMENT;
    WORD type = 0;
    bool exists = LookUpItem(note, itemName, &type) == NOERROR;
    if (exists && !replace) return NOERROR;

    // The target item as it was, put back when the copy fails.
    SavedItemValues before;
    STATUS status = before.Take(note, itemName);
    if (status != NOERROR) return status;

    TarvoRTItem* target = new (std::nothrow) TarvoRTItem(session);
    if (!target || !target->internal) {
        delete target;
        return STATUS_INTERRUPTED;
    }
    // With the old values aside, the blank target goes in over nothing:
    // only the put-back below can report the item as lost.
    status = NSFItemDelete(note, itemName, static_cast<WORD>(std::strlen(itemName)));
    if (status == NOERROR || status == ERR_ITEM_NOT_FOUND) status = target->CreateBackend(note, itemName, replace);
    bool sameNote = target->note_handle == note_handle && target->db_handle == db_handle;
    if (status == NOERROR) {
        status = CopyRTItemOverKeptTarget(this, target, sameNote ? 1 : 0);
        if (status == STATUS_READ_ONLY_DONE) status = NOERROR;
    }
    if (status == NOERROR) target->Modified = 1;
    delete target;
    if (status != NOERROR) {
        before.Restore();
        return status;
    }
    if (sameNote && AutoSave) return NSFNoteUpdate(note, UPDATE_FORCE);
    return NOERROR;
}

void TarvoRTItem::ConnectBackendInternal(TarvoRTItem* other, const char* itemName) {
    std::string nameCopy = TextOrEmpty(itemName);
    NOTEHANDLE note = other ? other->note_handle : NULLHANDLE;
    DBHANDLE ownDb = NULLHANDLE;
    DisconnectFor(note, &ownDb);
    last_status = NOERROR;
    if (!note) {
        last_status = STATUS_NOT_OPENED;
        return;
    }
    BorrowNote(note, ownDb);
    SetOwnedText(&item_name, nameCopy.c_str());
    if (internal) {
        bool body = strncasecmp(nameCopy.c_str(), kBodyPrefix, sizeof kBodyPrefix - 1) == 0;
        bool image = strcasecmp(nameCopy.c_str(), kImageData) == 0;
        internal->design_element = body || image ? 1 : 0;
        internal->image_data = image ? 1 : 0;
    }
    if (item_name && *item_name && ConnectExistingItem(false)) {
        IsConnected = 1;
        InitialFontTable();
        ResetDefaultChunk();
    }
}

STATUS TarvoRTItem::ConnectFormBody(const char* serverName, const char* databasePath, const char* designName,
                                    const char* copyName, const char* pattern, const char* itemName) {
    std::string serverCopy = TextOrEmpty(serverName), databaseCopy = TextOrEmpty(databasePath),
                designCopy = TextOrEmpty(designName), copyCopy = TextOrEmpty(copyName),
                patternCopy = TextOrEmpty(pattern), nameCopy = TextOrEmpty(itemName);
    Disconnect();
    SetOwnedText(&server, serverCopy.c_str());
    SetOwnedText(&database, databaseCopy.c_str());
    if (internal) internal->design_element = 1;
    if (!NameFits(nameCopy)) return EXTENDED_ERROR_BAD_NAME;
    SetOwnedText(&item_name, nameCopy.c_str());
    if (internal) internal->image_data = strcasecmp(nameCopy.c_str(), kImageData) == 0 ? 1 : 0;

    last_status = OpenNote(session, server, database, note_id, designName ? designCopy.c_str() : nullptr,
                           patternCopy.c_str(), copyCopy.empty() ? nullptr : copyCopy.c_str(), &db_handle,
                           &note_handle, 0, AutoDecrypt, &attachment_key);
    if (last_status != NOERROR) return last_status;
    NSFNoteGetInfo(note_handle, _NOTE_ID, &note_id);
    IsConnected = 0;
    WORD type = 0;
    STATUS found = LookUpItem(note_handle, item_name, &type);
    if (found == ERR_ITEM_NOT_FOUND) found = CreateBlankRichTextItem();
    if (found != NOERROR) return last_status = found;
    IsConnected = 1;
    return last_status = InitialFontTable();
}

namespace {

// The design connects: item name and design kind pattern of each.
struct DesignConnect {
    const char* item;
    const char* pattern;
};
const DesignConnect kForm = {"$Body", "-U-W"};
const DesignConnect kFileResource = {"$FileData", "(+g=-/*"};
const DesignConnect kFrameSet = {"$FrameSet", "(+-*#"};
const DesignConnect kImageResource = {"$ImageData", "+i"};
const DesignConnect kPage = {"$Body", "(+-*W"};
const DesignConnect kSharedField = {"$Body", "*"};
const DesignConnect kSubform = {"$Body", "+U"};

}  // namespace

#define DESIGN_CONNECT(method, kind)                                                                       \
    STATUS TarvoRTItem::method(const char* serverName, const char* databasePath, const char* designName,    \
                               const char* copyName) {                                                      \
        return ConnectFormBody(serverName, databasePath, designName, copyName, kind.pattern, kind.item);   \
    }

DESIGN_CONNECT(ConnectForm, kForm)
DESIGN_CONNECT(ConnectFileResource, kFileResource)
DESIGN_CONNECT(ConnectFrameSet, kFrameSet)
DESIGN_CONNECT(ConnectImageResource, kImageResource)
DESIGN_CONNECT(ConnectPage, kPage)
DESIGN_CONNECT(ConnectSharedField, kSharedField)
DESIGN_CONNECT(ConnectSubform, kSubform)

#undef DESIGN_CONNECT
