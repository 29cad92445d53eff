// A note's file attachments read into memory or written out as files.
#ifndef CORE_ATTACHMENT_EXTRACT_H
#define CORE_ATTACHMENT_EXTRACT_H

#include <stddef.h>

#include "core/export.h"
#include "platform/types.h"

// The named attachment's file (inflated when stored compressed) in a new
// heap block of its size plus a NUL; the caller frees it with free(). 0; 546
// when none matches; 257 for a damaged $FILE or object; the platform's
// status otherwise. *buffer is null and *length 0 after a failure.
extern "C" DOVRA_EXPORT STATUS ExtractFileToBuffer(NOTEHANDLE note, const char* name, char** buffer,
                                                   DWORD* length);

// The named attachment written to path by the platform.
extern "C" DOVRA_EXPORT STATUS ExtractFileGivenName(NOTEHANDLE note, const char* name, const char* path);

// The first attachment written to prefix followed by its stored name, that
// path left in path (MAXPATH + 1 bytes). A stored name that could leave the
// prefix's directory ("/", "\", ".", "..", a NUL inside) gives 1028 and
// writes nothing; so does a path that does not fit.
extern "C" DOVRA_EXPORT STATUS ExtractFirstFileCopyingName(NOTEHANDLE note, const char* prefix, char* path);
STATUS ExtractFirstFileCopyingNameSized(NOTEHANDLE note, const char* prefix, char* path, size_t capacity);

#endif
