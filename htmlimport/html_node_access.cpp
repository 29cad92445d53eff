#include "htmlimport/html_node_access.h"

html_node_access html_node_accessors = {};

bool HtmlNodeAccessComplete(const html_node_access& access) {
    return access.first_child && access.next_sibling && access.is_text && access.text_end && access.text &&
           access.set_text_record;
}
