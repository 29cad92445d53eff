/*
 * Holds a fixed table of HTML element names with their version and content model bits, and finds a
 * row by name or by identity. A name is hashed without regard to case into a bucket, whose chain
 * of row numbers is followed until a name matches; an identity is a direct array slot. Both ways
 * share one static index, which the first lookup builds if InitTags has not been called. Results
 * point into the constant table itself, so they outlive the index and callers neither free nor
 * change them.
 */
#include "htmlimport/tag_table.h"

#include <strings.h>

namespace {

// VERS_BASIC is left out here, as is HTML 2.0. An element that Basic also defines needs
// VERS_FROM40_BASIC or VERS_ALL.
constexpr DWORD VERS_FROM32 = VERS_HTML32 | VERS_HTML40 | VERS_XHTML11;
constexpr DWORD VERS_FROM40 = VERS_HTML40 | VERS_XHTML11;
constexpr DWORD VERS_FROM40_BASIC = VERS_FROM40 | VERS_BASIC;
// Transitional and frameset bits without the strict ones, so a row with this mask, such as iframe,
// shares no bit with VERS_HTML40_STRICT.
constexpr DWORD VERS_LOOSE_ONLY = VERS_HTML40_LOOSE | VERS_FRAMESET;
constexpr DWORD VERS_LOOSE32 = VERS_HTML32 | VERS_LOOSE_ONLY;
// Comes to the same bits as VERS_LOOSE in the header: HTML 2.0, 3.2, transitional and frameset,
// but not strict.
constexpr DWORD VERS_OLD = VERS_HTML20 | VERS_HTML32 | VERS_LOOSE_ONLY;
constexpr DWORD VERS_RUBY = VERS_XHTML11;
constexpr DWORD VERS_WORD = VERS_ALL;  // Word's names stand in every version
// These bits lie outside VERS_ALL and VERS_PROPRIETARY, so a test of a row against either mask
// does not match the HTML5 blocks. They equal two CM_ values in number only; versions and model
// are separate fields.
constexpr DWORD VERS_HTML5 = 0x20000 | 0x40000;
// A block a browser shows on lines of its own: the import makes it a
// paragraph (or list item, or line of one). CM_BLOCKPARA marks every
// element the walk starts a line of its own for, lists, items, options and
// legends among them.
constexpr DWORD CM_PARAGRAPH_BLOCK = CM_BLOCK | CM_BLOCKPARA;

// HTML 4.01's elements, those of the browsers libtidy knows and Word's two,
// in identity order except that Word's rows follow bdo; then HTML5's
// sectioning and grouping blocks.
const html_tag kTags[] = {
    {TAG_A, "a", VERS_ALL, CM_INLINE},
    {TAG_ABBR, "abbr", VERS_FROM40_BASIC, CM_INLINE},
    {TAG_ACRONYM, "acronym", VERS_FROM40_BASIC, CM_INLINE},
    {TAG_ADDRESS, "address", VERS_ALL, CM_PARAGRAPH_BLOCK},
    {TAG_ALIGN, "align", VERS_NETSCAPE, CM_BLOCK | CM_BLOCKPARA},
    {TAG_APPLET, "applet", VERS_LOOSE32, CM_OBJECT | CM_IMG | CM_INLINE | CM_PARAM},
    {TAG_AREA, "area", VERS_ALL & ~VERS_BASIC, CM_BLOCK | CM_EMPTY},
    {TAG_B, "b", VERS_ALL & ~VERS_BASIC, CM_INLINE},
    {TAG_BASE, "base", VERS_ALL, CM_HEAD | CM_EMPTY},
    {TAG_BASEFONT, "basefont", VERS_LOOSE32, CM_INLINE | CM_EMPTY},
    {TAG_BDO, "bdo", VERS_FROM40, CM_INLINE},
    {TAG_V_IMAGEDATA, "v:imagedata", VERS_WORD, CM_EMPTY | CM_INLINE | CM_IMG},
    {TAG_W_WRAP, "w:wrap", VERS_WORD, CM_EMPTY | CM_INLINE | CM_IMG},
    {TAG_BGSOUND, "bgsound", VERS_MICROSOFT, CM_HEAD | CM_EMPTY},
    {TAG_BIG, "big", VERS_FROM32, CM_INLINE},
    {TAG_BLINK, "blink", VERS_PROPRIETARY, CM_INLINE},
    {TAG_BLOCKQUOTE, "blockquote", VERS_ALL, CM_BLOCK | CM_BLOCKPARA},
    {TAG_BODY, "body", VERS_ALL, CM_HTML | CM_OPT | CM_OMITST},
    {TAG_BR, "br", VERS_ALL, CM_INLINE | CM_EMPTY},
    {TAG_BUTTON, "button", VERS_FROM40, CM_INLINE},
    {TAG_CAPTION, "caption", VERS_FROM32, CM_TABLE},
    {TAG_CENTER, "center", VERS_LOOSE32, CM_BLOCK | CM_BLOCKPARA},
    {TAG_CITE, "cite", VERS_ALL, CM_INLINE},
    {TAG_CODE, "code", VERS_ALL, CM_INLINE},
    {TAG_COL, "col", VERS_FROM40, CM_TABLE | CM_EMPTY},
    {TAG_COLGROUP, "colgroup", VERS_FROM40, CM_TABLE | CM_OPT},
    {TAG_COMMENT, "comment", VERS_MICROSOFT, CM_INLINE},
    {TAG_DD, "dd", VERS_ALL, CM_DEFLIST | CM_OPT | CM_NO_INDENT | CM_BLOCKPARA},
    {TAG_DEL, "del", VERS_FROM40, CM_INLINE | CM_BLOCK | CM_MIXED},
    {TAG_DFN, "dfn", VERS_ALL, CM_INLINE},
    {TAG_DIR, "dir", VERS_OLD, CM_BLOCK | CM_OBSOLETE | CM_BLOCKPARA},
    {TAG_DIV, "div", VERS_FROM32, CM_BLOCK | CM_BLOCKPARA},
    {TAG_DL, "dl", VERS_ALL, CM_BLOCK},
    {TAG_DT, "dt", VERS_ALL, CM_DEFLIST | CM_OPT | CM_NO_INDENT | CM_BLOCKPARA},
    {TAG_EM, "em", VERS_ALL, CM_INLINE},
    {TAG_EMBED, "embed", VERS_NETSCAPE, CM_INLINE | CM_IMG | CM_EMPTY},
    {TAG_FIELDSET, "fieldset", VERS_FROM40, CM_PARAGRAPH_BLOCK},
    {TAG_FONT, "font", VERS_LOOSE32, CM_INLINE},
    {TAG_FORM, "form", VERS_ALL, CM_PARAGRAPH_BLOCK},
    {TAG_FRAME, "frame", VERS_FRAMESET, CM_FRAMES | CM_EMPTY},
    {TAG_FRAMESET, "frameset", VERS_FRAMESET, CM_HTML | CM_FRAMES},
    {TAG_H1, "h1", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_H2, "h2", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_H3, "h3", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_H4, "h4", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_H5, "h5", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_H6, "h6", VERS_ALL, CM_BLOCK | CM_HEADING | CM_BLOCKPARA},
    {TAG_HEAD, "head", VERS_ALL, CM_HTML | CM_OPT | CM_OMITST},
    {TAG_HR, "hr", VERS_ALL & ~VERS_BASIC, CM_BLOCK | CM_EMPTY},
    {TAG_HTML, "html", VERS_ALL, CM_HTML | CM_OPT | CM_OMITST},
    {TAG_I, "i", VERS_ALL & ~VERS_BASIC, CM_INLINE},
    {TAG_IFRAME, "iframe", VERS_LOOSE_ONLY, CM_INLINE},
    {TAG_ILAYER, "ilayer", VERS_NETSCAPE, CM_INLINE},
    {TAG_IMG, "img", VERS_ALL, CM_INLINE | CM_IMG | CM_EMPTY},
    {TAG_INPUT, "input", VERS_ALL, CM_INLINE | CM_IMG | CM_EMPTY},
    {TAG_INS, "ins", VERS_FROM40, CM_INLINE | CM_BLOCK | CM_MIXED},
    {TAG_ISINDEX, "isindex", VERS_OLD, CM_BLOCK | CM_EMPTY},
    {TAG_KBD, "kbd", VERS_ALL, CM_INLINE},
    {TAG_KEYGEN, "keygen", VERS_NETSCAPE, CM_INLINE | CM_EMPTY},
    {TAG_LABEL, "label", VERS_FROM40_BASIC, CM_INLINE},
    {TAG_LAYER, "layer", VERS_NETSCAPE, CM_BLOCK},
    {TAG_LEGEND, "legend", VERS_FROM40, CM_INLINE | CM_BLOCKPARA},
    {TAG_LI, "li", VERS_ALL, CM_LIST | CM_OPT | CM_NO_INDENT | CM_BLOCKPARA},
    {TAG_LINK, "link", VERS_ALL, CM_HEAD | CM_EMPTY},
    {TAG_LISTING, "listing", VERS_HTML20 | VERS_HTML32, CM_BLOCK | CM_OBSOLETE | CM_BLOCKPARA},
    {TAG_MAP, "map", VERS_FROM32, CM_INLINE},
    {TAG_MARQUEE, "marquee", VERS_MICROSOFT, CM_INLINE | CM_OPT},
    {TAG_MENU, "menu", VERS_OLD, CM_BLOCK | CM_OBSOLETE | CM_BLOCKPARA},
    {TAG_META, "meta", VERS_ALL, CM_HEAD | CM_EMPTY},
    {TAG_MULTICOL, "multicol", VERS_NETSCAPE, CM_BLOCK},
    {TAG_NOBR, "nobr", VERS_PROPRIETARY, CM_INLINE},
    {TAG_NOEMBED, "noembed", VERS_NETSCAPE, CM_INLINE},
    {TAG_NOFRAMES, "noframes", VERS_FRAMESET | VERS_HTML40_LOOSE, CM_BLOCK | CM_FRAMES},
    {TAG_NOLAYER, "nolayer", VERS_NETSCAPE, CM_BLOCK | CM_INLINE | CM_MIXED},
    {TAG_NOSAVE, "nosave", VERS_NETSCAPE, CM_BLOCK},
    {TAG_NOSCRIPT, "noscript", VERS_FROM40, CM_BLOCK | CM_INLINE | CM_MIXED},
    {TAG_OBJECT, "object", VERS_FROM40_BASIC, CM_OBJECT | CM_HEAD | CM_IMG | CM_INLINE | CM_PARAM},
    {TAG_OL, "ol", VERS_ALL, CM_BLOCK | CM_BLOCKPARA},
    {TAG_OPTGROUP, "optgroup", VERS_FROM40, CM_FIELD | CM_OPT | CM_BLOCKPARA},
    {TAG_OPTION, "option", VERS_ALL, CM_FIELD | CM_OPT | CM_BLOCKPARA},
    {TAG_P, "p", VERS_ALL, CM_BLOCK | CM_OPT | CM_BLOCKPARA},
    {TAG_PARAM, "param", VERS_FROM32, CM_INLINE | CM_EMPTY},
    {TAG_PLAINTEXT, "plaintext", VERS_HTML20 | VERS_HTML32, CM_BLOCK | CM_OBSOLETE | CM_BLOCKPARA},
    {TAG_PRE, "pre", VERS_ALL, CM_BLOCK | CM_BLOCKPARA},
    {TAG_Q, "q", VERS_FROM40_BASIC, CM_INLINE},
    {TAG_RB, "rb", VERS_RUBY, CM_INLINE},
    {TAG_RBC, "rbc", VERS_RUBY, CM_INLINE},
    {TAG_RP, "rp", VERS_RUBY, CM_INLINE},
    {TAG_RT, "rt", VERS_RUBY, CM_INLINE},
    {TAG_RTC, "rtc", VERS_RUBY, CM_INLINE},
    {TAG_RUBY, "ruby", VERS_RUBY, CM_INLINE},
    {TAG_S, "s", VERS_LOOSE_ONLY, CM_INLINE},
    {TAG_SAMP, "samp", VERS_ALL, CM_INLINE},
    {TAG_SCRIPT, "script", VERS_FROM32, CM_HEAD | CM_MIXED | CM_BLOCK | CM_INLINE},
    {TAG_SELECT, "select", VERS_ALL, CM_INLINE | CM_FIELD},
    {TAG_SERVER, "server", VERS_NETSCAPE, CM_HEAD | CM_MIXED | CM_BLOCK | CM_INLINE},
    {TAG_SERVLET, "servlet", VERS_SUN, CM_OBJECT | CM_IMG | CM_INLINE | CM_PARAM},
    {TAG_SMALL, "small", VERS_FROM32, CM_INLINE},
    {TAG_SPACER, "spacer", VERS_NETSCAPE, CM_INLINE | CM_EMPTY},
    {TAG_SPAN, "span", VERS_FROM40_BASIC, CM_INLINE},
    {TAG_STRIKE, "strike", VERS_LOOSE32, CM_INLINE},
    {TAG_STRONG, "strong", VERS_ALL, CM_INLINE},
    {TAG_STYLE, "style", VERS_FROM32, CM_HEAD},
    {TAG_SUB, "sub", VERS_FROM32, CM_INLINE},
    {TAG_SUP, "sup", VERS_FROM32, CM_INLINE},
    {TAG_TABLE, "table", VERS_FROM32, CM_BLOCK},
    {TAG_TBODY, "tbody", VERS_FROM40, CM_TABLE | CM_ROWGRP | CM_OPT},
    {TAG_TD, "td", VERS_FROM32, CM_ROW | CM_OPT | CM_NO_INDENT},
    {TAG_TEXTAREA, "textarea", VERS_ALL, CM_INLINE | CM_FIELD},
    {TAG_TFOOT, "tfoot", VERS_FROM40, CM_TABLE | CM_ROWGRP | CM_OPT},
    {TAG_TH, "th", VERS_FROM32, CM_ROW | CM_OPT | CM_NO_INDENT},
    {TAG_THEAD, "thead", VERS_FROM40, CM_TABLE | CM_ROWGRP | CM_OPT},
    {TAG_TITLE, "title", VERS_ALL, CM_HEAD},
    {TAG_TR, "tr", VERS_FROM32, CM_TABLE | CM_OPT},
    {TAG_TT, "tt", VERS_ALL & ~VERS_BASIC, CM_INLINE},
    {TAG_U, "u", VERS_LOOSE32, CM_INLINE},
    {TAG_UL, "ul", VERS_ALL, CM_BLOCK | CM_BLOCKPARA},
    {TAG_VAR, "var", VERS_ALL, CM_INLINE},
    {TAG_WBR, "wbr", VERS_PROPRIETARY, CM_INLINE | CM_EMPTY},
    {TAG_XMP, "xmp", VERS_HTML20 | VERS_HTML32, CM_BLOCK | CM_OBSOLETE | CM_BLOCKPARA},
    {TAG_ARTICLE, "article", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_ASIDE, "aside", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_DETAILS, "details", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_FIGCAPTION, "figcaption", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_FIGURE, "figure", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_FOOTER, "footer", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_HEADER, "header", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_HGROUP, "hgroup", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_MAIN, "main", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_NAV, "nav", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_SECTION, "section", VERS_HTML5, CM_PARAGRAPH_BLOCK},
    {TAG_SUMMARY, "summary", VERS_HTML5, CM_PARAGRAPH_BLOCK},
};
// Besides the size, this is the index's end mark: rows run from 0 to 131, so 132 can never be a
// real row. It has to fit in a WORD, because the chains store it as one.
constexpr DWORD kTagCount = sizeof kTags / sizeof kTags[0];
// Only the count is checked. Each identity must also appear in exactly one row, since a repeated
// one would overwrite its by_id slot and leave another identity's slot null.
static_assert(kTagCount == TAG_COUNT - 1, "one row per identity");

// The name index: the first row of each bucket, then the next row of the
// same bucket per row (kTagCount ends a chain); rows per identity.
struct TagIndex {
    bool built;
    // Row numbers rather than pointers; kTagCount marks an empty bucket.
    WORD bucket_first[HTML_TAG_BUCKETS];
    WORD next_in_bucket[kTagCount];
    // Slot 0, TAG_UNKNOWN, stays null because no row carries that identity.
    const html_tag* by_id[TAG_COUNT];
};
// Static storage starts zeroed, so built is false. The zeroed chains are not usable as they stand:
// a 0 in them means row 0, not an empty bucket, so they may be read only after InitTags.
TagIndex tag_index;

// Folds A to Z only and leaves other bytes alone, whatever the locale. The hash has to fold the
// case that LookupTag's comparison ignores, or "TABLE" would be sought in a different bucket from
// "table".
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const html_tag* TagTable() { return kTags; }
// A count of rows, not of bytes.
DWORD TagTableSize() { return kTagCount; }

// For "br" the sum is 98 * 31 + 114 = 3152, and 3152 modulo 397 gives bucket 373; "BR" gives the
// same. Null and the empty name both give bucket 0. Different names can share a bucket: "a" is 97,
// and "h1" is 3273, which also leaves 97, so a match must be confirmed by comparing names.
DWORD TagHash(const char* name) {
    DWORD h = 0;
    if (name)
        for (; *name; name++) h = h * 31 + static_cast<BYTE>(Lower(*name));
    // The modulo keeps the result below HTML_TAG_BUCKETS, so it can index bucket_first without a
    // further check.
    return h % HTML_TAG_BUCKETS;
}

// Does nothing while the index stands, so repeated calls are cheap. After FreeTags it fills
// everything again from the table.
void InitTags() {
    if (tag_index.built) return;
    // Must come before the rows are chained, because the first row put in a bucket takes this end
    // mark as its successor.
    for (DWORD b = 0; b < HTML_TAG_BUCKETS; b++) tag_index.bucket_first[b] = kTagCount;
    for (DWORD i = 0; i < TAG_COUNT; i++) tag_index.by_id[i] = nullptr;
    // Rows are chained in table order, so a bucket yields its rows in order.
    for (DWORD i = kTagCount; i-- > 0;) {
        const DWORD b = TagHash(kTags[i].name);
        // Each row is put at the head of its chain, which reverses the order of insertion; the
        // loop therefore runs from the last row to the first. In bucket 97, "h1" (row 41) goes in
        // before "a" (row 0), so "a" is met first. The old head has to be saved here before the
        // next line replaces it.
        tag_index.next_in_bucket[i] = tag_index.bucket_first[b];
        tag_index.bucket_first[b] = static_cast<WORD>(i);
        tag_index.by_id[kTags[i].id] = &kTags[i];
    }
    // Set last, once the chains and the identity slots are complete.
    tag_index.built = true;
}

// No memory is released, as the arrays are static. Clearing the flag makes the next InitTags or
// lookup rebuild the index, and rows already handed out stay valid.
void FreeTags() { tag_index.built = false; }

void InitEntities() {}
void FreeEntities() {}

const html_tag* LookupTag(const char* name) {
    // An empty name would otherwise hash to bucket 0 and be compared with whatever is chained
    // there.
    if (!name || !*name) return nullptr;
    if (!tag_index.built) InitTags();
    // One test covers both an empty bucket and the end of a chain, since each is marked by
    // kTagCount.
    for (DWORD i = tag_index.bucket_first[TagHash(name)]; i < kTagCount; i = tag_index.next_in_bucket[i])
        if (strcasecmp(kTags[i].name, name) == 0) return &kTags[i];
    return nullptr;
}

const html_tag* TagOf(html_tag_id id) {
    // The range check guards the array access: an html_tag_id can hold any WORD value, while by_id
    // has only TAG_COUNT slots.
    if (id == TAG_UNKNOWN || id >= TAG_COUNT) return nullptr;
    if (!tag_index.built) InitTags();
    return tag_index.by_id[id];
}
