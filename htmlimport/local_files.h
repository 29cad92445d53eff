// The files of this machine a page may name, its pictures and its linked
// style sheets, and the one rule for reading them. The import has one
// folder: for a file import the folder of the page's own path (the
// current folder when the path names none), for memory text and rich text
// the absolute folder the caller gives as BasePathname= (none given: no
// file at all, so that a mail never names a file of the server). A
// relative address is read from that folder, an absolute path or a
// "file:" URL of this machine as it is; either way the file, once ".."
// and symbolic links are resolved, must lie inside the folder and be a
// regular file of a disk's file system, not above a bound, opened without
// blocking and read no further than its size when it was opened.
#ifndef HTMLIMPORT_LOCAL_FILES_H
#define HTMLIMPORT_LOCAL_FILES_H

#include <stddef.h>

#include "platform/types.h"

struct html_import_context;

// The causes of a refusal that a caller may tell: the file is there but
// may not be read.
extern const char* const LOCAL_FILE_OUTSIDE;      // "outside the page's folder"
extern const char* const LOCAL_FILE_NOT_REGULAR;  // "not a regular file"
extern const char* const LOCAL_FILE_TOO_LARGE;    // "too large"

// Opens the file an address of the page names, for reading without
// blocking: the descriptor, with *size the file's length (at most limit).
// -1 when there is none such, with *why the cause when the file is there
// but refused (one of the texts above), null when there is no file to
// speak of: no folder for the import, an address of another kind ("http:",
// a drive path, a "file:" URL of another machine), no such file.
int OpenPageFile(const html_import_context* context, const char* address, size_t limit, size_t* size,
                 const char** why);

// Opens a path as it is, for reading without blocking: a regular file of a
// disk's file system of at most limit bytes. The descriptor with *size;
// -1 otherwise, with *why LOCAL_FILE_NOT_REGULAR or LOCAL_FILE_TOO_LARGE
// when the path opened but is refused, else null.
int OpenBoundedFile(const char* path, size_t limit, size_t* size, const char** why);

// Reads at most size bytes from the descriptor into buffer (room for
// size), stopping early only at the end of the file; the count read, or
// -1 when reading fails.
long ReadBounded(int descriptor, void* buffer, size_t size);

#endif
