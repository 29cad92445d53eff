/* Character sets of the platform stand-in: LMBCS and the NLS calls.

   Texts of the platform are LMBCS. Every call that takes an NLS_PINFO
   reads text in that loaded set; a null NLS_PINFO stands for LMBCS (except
   in NLS_translate, which needs a loaded set). All counts are 16-bit;
   NLS_NULLTERM as a count means "up to the terminating NUL". No LMBCS
   character contains a NUL byte: a group cut short by a NUL (or by the end
   of the text) is one unknown character ('?') of the bytes before it. */
#ifndef PLATFORM_NLS_H
#define PLATFORM_NLS_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Character-set information made by NLS_load_charset. */
typedef struct NLS_INFO NLS_INFO;
typedef NLS_INFO* NLS_PINFO;

#define NLS_NULLTERM ((WORD)0xFFFF)

/* Platform identifiers of the sets callers load. */
#define NLS_CS_ASCII ((WORD)31)
#define NLS_CS_ISO88591 ((WORD)32)
#define NLS_CS_UNICODE ((WORD)160)
#define NLS_CS_UTF7 ((WORD)170)
#define NLS_CS_UTF8 ((WORD)171)
#define NLS_CS_LMBCS ((WORD)256)

/* NLS_translate control flags: exactly one direction. */
#define NLS_TARGETISLMBCS ((WORD)0x0008) /* loaded set to LMBCS */
#define NLS_SOURCEISLMBCS ((WORD)0x0010) /* LMBCS to the loaded set */
#define NLS_TARGETISLOADED ((WORD)0x0080) /* LMBCS to the loaded set */

#define INTL_ACCENT_SENSITIVE 0x0001
#define INTL_CASE_SENSITIVE 0x0002

/* OSTranslate modes. */
#define OS_TRANSLATE_NATIVE_TO_LMBCS ((WORD)0) /* UTF-8 to LMBCS */
#define OS_TRANSLATE_LMBCS_TO_NATIVE ((WORD)1) /* LMBCS to UTF-8 */
#define OS_TRANSLATE_LOWER_TO_UPPER ((WORD)3)  /* LMBCS upper case */
#define OS_TRANSLATE_UPPER_TO_LOWER ((WORD)4)  /* LMBCS lower case */

/* Loads a set by platform identifier into *info. ERR_NLS_UNKNOWN_CHARSET
   for an identifier that names no set, or a set whose converter is
   missing. */
STATUS NLS_load_charset(WORD csid, NLS_PINFO* info);

/* Frees what NLS_load_charset made; a null info is ignored. */
STATUS NLS_unload_charset(NLS_PINFO info);

/* Translates source_length bytes between LMBCS and the loaded set (flags
   NLS_TARGETISLMBCS: into LMBCS; NLS_SOURCEISLMBCS and/or
   NLS_TARGETISLOADED, e.g. 0x0090: out of LMBCS). *target_size is the room
   on entry and the bytes written on return; no NUL is added. Unicode output
   is UTF-16 little-endian, 2 bytes a character. A character the target
   cannot hold becomes '?' with success. When the room runs out, the whole
   characters that fit are written and ERR_NLS_BUFFER_SMALL returned. */
STATUS NLS_translate(const BYTE* source, WORD source_length, BYTE* target, WORD* target_size, WORD flags,
                     NLS_PINFO info);

/* Byte length of the first `chars` characters of text into *bytes. A NUL
   ends the text: NLS_NULLTERM counts up to and including it, a count of 1
   gives the length of one character (1 for a NUL line mark), and any other
   count stops before it. ERR_NLS_STRING_TOO_LONG when the characters do not
   fit in 65,535 bytes: *bytes then holds the whole characters within them. */
STATUS NLS_string_bytes(const BYTE* text, WORD chars, WORD* bytes, NLS_PINFO info);

/* Number of characters in `bytes` bytes of text into *chars (NULs are
   characters); NLS_NULLTERM counts those before the NUL, as strlen does for
   single bytes. A character cut by the end counts as one. */
STATUS NLS_string_chars(const BYTE* text, WORD bytes, WORD* chars, NLS_PINFO info);

/* NOERROR when the byte begins a character of more than one byte,
   ERR_NLS_NOT_LEADBYTE otherwise. */
STATUS NLS_isleadbyte(BYTE byte, NLS_PINFO info);

/* NOERROR when the character at `character` is a letter, ERR_NLS_NOT_ALPHA
   otherwise (a status, not a truth value). Reads that one character. */
STATUS NLS_isalpha(const BYTE* character, NLS_PINFO info);

/* Collates two LMBCS texts of the given lengths; negative, zero or
   positive. Letters compare by their base letter first; accents count only
   with INTL_ACCENT_SENSITIVE, case only with INTL_CASE_SENSITIVE. One
   character in different LMBCS forms compares equal. */
int IntlTextCompare(const void* text1, WORD length1, const void* text2, WORD length2, DWORD flags);

/* Translates in_length bytes (NLS_NULLTERM: up to the NUL) by mode into out,
   writing at most out_length bytes of whole characters and a NUL after them
   when there is room. Returns the length written, without the NUL; 0 for an
   unknown mode. */
WORD OSTranslate(WORD mode, const char* in, WORD in_length, char* out, WORD out_length);

PLATFORM_END

#endif
