// Appending to the output buffer of a rendering. Every writer appends
// through these calls, never with a pointer of its own: each checks the
// room left, keeps buffer_used as the exact byte length (NUL line marks
// included) and write_ptr on the terminating NUL.
#ifndef RENDER_OUTPUT_BUFFER_H
#define RENDER_OUTPUT_BUFFER_H

#include <stddef.h>

#include "platform/types.h"

struct html_generation_context;

// Points the context at buffer (capacity bytes, the last one kept for the
// terminating NUL), empty. capacity is cut to 65,536 so that a text always
// fits the 16-bit result length.
void AttachOutputBuffer(html_generation_context* context, char* buffer, DWORD capacity);

// Bytes that can still be appended.
DWORD OutputRoom(const html_generation_context* context);
// The text since the last flush pass, less the unfinished line that pass
// kept back: what counts towards the flush size, so that a kept line alone
// never brings on the next pass.
DWORD PendingOutput(const html_generation_context* context);

// Appends length bytes (NULs included). When they do not fit and the
// rendering has somewhere to deliver text (a caller FILE, MIME mode, or
// OutputToEvent=), the buffer is flushed and the rest appended; when
// nothing can take more text, 263 with as much appended as fitted. Never
// writes past the buffer.
STATUS AppendOutput(html_generation_context* context, const char* text, DWORD length);
STATUS AppendOutputString(html_generation_context* context, const char* text);
// printf-style; a text longer than 4,095 bytes is refused with 263.
STATUS AppendOutputFormat(html_generation_context* context, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Appends text with &, <, > and " as entities, for text and attribute values.
STATUS AppendOutputEscaped(html_generation_context* context, const char* text, DWORD length);

// Drops the last count bytes of text that is not yet processed (a trailing
// "</head>" that the stream writer reopens).
void TruncateOutput(html_generation_context* context, DWORD count);

// True when the buffer's text ends with suffix (compared without case when
// ignoreCase is set).
bool OutputEndsWith(const html_generation_context* context, const char* suffix, bool ignoreCase);

#endif
