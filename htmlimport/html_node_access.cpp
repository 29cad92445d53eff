#include "htmlimport/html_node_access.h"

html_node_access html_node_accessors = {};

bool HtmlNodeAccessComplete(const html_node_access& access) {
    return access.first_child && access.next_sibling && access.is_text && access.text_start && access.text_end &&
           access.set_text_record;
}
