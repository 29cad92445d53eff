// The import's Word 2000 rules, run on a Word 2000 page after libtidy's
// Word 2000 clean-up: elements that survived the clean-up get back the
// class and style noted before it, and memory-text and rich-text imports
// drop the texts that lay inside Word's conditional sections.
#ifndef HTMLIMPORT_WORD2000_RULES_H
#define HTMLIMPORT_WORD2000_RULES_H

#include "htmlimport/parse_setup.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Applies the notes of the page parsed last: 0, or 263 when an attribute
// cannot be made (the tree stays whole).
STATUS Word2000Rules(html_import_context* context, html_node* root, html_source_kind kind);

#endif
