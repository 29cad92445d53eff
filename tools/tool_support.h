// What the command-line tools share: reporting a failed call and reading
// numbers given on the command line.
#ifndef TOOLS_TOOL_SUPPORT_H
#define TOOLS_TOOL_SUPPORT_H

#include <cstdio>
#include <cstdlib>

#include "platform/messages.h"
#include "platform/types.h"

// Prints "<tool>: <what>: <status text> (status 0x....)" and returns 1.
inline int ReportFailure(const char* tool, const char* what, STATUS status) {
    char text[256];
    OSLoadString(NULLHANDLE, status, text, sizeof text);
    std::fprintf(stderr, "%s: %s: %s (status 0x%04X)\n", tool, what, text, status);
    return 1;
}

// A whole decimal or 0x-hex number; false for anything else.
inline bool ParseNumber(const char* text, unsigned long* value) {
    char* end = nullptr;
    *value = std::strtoul(text, &end, 0);
    return end && end != text && *end == '\0';
}

#endif
