// The note objects that copied records refer to: file attachments and OLE
// objects of the source note attached again to the target note, and links
// by $Links index written with the note link itself. Shared by AppendChunk
// and CopyRTItem; every record given here is in native form.
#ifndef ENGINE_CARRIED_OBJECTS_H
#define ENGINE_CARRIED_OBJECTS_H

#include <vector>

#include "platform/types.h"

class LSXLsiSession;

// Link-data records that may name their link by a $Links index.
enum : WORD {
    SIG_LINK_BY_INDEX = 0xFF91,
    SIG_LINK_INLINE = 0xFF92,
    SIG_LINK_DATA_OTHER = 0xFF71,
    SIG_LINK_DATA_THIRD = 0xFF78,
    SIG_LINK_DATA_FOURTH = 0xFF5A,
    SIG_OLE_OBJECT = 0xFFA7,
};

// Extended error of a failed allocation in the link rewrite.
constexpr WORD EXTENDED_LINK_MEMORY = 20024;

// The $FILE items a copy attached to the target: counted before the copy so
// that a failed copy can take away exactly what it added.
struct carried_objects {
    NOTEHANDLE target;
    DWORD files_before;  // $FILE items of the target before the copy
    DWORD carried;       // attachments and OLE objects attached since
};

// Starts the count for a target note.
void BeginCarrying(carried_objects* carried, NOTEHANDLE target);
// Detaches the $FILE items past files_before, newest first; carried is 0
// afterwards.
void DetachCarried(carried_objects* carried);
// Number of $FILE items of the note.
DWORD CountFileItems(NOTEHANDLE note);

// True when the record names its link by index: 0xFF91, or one of the four
// link-data records of kind 2 without the note-link flag.
bool IsLinkByIndex(const BYTE* data, WORD signature, DWORD length);

// The record with its link inlined from the source note's link table
// (linksItem: "$FormLinks" for design bodies, else "$Links" falling back to
// "$FormLinks") into out. 0 and out filled; 546 when the reference is
// broken (message sent; out empty: the record is dropped); 1028 for a record
// too short for its index or data; 263 (message, extended error set in
// *extendedError) when memory runs out.
STATUS InlineLinkByIndex(LSXLsiSession* session, NOTEHANDLE source, bool formLinksOnly, const BYTE* data,
                         WORD signature, DWORD length, std::vector<BYTE>* out, WORD* extendedError);

// A file hotspot (0xFFA9 / 0xFFAD of type 4): the source note's attachment
// of the name the record holds, attached to the target under that name.
// 0 also for another record, a hotspot without a name or an attachment the
// source lacks; 1028 for a name without its end inside the record or
// longer than an attachment name; the platform's status otherwise. The
// file passes through a fresh temporary file that is removed on every path.
STATUS CarryFileAttachment(const BYTE* data, WORD signature, DWORD length, NOTEHANDLE source,
                           carried_objects* carried);

// An OLE object record (0xFFA7): the object of the source note attached to
// the target under the name the record holds. Bounds and temporary file as
// above; 0 when the source has no such object.
STATUS CarryOleObject(const BYTE* data, WORD signature, DWORD length, NOTEHANDLE source, carried_objects* carried);

// A temporary file of its own in the configured directory: made empty,
// removed by the destructor.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    bool ok() const { return made_; }
    const char* path() const { return path_; }

private:
    char path_[300];
    bool made_;
};

#endif
