// Style lookup: the value of a CSS property for a node of the parse tree,
// from the node's own style attribute first, then from the import's style
// rules, with the shorthands (border, border-<side>, border-width,
// border-style, border-color, margin, padding, background) resolved into
// the longhand asked for. Every value returned comes from MemAlloc; the
// caller frees it with MemFree.
#ifndef HTMLIMPORT_STYLE_LOOKUP_H
#define HTMLIMPORT_STYLE_LOOKUP_H

#include <stddef.h>

#include "platform/types.h"

struct css_rule;
struct html_node;
struct html_style_prop;

// Where StyleAttrElem found its answer.
enum style_attr_kind : int {
    STYLE_FOUND_NOTHING = 0,
    STYLE_FOUND_PROPERTY = 1,
    STYLE_FOUND_ATTRIBUTE = 2,
    STYLE_FOUND_ELEMENT1 = 3,
    STYLE_FOUND_ELEMENT2 = 4,
    STYLE_FOUND_ELEMENT3 = 5,
};

// Property names longer than this are cut to it.
constexpr size_t STYLE_PROPERTY_NAME_MAX = 119;

// The property's value for the node, or null (no value, null node, empty
// name, memory). Callers pass context->css_rules and
// context->second_css_rules.
char* FindStyleValue(html_node* node, const char* propname, css_rule* first, css_rule* second);
// The value read as a decimal integer (saturating), freed; the default when
// there is no value.
int FindStyleInt(html_node* node, const char* propname, css_rule* first, css_rule* second, int default_value);
// The first value found from the node up through its ancestors (only the
// node itself without search_up): the property (kind 1), the attribute
// (kind 2), or a copy of element1, element2 or element3 when the node is
// such an element (kinds 3, 4, 5). A block node (div, p, blockquote,
// center) climbs only through block ancestors, a table node (td, th, tr,
// table) only through table ancestors. propname, attrname and the element
// names may each be null; kind may be null.
char* StyleAttrElem(html_node* node, const char* propname, const char* attrname, const char* element1,
                    const char* element2, const char* element3, int* kind, int search_up, css_rule* first,
                    css_rule* second);
// An answer that may be lent rather than copied: text is the value (null
// for none); owned is set when it was copied for the caller, who gives it
// back with ReleaseStyleValue. A lent text lives as long as the tree (or
// the caller's own names) and must not be changed.
struct style_value {
    const char* text;
    char* owned;
};
void ReleaseStyleValue(style_value* value);
// The text as the caller's own (a lent one copied; null without memory,
// counted as a failed lookup); the value is left empty.
char* OwnStyleValue(style_value* value);
// As FindStyleValue and StyleAttrElem, without a copy of a kept answer.
style_value LendStyleValue(html_node* node, const char* propname, css_rule* first, css_rule* second);
// Without properties the property is not asked (StyleMayAnswer said no).
style_value LendStyleAttrElem(html_node* node, const char* propname, const char* attrname, const char* element1,
                              const char* element2, const char* element3, int* kind, int search_up,
                              css_rule* first, css_rule* second, bool properties = true);
// False when no property of the node can have a value: it has no style of
// its own and no rule matches it (a text node asks its element's rules).
// Lets a caller that asks many properties skip them all at once.
bool StyleMayAnswer(html_node* node, css_rule* first, css_rule* second);

// Between these two calls the caller promises that no node's classes,
// style, name or place change: a node's kept answers are then checked
// against its ancestors once rather than at every lookup. Not nested.
void BeginStyleRound();
void EndStyleRound();
// A round for the scope of a reading that changes nothing in the tree.
struct StyleRound {
    StyleRound() { BeginStyleRound(); }
    ~StyleRound() { EndStyleRound(); }
    StyleRound(const StyleRound&) = delete;
    StyleRound& operator=(const StyleRound&) = delete;
};

// Stays the same while the node's kept answers do (the rules, its style and
// what the rules can see of it unchanged; checked once per round), so that
// what was worked out from them may be kept too; 0 when its answers are not
// kept (no rules, a selector chain too long, memory).
DWORD StyleAnswersStamp(html_node* node, css_rule* first, css_rule* second);
// Where StyleAttrElem's climb from the node may go: 1 through blocks only,
// 2 through table parts only, 0 anywhere.
int StyleClimbKind(const html_node* node);

// The rule part of FindStyleValue: the class round, then the element round.
char* FindStyleValueFromCSSRules(html_node* node, const char* propname, css_rule* first, css_rule* second);
// The declaration part, with shorthand resolution.
char* FindStyleValueInternal(const html_style_prop* declarations, const char* propname);

// Declarations of a style text: ";"-separated "name: value" pairs, names and
// values trimmed, quotes and parentheses respected; entries without a name
// or a colon are dropped. Entries and strings from MemAlloc. 0 with the
// list in *out (null for none), or 263 (nothing made).
STATUS ParseStyleDeclarations(const char* text, size_t length, html_style_prop** out);
void FreeStyleDeclarations(html_style_prop* declarations);

// The lookups that ran out of memory (and so answered nothing, or less than
// there was) since the last call; the count starts again from 0.
unsigned long TakeStyleLookupMemoryFailures();
// The count so far, left as it is.
unsigned long StyleLookupMemoryFailures();

// Drops the lookup's index and remembered answers (tests and callers that
// change a tree's classes or free a tree whose nodes were asked).
void ForgetStyleLookupMemo();

#endif
