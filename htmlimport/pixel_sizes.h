// Two services of the image import: an HTML or CSS size text as whole
// pixels, and whether the database holds an image resource of a name (with
// its picture's size on request). Also the two exported specialists that
// nothing calls.
#ifndef HTMLIMPORT_PIXEL_SIZES_H
#define HTMLIMPORT_PIXEL_SIZES_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
struct chunk_process_state;
struct html_import_context;
struct html_node;

// The size text as pixels: the first unit found in it ("in", "cm", "mm",
// "pt", "px", "em"/"ex", exact case, anywhere in the text) converts the
// number it begins with through twips and the context's pixel multiplier;
// a text without a unit that begins and ends with a digit is its leading
// integer (above 0, or 0 with allow_zero_size); anything else the default.
// Results are truncated toward zero and held within 0 to 65,535.
WORD CalculatedSizePixels(const html_import_context* context, const char* text, WORD defaultSize);

// 1 when the database has an image resource named name (without any query
// after its last '?', else its last '!'), else 0. With both size pointers
// given, each size that is 0 is read from the resource's picture; a
// failure there leaves them as they were. The name is cut and restored in
// place; it is the caller's text again on return.
int ImageResourceExists(LSXLsiSession* session, DBHANDLE db, char* name, WORD* width, WORD* height);

extern "C" {

// Specialists of the import's element table that do nothing: 0.
DOVRA_EXPORT STATUS ImportHTMLStream(chunk_process_state* state, html_import_context* context, html_node* element,
                                     LONG level);
DOVRA_EXPORT STATUS ImportHTMLTable(chunk_process_state* state, html_import_context* context, html_node* element,
                                    LONG level);
}

#endif
