#include "htmlimport/block_elements.h"

STATUS ImportLineBreak(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportHorizontalRule(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportPreformattedStart(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportDefinitionListBreak(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportHeadingStart(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportHeadingEnd(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportBlockStart(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportParagraphEnd(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportBlockquoteEnd(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportDivisionEnd(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
