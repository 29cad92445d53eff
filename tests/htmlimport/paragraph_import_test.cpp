// Paragraphs, headings and lists of a page imported as memory text through
// the chunk's AppendHTML into a blank item: the item's records after its
// own blank paragraph, compared byte by byte with records written from the
// layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/pab_bytes.h"
#include "tests/support/record_dump.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPlain10 = 0x0A000001;
constexpr uint32_t kBold20 = 0x14000101;

Bytes Para() { return cdbytes::Paragraph(); }
Bytes Ref(uint16_t id) { return cdbytes::PabReference(id); }
Bytes Text(const std::string& text, uint32_t font = kPlain10) { return cdbytes::Text(text, font); }
Bytes Empty(uint32_t font = kPlain10) { return cdbytes::Text("", font); }
Bytes LineBreak() { return cdbytes::Text(std::string(1, '\0'), kPlain10); }
Bytes Def(const pabbytes::Pab& pab) {
    Bytes out = pabbytes::Native(pab);
    out.resize(pab.length);
    return out;
}

// A p's definition made from the import's starting one: spacing above
// doubled, margins one inch in both forms, the right margin at 100 percent.
pabbytes::Pab Paragraph(uint16_t id) {
    pabbytes::Pab pab;
    pab.id = id;
    pab.above = 2;
    pab.flags2 = 0x0094;
    pab.leftOffset = 1440;
    pab.firstLineOffset = 1440;
    pab.rightPercent = 100;
    return pab;
}

class ParagraphImportTest : public EditFixture {
protected:
    // The page imported into a blank item; the records after the item's own.
    std::vector<Bytes> Imported(const char* page) {
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("")}, "Everything");
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("IN"), const_cast<char*>(page), const_cast<char*>("")), 0)
            << page;
        std::vector<Bytes> out;
        const std::vector<Record> records = Output();
        for (size_t i = 3; i < records.size(); ++i) out.push_back(records[i].bytes);
        return out;
    }
    static std::string Dump(const std::vector<Bytes>& records) { return DumpRecords(records); }
};

TEST_F(ParagraphImportTest, HeadingParagraphsAndAListReachTheItem) {
    // The list starts from the p's definition, the one in force before it,
    // which comes back after the list.
    pabbytes::Pab list = Paragraph(3);
    list.leftMargin = 2160;  // 1.25 + 0.25 inches
    list.firstLineMargin = 2160;
    list.leftOffset = 2160;
    list.firstLineOffset = 2160;
    list.flags = 0x0500;
    const std::vector<Bytes> expected = {
        Para(), Ref(1), Empty(kBold20), Text("Title", kBold20),
        Para(), Def(Paragraph(2)), Ref(2), Empty(), Text("one"),
        LineBreak(), Def(list), Para(), Ref(3), Text("a"), Para(), Ref(3), Text("b"),
        Para(), Def(Paragraph(4)), Ref(4), Empty(), Text("two"), LineBreak(), Text("three")};
    const std::vector<Bytes> got =
        Imported("<html><body><h1>Title</h1><p>one</p><ul><li>a</li><li>b</li></ul><p>two<br>three</p></body></html>");
    EXPECT_EQ(got, expected) << "got:\n" << Dump(got) << "expected:\n" << Dump(expected);
    // Stored, every record fits its value.
    EXPECT_EQ(item_->Save(), 0);
    ExpectStoredItemWalks();
}

TEST_F(ParagraphImportTest, NestedListsAndTheirEndsReachTheItem) {
    const std::vector<Bytes> got = Imported(
        "<html><body><p>intro</p><ol><li>one<ul><li>inner</li></ul>more</li><li>two</li></ol>tail</body></html>");
    // Kinds in order of the definitions: the p's, the numbered list, the
    // inner circle list (two deep), the enclosing ol's numbers again where
    // its item goes on after the inner list (flags cut to 0xF801 and
    // 0xC7FD), and nothing more: after the outer list the p's definition is
    // in force.
    std::vector<uint16_t> flags, flags2;
    for (const Bytes& record : got)
        if (record.size() >= 70 && record[0] == 0x82 && record[1] == 0xFF) {
            flags.push_back(static_cast<uint16_t>(record[62] | record[63] << 8));
            flags2.push_back(static_cast<uint16_t>(record[68] | record[69] << 8));
        }
    EXPECT_EQ(flags, (std::vector<uint16_t>{0x0100, 0x1100, 0x0500, 0x1000})) << Dump(got);
    EXPECT_EQ(flags2, (std::vector<uint16_t>{0x0094, 0x0094, 0x0894, 0x0094})) << Dump(got);
    ASSERT_GE(got.size(), 4u);
    const std::vector<Bytes> tail(got.end() - 4, got.end());
    EXPECT_EQ(tail, (std::vector<Bytes>{Para(), Ref(2), Empty(), Text("tail")})) << Dump(got);
}

}  // namespace
