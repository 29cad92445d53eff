// Positioned layers, layout regions and doc links of the rich text as HTML:
// a layer becomes a div with an inline CSS position, size and background;
// a layout region and its fields become divs placed in pixels; a doc link
// becomes an anchor whose href is a web-server path built from the link's
// replica id and UNIDs, or the URL the host answers, with a link icon.
#ifndef RENDER_LAYERS_LINKS_H
#define RENDER_LAYERS_LINKS_H

#include <stddef.h>

#include "platform/types.h"

struct html_generation_context;
struct NOTELINK;

// The id a layer's "</div>" carries on the closing-tag stack: paragraph
// closing inside the layer stops at it, and the layer closes down to it.
constexpr WORD LAYER_STACK_ID = 0x6C6C;

// Action codes of DumpNotelink.
enum : short {
    NOTELINK_NOTE_UNID = 2322,
    NOTELINK_REPLICA_ID = 2323,
    NOTELINK_VIEW_UNID = 2324,
    NOTELINK_URL_PATH = 2419,
    NOTELINK_URL_PATH_2 = 2431,
};

// Writes the layer whose BEGIN (construct 0x6C) or layer record is the
// current record, then its contents through the stream writer (stop
// signature 0x6C, depth as given). Any other record: 0, nothing written.
// Leaves the cursor after the layer's END. The stream's status (0 for an
// empty layer), or the output's failure.
STATUS ProcessXMLLayer(html_generation_context* context, WORD stopSignature, WORD depth);

// Writes the layout region (0xB7) at the current record with its fields up
// to the layout end (0xB9), the cursor left after it; a region without its
// end is closed where the records end. Any other record: 0. The status of
// the last field text written, or the output's failure.
STATUS ProcessXMLLayout(html_generation_context* context, WORD depth);

// Writes the anchor of the doc link at the current record (0xFF91, 0xFF92,
// or a link-data record of kind 2). withGraphic: the link icon and "</a>"
// follow; else the anchor is left open for the caller's link text.
// currentNote, when given, is set to 1 for a link into the rendered note
// (mail-client mode with an anchor). The cursor is not moved. 0 (a broken
// link too: it is written with the broken-link href and icon); 1028 when a
// built-in icon file could not be written; the output's failure.
STATUS ProcessXMLDoclink(html_generation_context* context, WORD stopSignature, WORD depth, DWORD withGraphic,
                         DWORD* currentNote);

// 1 when the link names the note (its OID, or the UNID its $KeepSent
// holds), else 0; 0 for a null note or link.
DWORD NotelinkIsCurrentNote(NOTEHANDLE note, const NOTELINK* link);

// Writes the link's text for the action into out (outSize bytes with the
// NUL; a longer text is cut): the replica id, the view or note UNID in
// upper-case hexadecimal, or the web-server path of the link (context may
// be null; noOpenSuffix leaves out the "?Open..." suffixes). Another action
// writes nothing. flavour is not read. Always 0.
short DumpNotelink(const NOTELINK* link, char* out, size_t outSize, short action, DWORD flavour,
                   const html_generation_context* context, DWORD noOpenSuffix);

// True when the innermost "</div>" on the closing-tag stack is a layer's.
bool LayerDivInnermost(const html_generation_context* context);

// Closes the elements opened inside the innermost layer; with including,
// the layer's own "</div>" too. 0 or the output's failure.
STATUS CloseToLayer(html_generation_context* context, bool including);

#endif
