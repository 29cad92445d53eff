#include "htmlimport/list_elements.h"

STATUS ImportListStart(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportListItem(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
STATUS ImportListEnd(chunk_process_state*, html_import_context*, html_node*) { return NOERROR; }
