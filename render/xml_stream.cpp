#include "render/xml_stream.h"

#include "core/status.h"

STATUS ConsolidateParagraphForXML(chunk_process_state*, html_generation_context*) { return STATUS_INTERRUPTED; }

STATUS ProcessXMLStream(html_generation_context*, WORD, WORD, WORD) { return STATUS_INTERRUPTED; }
