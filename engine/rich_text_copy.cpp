#include "engine/rich_text_copy.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/body_record_codec.h"
#include "core/cd_records.h"
#include "core/face_remap.h"
#include "core/item.h"
#include "core/item_values.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/append_undo.h"
#include "engine/carried_objects.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/sink_output.h"
#include "core/attachment_reader.h"
#include "engine/attachment_removal.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

constexpr WORD kExtendedNotRichText = 20029;
constexpr STATUS kWalkDone = 1540;
// Faces above this one are the session's own: never a remap target.
constexpr BYTE kHighestTargetFace = 199;

struct copy_context {
    chunk_process_state* process;
    TarvoRTItem* source;
    TarvoRTItem* target;
    bool same_note;
    carried_objects carried;
    // Records whose canonical and native forms are the same go through as
    // they stand, as the item load takes them.
    record_conversion* conversion;
    std::vector<char> changed;  // a TEXT record whose face is remapped
};

// True when the TEXT record names a face that the remap changes.
bool FaceRemapped(const face_remap& remap, const char* data, DWORD length) {
    if (length < sizeof(CDTEXT) || !remap.count) return false;
    const BYTE face = static_cast<BYTE>(data[offsetof(CDTEXT, FontID)]);
    if (face <= STANDARD_FACE_LAST) return false;
    const WORD count = remap.count < FACE_REMAP_SIZE ? remap.count : FACE_REMAP_SIZE;
    for (WORD i = 0; i < count; ++i)
        if (remap.from[i] == face) return remap.to[i] <= kHighestTargetFace && remap.to[i] != face;
    return false;
}

void RemapFace(const face_remap& remap, char* data, DWORD length) {
    if (length < sizeof(CDTEXT) || !remap.count) return;
    BYTE face = static_cast<BYTE>(data[offsetof(CDTEXT, FontID)]);
    if (face <= STANDARD_FACE_LAST) return;
    const WORD count = remap.count < FACE_REMAP_SIZE ? remap.count : FACE_REMAP_SIZE;
    for (WORD i = 0; i < count; ++i)
        if (remap.from[i] == face) {
            if (remap.to[i] <= kHighestTargetFace) data[offsetof(CDTEXT, FontID)] = static_cast<char>(remap.to[i]);
            return;
        }
}

STATUS CopyRTItem_OneCDRecord(char* record, WORD signature, DWORD length, void* context) {
    copy_context* copy = static_cast<copy_context*>(context);
    record_sink_state* sink = &copy->process->sink;
    DWORD nativeLength = length;
    char* native = nullptr;
    if (copy->conversion && copy->conversion->Identity(reinterpret_cast<const BYTE*>(record), signature, length, true))
        native = record;  // not changed in place: the value is the source's
    else
        native = copy->target->ConvertFromCanonicalData(record, signature, &nativeLength);
    if (!native) return STATUS_INTERRUPTED;
    const face_remap& remap = copy->process->session->internal->font_remap;
    if (signature == SIG_CD_TEXT && !copy->same_note && FaceRemapped(remap, native, nativeLength)) {
        if (native == record) {
            try {
                copy->changed.assign(record, record + nativeLength);
            } catch (const std::bad_alloc&) {
                return STATUS_OUT_OF_MEMORY;
            }
            native = copy->changed.data();
        }
        RemapFace(remap, native, nativeLength);
    }
    const BYTE* data = reinterpret_cast<const BYTE*>(native);

    if (IsLinkByIndex(data, signature, nativeLength)) {
        // Only the inlined form: the index would name a $Links entry that
        // the target does not have.
        std::vector<BYTE> inlined;
        WORD extended = 0;
        STATUS status = InlineLinkByIndex(copy->process->session, copy->source->note_handle, false, data, signature,
                                          nativeLength, &inlined, &extended);
        if (extended) copy->source->extended_error = extended;
        if (status == STATUS_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
        const WORD written = signature == SIG_LINK_BY_INDEX ? WORD(SIG_LINK_INLINE) : signature;
        return CopyCDUpdated(inlined.data(), written, static_cast<DWORD>(inlined.size()), sink);
    }
    STATUS status = NOERROR;
    if (signature == SIG_OLE_OBJECT)
        status = CarryOleObject(data, signature, nativeLength, copy->source->note_handle, &copy->carried);
    else
        status = CarryFileAttachment(data, signature, nativeLength, copy->source->note_handle, &copy->carried);
    if (status != NOERROR) return status;
    return CopyCDUpdated(native, signature, nativeLength, sink);
}

// Every item of the source name through the record callback. 0 also when
// the note has no such item.
STATUS CopyItems(copy_context* copy) {
    NOTEHANDLE note = copy->source->note_handle;
    const char* name = copy->source->item_name;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    while (status == NOERROR) {
        if (type != TYPE_COMPOSITE) {
            copy->source->extended_error = kExtendedNotRichText;
            return STATUS_INTERRUPTED;
        }
        status = EnumCompositeBuffer(value, length, CopyRTItem_OneCDRecord, copy);
        if (status != NOERROR) return status;
        status = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length);
    }
    return status;
}

// The attachment and OLE names that the target's old item refers to.
STATUS OldAttachmentNames(TarvoRTItem* target, attachment_removal_context* names) {
    names->item = target;
    names->record_number = 0;
    names->record_range[0] = names->record_range[1] = 0;
    const char* name = target->item_name;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(target->note_handle, name, nameLength, &item, &type, &value, &length);
    while (status == NOERROR) {
        if (type == TYPE_COMPOSITE) {
            // A record that names nothing readable is passed over: the
            // old item goes all the same.
            EnumCompositeBuffer(value, length, RemoveAttachments_OneCDRecord, names);
        }
        status = NSFItemInfoNext(target->note_handle, item, name, nameLength, &item, &type, &value, &length);
    }
    return status == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

void RemoveOldAttachments(NOTEHANDLE note, const attachment_removal_context& names) {
    for (const std::string& file : names.file_names) RemoveAttachmentByName(note, file.c_str());
    for (const std::string& object : names.ole_names) NSFNoteDeleteOLE2Object(note, object.c_str());
}

// putBackTarget: the target's values are taken first and put back when the
// new ones cannot all be written; off for a caller that does that itself.
STATUS Copy(TarvoRTItem* source, TarvoRTItem* target, int sameNote, bool putBackTarget) {
    if (!source || !target || !target->internal || !source->note_handle || !target->note_handle ||
        !source->item_name || !target->item_name || !*target->item_name)
        return STATUS_BAD_ARGUMENT;
    LSXLsiSession* session = target->session;
    if (!session || !session->internal) return STATUS_BAD_ARGUMENT;
    face_remap& remap = session->internal->font_remap;

    // The merged font table goes back to what it was when the copy fails.
    append_undo undo(target->note_handle);
    STATUS status = NOERROR;
    if (!sameNote) {
        // Without the merge the copied text would name faces the target
        // does not have.
        status = undo.SaveFonts();
        if (status == NOERROR) status = target->MergeFontTables(source->note_handle);
        if (status != NOERROR) {
            undo.Restore();
            remap.count = 0;
            return status;
        }
    }
    chunk_process_state* process = new (std::nothrow) chunk_process_state();
    if (!process) {
        undo.Restore();
        remap.count = 0;
        return STATUS_OUT_OF_MEMORY;
    }
    process->session = session;
    process->sink.session = session;
    process->sink.item = target;
    process->sink.copy_through = 1;
    process->chunk_item = target;
    process->note_handle = target->note_handle;
    process->item_name = target->item_name;

    copy_context copy;
    copy.process = process;
    copy.source = source;
    copy.target = target;
    copy.same_note = sameNote != 0;
    copy.conversion = new (std::nothrow) record_conversion();  // without it every record is converted
    BeginCarrying(&copy.carried, target->note_handle);

    status = CreateBodyItem(&process->sink);
    if (status != NOERROR) {
        delete copy.conversion;
        delete process;
        undo.Restore();
        remap.count = 0;
        return status;
    }
    status = CopyItems(&copy);
    if (status == STATUS_NOT_FOUND || status == kWalkDone) status = NOERROR;

    if (status == NOERROR) {
        StoreBodyItem(&process->sink);
        attachment_removal_context oldNames;
        status = OldAttachmentNames(target, &oldNames);
        const WORD nameLength = static_cast<WORD>(std::strlen(target->item_name));
        // The target's values as they were, put back when the new ones
        // cannot all be written (unless the caller keeps them).
        SavedItemValues oldValues;
        if (status == NOERROR && putBackTarget) status = oldValues.Take(target->note_handle, target->item_name);
        if (status == NOERROR) {
            status = NSFItemDelete(target->note_handle, target->item_name, nameLength);
            if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
        }
        if (status == NOERROR) {
            status = SaveBodyItems(target->internal->output, target);
            if (status != NOERROR && putBackTarget) oldValues.Restore();
        }
        // Only now that the new values are in: the old item's attachments.
        if (status == NOERROR) RemoveOldAttachments(target->note_handle, oldNames);
    }
    if (status != NOERROR) {
        CleanupBodyItems(&process->sink, 0);
        DetachCarried(&copy.carried);
        undo.Restore();
    }
    if (target->internal->output) {
        DeleteBodyContext(session, target->internal->output);
        target->internal->output = nullptr;
    }
    delete copy.conversion;
    delete process;
    remap.count = 0;
    return status;
}

}  // namespace

STATUS CopyRTItem(TarvoRTItem* source, TarvoRTItem* target, int sameNote, int /*notUsed*/) {
    return Copy(source, target, sameNote, true);
}

STATUS CopyRTItemOverKeptTarget(TarvoRTItem* source, TarvoRTItem* target, int sameNote) {
    return Copy(source, target, sameNote, false);
}
