// The stream writer's entry and the paragraph-id consolidation that may
// run before it, as the engine calls them for a rendering action.
#ifndef RENDER_XML_STREAM_H
#define RENDER_XML_STREAM_H

#include "platform/types.h"

struct chunk_process_state;
struct html_generation_context;

// Not built yet: each refuses with STATUS_INTERRUPTED and writes nothing.
STATUS ConsolidateParagraphForXML(chunk_process_state* context, html_generation_context* generation);
STATUS ProcessXMLStream(html_generation_context* generation, WORD signature, WORD depth, WORD mode);

#endif
