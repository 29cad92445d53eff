/*
 * Turns style sheet text into the rule list at context->css_rules and tests those rules against
 * nodes of the parse tree. ParseAndLoadCSS scans a text once from front to back, builds a selector
 * chain per member of a comma group and appends one rule for each, so the list keeps sheet order.
 * A linked sheet is read in pieces by ImportHTMLStylesheet, whose statement_reader drops comments,
 * squeezes blanks and hands each piece to the same parser. Changes to rules move a per-thread
 * generation count, by which a holder of cached results can tell that they are stale. The
 * saturating number readers at the end share no state with the rest.
 */
#include "htmlimport/css_rules.h"

#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <limits.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/local_files.h"
#include "htmlimport/style_lookup.h"
#include "core/status.h"

namespace {

// Stands for every absent name, so an empty name costs no allocation. FreeName knows it by its
// address, which is why names must be released through FreeName and not by MemFree directly.
char empty_name[1] = "";
// Each thread's own, as the lookups that read it.
thread_local DWORD rules_generation = 1;

// Null means only that memory ran out; a null or empty name yields the shared empty text, so
// callers can test the result for failure alone.
char* CopyName(const char* name) {
    if (!name || !*name) return empty_name;
    size_t length = strlen(name);
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, name, length + 1);
    return copy;
}

void FreeName(char* name) {
    if (name && name != empty_name) MemFree(name);
}

// Plain ASCII ranges, independent of the locale: a byte of 0x80 or above is no letter and ends a
// name.
bool IsCSSLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsCSSAlnum(char c) { return IsCSSLetter(c) || (c >= '0' && c <= '9'); }
// Element and class names of a selector hold hyphens and underscores too
// ("ul.no-bullet").
bool IsCSSNameChar(char c) { return IsCSSAlnum(c) || c == '-' || c == '_'; }
// Style elements hold tabs, carriage returns and line ends inside selectors
// as freely as blanks.
bool IsCSSBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length test comes first, so the five characters of ":link" are compared only when they all
// lie inside the text, which need not be NUL-terminated.
bool StartsWithLink(const char* text, size_t length, size_t position) {
    return position + 5 <= length && text[position] == ':' && strncasecmp(text + position + 1, "link", 4) == 0;
}

// Position after the "}" that closes the block opened at or after position;
// length when there is none.
size_t SkipBlock(const char* text, size_t length, size_t position) {
    while (position < length && text[position] != '}') position++;
    // With no "}" the result is length, which ends the caller's scan instead of restarting it
    // inside the open block.
    return position < length ? position + 1 : length;
}

// Falls back to an empty text without a context or session, so a message can still be formatted.
const char* ProductName(const html_import_context* context) {
    return context && context->session ? context->session->product_name : "";
}

void ReportAtRule(const html_import_context* context, const char* keyword) {
    char message[256];
    snprintf(message, sizeof message, "%s: Ignoring @%s rules for now", ProductName(context), keyword);
    SendToMessageHandler(message);
}

// Splits a supported selector text into its chain; 263 when memory runs
// out (nothing is kept), 0 with *out null when the text held no part.
STATUS BuildSelectorChain(const char* text, size_t length, css_selector** out) {
    *out = nullptr;
    // Parts are read left to right and each new one is put in front, so the last part, the
    // element's own, ends up as the head. "ul.menu li" first gives ul with class menu, then li
    // whose enclosing is that ul; li is returned.
    css_selector* chain = nullptr;
    size_t at = 0;
    // Each buffer holds the longest selector text and its NUL. The copies below are not checked
    // again: they rely on the caller having cut length to CSS_SELECTOR_TEXT_MAX.
    char element[CSS_SELECTOR_TEXT_MAX + 1];
    char class_name[CSS_SELECTOR_TEXT_MAX + 1];
    while (at < length) {
        size_t start = at;
        while (at < length && IsCSSNameChar(text[at])) at++;
        size_t element_length = at - start;
        memcpy(element, text + start, element_length);
        element[element_length] = 0;
        class_name[0] = 0;
        if (at < length && text[at] == '.') {
            at++;
            size_t class_start = at;
            while (at < length && IsCSSNameChar(text[at])) at++;
            // A class name before a blank, and also one that ends the text
            // (directly before "{" or ","), as minified sheets write it.
            if (at >= length || IsCSSBlank(text[at])) {
                memcpy(class_name, text + class_start, at - class_start);
                class_name[at - class_start] = 0;
            }
        } else if (at < length && text[at] == ':') {
            // A pseudo-class is stepped over and leaves no trace in the selector: "a:link" yields
            // the same part as "a".
            at++;
            while (at < length && IsCSSLetter(text[at])) at++;
        }
        while (at < length && IsCSSBlank(text[at])) at++;
        // Without this step the loop would never end on such a character, as nothing above has
        // moved the position.
        if (at == start) at++;  // a character no part can start with
        if (!element[0] && !class_name[0]) continue;  // selects nothing
        css_selector* selector = NewCSSSelector(element, class_name, CSS_MATCH_PARENT);
        if (!selector) {
            // The parts made so far hang together through enclosing, so freeing the newest one
            // frees them all.
            FreeCSSSelector(chain);
            return STATUS_OUT_OF_MEMORY;
        }
        selector->enclosing = chain;
        chain = selector;
    }
    *out = chain;
    return NOERROR;
}

}  // namespace

// Both names are copied, so the caller may reuse its buffers at once, as BuildSelectorChain does
// for each part.
css_selector* NewCSSSelector(const char* element, const char* class_name, WORD flags) {
    css_selector* selector = static_cast<css_selector*>(MemAlloc(sizeof(css_selector)));
    if (!selector) return nullptr;
    selector->element = CopyName(element);
    selector->class_name = CopyName(class_name);
    selector->flags = flags;
    selector->enclosing = nullptr;
    // Either copy may have failed while the other succeeded; FreeName takes null and the shared
    // empty text, so both can be passed to it.
    if (!selector->element || !selector->class_name) {
        FreeName(selector->element);
        FreeName(selector->class_name);
        MemFree(selector);
        return nullptr;
    }
    return selector;
}

void FreeCSSSelector(css_selector* selector) {
    while (selector) {
        // Read before the block is freed, as the link lives inside it.
        css_selector* enclosing = selector->enclosing;
        FreeName(selector->element);
        FreeName(selector->class_name);
        MemFree(selector);
        selector = enclosing;
    }
}

int css_selector::MatchSelector(const html_node* node, int element_only) const {
    if (!IsHtmlElement(node) || !node->element || !node->element[0]) return 0;
    // An empty element name fits any element, as in ".note"; otherwise names are compared without
    // regard to case.
    if (element[0] && strcasecmp(element, node->element) != 0) return 0;
    if (element_only) {
        if (class_name[0]) return 0;
    } else {
        // The node's whole class value must equal the selector's class, ignoring case. A p node
        // with class x therefore matches "p.x" and ".x", while plain "p" reaches it only with
        // element_only set; a node without the attribute matches only selectors without a class.
        const html_attr* attribute = FindHtmlAttr(node, "class");
        if (attribute) {
            if (!attribute->value || strcasecmp(attribute->value, class_name) != 0) return 0;
        } else if (class_name[0]) {
            return 0;
        }
    }
    if (!enclosing) return 1;
    // The parent flag is tested first and wins if both are set. element_only is passed outward, so
    // with it set a class anywhere in the tested chain makes the match fail.
    if (flags & CSS_MATCH_PARENT) return node->parent && enclosing->MatchSelector(node->parent, element_only);
    if (flags & CSS_MATCH_ANCESTOR) {
        // Each ancestor is tried with the whole remaining chain, so an ancestor that fits only the
        // next selector does not stop the search further up.
        for (const html_node* up = node->parent; up; up = up->parent)
            if (enclosing->MatchSelector(up, element_only)) return 1;
        return 0;
    }
    return 1;
}

// Zeroing makes a half-built rule fit for FreeCSSRule, which ParseAndLoadCSS relies on when the
// text cannot be stored.
css_rule* NewCSSRule() {
    css_rule* rule = static_cast<css_rule*>(MemAlloc(sizeof(css_rule)));
    if (rule) memset(rule, 0, sizeof *rule);
    return rule;
}

void FreeCSSRule(css_rule* rule) {
    if (!rule) return;
    FreeCSSSelector(rule->selector);
    MemFree(rule->text);
    FreeStyleDeclarations(rule->declarations);
    MemFree(rule);
}

void FreeCSSRuleList(css_rule* first) {
    if (!first) return;
    while (first) {
        css_rule* next = first->next;
        FreeCSSRule(first);
        first = next;
    }
    // Moved once, after the last rule is gone; an empty list returned above without moving it, as
    // nothing changed.
    TouchCSSRules();
}

void css_rule::AppendRuleAtEnd(css_rule* rule) {
    if (!rule) return;
    // Walks from this rule to the end on every call, so the cost grows with the list. A rule that
    // already has successors brings them along.
    css_rule* last = this;
    while (last->next) last = last->next;
    last->next = rule;
    TouchCSSRules();
}

STATUS css_rule::AddStylestr(const char* style, size_t length) {
    // Text that is empty or too long is no error: the rule stays as it was, and the parser still
    // appends it to the list. 4096 bytes are kept, 4097 are not.
    if (!style || length < 1 || length > CSS_DECLARATION_TEXT_MAX) return NOERROR;
    // The copy is made before the old text is freed, so running out of memory leaves the rule
    // unchanged.
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (!copy) return STATUS_OUT_OF_MEMORY;
    memcpy(copy, style, length);
    copy[length] = 0;
    MemFree(text);
    text = copy;
    // The parsed declarations came from the old text; dropping them and clearing the mark makes
    // the next lookup parse the new one.
    FreeStyleDeclarations(declarations);
    declarations = nullptr;
    declarations_parsed = 0;
    TouchCSSRules();
    return NOERROR;
}

int css_rule::MatchCSSRules(const html_node* node, int element_only) const {
    // Tested here as well as in MatchSelector, because a rule without a selector never gets there
    // and must still refuse nodes that are no named element.
    if (!IsHtmlElement(node) || !node->element || !node->element[0]) return 0;
    if (!selector) return 1;
    return selector->MatchSelector(node, element_only);
}

DWORD CSSRulesGeneration() { return rules_generation; }
void TouchCSSRules() { rules_generation++; }

size_t BypassCSSWhitespace(const char* text, size_t length, size_t position) {
    while (position < length) {
        char c = text[position];
        if (c != ' ' && c != '\n' && c != '0' && c != '\t' && c != '\r') break;
        position++;
    }
    return position;
}

size_t GetCSSIdent(const char* text, size_t length, size_t position, char* ident) {
    size_t kept = 0;
    if (position < length && IsCSSLetter(text[position])) {
        // Characters beyond CSS_IDENT_MAX are passed but not stored, so the position still ends
        // behind the whole identifier. A hyphen stops it: "font-face" gives "font" with the
        // position at the hyphen.
        while (position < length && IsCSSAlnum(text[position])) {
            if (kept < CSS_IDENT_MAX) ident[kept++] = text[position];
            position++;
        }
    }
    ident[kept] = 0;
    return position;
}

size_t ByPassCSSStatement(const char* text, size_t length, size_t position) {
    while (position < length) {
        if (text[position] == ';') return position + 1;
        if (text[position] == '{') return SkipBlock(text, length, position + 1);
        position++;
    }
    return length;
}

STATUS ParseAndLoadCSS(html_import_context* context, const char* text, size_t length) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (!text) return NOERROR;
    size_t at = 0;
    // Every branch either moves the position forward or leaves the loop, which is what makes the
    // scan end on arbitrary input; a new branch must do the same.
    while (at < length) {
        at = BypassCSSWhitespace(text, length, at);
        if (at >= length) break;
        char c = text[at];
        if (c == '<') {
            // "<!--" around a style element's text: step over the wrapper,
            // the rules inside it count ("-->" is skipped as stray characters).
            if (at + 1 < length && text[at + 1] == '!') {
                at += 2;
                while (at < length && text[at] == '-') at++;
            } else {
                at++;
            }
        } else if (c == '/') {
            if (at + 1 < length && text[at + 1] == '*') {
                size_t end = at + 2;
                while (end + 1 < length && !(text[end] == '*' && text[end + 1] == '/')) end++;
                at = end + 1 < length ? end + 2 : length;
            } else {
                at++;
            }
        } else if (c == ',' || c == '}') {
            at++;
        } else if (c == '#') {
            // A selector that starts with an id is not supported, chain and
            // all: its rules would reach elements it does not select. The
            // rest of the group keeps its rules.
            size_t end = at;
            while (end < length && text[end] != ',' && text[end] != '{' && text[end] != '}') end++;
            if (end >= length) break;
            if (text[end] == ',') at = end + 1;
            else if (text[end] == '{') at = SkipBlock(text, length, end + 1);
            else at = end;
        } else if (c == '{') {
            // Also reached after the last selector of a group, whose rules have by then copied
            // this block.
            at = SkipBlock(text, length, at + 1);
        } else if (c == '@') {
            char ident[CSS_IDENT_MAX + 1];
            at = GetCSSIdent(text, length, at + 1, ident);
            if (strcasecmp(ident, "import") == 0 || strcasecmp(ident, "media") == 0 ||
                strcasecmp(ident, "charset") == 0) {
                // Reports a fixed lower-case spelling whatever the sheet wrote; the first letter
                // is enough to tell the three words apart.
                ReportAtRule(context, ident[0] == 'i' || ident[0] == 'I'   ? "import"
                                      : ident[0] == 'm' || ident[0] == 'M' ? "media"
                                                                           : "charset");
            } else if (strcasecmp(ident, "font") == 0 && at + 5 <= length && strncasecmp(text + at, "-face", 5) == 0) {
                // The identifier stops at the hyphen, hence the separate look at "-face" in the
                // text. At-rules not named here are passed without a message.
                ReportAtRule(context, "font-face");
            }
            at = ByPassCSSStatement(text, length, at);
        } else if (IsCSSLetter(c) || c == '.') {
            size_t end = at;
            while (end < length) {
                char s = text[end];
                if (IsCSSNameChar(s) || IsCSSBlank(s) || s == '.') {
                    end++;
                } else if (StartsWithLink(text, length, end)) {
                    end += 5;
                } else {
                    break;
                }
            }
            if (end >= length) break;  // no block follows
            if (text[end] != ',' && text[end] != '{') {
                // Unsupported selector: the rest of the group keeps its rules.
                while (end < length && text[end] != ',' && text[end] != '{' && text[end] != '}') end++;
                if (end >= length) break;
                if (text[end] == ',') at = end + 1;
                else if (text[end] == '{') at = SkipBlock(text, length, end + 1);
                else at = end;
                continue;
            }
            size_t selector_length = end - at;
            while (selector_length > 0 && IsCSSBlank(text[at + selector_length - 1])) selector_length--;
            // Keeps the text within the name buffers of BuildSelectorChain.
            if (selector_length > CSS_SELECTOR_TEXT_MAX) selector_length = CSS_SELECTOR_TEXT_MAX;
            css_selector* chain = nullptr;
            STATUS status = BuildSelectorChain(text + at, selector_length, &chain);
            if (status != NOERROR) return status;
            if (chain) {
                // For a member of a group this looks past the remaining members to the block they
                // share. In "h1, h2 {color:red}" h1 stops at the comma yet finds the same braces
                // as h2, and each rule gets its own copy of "color:red".
                size_t open = end;
                while (open < length && text[open] != '{') open++;
                size_t close = open;
                while (close < length && text[close] != '}') close++;
                // A block without its "}" makes no rule, and the chain is freed below.
                if (close < length) {
                    css_rule* rule = NewCSSRule();
                    if (!rule) {
                        FreeCSSSelector(chain);
                        return STATUS_OUT_OF_MEMORY;
                    }
                    // From here the rule owns the chain, so a later failure frees the rule alone;
                    // freeing both would free the chain twice.
                    rule->selector = chain;
                    status = rule->AddStylestr(text + open + 1, close - open - 1);
                    if (status != NOERROR) {
                        FreeCSSRule(rule);
                        return status;
                    }
                    if (context->css_rules) context->css_rules->AppendRuleAtEnd(rule);
                    else context->css_rules = rule;
                    // Making the rule the head of an empty list does not pass through
                    // AppendRuleAtEnd, so the count is moved here for both ways.
                    TouchCSSRules();
                } else {
                    FreeCSSSelector(chain);
                }
            }
            // Stops on the "," or "{" itself: the next round steps over the comma to the next
            // member, or over the whole block.
            at = end;
        } else {
            at++;
        }
    }
    return NOERROR;
}

namespace {

void ReportRefusedSheet(const html_import_context* context, const char* why) {
    char message[256];
    snprintf(message, sizeof message, "%s: a linked style sheet is not read: %s", ProductName(context), why);
    SendToMessageHandler(message);
}

thread_local size_t statement_high_water = 0;

// Gathers a sheet character by character until a piece can be parsed. ParseAndLoadCSS remembers
// nothing between calls, so pieces normally end at "}", where a selector and its block are
// complete.
struct statement_reader {
    html_import_context* context;
    char buffer[CSS_STATEMENT_BUFFER_SIZE];
    size_t used = 0;
    bool in_comment = false;
    bool star = false;           // in a comment: the last character was "*"
    bool pending_slash = false;  // a "/" that may open a comment
    STATUS status = NOERROR;

    // Empties the buffer even when the parse fails, so the buffer always has room afterwards.
    STATUS Flush() {
        STATUS result = used ? ParseAndLoadCSS(context, buffer, used) : NOERROR;
        used = 0;
        in_comment = star = pending_slash = false;
        return result;
    }

    // Copies one character; a parse failure is kept in status.
    void Copy(char c) {
        // Tabs and line ends become blanks and a run of them is stored as one, which lets more of
        // a long statement fit.
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        if (c == ' ' && used > 0 && buffer[used - 1] == ' ') return;
        // There is room here because the buffer is flushed as soon as it is full, before another
        // character can come.
        buffer[used++] = c;
        if (used > statement_high_water) statement_high_water = used;
        // Full with no break in sight: parse what is there rather than
        // write past the buffer.
        if (c == '}' || (used >= CSS_STATEMENT_FLUSH_LENGTH && c == ' ') || used == sizeof buffer) status = Flush();
    }

    void Take(char c) {
        if (in_comment) {
            if (star && c == '/') in_comment = false;
            star = c == '*';
            return;
        }
        if (pending_slash) {
            pending_slash = false;
            if (c == '*') {
                in_comment = true;
                star = false;
                return;
            }
            // The slash held back was an ordinary one and goes in before the current character. In
            // "//" the first is stored and the second is held back in turn.
            Copy('/');
            if (status != NOERROR) return;
        }
        if (c == '/') {
            pending_slash = true;
            return;
        }
        Copy(c);
    }
};

}  // namespace

size_t CSSStatementBufferHighWater() { return statement_high_water; }

int OpenCSSFile(const char* path, size_t limit, size_t* size, const char** why) {
    return OpenBoundedFile(path, limit, size, why);
}

STATUS ImportHTMLStylesheet(chunk_process_state* /*state*/, html_import_context* context, html_node* link,
                            int /*depth*/) {
    if (!context || !link) return STATUS_BAD_ARGUMENT;
    const html_attr* href_attribute = FindHtmlAttr(link, "href");
    const html_attr* rel = FindHtmlAttr(link, "rel");
    // A link without rel is read as a style sheet; one with rel must say exactly "stylesheet" in
    // any case, so "alternate stylesheet" is passed over.
    if (rel && (!rel->value || strcasecmp(rel->value, "stylesheet") != 0)) return NOERROR;
    if (!href_attribute || !href_attribute->value) return NOERROR;
    const char* href = href_attribute->value;

    // For this editor the leading "../.." is dropped and its last slash kept: "../../css/a.css"
    // becomes "/css/a.css".
    if (context->properties && strncmp(href, "../../", 6) == 0) {
        char editor[PROPERTY_BUFFER_SIZE];
        if (ExtractProperty(context->properties, "ZarnEditor=", editor) && strcasecmp(editor, "FCKeditor") == 0)
            href += 5;
    }

    // Compared before subtracting, as the unsigned difference would wrap to a huge limit once the
    // budget is passed. After 1000000 bytes, 48576 remain.
    const size_t room = context->linked_sheet_bytes < CSS_LINKED_SHEETS_MAX
                            ? CSS_LINKED_SHEETS_MAX - context->linked_sheet_bytes
                            : 0;
    size_t size = 0;
    const char* why = nullptr;
    int file = OpenPageFile(context, href, room, &size, &why);
    if (file < 0) {
        if (why) ReportRefusedSheet(context, why);
        return STATUS_NOT_OPENED;
    }
    // Charged when the file opens and by its full size, so a sheet whose reading breaks off still
    // uses up its share.
    context->linked_sheet_bytes += static_cast<DWORD>(size);

    statement_high_water = 0;
    statement_reader* reader = static_cast<statement_reader*>(MemAlloc(sizeof(statement_reader)));
    if (!reader) {
        close(file);
        return STATUS_OUT_OF_MEMORY;
    }
    // MemAlloc gives raw bytes; constructing in place runs the member initialisers, without which
    // used and the flags would hold garbage.
    new (reader) statement_reader();
    reader->context = context;
    char line[2047];
    // Only the length checked is read, should the file grow meanwhile.
    size_t left = size;
    while (reader->status == NOERROR && left > 0) {
        ssize_t got = read(file, line, left < sizeof line ? left : sizeof line);
        if (got < 0 && errno == EINTR) continue;
        // A read error ends the sheet just as its end does: what arrived before is still parsed
        // and the error does not show in the status.
        if (got <= 0) break;
        left -= static_cast<size_t>(got);
        for (ssize_t i = 0; i < got && reader->status == NOERROR; i++) reader->Take(line[i]);
    }
    STATUS status = reader->status;
    if (status == NOERROR) {
        // A "/" that ended the sheet is still held back. Storing it may itself flush and fail, so
        // the status is looked at again before the final flush.
        if (reader->pending_slash) reader->Copy('/');
        if (reader->status == NOERROR) status = reader->Flush();
        else status = reader->status;
    }
    close(file);
    // The reader has no destructor work, so releasing its memory is enough.
    MemFree(reader);
    return status;
}

int SaturatedAtoi(const char* text) {
    if (!text) return 0;
    while (isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = false;
    // Steps over one sign at most; in "+-5" the second sign is no digit and the result is 0.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            // Held one above INT_MAX, so the next digit cannot overflow however many follow, and
            // the result can still tell "too large" from INT_MAX itself. "-2147483648" ends as
            // INT_MIN, "2147483648" as INT_MAX.
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

float SaturatedAtof(const char* text) {
    if (!text) return 0.0f;
    double value = strtod(text, nullptr);
    // Only not-a-number differs from itself.
    if (value != value) return 0.0f;
    // The limits are applied while the value is still a double, since converting one outside
    // float's range is undefined. "1e39" fits a double but is returned as FLT_MAX, as is the
    // infinity strtod gives for "1e999".
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}
