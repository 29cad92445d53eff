// The output options of a rendering: the caller's property string read
// once, in a fixed order (later keys see earlier ones), into the fields
// and option words of the generation context.
#ifndef RENDER_OUTPUT_OPTIONS_H
#define RENDER_OUTPUT_OPTIONS_H

#include "platform/types.h"

struct html_generation_context;

// The flavour a format text names: "HTML", "HTML 4.01..." 2; "XHTML..." 4;
// "Plain Text", "Passthrough" 0; anything else 2.
WORD FlavourFromFormat(const char* format);

// The defaults of a rendering for the MIME writer, before any key.
void ApplyMimeDefaults(html_generation_context* context, const char* fileName);

// Reads every option of the context's properties. 263 when a copy of an
// option text cannot be made (the context keeps what it had got, for
// FreeOutputOptions). An image database that does not open sets the
// chunk's last error to 20017 and answers 0.
STATUS ReadOutputOptions(html_generation_context* context);

// Frees every option text the context holds and clears its field.
void FreeOutputOptions(html_generation_context* context);

#endif
