// What libtidy's Word 2000 clean-up takes from a page that the import's
// own Word 2000 rules still need, noted on libtidy's tree before the
// clean-up: the class and style of every element, and the text nodes that
// lie inside Word's conditional sections. The copy into the import's tree
// then finds each noted node again by its address (the allocator holds
// every free of such a page back until then, so no address is reused).
#ifndef HTMLIMPORT_WORD2000_NOTES_H
#define HTMLIMPORT_WORD2000_NOTES_H

#include <tidy/tidy.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

struct html_node;

enum word2000_note_kind : BYTE {
    WORD2000_ELEMENT = 0,  // an element's class and style
    WORD2000_SECTION_TEXT = 1,  // a text node inside a conditional section
};

struct word2000_note {
    word2000_note_kind kind;
    const void* tidy_node;  // libtidy's node, only to find it again
    html_node* node;        // its copy; null when the clean-up removed it
    bool has_class;
    bool has_style;
    std::string class_value;
    std::string style_value;
};

struct word2000_notes {
    std::vector<word2000_note> notes;
    std::unordered_map<const void*, size_t> by_tidy_node;
};

// The notes of the page parsed last; empty for any other page.
word2000_notes& CurrentWord2000Notes();
void ClearWord2000Notes();

// libtidy's own test: the html element has an xmlns:o attribute, or a meta
// element in head named "generator" has a content naming Microsoft.
bool IsWord2000Page(TidyDoc doc);
// Notes the page before the clean-up; section texts only when asked.
void NoteWord2000Page(TidyDoc doc, bool section_texts);
// The copy's callback: ties a noted node to its copy.
void Word2000NodeCopied(void* data, TidyNode from, html_node* to);

#endif
