// Lookups of a note's file attachments by their internal name: whether one
// exists, its stored name, size and dates. Names match when they have the
// same length and are equal without regard to case.
#ifndef CORE_ATTACHMENT_NAMES_H
#define CORE_ATTACHMENT_NAMES_H

#include <stddef.h>

#include "core/export.h"
#include "platform/timedate.h"
#include "platform/types.h"

// The name buffers of the forms without a capacity hold ATTACHMENT_NAME_MAX
// bytes and a NUL (256 bytes). A stored name longer than a buffer is refused
// (257 or 0), never cut: a cut name would name another attachment.

// 1 when the note has an attachment of the name in the buffer. With first
// set and an empty buffer: 1 and the first attachment's name in the buffer
// (256 bytes). Else 0 (also for a damaged $FILE).
extern "C" DOVRA_EXPORT BOOL FileAttachmentExistsFromInternal(NOTEHANDLE note, char* name, BOOL first);
// The same with the buffer's capacity (with its NUL).
BOOL FileAttachmentExistsFromInternalSized(NOTEHANDLE note, char* name, size_t capacity, BOOL first);

// The matching attachment's stored name into externalName (256 bytes; may
// be null to ask only whether it exists). 0; 546 when none matches; 257 for
// a damaged $FILE or a stored name longer than the buffer; 1028 for a
// missing name.
extern "C" DOVRA_EXPORT STATUS ExternalFileNameFromInternal(NOTEHANDLE note, const char* name, char* externalName);
STATUS ExternalFileNameFromInternalSized(NOTEHANDLE note, const char* name, char* externalName, size_t capacity);

// The first attachment's stored name (256 bytes), as above.
extern "C" DOVRA_EXPORT STATUS GetFirstFileAttachmentName(NOTEHANDLE note, char* name);
STATUS GetFirstFileAttachmentNameSized(NOTEHANDLE note, char* name, size_t capacity);

// With objectSize set, the size of the database object (which for a
// compressed attachment is not the file's); else the file size of the file
// object. 0 without doing anything when size is null; otherwise the lookup's
// status (546 when none matches).
extern "C" DOVRA_EXPORT STATUS FileSizeFromInternal(DBHANDLE db, NOTEHANDLE note, const char* name, DWORD* size,
                                                    BOOL objectSize);

// The created time/date with created set, else the modified one; 0
// without doing anything when timeDate is null; otherwise the lookup's
// status.
extern "C" DOVRA_EXPORT STATUS FileTimeDateFromInternal(NOTEHANDLE note, const char* name, TIMEDATE* timeDate,
                                                        BOOL created);

#endif
