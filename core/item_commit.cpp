// Writing an item: the blank item, chunks on it, Commit of edited records
// and Save of the note.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/view_selection.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

const WORD kValueBlockType = 0x8000;
// Save strips the top two bits of a status before looking up its text: 0x4203 becomes 0x0203.
const WORD kStatusCodeMask = 0x3FFF;
const WORD kStatusTextMax = 1024;

// The blank item's paragraph definition and the margin extension after it.
const WORD kBlankPabId = 1;
// Margins and tab interval are in twips, 1440 to the inch, so the text starts one inch in and tabs
// fall every half inch.
const WORD kBlankMargin = 1440;
const WORD kBlankTabInterval = 720;
const WORD kBlankFlags = 0x0100;
const WORD kBlankFlags2 = 0x0494;
const WORD kBlankExtension[6] = {1440, 0, 1440, 0, 0, 100};
// Six words, 12 bytes, which are added to the definition record's own length.
const WORD kExtensionLength = sizeof kBlankExtension;

}  // namespace

STATUS TarvoRTItem::CreateBlankRichTextItem() {
    if (!note_handle || !item_name || !*item_name || std::strlen(item_name) > ITEM_NAME_MAX || !internal)
        return STATUS_BAD_ARGUMENT;
    // Canonical lengths are used because the stored form of a record can differ in size from the
    // struct in memory.
    const WORD pabLength = ODSLength(_CDPABDEFINITION);
    const WORD referenceLength = ODSLength(_CDPABREFERENCE);
    const WORD textLength = ODSLength(_CDTEXT);
    // Must equal the sum of the writes below, since the append passes it on as the value's size:
    // the type word, the definition, its six extension words, the reference and the text record.
    const DWORD size = ODSLength(_WORD) + pabLength + 6 * ODSLength(_WORD) + referenceLength + textLength;

    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemAlloc(kValueBlockType, size, &handle);
    if (status != NOERROR) return status;
    void* write = OSLockObject(handle);
    if (!write) {
        OSMemFree(handle);
        return STATUS_OUT_OF_MEMORY;
    }
    WORD type = TYPE_COMPOSITE;
    // ODSWriteMemory moves the write pointer on, so the order of these calls is the layout of the
    // value. The type word has to come first.
    ODSWriteMemory(&write, _WORD, &type, 1);

    CDPABDEFINITION pab{};
    pab.Header.Signature = SIG_CD_PABDEFINITION;
    // The header counts the extension words too, so a reader stepping by record length lands on
    // the reference that follows.
    pab.Header.Length = static_cast<WORD>(pabLength + kExtensionLength);
    pab.PABID = kBlankPabId;
    pab.LeftMargin = kBlankMargin;
    pab.FirstLineLeftMargin = kBlankMargin;
    pab.Tab[0] = kBlankTabInterval;
    pab.Flags = kBlankFlags;
    pab.Flags2 = kBlankFlags2;
    ODSWriteMemory(&write, _CDPABDEFINITION, &pab, 1);
    ODSWriteMemory(&write, _WORD, kBlankExtension, 6);

    CDPABREFERENCE reference{};
    // This record's header has one byte each for signature and length, hence the narrowing casts.
    reference.Header.Signature = static_cast<uint8_t>(SIG_CD_PABREFERENCE);
    reference.Header.Length = static_cast<uint8_t>(referenceLength);
    reference.PABID = kBlankPabId;
    ODSWriteMemory(&write, _CDPABREFERENCE, &reference, 1);

    // A copy of the template brings in the item's default font; changing its length to the
    // canonical one leaves the template as it was.
    CDTEXT text = internal->cdtext_template;
    text.Header.Length = textLength;
    ODSWriteMemory(&write, _CDTEXT, &text, 1);
    OSUnlockObject(handle);

    // The platform deletes an item only by name, so the old values are
    // copied aside before they go and put back when the append fails.
    SavedItemValues saved;
    status = saved.Take(note_handle, item_name);
    if (status == NOERROR) {
        status = NSFItemDelete(note_handle, item_name, ItemNameLength(item_name));
        // A note without the item is no error: the blank value is then its first.
        if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    }
    if (status == NOERROR) {
        BLOCKID block = {handle, 0};
        status = NSFItemAppendByBLOCKID(note_handle, 0, item_name, ItemNameLength(item_name), block, size, nullptr);
        if (status == NOERROR) return NOERROR;  // the note owns the block now
        // Needed on this path alone: if Take or the delete failed, no new value was tried.
        saved.Restore();
    }
    // Reached on failure, when the block still belongs to this method.
    OSMemFree(handle);
    return status;
}

STATUS TarvoRTItem::CreateFileResourceRichTextItem(const char* /*notUsed*/, const char* /*notUsed2*/) {
    return NOERROR;
}

TarvoRTChunk* TarvoRTItem::DefineChunk(const char* definition) {
    if (!IsConnected) return nullptr;
    TarvoRTChunk* chunk = new (std::nothrow) TarvoRTChunk(session, this);
    if (!chunk) return nullptr;
    if (!chunk->internal) {
        delete chunk;
        return nullptr;
    }
    // A chunk's chain is never empty: an empty definition is refused too.
    STATUS parsed = ParseDefinition(session, nullptr, definition, &chunk->internal->steps,
                                    &chunk->internal->simple_definition);
    if (parsed != NOERROR || !chunk->internal->steps) {
        delete chunk;
        return nullptr;
    }
    char local[SESSION_TEXT_SIZE];
    // With a session the text is built in its shared scratch buffer, overwriting what was there;
    // the chunk gets its own copy below.
    char* text = session ? session->main_scratch : local;
    text[0] = '\0';
    // A chain whose text does not fit could not be parsed back.
    if (chunk->CalculateDefinition(chunk->internal->steps, text, SESSION_TEXT_SIZE) != NOERROR) {
        delete chunk;
        return nullptr;
    }
    // The stored definition is the text rebuilt from the parsed steps, not the caller's string.
    chunk->definition = OwnedText(text);
    if (!chunk->definition) {
        delete chunk;
        return nullptr;
    }
    // The chain was checked for null above, so there is a last step to read.
    chunk->target_type = LastDefinitionStep(chunk->internal->steps)->target_type;
    return chunk;
}

STATUS TarvoRTItem::Commit() {
    if (!internal || !internal->pending) return NOERROR;
    body_context* pending = internal->pending;
    // Detached first, so the item no longer points to records that are deleted at the end,
    // whatever the outcome.
    internal->pending = nullptr;

    NOTEHANDLE note = pending->note_handle;
    // Points into the pending records, so they must live until the last use of name.
    const char* name = pending->item_name;
    STATUS status = NOERROR;
    if (!note || !name || !*name) status = STATUS_BAD_ARGUMENT;
    // A load that stopped early would write back only part of the item.
    if (status == NOERROR && pending->partial) status = STATUS_PARTIAL_ITEM;
    // An error already recorded with the pending records stops the write before the note is
    // touched.
    if (status == NOERROR) status = pending->status;

    SavedItemValues saved;
    // The old values are copied before the delete; if that copy fails, the item stays in place.
    if (status == NOERROR) status = saved.Take(note, name);
    if (status == NOERROR) {
        // An item deleted meanwhile (the MIME writer does) stays deleted.
        status = NSFItemDelete(note, name, ItemNameLength(name));
        if (status == NOERROR) {
            status = SaveBodyItems(pending, this);
            if (status != NOERROR) saved.Restore();
        } else if (status == ERR_ITEM_NOT_FOUND) {
            status = NOERROR;
        }
    }
    // Runs on failure too, so a second Commit finds nothing pending and returns 0 without retrying
    // the edits.
    DeleteBodyContext(session, pending);
    return status;
}

STATUS TarvoRTItem::Save() {
    // Without CacheRecords, pending records are not committed here and the note is stored as it
    // stands.
    if (internal && internal->pending && CacheRecords) {
        STATUS committed = Commit();
        if (committed != NOERROR) return committed;
    }
    bool design = internal && internal->design_element;
    // The old signature is removed before the store, as it covers the design note's former
    // content.
    if (design) NSFNoteUnsign(note_handle);
    STATUS status = NSFNoteUpdate(note_handle, UPDATE_FORCE);
    if (status != NOERROR) {
        char local[kStatusTextMax];
        char* text = session ? session->main_scratch : local;
        // The message goes to the handler, while the caller gets the status with its upper bits
        // intact.
        OSLoadString(NULLHANDLE, static_cast<STATUS>(status & kStatusCodeMask), text, kStatusTextMax);
        SendToMessageHandler(text);
        return status;
    }
    // A new note receives its ID when it is first stored, so the ID is read back after the update.
    NSFNoteGetInfo(note_handle, _NOTE_ID, &note_id);
    if (design) RefreshDesignCollection(db_handle);
    return NOERROR;
}
