/*
 * Joins the engine's walk over a chunk to the stream writer. Preparation collects the item's
 * definition and style records, each visited record stretches a range held as first and last
 * record, and the chunk's close renders that range. With render_at_end set, a close renders only a
 * part, and the finishing call after the walk ends the output. The state passed between these
 * calls lives in the generation context and the process state.
 */
#include "render/xml_stream.h"

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "generation/process_state.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/paragraph_index.h"

namespace {

constexpr WORD kStyleName = 0xA6;

// Null as soon as one link of the chain from context to internal is missing; the entry points
// below take that as nothing to render.
html_generation_context* GenerationOf(chunk_process_state* context) {
    return context && context->chunk && context->chunk->internal ? context->chunk->internal->generation_context
                                                                 : nullptr;
}

// Character set and replica of the rendered item, read before each render.
void PrepareRender(chunk_process_state* context, html_generation_context* generation) {
    generation->charset_handle = 0;  // the session's set: LMBCS
    TarvoRTItem* item = context->chunk->item;
    if (item && item->db_handle) NSFDbReplicaInfoGet(item->db_handle, &generation->replica_id);
}

// Once GENERATION_RECORD_LISTS entries are reached, further nodes are dropped without an error.
void Collect(record_storage* node, record_storage** list, WORD* count) {
    if (*count <= GENERATION_RECORD_LISTS - 1) list[(*count)++] = node;
}

}  // namespace

// The engine's side of the rendering action.

void PrepareXMLGeneration(chunk_process_state* context, bool subDefinition, body_context* records) {
    html_generation_context* generation = GenerationOf(context);
    if (!generation) return;
    // Only the last step of the definition decides the target type; with another relation there,
    // chunk_target_type keeps its value.
    const chunkdef_info* last = context->definition_first;
    while (last && last->next) last = last->next;
    if (last && (last->relation == RELATION_CONTAINS || last->relation == RELATION_START))
        generation->chunk_target_type = last->target_type;
    if (subDefinition) generation->render_at_end = 1;

    // Slot 0 stays null in both lists, so collected records start at index 1: three paragraph
    // definitions fill slots 1 to 3 and leave the count at 4.
    generation->pabdefs[0] = nullptr;
    generation->pabdef_count = 1;
    generation->stylenames[0] = nullptr;
    generation->stylename_count = 1;
    for (record_storage* node = records ? records->records : nullptr; node; node = node->next) {
        if (node->signature == SIG_CD_PABDEFINITION) Collect(node, generation->pabdefs, &generation->pabdef_count);
        if (node->signature == kStyleName) Collect(node, generation->stylenames, &generation->stylename_count);
    }
    if (generation->pabdef_count > GENERATION_RECORD_LISTS - 1) generation->pabdef_count = GENERATION_RECORD_LISTS - 1;
    if (generation->stylename_count > GENERATION_RECORD_LISTS - 1)
        generation->stylename_count = GENERATION_RECORD_LISTS - 1;
    BuildParagraphIndex(generation, records ? records->records : nullptr);
}

void GatherRecordForXML(chunk_process_state* context) {
    html_generation_context* generation = GenerationOf(context);
    if (!generation) return;
    // Kept only while null, so later records of the same chunk move just the end of the range.
    if (!context->chunk_first_record) context->chunk_first_record = context->current_record;
    generation->last_record = context->current_record;
}

STATUS HandOffChunkForXML(chunk_process_state* context) {
    html_generation_context* generation = GenerationOf(context);
    if (!generation) return NOERROR;
    generation->current_record = context->chunk_first_record;
    STATUS status = NOERROR;
    if (generation->options2 & OPT2_CONSOLIDATE_PABIDS) status = ConsolidateParagraphForXML(context, generation);
    PrepareRender(context, generation);
    if (status == NOERROR)
        status = ProcessXMLStream(generation, 0, 0, generation->render_at_end ? XML_STREAM_PART : XML_STREAM_WHOLE);
    // Reset after a failure too, so that the next chunk's first record starts a new range.
    context->chunk_first_record = nullptr;
    return status;
}

STATUS FinishXMLGeneration(chunk_process_state* context) {
    html_generation_context* generation = GenerationOf(context);
    // A rendering not made in parts was already finished and flushed where its chunk closed.
    if (!generation || !generation->render_at_end) return NOERROR;
    STATUS status = NOERROR;
    if (generation->options2 & OPT2_CONSOLIDATE_PABIDS) status = ConsolidateParagraphForXML(context, generation);
    PrepareRender(context, generation);
    if (status == NOERROR) status = ProcessXMLStream(generation, 0, 0, XML_STREAM_FINISH);
    return status;
}
