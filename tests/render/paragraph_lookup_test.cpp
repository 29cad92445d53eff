// The paragraph definition and named style in force at a paragraph: the
// index made once per rendering answers as a walk back over the records
// would (latest before the position, by id), past the 254 entries the
// engine's lists keep, and a rule or a table under StandardFontTags= finds
// the definition as the paragraph writer does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "render/generation_context.h"
#include "render/paragraph_index.h"
#include "render/paragraphs.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/property_bytes.h"
#include "tests/support/render_records.h"

namespace {

using cdbytes::Bytes;
using cdbytes::PabReference;
using cdbytes::Text;

constexpr uint16_t kLeft = 0, kRight = 1, kCentre = 3;

Bytes Definition(uint16_t id, uint16_t justify) {
    Bytes record = cdbytes::PabDefinition(id);
    record[6] = static_cast<uint8_t>(justify);
    record[7] = 0;
    return record;
}

// count definitions of the ids 1..count, every one left-aligned but those
// of the ids given as centred or right-aligned.
std::vector<Bytes> Definitions(uint16_t count, uint16_t centred, uint16_t right) {
    std::vector<Bytes> records;
    for (uint16_t id = 1; id <= count; ++id)
        records.push_back(Definition(id, id == centred ? kCentre : id == right ? kRight : kLeft));
    return records;
}

class ParagraphLookup : public ChunkOnNoteFixture {};

// A rule takes the alignment of its paragraph, and a table under
// StandardFontTags= its division, wherever the paragraph's definition
// stands among the item's definitions.
TEST_F(ParagraphLookup, RulesAndTablesFollowTheDefinitionInForce) {
    const struct {
        uint16_t definitions;
        uint16_t id;
        const char* rule;
        const char* table;
    } cases[] = {
        {3, 2, " align='center'", "<div align='center'><table"},
        {3, 3, " align='right'", "<div align='right'><table"},
        {3, 1, " align='left'", "<br /><table"},
        {300, 260, " align='center'", "<div align='center'><table"},
        {300, 299, " align='right'", "<div align='right'><table"},
        {300, 254, " align='left'", "<br /><table"},
    };
    for (const auto& c : cases) {
        const uint16_t centred = c.id == 1 || c.id == 254 ? 0 : c.id == 3 || c.id == 299 ? 0 : c.id;
        const uint16_t right = c.id == 3 || c.id == 299 ? c.id : 0;
        std::vector<Bytes> body = Definitions(c.definitions, centred, right);
        const std::vector<Bytes> rest = {PabReference(c.id), Text("x"), cdbytes::HorizontalRule(),
                                         PabReference(c.id), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
                                         Text("cell"), cdbytes::TableEnd()};
        body.insert(body.end(), rest.begin(), rest.end());
        StoreBody(body, "Everything");
        const std::string label = std::to_string(c.definitions) + " definitions, id " + std::to_string(c.id);
        const std::string html = Rendered("xhtml", "Generation=Fragment");
        const size_t rule = html.find("<hr");
        ASSERT_NE(rule, std::string::npos) << label << "\n" << html;
        EXPECT_EQ(html.substr(rule, html.find('>', rule) - rule).find(c.rule) != std::string::npos, true)
            << label << "\n" << html;
        const std::string fonts = Rendered("xhtml", "Generation=Fragment StandardFontTags=Yes");
        EXPECT_NE(fonts.find(c.table), std::string::npos) << label << "\n" << fonts;
    }
}

// Every paragraph of a long item with 300 definitions and a style name is
// written with its own definition's alignment: the latest definition of
// its id before it, never one after it.
TEST_F(ParagraphLookup, LatestDefinitionBeforeEachParagraphWins) {
    std::vector<Bytes> body = Definitions(300, 0, 0);
    body.push_back(propbytes::StyleName(7, "Heading"));
    body.push_back(PabReference(280));
    body.push_back(Text("first"));
    body.push_back(Definition(280, kCentre));  // redefined: the later paragraph takes it
    body.push_back(PabReference(280));
    body.push_back(Text("second"));
    body.push_back(PabReference(7));
    body.push_back(Text("third"));
    body.push_back(Definition(7, kRight));  // after the last reference of its id: unused
    StoreBody(body, "Everything");
    EXPECT_EQ(Rendered("xhtml", "Generation=Fragment"),
              "<div class=\"pabid280\">first</div><div align='center' class=\"pabid280\">second</div>"
              "<div class=\"pabid7\">third</div>");
}

// The index over a record list, against the answers worked out from it.
TEST(ParagraphIndex, AnswersTheLatestRecordOfTheIdBeforeThePosition) {
    renderbytes::Rendering r;
    Bytes shortDefinition = {0x82, 0xFF, 4, 0};  // too short for its id
    r.SetRecords({Definition(1, kLeft), propbytes::StyleName(1, "One"), Definition(2, kLeft), shortDefinition,
                  PabReference(1), Definition(1, kCentre), propbytes::StyleName(1, "Uno"), PabReference(1),
                  PabReference(3)});
    html_generation_context* context = r.context();
    EXPECT_FALSE(HaveParagraphIndex(context));
    BuildParagraphIndex(context, r.Node(0));
    ASSERT_TRUE(HaveParagraphIndex(context));
    const struct {
        size_t at;
        uint16_t id;
        int definition;  // node index, -1 none
        DWORD definitionOrdinal;
        int style;
        DWORD styleOrdinal;
    } cases[] = {
        {0, 1, -1, 0, -1, 0}, {1, 1, 0, 1, -1, 0}, {4, 1, 0, 1, 1, 1}, {4, 2, 2, 2, -1, 0},
        {7, 1, 5, 4, 6, 2},   {8, 1, 5, 4, 6, 2},  {8, 3, -1, 0, -1, 0}, {8, 2, 2, 2, -1, 0},
    };
    for (const auto& c : cases) {
        const std::string label = "at " + std::to_string(c.at) + " id " + std::to_string(c.id);
        DWORD ordinal = 99;
        const record_storage* definition = IndexedDefinitionBefore(context, r.Node(c.at), c.id, &ordinal);
        EXPECT_EQ(definition, c.definition < 0 ? nullptr : r.Node(c.definition)) << label;
        EXPECT_EQ(ordinal, c.definitionOrdinal) << label;
        EXPECT_EQ(definition, ParagraphDefinitionBefore(r.Node(c.at), c.id)) << label;
        const record_storage* style = IndexedStyleNameBefore(context, r.Node(c.at), c.id, &ordinal);
        EXPECT_EQ(style, c.style < 0 ? nullptr : r.Node(c.style)) << label;
        EXPECT_EQ(ordinal, c.styleOrdinal) << label;
    }
    FreeParagraphIndex(context);
    EXPECT_FALSE(HaveParagraphIndex(context));
    EXPECT_EQ(IndexedDefinitionBefore(context, r.Node(8), 1, nullptr), nullptr);
}

}  // namespace
