// Whole renderings through GenerateHTML: the base font of the document, the
// font style mappings the item keeps, and lists in fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/item_internal.h"
#include "core/session.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"

namespace {

using cdbytes::Bytes;
using cdbytes::Paragraph;
using cdbytes::PabReference;
using cdbytes::Text;

constexpr uint32_t kLarge = 0x0C000001;     // face 1, 12 points
constexpr uint32_t kLargeRed = 0x0C020001;  // the same in palette colour 2

Bytes ListDefinition(uint16_t id, uint16_t flags, uint16_t flags2) {
    Bytes b = cdbytes::PabDefinition(id);
    b[62] = static_cast<uint8_t>(flags);
    b[63] = static_cast<uint8_t>(flags >> 8);
    b[68] = static_cast<uint8_t>(flags2);
    b[69] = static_cast<uint8_t>(flags2 >> 8);
    return b;
}

class DocumentFrame : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const char* properties) { return Rendered(format, properties); }
    int Mappings() const {
        int count = 0;
        for (const style_mapping* m = item_->internal->style_mappings[1]; m; m = m->next) ++count;
        return count;
    }
};

// Most of the text is in 12 points: the body rule says so, that text needs
// no span of its own and the rest states its size.
TEST_F(DocumentFrame, BaseFontBecomesTheBodyRule) {
    StoreBody({Text("large text", kLarge), Paragraph(), Text("small")}, "Everything");
    const std::string out = Render("xhtml", "");
    EXPECT_NE(out.find("<style type=\"text/css\">body {font-size: 12pt; }</style></head>"), std::string::npos) << out;
    EXPECT_NE(out.find("<body text='#000000' bgcolor='#ffffff'>large text<br /><span style=\"font-size: 10pt; \">"
                       "small</span>"),
              std::string::npos)
        << out;
}

TEST_F(DocumentFrame, BaseFontColourGivesTheBodyText) {
    StoreBody({Text("red text", kLargeRed), Paragraph(), Text("b")}, "Everything");
    const std::string out = Render("HTML", "");
    EXPECT_NE(out.find("<body text='#ff0000' bgcolor='#ffffff'>red text"), std::string::npos) << out;
}

// Every font of the text gets one mapping with its declarations against the
// base font; a second rendering adds none.
TEST_F(DocumentFrame, FontsGetStyleMappingsOnce) {
    StoreBody({Text("aaaa"), Text("b", kLargeRed), Text("c", kLargeRed), Text("dddd")}, "Everything");
    Render("xhtml", "");
    const style_mapping* large = item_->GetStyleMappingByFontID(kLargeRed, 1);
    ASSERT_NE(large, nullptr);
    const std::string declarations = large->style_name;
    EXPECT_NE(declarations.find("font-size: 12pt; "), std::string::npos) << declarations;
    EXPECT_NE(declarations.find("color: "), std::string::npos) << declarations;
    const style_mapping* plain = item_->GetStyleMappingByFontID(cdbytes::kDefaultFont, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->style_name, "");
    EXPECT_EQ(Mappings(), 2);
    Render("HTML", "");
    EXPECT_EQ(Mappings(), 2);
}

// A fragment has no style sheet, but its lists are lists.
TEST_F(DocumentFrame, FragmentsKeepTheirLists) {
    StoreBody({ListDefinition(2, 0x1000, 0x1800), PabReference(2), Text("one"), Paragraph(), PabReference(2),
               Text("two")},
              "Everything");
    EXPECT_EQ(Render("xhtml", "Generation=Fragment"),
              "<ol style=\"list-style-type: upper-alpha; margin-top: 0; margin-bottom: 0; \"><li>one</li>"
              "<li>two</li></ol>");
}

// More list definitions than the list registry holds: the last ones are
// still lists.
TEST_F(DocumentFrame, ManyListsStayLists) {
    std::vector<Bytes> body;
    for (uint16_t id = 1; id <= 120; ++id) body.push_back(ListDefinition(id, 0x1000, 0));
    body.push_back(PabReference(120));
    body.push_back(Text("last"));
    StoreBody(body, "Everything");
    const std::string out = Render("xhtml", "");
    EXPECT_NE(out.find("<ol class=\"pabid120\"><li>last</li></ol>"), std::string::npos) << out;
}

}  // namespace
