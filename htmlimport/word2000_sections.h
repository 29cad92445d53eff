// Whether libtidy's Word 2000 clean-up can prune a parsed page's
// conditional sections (<![if ...]> ... <![endif]>) without crashing.
//
// libtidy 5.6 prunes an "if" section among its siblings up to the first
// "endif" after it, an "if" met on the way up to its own, and then drops
// the node after that inner one unread. When an inner "if" runs to the end
// of the siblings, the outer one goes on from a null node and libtidy
// reads through it. The test repeats that pruning on the tree as the
// clean-up meets it (b directly in b and i in i merged first) and answers
// no where it would reach that end, and where a section's text is shorter
// than a word it is compared with: libtidy then reads the bytes after it.
#ifndef HTMLIMPORT_WORD2000_SECTIONS_H
#define HTMLIMPORT_WORD2000_SECTIONS_H

#include <tidy/tidy.h>

bool Word2000SectionsPrunable(TidyDoc doc);

#endif
