/* Basic types of the platform API stand-in (libnotes.so). */
#ifndef PLATFORM_TYPES_H
#define PLATFORM_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
#define PLATFORM_BEGIN extern "C" {
#define PLATFORM_END }
#else
#define PLATFORM_BEGIN
#define PLATFORM_END
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef WORD STATUS;

/* Memory handles, databases and notes share one 32-bit handle type. */
typedef DWORD DHANDLE;
typedef DHANDLE HANDLE;
typedef DHANDLE MEMHANDLE;
typedef DHANDLE DBHANDLE;
typedef DHANDLE NOTEHANDLE;
typedef DHANDLE HMODULE;
/* Open view collections have 16-bit handles of their own: callers keep
   them in a WORD. */
typedef WORD HCOLLECTION;

#define NULLHANDLE ((DHANDLE)0)
#define NOERROR ((STATUS)0)

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* A block within a memory handle: the handle and a byte offset into it. */
typedef struct {
    DHANDLE pool;
    WORD block;
} BLOCKID;

#define NULLBLOCKID_INIT {NULLHANDLE, 0}
#define ISNULLBLOCKID(b) ((b).pool == NULLHANDLE)

#endif
