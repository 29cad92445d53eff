/*
 * Turns a rich text item into a MIME message and sends it to a file, a caller's buffer or items of
 * the note. The public methods are thin fronts: they differ in the buffer, target and file flag
 * they hand to SaveAsMimeInternal, which picks the mode from these, loads the item's records,
 * fills one request and gives it to WriteMimeMessageBody with the output of that mode. In buffer
 * mode the default sink gathers the pieces in nodes cached on the session, and
 * GenerateMIMEForRTItem copies them out afterwards. Item mode copies aside what it will change
 * before it changes it, so that a later failure can be rolled back. Results travel through
 * last_status and extended_error of the item.
 */
#include "mime/mime_writer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "core/attachment_reader.h"
#include "engine/attachment_removal.h"
#include "mime/export_target.h"
#include "mime/mime_message.h"
#include "mime/mime_options.h"
#include "mime/mime_part_items.h"
#include "mime/rfc822_header.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/names.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace {

const char kMimeVersionItem[] = "MIME_Version";
const char kMessageIdItem[] = "$MessageID";
const char kNativeMimeItem[] = "$NoteHasNativeMIME";
const char kTrackFlagsItem[] = "$MsgTrackFlags";
const char kMimeTrackItem[] = "$MIMETrack";
const char kFileItem[] = "$FILE";
const char kDefaultExportFile[] = "export.mht";
const char kEventRestart[] = "Event Restart";
// The 13 characters of "Event Restart" without the NUL; the sink compares just these, so text
// after them does not hinder a match.
constexpr size_t kEventRestartLength = 13;
// The longest message text asked for; the buffer that receives it has one byte more for the NUL.
constexpr WORD kStatusTextMax = 1024;
constexpr STATUS kStatusCodeMask = 0x3FFF;
constexpr WORD kAttachEncoding = 0x0900;

WORD NameLength(const char* name) { return static_cast<WORD>(std::strlen(name)); }

// A lookup that fails for whatever reason reads as "not present".
bool ItemPresent(NOTEHANDLE note, const char* name) {
    return NSFItemInfo(note, name, NameLength(name), nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

// The $FILE items the note holds now, by their value blocks.
std::vector<DHANDLE> FileItems(NOTEHANDLE note) {
    std::vector<DHANDLE> items;
    BLOCKID item;
    STATUS status = NSFItemInfo(note, kFileItem, NameLength(kFileItem), &item, nullptr, nullptr, nullptr);
    while (status == NOERROR) {
        // Just the pool half of the item's BLOCKID is kept. Held compares by it, and
        // RemoveAddedAttachments builds a BLOCKID with block 0 from it again to detach the file.
        items.push_back(item.pool);
        BLOCKID next;
        status = NSFItemInfoNext(note, item, kFileItem, NameLength(kFileItem), &next, nullptr, nullptr, nullptr);
        item = next;
    }
    return items;
}

bool Held(const std::vector<DHANDLE>& items, DHANDLE item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Takes away every $FILE the call attached: by name where the name finds
// the new one, then whatever new $FILE is left (a name the note held before
// finds the old one first).
void RemoveAddedAttachments(NOTEHANDLE note, const std::vector<std::string>& names,
                            const std::vector<DHANDLE>& before) {
    for (const std::string& name : names) {
        attachment_file found;
        // A name too long for the lookup is skipped here; the pass below still finds its file,
        // because that pass goes by handle and not by name.
        if (name.size() > ATTACHMENT_NAME_MAX) continue;
        if (FindFileAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found) == NOERROR &&
            !Held(before, found.item.pool))
            RemoveAttachmentByName(note, name.c_str());
    }
    // FileItems runs again after the removals by name and returns a finished list, so detaching a
    // file inside the loop does not disturb a walk over the note's items.
    for (DHANDLE item : FileItems(note))
        if (!Held(before, item)) NSFNoteDetachFile(note, BLOCKID{item, 0});
}

// The names of the $FILEs that the target's part items hold their bodies
// in (flag 4 without 8: parts the writer moved out, not the note's own
// attachments).
std::vector<std::string> MovedPartFiles(NOTEHANDLE note, const char* target) {
    std::vector<std::string> names;
    BLOCKID item;
    WORD type = 0;
    BLOCKID value;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, target, NameLength(target), &item, &type, &value, &length);
    while (status == NOERROR) {
        // Several items can share the target's name, and one of another type is passed over: its
        // value has no part record to read.
        if (type == TYPE_MIME_PART) {
            const void* data = OSLockBlock(value);
            // For such a part the body bytes are the name of a $FILE, not content. The name is
            // copied into the vector while the value block is still locked.
            mime_part_view part;
            if (data && ReadMimePartValue(data, length, &part) == NOERROR &&
                (part.record.dwFlags & MIME_PART_BODY_IN_DBOBJECT) &&
                !(part.record.dwFlags & MIME_PART_SHARED_DBOBJECT) && part.body_length > 0)
                names.emplace_back(reinterpret_cast<const char*>(part.body), part.body_length);
            if (data) OSUnlockBlock(value);
        }
        BLOCKID next;
        status = NSFItemInfoNext(note, item, target, NameLength(target), &next, &type, &value, &length);
        item = next;
    }
    return names;
}

// Every CR or LF alone becomes CR LF; CR LF stays.
std::string CrLfLines(const char* text, size_t length) {
    std::string out;
    // Room for one added byte in sixteen; this saves reallocations and sets no limit, since the
    // string grows when there are more line ends.
    out.reserve(length + length / 16);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Steps over the LF of a CR LF pair, which would otherwise come out as a second line
            // end. "a\nb\r\nc\r" becomes "a\r\nb\r\nc\r\n".
            if (i + 1 < length && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// "<OF<file high>.<file low>-ON<note high>.<note low>@LocalDomain>".
std::string MessageIdText(const std::string& oid) {
    // Expects 32 characters, four groups of eight: AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD gives
    // OFAAAAAAAA.BBBBBBBB-ONCCCCCCCC.DDDDDDDD before the domain. With fewer than 24 characters the
    // last substr throws std::out_of_range.
    return "<OF" + oid.substr(0, 8) + "." + oid.substr(8, 8) + "-ON" + oid.substr(16, 8) + "." + oid.substr(24, 8) +
           "@LocalDomain>";
}

// The user's abbreviated name, or "" when it cannot be had.
std::string AbbreviatedUser() {
    // The name goes through three steps, as read, canonical and abbreviated, and a failure in one
    // of them gives "". The buffers start empty, so a call that writes nothing leaves an empty
    // string and not stray bytes.
    char user[MAXUSERNAME + 1] = "";
    if (SECKFMGetUserName(user) != NOERROR || !*user) return "";
    char canonical[MAXUSERNAME + 1] = "";
    if (DNCanonicalize(0, nullptr, user, canonical, sizeof canonical, nullptr) != NOERROR) return "";
    char abbreviated[MAXUSERNAME + 1] = "";
    if (DNAbbreviate(0, nullptr, canonical, abbreviated, sizeof abbreviated, nullptr) != NOERROR) return "";
    return abbreviated;
}

// A track text from the options wins, even an empty one. Without a user name the text stops after
// the version, and a procedure name is then left out too.
std::string MimeTrackText(const mime_options& options) {
    if (options.has_mime_track) return options.mime_track;
    const std::string user = AbbreviatedUser();
    if (user.empty()) return std::string("Itemized by ") + version_string_long;
    if (options.has_proc_name)
        return std::string("Itemized by ") + version_string_long + " in '" + options.proc_name + "' on " + user;
    return std::string("Itemized by ") + version_string_long + " on " + user;
}

// Deletes before it appends, since an append does not replace an item of the same name. When the
// append fails the old value is already gone from the note, so the caller must hold a copy and
// restore it, as rollBack does.
STATUS AppendSummaryText(NOTEHANDLE note, const char* name, WORD type, const void* value, DWORD length) {
    STATUS status = NSFItemDelete(note, name, NameLength(name));
    if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return status;
    return NSFItemAppend(note, ITEM_SUMMARY, name, NameLength(name), type, value, length);
}

STATUS SetText(NOTEHANDLE note, const char* name, const std::string& text) {
    // The length goes to the API in 16 bits: a text of 65536 bytes would be stored as an empty
    // one, so it is refused instead.
    if (text.size() > 0xFFFF) return ERR_BAD_PARAMETER;
    return NSFItemSetText(note, name, text.c_str(), static_cast<WORD>(text.size()));
}

// The items item mode writes besides the target; copied aside together.
struct SavedNoteItems {
    SavedItemValues version, message_id, native_mime, track_flags, mime_track;

    // Stops at the first copy that fails. It has to run before the first of these items is
    // rewritten, or Restore would put back the new values.
    STATUS Take(NOTEHANDLE note) {
        STATUS status = version.Take(note, kMimeVersionItem);
        if (status == NOERROR) status = message_id.Take(note, kMessageIdItem);
        if (status == NOERROR) status = native_mime.Take(note, kNativeMimeItem);
        if (status == NOERROR) status = track_flags.Take(note, kTrackFlagsItem);
        if (status == NOERROR) status = mime_track.Take(note, kMimeTrackItem);
        return status;
    }
    void Restore() {
        version.Restore();
        message_id.Restore();
        native_mime.Restore();
        track_flags.Restore();
        mime_track.Restore();
    }
    // For the ways out on which the new values stay in the note.
    void Discard() {
        version.Discard();
        message_id.Discard();
        native_mime.Discard();
        track_flags.Discard();
        mime_track.Discard();
    }
};

// The header block of file and buffer mode into text (line feeds).
STATUS HeaderBlockText(NOTEHANDLE note, const char* itemName, const ORIGINATORID& oid, const std::string& options,
                       DWORD capacity, std::string* text) {
    // The extra byte keeps the buffer from being empty at capacity 0, where data() could be null
    // and the header writer would refuse the call as a bad argument instead of reporting a lack of
    // room.
    std::vector<char> buffer(capacity + 1, '\0');
    rfc822_header_output output = {nullptr, buffer.data(), capacity, 0};
    STATUS status = WriteRFC822HeaderBlock(note, itemName, &oid, options.c_str(), &output);
    // On failure the text holds the whole lines that did fit; the status tells whether the block
    // is complete.
    text->assign(buffer.data(), output.offset);
    return status;
}

// Grows a cached node so that it holds at least wanted bytes; false when
// the memory cannot be had (the node as it was).
bool GrowCachedNode(cached_stuff* node, DWORD wanted) {
    // The capacity doubles until it suffices: from 65536, a wish for 150000 goes by 131072 to
    // 262144. The node's capacity must not be 0, as doubling 0 would keep the loop going for ever.
    DWORD capacity = node->capacity;
    while (capacity < wanted) {
        // One more doubling from here would wrap the 32-bit count to a small number.
        if (capacity > 0x7FFFFFFF) return false;
        capacity *= 2;
    }
    DHANDLE handle = NULLHANDLE;
    if (OSMemoryAllocate(0x8000, capacity, &handle) != NOERROR) return false;
    BYTE* data = static_cast<BYTE*>(OSLockObject(handle));
    if (!data) {
        OSMemFree(handle);
        return false;
    }
    // The new block is allocated, locked and filled before the old one is freed, which is what
    // leaves the node intact on failure.
    std::memcpy(data, node->data, node->used);
    std::memset(data + node->used, 0, capacity - node->used);
    OSUnlockObject(node->handle);
    OSMemFree(node->handle);
    node->handle = handle;
    // The new block stays locked, because data points into it for as long as the node uses it.
    node->data = data;
    node->capacity = capacity;
    return true;
}

}  // namespace

// The caller provides room for the descriptor and 22 bytes of text; no size is checked here. The
// length returned is the sum of both.
void MimeVersionValue(unsigned char* out, DWORD* length) {
    static const char kText[] = "1.0MIME-Version: 1.0\r\n";
    RFC822ITEMDESC descriptor = {};
    descriptor.Version = ODSLength(_RFC822ITEMDESC);
    descriptor.Flags = 0x0A;
    // These four lengths cut kText in order and must add up to its 22 bytes: "1.0" is 3,
    // "MIME-Version" 12, ": " 2, and "1.0" with CR LF 5. A change to the text needs a matching
    // change here.
    descriptor.NotesNativeLen = 3;
    descriptor.RFC822HeaderLen = 12;
    descriptor.RFC822DelimLen = 2;
    descriptor.RFC822BodyLen = 5;
    void* at = out;
    ODSWriteMemory(&at, _RFC822ITEMDESC, &descriptor, 1);
    // ODSWriteMemory moves its own pointer on, so the place of the text is worked out from out.
    // Version holds the canonical length of the descriptor and so serves as the offset too.
    std::memcpy(out + descriptor.Version, kText, sizeof kText - 1);
    *length = descriptor.Version + static_cast<DWORD>(sizeof kText - 1);
}

WORD ActOnGenerateMIMEForRTItem(TarvoRTChunk* chunk, char* text, WORD length) {
    // Without a session there is no cache to append to: the piece is dropped and the call still
    // reports success.
    if (!chunk || !chunk->session || !chunk->session->internal) return NOERROR;
    LSXLsiSession* session = chunk->session;
    // Notes the failure on the item, where there is one, as well as returning it to the code that
    // called the sink.
    auto failed = [&]() -> WORD {
        if (chunk->item) {
            chunk->item->last_status = STATUS_OUT_OF_MEMORY;
            chunk->item->extended_error = MIME_EXTENDED_ERROR;
        }
        return STATUS_OUT_OF_MEMORY;
    };
    // A new node is opened for the first piece and at each restart event; the last node of the
    // list is the one that receives text.
    if (!session->internal->cached || strncasecmp(session->property_text, kEventRestart, kEventRestartLength) == 0) {
        if (session->CreateCachedStuff() != NOERROR) return failed();
    }
    cached_stuff* node = session->internal->cached;
    while (node->next) node = node->next;
    // This test comes after the node is opened, so that a restart without text still gets its
    // node. GenerateMIMEForRTItem finds a part by counting nodes, and a skipped one would shift
    // the parts after it.
    if (!text || length == 0) return NOERROR;
    // A part larger than the node grows it rather than losing its end.
    if (node->capacity - node->used < length && !GrowCachedNode(node, node->used + length)) return failed();
    std::memcpy(node->data + node->used, text, length);
    node->used += length;
    return NOERROR;
}

// No buffer and a file flag of 0 choose item mode; a null or empty target then means the item
// itself.
STATUS TarvoRTItem::ConvertToMIME(char* target, char* htmlHeader, char* altHeader, char* flavour, char* options,
                                  WORD optionsLength, char* renderOptions, WORD renderOptionsLength,
                                  QUERYLINKDATAPROC queryLinkData) {
    return SaveAsMimeInternal(target, htmlHeader, altHeader, flavour, options, optionsLength, renderOptions,
                              renderOptionsLength, nullptr, nullptr, 1, 0, nullptr, queryLinkData);
}

// The same call with the file flag at 1, so that target is read as a file name.
STATUS TarvoRTItem::ExportToMIME(char* target, char* htmlHeader, char* altHeader, char* flavour, char* options,
                                 WORD optionsLength, char* renderOptions, WORD renderOptionsLength,
                                 QUERYLINKDATAPROC queryLinkData) {
    return SaveAsMimeInternal(target, htmlHeader, altHeader, flavour, options, optionsLength, renderOptions,
                              renderOptionsLength, nullptr, nullptr, 1, 1, nullptr, queryLinkData);
}

// On entry *length is the capacity of buffer, on return the bytes copied without the NUL. That
// holds for the default sink; with a sink of the caller's own the text goes there and the copying
// below is skipped.
STATUS TarvoRTItem::GenerateMIMEForRTItem(WORD part, char* htmlHeader, char* altHeader, char* flavour,
                                          char* options, WORD optionsLength, char* renderOptions,
                                          WORD renderOptionsLength, char* buffer, DWORD* length,
                                          ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData) {
    if (!buffer || !length) return last_status;
    // Kept now because SaveAsMimeInternal writes its own count into *length, while the copying
    // below needs the original capacity.
    const DWORD capacity = *length;
    const bool defaultSink = actOnText == nullptr;
    if (defaultSink) {
        actOnText = ActOnGenerateMIMEForRTItem;
        // Part 0 wants the whole message, so nodes of an earlier call must not stand before it.
        // For other parts this method leaves the cache alone, and the count below starts at the
        // first node of the list.
        if (part == 0 && session) session->CleanUpCachedStuff();
    }
    char target[16];
    // The part number goes in as the target: a target together with a buffer is what selects
    // buffer mode. Its at most five digits fit.
    std::snprintf(target, sizeof target, "%d", part);
    // The result is not needed here, as it is in last_status too. After a failure the default path
    // still copies what was cached, and last_status goes on telling of the failure.
    SaveAsMimeInternal(target, htmlHeader, altHeader, flavour, options, optionsLength, renderOptions,
                       renderOptionsLength, buffer, length, 1, 0, actOnText, queryLinkData);
    if (!defaultSink || !session || !session->internal) return last_status;

    // Every copy keeps its NUL inside the caller's capacity.
    const DWORD room = capacity > 0 ? capacity - 1 : 0;
    DWORD copied = 0;
    bool cut = false;
    if (part == 0) {
        // With a capacity of 100000, room is 99999 and bound 65404. Nodes of 40000 and 30000 bytes
        // then give 40000 bytes and a cut, since 25404 are left. copied stays at or below bound,
        // so the subtraction cannot wrap.
        const DWORD bound = std::min<DWORD>(room, MIME_BUFFER_PART0_LIMIT - 1);
        for (cached_stuff* node = session->internal->cached; node; node = node->next) {
            if (node->used > bound - copied) {
                cut = true;  // whole parts only, in order
                break;
            }
            std::memcpy(buffer + copied, node->data, node->used);
            copied += node->used;
        }
    } else {
        cached_stuff* node = session->internal->cached;
        // Parts count from 1, so part 1 is the first node. A part beyond the last node gives an
        // empty string and no error of its own.
        for (WORD n = 1; node && n < part; ++n) node = node->next;
        if (node && node->used > 0) {
            if (node->used <= room) {
                std::memcpy(buffer, node->data, node->used);
                copied = node->used;
            } else {
                cut = true;
            }
        }
    }
    if (capacity > 0) buffer[copied] = '\0';
    *length = copied;
    // A cut is reported as a failure although buffer and *length are valid: they describe the
    // whole parts that did fit, or an empty string for a single part that is too large.
    if (cut) {
        last_status = STATUS_OUT_OF_MEMORY;
        extended_error = MIME_EXTENDED_ERROR;
    }
    return last_status;
}

STATUS TarvoRTItem::SaveAsMimeInternal(char* target, char* htmlHeader, char* altHeader, char* flavour,
                                       char* options, WORD optionsLength, char* renderOptions,
                                       WORD renderOptionsLength, char* buffer, DWORD* length, int /*wholeItem*/,
                                       int fileMode, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData) {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    // A buffer counts just when a target comes with it, and then outranks fileMode; without a
    // target the buffer is ignored and the flag decides between file and item.
    const mime_write_mode mode =
        buffer && target ? MIME_WRITE_BUFFER : (fileMode ? MIME_WRITE_FILE : MIME_WRITE_ITEM);
    const DWORD capacity = mode == MIME_WRITE_BUFFER && length ? *length : 0;

    std::string targetName = target ? target : "";
    if (targetName.empty()) {
        if (mode == MIME_WRITE_BUFFER) targetName = "0";
        else if (mode == MIME_WRITE_ITEM) targetName = item_name ? item_name : "";
        else targetName = kDefaultExportFile;
    }
    // Reached in item mode alone, when neither a target nor an item name is there; the other modes
    // have a default.
    if (targetName.empty()) return last_status;
    auto fail = [this](STATUS status) {
        last_status = static_cast<WORD>(status);
        extended_error = MIME_EXTENDED_ERROR;
        return last_status;
    };
    // A call that goes through leaves no earlier failure behind.
    auto succeed = [this]() {
        last_status = NOERROR;
        extended_error = 0;
        return last_status;
    };
    if (!IsConnected || !note_handle || !item_name || !session || !internal) return fail(STATUS_BAD_ARGUMENT);
    const NOTEHANDLE note = note_handle;

    mime_options mime;
    ReadMimeOptions(options, optionsLength, &mime);
    std::string render = ReadRenderOptions(renderOptions, renderOptionsLength);
    // The structure writer makes the headers and the rendering agree on the
    // transfer encoding.
    const std::string html = htmlHeader ? htmlHeader : "";
    const std::string alt = altHeader ? altHeader : "";

    ORIGINATORID oid = {};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    const std::string oidText = MimeOidText(oid);

    // File mode over an item already stored as MIME copies its parts.
    WORD storedType = 0;
    // An item that is not found leaves the type at 0 and so counts as not stored as MIME.
    NSFItemInfo(note, item_name, NameLength(item_name), nullptr, &storedType, nullptr, nullptr);
    const bool storedMime = storedType == TYPE_MIME_PART;

    // Records: edited ones are written first; then the stored ones are read.
    bool loadedHere = false;
    // The one case that needs no records is the file copy of stored parts under the mail fields
    // option. The condition must stay in step with the branch in file mode that calls
    // ExportItemMimePartsToFile, since every other branch reads the records.
    if (!storedMime || mode != MIME_WRITE_FILE || !mime.use_mail_fields) {
        if (internal->pending && Modified) {
            STATUS committed = Commit();
            if (committed != NOERROR) return fail(committed);
            Modified = 0;
        }
        if (!internal->pending) {
            internal->pending = StoreItemsAndRecords(this, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
            // Marks the list as this call's own. A list that was pending before belongs to the
            // item's editing state and must survive the call.
            loadedHere = true;
        }
        if (!internal->pending) return fail(STATUS_OUT_OF_MEMORY);
        // A list that holds only part of the body would give part of the
        // message, and in item mode replace the whole item with it.
        body_context* records = internal->pending;
        if (records->status != NOERROR || records->partial) {
            const STATUS why = records->status != NOERROR ? records->status : static_cast<STATUS>(STATUS_PARTIAL_ITEM);
            if (loadedHere) {
                DeleteBodyContext(session, records);
                internal->pending = nullptr;
            }
            return fail(why);
        }
    }
    // Each way out from here on has to pass through this. It clears the pointer after deleting, so
    // a second call does nothing.
    auto releaseRecords = [&]() {
        if (loadedHere && internal->pending) {
            DeleteBodyContext(session, internal->pending);
            internal->pending = nullptr;
        }
    };

    if (!default_chunk) default_chunk = DefineChunk("Everything");
    if (!default_chunk) {
        releaseRecords();
        return fail(STATUS_OUT_OF_MEMORY);
    }

    // The request holds pointers into locals such as mime, render, html, alt and targetName; they
    // must stay alive and unchanged until WriteMimeMessageBody returns.
    mime_message_request request = {};
    request.item = this;
    request.records = internal->pending;
    request.chunk = default_chunk;
    request.oid = oid;
    request.options = &mime;
    request.render_options = render.c_str();
    request.render_options_length = 0;
    request.html_header = html.empty() ? nullptr : html.c_str();
    request.alt_header = alt.empty() ? nullptr : alt.c_str();
    request.flavour = flavour;
    request.query_link_data = queryLinkData;
    request.file_name = mode == MIME_WRITE_FILE ? targetName.c_str() : nullptr;
    // The sizes are checked before the cast below: 70000 bytes of render options would otherwise
    // be passed on as 4464.
    if (render.size() > 0xFFFF || mime.text.size() > 0xFFFF) {
        releaseRecords();
        return fail(STATUS_BAD_ARGUMENT);
    }
    request.render_options_length = static_cast<WORD>(render.size());

    if (mode == MIME_WRITE_FILE) {
        // The message goes into a new file beside the target and replaces
        // it only when whole: a failure leaves the old file as it was.
        export_target out;
        if (!OpenExportTarget(targetName, &out)) {
            char text[SESSION_TEXT_SIZE];
            std::snprintf(text, sizeof text, "DOVRA: Export to MIME filename '%s' invalid", targetName.c_str());
            SendToMessageHandler(text);
            // A target that cannot be opened is told by this extended error and the message;
            // last_status is returned as it stood.
            extended_error = MIME_EXTENDED_ERROR_FILE;
            releaseRecords();
            return last_status;
        }
        FILE* file = out.file;
        // The message goes out in many small writes: a large buffer keeps
        // the system calls few.
        std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
        rfc822_header_output header = {file, nullptr, 0, 0};
        STATUS status = WriteRFC822HeaderBlock(note, item_name, &oid, mime.text.c_str(), &header);
        if (status == NOERROR) {
            if (storedMime && mime.use_mail_fields) {
                // Pushes the buffered header out first, so that it stands ahead of the parts
                // however the export writes them.
                std::fflush(file);
                status = ExportItemMimePartsToFile(this, item_name, file);
            } else {
                MimeFileOutput output(file);
                status = WriteMimeMessageBody(request, &output);
            }
        }
        // Runs after a failure too, since it takes the status so far and closes the matter of the
        // new file; its own result decides the call.
        status = FinishExportTarget(&out, status);
        releaseRecords();
        return status == NOERROR ? succeed() : fail(status);
    }

    if (mode == MIME_WRITE_BUFFER) {
        // The header block's lines end in CR LF like every other text here.
        std::string header;
        STATUS status = HeaderBlockText(note, item_name, oid, mime.text, capacity, &header);
        DWORD used = 0;
        if (status == NOERROR) {
            header = CrLfLines(header.data(), header.size());
            // The block fitted with bare line feeds, but each line has gained a byte since: at
            // capacity 100, 98 bytes in 5 lines become 103 and no longer fit. Capacity 0 is tested
            // first because capacity - 1 would wrap.
            if (capacity == 0 || header.size() > capacity - 1) {
                status = STATUS_OUT_OF_MEMORY;
            } else {
                std::memcpy(buffer, header.data(), header.size());
                buffer[header.size()] = '\0';
                used = static_cast<DWORD>(header.size());
            }
        }
        if (status == NOERROR) {
            // The body starts after the header's used bytes and shares the same capacity.
            MimeBufferOutput output(session, default_chunk, actOnText, buffer, capacity, used);
            status = WriteMimeMessageBody(request, &output);
            if (length) *length = output.Used();
        }
        releaseRecords();
        if (status != NOERROR) return fail(status);
        return succeed();
    }

    // Item mode.
    const char* targetItem = targetName.c_str();
    // Checked before the name is used, as its length is passed on in 16 bits.
    if (targetName.size() > ITEM_NAME_MAX) {
        releaseRecords();
        return fail(STATUS_BAD_ARGUMENT);
    }
    SavedNoteItems saved;
    STATUS status = saved.Take(note);
    if (status != NOERROR) {
        releaseRecords();
        return fail(status);
    }
    // The baseline that tells files attached by this call from those of the note; it must be taken
    // before the first attachment.
    const std::vector<DHANDLE> filesBefore = FileItems(note);
    std::vector<std::string> attached;
    SavedItemValues savedTarget;
    // The $FILEs as they were, where the files of replaced parts go.
    SavedItemValues savedFiles;
    bool filesRemoved = false;
    auto rollBack = [&](STATUS why) {
        savedTarget.Restore();
        // Must come before savedFiles is restored: files put back are new items that filesBefore
        // does not know, and this step would detach them again.
        RemoveAddedAttachments(note, attached, filesBefore);
        if (filesRemoved) savedFiles.Restore();
        saved.Restore();
        // Target values the first put-back could not append get another try.
        if (savedTarget.Holds()) savedTarget.Restore();
        releaseRecords();
        return fail(why);
    };

    unsigned char version[64];
    DWORD versionLength = 0;
    MimeVersionValue(version, &versionLength);
    status = AppendSummaryText(note, kMimeVersionItem, TYPE_RFC822_TEXT, version, versionLength);
    const std::string messageId = MessageIdText(oidText);
    if (status == NOERROR)
        status = AppendSummaryText(note, kMessageIdItem, TYPE_TEXT, messageId.data(),
                                   static_cast<DWORD>(messageId.size()));
    if (status != NOERROR) return rollBack(status);

    // With no target given the target is the item itself, so converting in place needs the
    // overwrite option.
    if (ItemPresent(note, targetItem) && !mime.overwrite) {
        // MIME_Version and $MessageID stay replaced, as callers know them.
        saved.Discard();
        releaseRecords();
        return fail(STATUS_TARGET_EXISTS);
    }
    status = savedTarget.Take(note, targetItem);
    if (status != NOERROR) return rollBack(status);
    // Read while the old parts are still in the note; once the target is deleted their file names
    // could not be found.
    const std::vector<std::string> replacedFiles = MovedPartFiles(note, targetItem);
    if (!replacedFiles.empty()) {
        status = savedFiles.Take(note, kFileItem);
        if (status != NOERROR) return rollBack(status);
    }

    if (mime.has_attached_file && !mime.use_attached_file && !mime.attached_file.empty()) {
        const std::string name = AttachedFileName(mime.attached_file);
        status = NSFNoteAttachFile(note, kFileItem, NameLength(kFileItem), mime.attached_file.c_str(), name.c_str(),
                                   kAttachEncoding);
        // Recorded before the status is looked at, so that rollBack also covers an attach that
        // failed halfway.
        attached.push_back(name);
        if (status != NOERROR) return rollBack(status);
    }

    // Every part is built before the target is touched.
    MimeItemOutput output;
    status = WriteMimeMessageBody(request, &output);
    // Likewise ahead of the check: a build that fails may already have moved parts out into files.
    attached.insert(attached.end(), output.attached.begin(), output.attached.end());
    if (status != NOERROR) return rollBack(status);

    status = NSFItemDelete(note, targetItem, NameLength(targetItem));
    if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    // One item per part, all under the target's name and in message order. The loop ends at the
    // first failure, and the status falls through the steps below to the rollback.
    for (size_t i = 0; status == NOERROR && i < output.values.size(); ++i) {
        const std::vector<unsigned char>& value = output.values[i];
        status = NSFItemAppend(note, MIME_PART_ITEM_FLAGS, targetItem, NameLength(targetItem), TYPE_MIME_PART,
                               value.data(), static_cast<DWORD>(value.size()));
    }
    if (status == NOERROR) status = NSFItemSetText(note, kNativeMimeItem, "1", 1);
    if (status == NOERROR) status = NSFItemSetText(note, kTrackFlagsItem, "0", 1);
    if (status == NOERROR) status = SetText(note, kMimeTrackItem, MimeTrackText(mime));
    if (status != NOERROR) return rollBack(status);

    // The message is whole: the files the replaced parts named go now, so
    // that a name the new parts share finds the new file, and before the
    // save, so that one save stores the whole change or none of it.
    for (const std::string& name : replacedFiles) {
        attachment_file found;
        if (name.size() > ATTACHMENT_NAME_MAX) continue;
        // Only a file from before the call is removed; where the name finds a new one, that
        // belongs to the new parts and stays. filesRemoved tells rollBack that the old files need
        // putting back.
        if (FindFileAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found) == NOERROR &&
            Held(filesBefore, found.item.pool) && RemoveAttachmentByName(note, name.c_str()) == NOERROR)
            filesRemoved = true;
    }

    // A save that fails puts the note back as it was, rich text and files.
    if (mime.force_save) {
        // Without this option the change lives in the open note and the caller has to save it.
        status = NSFNoteUpdate(note, UPDATE_FORCE);
        if (status != NOERROR) {
            char text[kStatusTextMax + 1] = "";
            // The two top bits of the status are masked off, leaving the code by which the message
            // text is looked up.
            OSLoadString(NULLHANDLE, static_cast<STATUS>(status & kStatusCodeMask), text, kStatusTextMax);
            SendToMessageHandler(text);
            AddInLogMessageText("Error: %s", NOERROR, text);
            return rollBack(status);
        }
    }
    // From here on nothing can fail, so the copies are given up.
    savedTarget.Discard();
    savedFiles.Discard();
    saved.Discard();
    // The engine goes on running on the item's records, now that its values
    // are the message's.
    if (std::strcmp(targetItem, item_name) == 0 || strcasecmp(targetItem, item_name) == 0)
        internal->item_mode = 2;
    releaseRecords();
    return succeed();
}
