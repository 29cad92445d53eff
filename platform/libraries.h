/* Loading libraries by name: the platform's filter libraries and other
   add-ins. */
#ifndef PLATFORM_LIBRARIES_H
#define PLATFORM_LIBRARIES_H

#include "platform/types.h"

PLATFORM_BEGIN

/* The symbol OSLoadLibrary hands back as a library's entry point. */
#define OS_LIBRARY_ENTRY_NAME "LibraryEntry"
/* The optional symbol through which a library gives its own status texts:
   WORD LibraryLoadString(STATUS status, char* buffer, WORD bufferLength),
   the text's length (cut to bufferLength with its NUL), 0 when it has none. */
#define OS_LIBRARY_STRING_NAME "LibraryLoadString"

typedef void (*OSLIBRARYENTRY)(void);
typedef WORD (*OSLIBRARYSTRINGPROC)(STATUS status, char* buffer, WORD bufferLength);

/* Loads the library: the name as dlopen takes it, else lib<name>.so in the
   data directory. 0, a module handle and the entry point;
   ERR_LIBRARY_NOT_FOUND, ERR_LIBRARY_ENTRY_NOT_FOUND (the library is not
   kept) or ERR_BAD_PARAMETER (null or empty name, null out pointers). On
   failure the handle is NULLHANDLE and the entry null. Flags are not used. */
STATUS OSLoadLibrary(const char* name, DWORD flags, HMODULE* retModule, OSLIBRARYENTRY* retEntry);

/* Unloads a library that OSLoadLibrary loaded; its handle is never valid
   again. 0, or ERR_BAD_MODULE. */
STATUS OSFreeLibrary(HMODULE module);

PLATFORM_END

#ifdef __cplusplus
/* The text a loaded library gives for the status, as OSLoadString copies
   it; 0 for any other module or when the library has none. */
WORD LibraryStatusText(HMODULE module, STATUS status, char* buffer, WORD bufferLength);
#endif

#endif
