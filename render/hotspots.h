// Hotspots of the rich text as HTML: URL and doc-link anchors with their
// target and id attributes, JavaScript events, wiki links, pop-ups and file
// attachments. The stream writer hands each hotspot begin to this writer,
// which walks the records up to the hotspot's end, hands the contents back
// to the stream writer and leaves the cursor past the end.
#ifndef RENDER_HOTSPOTS_H
#define RENDER_HOTSPOTS_H

#include "platform/types.h"

struct html_generation_context;

// Writes the hotspot whose begin record (0xFFAD, 0xFFA9 or 0xFF7E) is the
// current record. stopSignature and depth are the calling stream writer's
// construct and depth + 1. 0, the status of a content or doc-link write
// that failed, or 263 when the attachment URL directory cannot be copied.
STATUS ProcessXMLHotspot(html_generation_context* context, WORD stopSignature, WORD depth);

#endif
