// Graphic appends, file attachments, imports and graphic export of the
// chunk.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/item.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/graphic_operations.h"
#include "engine/attachment_removal.h"
#include "platform/database.h"

namespace {

enum : WORD {
    KIND_FILE = 1,
    KIND_URL = 2,
    KIND_ATTACHMENT = 4,
};

// AppendImportFile runs this action first and goes on to 2352 only if it succeeded.
constexpr WORD kBeginAppend = 37;
constexpr WORD kBeginAppendMode = 3;
constexpr const char* kInline = "inline";

// The operation's property text for one call: set on construction, cleared
// (and a copy freed) when the call ends.
class OperationProperties {
public:
    // The pointer is stored without copying, so the caller's text must outlive this object unless
    // Copy replaces it.
    OperationProperties(LSXLsiSession* session, const char* text) : session_(session) {
        session_->internal->operation_properties = text;
    }
    // The session's pointer is cleared before the copy is freed, so it never points at freed
    // memory. Without a Copy call, copy_ is null and free does nothing.
    ~OperationProperties() {
        session_->internal->operation_properties = nullptr;
        std::free(copy_);
    }
    // Two objects sharing copy_ would free it twice, so copying is ruled out.
    OperationProperties(const OperationProperties&) = delete;
    OperationProperties& operator=(const OperationProperties&) = delete;
    // A copy the call owns; false when memory runs out.
    bool Copy(const char* text) {
        // The extra byte holds the terminating NUL: a text of 9 characters takes 10 bytes. Call
        // this once per object, since the old copy_ is overwritten and not freed.
        copy_ = static_cast<char*>(std::malloc(std::strlen(text) + 1));
        if (!copy_) return false;
        std::strcpy(copy_, text);
        session_->internal->operation_properties = copy_;
        return true;
    }

private:
    LSXLsiSession* session_;
    char* copy_ = nullptr;
};

// The public methods test this first because they go on to use session->internal or
// item->note_handle.
bool Usable(const TarvoRTChunk* chunk) { return chunk->session && chunk->session->internal && chunk->item; }

}  // namespace

// Validates, then takes one of three routes: a URL goes to action 2438, a plain file to action
// 2352, and a file with "Attach=" is first attached to the note and then named to action 2438. The
// result is also left in last_error.
WORD TarvoRTChunk::AppendGraphic(char* kind, char* source, char* properties) {
    last_error = 0;
    WORD code;
    // A null or empty kind counts as FILE, and case is ignored. Code 0 marks an unknown word and
    // is refused below.
    if (!kind || !*kind || strcasecmp(kind, "FILE") == 0) code = KIND_FILE;
    else if (strcasecmp(kind, "URL") == 0) code = KIND_URL;
    else if (strcasecmp(kind, "ATTACHMENT") == 0) code = KIND_ATTACHMENT;
    else code = 0;
    if (!code || !Usable(this) || (code != KIND_ATTACHMENT && (!source || !*source))) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // An attachment graphic appends nothing.
    if (code == KIND_ATTACHMENT) return last_error;
    if (code == KIND_URL) return AlterRichText(2438, KIND_URL, 0, 0, 0, source, properties, nullptr, nullptr);

    char attach[SESSION_TEXT_SIZE] = "";
    // A missing "Attach=" or the value "no" in any case, such as "Attach=No", leaves this false
    // and the file goes to action 2352.
    const bool attaches = properties && ExtractPropertySized(properties, "Attach=", attach, sizeof attach) &&
                          strcasecmp(attach, "no") != 0;
    if (!attaches) {
        // Here the properties travel through the session, not as an argument; the object lives
        // until AlterRichText has returned.
        OperationProperties operation(session, properties);
        return AlterRichText(2352, KIND_FILE, 0, 0, 1, source, nullptr, nullptr, nullptr);
    }
    const NOTEHANDLE note = item->note_handle;
    std::string name;
    // The name settled here is used three times: to attach the file, to refer to it from the
    // graphic, and to remove it on failure.
    STATUS status = FreeAttachmentName(note, AttachmentNameOf(source), source, name);
    // A reference to an attachment that is not there is worse than none.
    if (status == NOERROR) status = NSFNoteAttachFile(note, "$FILE", 5, source, name.c_str(), 0);
    if (status != NOERROR) {
        last_error = static_cast<WORD>(status);
        return last_error;
    }
    AlterRichText(2438, KIND_FILE, 0, 0, 0, const_cast<char*>(name.c_str()), properties, nullptr, nullptr);
    // The removal's own status is dropped, so last_error still tells why the append failed.
    if (last_error != NOERROR) RemoveAttachmentByName(note, name.c_str());
    return last_error;
}

WORD TarvoRTChunk::AppendFileAttachment(char* path, char* name, int flag, char* properties) {
    last_error = 0;
    if (!Usable(this) || !path || !*path) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // Starting with null means a call without properties runs with none set in the session.
    OperationProperties operation(session, nullptr);
    if (properties && *properties && !operation.Copy(properties)) {
        last_error = STATUS_OUT_OF_MEMORY;
        return last_error;
    }
    // The list is shared between steps. Names left from an earlier one would otherwise be removed
    // from the note if this append failed.
    AttachmentsMadeByStep().clear();
    AlterRichText(2812, static_cast<WORD>(flag), 0, 0, 0, path, name, nullptr, nullptr);
    // The item kept its records; the attachments made for it go too.
    if (last_error != NOERROR)
        for (const std::string& made : AttachmentsMadeByStep()) RemoveAttachmentByName(item->note_handle, made.c_str());
    AttachmentsMadeByStep().clear();
    return last_error;
}

WORD TarvoRTChunk::AppendImportFile(char* file, char* filter) {
    last_error = 0;
    if (!Usable(this) || !file || !*file) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    AlterRichText(kBeginAppend, kBeginAppendMode, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (last_error != NOERROR) return last_error;
    // The import options word: no caller sets one.
    return AlterRichText(2352, 0, 0, 0, 0, file, filter, nullptr, nullptr);
}

WORD TarvoRTChunk::ExportGraphic(char* fileName, char* second) {
    last_error = 0;
    if (!fileName || !Usable(this)) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // The scratch text is emptied before the two actions run. Action 68 is given 2367 as its value
    // and must succeed before action 2367 itself gets the file name.
    session->main_scratch[0] = '\0';
    AlterRichText(68, 2367, 0, 0, 0, const_cast<char*>(kInline), nullptr, nullptr, nullptr);
    if (last_error != NOERROR) return last_error;
    return AlterRichText(2367, 0, 0, 0, 0, fileName, second, nullptr, nullptr);
}
