// Lists of the HTML import: the definitions and paragraphs that ul, ol and
// li leave in the import list, compared byte by byte with records written
// from the layouts; the list keyword each list or item selects, the
// spacing of a list, nesting defaults, the reuse of a table cell's empty
// paragraph, the definition restored after the outermost list, and lists
// nested deeper than the per-depth record table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/list_elements.h"
#include "tests/support/block_walk.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/pab_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPlain10 = 0x0A000001;

Bytes Para() { return cdbytes::Paragraph(); }
Bytes Ref(uint16_t id) { return cdbytes::PabReference(id); }
Bytes Text(const std::string& text) { return cdbytes::Text(text, kPlain10); }
Bytes Empty() { return cdbytes::Text("", kPlain10); }
Bytes LineBreak() { return cdbytes::Text(std::string(1, '\0'), kPlain10); }
Bytes Def(const pabbytes::Pab& pab) {
    Bytes out = pabbytes::Native(pab);
    out.resize(pab.length);
    return out;
}

// The definition of a list at nesting n (1 outermost) outside tables:
// margins and their offsets all 1.25 + 0.25n inches, from the import's
// starting definition.
pabbytes::Pab ListDefinition(uint16_t id, int n, uint16_t flags, uint16_t flags2 = 0x0494) {
    const uint16_t twips = static_cast<uint16_t>((1.25 + 0.25 * n) * 1440);
    pabbytes::Pab pab;
    pab.id = id;
    pab.leftMargin = twips;
    pab.firstLineMargin = twips;
    pab.flags = flags;
    pab.flags2 = flags2;
    pab.leftOffset = static_cast<int16_t>(twips);
    pab.firstLineOffset = static_cast<int16_t>(twips);
    pab.rightPercent = 100;
    return pab;
}

class ListElementsTest : public BlockWalkFixture {
protected:
    // The list definitions of the import, in order.
    std::vector<Bytes> Definitions() const {
        std::vector<Bytes> out;
        for (const Bytes& record : Records())
            if (Get(record, 0) == 0xFF82) out.push_back(record);
        return out;
    }
    chunk_process_state* state() { return state_.get(); }
    html_import_context* context() { return context_.get(); }
};

TEST_F(ListElementsTest, ListOfTwoItemsHasOneDefinitionAndTwoParagraphs) {
    Import("<html><body>x<ul><li>a</li><li>b</li></ul>y</body></html>");
    // After the list (no definition before it to go back to): bullets off,
    // the left margin and both offsets back at one inch; the first-line
    // key the end writes is not one the parser reads.
    pabbytes::Pab after = ListDefinition(3, 1, 0x0000);
    after.leftMargin = 1440;
    after.leftOffset = 1440;
    after.firstLineOffset = 1440;
    ExpectRecords({Text("x"), LineBreak(), Def(ListDefinition(2, 1, 0x0500)), Para(), Ref(2), Text("a"), Para(), Ref(2),
                   Text("b"), Para(), Def(after), Ref(3), Empty(), Text("y")},
                  "two items");
    EXPECT_EQ(context()->list_depth, 0);
    EXPECT_EQ(item_->Modified, 1);
}

TEST_F(ListElementsTest, DefinitionInForceBeforeTheOutermostListComesBack) {
    Import("<html><body>x<p align=\"center\">intro</p><ul><li>a</li></ul>tail</body></html>");
    const std::vector<Bytes> records = Records();
    ASSERT_GE(records.size(), 4u);
    // The paragraph after the list names the p's definition again.
    const std::vector<Bytes> tail(records.end() - 4, records.end());
    const std::vector<Bytes> definitions = Definitions();
    ASSERT_EQ(definitions.size(), 2u);
    const uint16_t paragraphId = Get(definitions[0], 4);
    EXPECT_EQ(Get(definitions[0], 6), 3) << "centred";
    EXPECT_EQ(tail, (std::vector<Bytes>{Para(), Ref(paragraphId), Empty(), Text("tail")})) << Dump(records);
    EXPECT_EQ(state()->sink.current_pabdef.Pab.PABID, paragraphId);
}

struct KindCase {
    const char* page;
    size_t definition;  // which definition of the import is the list's
    uint16_t flags;     // Flags with the touched bit
    uint16_t flags2;
};

TEST_F(ListElementsTest, ListStyleSelectsTheListKind) {
    const KindCase cases[] = {
        {"<ul><li>a</li></ul>", 0, 0x0500, 0x0494},                                           // bullet
        {"<ol><li>a</li></ol>", 0, 0x1100, 0x0494},                                           // numbers
        {"<ol type=\"a\"><li>a</li></ol>", 0, 0x1100, 0x1C96},                                // letters
        {"<ol type=\"A\"><li>a</li></ol>", 0, 0x1100, 0x1C94},                                // capitals
        {"<ol type=\"i\"><li>a</li></ol>", 0, 0x1100, 0x1496},                                // roman
        {"<ol type=\"I\"><li>a</li></ol>", 0, 0x1100, 0x0C96},                                // capital roman
        {"<ol type=\"1\"><li>a</li></ol>", 0, 0x1100, 0x0494},
        {"<ol type=\"x\"><li>a</li></ol>", 0, 0x1100, 0x0494},                                // the ol row
        {"<ul type=\"A\"><li>a</li></ul>", 0, 0x0500, 0x0494},                                // ul: no numbers
        {"<ol><li type=\"a\">a</li></ol>", 1, 0x1100, 0x1C96},                                // the item's own
        {"<ol type=\"a\" style=\"list-style-type: upper-roman\"><li>a</li></ol>", 0, 0x1100, 0x0C96},  // style first
        {"<ul style=\"list-style-type: square\"><li>a</li></ul>", 0, 0x0500, 0x1494},
        {"<ul style=\"list-style: circle inside\"><li>a</li></ul>", 0, 0x0500, 0x0C94},
        {"<ol style=\"list-style-type: upper-roman\"><li>a</li></ol>", 0, 0x1100, 0x0C96},
        {"<ol style=\"list-style-type: lower-alpha\"><li>a</li></ol>", 0, 0x1100, 0x1C96},
        {"<ul style=\"list-style-type: _a_checked\"><li>a</li></ul>", 0, 0x0500, 0x0496},
        {"<ol style=\"list-style-type: none\"><li>a</li></ol>", 0, 0x0100, 0x0494},          // no marker
        {"<ul style=\"list-style: none\"><li>a</li></ul>", 0, 0x0100, 0x0494},
        {"<ul type=\"none\"><li>a</li></ul>", 0, 0x0100, 0x0494},
        {"<ul><li style=\"list-style-type: decimal\">a</li></ul>", 1, 0x1100, 0x0494},        // the item's own
        {"<ul><li type=\"square\">a</li></ul>", 1, 0x0500, 0x1494},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", 1, 0x0500, 0x0C94},                       // two deep: circle
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>", 2, 0x0500, 0x1494},   // three deep: square
        {"<ol><li>a<ol><li>b<ul><li>c<ul><li>d</li></ul></li></ul></li></ol></li></ol>", 3, 0x0500, 0x1494},
    };
    for (const KindCase& c : cases) {
        Import(std::string("<html><body>x") + c.page + "</body></html>");
        const std::vector<Bytes> definitions = Definitions();
        ASSERT_GT(definitions.size(), c.definition) << c.page << "\n" << Dump(Records());
        EXPECT_EQ(Get(definitions[c.definition], 62), c.flags) << c.page;
        EXPECT_EQ(Get(definitions[c.definition], 68), c.flags2) << c.page;
    }
}

TEST_F(ListElementsTest, ListSpacingFromItsStyle) {
    struct Spacing {
        const char* style;
        uint16_t above, below, line;
    };
    const Spacing cases[] = {
        {"margin-bottom:1em", 0, 2, 0},
        {"margin-bottom:0.5em", 0, 1, 0},
        {"margin-top:0.2in", 2, 0, 0},
        {"margin-top:0.05in", 1, 0, 0},
        {"margin-top:0", 0, 0, 0},
        {"line-height:2em", 0, 0, 2},
        {"line-height:0.2in", 0, 0, 1},
        {"line-height:0.3in", 0, 0, 2},
    };
    for (const Spacing& c : cases) {
        Import(std::string("<html><body>x<ul style=\"") + c.style + "\"><li>a</li></ul></body></html>");
        const std::vector<Bytes> definitions = Definitions();
        ASSERT_FALSE(definitions.empty()) << c.style;
        EXPECT_EQ(Get(definitions[0], 8), c.line) << c.style;
        EXPECT_EQ(Get(definitions[0], 10), c.above) << c.style;
        EXPECT_EQ(Get(definitions[0], 12), c.below) << c.style;
    }
}

TEST_F(ListElementsTest, ListOpeningACellTakesOverTheCellsEmptyParagraph) {
    Parse("<html><body><table><tr><td><ul><li>a</li><li>b</li></ul></td></tr></table></body></html>");
    ResetState();
    context()->table_depth = 1;
    Collect(cdbytes::TableCell(0, 0), 0xA4);
    pabbytes::Pab cell;
    cell.length = 92;
    cell.id = 7;
    cell.flags = 0x0186;
    record_storage* definition = Collect(Def(cell), 0xFF82);
    Collect(Ref(7), 0x83);
    Collect(Empty(), 0xFF85);
    state()->highest_pab_id = 7;

    html_node* list = Elements("ul")[0];
    EXPECT_EQ(ImportListStart(state(), context(), list), 0);
    // The list's definition (the cell's with the list's kind and indent)
    // right after the cell's, which stays for what follows the list; the
    // cell's paragraph names the list's; the first item adds nothing.
    pabbytes::Pab listed = cell;
    listed.id = 8;
    listed.flags = 0x0586;
    listed.leftMargin = 2160;  // 1.25 + 0.25 inches
    listed.firstLineMargin = 2160;
    listed.leftOffset = 720;   // 0.25 + 0.25 inside a table
    listed.firstLineOffset = 720;
    ExpectRecords({cdbytes::TableCell(0, 0), Def(cell), Def(listed), Ref(8), Empty()}, "taken over");
    EXPECT_EQ(context()->list_reused_paragraph, 1u);
    ASSERT_NE(definition->next, nullptr);
    EXPECT_EQ(context()->list_base[1], definition->next);
    EXPECT_EQ(context()->insert_after, definition->next);
    EXPECT_EQ(state()->sink.current_pabref.PABID, 8);
    EXPECT_EQ(ImportListItem(state(), context(), Elements("li")[0]), 0);
    EXPECT_EQ(context()->list_reused_paragraph, 0u);
    ExpectRecords({cdbytes::TableCell(0, 0), Def(cell), Def(listed), Ref(8), Empty()}, "the first item");
    EXPECT_EQ(context()->insert_after, definition->next->next->next) << "after the cell's empty text";
}

TEST_F(ListElementsTest, ListsNestedPastTheDepthTableShareItsLastEntry) {
    // 55 lists, one in each item of the one before.
    std::string page = "<html><body>x";
    for (int i = 0; i < 55; ++i) page += "<ul><li>a";
    for (int i = 0; i < 55; ++i) page += "</li></ul>";
    page += "y</body></html>";
    Import(page);
    EXPECT_EQ(context()->list_depth, 0);
    // The fields after the table are untouched.
    EXPECT_EQ(context()->list_reused_paragraph, 0u);
    EXPECT_EQ(context()->preserve_image_notes, 0u);
    EXPECT_EQ(context()->attachment_icon_image, 0u);
    EXPECT_EQ(context()->current_node, nullptr);
    EXPECT_EQ(context()->default_view_unid[0], '\0');
    const std::vector<Bytes> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), Text("y"));
}

TEST_F(ListElementsTest, ItemsReuseADefinitionThatSatisfiesTheirKind) {
    Import("<html><body>x<ul><li>a</li><li style=\"list-style-type: square\">b</li>"
           "<li style=\"list-style-type: square\">c</li><li style=\"list-style-type: disc\">d</li></ul></body></html>");
    const std::vector<Bytes> records = Records();
    // The list's, the first square item's; the second square item takes
    // that one, the disc item goes back to the list's own.
    pabbytes::Pab square = ListDefinition(3, 1, 0x0500, 0x1494);
    const std::vector<Bytes> expected = {
        Text("x"), LineBreak(), Def(ListDefinition(2, 1, 0x0500)), Para(), Ref(2), Text("a"),
        Def(square), Para(), Ref(3), Empty(), Text("b"),
        Para(), Ref(3), Empty(), Text("c"),
        Para(), Ref(2), Empty(), Text("d"),
        // Nothing before the list to go back to: its kind is dropped.
        Def(ListDefinition(4, 1, 0x0100))};
    EXPECT_EQ(records, expected) << Dump(records);
}

TEST_F(ListElementsTest, NothingAfterTheOutermostListStaysAListParagraph) {
    // No definition stands before these lists to go back to.
    struct Page {
        const char* html;
        bool paragraph;  // "b" has a paragraph of its own here (tables come later)
    };
    const Page pages[] = {
        {"<ol style=\"list-style-type: lower-alpha\"><li>a</li></ol><p>b</p>", true},
        {"<ol style=\"list-style-type: upper-roman\"><li>a</li></ol><div class=\"c\">b</div>", true},
        {"<ul><li>a</li></ul><h1>b</h1>", true},
        {"<ol style=\"list-style-type: lower-alpha\"><li>a</li></ol>b", true},
        {"<div class=\"c\"><ol><li>a</li></ol></div><p>b</p>", true},
        {"<ol><li>a</li></ol><table><tr><td>b</td></tr></table>", false},
    };
    for (const Page& page : pages) {
        Import(std::string("<html><body>") + page.html + "</body></html>");
        const std::vector<Bytes> records = Records();
        // The definition that the paragraph holding "b" names.
        uint16_t id = 0;
        for (const Bytes& record : records) {
            if (record.size() == 4 && record[0] == 0x83) id = Get(record, 2);
            if (record.size() == 9 && record[8] == 'b') break;
        }
        const Bytes* named = nullptr;
        for (const Bytes& record : records)
            if (Get(record, 0) == 0xFF82 && Get(record, 4) == id) named = &record;
        ASSERT_NE(named, nullptr) << page.html << "\n" << Dump(records);
        if (page.paragraph) {
            EXPECT_EQ(Get(*named, 62) & 0x1400, 0) << page.html << "\n" << Dump(records);
            EXPECT_EQ(Get(*named, 68) & 0x3802, 0) << page.html << "\n" << Dump(records);
        }
        // Nor is the definition in force, which the next block is made from.
        EXPECT_EQ(state()->sink.current_pabdef.Pab.Flags & 0x1400, 0) << page.html;
        EXPECT_EQ(state()->sink.current_pabdef.Pab.Flags2 & 0x3802, 0) << page.html;
    }
}

TEST_F(ListElementsTest, NullArgumentsAreRefused) {
    Parse("<html><body><ul><li>x</li></ul></body></html>");
    html_node* list = Elements("ul")[0];
    for (auto entry : {ImportListStart, ImportListItem, ImportListEnd}) {
        EXPECT_EQ(entry(nullptr, context(), list), 1028);
        EXPECT_EQ(entry(state(), nullptr, list), 1028);
        EXPECT_EQ(entry(state(), context(), nullptr), 1028);
    }
    EXPECT_TRUE(Records().empty());
}

}  // namespace
