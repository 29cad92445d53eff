/*
 * Collects a rendering's text in a caller-supplied buffer and tracks it by two offsets,
 * buffer_used and buffer_processed. The string, format and escaping calls all end in AppendOutput,
 * which copies piece by piece and runs FlushOutput when the room is gone. AttachOutputBuffer has
 * to come first, since the others measure from the state it sets.
 */
#include "render/output_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_stage.h"

namespace {

// Largest buffer whose text length fits the 16-bit result length.
constexpr DWORD kLargestBuffer = 65536;

}  // namespace

void AttachOutputBuffer(html_generation_context* context, char* buffer, DWORD capacity) {
    if (capacity > kLargestBuffer) capacity = kLargestBuffer;
    context->buffer = buffer;
    context->buffer_size = buffer ? capacity : 0;
    context->buffer_used = 0;
    context->buffer_processed = 0;
    // A new buffer starts a new text: nothing kept back, outside any tag.
    context->kept_line = 0;
    context->wrap_in_tag = 0;
    context->wrap_quote = 0;
    context->wrap_closing = 0;
    context->wrap_continues = 0;
    context->wrap_line_written = 0;
    context->write_ptr = buffer;
    if (buffer && capacity) buffer[0] = 0;
}

// The test comes before the subtraction so that the unsigned result cannot wrap. With a size of
// 100, 99 used bytes leave 0 and 90 leave 9.
DWORD OutputRoom(const html_generation_context* context) {
    if (!context->buffer || context->buffer_size == 0 || context->buffer_used + 1 >= context->buffer_size) return 0;
    return context->buffer_size - 1 - context->buffer_used;
}

// With 500 bytes used, 300 processed and 50 kept back, 150 are pending. A kept line as long as the
// open text gives 0 instead of a wrapped difference.
DWORD PendingOutput(const html_generation_context* context) {
    const DWORD open = context->buffer_used - context->buffer_processed;
    return open > context->kept_line ? open - context->kept_line : 0;
}

STATUS AppendOutput(html_generation_context* context, const char* text, DWORD length) {
    if (!context || !context->buffer) return STATUS_OUT_OF_MEMORY;
    while (length) {
        DWORD room = OutputRoom(context);
        if (room == 0) {
            // Without a destination a flush could not make room, so the text stays cut where the
            // buffer ended.
            if (!OutputHasDestination(context)) return STATUS_OUT_OF_MEMORY;
            const DWORD before = context->buffer_used;
            const WORD status = FlushOutput(context, 0);
            if (status != NOERROR) return status;
            room = OutputRoom(context);
            // A pass that handed nothing out leaves no room either.
            if (room == 0 || context->buffer_used >= before) return STATUS_OUT_OF_MEMORY;
        }
        const DWORD piece = length < room ? length : room;
        std::memcpy(context->buffer + context->buffer_used, text, piece);
        context->buffer_used += piece;
        context->buffer[context->buffer_used] = 0;
        context->write_ptr = context->buffer + context->buffer_used;
        text += piece;
        length -= piece;
    }
    return NOERROR;
}

STATUS AppendOutputString(html_generation_context* context, const char* text) {
    return text ? AppendOutput(context, text, static_cast<DWORD>(std::strlen(text))) : STATUS(NOERROR);
}

STATUS AppendOutputFormat(html_generation_context* context, const char* format, ...) {
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needs, so 4096 or more means it was cut. Nothing
    // of it is appended then.
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) return STATUS_OUT_OF_MEMORY;
    return AppendOutput(context, text, static_cast<DWORD>(length));
}

STATUS AppendOutputEscaped(html_generation_context* context, const char* text, DWORD length) {
    if (!text) return NOERROR;
    DWORD start = 0;
    for (DWORD i = 0; i < length; ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        // This continues the for loop: ordinary bytes are passed over and later copied as one run
        // from start.
        default: continue;
        }
        STATUS status = AppendOutput(context, text + start, i - start);
        if (status == NOERROR) status = AppendOutputString(context, entity);
        if (status != NOERROR) return status;
        start = i + 1;
    }
    // Appends what follows the last entity, or the whole text when it held no special character.
    return AppendOutput(context, text + start, length - start);
}

void TruncateOutput(html_generation_context* context, DWORD count) {
    const DWORD open = context->buffer_used - context->buffer_processed;
    // Bytes before buffer_processed are not taken back, so a larger count drops just the open
    // text.
    if (count > open) count = open;
    context->buffer_used -= count;
    if (context->buffer) context->buffer[context->buffer_used] = 0;
    context->write_ptr = context->buffer + context->buffer_used;
}

bool OutputEndsWith(const html_generation_context* context, const char* suffix, bool ignoreCase) {
    const size_t length = std::strlen(suffix);
    // A text shorter than the suffix is turned away first, or tail would point before the buffer.
    if (!context->buffer || context->buffer_used < length) return false;
    const char* tail = context->buffer + context->buffer_used - length;
    return ignoreCase ? strncasecmp(tail, suffix, length) == 0 : std::memcmp(tail, suffix, length) == 0;
}
