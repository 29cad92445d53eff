// The HTML import's own tag vocabulary: every element name the import
// knows, with its HTML 4.01 content model and the versions that define it.
// libtidy parses and repairs the page; this table gives each node of the
// import's own tree its identity and model bits, which libtidy does not
// export (and it has no bit of its own for paragraph starts).
#ifndef HTMLIMPORT_TAG_TABLE_H
#define HTMLIMPORT_TAG_TABLE_H

#include "platform/types.h"

// Content model bits (libtidy's values), plus CM_BLOCKPARA.
enum : DWORD {
    CM_UNKNOWN = 0,
    CM_EMPTY = 0x1,
    CM_HTML = 0x2,
    CM_HEAD = 0x4,
    CM_BLOCK = 0x8,
    CM_INLINE = 0x10,
    CM_LIST = 0x20,
    CM_DEFLIST = 0x40,
    CM_TABLE = 0x80,
    CM_ROWGRP = 0x100,
    CM_ROW = 0x200,
    CM_FIELD = 0x400,
    CM_OBJECT = 0x800,
    CM_PARAM = 0x1000,
    CM_FRAMES = 0x2000,
    CM_HEADING = 0x4000,
    CM_OPT = 0x8000,
    CM_IMG = 0x10000,
    CM_MIXED = 0x20000,
    CM_NO_INDENT = 0x40000,
    CM_OBSOLETE = 0x80000,
    CM_NEW = 0x100000,
    CM_OMITST = 0x200000,
    // Elements that start a paragraph: a line break and a blank before one
    // are redundant.
    CM_BLOCKPARA = 0x400000,
};

// Versions that define an element (libtidy's bits).
enum : DWORD {
    VERS_HTML20 = 0x1,
    VERS_HTML32 = 0x2,
    VERS_HTML40_STRICT = 0x4 | 0x20,   // 4.0 and 4.01 strict
    VERS_HTML40_LOOSE = 0x8 | 0x40,    // transitional
    VERS_FRAMESET = 0x10 | 0x80,
    VERS_XHTML11 = 0x800,
    VERS_BASIC = 0x1000,
    VERS_NETSCAPE = 0x2000,
    VERS_MICROSOFT = 0x4000,
    VERS_SUN = 0x8000,
    VERS_HTML40 = VERS_HTML40_STRICT | VERS_HTML40_LOOSE | VERS_FRAMESET,
    VERS_LOOSE = VERS_HTML20 | VERS_HTML32 | VERS_HTML40_LOOSE | VERS_FRAMESET,
    VERS_ALL = VERS_HTML20 | VERS_HTML32 | VERS_HTML40 | VERS_XHTML11 | VERS_BASIC,
    VERS_PROPRIETARY = VERS_NETSCAPE | VERS_MICROSOFT | VERS_SUN,
};

// Identities the import compares nodes against; TAG_UNKNOWN for a name the
// table lacks.
enum html_tag_id : WORD {
    TAG_UNKNOWN = 0,
    TAG_A, TAG_ABBR, TAG_ACRONYM, TAG_ADDRESS, TAG_ALIGN, TAG_APPLET, TAG_AREA, TAG_B, TAG_BASE,
    TAG_BASEFONT, TAG_BDO, TAG_BGSOUND, TAG_BIG, TAG_BLINK, TAG_BLOCKQUOTE, TAG_BODY, TAG_BR,
    TAG_BUTTON, TAG_CAPTION, TAG_CENTER, TAG_CITE, TAG_CODE, TAG_COL, TAG_COLGROUP, TAG_COMMENT,
    TAG_DD, TAG_DEL, TAG_DFN, TAG_DIR, TAG_DIV, TAG_DL, TAG_DT, TAG_EM, TAG_EMBED, TAG_FIELDSET,
    TAG_FONT, TAG_FORM, TAG_FRAME, TAG_FRAMESET, TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6,
    TAG_HEAD, TAG_HR, TAG_HTML, TAG_I, TAG_IFRAME, TAG_ILAYER, TAG_IMG, TAG_INPUT, TAG_INS,
    TAG_ISINDEX, TAG_KBD, TAG_KEYGEN, TAG_LABEL, TAG_LAYER, TAG_LEGEND, TAG_LI, TAG_LINK,
    TAG_LISTING, TAG_MAP, TAG_MARQUEE, TAG_MENU, TAG_META, TAG_MULTICOL, TAG_NOBR, TAG_NOEMBED,
    TAG_NOFRAMES, TAG_NOLAYER, TAG_NOSAVE, TAG_NOSCRIPT, TAG_OBJECT, TAG_OL, TAG_OPTGROUP,
    TAG_OPTION, TAG_P, TAG_PARAM, TAG_PLAINTEXT, TAG_PRE, TAG_Q, TAG_RB, TAG_RBC, TAG_RP, TAG_RT,
    TAG_RTC, TAG_RUBY, TAG_S, TAG_SAMP, TAG_SCRIPT, TAG_SELECT, TAG_SERVER, TAG_SERVLET,
    TAG_SMALL, TAG_SPACER, TAG_SPAN, TAG_STRIKE, TAG_STRONG, TAG_STYLE, TAG_SUB, TAG_SUP,
    TAG_TABLE, TAG_TBODY, TAG_TD, TAG_TEXTAREA, TAG_TFOOT, TAG_TH, TAG_THEAD, TAG_TITLE, TAG_TR,
    TAG_TT, TAG_U, TAG_UL, TAG_VAR, TAG_WBR, TAG_XMP,
    // Word's two element names.
    TAG_V_IMAGEDATA, TAG_W_WRAP,
    // HTML5's sectioning and grouping blocks.
    TAG_ARTICLE, TAG_ASIDE, TAG_DETAILS, TAG_FIGCAPTION, TAG_FIGURE, TAG_FOOTER, TAG_HEADER, TAG_HGROUP,
    TAG_MAIN, TAG_NAV, TAG_SECTION, TAG_SUMMARY,
    TAG_COUNT
};

// One row of the table (the tag's dictionary entry). Parsing and attribute
// checks are libtidy's, so the rows carry no parser or checker of their own.
struct html_tag {
    html_tag_id id;
    const char* name;  // lower case
    DWORD versions;
    DWORD model;
};

// Buckets of the name index.
constexpr DWORD HTML_TAG_BUCKETS = 397;

// The rows in table order (the two Word rows right after bdo, HTML5's
// blocks last).
const html_tag* TagTable();
DWORD TagTableSize();

// Builds the name index; again after FreeTags. Lookups build it on first
// use when nothing did.
void InitTags();
void FreeTags();
// The entity table is made at compile time: nothing to build or free.
void InitEntities();
void FreeEntities();

// The row of an element name (without regard to case), or null.
const html_tag* LookupTag(const char* name);
// The row of an identity, or null for TAG_UNKNOWN and out-of-range values.
const html_tag* TagOf(html_tag_id id);
// The bucket a name falls in (h = h * 31 + lower-case byte, modulo 397).
DWORD TagHash(const char* name);

#endif
