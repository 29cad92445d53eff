/* Settings (notes.ini) and the data directory of the platform stand-in.
   notes.ini is $NOTES_INI, else <data directory>/notes.ini; the data
   directory is $NOTES_DATA, else /var/lib/dovra/notesdata. Every call reads
   the file as it is now, so changes between calls take effect. Names match
   without regard to case; CRLF line ends, blank lines, "[Notes]" and lines
   without '=' are tolerated, and a missing file holds no settings. */
#ifndef PLATFORM_SETTINGS_H
#define PLATFORM_SETTINGS_H

#include "platform/types.h"

PLATFORM_BEGIN

/* TRUE when the setting exists, also when its line "Name=" is empty; the
   value is cut to fit maxLength bytes including the NUL, and is empty when
   the setting is absent. */
BOOL OSGetEnvironmentString(const char* name, char* retValue, WORD maxLength);
/* The leading decimal integer of the setting; 0 when absent or not a
   number. */
long OSGetEnvironmentLong(const char* name);
/* Writes (or, with a null value, removes) a setting in notes.ini, replacing
   the file whole. A name with '=', CR, LF or blanks at its ends, or a value
   with CR or LF, is not written; failures are logged. */
void OSSetEnvironmentVariable(const char* name, const char* value);
/* Copies the data directory (no trailing '/') into retPath, which holds at
   least 257 bytes; returns its length. A longer path is refused: retPath
   is empty and the length 0. */
WORD OSGetDataDirectory(char* retPath);

PLATFORM_END

#endif
