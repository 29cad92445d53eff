/*
 * Makes design elements in a database and returns them as connected rich text items. A table holds
 * one row per kind with its item name, texts and connect method, so all kinds take the same path
 * and the role alone decides on extra items, an image import or a save. MakeDesignElement reads
 * the properties, has CreateDesignNote save and close the note, and then connects a new item to it
 * by the same name, so the order of these two steps matters. The caller owns the returned item; a
 * null result leaves nothing to delete.
 */
#include "core/design_element.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/ods.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace {

// Rows are matched by kind without regard to case. The file resource has a null where the other
// rows have a text, because its $Flags come from kFileExtensions; WriteDesignItems must not build
// a std::string from that null.
const design_kind kDesignKinds[] = {
    {"Form", "$Body", "-U-W", &TarvoRTItem::ConnectForm, "", DesignRole::Plain},
    {"Image Resource", "$ImageData", "+i", &TarvoRTItem::ConnectImageResource, "34CiQ", DesignRole::ImageResource},
    {"Page", "$Body", "(+-*W", &TarvoRTItem::ConnectPage, "C34WQ", DesignRole::Plain},
    {"Shared Field", "$Body", "*", &TarvoRTItem::ConnectSharedField, "", DesignRole::Plain},
    {"Subform", "$Body", "+U", &TarvoRTItem::ConnectSubform, "CUA3", DesignRole::Plain},
    {"File Resource", "$FileData", "(+g=-/*", &TarvoRTItem::ConnectFileResource, nullptr,
     DesignRole::FileResource},
};

// ODS type of CDDOCUMENT.
const WORD kOdsCdDocument = 114;
const BYTE kSigCdDocument = 0x86;

// Longest caller text shown in a message: two of them and the fixed words
// fit the message buffer whatever the caller passes.
const int kShownTextMax = 1024;
const size_t kMessageSize = 4096;

// $Flags of a file resource by the extension of its name.
struct file_extension {
    // Kept with its dot, since FileExtensionOf compares from the last dot of the name onward.
    const char* extension;
    const char* flags;
    const char* mime_type;  // null: none written
};
const file_extension kFileExtensions[] = {
    {".css", "D34C=Q", nullptr},
    {".htm", "345Cg>Q", "text/html"},
    {".html", "345Cg>Q", "text/html"},
    {".txt", "345CgQ", "text/plain"},
};
// Also serves names without a dot. It differs from the .txt row only in writing no $MimeType.
const file_extension kOtherFile = {"", "345CgQ", nullptr};

// Works on the whole name, not on its file part: report.old.HTML counts as .html, while a.d/readme
// gives .d/readme, which matches no row and falls back to kOtherFile.
const file_extension& FileExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return kOtherFile;
    const char* extension = name.c_str() + dot;
    for (const file_extension& known : kFileExtensions)
        if (strcasecmp(extension, known.extension) == 0) return known;
    return kOtherFile;
}

// The part after the last '/' (else the last '\'); the whole name when that
// part is empty.
std::string FilePartOf(const std::string& name) {
    // For example, img/logo.gif gives logo.gif, and img/ stays img/ because nothing follows its
    // slash.
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) slash = name.rfind('\\');
    if (slash == std::string::npos || slash + 1 == name.size()) return name;
    return name.substr(slash + 1);
}

void SendUnlessSuppressed(const char* text) {
    if (!GlobalSuppressMessages) SendToMessageHandler(text);
}

STATUS SetText(NOTEHANDLE note, const char* item, const std::string& text) {
    return NSFItemSetText(note, item, text.c_str(), 0xFFFF);
}

STATUS SetNumber(NOTEHANDLE note, const char* item, double value) { return NSFItemSetNumber(note, item, &value); }

// $Info: one CDDOCUMENT in canonical form.
STATUS AppendInfo(NOTEHANDLE note) {
    WORD length = ODSLength(kOdsCdDocument);
    CDDOCUMENT document = {};
    // The canonical length comes from the platform and may differ from the size in memory. Zero or
    // a length beyond the struct is refused, because the canonical buffer below is only as large
    // as the struct.
    if (length == 0 || length > sizeof document) return STATUS_STRUCTURE_ERROR;
    document.Header.Signature = kSigCdDocument;
    document.Header.Length = static_cast<uint8_t>(length);
    document.Words[0] = 1;
    document.Words[1] = 0x0080;
    document.Words[5] = 1;
    BYTE canonical[sizeof document] = {};
    // ODSWriteMemory advances the pointer it is given, so it gets a separate one; the append below
    // still needs the start of the buffer.
    void* write = canonical;
    ODSWriteMemory(&write, kOdsCdDocument, &document, 1);
    static const char kInfo[] = "$Info";
    // sizeof counts the closing null byte, which is not part of the item name.
    return NSFItemAppend(note, 0, kInfo, sizeof kInfo - 1, TYPE_COMPOSITE, canonical, length);
}

// The items that mark a new note as a design element of the kind; the
// first failing write stops them.
STATUS WriteDesignItems(NOTEHANDLE note, const design_kind& kind, const std::string& name) {
    STATUS status = SetText(note, "$TITLE", name);
    if (status == NOERROR && kind.role == DesignRole::Plain) status = AppendInfo(note);
    if (status == NOERROR) status = SetText(note, "$DesignerVersion", "5");
    const file_extension& extension = FileExtensionOf(name);
    if (status == NOERROR)
        status = SetText(note, "$Flags", kind.role == DesignRole::FileResource ? extension.flags : kind.flags);
    if (kind.role == DesignRole::FileResource) {
        if (status == NOERROR) status = SetText(note, "$FlagsExt", "D");
        if (status == NOERROR) status = SetText(note, "$FileNames", FilePartOf(name));
        // Replaces the 5 written above for every kind, so this must stay after that write.
        if (status == NOERROR) status = SetText(note, "$DesignerVersion", "6");
        if (status == NOERROR && extension.mime_type) status = SetText(note, "$MimeType", extension.mime_type);
        if (status == NOERROR) {
            // The time recorded is that of making the note; the source file is not known here.
            TIMEDATE now;
            OSCurrentTIMEDATE(&now);
            status = NSFItemSetTime(note, "$FileModDT", &now);
        }
    }
    if (kind.role == DesignRole::ImageResource) {
        if (status == NOERROR) status = SetText(note, "$ImageNames", FilePartOf(name));
        if (status == NOERROR) status = SetNumber(note, "$ImagesWide", 1);
        if (status == NOERROR) status = SetNumber(note, "$ImagesHigh", 1);
        if (status == NOERROR) status = SetNumber(note, "$ImagesColorize", 0);
    }
    if (status != NOERROR) return status;
    // CreateDesignNote looks names up in this class. Without it a later call would miss the note
    // and make a second one of the same name.
    WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
    return NOERROR;
}

// A property's whole value (a copy: nothing is cut); empty when absent.
std::string PropertyValue(const char* properties, const char* key) {
    if (!properties) return std::string();
    // No value can be longer than the text that holds it, so a buffer of that size plus the null
    // byte is enough.
    std::vector<char> value(std::strlen(properties) + 1, '\0');
    if (!ExtractPropertySized(properties, key, value.data(), value.size())) return std::string();
    return std::string(value.data());
}

// A null text, an absent property and any word other than Yes all count as no; case is ignored.
bool PropertyIsYes(const char* properties, const char* key) {
    return strcasecmp(PropertyValue(properties, key).c_str(), "Yes") == 0;
}

// A mutable copy of a text, for calls that take char*.
std::vector<char> Writable(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return copy;
}

// Removes the old graphic of an image resource and imports the new one; the
// first failure, which the caller leaves in the item's last status.
STATUS ImportImage(TarvoRTItem* item, const std::string& sourceFile, const char* properties) {
    STATUS status = NOERROR;
    TarvoRTChunk* graphic = item->DefineChunk("Graphic 1");
    if (!graphic) return STATUS_OUT_OF_MEMORY;
    // A new element has no graphic yet, so Exists decides whether there is anything to remove.
    if (graphic->Exists()) status = graphic->Remove();
    delete graphic;
    // A graphic that could not be removed would sit beside the new one.
    if (status != NOERROR) return status;

    TarvoRTChunk* everything = item->DefineChunk("Everything");
    if (!everything) return STATUS_OUT_OF_MEMORY;
    std::vector<char> kind = Writable("File");
    std::vector<char> source = Writable(sourceFile);
    std::vector<char> options = Writable(properties ? properties : "");
    // With a bare path there are no properties, and the append then gets null instead of an empty
    // text.
    status = everything->AppendGraphic(kind.data(), source.data(), properties ? options.data() : nullptr);
    delete everything;
    return status;
}

}  // namespace

// The row lives in a static table: callers may keep the pointer and must not free it. Null stands
// for a null or unknown kind.
const design_kind* FindDesignKind(const char* kind) {
    if (!kind) return nullptr;
    for (const design_kind& known : kDesignKinds)
        if (strcasecmp(kind, known.kind) == 0) return &known;
    return nullptr;
}

// NOERROR is no proof of a new note: a database that cannot be opened, and an existing element
// without overwrite, both end in a message and NOERROR. MakeDesignElement relies on the second
// case to connect to an element that is already there.
STATUS CreateDesignNote(LSXLsiSession* session, const char* kind, const char* server, const char* database,
                        const char* name, const char* /*pattern*/, const char* itemName, int overwrite) {
    if (!kind || !database || !name || !itemName) return STATUS_BAD_ARGUMENT;
    const design_kind* known = FindDesignKind(kind);
    if (!known) return STATUS_NOT_OPENED;

    DBHANDLE db = NULLHANDLE;
    if (OpenDB(session, server, database, &db) != NOERROR) {
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "DOVRA: Database '%.*s' on server '%.*s' could not be accessed.",
                      kShownTextMax, database, kShownTextMax, server ? server : "");
        SendUnlessSuppressed(text);
        return NOERROR;
    }

    NOTEID id = 0;
    STATUS status = NIFFindDesignNote(db, name, NOTE_CLASS_FORM, &id);
    NOTEHANDLE note = NULLHANDLE;
    // Not found makes a new note, found with overwrite reopens the old one, and found without
    // overwrite leaves it alone. Any other lookup status passes all three branches with the note
    // still zero and is returned after the database is closed.
    if (status == ERR_DESIGN_NOT_FOUND) {
        status = NSFNoteCreate(db, &note);
        if (status == NOERROR) status = WriteDesignItems(note, *known, name);
    } else if (status == NOERROR && overwrite) {
        status = NSFNoteOpen(db, id, 0, &note);
        if (status == NOERROR) {
            // Only the content item goes; the title, flags and other items of the old note stay as
            // they were.
            status = NSFItemDelete(note, itemName, ItemNameLength(itemName));
            // Nothing to delete is no failure.
            if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
        }
    } else if (status == NOERROR) {
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "DOVRA: %.*s '%.*s' already exists.", kShownTextMax, kind, kShownTextMax,
                      name);
        SendUnlessSuppressed(text);
        NSFDbClose(db);
        return NOERROR;
    }
    // Reached with NOERROR only when each step before it worked; a note that failed half-way is
    // closed unsaved.
    if (status == NOERROR) status = NSFNoteUpdate(note, 0);
    CloseNote(db, note);
    return status;
}

TarvoRTItem* MakeDesignElement(LSXLsiSession* session, const char* kindName, const char* server,
                               const char* database, const char* name, const char* properties) {
    if (!session || !kindName || !database || !name || !*name) return nullptr;
    const design_kind* kind = FindDesignKind(kindName);
    if (!kind) return nullptr;

    TarvoRTItem* item = new (std::nothrow) TarvoRTItem(session);
    if (!item) return nullptr;
    // An item that came up without its internal part cannot be connected, so it is given up before
    // the database is touched.
    if (!item->internal) {
        delete item;
        return nullptr;
    }

    // A bare path (a text without '=') is the source file and overwrites.
    bool barePath = properties && *properties && !std::strchr(properties, '=');
    // With /tmp/a.gif alone the source is that path and overwrite is 1. With
    // SourceFile='/tmp/a.gif' the source is the same, but overwrite stays 0 unless Overwrite= says
    // Yes.
    std::string sourceFile = barePath ? std::string(properties) : PropertyValue(properties, "SourceFile=");
    // Null for a bare path, so that the later steps do not read the path as options.
    const char* graphicProperties = barePath ? nullptr : properties;
    int overwrite = barePath || PropertyIsYes(properties, "Overwrite=") ? 1 : 0;

    // The caller's text may be read-only: the encoding works on a copy.
    std::string elementName = name;
    // Swaps three characters one for one, so dir\my file becomes dir/my+file. The create and the
    // connect below must both use this changed name, or the connect would look for another
    // element.
    if (!barePath && PropertyIsYes(properties, "URLEncode=")) {
        for (char& c : elementName) {
            if (c == '\\') c = '/';
            else if (c == ' ') c = '+';
            else if (c == ':') c = '_';
        }
    }

    STATUS status = CreateDesignNote(session, kind->kind, server, database, elementName.c_str(), kind->pattern,
                                     kind->item_name, overwrite);
    // The member pointer from the table picks the connect method of the kind. This also runs when
    // the element existed before and was left alone.
    if (status == NOERROR) status = (item->*(kind->connect))(server, database, elementName.c_str(), nullptr);
    if (status == NOERROR && !sourceFile.empty()) {
        if (kind->role == DesignRole::ImageResource) {
            // The element exists whatever the import does; its status is
            // left for the host to see.
            STATUS imported = ImportImage(item, sourceFile, graphicProperties);
            // Written only on failure, so a good import does not overwrite what the calls before
            // it left there.
            if (imported != NOERROR) item->last_status = imported;
        } else if (kind->role == DesignRole::FileResource && item->IsConnected &&
                   !PropertyIsYes(graphicProperties, "OverrideSave=")) {
            // OverrideSave= with Yes leaves the saving to the caller. Unlike a failed image
            // import, a failed save here fails the whole call.
            status = item->Save();
        }
    }
    // Only the item object is given up; a note that CreateDesignNote has already saved stays in
    // the database.
    if (status != NOERROR) {
        delete item;
        return nullptr;
    }
    return item;
}
