// New file attachments made from memory, and attachments copied from one
// note to another under a free name.
#ifndef CORE_ATTACHMENT_BACKEND_H
#define CORE_ATTACHMENT_BACKEND_H

#include "core/export.h"
#include "platform/types.h"

// Makes a $FILE attachment of the note named name (1 to 255 bytes, else
// 1028) holding length bytes. The object is written before the $FILE is
// appended; on any failure the object is freed and the note is as it was.
// The object goes to the note's own database (db is not needed for it).
// Returns 0 or the platform's status without its flag bits.
extern "C" DOVRA_EXPORT STATUS CreateAttachmentBackendFromBuffer(DBHANDLE db, NOTEHANDLE note, const char* name,
                                                                 const void* bytes, DWORD length);

// Copies the source note's attachment of the name into the target note and
// saves the target (forced). The copy keeps the name when the target has no
// attachment of it, else takes the first free of "<name>_2<ext>" .. "_999"
// (names up to 23 bytes) or "att2<ext>" .. "att999<ext>" (longer ones); the
// name taken goes to newName (256 bytes, may be null). The object's stored
// bytes are copied with the source's compression type and file size, so a
// compressed attachment stays readable. 0; 1028 when the source has no such
// attachment or the name is unusable; 260 when every name is taken; else the
// platform's status without its flag bits. On failure the target note and
// the database's objects are as they were.
extern "C" DOVRA_EXPORT STATUS CopyAttachmentBackend(DBHANDLE db, NOTEHANDLE source, NOTEHANDLE target,
                                                     const char* name, char* newName);

#endif
