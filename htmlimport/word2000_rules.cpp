#include "htmlimport/word2000_rules.h"

#include <cstring>

#include "core/status.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/word2000_notes.h"

namespace {

// The attribute set to the noted value: the one libtidy kept, else a new
// one at the end. An empty value is kept as "no value", as the copy does.
STATUS Restore(html_node* node, const char* name, const std::string& value) {
    char* copy = nullptr;
    if (!value.empty()) {
        copy = NewHtmlString(node, value.data(), value.size());
        if (!copy) return STATUS_OUT_OF_MEMORY;
    }
    if (html_attr* attr = FindHtmlAttr(node, name)) {
        attr->value = copy;
        return NOERROR;
    }
    return AddHtmlAttribute(node, name, copy);
}

}  // namespace

STATUS Word2000Rules(html_import_context*, html_node* root, html_source_kind kind) {
    if (!root) return NOERROR;
    // Conditional sections hold Word's own renderings (list bullets and
    // the like); memory text and rich text drop them whole.
    const bool drop_sections = kind != HTML_SOURCE_FILE;
    for (const word2000_note& note : CurrentWord2000Notes().notes) {
        html_node* node = note.node;
        if (!node) continue;  // gone in libtidy's clean-up
        if (note.kind == WORD2000_SECTION_TEXT) {
            if (drop_sections && node->parent) DiscardElement(node);
            continue;
        }
        // Nothing to give back to an element no longer in the tree.
        if (!IsHtmlElement(node) || !HtmlNodeInTree(node)) continue;
        if (note.has_class) {
            const STATUS status = Restore(node, "class", note.class_value);
            if (status != NOERROR) return status;
        }
        if (note.has_style) {
            const STATUS status = Restore(node, "style", note.style_value);
            if (status != NOERROR) return status;
        }
    }
    return NOERROR;
}
