/* Status codes returned by the platform stand-in. 0 is success; every code
   here has a text for OSLoadString. */
#ifndef PLATFORM_STATUS_H
#define PLATFORM_STATUS_H

#include "platform/types.h"

/* Walks and lookups: not found, or the end of a walk. */
#define ERR_ITEM_NOT_FOUND ((STATUS)546)

/* Memory (0x0C01-0x0C0F). */
#define ERR_MEMORY ((STATUS)0x0C01)         /* insufficient memory */
#define ERR_MEM_TOO_BIG ((STATUS)0x0C02)    /* block over 65,535 bytes */
#define ERR_BAD_HANDLE ((STATUS)0x0C03)     /* not a live memory handle */
#define ERR_NOT_LOCKED ((STATUS)0x0C04)     /* unlock of a handle that is not locked */

/* Settings and files (0x0C10-0x0C1F). */
#define ERR_NO_DATA_DIRECTORY ((STATUS)0x0C10)
#define ERR_INI_WRITE ((STATUS)0x0C11)

/* Databases, notes and items (0x0C20-0x0C5F). */
#define ERR_DB_NOT_FOUND ((STATUS)0x0C20)
#define ERR_DB_CORRUPT ((STATUS)0x0C21)
#define ERR_DB_NOT_A_DATABASE ((STATUS)0x0C22)
#define ERR_DB_IO ((STATUS)0x0C23)
#define ERR_DB_BUSY ((STATUS)0x0C24)
#define ERR_DB_EXISTS ((STATUS)0x0C25)
#define ERR_BAD_DB_HANDLE ((STATUS)0x0C26)
#define ERR_NOTE_NOT_FOUND ((STATUS)0x0C27)
#define ERR_BAD_NOTE_HANDLE ((STATUS)0x0C28)
#define ERR_NOTE_DELETED ((STATUS)0x0C29)
#define ERR_NO_DEFAULT_VIEW ((STATUS)0x0C2A)
#define ERR_DESIGN_NOT_FOUND ((STATUS)0x0C2B)
#define ERR_ITEM_TOO_BIG ((STATUS)0x0C2C)
#define ERR_BAD_ITEM_TYPE ((STATUS)0x0C2D)
#define ERR_OBJECT_NOT_FOUND ((STATUS)0x0C2E)
#define ERR_FILE_NOT_FOUND ((STATUS)0x0C2F)
#define ERR_FILE_IO ((STATUS)0x0C30)
#define ERR_ATTACHMENT_NOT_FOUND ((STATUS)0x0C31)
#define ERR_PATH_TOO_LONG ((STATUS)0x0C32)
#define ERR_BAD_PARAMETER ((STATUS)0x0C33)
#define ERR_TIME_CONVERSION ((STATUS)0x0C34)
#define ERR_BAD_LIST_ENTRY ((STATUS)0x0C35)
#define ERR_NAME_TAKEN ((STATUS)0x0C36)
#define ERR_TIME_BUFFER_SMALL ((STATUS)0x0C37)
#define ERR_NOTE_CONFLICT ((STATUS)0x0C38)
#define ERR_UNID_IN_USE ((STATUS)0x0C39)
#define ERR_DB_UPDATE_FAILED ((STATUS)0x0C3A)
#define ERR_DISK_FULL ((STATUS)0x0C3B)

/* On-disk structure conversion (0x0C60-0x0C6F). */
#define ERR_ODS_UNKNOWN_TYPE ((STATUS)0x0C60)
#define ERR_ODS_SHORT ((STATUS)0x0C61)
#define ERR_CD_TRUNCATED ((STATUS)0x0C62)
#define ERR_CD_TOO_LONG ((STATUS)0x0C63)     /* record too long for its form or buffer */
#define ERR_CD_BAD_LENGTH ((STATUS)0x0C64)   /* record shorter than its own header */

/* Character sets (0x0C70-0x0C7F). */
#define ERR_NLS_UNKNOWN_CHARSET ((STATUS)0x0C70)
#define ERR_NLS_BUFFER_SMALL ((STATUS)0x0C71)
#define ERR_NLS_BAD_ARGUMENT ((STATUS)0x0C72)
#define ERR_NLS_NOT_ALPHA ((STATUS)0x0C73)       /* NLS_isalpha: not a letter */
#define ERR_NLS_NOT_LEADBYTE ((STATUS)0x0C74)    /* NLS_isleadbyte: a single-byte character */
#define ERR_NLS_STRING_TOO_LONG ((STATUS)0x0C75) /* no end within 65,535 bytes */

/* Formulas, ID tables and text lists (0x0C80-0x0C9F). */
#define ERR_FORMULA_SYNTAX ((STATUS)0x0C80)           /* not a formula, or a NUL inside */
#define ERR_FORMULA_UNTERMINATED ((STATUS)0x0C81)     /* quoted text or [keyword] not closed */
#define ERR_FORMULA_UNKNOWN_FUNCTION ((STATUS)0x0C82) /* @-name the stand-in does not know */
#define ERR_FORMULA_ARGUMENTS ((STATUS)0x0C83)        /* wrong number of @-function arguments */
#define ERR_FORMULA_TOO_DEEP ((STATUS)0x0C84)         /* nesting deeper than the compiler allows */
#define ERR_FORMULA_TOO_LONG ((STATUS)0x0C85)         /* compiled form would pass 65,534 bytes */
#define ERR_FORMULA_NOT_COMPILED ((STATUS)0x0C86)     /* bytes are not a compiled formula */
#define ERR_FORMULA_TYPE ((STATUS)0x0C87)             /* operand of the wrong type */
#define ERR_FORMULA_DIVIDE_BY_ZERO ((STATUS)0x0C88)
#define ERR_FORMULA_COMMAND ((STATUS)0x0C89)          /* @Command is not run by computations */
#define ERR_FORMULA_RESULT_TOO_BIG ((STATUS)0x0C8A)
#define ERR_BAD_COMPUTE_HANDLE ((STATUS)0x0C8B)
#define ERR_IDTABLE_FULL ((STATUS)0x0C90)
#define ERR_IDTABLE_BAD ((STATUS)0x0C91)              /* a memory handle that is not an ID table */
#define ERR_LIST_FULL ((STATUS)0x0C98)                /* list would pass 65,535 bytes */
#define ERR_LIST_ENTRY ((STATUS)0x0C99)               /* entry number past the count */
#define ERR_LIST_DAMAGED ((STATUS)0x0C9A)             /* counts and lengths do not add up */

/* Views and collections (0x0CA0-0x0CAF). */
#define ERR_BAD_COLLECTION_HANDLE ((STATUS)0x0CA0)    /* not an open collection */
#define ERR_NOT_A_VIEW ((STATUS)0x0CA1)               /* the note opened as a view is not one */
#define ERR_VIEW_NOT_SORTED ((STATUS)0x0CA2)          /* a key looked up in a view without a key column */
#define ERR_TOO_MANY_COLLECTIONS ((STATUS)0x0CA3)     /* every 16-bit handle is in use */
#define ERR_COLLECTION_UPDATE_FAILED ((STATUS)0x0CA4) /* injected by a test; the collection is as it was */

/* Libraries (0x0CB0-0x0CBF). */
#define ERR_LIBRARY_NOT_FOUND ((STATUS)0x0CB0)       /* no library of that name can be loaded */
#define ERR_LIBRARY_ENTRY_NOT_FOUND ((STATUS)0x0CB1) /* the library has no entry point */
#define ERR_BAD_MODULE ((STATUS)0x0CB2)              /* not the handle of a loaded library */

/* User names (0x0CC0-0x0CCF). */
#define ERR_NO_USER_NAME ((STATUS)0x0CC0)  /* notes.ini names no current user */
#define ERR_NAME_TOO_LONG ((STATUS)0x0CC1) /* a name does not fit the buffer given */

/* Extension Manager and the simulated router (0x0CD0-0x0CDF). */
#define ERR_EM_BAD_REGISTRATION ((STATUS)0x0CD0) /* not a live registration handle */
#define ERR_EM_BAD_RECURSION_ID ((STATUS)0x0CD1) /* an id EMCreateRecursionID did not give */
#define ERR_EM_NO_RECURSION_ID ((STATUS)0x0CD2)  /* every recursion id is in use */
#define ERR_EM_REGISTER_FAILED ((STATUS)0x0CD3)  /* injected by a test */
#define ERR_ROUTER_RUNNING ((STATUS)0x0CD4)      /* the router is started already */
#define ERR_ROUTER_NOT_RUNNING ((STATUS)0x0CD5)  /* the router is not started */
/* NIFFindByName: no entry has the key. The code is the system's own 1028
   (and so is its text); the flag bit above 0x3FFF is set, so only a caller
   that masks the status with 0x3FFF sees 1028. */
#define ERR_VIEW_KEY_NOT_FOUND ((STATUS)(0x8000 | 1028))

#endif
