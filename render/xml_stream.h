// The stream writer's entry and the paragraph-id consolidation that may
// run before it, as the engine calls them for a rendering action.
#ifndef RENDER_XML_STREAM_H
#define RENDER_XML_STREAM_H

#include "platform/types.h"

struct body_context;
struct chunk_process_state;
struct html_generation_context;

// The rendering action of the engine.
constexpr WORD ACTION_GENERATE_XML = 2419;

// Stream modes.
enum : DWORD {
    XML_STREAM_WHOLE = 0,   // render, finish and make the final flush
    XML_STREAM_PART = 1,    // render; more parts follow
    XML_STREAM_FINISH = 2,  // finish and make the final flush only
};

STATUS ConsolidateParagraphForXML(chunk_process_state* context, html_generation_context* generation);

// Renders the records from the context's current_record up to its
// last_record into its buffer, flushing as the buffer fills
// (render/stream_writer.cpp). signature: the construct whose END ends this
// level (0 at the top); depth: 0 for the top call; mode: one of the stream
// modes. 0, 263 when the buffer is full and nothing takes text, or a
// flush's failure.
STATUS ProcessXMLStream(html_generation_context* generation, WORD signature, WORD depth, DWORD mode);

// The engine's side of the rendering action; each does nothing when the
// chunk has no generation context.
// Before the walk: the target type of the chunk's last step, whether the
// chunk is rendered in parts (a sub-definition), and the item's paragraph
// definition and style name records.
void PrepareXMLGeneration(chunk_process_state* context, bool subDefinition, body_context* list);
// For each record inside the chunk: the first one is kept, the current one
// becomes the rendering's last record.
void GatherRecordForXML(chunk_process_state* context);
// Where the chunk closes: renders it (as a part when it is rendered in
// parts).
STATUS HandOffChunkForXML(chunk_process_state* context);
// After a walk that succeeded: finishes a rendering made in parts.
STATUS FinishXMLGeneration(chunk_process_state* context);

#endif
