/*
 * Tests whether CSS positions an element and turns an element into a layer; the import does not
 * repeat the test itself. It gathers style values, class and id as pairs in one pool text, parses
 * the paragraph settings into the state's change set, then passes z-index and text to
 * GenerateLayer, so that call must come last. Values from the style and attribute lookups are
 * freed here with MemFree, the property text through the session's pool.
 */
#include "htmlimport/layer_import.h"

#include <cstring>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/layer_builder.h"
#include "generation/retrieval.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/paragraph_settings.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"

namespace {

constexpr int kNoZIndex = 999;
// Width, height and background-color are missing here because they alone do not make an element a
// layer.
const char* const kPositionNames[] = {"position", "left", "top", "bottom", "right"};
const char* const kLayerNames[] = {"position", "left", "top",    "right",           "bottom",
                                   "width",    "height", "background-color", nullptr};

// Values are copied without escaping, so the delimiter has to vary: url('a') is wrapped in double
// quotes.
char QuoteFor(const char* value) {
    if (!std::strchr(value, '\'')) return '\'';
    if (!std::strchr(value, '"')) return '"';
    return '|';
}

// Appends key=<q>value<q> and a blank when all of it fits with the zero.
void AppendPair(char* text, size_t size, const char* key, const char* value, size_t valueLength) {
    const size_t used = strnlen(text, size);
    const size_t keyLength = std::strlen(key);
    // Counts every byte but the zero: left='10px' and its blank need 4 + 1 + 4 + 2 + 1 = 12, so 13
    // must be free.
    const size_t needed = keyLength + 1 + valueLength + 2 + 1;
    // Testing used first keeps the subtraction from wrapping when text holds no zero within size.
    if (used >= size || needed >= size - used) return;
    char quote = QuoteFor(value);
    char* at = text + used;
    std::memcpy(at, key, keyLength);
    at += keyLength;
    *at++ = '=';
    *at++ = quote;
    std::memcpy(at, value, valueLength);
    at += valueLength;
    *at++ = quote;
    *at++ = ' ';
    *at = '\0';
}

// An attribute's value in the platform set, as a pair of the text.
void AppendAttribute(html_import_context* context, html_node* node, const char* name, const char* key, char* text,
                     size_t size) {
    char* value = FindAttrValue(node, name);
    if (!value) return;
    char translated[LAYER_PROPERTY_TEXT_SIZE];
    const WORD length = CopyTranslatedText(context, reinterpret_cast<const BYTE*>(value), std::strlen(value),
                                           translated, sizeof translated);
    // The translated copy is separate, so the value can go before the pair is made.
    MemFree(value);
    AppendPair(text, size, key, translated, length);
}

}  // namespace

int HasLayerElements(html_import_context* context, html_node* node) {
    if (!context || !node) return 0;
    if (FindStyleInt(node, "z-index", context->css_rules, context->second_css_rules, kNoZIndex) != kNoZIndex)
        return 1;
    for (const char* name : kPositionNames) {
        char* value = FindStyleValue(node, name, context->css_rules, context->second_css_rules);
        // Only presence counts, not content: position: static is enough.
        if (value) {
            MemFree(value);
            return 1;
        }
    }
    return 0;
}

void CreatePropertiesStringFromArgs(html_node* node, const char* const* names, css_rule* first, css_rule* second,
                                    char* text, size_t size) {
    if (!node || !names || !text || size == 0) return;
    for (; *names; ++names) {
        char* value = FindStyleValue(node, *names, first, second);
        if (!value) continue;
        // A pair too long for the room left does not end the loop; a shorter one after it may
        // still fit.
        AppendPair(text, size, *names, value, std::strlen(value));
        MemFree(value);
    }
}

STATUS ImportHTMLLayer(chunk_process_state* state, html_import_context* context, html_node* node, LONG /*level*/) {
    if (!state || !context || !node || !state->session) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* session = state->session;
    const int zIndex = FindStyleInt(node, "z-index", context->css_rules, context->second_css_rules, 0);
    char* properties = static_cast<char*>(POOL_ALLOC(session, LAYER_PROPERTY_TEXT_SIZE, 1));
    if (!properties) return STATUS_OUT_OF_MEMORY;
    // The appenders find their place by the terminating zero, so the text must start out empty.
    properties[0] = '\0';
    CreatePropertiesStringFromArgs(node, kLayerNames, context->css_rules, context->second_css_rules, properties,
                                   LAYER_PROPERTY_TEXT_SIZE);
    AppendAttribute(context, node, "class", "LayerHTMLClass", properties, LAYER_PROPERTY_TEXT_SIZE);
    AppendAttribute(context, node, "id", "LayerHTMLID", properties, LAYER_PROPERTY_TEXT_SIZE);

    // The layer's own paragraph comes from the element's settings.
    session->return_text_length = 0;
    session->return_text[0] = '\0';
    // Uses the session's shared return text as working space, so its earlier content is lost.
    CalculateParagraphSettingFromHTML(context, node, session->return_text, sizeof session->return_text);
    ResetChangeSet(state);
    ParseChangeSet(state, context, session->return_text);

    // The layer numbers its definition from highest_pab_id, which must count
    // the item's own ids first, as the import's definitions do.
    if (!context->item_pab_ids_read) {
        // Runs once per context, as the flag stays set for later layers.
        SetLastPABID(state);
        context->item_pab_ids_read = 1;
    }
    const STATUS status = GenerateLayer(static_cast<WORD>(zIndex), state, properties, nullptr);
    // Freed only after GenerateLayer has read it, whether that succeeded or not.
    TarvoDeallocatePtr(session, properties);
    return status;
}
