// User-visible messages: the platform's message handler (signal 3, type 6)
// and the server log. Every part of the library reports through these.
#ifndef CORE_MESSAGES_H
#define CORE_MESSAGES_H

// Sends a text to the platform's message handler; without a handler nothing
// is shown (callers log separately where the log line matters).
void SendToMessageHandler(const char* text);

// Logs "Out of memory at %d in %s" (server log, status 0) with the caller's
// source line and file.
void LogOutOfMemory(int line, const char* file);

// Reports "DOVRA: Item %s could not be restored" to the message handler and
// the server log: a failed operation could not put the item's old values
// back, so the note has lost them.
void ReportItemNotRestored(const char* itemName);

// The source file name without its directories: the tag that messages and
// pool blocks carry.
#ifdef __FILE_NAME__
#define DOVRA_SOURCE_FILE __FILE_NAME__
#else
#define DOVRA_SOURCE_FILE __FILE__
#endif

#define DOVRA_OUT_OF_MEMORY() LogOutOfMemory(__LINE__, DOVRA_SOURCE_FILE)

#endif
