// The import's style rules: style sheet text (the caller's sheet, style
// elements, linked sheets) parsed into a list of rules, each a chain of
// simple selectors with its declaration text, and the matching of a rule
// against a node of the parse tree. The grammar is a subset: element, class
// and element-with-class selectors, a descendant step matched against the
// direct parent, comma groups, and :link accepted but ignored.
#ifndef HTMLIMPORT_CSS_RULES_H
#define HTMLIMPORT_CSS_RULES_H

#include <stddef.h>

#include "platform/types.h"

struct chunk_process_state;
struct html_import_context;
struct html_node;
struct html_style_prop;

// Combinator flags of a simple selector.
constexpr WORD CSS_MATCH_PARENT = 1;    // the enclosing selector matches the parent
constexpr WORD CSS_MATCH_ANCESTOR = 2;  // it matches some ancestor

// Longest declaration text a rule keeps, and longest selector text read.
constexpr size_t CSS_DECLARATION_TEXT_MAX = 4096;
constexpr size_t CSS_SELECTOR_TEXT_MAX = 4095;
// Characters of an at-keyword kept.
constexpr size_t CSS_IDENT_MAX = 127;
// The statement buffer of a linked sheet and the length at which a blank
// flushes it.
constexpr size_t CSS_STATEMENT_BUFFER_SIZE = 2048;
constexpr size_t CSS_STATEMENT_FLUSH_LENGTH = 2001;

// One simple selector; a chain starts at the element's own selector and runs
// outward through `enclosing`. Blocks and names come from MemAlloc.
struct css_selector {
    char* element;     // owned copy, or the shared empty text
    char* class_name;  // owned copy, or the shared empty text
    WORD flags;
    css_selector* enclosing;

    // 1 when the selector (and its enclosing chain) matches the node; with
    // element_only set, a selector with a class never matches and the
    // node's class is not looked at.
    int MatchSelector(const html_node* node, int element_only) const;
};

// Null when memory runs out. Empty or null names share the empty text.
css_selector* NewCSSSelector(const char* element, const char* class_name, WORD flags);
// Frees the selector and its enclosing chain; null is ignored.
void FreeCSSSelector(css_selector* selector);

// One rule of the list.
struct css_rule {
    css_selector* selector;         // null: applies to every element
    html_style_prop* declarations;  // parsed on the first lookup and kept
    int declarations_parsed;        // so an empty parse is not redone
    DWORD name_letters;             // bit per first letter of the declarations' names
    char* text;                     // declaration text, null when none
    css_rule* next;

    // Links the rule after the last rule of this list; null is ignored.
    void AppendRuleAtEnd(css_rule* rule);
    // Keeps a copy of the text when it is present and 1 to 4096 bytes long;
    // 0, or 263 when the copy cannot be had (the rule is left without text).
    STATUS AddStylestr(const char* text, size_t length);
    // 1 when the rule applies to the node (an element node with a name).
    int MatchCSSRules(const html_node* node, int element_only) const;
};

// A zeroed rule (every field null), or null when memory runs out.
css_rule* NewCSSRule();
// Frees one rule: its selector chain, text and declarations (not `next`).
void FreeCSSRule(css_rule* rule);
// Frees a whole list from its first rule; null is ignored.
void FreeCSSRuleList(css_rule* first);

// Bumped whenever a rule list changes (a rule appended, a text added, a
// list freed): the style lookup drops its index and answers when it moves.
DWORD CSSRulesGeneration();
void TouchCSSRules();

// Parses sheet text (length bytes; NUL bytes are skipped as any other
// unrecognised character) into rules appended to context->css_rules. 0, or
// 263 when memory runs out (the rules made so far stay in the list); 1028
// for a null context.
STATUS ParseAndLoadCSS(html_import_context* context, const char* text, size_t length);

// The most bytes of linked sheets one import reads, all sheets together: a
// sheet that would pass it is not read at all.
constexpr size_t CSS_LINKED_SHEETS_MAX = 1024 * 1024;

// Opens a style sheet file named by its path (not by a page) for reading
// without blocking: a regular file of at most limit bytes. The descriptor,
// with *size its length; -1 when it is none such, with *why naming the
// cause.
int OpenCSSFile(const char* path, size_t limit, size_t* size, const char** why);

// Reads the linked sheet of a link element: 0 (read, or nothing to read:
// not a style sheet, no href), 259 (no file the import may read: see
// htmlimport/local_files.h; a file outside the import's folder, not a
// regular file or that would pass CSS_LINKED_SHEETS_MAX is reported as a
// message), 263 (memory). The sheet is read no further than its length
// when it was opened.
STATUS ImportHTMLStylesheet(chunk_process_state* state, html_import_context* context, html_node* link, int depth);

// Tests: the most characters the statement buffer held during the last
// ImportHTMLStylesheet (never above CSS_STATEMENT_BUFFER_SIZE).
size_t CSSStatementBufferHighWater();

// Scanning steps of the parser, over text[position..length). Each returns
// the position after what it passed.
// Blanks, line feeds, tabs, carriage returns and the digit 0.
size_t BypassCSSWhitespace(const char* text, size_t length, size_t position);
// An identifier (a letter, then letters and digits) copied into ident (at
// most CSS_IDENT_MAX characters kept, always terminated; ident holds
// CSS_IDENT_MAX + 1 bytes).
size_t GetCSSIdent(const char* text, size_t length, size_t position, char* ident);
// A statement: through the first ";" met before any "{", else through the
// first "}" after that "{"; the end of the text when neither comes.
size_t ByPassCSSStatement(const char* text, size_t length, size_t position);

// The decimal integer at the start of text as atoi reads it (blanks, a
// sign, digits), held at INT_MIN or INT_MAX instead of overflowing; 0 for
// null.
int SaturatedAtoi(const char* text);
// The number at the start of text as atof reads it, held at +-FLT_MAX
// instead of becoming infinite; 0 for null and for not-a-number text.
float SaturatedAtof(const char* text);

#endif
