/*
 * Checks the table of HTML elements the import works with, row by row and through its lookups.
 * LookupTag goes from a name to a row by way of TagHash, and TagOf goes from an id to a row. Many
 * checks compare row addresses, so both ways must end at the very same entry and not at an equal
 * copy. The lookup structures are shared by the whole process: InitTags builds them, FreeTags
 * drops them and LookupTag builds them when needed, so the tests do not depend on their order.
 */
#include "htmlimport/tag_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TagTableTest, ParagraphStartsAreExactlyTheBlockParagraphElements) {
    const std::set<std::string> starts = {
        "p",      "h1",      "h2",    "h3",      "h4",         "h5",     "h6",     "ul",      "ol",
        "pre",    "blockquote", "div", "align",  "center",     "address", "dd",    "dt",      "fieldset",
        "form",   "article", "aside", "details", "figcaption", "figure", "footer", "header",  "hgroup",
        "main",   "nav",     "section", "summary",  "li",         "menu",   "dir",    "legend",  "option",
        "optgroup", "listing", "xmp",   "plaintext"};
    // The loop compares the mark with the list for the rows that exist. A listed name without a
    // row would slip through it, so the names seen are collected and compared with the whole list
    // at the end.
    std::set<std::string> seen;
    for (DWORD i = 0; i < TagTableSize(); i++) {
        const html_tag& tag = TagTable()[i];
        const bool marked = (tag.model & CM_BLOCKPARA) != 0;
        EXPECT_EQ(marked, starts.count(tag.name) == 1) << tag.name;
        if (marked) seen.insert(tag.name);
    }
    EXPECT_EQ(seen, starts);
}

TEST(TagTableTest, WordRowsFollowBdoAsEmptyInlineImages) {
    const html_tag* table = TagTable();
    // The table size stands for "not found". The assertion below then fails for a missing bdo as
    // well as for one with fewer than two rows after it, before those rows are read.
    DWORD bdo = TagTableSize();
    for (DWORD i = 0; i < TagTableSize(); i++)
        if (std::string(table[i].name) == "bdo") bdo = i;
    ASSERT_LT(bdo + 2, TagTableSize());
    struct Row {
        const char* name;
        html_tag_id id;
    };
    const Row rows[] = {{"v:imagedata", TAG_V_IMAGEDATA}, {"w:wrap", TAG_W_WRAP}};
    for (DWORD k = 0; k < 2; k++) {
        const html_tag& tag = table[bdo + 1 + k];
        EXPECT_STREQ(tag.name, rows[k].name);
        EXPECT_EQ(tag.id, rows[k].id);
        // The model has to match exactly, while of the versions just the bits in VERS_ALL are
        // compared and further bits may be set.
        EXPECT_EQ(tag.model, static_cast<DWORD>(CM_EMPTY | CM_INLINE | CM_IMG));
        EXPECT_EQ(tag.versions & VERS_ALL, static_cast<DWORD>(VERS_ALL));
        EXPECT_EQ(LookupTag(rows[k].name), &tag);
    }
}

TEST(TagTableTest, ModelBitsOfTheElementsTheImportTests) {
    struct Case {
        const char* name;
        DWORD bits;
    };
    const Case cases[] = {
        {"br", CM_INLINE | CM_EMPTY},     {"img", CM_INLINE | CM_IMG | CM_EMPTY},
        {"li", CM_LIST | CM_OPT},         {"td", CM_ROW},
        {"th", CM_ROW},                   {"thead", CM_TABLE | CM_ROWGRP},
        {"tbody", CM_ROWGRP},             {"tfoot", CM_ROWGRP},
        {"dd", CM_DEFLIST},               {"h3", CM_HEADING | CM_BLOCK},
        {"object", CM_OBJECT | CM_PARAM}, {"meta", CM_HEAD | CM_EMPTY},
        {"option", CM_FIELD},             {"frameset", CM_FRAMES},
    };
    for (const Case& c : cases) {
        const html_tag* tag = LookupTag(c.name);
        ASSERT_NE(tag, nullptr) << c.name;
        // The listed bits must all be set; others may be set too, so a case names what matters and
        // not the full model.
        EXPECT_EQ(tag->model & c.bits, c.bits) << c.name;
    }
    for (const char* name : {"tr", "tbody", "td", "caption"})
        EXPECT_EQ(LookupTag(name)->model & CM_INLINE, 0u) << name;
}

TEST(TagTableTest, EveryIdentityTheImportComparesHasItsRow) {
    const char* names[] = {"html",  "head",   "body",     "frameset", "frame",    "noframes",   "meta",
                           "title", "base",   "hr",       "pre",      "listing",  "h1",         "h2",
                           "h3",    "h4",     "h5",       "h6",       "p",        "ul",         "ol",
                           "dir",   "li",     "dl",       "dt",       "dd",       "td",         "th",
                           "tr",    "col",    "br",       "a",        "link",     "b",          "i",
                           "strong", "em",    "big",      "small",    "param",    "option",     "optgroup",
                           "img",   "map",    "area",     "input",    "nobr",     "wbr",        "font",
                           "tt",    "spacer", "layer",    "center",   "style",    "script",     "noscript",
                           "table", "caption", "form",    "textarea", "blockquote", "applet",   "object",
                           "div",   "span",   "tbody",    "thead",    "tfoot",    "colgroup",   "v:imagedata",
                           "w:wrap", "article", "aside", "details", "figcaption", "figure", "footer",   "header",
                           "hgroup", "main",  "nav",      "section",  "summary"};
    for (const char* name : names) {
        const html_tag* tag = LookupTag(name);
        ASSERT_NE(tag, nullptr) << name;
        EXPECT_STREQ(tag->name, name);
        // Going from name to row to id and back must end at the same row. Two of these elements
        // sharing one id would fail here.
        EXPECT_EQ(TagOf(tag->id), tag) << name;
    }
}

TEST(TagTableTest, LookupIgnoresCaseAndRefusesUnknownNames) {
    struct Case {
        const char* name;
        const char* found;  // null: no row
    };
    // Upper and mixed case find the lower-case row. Prefixed names without a row, a doubled
    // letter, the empty name and a null pointer give null.
    const Case cases[] = {{"P", "p"},          {"BlockQuote", "blockquote"}, {"V:IMAGEDATA", "v:imagedata"},
                          {"o:p", nullptr},    {"st1:place", nullptr},       {"Section", "section"},
                          {"", nullptr},       {nullptr, nullptr},           {"pp", nullptr}};
    for (const Case& c : cases) {
        const html_tag* tag = LookupTag(c.name);
        if (!c.found) {
            EXPECT_EQ(tag, nullptr) << (c.name ? c.name : "(null)");
        } else {
            ASSERT_NE(tag, nullptr) << c.name;
            EXPECT_STREQ(tag->name, c.found);
        }
    }
    // The ids that stand for no element, the unknown one and the count, give null as well.
    EXPECT_EQ(TagOf(TAG_UNKNOWN), nullptr);
    EXPECT_EQ(TagOf(TAG_COUNT), nullptr);
}

TEST(TagTableTest, NamesHashIntoThreeHundredNinetySevenBuckets) {
    // h = h * 31 + byte, lower case, modulo 397.
    EXPECT_EQ(TagHash("p"), 112u);
    // For "br" this is 98 * 31 + 114 = 3152, which leaves 373 modulo 397.
    EXPECT_EQ(TagHash("br"), (98u * 31 + 114) % 397);
    EXPECT_EQ(TagHash("BR"), TagHash("br"));
    for (DWORD i = 0; i < TagTableSize(); i++) EXPECT_LT(TagHash(TagTable()[i].name), HTML_TAG_BUCKETS);
    // Names that share a bucket are all found.
    std::set<DWORD> buckets;
    // Fewer buckets than rows means that at least two names share one. Without that, the lookup of
    // all rows below would not exercise a shared bucket.
    for (DWORD i = 0; i < TagTableSize(); i++) buckets.insert(TagHash(TagTable()[i].name));
    EXPECT_LT(buckets.size(), TagTableSize());
    for (DWORD i = 0; i < TagTableSize(); i++) EXPECT_EQ(LookupTag(TagTable()[i].name), &TagTable()[i]);
}

TEST(TagTableTest, FreedTablesAreBuiltAgainAndEntitiesNeedNoBuilding) {
    InitTags();
    InitEntities();
    // The address is kept across FreeTags: freeing drops the lookup structures, while the rows
    // stay where they are, so row pointers held elsewhere remain good.
    const html_tag* before = LookupTag("table");
    FreeTags();
    FreeEntities();
    EXPECT_EQ(LookupTag("table"), before);  // built again on first use
    FreeTags();
    // Building twice in a row must leave the lookups working, by name and by id alike.
    InitTags();
    InitTags();
    EXPECT_EQ(LookupTag("td"), TagOf(TAG_TD));
}

}  // namespace
