/*
 * Reads and writes an item's properties by name. A table lookup turns the name into a row, the
 * row's flags decide whether the request is allowed, and its id picks the storage: a flag or width
 * in memory, an owned font string, or a compiled formula stored in the note. Formula properties go
 * straight to note_handle, so they follow what the note holds, while fonts and flags stay in
 * memory. The header and footer writer and the digest also work on note_handle. Text reads share
 * one bounded copy, which leaves a terminated string and returns its length without the NUL.
 */
#include "core/item_properties.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/item_digest.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/lmbcs_characters.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

constexpr WORD T = PROPERTY_TYPE_TEXT;
constexpr WORD N = PROPERTY_TYPE_NUMBER;
// The answer column goes with the type column: every T row carries kTextAnswer and every N row
// kNumberAnswer. Keep the pair together when adding a row.
constexpr WORD kTextAnswer = 0;    // the session's return text
constexpr WORD kNumberAnswer = 7;

}  // namespace

// name, type, answer, id, -, bulk, -, read-only, Boolean, enabled
const rtitem_prop rtitem_prop_table[] = {
    {"ActionHotspotFont", T, kTextAnswer, RTITEM_PROP_ACTION_HOTSPOT_FONT, 0, 0, 0, 0, 0, 1},
    {"AutoDecrypt", N, kNumberAnswer, RTITEM_PROP_AUTO_DECRYPT, 0, 0, 0, 0, 1, 1},
    {"AutoMergeText", N, kNumberAnswer, RTITEM_PROP_AUTO_MERGE_TEXT, 0, 0, 0, 0, 1, 1},
    {"AutoSave", N, kNumberAnswer, RTITEM_PROP_AUTO_SAVE, 0, 0, 0, 0, 1, 1},
    {"CacheLinkMatching", N, kNumberAnswer, RTITEM_PROP_CACHE_LINK_MATCHING, 0, 0, 0, 0, 1, 1},
    {"CacheRecords", N, kNumberAnswer, RTITEM_PROP_CACHE_RECORDS, 0, 0, 0, 0, 1, 1},
    {"ClientPreference", T, kTextAnswer, RTITEM_PROP_CLIENT_PREFERENCE, 0, 0, 0, 0, 0, 1},
    {"ContainerType", T, kTextAnswer, RTITEM_PROP_CONTAINER_TYPE, 0, 0, 0, 1, 0, 1},
    {"DefaultTableWidth", N, kNumberAnswer, RTITEM_PROP_DEFAULT_TABLE_WIDTH, 0, 0, 0, 0, 0, 1},
    {"FilePath", T, kTextAnswer, RTITEM_PROP_FILE_PATH, 0, 0, 0, 1, 0, 1},
    {"ForceToWindow", N, kNumberAnswer, RTITEM_PROP_FORCE_TO_WINDOW, 0, 0, 0, 0, 1, 1},
    {"Handle", N, kNumberAnswer, RTITEM_PROP_HANDLE, 0, 0, 0, 1, 0, 1},
    {"HighlightFont", T, kTextAnswer, RTITEM_PROP_HIGHLIGHT_FONT, 0, 0, 0, 0, 0, 1},
    {"HTMLHeadContent", T, kTextAnswer, RTITEM_PROP_HTML_HEAD_CONTENT, 0, 0, 0, 0, 0, 1},
    {"HyperlinkFont", T, kTextAnswer, RTITEM_PROP_HYPERLINK_FONT, 0, 0, 0, 0, 0, 1},
    {"ImportExportFile", T, kTextAnswer, RTITEM_PROP_IMPORT_EXPORT_FILE, 0, 0, 0, 0, 0, 1},
    {"ImportNativeImages", N, kNumberAnswer, RTITEM_PROP_IMPORT_NATIVE_IMAGES, 0, 0, 0, 0, 1, 1},
    {"IsConnected", N, kNumberAnswer, RTITEM_PROP_IS_CONNECTED, 0, 0, 0, 1, 1, 1},
    {"Modified", N, kNumberAnswer, RTITEM_PROP_MODIFIED, 0, 0, 0, 0, 1, 1},
    {"NoteID", T, kTextAnswer, RTITEM_PROP_NOTE_ID, 0, 0, 0, 1, 0, 1},
    {"PermanentPen", N, kNumberAnswer, RTITEM_PROP_PERMANENT_PEN, 0, 0, 0, 0, 1, 1},
    {"PermanentPenFont", T, kTextAnswer, RTITEM_PROP_PERMANENT_PEN_FONT, 0, 0, 0, 0, 0, 1},
    {"PopUpFont", T, kTextAnswer, RTITEM_PROP_POP_UP_FONT, 0, 0, 0, 0, 0, 1},
    {"Server", T, kTextAnswer, RTITEM_PROP_SERVER, 0, 0, 0, 1, 0, 1},
    {"SuppressMessages", N, kNumberAnswer, RTITEM_PROP_SUPPRESS_MESSAGES, 0, 0, 0, 0, 1, 1},
    {"URLFont", T, kTextAnswer, RTITEM_PROP_URL_FONT, 0, 0, 0, 0, 0, 1},
    {"WebQueryOpen", T, kTextAnswer, RTITEM_PROP_WEB_QUERY_OPEN, 0, 0, 0, 0, 0, 1},
    {"WebQuerySave", T, kTextAnswer, RTITEM_PROP_WEB_QUERY_SAVE, 0, 0, 0, 0, 0, 1},
    {"WindowTitle", T, kTextAnswer, RTITEM_PROP_WINDOW_TITLE, 0, 0, 0, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// Left in extended_error when formula text is too long to pass on or does not compile; a bad item
// name sets EXTENDED_ERROR_BAD_NAME instead.
const WORD EXTENDED_ERROR_BAD_ARGUMENT = 20017;
// Counts the text without its NUL, so a buffer for it needs one byte more.
const WORD kMessageTextMax = 1024;  // platform status texts
const char kHeaderItem[] = "$Header";
const char kFooterItem[] = "$Footer";
const BYTE kHeaderFlags = 0x20;

// Null and empty names fail as well, so callers may take strlen of a name that passed and cast it
// to WORD.
bool NameFits(const char* name) { return name && *name && std::strlen(name) <= ITEM_NAME_MAX; }

// The bytes of the value: length bytes, or up to the NUL when length is 0;
// a NUL within length ends it as well.
size_t ValueLength(const char* value, WORD length) {
    // With length 6 the bytes "Web", NUL, "xx" give 3, and length 0 with "Web" gives 3 too. A
    // counted value needs no NUL, because strnlen stops at length.
    return length ? strnlen(value, length) : std::strlen(value);
}

// The formula item behind a text property, or null.
const char* FormulaItemOf(WORD id) {
    switch (id) {
    case RTITEM_PROP_WEB_QUERY_OPEN: return "$WEBQueryOpen";
    case RTITEM_PROP_WEB_QUERY_SAVE: return "$WEBQuerySave";
    case RTITEM_PROP_WINDOW_TITLE: return "$WindowTitle";
    case RTITEM_PROP_HTML_HEAD_CONTENT: return "$HTMLHeadTag";
    default: return nullptr;
    }
}

// The owned font string behind a text property, or null.
char** FontFieldOf(TarvoRTItem* item, WORD id) {
    // Hands out the address of the field so that the setter can replace the string. A null result
    // means "not a font property"; a font that is not set is a valid address holding null.
    switch (id) {
    case RTITEM_PROP_ACTION_HOTSPOT_FONT: return &item->ActionHotspotFont;
    case RTITEM_PROP_HIGHLIGHT_FONT: return &item->HighlightFont;
    case RTITEM_PROP_HYPERLINK_FONT: return &item->HyperlinkFont;
    case RTITEM_PROP_PERMANENT_PEN_FONT: return &item->PermanentPenFont;
    case RTITEM_PROP_POP_UP_FONT: return &item->PopUpFont;
    case RTITEM_PROP_URL_FONT: return &item->URLFont;
    default: return nullptr;
    }
}

// The flag behind a Boolean property, or null.
WORD* FlagOf(TarvoRTItem* item, WORD id) {
    switch (id) {
    case RTITEM_PROP_AUTO_DECRYPT: return &item->AutoDecrypt;
    case RTITEM_PROP_AUTO_MERGE_TEXT: return &item->AutoMergeText;
    case RTITEM_PROP_AUTO_SAVE: return &item->AutoSave;
    case RTITEM_PROP_CACHE_LINK_MATCHING: return &item->CacheLinkMatching;
    case RTITEM_PROP_CACHE_RECORDS: return &item->CacheRecords;
    // This flag lives in internal, which may be absent; the getter then reads 0 and the setter
    // stores nothing.
    case RTITEM_PROP_FORCE_TO_WINDOW: return item->internal ? &item->internal->ForceToWindow : nullptr;
    case RTITEM_PROP_IMPORT_NATIVE_IMAGES: return &item->ImportNativeImages;
    case RTITEM_PROP_IS_CONNECTED: return &item->IsConnected;
    case RTITEM_PROP_MODIFIED: return &item->Modified;
    case RTITEM_PROP_PERMANENT_PEN: return &item->PermanentPen;
    case RTITEM_PROP_SUPPRESS_MESSAGES: return &item->SuppressMessages;
    default: return nullptr;
    }
}

// The value truncated toward zero to 32 bits; out of range (or not a
// number) it is 0x80000000, as the processor's own conversion gives.
int32_t TruncateToLong(double value) {
    // Casting an out-of-range double is undefined in C++, so the range is tested first. The bounds
    // are open because -2147483648.5 still truncates to a value that fits. A NaN fails both
    // comparisons, and the negation sends it to INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// The format must hold exactly one %s, for the name. With a session the message is built in
// return_text and replaces what was there; without one it is cut to 127 characters.
void ReportPropertyRow(LSXLsiSession* session, const char* format, const char* name) {
    char local[128];
    char* text = session ? session->return_text : local;
    size_t size = session ? sizeof session->return_text : sizeof local;
    std::snprintf(text, size, format, name);
    SendToMessageHandler(text);
}

namespace {

// The row that a setter may act on; otherwise the reason is reported.
bool Settable(LSXLsiSession* session, const rtitem_prop* row) {
    if (row->read_only) {
        ReportPropertyRow(session, "@Dovra: Unable to set read-only property '%s'", row->name);
        return false;
    }
    // A disabled row still passes when it is marked bulk. The getters do not come through here:
    // they test enabled alone, so read-only rows stay readable.
    if (!row->enabled && !row->bulk) {
        ReportPropertyRow(session, "@Dovra: No handler enabled to set property '%s'", row->name);
        return false;
    }
    return true;
}

}  // namespace

WORD CopyWholeCharacters(char* destination, size_t size, const char* text, size_t length) {
    if (!destination || size == 0) return 0;
    size_t room = size - 1;
    // The count is returned as a WORD, so the room is capped to what a WORD can hold, however
    // large the buffer is.
    if (room > 0xFFFF) room = 0xFFFF;
    const size_t copied =
        WholeCharacterBytes(reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(length), static_cast<DWORD>(room));
    // memmove, because text may overlap destination.
    std::memmove(destination, text, copied);
    destination[copied] = '\0';
    return static_cast<WORD>(copied);
}

double TarvoRTItem::GetPropertyNumber(const char* name) {
    const rtitem_prop* row = LookupItemProperty(rtitem_prop_table, name);
    // 0.0 also stands for an unknown, disabled or non-number property, so a caller cannot tell
    // these from a stored zero.
    if (!row || !row->enabled || row->value_type != PROPERTY_TYPE_NUMBER) return 0.0;
    if (row->boolean) {
        WORD* flag = FlagOf(this, row->id);
        return flag && *flag ? 1.0 : 0.0;
    }
    switch (row->id) {
    case RTITEM_PROP_HANDLE: return note_handle;
    // The inverse of the setter's scaling: a stored 9360 reads as 6.5.
    case RTITEM_PROP_DEFAULT_TABLE_WIDTH: return DefaultTableWidth / 1440.0;
    default: return 0.0;
    }
}

WORD TarvoRTItem::SetPropertyNumber(const char* name, double value) {
    const rtitem_prop* row = LookupItemProperty(rtitem_prop_table, name);
    if (!row || !Settable(session, row) || row->value_type != PROPERTY_TYPE_NUMBER) return 0;
    if (row->boolean) {
        WORD* flag = FlagOf(this, row->id);
        // Truncation comes first, then only the low 16 bits count: 0.5 and 65536 clear the flag,
        // while -1 (0xFFFFFFFF) sets it. An out-of-range value becomes 0x80000000, whose low half
        // is zero, so it clears the flag.
        if (flag) *flag = (static_cast<uint32_t>(TruncateToLong(value)) & 0xFFFF) != 0 ? 1 : 0;
    } else if (row->id == RTITEM_PROP_DEFAULT_TABLE_WIDTH) {
        // 6.5 is stored as 9360. Only the low 16 bits are kept, so 46 (66240) is stored as 704.
        DefaultTableWidth = static_cast<WORD>(static_cast<uint32_t>(TruncateToLong(value * 1440.0)));
    }
    return 0;
}

WORD TarvoRTItem::GetPropertyText(const char* name, char* destination, WORD maximumLength) {
    if (!destination || maximumLength == 0) return 0;
    // Emptied before the look-up, so that each return of 0 below leaves a terminated empty text.
    destination[0] = '\0';
    const rtitem_prop* row = LookupItemProperty(rtitem_prop_table, name);
    if (!row || !row->enabled) return 0;
    if (char** font = FontFieldOf(this, row->id)) {
        const char* text = *font ? *font : "";
        return CopyWholeCharacters(destination, maximumLength, text, std::strlen(text));
    }
    if (const char* formulaItem = FormulaItemOf(row->id))
        return GetFormulaItemSized(note_handle, formulaItem, destination, maximumLength);
    return 0;
}

WORD TarvoRTItem::SetPropertyText(const char* name, const char* value, WORD length) {
    if (!value) {
        // Bulk form: name is a property string.
        if (!name || !std::strchr(name, '=')) return 0;
        // A value cut out of name cannot be longer than name, so one buffer of this size serves
        // every key. The call below passes it as a non-null value and therefore takes the
        // single-property path, not this one again.
        std::vector<char> found(std::strlen(name) + 1);
        for (const rtitem_prop* row = rtitem_prop_table; row->name; ++row) {
            if (!row->bulk) continue;
            std::string key = std::string(row->name) + "=";
            if (ExtractPropertySized(name, key.c_str(), found.data(), found.size()))
                SetPropertyText(row->name, found.data(), 0);
        }
        return 1;
    }
    const rtitem_prop* row = LookupItemProperty(rtitem_prop_table, name);
    if (!row || !Settable(session, row)) return 0;
    size_t valueLength = ValueLength(value, length);
    if (char** font = FontFieldOf(this, row->id)) {
        // The temporary string ends the text at valueLength, where value itself may have no NUL.
        // It also keeps the bytes alive if value is the very font string being replaced.
        SetOwnedText(font, std::string(value, valueLength).c_str());
        return 1;
    }
    if (const char* formulaItem = FormulaItemOf(row->id)) {
        // The text has the length that a compile takes.
        if (valueLength > 0xFFFF) {
            extended_error = EXTENDED_ERROR_BAD_ARGUMENT;
            return 0;
        }
        // An empty value arrives as length 0, which deletes the formula item instead of compiling
        // nothing.
        return SetFormulaItem(formulaItem, value, static_cast<WORD>(valueLength)) == NOERROR ? 1 : 0;
    }
    switch (row->id) {
    case RTITEM_PROP_CLIENT_PREFERENCE: {
        // Exactly three letters, in any case, select 0: "web" gives 0, while "Website" and an
        // empty value give 1.
        WORD preference = valueLength == 3 && strncasecmp(value, "Web", 3) == 0 ? 0 : 1;
        if (internal) internal->ClientPreference = preference;
        global_client_preference = preference;
        return 1;
    }
    case RTITEM_PROP_IMPORT_EXPORT_FILE: return 1;
    default: return 0;
    }
}

// No size is passed in, so destination must have room for FORMULA_TEXT_MAX + 1 bytes.
WORD TarvoRTItem::GetFormulaItem(const char* itemName, char* destination) {
    return GetFormulaItemSized(note_handle, itemName, destination, FORMULA_TEXT_MAX + 1);
}

STATUS TarvoRTItem::SetFormulaItem(const char* itemName, const char* formula, WORD length) {
    // A longer name would wrap the platform's 16-bit name length.
    if (!NameFits(itemName)) {
        extended_error = EXTENDED_ERROR_BAD_NAME;
        return STATUS_BAD_ARGUMENT;
    }
    WORD nameLength = static_cast<WORD>(std::strlen(itemName));
    if (length == 0) {
        STATUS status = NSFItemDelete(note_handle, itemName, nameLength);
        // Clearing a formula that is not there counts as success, so clearing twice is harmless.
        return status == ERR_ITEM_NOT_FOUND ? NOERROR : status;
    }
    // Tested only after the delete branch, because a null formula with length 0 is a valid request
    // to delete.
    if (!formula) return STATUS_BAD_ARGUMENT;
    FORMULAHANDLE compiled = NULLHANDLE;
    WORD compiledLength = 0;
    // Compiles before the note is touched, so text with a syntax error leaves the stored formula
    // as it was.
    STATUS status = NSFFormulaCompile(nullptr, 0, formula, length, &compiled, &compiledLength, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    if (status != NOERROR) {
        // sizeof counts the prefix's own NUL: 8 + 1024 bytes. The load starts after the 7 prefix
        // characters and may fill the remaining 1025, its NUL included.
        char text[sizeof "Dovra: " + kMessageTextMax] = "Dovra: ";  // and the NUL
        OSLoadString(NULLHANDLE, status, text + std::strlen(text), kMessageTextMax + 1);
        SendToMessageHandler(text);
        extended_error = EXTENDED_ERROR_BAD_ARGUMENT;
        // The caller does not get the compiler's status; that goes out as the message text above.
        return STATUS_INTERRUPTED;
    }
    const void* bytes = OSLockObject(compiled);
    // Compiled formulas have even length.
    status = bytes ? ReplaceItemValue(note_handle, itemName, TYPE_FORMULA, bytes, compiledLength) : ERR_BAD_HANDLE;
    if (bytes) OSUnlockObject(compiled);
    // The compiled formula belongs to this method and is freed even when it could not be locked;
    // unlocking has to come first.
    OSMemFree(compiled);
    return status;
}

STATUS TarvoRTItem::ResetHeaderFooter(int header, const char* text, FONTID font, const char* faceName) {
    if (!text) text = "";
    if (!faceName) faceName = "";
    const codec::SignatureRow* layout = codec::FindSignature(SIG_CD_HEADER);
    // The stored length of the fixed part, which can differ from sizeof because of struct padding.
    // A missing layout gives 0 and returns below, so layout is not null when it is used later.
    WORD fixed = layout ? ODSLength(layout->odsType) : 0;
    if (fixed == 0) return STATUS_BAD_ARGUMENT;
    size_t textLength = std::strlen(text);
    // The codec reads back no longer record.
    size_t recordLength = fixed + textLength + 1;
    if (recordLength > codec::kMaxRecordLength) return STATUS_BAD_ARGUMENT;

    CDHEADER record;
    // Fields not set below are stored as zero, as is the rest of the face name's field.
    std::memset(&record, 0, sizeof record);
    record.Header.Signature = SIG_CD_HEADER;
    record.Header.Length = static_cast<uint16_t>(recordLength);
    record.Flags = kHeaderFlags;
    CopyCut(record.FaceName, sizeof record.FaceName, faceName);
    record.Font = font;
    record.HeadLength = static_cast<uint16_t>(textLength + 1);

    // The value is padded to an even length, while the record's own Length stays unpadded: 105 is
    // stored in 106 bytes, and 106 stays 106.
    DWORD valueLength = static_cast<DWORD>((recordLength + 1) & ~static_cast<size_t>(1));
    char* value = static_cast<char*>(POOL_ALLOC(session, valueLength, 1));
    if (!value) return STATUS_OUT_OF_MEMORY;
    void* cursor = value;
    // Moves cursor past the fixed part, so the text with its NUL lands directly behind it.
    ODSWriteMemory(&cursor, layout->odsType, &record, 1);
    std::memcpy(static_cast<char*>(cursor), text, textLength + 1);
    STATUS status = ReplaceItemValue(note_handle, header ? kHeaderItem : kFooterItem, TYPE_COMPOSITE, value,
                                     valueLength);
    POOL_FREE(session, value);
    return status;
}

STATUS TarvoRTItem::CalculateRTItemCRC(char* destination, WORD lengthWidth, WORD sumWidth) {
    // Without a connection the answer is "" with success, which differs from the row of '0' digits
    // that a failed look-up leaves.
    if (!IsConnected) {
        if (destination) destination[0] = '\0';
        return NOERROR;
    }
    return CalculateCRC(note_handle, item_name, destination, lengthWidth, sumWidth);
}

WORD TarvoRTItem::CleanupArgBuffer(WORD argument) { return argument; }

WORD GetFormulaItemSized(NOTEHANDLE note, const char* itemName, char* destination, size_t destinationSize) {
    if (!destination || destinationSize == 0) return 0;
    destination[0] = '\0';
    if (!NameFits(itemName)) return 0;
    WORD type = 0;
    BLOCKID value = NULLBLOCKID_INIT;
    DWORD length = 0;
    STATUS status =
        NSFItemInfo(note, itemName, static_cast<WORD>(std::strlen(itemName)), nullptr, &type, &value, &length);
    // A stored value starts with its type word. One no longer than that holds no formula, and the
    // subtraction below would give 0 or wrap to a huge length.
    if (status != NOERROR || type != TYPE_FORMULA || length <= sizeof(WORD)) return 0;
    const char* stored = static_cast<const char*>(OSLockBlock(value));
    if (!stored) return 0;
    WORD copied = 0;
    const char* formula = stored + sizeof(WORD);
    // Bytes that are not a whole compiled formula are never handed over.
    DHANDLE text = NULLHANDLE;
    WORD textLength = 0;
    if (NSFFormulaCompiledLength(formula, length - sizeof(WORD)) != 0 &&
        NSFFormulaDecompile(formula, FALSE, &text, &textLength) == NOERROR) {
        const char* source = static_cast<const char*>(OSLockObject(text));
        if (source) {
            copied = CopyWholeCharacters(destination, destinationSize, source, textLength);
            OSUnlockObject(text);
        }
        OSMemFree(text);
    }
    OSUnlockBlock(value);
    return copied;
}
