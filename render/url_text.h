// Text that goes into a URL attribute (href, src) or a CSS url(): platform
// multi-byte characters become the %XX escapes of their UTF-8 bytes, the
// characters that would end or break the attribute are escaped, and "%"
// stays as it is (the text may already hold escapes).
#ifndef RENDER_URL_TEXT_H
#define RENDER_URL_TEXT_H

#include "platform/types.h"

struct html_generation_context;

enum : DWORD {
    // Inside a CSS url(): "'", "(", ")" and the blank are escaped too.
    URL_TEXT_CSS = 0x1,
    // Backslashes become "/" and blanks "%20" (file paths made into URLs).
    URL_TEXT_PATH = 0x2,
};

// Appends length bytes of text (LMBCS) through the rendering's output
// buffer. 0, or the output's failure (263 when nothing takes more text);
// 1028 for a null context.
STATUS AppendURLText(html_generation_context* context, const char* text, DWORD length, DWORD flags);

// The same, appended after the NUL-terminated text in output (capacity
// bytes, its NUL included). 263 when the text does not fit: output then
// holds what fitted, NUL-terminated, never a part of one character's
// escape. 1028 for a null or empty output.
STATUS CopyURLTextToBuffer(const char* text, DWORD length, DWORD flags, char* output, DWORD capacity);

#endif
