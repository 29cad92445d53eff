#include "htmlimport/style_lookup.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/tree_queries.h"
#include "platform/messages.h"

namespace {

// Letters compared without their case, as strcasecmp does in the C
// locale, but without a library call: the lookups compare names millions of
// times on a large page.
inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// IsHtmlElement, inline.
inline bool IsElementNode(const html_node* node) {
    return node && (node->type == HTML_START_TAG || node->type == HTML_START_END_TAG);
}

// FindHtmlAttr without its library calls.
const html_attr* AttrNamed(const html_node* node, const char* name) {
    const char first = FoldAscii(name[0]);
    for (const html_attr* attr = node->attributes; attr; attr = attr->next)
        if (attr->name && FoldAscii(attr->name[0]) == first && SameAsciiName(attr->name, name)) return attr;
    return nullptr;
}

bool IsStyleBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The lookup's state is each thread's own. A server may import pages in
// several threads; the imports take turns (htmlimport/import_lock.h), and
// none reads another thread's answers.
// Set when a lookup ran out of memory, so that its caller does not take
// "nothing found" and go on to a later source whose answer would be wrong.
thread_local bool lookup_failed = false;
// Every lack of memory, kept until a caller takes the count: an answer of
// "nothing" cannot say it came from one.
thread_local unsigned long memory_failures = 0;
// The current round (BeginStyleRound); 0 outside one.
thread_local DWORD style_round = 0;
thread_local DWORD last_round = 0;

char* CopyValue(const char* text, size_t length) {
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (!copy) {
        lookup_failed = true;
        ++memory_failures;
        return nullptr;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char* CopyCut(const std::string& text, size_t most) { return CopyValue(text.data(), std::min(text.size(), most)); }

std::string Lower(const char* text) {
    std::string lower(text ? text : "");
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

const html_style_prop* FindDeclaration(const html_style_prop* declarations, const char* name) {
    for (const html_style_prop* d = declarations; d; d = d->next)
        if (d->name && strcasecmp(d->name, name) == 0) return d;
    return nullptr;
}

const char* DeclarationValue(const html_style_prop* d) { return d && d->value ? d->value : ""; }

// Blank-separated tokens; a parenthesis (rgb(1, 2, 3)) keeps its blanks.
std::vector<std::string> Tokens(const char* value) {
    std::vector<std::string> tokens;
    const char* p = value ? value : "";
    while (*p) {
        while (*p && IsStyleBlank(*p)) p++;
        if (!*p) break;
        const char* start = p;
        int depth = 0;
        while (*p && (depth > 0 || !IsStyleBlank(*p))) {
            if (*p == '(') depth++;
            else if (*p == ')' && depth > 0) depth--;
            p++;
        }
        tokens.emplace_back(start, p - start);
    }
    return tokens;
}

// Side index of a side name: top 0, right 1, bottom 2, left 3, else -1.
int SideIndex(const std::string& side) {
    static const char* const kSides[] = {"top", "right", "bottom", "left"};
    for (int i = 0; i < 4; i++)
        if (strcasecmp(side.c_str(), kSides[i]) == 0) return i;
    return -1;
}

// CSS's one-to-four value expansion; "0in" for an unknown side or no value.
std::string SideValue(const char* value, int side) {
    std::vector<std::string> t = Tokens(value);
    if (t.empty() || side < 0) return "0in";
    static const int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    size_t n = std::min<size_t>(t.size(), 4);
    return t[kPick[n - 1][side]];
}

bool StartsWithColour(const std::string& token) {
    return !token.empty() && (token[0] == '#' || strncasecmp(token.c_str(), "rgb", 3) == 0);
}
bool StartsWithDigit(const std::string& token) { return !token.empty() && isdigit(static_cast<unsigned char>(token[0])); }
bool EndsWith(const std::string& token, const char* tail) {
    size_t n = strlen(tail);
    return token.size() >= n && strcasecmp(token.c_str() + token.size() - n, tail) == 0;
}

// A colour token of a border value: "#..." or "rgb(...)", else a word that
// is no border style or width keyword; empty when the value has none.
std::string ColourToken(const char* value) {
    static const char* const kKeywords[] = {"none",  "hidden", "dotted", "dashed", "solid",  "double",
                                            "groove", "ridge", "inset",  "outset", "thin",   "medium",
                                            "thick",  "inherit", "initial", nullptr};
    std::vector<std::string> tokens = Tokens(value);
    for (const std::string& t : tokens)
        if (t[0] == '#' || strncasecmp(t.c_str(), "rgb(", 4) == 0) return t;
    for (const std::string& t : tokens) {
        bool word = true;
        for (char c : t) word = word && isalpha(static_cast<unsigned char>(c));
        if (!word) continue;
        bool keyword = false;
        for (int i = 0; kKeywords[i]; i++) keyword = keyword || strcasecmp(t.c_str(), kKeywords[i]) == 0;
        if (!keyword) return t;
    }
    return std::string();
}

// The width, style or colour part of a side shorthand (border-left: ...).
char* SideShorthandPart(const char* value, const std::string& part) {
    if (strcasecmp(part.c_str(), "width") == 0) {
        if (!strpbrk(value, " \t\r\n\f")) return CopyCut(value, 31);
        const char* p = value;
        while (*p) {
            if (*p == '#') {
                while (*p && !IsStyleBlank(*p)) p++;
            } else if (strncasecmp(p, "rgb(", 4) == 0) {
                while (*p && *p != ')') p++;
            } else if (isdigit(static_cast<unsigned char>(*p))) {
                const char* end = p;
                while (*end && !IsStyleBlank(*end)) end++;
                return CopyValue(p, std::min<size_t>(end - p, 31));
            } else {
                p++;
            }
        }
        for (const char* keyword : {"thick", "thin", "medium"})
            if (strstr(value, keyword)) return CopyCut(keyword, 31);
        return nullptr;
    }
    if (strcasecmp(part.c_str(), "style") == 0) {
        const char* blank = strpbrk(value, " \t\r\n\f");
        if (!blank) return nullptr;
        const char* start = blank + 1;
        const char* end = start;
        while (*end && !IsStyleBlank(*end)) end++;
        return CopyValue(start, std::min<size_t>(end - start, 31));
    }
    if (strcasecmp(part.c_str(), "color") == 0) {
        std::string colour = ColourToken(value);
        if (colour.empty()) return nullptr;
        return CopyCut(colour, 31);
    }
    return nullptr;
}

// The part of a border or side-shorthand value by its first, second and
// remaining tokens; null for a part that the value cannot give.
char* BorderPart(const char* value, const std::string& part) {
    std::string t1, t2, t3;
    const char* p = value;
    auto next_token = [&p](std::string& out) {
        while (*p && IsStyleBlank(*p)) p++;
        const char* start = p;
        while (*p && !IsStyleBlank(*p)) p++;
        out.assign(start, p - start);
    };
    next_token(t1);
    next_token(t2);
    while (*p && IsStyleBlank(*p)) p++;
    t3 = p;
    while (!t3.empty() && IsStyleBlank(t3.back())) t3.pop_back();
    std::string result;
    if (strcasecmp(part.c_str(), "width") == 0) {
        if (StartsWithDigit(t1)) result = t1;
        else if (strcasecmp(t1.c_str(), "none") == 0) result = "0px";
        else if (StartsWithDigit(t2) && t2.find("px") != std::string::npos) result = t2;
        else if (StartsWithDigit(t3) && t3.find("px") != std::string::npos) result = t3;
        else if (t3.empty()) result = "1px";
    } else if (strcasecmp(part.c_str(), "style") == 0) {
        if (t2.empty()) return nullptr;
        auto plain = [](const std::string& t) { return !t.empty() && !StartsWithDigit(t) && !StartsWithColour(t); };
        if (plain(t2)) result = t2;
        else if (strcasecmp(t1.c_str(), "none") == 0) result = "none";
        else if (plain(t1)) result = t1;
        else if (plain(t3)) result = t3;
    } else if (strcasecmp(part.c_str(), "color") == 0) {
        if (t3.empty()) return nullptr;
        if (StartsWithColour(t3)) result = t3;
        else if (strcasecmp(t1.c_str(), "none") == 0) result = "";
        else if (StartsWithColour(t1)) result = t1;
        else if (StartsWithColour(t2)) result = t2;
        else if (EndsWith(t3, "pt") || EndsWith(t3, "px")) result = t2;
    } else {
        return nullptr;
    }
    return CopyCut(result, 31);
}

struct shorthand_row {
    const char* name;
    const char* parts[10];
    const char* sub_parts[10];
    int kind;
};

// Sorted by name, ended by an empty row.
const shorthand_row attrshorthand[] = {
    {"border", {"top", "right", "bottom", "left", ""}, {"width", "style", "color"}, 2},
    {"margin", {}, {"top", "right", "bottom", "left"}, 3},
    {"padding", {}, {"top", "right", "bottom", "left"}, 4},
    {nullptr, {}, {}, 0},
};

// The kind of a background shorthand's token: "image", "repeat",
// "attachment", "position", "box" or, for anything else, "color".
const char* BackgroundTokenKind(const std::string& token) {
    static const char* const kRepeats[] = {"repeat", "no-repeat", "repeat-x", "repeat-y", "space", "round"};
    static const char* const kAttachments[] = {"scroll", "fixed", "local"};
    static const char* const kPositions[] = {"left", "right", "top", "bottom", "center", "/"};
    static const char* const kBoxes[] = {"border-box", "padding-box", "content-box", "text"};
    const char* t = token.c_str();
    if (strncasecmp(t, "url(", 4) == 0 || strcasecmp(t, "none") == 0 || strcasestr(t, "gradient(")) return "image";
    for (const char* word : kRepeats)
        if (strcasecmp(t, word) == 0) return "repeat";
    for (const char* word : kAttachments)
        if (strcasecmp(t, word) == 0) return "attachment";
    for (const char* word : kPositions)
        if (strcasecmp(t, word) == 0) return "position";
    for (const char* word : kBoxes)
        if (strcasecmp(t, word) == 0) return "box";
    if (StartsWithDigit(token) || t[0] == '-' || t[0] == '+' || t[0] == '.') return "position";
    return "color";
}

// The tokens of a background shorthand that are the part asked for, by
// what each token is rather than where it stands; null when it has none.
char* BackgroundPart(const char* value, const std::string& part) {
    std::string found;
    for (const std::string& token : Tokens(value)) {
        if (strcasecmp(BackgroundTokenKind(token), part.c_str()) != 0) continue;
        found += (found.empty() ? "" : " ") + token;
    }
    return found.empty() ? nullptr : CopyCut(found, found.size());
}

char* FromShorthandTable(const html_style_prop* declarations, const std::string& stem) {
    for (const shorthand_row* row = attrshorthand; row->name; row++) {
        int order = strcasecmp(row->name, stem.c_str());
        if (order > 0) break;
        if (order != 0) continue;
        auto try_name = [declarations](const std::string& name) -> char* {
            const html_style_prop* d = FindDeclaration(declarations, name.c_str());
            return d ? CopyCut(DeclarationValue(d), strlen(DeclarationValue(d))) : nullptr;
        };
        bool any_part = false;
        for (int i = 0; i < 10 && row->parts[i]; i++) {
            any_part = true;
            // The empty part of the border row makes "border--width" and
            // "border-": names no declaration has, so border-style alone
            // never answers border-width.
            std::string stem_part = stem + "-" + row->parts[i];
            for (int j = 0; j < 10 && row->sub_parts[j]; j++)
                if (char* v = try_name(stem_part + "-" + row->sub_parts[j])) return v;
            if (char* v = try_name(stem_part)) return v;
            if (char* v = try_name(stem)) return v;
        }
        if (!any_part) return try_name(stem);
        return nullptr;
    }
    return nullptr;
}

void Trace(const char* format, const char* a, const char* b = nullptr) {
    if (debug_level > 3) AddInLogMessageText(format, 0, a, b ? b : "");
}

}  // namespace

STATUS ParseStyleDeclarations(const char* text, size_t length, html_style_prop** out) {
    *out = nullptr;
    if (!text) return NOERROR;
    html_style_prop* first = nullptr;
    html_style_prop** tail = &first;
    size_t at = 0;
    while (at < length) {
        size_t start = at;
        size_t colon = SIZE_MAX;
        char quote = 0;
        int depth = 0;
        while (at < length) {
            char c = text[at];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                depth++;
            } else if (c == ')') {
                if (depth > 0) depth--;
            } else if (depth == 0 && c == ';') {
                break;
            } else if (depth == 0 && c == ':' && colon == SIZE_MAX) {
                colon = at;
            }
            at++;
        }
        size_t end = at;
        if (at < length) at++;  // the ";"
        if (colon == SIZE_MAX) continue;
        size_t name_start = start, name_end = colon;
        while (name_start < name_end && IsStyleBlank(text[name_start])) name_start++;
        while (name_end > name_start && IsStyleBlank(text[name_end - 1])) name_end--;
        size_t value_start = colon + 1, value_end = end;
        while (value_start < value_end && IsStyleBlank(text[value_start])) value_start++;
        while (value_end > value_start && IsStyleBlank(text[value_end - 1])) value_end--;
        if (name_start == name_end) continue;
        html_style_prop* prop = static_cast<html_style_prop*>(MemAlloc(sizeof(html_style_prop)));
        char* name = prop ? CopyValue(text + name_start, name_end - name_start) : nullptr;
        char* value = name ? CopyValue(text + value_start, value_end - value_start) : nullptr;
        if (!value) {
            if (!prop) ++memory_failures;
            MemFree(name);
            MemFree(prop);
            FreeStyleDeclarations(first);
            return STATUS_OUT_OF_MEMORY;
        }
        prop->next = nullptr;
        prop->name = name;
        prop->value = value;
        *tail = prop;
        tail = &prop->next;
    }
    *out = first;
    return NOERROR;
}

void FreeStyleDeclarations(html_style_prop* declarations) {
    while (declarations) {
        html_style_prop* next = declarations->next;
        MemFree(declarations->name);
        MemFree(declarations->value);
        MemFree(declarations);
        declarations = next;
    }
}

namespace {

char* InternalLookup(const html_style_prop* declarations, const char* propname) {
    if (!propname || !*propname || !declarations) return nullptr;
    // Every answer comes from a declaration that shares the name's stem
    // (the text before its first "-") or is a prefix of it: most rules asked
    // hold none, and are passed over without further work.
    const size_t stem_length = strcspn(propname, "-");
    bool related = false;
    for (const html_style_prop* d = declarations; d && !related; d = d->next) {
        if (!d->name || !d->name[0]) continue;
        related = strncasecmp(d->name, propname, std::min(strlen(d->name), stem_length)) == 0;
    }
    if (!related) return nullptr;
    std::string name = Lower(std::string(propname, strnlen(propname, STYLE_PROPERTY_NAME_MAX)).c_str());
    Trace("FindStyleValueInternal: propname=%s%s", name.c_str());

    if (const html_style_prop* d = FindDeclaration(declarations, name.c_str())) {
        Trace("FindStyleValueInternal: found propname=%s value=%s", name.c_str(), DeclarationValue(d));
        return CopyCut(DeclarationValue(d), strlen(DeclarationValue(d)));
    }
    size_t dash = name.find('-');
    if (dash == std::string::npos) return nullptr;
    std::string stem = name.substr(0, dash);
    size_t last_dash = name.rfind('-');
    std::string last = name.substr(last_dash + 1);
    bool border = strncasecmp(name.c_str(), "border", 6) == 0;

    if (last_dash != dash) {
        // A side-and-part longhand: border-left-width and its kin.
        if (!border) return nullptr;
        std::string side_name = name.substr(0, last_dash);
        if (const html_style_prop* d = FindDeclaration(declarations, side_name.c_str()))
            return SideShorthandPart(DeclarationValue(d), last);
        for (const html_style_prop* d = declarations; d; d = d->next)
            if (d->name && d->name[0] && strlen(d->name) < side_name.size() &&
                strncasecmp(side_name.c_str(), d->name, strlen(d->name)) == 0)
                return SideShorthandPart(DeclarationValue(d), last);
        std::string part_name = "border-" + last;
        if (last == "width" || last == "style" || last == "color") {
            if (const html_style_prop* d = FindDeclaration(declarations, part_name.c_str())) {
                std::string side = side_name.substr(strlen("border-"));
                return CopyCut(SideValue(DeclarationValue(d), SideIndex(side)), 31);
            }
        }
        return nullptr;
    }

    if (border) {
        static const char* const kSources[] = {"border", "border-width", "border-left", "border-right",
                                               "border-top", "border-bottom"};
        for (const html_style_prop* d = declarations; d; d = d->next) {
            if (!d->name) continue;
            bool source = false;
            for (const char* s : kSources) source = source || strcasecmp(d->name, s) == 0;
            if (!source) continue;
            if (strcasecmp(d->name, "border-width") == 0) {
                int side = SideIndex(last);
                if (side < 0) return CopyValue("", 0);
                return CopyCut(SideValue(DeclarationValue(d), side), 31);
            }
            return BorderPart(DeclarationValue(d), last);
        }
        return FromShorthandTable(declarations, stem);
    }

    if (strcasecmp(stem.c_str(), "margin") == 0 || strcasecmp(stem.c_str(), "padding") == 0) {
        if (const html_style_prop* d = FindDeclaration(declarations, stem.c_str()))
            return CopyCut(SideValue(DeclarationValue(d), SideIndex(last)), 15);
        return FromShorthandTable(declarations, stem);
    }
    // A background longhand answers only for itself, or from its own part
    // of the shorthand: an image's address is never its colour.
    if (strcasecmp(stem.c_str(), "background") == 0) {
        const html_style_prop* d = FindDeclaration(declarations, "background");
        return d ? BackgroundPart(DeclarationValue(d), last) : nullptr;
    }
    return FromShorthandTable(declarations, stem);
}

}  // namespace

// The lookups work with standard containers: a lack of memory there is
// answered as "not found", never as an exception out of the import.
char* FindStyleValueInternal(const html_style_prop* declarations, const char* propname) {
    try {
        return InternalLookup(declarations, propname);
    } catch (const std::bad_alloc&) {
        lookup_failed = true;
        ++memory_failures;
        return nullptr;
    }
}

// The index and remembered answers of the rule part. Each element node is
// given, once, the rules that match it in the order the lookup tries them
// (class round of both lists, then element round of both lists); the answer
// for a property depends only on that sequence, so answers are kept per
// (sequence, property) and shared by every node with the same sequence. A
// node's sequence is kept with what the rules could see of it (its element
// name and class and those of its ancestors as far as the longest selector
// chain reaches), and made again when that has changed (a class added).
namespace {

struct rule_index {
    std::vector<css_rule*> rules;  // in sheet order
    std::unordered_map<std::string, std::vector<uint32_t>> by_element;  // no class
    std::unordered_map<std::string, std::vector<uint32_t>> by_class;    // class, any element
    std::vector<uint32_t> universal;  // no element, no class (or no selector)
    size_t chain_depth = 1;

    void Build(css_rule* first) {
        for (css_rule* rule = first; rule; rule = rule->next) {
            uint32_t i = static_cast<uint32_t>(rules.size());
            rules.push_back(rule);
            const css_selector* s = rule->selector;
            if (!s) {
                universal.push_back(i);
                continue;
            }
            size_t depth = 0;
            for (const css_selector* up = s; up; up = up->enclosing) {
                depth++;
                if (up->enclosing && (up->flags & CSS_MATCH_ANCESTOR)) depth = SIZE_MAX / 2;
            }
            chain_depth = std::max(chain_depth, depth);
            if (s->class_name[0]) by_class[Lower(s->class_name)].push_back(i);
            else if (s->element[0]) by_element[Lower(s->element)].push_back(i);
            else universal.push_back(i);
        }
    }
};

// What a rule can see of one level (its element name and class), by
// address: a tree's names and values are never changed in place or freed
// while it lives, so the same addresses hold the same text. Another address
// with the same text only makes the sequence be worked out again.
struct level_shape {
    const html_node* node;
    const char* element;  // null for a node that is no element
    const html_attr* class_attr;
    const char* class_value;
};

using remembered_answer = std::pair<bool, std::string>;

struct node_entry {
    std::vector<level_shape> shape;
    size_t depth;  // the levels the shape covers at most
    uint32_t sequence;
    DWORD checked;  // the round whose shape check it passed; 0 for none
    DWORD changes;  // HtmlTreeChanges when it was last found whole
};

// The ids of recently asked property names by the name's address: most
// callers pass the same literal again and again. The spelling is checked,
// so a buffer reused for another name is not mistaken.
struct property_slot {
    const char* pointer = nullptr;
    std::string spelling;
    uint32_t id = 0;
};

// std::hash of a 64-bit key keeps only its low word on this 32-bit system,
// which would put every answer for one property in one bucket.
struct answer_key_hash {
    size_t operator()(uint64_t key) const {
        return static_cast<size_t>((key >> 32) * 0x9E3779B1u) ^ static_cast<size_t>(key & 0xFFFFFFFFu);
    }
};

struct lookup_cache {
    const css_rule* first = nullptr;
    const css_rule* second = nullptr;
    DWORD generation = 0;
    size_t chain_depth = 1;
    rule_index index[2];
    std::unordered_map<const html_node*, node_entry> nodes;
    std::map<std::vector<uint32_t>, uint32_t> sequence_ids;
    // The sequence of an element without a class whose candidate rules
    // reach no ancestor depends on its name alone: kept by its tag.
    std::unordered_map<const html_tag*, uint32_t> plain_sequences;
    std::vector<std::vector<uint32_t>> sequences;  // list in the top bit, then the rule's index
    std::unordered_map<uint64_t, uint32_t> property_ids;  // by hash of the lower-case name
    std::vector<std::string> property_names;
    std::unordered_map<uint64_t, remembered_answer, answer_key_hash> answers;  // sequence << 32 | property
    // The answers by sequence, then property id (null: not asked yet),
    // pointing into answers: shared by every node of the sequence.
    std::vector<std::vector<const remembered_answer*>> sequence_answers;
    property_slot recent_properties[64];
    DWORD epoch = 0;  // names this cache in the nodes' own answers
    // Entries of recently asked nodes by the node's address, before the
    // map; an entry stays where it is until the cache goes.
    struct {
        const html_node* node;
        node_entry* entry;
    } recent_nodes[64] = {};
};

thread_local lookup_cache* cache = nullptr;
thread_local DWORD last_epoch = 0;
// A thread's cache goes with the thread.
struct cache_release {
    ~cache_release() { ForgetStyleLookupMemo(); }
};
thread_local cache_release release_at_thread_end;

lookup_cache& CacheFor(css_rule* first, css_rule* second) {
    if (!cache || cache->first != first || cache->second != second || cache->generation != CSSRulesGeneration()) {
        (void)&release_at_thread_end;
        // Gone before the new one is asked for: a new that fails must not
        // leave the freed one named.
        delete cache;
        cache = nullptr;
        cache = new lookup_cache();
        cache->first = first;
        cache->second = second;
        cache->generation = CSSRulesGeneration();
        cache->epoch = ++last_epoch ? last_epoch : ++last_epoch;
        cache->index[0].Build(first);
        cache->index[1].Build(second);
        cache->chain_depth = std::max(cache->index[0].chain_depth, cache->index[1].chain_depth);
    }
    return *cache;
}

level_shape LevelOf(const html_node* node) {
    const html_attr* c = AttrNamed(node, "class");
    return {node, IsElementNode(node) ? node->element : nullptr, c, c ? c->value : nullptr};
}

bool SameShape(const std::vector<level_shape>& shape, const html_node* node, size_t depth) {
    size_t level = 0;
    for (; node && level < depth; level++, node = node->parent) {
        if (level >= shape.size()) return false;
        const level_shape& was = shape[level];
        const level_shape now = LevelOf(node);
        if (was.node != now.node || was.element != now.element || was.class_attr != now.class_attr ||
            was.class_value != now.class_value)
            return false;
    }
    return level == shape.size();
}

std::vector<level_shape> ShapeOf(const html_node* node, size_t depth) {
    std::vector<level_shape> shape;
    for (size_t level = 0; node && level < depth; level++, node = node->parent) shape.push_back(LevelOf(node));
    return shape;
}

const std::vector<uint32_t>* Find(const std::unordered_map<std::string, std::vector<uint32_t>>& map,
                                  const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

DWORD LetterBit(const char* name) {
    char c = name ? name[0] : 0;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return c >= 'a' && c <= 'z' ? 1u << (c - 'a') : 1u << 31;
}

// Appends the rules of the index that match in the mode, in sheet order.
// *deep is set when a candidate's selector reaches the node's ancestors:
// otherwise what the node is matched by depends on the node alone.
void AppendMatches(const rule_index& index, uint32_t list_bit, const html_node* element, int element_only,
                   std::vector<uint32_t>& sequence, bool* deep) {
    static const std::vector<uint32_t> none;
    const std::vector<uint32_t>* a = &none;
    const std::vector<uint32_t>* b = &none;
    const html_attr* c = element_only ? nullptr : AttrNamed(element, "class");
    if (c && !c->value) return;
    if (c) {
        if (const std::vector<uint32_t>* found = Find(index.by_class, Lower(c->value))) a = found;
    } else {
        if (const std::vector<uint32_t>* found = Find(index.by_element, Lower(element->element))) a = found;
        b = &index.universal;
    }
    std::vector<uint32_t> candidates;
    std::merge(a->begin(), a->end(), b->begin(), b->end(), std::back_inserter(candidates));
    for (uint32_t i : candidates) {
        const css_rule* rule = index.rules[i];
        if (!rule->text) continue;
        // A one-part selector found through the index matches on its
        // element name alone: the index key settled the class already.
        const css_selector* s = rule->selector;
        if (s && s->enclosing) *deep = true;
        bool match = s && !s->enclosing ? !s->element[0] || SameAsciiName(s->element, element->element)
                                        : rule->MatchCSSRules(element, element_only) != 0;
        if (match) sequence.push_back(list_bit | i);
    }
}

// The node's entry, its sequence made again when
// what the rules can see of it has changed.
node_entry& EntryOf(lookup_cache& c, const html_node* element) {
    auto& recent = c.recent_nodes[(reinterpret_cast<uintptr_t>(element) >> 3) % 64];
    // Within a round nothing the rules see changes: one check a round.
    if (recent.node == element && style_round && recent.entry->checked == style_round) return *recent.entry;
    // Nor does it while no tree has changed since the last check.
    const DWORD changes = HtmlTreeChanges();
    if (recent.node == element &&
        (recent.entry->changes == changes || SameShape(recent.entry->shape, element, recent.entry->depth))) {
        recent.entry->checked = style_round;
        recent.entry->changes = changes;
        return *recent.entry;
    }
    auto known = c.nodes.find(element);
    if (known != c.nodes.end() &&
        (known->second.changes == changes || SameShape(known->second.shape, element, known->second.depth))) {
        recent.node = element;
        recent.entry = &known->second;
        known->second.checked = style_round;
        known->second.changes = changes;
        return known->second;
    }
    const bool classed = AttrNamed(element, "class") != nullptr;
    const html_tag* tag = !classed && element->tag && element->tag->name && SameAsciiName(element->tag->name, element->element)
                              ? element->tag
                              : nullptr;
    bool deep = false;
    uint32_t id = 0;
    auto plain = tag ? c.plain_sequences.find(tag) : c.plain_sequences.end();
    if (plain != c.plain_sequences.end()) {
        id = plain->second;
    } else {
        std::vector<uint32_t> sequence;
        AppendMatches(c.index[0], 0, element, 0, sequence, &deep);
        AppendMatches(c.index[1], 0x80000000u, element, 0, sequence, &deep);
        // The element round adds something only for a node with a class.
        if (classed) {
            AppendMatches(c.index[0], 0, element, 1, sequence, &deep);
            AppendMatches(c.index[1], 0x80000000u, element, 1, sequence, &deep);
        }
        auto inserted = c.sequence_ids.emplace(sequence, static_cast<uint32_t>(c.sequences.size()));
        if (inserted.second) c.sequences.push_back(sequence);
        id = inserted.first->second;
        if (tag && !deep) c.plain_sequences.emplace(tag, id);
    }
    node_entry& entry = c.nodes[element];
    // Without a selector chain among the candidates only the node itself
    // can change its sequence.
    entry.depth = deep ? c.chain_depth : 1;
    entry.shape = ShapeOf(element, entry.depth);
    entry.sequence = id;
    entry.checked = style_round;
    entry.changes = changes;
    recent.node = element;
    recent.entry = &entry;
    return entry;
}

// The property's id, or UINT32_MAX when its hash is taken by another name.
uint32_t PropertyIdByName(lookup_cache& c, const char* propname) {
    uint64_t hash = 1469598103934665603ull;
    for (const char* p = propname; *p; p++) {
        hash ^= static_cast<unsigned char>(tolower(static_cast<unsigned char>(*p)));
        hash *= 1099511628211ull;
    }
    auto found = c.property_ids.find(hash);
    if (found != c.property_ids.end())
        return strcasecmp(c.property_names[found->second].c_str(), propname) == 0 ? found->second : UINT32_MAX;
    uint32_t id = static_cast<uint32_t>(c.property_names.size());
    c.property_names.push_back(Lower(propname));
    c.property_ids.emplace(hash, id);
    return id;
}

uint32_t PropertyId(lookup_cache& c, const char* propname) {
    // An open table by the name's address (mixed: literals lie packed side
    // by side), probed onwards: the few dozen names asked each keep a slot,
    // where a slot per address would be taken in turn by two hot names.
    constexpr uint32_t kSlots = sizeof c.recent_properties / sizeof c.recent_properties[0];
    uint32_t at = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(propname)) * 2654435761u) >> 26;
    for (uint32_t probe = 0; probe < 8; probe++, at = (at + 1) % kSlots) {
        property_slot& slot = c.recent_properties[at];
        if (slot.pointer == propname) {
            if (strcmp(slot.spelling.c_str(), propname) == 0) return slot.id;
            break;
        }
        if (!slot.pointer) {
            const uint32_t id = PropertyIdByName(c, propname);
            if (id != UINT32_MAX) {
                slot.spelling = propname;
                slot.pointer = propname;
                slot.id = id;
            }
            return id;
        }
    }
    return PropertyIdByName(c, propname);
}

}  // namespace

void ForgetStyleLookupMemo() {
    delete cache;
    cache = nullptr;
}

namespace {

// The answer in the sequence's own list (which may throw std::bad_alloc).
void Remember(lookup_cache& c, uint32_t sequence, uint32_t property, const remembered_answer* answer) {
    if (sequence >= c.sequence_answers.size()) c.sequence_answers.resize(c.sequences.size());
    std::vector<const remembered_answer*>& known = c.sequence_answers[sequence];
    if (property >= known.size()) known.resize(c.property_names.size(), nullptr);
    known[property] = answer;
}

// The element whose rules answer for the node: the node, or for a text
// its nearest named element.
const html_node* RuleElement(const html_node* node) {
    while (node && !(IsElementNode(node) && node->element && node->element[0])) node = node->parent;
    return node;
}

char* RulesLookup(html_node* node, const char* propname, css_rule* first, css_rule* second) {
    if (!propname || !*propname) return nullptr;
    Trace("FindStyleValueFromCSSRules propname=%s Step 1%s", propname);
    const html_node* element = RuleElement(node);
    if (!element || (!first && !second)) return nullptr;

    lookup_cache& c = CacheFor(first, second);
    node_entry& entry = EntryOf(c, element);
    const uint32_t sequence = entry.sequence;
    // No rule matches the node: nothing to find or to remember.
    if (c.sequences[sequence].empty()) return nullptr;
    const uint32_t property = PropertyId(c, propname);
    const uint64_t key = (static_cast<uint64_t>(sequence) << 32) | property;
    if (property != UINT32_MAX) {
        const std::vector<const remembered_answer*>* known =
            sequence < c.sequence_answers.size() ? &c.sequence_answers[sequence] : nullptr;
        const remembered_answer* answer = known && property < known->size() ? (*known)[property] : nullptr;
        if (!answer) {
            auto remembered = c.answers.find(key);
            if (remembered != c.answers.end()) {
                answer = &remembered->second;
                try {
                    Remember(c, sequence, property, answer);
                } catch (const std::bad_alloc&) {
                    // Answered from the shared answers, just not kept by the sequence.
                }
            }
        }
        if (answer) {
            Trace("FindStyleValueFromCSSRules propname=%s Step 2%s", propname);
            if (!answer->first) return nullptr;
            return CopyCut(answer->second, answer->second.size());
        }
    }

    char* value = nullptr;
    bool failed = false;
    for (uint32_t ref : c.sequences[sequence]) {
        css_rule* rule = c.index[ref >> 31].rules[ref & 0x7FFFFFFFu];
        if (!rule->declarations_parsed) {
            if (ParseStyleDeclarations(rule->text, strlen(rule->text), &rule->declarations) != NOERROR) {
                failed = true;
                lookup_failed = true;
                break;
            }
            rule->declarations_parsed = 1;
            rule->name_letters = 0;
            for (const html_style_prop* d = rule->declarations; d; d = d->next)
                rule->name_letters |= LetterBit(d->name);
        }
        // Every answer comes from a declaration whose name begins as the
        // property's does.
        if (!(rule->name_letters & LetterBit(propname))) continue;
        lookup_failed = false;
        value = FindStyleValueInternal(rule->declarations, propname);
        if (value) break;
        if (lookup_failed) {
            failed = true;
            break;
        }
    }
    if (!failed && property != UINT32_MAX) {
        try {
            auto stored = c.answers.emplace(key, std::make_pair(value != nullptr, value ? std::string(value) : ""));
            Remember(c, sequence, property, &stored.first->second);
        } catch (const std::bad_alloc&) {
            // The answer is given, just not remembered.
        }
    }
    Trace("FindStyleValueFromCSSRules propname=%s Step 27%s", propname);
    return value;
}

}  // namespace

char* FindStyleValueFromCSSRules(html_node* node, const char* propname, css_rule* first, css_rule* second) {
    try {
        return RulesLookup(node, propname, first, second);
    } catch (const std::bad_alloc&) {
        // The index may be half made: made again at the next lookup.
        ForgetStyleLookupMemo();
        ++memory_failures;
        return nullptr;
    }
}

bool StyleMayAnswer(html_node* node, css_rule* first, css_rule* second) {
    if (!node) return false;
    if (node->style_props) return true;
    const html_attr* style = AttrNamed(node, "style");
    if (style && style->value) return true;
    const html_node* element = RuleElement(node);
    if (!element || (!first && !second)) return false;
    try {
        lookup_cache& c = CacheFor(first, second);
        return !c.sequences[EntryOf(c, element).sequence].empty();
    } catch (const std::bad_alloc&) {
        ForgetStyleLookupMemo();
        ++memory_failures;
        return true;
    }
}

unsigned long TakeStyleLookupMemoryFailures() {
    const unsigned long failures = memory_failures;
    memory_failures = 0;
    return failures;
}

unsigned long StyleLookupMemoryFailures() { return memory_failures; }

namespace {

// The properties a text's look asks of every ancestor, so many times on a
// large page that each element keeps its answers.
const char* const kKeptProperties[] = {"text-decoration", "font-weight", "font-style",       "font-size", "color",
                                       "direction",       "font-family", "background-color", "font"};
constexpr int kKeptCount = static_cast<int>(sizeof kKeptProperties / sizeof kKeptProperties[0]);

// The one slot a name can be (by its first letter, and for the font
// names the letters after "font"), then compared whole.
int KeptSlot(const char* propname) {
    int slot = -1;
    switch (FoldAscii(propname[0])) {
        case 't': slot = 0; break;
        case 'c': slot = 4; break;
        case 'd': slot = 5; break;
        case 'b': slot = 7; break;
        case 'f':
            if (!propname[1] || !propname[2] || !propname[3]) return -1;
            if (!propname[4]) {
                slot = 8;
                break;
            }
            if (!propname[5]) return -1;
            switch (FoldAscii(propname[5])) {
                case 'w': slot = 1; break;
                case 'f': slot = 6; break;
                case 's': slot = FoldAscii(propname[6]) == 't' ? 2 : 3; break;
                default: return -1;
            }
            break;
        default: return -1;
    }
    // Callers pass the same literals, which the linker merges: most names
    // are the slot's own text.
    return propname == kKeptProperties[slot] || SameAsciiName(propname, kKeptProperties[slot]) ? slot : -1;
}

// A node's kept answers, good while the lookup cache they came from is
// (a cache made again for other rules has another epoch).
constexpr size_t kKeptLevels = 8;

// What the rules can see of a node and its ancestors, by address: a walk
// that adds a class or moves the node makes its kept answers stale.
struct seen_level {
    const html_node* node;
    const char* element;
    const html_attr* class_attr;
    const char* class_value;
};

struct kept_answers {
    DWORD epoch;
    DWORD checked;  // the round that last found it still seen; 0 for none
    DWORD changes;  // HtmlTreeChanges when it was last found still seen
    DWORD version;  // moves on whenever the answers are dropped
    DWORD known;  // one bit per slot
    const char* values[kKeptCount];  // null for no value; in the tree's pools
    size_t levels;
    seen_level seen[kKeptLevels];
    // The node's style attribute, which a walk may add or replace.
    const html_attr* style_attr;
    const char* style_value;
};

seen_level SeenAt(const html_node* node) {
    const html_attr* c = AttrNamed(node, "class");
    return {node, node->element, c, c ? c->value : nullptr};
}

bool StillSeen(const kept_answers& kept, const html_node* node) {
    const html_attr* style = AttrNamed(node, "style");
    if (style != kept.style_attr || (style ? style->value : nullptr) != kept.style_value) return false;
    size_t level = 0;
    for (; node && level < kept.levels; level++, node = node->parent) {
        const seen_level& was = kept.seen[level];
        const seen_level now = SeenAt(node);
        if (was.node != now.node || was.element != now.element || was.class_attr != now.class_attr ||
            was.class_value != now.class_value)
            return false;
    }
    return level == kept.levels;
}

void See(kept_answers& kept, const html_node* node, size_t levels) {
    kept.changes = HtmlTreeChanges();
    kept.style_attr = AttrNamed(node, "style");
    kept.style_value = kept.style_attr ? kept.style_attr->value : nullptr;
    kept.levels = 0;
    for (; node && kept.levels < levels; node = node->parent) kept.seen[kept.levels++] = SeenAt(node);
}

char* Lookup(html_node* node, const char* propname, css_rule* first, css_rule* second);


style_value Owned(char* value) { return {value, value}; }

// The cache's epoch and the levels a node's kept answers depend on; false
// when answers cannot be kept.
bool KeepingFor(css_rule* first, css_rule* second, DWORD* epoch, size_t* levels) {
    try {
        const lookup_cache& c = CacheFor(first, second);
        *epoch = c.epoch;
        // A text node's rules are its element's: one level more.
        *levels = c.chain_depth + 1;
    } catch (const std::bad_alloc&) {
        // A cache left half made would be taken as whole.
        ForgetStyleLookupMemo();
        ++memory_failures;
        return false;
    }
    return *levels <= kKeptLevels;
}

// The node's kept answers, dropped (epoch 0) when what the rules see of it
// has changed since they were checked in another round.
kept_answers* CheckedKept(html_node* node, DWORD epoch) {
    kept_answers* kept = static_cast<kept_answers*>(node->style_answers);
    if (kept && kept->epoch == epoch && !(style_round && kept->checked == style_round)) {
        // No tree has changed since it was last seen: nothing to look at.
        const DWORD changes = HtmlTreeChanges();
        if (kept->changes == changes || StillSeen(*kept, node)) {
            kept->checked = style_round;
            kept->changes = changes;
        } else {
            kept->epoch = 0;
        }
    }
    return kept;
}

// The node's kept answers for the epoch, started afresh when they were for
// another or dropped; null without memory.
kept_answers* KeptFor(html_node* node, kept_answers* kept, DWORD epoch, size_t levels) {
    if (!kept) {
        kept = reinterpret_cast<kept_answers*>(NewHtmlString(node, nullptr, sizeof(kept_answers)));
        if (!kept) return nullptr;
        node->style_answers = kept;
        kept->epoch = 0;
        kept->version = 0;
    }
    if (kept->epoch != epoch) {
        kept->epoch = epoch;
        kept->checked = style_round;
        kept->known = 0;
        kept->version = kept->version + 1 ? kept->version + 1 : 1;
        See(*kept, node, levels);
    }
    return kept;
}

// With lend, a newly kept answer is lent from the node rather than given.
style_value Find(html_node* node, const char* propname, css_rule* first, css_rule* second, bool lend) {
    if (!node || !propname || !*propname) return {nullptr, nullptr};
    // Under no rules a node without declarations of its own answers
    // nothing: most elements of most pages, asked many times each.
    if (!first && !second && !node->style_props) {
        const html_attr* style = AttrNamed(node, "style");
        if (!style || !style->value) return {nullptr, nullptr};
    }
    const int slot = first || second ? KeptSlot(propname) : -1;
    if (slot < 0) return Owned(Lookup(node, propname, first, second));
    DWORD epoch = 0;
    size_t levels = 0;
    if (!KeepingFor(first, second, &epoch, &levels)) return Owned(Lookup(node, propname, first, second));
    kept_answers* kept = CheckedKept(node, epoch);
    if (kept && kept->epoch == epoch && (kept->known & (1u << slot))) return {kept->values[slot], nullptr};
    const unsigned long failures = memory_failures;
    lookup_failed = false;
    char* value = Lookup(node, propname, first, second);
    // An answer cut short by a lack of memory is not kept, and neither is
    // one whose lookup changed the cache.
    if (lookup_failed || memory_failures != failures || !cache || cache->epoch != epoch) return Owned(value);
    kept = KeptFor(node, kept, epoch, levels);
    if (!kept) return Owned(value);
    const char* copy = nullptr;
    if (value && !(copy = NewHtmlString(node, value, strlen(value)))) return Owned(value);
    kept->values[slot] = copy;
    kept->known |= 1u << slot;
    if (!lend) return Owned(value);
    // Lent from the node as a kept answer is: no copy for the caller.
    MemFree(value);
    return {copy, nullptr};
}

}  // namespace

DWORD StyleAnswersStamp(html_node* node, css_rule* first, css_rule* second) {
    if (!node || (!first && !second)) return 0;
    DWORD epoch = 0;
    size_t levels = 0;
    if (!KeepingFor(first, second, &epoch, &levels)) return 0;
    const kept_answers* kept = KeptFor(node, CheckedKept(node, epoch), epoch, levels);
    return kept ? kept->version : 0;
}

void BeginStyleRound() {
    style_round = ++last_round ? last_round : ++last_round;
}

void EndStyleRound() { style_round = 0; }

void ReleaseStyleValue(style_value* value) {
    if (!value) return;
    MemFree(value->owned);
    value->text = nullptr;
    value->owned = nullptr;
}

char* OwnStyleValue(style_value* value) {
    if (!value || !value->text) return nullptr;
    char* owned = value->owned ? value->owned : CopyValue(value->text, strlen(value->text));
    value->text = nullptr;
    value->owned = nullptr;
    return owned;
}

style_value LendStyleValue(html_node* node, const char* propname, css_rule* first, css_rule* second) {
    return Find(node, propname, first, second, true);
}

char* FindStyleValue(html_node* node, const char* propname, css_rule* first, css_rule* second) {
    style_value value = Find(node, propname, first, second, false);
    return OwnStyleValue(&value);
}

namespace {

char* Lookup(html_node* node, const char* propname, css_rule* first, css_rule* second) {
    Trace("FindStyleValue: propname=%s%s", propname);
    if (!node->style_props) {
        const html_attr* style = AttrNamed(node, "style");
        if (style && style->value) {
            html_style_prop* parsed = nullptr;
            // Without its own declarations the node cannot be answered: the
            // rules would give a value its style overrides.
            if (ParseStyleDeclarations(style->value, strlen(style->value), &parsed) != NOERROR) {
                lookup_failed = true;
                return nullptr;
            }
            node->style_props = parsed;
        }
    }
    Trace("FindStyleValue: about to look internal for propname=%s%s", propname);
    lookup_failed = false;
    char* value = node->style_props ? FindStyleValueInternal(node->style_props, propname) : nullptr;
    Trace("FindStyleValue: finished looking internally for propname=%s%s", propname);
    if (value || lookup_failed) return value;
    if (first || second) return FindStyleValueFromCSSRules(node, propname, first, second);
    return nullptr;
}

}  // namespace

int FindStyleInt(html_node* node, const char* propname, css_rule* first, css_rule* second, int default_value) {
    char* value = FindStyleValue(node, propname, first, second);
    if (!value) return default_value;
    int result = SaturatedAtoi(value);
    MemFree(value);
    return result;
}

namespace {

// div, p, blockquote, center.
bool IsBlockNode(const html_node* node) {
    if (!IsElementNode(node) || !node->element) return false;
    const char* e = node->element;
    switch (FoldAscii(e[0])) {
        case 'd': return SameAsciiName(e, "div");
        case 'p': return !e[1];
        case 'b': return SameAsciiName(e, "blockquote");
        case 'c': return SameAsciiName(e, "center");
        default: return false;
    }
}

// td, th, tr, table.
bool IsTableNode(const html_node* node) {
    if (!IsElementNode(node) || !node->element) return false;
    const char* e = node->element;
    if (FoldAscii(e[0]) != 't') return false;
    const char second = FoldAscii(e[1]);
    if (second == 'd' || second == 'h' || second == 'r') return !e[2];
    return SameAsciiName(e, "table");
}

}  // namespace

int StyleClimbKind(const html_node* node) { return IsBlockNode(node) ? 1 : IsTableNode(node) ? 2 : 0; }

namespace {

// StyleAttrElem; with lend, answers are lent where they can be.
style_value AttrElem(html_node* node, const char* propname, const char* attrname, const char* element1,
                     const char* element2, const char* element3, int* kind, int search_up, css_rule* first,
                     css_rule* second, bool lend, bool properties = true) {
    if (kind) *kind = STYLE_FOUND_NOTHING;
    if (!node) return {nullptr, nullptr};
    if (debug_level > 3)
        AddInLogMessageText("StyleAttrElem: propname=%s  attrname=%s", 0, propname ? propname : "",
                            attrname ? attrname : "");
    // Only a climb asks what kind of node it started from.
    const bool block = search_up && IsBlockNode(node);
    const bool table = search_up && !block && IsTableNode(node);
    // The tree's root has no style, attributes or name: nothing to ask there.
    for (html_node* at = node; at && at->type != HTML_ROOT_NODE; at = at->parent) {
        if (at != node && ((block && !IsBlockNode(at)) || (table && !IsTableNode(at)))) break;
        if (debug_level > 3 && at->element) AddInLogMessageText("StyleAttrElem: node_->element=%s", 0, at->element);
        if (propname && properties) {
            style_value value = Find(at, propname, first, second, lend);
            // A copy that cannot be had is as no answer: the search goes on.
            if (!lend && value.text && !value.owned) value = Owned(OwnStyleValue(&value));
            if (value.text) {
                if (debug_level > 3) AddInLogMessageText("StyleAttrElem: found propname with value=%s", 0, value.text);
                if (kind) *kind = STYLE_FOUND_PROPERTY;
                return value;
            }
        }
        if (attrname) {
            const html_attr* attribute = AttrNamed(at, attrname);
            if (attribute && attribute->value) {
                if (debug_level > 3)
                    AddInLogMessageText("StyleAttrElem: found attribute with value=%s", 0, attribute->value);
                style_value value =
                    lend ? style_value{attribute->value, nullptr}
                         : Owned(CopyValue(attribute->value, strlen(attribute->value)));
                if (value.text && kind) *kind = STYLE_FOUND_ATTRIBUTE;
                return value;
            }
        }
        const char* names[3] = {element1, element2, element3};
        for (int i = 0; i < 3; i++) {
            if (names[i] && IsElementNode(at) && at->element && SameAsciiName(at->element, names[i])) {
                style_value value = lend ? style_value{names[i], nullptr}
                                         : Owned(CopyValue(names[i], strlen(names[i])));
                if (value.text && kind) *kind = STYLE_FOUND_ELEMENT1 + i;
                return value;
            }
        }
        if (!search_up) break;
    }
    return {nullptr, nullptr};
}

}  // namespace

char* StyleAttrElem(html_node* node, const char* propname, const char* attrname, const char* element1,
                    const char* element2, const char* element3, int* kind, int search_up, css_rule* first,
                    css_rule* second) {
    return AttrElem(node, propname, attrname, element1, element2, element3, kind, search_up, first, second, false)
        .owned;
}

style_value LendStyleAttrElem(html_node* node, const char* propname, const char* attrname, const char* element1,
                              const char* element2, const char* element3, int* kind, int search_up,
                              css_rule* first, css_rule* second, bool properties) {
    return AttrElem(node, propname, attrname, element1, element2, element3, kind, search_up, first, second, true,
                    properties);
}
