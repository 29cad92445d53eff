/* Server log, message handler and status texts of the platform stand-in. */
#ifndef PLATFORM_MESSAGES_H
#define PLATFORM_MESSAGES_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Formats a line of the server log (printf style, any length); a non-zero
   status appends ": " and its text (just the text for an empty line). The
   line goes to <data directory>/log.txt after a time stamp, and to the list
   that PlatformTestLogLine reads even when the file cannot be written. */
void AddInLogMessageText(const char* format, STATUS status, ...) __attribute__((format(printf, 1, 3)));

#define OS_SIGNAL_MESSAGE 3
#define MSG_TYPE_NOTICE 6
typedef STATUS (*OSSIGMSGPROC)(const char* message, WORD type);

/* The handler installed for a signal, or null. Signal 3 is the message
   handler, called with (text, 6). */
void* OSGetSignalHandler(WORD signal);
/* Installs a handler (null removes it) and returns the previous one. */
void* OSSetSignalHandler(WORD signal, void* handler);

/* Copies the text of a status into buffer (cut to bufferLength bytes with
   the NUL); returns its length. Flag bits above 0x3FFF are ignored; an
   unknown status gets "Unknown status 0x%04X". A module of a loaded library
   (platform/libraries.h) that gives its own text for the status gets that
   text; any other module gets the stand-in's one text of the status. */
WORD OSLoadString(HMODULE module, STATUS status, char* buffer, WORD bufferLength);

PLATFORM_END

#endif
