// Target properties of the chunk: GetHTMLValue, GetTargetProperties, the
// one-attribute write (2422) and the property application (2437), on
// records written byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/target_properties.h"
#include "engine/target_types.h"
#include "generation/colour_tables.h"
#include "tests/support/attribute_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/target_property_bytes.h"

namespace {

using cdbytes::Bytes;
using attributebytes::Texts;

// Except for kUrlLinkType, these are record signatures: the tests search the output for them and
// hand some of them to the byte builders. A bracket pair, kBegin and kEnd, is built with the
// signature of what it wraps, as in Begin(kPreTable).
enum : WORD {
    kParagraph = 0x81,
    kPabReference = 0x83,
    kText = 0xFF85,
    kGraphic = 0x99,
    kBegin = 0xDD,
    kEnd = 0xDE,
    kPreTable = 0xFFFB,
    kTableCell = 0xA4,
    kIdName = 0xFF7A,
    kCellIdName = 0xFF7B,
    kAltText = 0xFFCA,
    kCaption = 0xFF76,
    kBorder = 0xFFFC,
    kFrame = 0xFFF2,
    kV4HotspotBegin = 0xFFAD,
    kV4HotspotEnd = 0xAE,
    kPositioning = 0x6B,
    kBackground = 0x63,
    kRule = 0xFFC9,
    kUrlLinkType = 7,  // hotspot type of a URL link
};

Bytes Graphic() { return cdbytes::Graphic(100, 50); }
// The hotspot data is "http" and two zero bytes, six in all. These tests need the link type and
// the brackets, not a usable address.
Bytes UrlBegin() { return cdbytes::HotspotBegin(kV4HotspotBegin, kUrlLinkType, 0, {'h', 't', 't', 'p', 0, 0}); }
Bytes UrlEnd() { return cdbytes::HotspotEnd(kV4HotspotEnd); }
// An image map area (0xFFF5): 32 fixed bytes, u16 shape at 8, u16 tab
// index at 10.
Bytes Area(uint16_t shape, uint16_t tabIndex) {
    // The offsets count from the start of the record, whose header takes four bytes, so the
    // payload holds 32 - 4 = 28 bytes and the field at 8 lands at payload[4]. One byte of each u16
    // is written and the high byte stays zero, so shape and tabIndex must be below 256.
    Bytes payload(28, 0);
    payload[8 - 4] = static_cast<uint8_t>(shape);
    payload[10 - 4] = static_cast<uint8_t>(tabIndex);
    return cdbytes::WordRecordClaiming(0xFFF5, 32, payload);
}
// Patches font bytes into a finished caption record. Byte 9 is left as the builder wrote it, and
// the caption text starts at 32, clear of the patched bytes. The colour argument lets a test give
// each caption a palette index it can recognise later.
Bytes Caption(const std::string& text, uint8_t fontColour) {
    Bytes out = attributebytes::Caption(text);
    out[8] = 1;            // face
    out[10] = fontColour;  // palette index
    out[11] = 10;          // points
    return out;
}

// Adds short calls for the reads and edits under test, and readers for the records that come out.
// A test stores a body together with a chunk definition, acts on chunk_, then inspects Output() or
// asks the chunk again.
class TargetPropertiesTest : public EditFixture {
protected:
    // The answer is taken as a std::string of its own, so a test may hold it across later calls on
    // the chunk. A null scope means that no scope is named.
    std::string Html(const char* attribute, const char* scope = nullptr) {
        return chunk_->GetHTMLValue(const_cast<char*>(attribute), const_cast<char*>(scope));
    }
    // An empty name asks for the whole list, written as Name='value' pairs. A name asks for that
    // one value without its quotes.
    std::string Properties(const char* type, const char* name = "") {
        return chunk_->GetTargetProperties(const_cast<char*>(type), const_cast<char*>(name));
    }
    // The target type travels in the first WORD and the property text in the first string
    // argument. SetHtml differs: it uses two WORDs and puts its value in the second string
    // argument, leaving the first null.
    WORD Apply(WORD type, const char* properties) {
        return chunk_->AlterRichText(ACTION_APPLY_TARGET_PROPERTIES, type, 0, 0, 0, const_cast<char*>(properties),
                                     nullptr, nullptr, nullptr);
    }
    WORD SetHtml(WORD attribute, WORD scope, const char* value) {
        return chunk_->AlterRichText(ACTION_SET_HTML_VALUE, attribute, scope, 0, 0, nullptr,
                                     const_cast<char*>(value), nullptr, nullptr);
    }
    // Keeps the order of the output, so index 0 is the first such record in the item. Tests with
    // several graphics or links rely on that.
    std::vector<Record> All(WORD signature) {
        std::vector<Record> out;
        for (const Record& record : Output())
            if (record.signature == signature) out.push_back(record);
        return out;
    }
    // The texts of an ID/NAME record in field order.
    static std::vector<std::string> Strings(const Record& record) {
        std::vector<std::string> out;
        // Six u16 lengths stand at offsets 4 to 14, and the strings follow one another from 26
        // without terminators. With "abc" and "k" the first takes bytes 26 to 28 and the second
        // byte 29. In these tests index 0 is the ID, 1 the class and 5 the name.
        size_t at = 26;
        for (size_t field = 0; field < 6; ++field) {
            const size_t size = Word(record, 4 + 2 * field);
            // A length that leads outside the record gives a marker text, so a malformed record
            // shows up as a failed comparison and not as a read past the vector.
            out.push_back(at + size <= record.bytes.size()
                              ? std::string(record.bytes.begin() + at, record.bytes.begin() + at + size)
                              : "<past the record>");
            // The offset moves on even after an overrun. Since it never goes back, the later
            // fields of that record are reported as past the record too.
            at += size;
        }
        return out;
    }
    static std::string TextAt(const Record& record, size_t offset, size_t size) {
        if (offset + size > record.bytes.size()) return "<past the record>";
        return std::string(record.bytes.begin() + offset, record.bytes.begin() + offset + size);
    }
    std::vector<Record> Before() { return Output(); }
    // Compares count, order, signatures and every byte, so a record that was rewritten with the
    // same signature still counts as a change.
    static bool Same(const std::vector<Record>& a, const std::vector<Record>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].signature != b[i].signature || a[i].bytes != b[i].bytes) return false;
        return true;
    }
};

// --- GetHTMLValue ---

TEST_F(TargetPropertiesTest, HtmlValueInLowerCaseAnswersTheId) {
    // The record has an ID, a class and a name, and the test asks for them in three different
    // spellings of case. The length is checked straight after the first call because it belongs to
    // the latest answer: "pic1" gives 4.
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::IdName({"pic1", "frame", "", "", "", "n"}),
               cdbytes::Text("b")},
              "Everything");
    EXPECT_EQ(Html("id"), "pic1");
    EXPECT_EQ(session_->return_text_length, 4);
    EXPECT_EQ(Html("Class"), "frame");
    EXPECT_EQ(Html("NAME"), "n");
    EXPECT_EQ(chunk_->last_error, 0);
}

TEST_F(TargetPropertiesTest, HtmlValueByScope) {
    StoreBody({cdbytes::PreTableBegin(1, 1), attributebytes::IdName({"table", "", "", "", "", ""}),
               cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
               attributebytes::IdName({"cell", "", "", "", "", ""}, kCellIdName), cdbytes::Text("x"),
               cdbytes::TableEnd(), cdbytes::Text("after")},
              "Everything");
    // The table's record comes first and the cell's record last. A named scope picks its own
    // record, whatever its case. With no scope, or with the unknown "rows", the last record in the
    // chunk answers, which here is the cell's.
    struct {
        const char* scope;
        const char* answer;
    } cases[] = {{"Cell", "cell"}, {"cell", "cell"}, {"Table", "table"}, {nullptr, "cell"}, {"rows", "cell"}};
    for (const auto& row : cases) EXPECT_EQ(Html("ID", row.scope), row.answer) << (row.scope ? row.scope : "none");
}

// An empty last string is the answer, not the text of an earlier record.
TEST_F(TargetPropertiesTest, HtmlValueOfAnEmptyLastStringIsEmpty) {
    // The second record has a class, so it is a real record whose ID happens to be empty. A reader
    // that skipped empty strings would answer "first" here.
    StoreBody({attributebytes::IdName({"first", "", "", "", "", ""}), cdbytes::Text("x"),
               attributebytes::IdName({"", "c", "", "", "", ""}), cdbytes::Text("y")},
              "Everything");
    EXPECT_EQ(Html("ID"), "");
    EXPECT_EQ(session_->return_text_length, 0);
}

TEST_F(TargetPropertiesTest, HtmlValueUnknownOrMissingAttributeAnswersNothing) {
    StoreBody({attributebytes::IdName({"x", "", "", "", "", ""}), cdbytes::Text("y")}, "Everything");
    // "IDENT" starts with "ID", and the record does hold the ID "x". A match on the prefix alone
    // would answer "x".
    EXPECT_EQ(Html("IDENT"), "");
    EXPECT_EQ(chunk_->GetHTMLValue(nullptr, nullptr), std::string());
    EXPECT_EQ(Html("other"), "");
}

// Strings that run past their record are not read.
TEST_F(TargetPropertiesTest, HtmlValueSkipsARecordWhoseStringsOverrun) {
    // The second record is 30 bytes long, which leaves four for text after the 26 fixed ones, yet
    // it claims an ID of 200. It is passed over, so the earlier "good" remains the last usable ID.
    StoreBody({attributebytes::IdName({"good", "", "", "", "", ""}), cdbytes::Text("x"),
               attributebytes::IdNameClaiming({200, 0, 0, 0, 0, 0}, 30, "abcd"), cdbytes::Text("y")},
              "Everything");
    EXPECT_EQ(Html("ID"), "good");
}

// --- GetTargetProperties ---

TEST_F(TargetPropertiesTest, GraphicPropertiesWholeAndOne) {
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("a cat"), Caption("Cap", 0),
               attributebytes::IdName({"g1", "wide", "", "", "", ""}), cdbytes::Text("b")},
              "Graphic 1");
    // The checks search for each pair instead of comparing the whole list, so neither the order of
    // the properties nor further ones matter.
    const std::string all = Properties("Graphic");
    EXPECT_NE(all.find("AltText='a cat'"), std::string::npos) << all;
    EXPECT_NE(all.find("Caption='Cap'"), std::string::npos) << all;
    EXPECT_NE(all.find("GraphicHTMLId='g1'"), std::string::npos) << all;
    EXPECT_NE(all.find("GraphicHTMLClass='wide'"), std::string::npos) << all;
    EXPECT_EQ(Properties("Graphic", "AltText"), "a cat");
    // The type name is matched without regard to case. An unknown property name, as in the next
    // check, gives an empty answer.
    EXPECT_EQ(Properties("graphic", "GraphicHTMLClass"), "wide");
    EXPECT_EQ(Properties("Graphic", "Missing"), "");
}

// A table answers from its pre-table record, its first begin and the
// ID/NAME inside its wrapper.
TEST_F(TargetPropertiesTest, TableIdNameInsideItsWrapper) {
    // The ID/NAME record stands between the wrapper's BEGIN and the pre-table record, so it comes
    // ahead of the table proper. The definition "Table 1" must still reach it, for the property
    // list and for the Table scope of GetHTMLValue alike.
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Begin(kPreTable),
               attributebytes::IdName({"t9", "", "", "", "", "tn"}), cdbytes::PreTableBegin(1, 1),
               cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("c"), cdbytes::TableEnd(),
               cdbytes::End(kPreTable), cdbytes::Paragraph(), cdbytes::Text("after")},
              "Table 1");
    EXPECT_EQ(Properties("Table", "TableHTMLId"), "t9");
    EXPECT_EQ(Properties("Table", "TableHTMLName"), "tn");
    EXPECT_EQ(Html("NAME", "Table"), "tn");
}

TEST_F(TargetPropertiesTest, FieldNameAndOverrunField) {
    StoreBody({cdbytes::Text("a"), targetbytes::Field("Subject", 3), cdbytes::Text("b")}, "Everything");
    EXPECT_EQ(Properties("Field", "Fieldname"), "Subject");
    // This field claims 4000 bytes that the record does not hold. The name comes back empty
    // instead of being read from whatever follows the record.
    StoreBody({cdbytes::Text("a"), targetbytes::Field("Subject", 0, 4000), cdbytes::Text("b")}, "Everything");
    EXPECT_EQ(Properties("Field", "Fieldname"), "");
}

TEST_F(TargetPropertiesTest, RuleWidthIsExtractedFromAll) {
    // The rule is built with 0x0004 and a width of 50, and its width is answered with a percent
    // sign, not as a bare number.
    StoreBody({cdbytes::Text("a"), attributebytes::Rule(0x0004, 50, 10, 0xFFFF, 0xFFFF), cdbytes::Text("b")},
              "Everything");
    EXPECT_EQ(Properties("HR", "Width"), "50%");
}

TEST_F(TargetPropertiesTest, SectionAnswersNothing) {
    // The ID/NAME record inside the brackets gives the reader something it could report, so the
    // empty answer comes from the type and not from an empty chunk.
    StoreBody({cdbytes::Begin(kV4HotspotBegin), attributebytes::IdName({"s1", "", "", "", "", ""}),
               cdbytes::End(kV4HotspotBegin), cdbytes::Text("b")},
              "Everything");
    EXPECT_EQ(Properties("Section"), "");
}

TEST_F(TargetPropertiesTest, UrlLinkTargetAndOverrunFrame) {
    StoreBody({UrlBegin(), targetbytes::Frame("main frame"), cdbytes::Text("t"), UrlEnd(), cdbytes::Text("b")},
              "Everything");
    // The frame is named "main frame" but the single value ends at the blank. AltText differs: "a
    // cat" comes back whole in the graphic test.
    EXPECT_EQ(Properties("URLLink", "Target"), "main");
    // The frame claims 300 characters and holds four. The whole list is requested here, so the
    // check also shows that no property with an empty or partial value is written.
    StoreBody({UrlBegin(), targetbytes::FrameClaiming(300, "main"), cdbytes::Text("t"), UrlEnd(), cdbytes::Text("b")},
              "Everything");
    EXPECT_EQ(Properties("URLLink"), "");
}

// The longest name wins: a GraphicHotspot asks for the areas, and the
// graphic's own records answer nothing.
TEST_F(TargetPropertiesTest, GraphicHotspotAnswersItsAreas) {
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("a cat"), Area(1, 3), cdbytes::Text("b")},
              "Everything");
    const std::string areas = Properties("GraphicHotspot");
    EXPECT_EQ(areas.find("AltText"), std::string::npos) << areas;
    // The 3 is the tab index that Area() wrote at offset 10. Reading it back proves that the area
    // record was used.
    EXPECT_EQ(Properties("GraphicHotspot", "TabIndex"), "3") << areas;
    // The same chunk does answer AltText for the plain type, so its absence above is due to the
    // type asked for and not to the records.
    EXPECT_NE(Properties("Graphic").find("AltText"), std::string::npos);
}

// Long strings stop at the return text: a property that does not fit is
// left out whole.
TEST_F(TargetPropertiesTest, LongAnswersStayInsideTheReturnText) {
    // Three strings of 30000 bytes ask for 90000 bytes and their names, which is more than the
    // return text takes. The alternate text must be there up to its closing quote, while the
    // caption must be missing even by name, so the cut falls between two properties.
    const std::string big(30000, 'q');
    StoreBody({Graphic(), attributebytes::IdName({big, "", "", "", "", ""}), cdbytes::Text("x"), Graphic(),
               attributebytes::AltText(big), cdbytes::Text("y"), Graphic(), Caption(big, 0), cdbytes::Text("z")},
              "Everything");
    const std::string all = Properties("Graphic");
    EXPECT_LT(all.size(), size_t(SESSION_RETURN_TEXT_SIZE));
    EXPECT_EQ(all.find("Caption="), std::string::npos);
    EXPECT_NE(all.find("AltText='" + big + "'"), std::string::npos);
}

// --- Action 2422 ---

TEST_F(TargetPropertiesTest, SetHtmlInPlaceAndGrown) {
    StoreBody({cdbytes::Text("a"), attributebytes::IdName({"abc", "k", "", "", "", ""}), cdbytes::Text("b")},
              "Everything");
    ASSERT_EQ(SetHtml(HTML_ATTRIBUTE_ID, HTML_SCOPE_NONE, "xyz"), NOERROR);
    std::vector<Record> ids = All(kIdName);
    ASSERT_EQ(ids.size(), 1u);
    // The new ID is as long as the old one, so the record keeps its length: 26 fixed bytes, three
    // for the ID and one for the class make 30.
    EXPECT_EQ(Word(ids[0], 2), 30);
    EXPECT_EQ(Strings(ids[0])[0], "xyz");
    ASSERT_EQ(SetHtml(HTML_ATTRIBUTE_ID, HTML_SCOPE_NONE, "wxyz1"), NOERROR);
    ids = All(kIdName);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(Word(ids[0], 2), 32);  // 26 + 5 + 1, rounded up to even
    EXPECT_EQ(Strings(ids[0])[0], "wxyz1");
    // The longer ID pushes the class from offset 29 to 31. Reading "k" back shows that the strings
    // behind the changed one moved with it.
    EXPECT_EQ(Strings(ids[0])[1], "k");
    ExpectStoredItemWalks();
}

// A value that would make the record longer than the codec converts fails
// the action and leaves the item.
TEST_F(TargetPropertiesTest, SetHtmlTooLongFailsAndKeepsTheItem) {
    StoreBody({cdbytes::Text("a"), attributebytes::IdName({"abc", "", "", "", "", ""}), cdbytes::Text("b")},
              "Everything");
    const std::vector<Record> before = Before();
    // The record would take 26 + 3 + 64370 = 64399 bytes. That still fits a 16-bit length, so the
    // failure tests the limit of the codec and not a wrapped WORD.
    const std::string value(64370, 'v');
    EXPECT_EQ(SetHtml(HTML_ATTRIBUTE_CLASS, HTML_SCOPE_NONE, value.c_str()), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Same(before, Output()));
}

// A cell-scope write gives the target cell one record and adds nothing
// elsewhere, no END either.
TEST_F(TargetPropertiesTest, SetHtmlCellScopeAddsOneRecordToTheCell) {
    // Column 2 covers two cells, (0,1) and (1,1), but the write is expected in the first of them.
    // The body has no BEGIN or END of its own, so a single END in the output would be one that the
    // write added.
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
               cdbytes::Text("c1"), cdbytes::TableCell(0, 1), cdbytes::Text("c2"), cdbytes::TableCell(1, 0),
               cdbytes::Text("c3"), cdbytes::TableCell(1, 1), cdbytes::Text("c4"), cdbytes::TableEnd(),
               cdbytes::Paragraph(), cdbytes::Text("after")},
              "Table 1; Column 2");
    ASSERT_EQ(SetHtml(HTML_ATTRIBUTE_CLASS, HTML_SCOPE_CELL, "hot"), NOERROR);
    const std::vector<Record> out = Output();
    size_t cells = 0, records = 0, ends = 0;
    // cells counts the cell records passed so far. A value of 2 at the ID/NAME record therefore
    // means that it follows the second cell and comes before the third.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].signature == kTableCell) ++cells;
        if (out[i].signature == kEnd) ++ends;
        if (out[i].signature != kCellIdName) continue;
        ++records;
        EXPECT_EQ(cells, 2u) << "in the second cell";
        EXPECT_EQ(Strings(out[i])[1], "hot");
    }
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(ends, 0u);
    ExpectStoredItemWalks();
    // The item reloads whole.
    TarvoRTItem reloaded(session_);
    // A second item object is connected to the same field of the note, so the checks below read
    // what was stored and not the state of the edited chunk.
    ASSERT_EQ(reloaded.ConnectBackend(note_, "Body", 0), NOERROR);
    TarvoRTChunk* all = reloaded.DefineChunk(const_cast<char*>("Everything"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all->GetHTMLValue(const_cast<char*>("CLASS"), const_cast<char*>("Cell"))), "hot");
    EXPECT_EQ(all->last_error, 0);
    EXPECT_EQ(all->extended_error, 0);
    // The caller owns the chunk it defined. It is deleted here, before the item it came from goes
    // out of scope.
    delete all;
}

// Table scope: a new table record with its own BEGIN/END; inside a wrapper
// the table had, no second END.
TEST_F(TargetPropertiesTest, SetHtmlTableScopeKeepsBracketsPaired) {
    const Bytes table[] = {cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("c"), cdbytes::TableEnd()};
    // Both rounds must end with as many ENDs as BEGINs. Without a wrapper the write has to bring a
    // whole pair. With one, the existing END already closes it, and another would upset the count.
    for (bool wrapped : {false, true}) {
        std::vector<Bytes> records = {cdbytes::Text("a"), cdbytes::Paragraph()};
        if (wrapped) records.push_back(cdbytes::Begin(kPreTable));
        records.push_back(cdbytes::PreTableBegin(1, 1));
        records.insert(records.end(), std::begin(table), std::end(table));
        if (wrapped) records.push_back(cdbytes::End(kPreTable));
        records.push_back(cdbytes::Paragraph());
        records.push_back(cdbytes::Text("after"));
        StoreBody(records, "Table 1");
        ASSERT_EQ(SetHtml(HTML_ATTRIBUTE_ID, HTML_SCOPE_TABLE, "t1"), NOERROR) << wrapped;
        const std::vector<WORD> signatures = Signatures();
        EXPECT_EQ(Count(signatures, kBegin), Count(signatures, kEnd)) << wrapped;
        EXPECT_EQ(Count(signatures, kIdName), 1u) << wrapped;
        ExpectStoredItemWalks();
        // The chunk was defined as the table alone. It is deleted before the pointer is
        // overwritten, and the new one stays in chunk_ for the fixture to hold, so the ID is
        // looked up from a fresh reading of the whole item.
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
        EXPECT_EQ(Html("ID", "Table"), "t1") << wrapped;
    }
}

// --- Action 2437 ---

// A border before the reference is the paragraph's: a second application
// changes it and adds none.
TEST_F(TargetPropertiesTest, ParagraphBorderIsAddedOnce) {
    // Both paragraphs use the same definition, number 1, through references of their own. Borders
    // are counted per paragraph: one when the chunk is the first paragraph, two when it is
    // everything.
    struct {
        const char* definition;
        size_t paragraphs;
    } cases[] = {{"Paragraph 1", 1}, {"Everything", 2}};
    for (const auto& row : cases) {
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("x"), cdbytes::Paragraph(),
                   cdbytes::PabReference(1), cdbytes::Text("y")},
                  row.definition);
        ASSERT_EQ(Apply(TARGETTYPE_PARAGRAPH, "BorderThicknessTop=4"), NOERROR);
        std::vector<Record> borders = All(kBorder);
        ASSERT_EQ(borders.size(), row.paragraphs) << row.definition;
        EXPECT_EQ(borders[0].bytes.size(), 60u);
        EXPECT_EQ(Word(borders[0], 26), 12);
        EXPECT_EQ(Word(borders[0], 10), 4);
        // The second application must find the borders that the first one wrote. If it missed
        // them, the count would double, for instance from 1 to 2 for "Paragraph 1". Offset 10
        // holds the top thickness, so it has to go from 4 to 6 in each border.
        ASSERT_EQ(Apply(TARGETTYPE_PARAGRAPH, "BorderThicknessTop=6"), NOERROR);
        borders = All(kBorder);
        ASSERT_EQ(borders.size(), row.paragraphs) << row.definition;
        for (const Record& border : borders) EXPECT_EQ(Word(border, 10), 6) << row.definition;
        ExpectStoredItemWalks();
    }
}

TEST_F(TargetPropertiesTest, AltTextIsRebuilt) {
    // The length is 12 fixed bytes plus the text: 12 + 3 = 15 for "dog". It stays odd here, unlike
    // the ID/NAME record, which is rounded up. An empty value keeps the record with no text
    // instead of removing it.
    struct {
        std::string text;
        WORD length;
    } cases[] = {{"dog", 15},
                 {"", 12},
                 // Longer than the session's text buffers: not cut.
                 {std::string(5000, 'w'), 5012}};
    for (const auto& row : cases) {
        const std::string properties = "AltText=" + row.text;
        // The body is stored afresh for each row, so each starts from "a cat" and not from the
        // text of the row before.
        StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("a cat"), cdbytes::Text("b")}, "Graphic 1");
        ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, properties.c_str()), NOERROR) << row.length;
        const std::vector<Record> alt = All(kAltText);
        ASSERT_EQ(alt.size(), 1u) << row.length;
        EXPECT_EQ(Word(alt[0], 2), row.length);
        EXPECT_EQ(Word(alt[0], 4), row.text.size());
        EXPECT_EQ(TextAt(alt[0], 12, row.text.size()), row.text);
        ExpectStoredItemWalks();
    }
}

TEST_F(TargetPropertiesTest, CaptionTextAndPosition) {
    StoreBody({cdbytes::Text("a"), Graphic(), Caption("Cap", 0), cdbytes::Text("b")}, "Graphic 1");
    // The values have no quotes, so the caption must stop at the blank before the next property
    // name: "New", not "New CaptionPosition=Center". Byte 6 holds the position, 1 for Center and 0
    // for Bottom.
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "Caption=New CaptionPosition=Center"), NOERROR);
    std::vector<Record> captions = All(kCaption);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(TextAt(captions[0], 32, 3), "New");
    EXPECT_EQ(captions[0].bytes[6], 1);
    // The position alone is named this time, and the text set before must survive the rebuild.
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "CaptionPosition=Bottom"), NOERROR);
    captions = All(kCaption);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(TextAt(captions[0], 32, 3), "New");
    EXPECT_EQ(captions[0].bytes[6], 0);
}

TEST_F(TargetPropertiesTest, GraphicWithoutAltTextIsWrapped) {
    StoreBody({cdbytes::Text("a"), Graphic(), cdbytes::Text("b")}, "Graphic 1");
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "AltText=pic"), NOERROR);
    const std::vector<WORD> s = Signatures();
    size_t at = 0;
    while (at < s.size() && s[at] != kBegin) ++at;
    // Guards the reads up to at + 3. It also fails when no BEGIN was found, since at then equals
    // the size.
    ASSERT_LE(at + 4, s.size());
    EXPECT_EQ(s[at + 1], kGraphic);
    EXPECT_EQ(s[at + 2], kAltText);
    EXPECT_EQ(s[at + 3], kEnd);
    ExpectStoredItemWalks();
}

TEST_F(TargetPropertiesTest, GraphicIdNameKeepsOtherStrings) {
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::IdName({"i", "", "", "", "", ""}), cdbytes::Text("b")},
              "Graphic 1");
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "GraphicHTMLClass=c"), NOERROR);
    const std::vector<Record> ids = All(kIdName);
    ASSERT_EQ(ids.size(), 1u);
    // 26 fixed bytes, one for the old ID and one for the new class make 28. The ID was not named
    // in the properties and must be carried over.
    EXPECT_EQ(Word(ids[0], 2), 28);
    EXPECT_EQ(Strings(ids[0])[0], "i");
    EXPECT_EQ(Strings(ids[0])[1], "c");
}

// Each graphic of a definition naming several gets the properties.
TEST_F(TargetPropertiesTest, EveryGraphicOfTheDefinitionIsChanged) {
    // The first two graphics have an alternate text and a caption to rebuild, and the third has
    // neither. Three of each afterwards means that two were changed in place and one was added.
    // The ID/NAME and border records are new for all three graphics.
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("one"), Caption("c1", 2), cdbytes::Text("b"),
               Graphic(), attributebytes::AltText("two"), Caption("c2", 4), cdbytes::Text("c"), Graphic(),
               cdbytes::Text("d")},
              "Graphic *");
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "AltText=new Caption=cap GraphicHTMLID=g BorderStyle=Solid"), NOERROR);
    const std::vector<Record> alt = All(kAltText);
    ASSERT_EQ(alt.size(), 3u);
    for (const Record& record : alt) EXPECT_EQ(TextAt(record, 12, 3), "new");
    const std::vector<Record> captions = All(kCaption);
    ASSERT_EQ(captions.size(), 3u);
    for (const Record& record : captions) EXPECT_EQ(TextAt(record, 32, 3), "cap");
    EXPECT_EQ(All(kIdName).size(), 3u);
    EXPECT_EQ(All(kBorder).size(), 3u);
    ExpectStoredItemWalks();
}

// The caption colour comes from each caption's own font when the font text
// names none.
TEST_F(TargetPropertiesTest, CaptionColourStartsClearForEachCaption) {
    StoreBody({cdbytes::Text("a"), Graphic(), Caption("c1", 2), cdbytes::Text("b"), Graphic(), Caption("c2", 4),
               cdbytes::Text("c")},
              "Graphic *");
    // Two words without a colour name: no colour part.
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "CaptionFont='+Bold 12pt'"), NOERROR);
    const std::vector<Record> captions = All(kCaption);
    ASSERT_EQ(captions.size(), 2u);
    // The two captions carry different palette indexes. If the colour worked out for the first
    // were kept, the second would show the RGB of index 2 instead of 4. The mask leaves the top
    // byte out of the comparison.
    const uint8_t palette[] = {2, 4};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Word(captions[i], 12), 1);
        EXPECT_EQ(captions[i].bytes[10], palette[i]);
        EXPECT_EQ(targetbytes::Dword(captions[i].bytes, 14) & 0xFFFFFF, RGB_TABLE[palette[i]] & 0xFFFFFF) << i;
    }
}

// A new caption at the close takes nothing from the closing record.
TEST_F(TargetPropertiesTest, NewCaptionHeaderIsZero) {
    // The closing text consists of 40 bytes of 0x7F, so header bytes copied from it would be
    // non-zero and visible. Bytes 8 to 17 are left out of the check because the font and colour
    // are kept there.
    StoreBody({cdbytes::Text("a"), Graphic(), cdbytes::Text(std::string(40, '\x7f'))}, "Graphic 1");
    ASSERT_EQ(Apply(TARGETTYPE_GRAPHIC, "Caption=cap"), NOERROR);
    const std::vector<Record> captions = All(kCaption);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].bytes[7], 0);
    for (size_t i = 18; i < 32; ++i) EXPECT_EQ(captions[0].bytes[i], 0) << i;
    EXPECT_EQ(TextAt(captions[0], 32, 3), "cap");
}

TEST_F(TargetPropertiesTest, ApplyTooLongFailsAndKeepsTheItem) {
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("x"), cdbytes::Text("b")}, "Graphic 1");
    const std::vector<Record> before = Before();
    // 12 + 64380 gives 64392, again below the 16-bit limit. The first half fails while rebuilding
    // an existing record, the second while adding a new one, and neither may leave a partly
    // changed item.
    const std::string properties = "AltText=" + std::string(64380, 'v');
    EXPECT_EQ(Apply(TARGETTYPE_GRAPHIC, properties.c_str()), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Same(before, Output()));
    // The close too: a graphic without alternate text.
    StoreBody({cdbytes::Text("a"), Graphic(), cdbytes::Text("b")}, "Graphic 1");
    const std::vector<Record> plain = Before();
    EXPECT_EQ(Apply(TARGETTYPE_GRAPHIC, properties.c_str()), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Same(plain, Output()));
}

// A record written ahead of the current one that fails fails the action,
// though the current record's copy would succeed.
TEST_F(TargetPropertiesTest, FailingNewLinkIdNameFailsTheAction) {
    StoreBody({cdbytes::Text("a"), UrlBegin(), cdbytes::Text("t"), UrlEnd(), cdbytes::Text("b")}, "Everything");
    const std::vector<Record> before = Before();
    // The link has no ID/NAME record, so a new one goes in just ahead of the hotspot's end. The
    // end record is then copied without trouble, and the status of that copy must not replace the
    // failure of the write before it.
    const std::string properties = "Class=" + std::string(64380, 'k');
    EXPECT_EQ(Apply(TARGETTYPE_URLLINK, properties.c_str()), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Same(before, Output()));
}

// Records whose strings run past them are copied as they are (a graphic
// still gets its wrapper).
TEST_F(TargetPropertiesTest, OverrunRecordsArePassedOver) {
    const Bytes overrunIdName = attributebytes::IdNameClaiming({200, 0, 0, 0, 0, 0}, 30, "abcd");
    struct {
        std::vector<Bytes> records;
        WORD type;
        const char* properties;
        WORD overrun;
    } cases[] = {
        {{cdbytes::Text("a"), Graphic(), overrunIdName, cdbytes::Text("b")},
         TARGETTYPE_GRAPHIC,
         "GraphicHTMLID=x",
         kIdName},
        {{cdbytes::Text("a"), overrunIdName, cdbytes::Text("b")}, TARGETTYPE_LAYER, "LayerHTMLID=x", kIdName},
        {{cdbytes::Text("a"), overrunIdName, cdbytes::Text("b")}, TARGETTYPE_HR, "HRHTMLID=x", kIdName},
        {{cdbytes::Text("a"), UrlBegin(), targetbytes::FrameClaiming(300, "main"), cdbytes::Text("t"), UrlEnd(),
          cdbytes::Text("b")},
         TARGETTYPE_URLLINK,
         "Target=other",
         kFrame},
    };
    // Only records with the overrunning signature are compared, because a graphic may gain
    // brackets around it. An equal list also shows that no second record of that kind was added
    // beside the damaged one.
    for (const auto& row : cases) {
        StoreBody(row.records, "Everything");
        const std::vector<Record> before = All(row.overrun);
        ASSERT_EQ(Apply(row.type, row.properties), NOERROR) << row.properties;
        EXPECT_TRUE(Same(before, All(row.overrun))) << row.properties;
    }
    StoreBody({cdbytes::Text("a"), overrunIdName, cdbytes::Text("b")}, "Everything");
    const std::vector<Record> before = Before();
    // The write reports success although nothing could be changed: the overrunning record is left
    // alone, and no new one is made in its place.
    ASSERT_EQ(SetHtml(HTML_ATTRIBUTE_ID, HTML_SCOPE_NONE, "new"), NOERROR);
    EXPECT_TRUE(Same(before, Output()));
}

TEST_F(TargetPropertiesTest, LayerSchemeAndRepeat) {
    // Scheme starts at 1 and repeat at 0, so those values mean that the text was not accepted.
    // "FIXED" matches whatever its case, but "fixedly" does not match. For the repeat, "centered"
    // is accepted as 6 and "Tile" as 4, while "tiled" leaves the 0.
    struct {
        const char* properties;
        uint8_t scheme;
        uint8_t repeat;
    } cases[] = {{"Scheme=FIXED", 3, 0},         {"Scheme=fixedly", 1, 0},           {"BackgroundRepeat=centered", 1, 6},
                 {"BackgroundRepeat=tiled", 1, 0}, {"BackgroundRepeat=Tile", 1, 4}};
    for (const auto& row : cases) {
        StoreBody({cdbytes::Text("a"), cdbytes::Begin(0x6C), targetbytes::Positioning(1, 0, 10, 20),
                   targetbytes::BoxSize(100, 50), cdbytes::Begin(kBackground), targetbytes::Background(0),
                   cdbytes::End(kBackground), cdbytes::Text("in"), cdbytes::End(0x6C), cdbytes::Text("b")},
                  "Everything");
        ASSERT_EQ(Apply(TARGETTYPE_LAYER, row.properties), NOERROR) << row.properties;
        const std::vector<Record> positions = All(kPositioning);
        ASSERT_EQ(positions.size(), 1u);
        // These records have a two-byte header, so the first field is at offset 2 and not at 4 as
        // in the ID/NAME and caption records.
        EXPECT_EQ(positions[0].bytes[2], row.scheme) << row.properties;
        const std::vector<Record> backgrounds = All(kBackground);
        ASSERT_EQ(backgrounds.size(), 1u);
        EXPECT_EQ(backgrounds[0].bytes[2], row.repeat) << row.properties;
    }
}

TEST_F(TargetPropertiesTest, UrlLinkGetsAFrame) {
    StoreBody({cdbytes::Text("a"), UrlBegin(), cdbytes::Text("t"), UrlEnd(), cdbytes::Text("b")}, "Everything");
    ASSERT_EQ(Apply(TARGETTYPE_URLLINK, "Target=frame1"), NOERROR);
    const std::vector<WORD> s = Signatures();
    const std::vector<Record> frames = All(kFrame);
    ASSERT_EQ(frames.size(), 1u);
    // 12 fixed bytes plus the six of "frame1" make 18, and the text length is stored at offset 4.
    // The new record must follow the hotspot's begin directly, and it must be readable through
    // GetTargetProperties.
    EXPECT_EQ(Word(frames[0], 2), 18);
    EXPECT_EQ(Word(frames[0], 4), 6);
    size_t at = 0;
    while (at < s.size() && s[at] != kV4HotspotBegin) ++at;
    ASSERT_LT(at + 1, s.size());
    EXPECT_EQ(s[at + 1], kFrame);
    EXPECT_EQ(Properties("URLLink", "Target"), "frame1");
    ExpectStoredItemWalks();
}

TEST_F(TargetPropertiesTest, UrlLinkIdNameRebuiltOrAdded) {
    StoreBody({UrlBegin(), attributebytes::IdName({"l", "", "", "", "", ""}), cdbytes::Text("t"), UrlEnd(),
               cdbytes::Text("b"), UrlBegin(), cdbytes::Text("u"), UrlEnd(), cdbytes::Text("c")},
              "Everything");
    ASSERT_EQ(Apply(TARGETTYPE_URLLINK, "Class=k"), NOERROR);
    const std::vector<Record> out = Output();
    // Positions are collected instead of records, because the test is about where the new record
    // goes. The first link has its record rebuilt and keeps the ID "l". The second link has none,
    // so one is inserted immediately before its end, which makes ids[1] + 1 equal to ends[1].
    std::vector<size_t> ids, ends;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].signature == kIdName) ids.push_back(i);
        if (out[i].signature == kV4HotspotEnd) ends.push_back(i);
    }
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(Strings(out[ids[0]])[0], "l");
    EXPECT_EQ(Strings(out[ids[0]])[1], "k");
    EXPECT_EQ(ids[1] + 1, ends[1]);
    EXPECT_EQ(Strings(out[ids[1]])[1], "k");
    ExpectStoredItemWalks();
}

TEST_F(TargetPropertiesTest, OtherTargetTypesChangeNothing) {
    StoreBody({cdbytes::Text("a"), Graphic(), attributebytes::AltText("a cat"), cdbytes::Text("b")}, "Everything");
    const std::vector<Record> before = Before();
    // The property names a text that the graphic in the chunk does have, so applying it without
    // regard to the target type would turn "a cat" into "dog".
    ASSERT_EQ(Apply(TARGETTYPE_TABLE, "AltText=dog"), NOERROR);
    EXPECT_TRUE(Same(before, Output()));
}

// A Section's close adds nothing.
TEST_F(TargetPropertiesTest, SectionCloseAddsNothing) {
    StoreBody({cdbytes::Text("a"), Graphic(), cdbytes::Text("b")}, "Everything");
    const std::vector<Record> before = Before();
    // For a graphic target these four properties would add records, as the test with several
    // graphics shows. Under the Section type the same text must leave every byte alone and still
    // report success.
    ASSERT_EQ(Apply(TARGETTYPE_SECTION, "AltText=dog Caption=c GraphicHTMLID=x BorderStyle=Solid"), NOERROR);
    EXPECT_TRUE(Same(before, Output()));
}

// --- Round trips: what 2437 applies, GetTargetProperties reads back ---

TEST_F(TargetPropertiesTest, AppliedPropertiesReadBack) {
    // Each row applies all its values in one call and then reads them one by one, so a property
    // that overwrote another would be noticed. The graphic starts without any of its records and
    // the link with a frame to replace.
    struct {
        std::vector<Bytes> records;
        const char* definition;
        WORD type;
        const char* typeName;
        std::vector<std::pair<const char*, const char*>> values;
    } cases[] = {
        {{cdbytes::Text("a"), Graphic(), cdbytes::Text("b")},
         "Graphic 1",
         TARGETTYPE_GRAPHIC,
         "Graphic",
         {{"AltText", "pic"}, {"Caption", "cap"}, {"GraphicHTMLId", "g1"}, {"GraphicHTMLClass", "c1"},
          {"GraphicHTMLStyle", "s1"}, {"GraphicHTMLTitle", "t1"}, {"GraphicHTMLName", "n1"}}},
        {{cdbytes::Text("a"), cdbytes::Begin(0x6C), targetbytes::Positioning(1, 0, 10, 20),
          targetbytes::BoxSize(100, 50), cdbytes::Text("in"), cdbytes::End(0x6C), cdbytes::Text("b")},
         "Everything",
         TARGETTYPE_LAYER,
         "Layer",
         {{"Top", "15px"},
          {"Left", "7px"},
          {"Scheme", "relative"},
          {"ZIndex", "4"},
          {"BrowserLeftOffset", "3"},
          {"LayerHTMLClass", "lc"},
          {"LayerHTMLName", "ln"}}},
        {{cdbytes::Text("a"), attributebytes::Rule(0, 1440, 10, 0xFFFF, 0xFFFF), cdbytes::Text("b")},
         "Everything",
         TARGETTYPE_HR,
         "HR",
         {{"FitToWindow", "Yes"}, {"No3DShadow", "Yes"}}},
        {{cdbytes::Text("a"), UrlBegin(), targetbytes::Frame("old"), cdbytes::Text("t"), UrlEnd(), cdbytes::Text("b")},
         "Everything",
         TARGETTYPE_URLLINK,
         "URLLink",
         {{"Target", "newframe"}}},
    };
    for (const auto& row : cases) {
        StoreBody(row.records, row.definition);
        std::string properties;
        // The values hold no blanks, so a blank between the pairs is enough and no quotes are
        // needed. A value with a blank would have to be quoted, as the caption font is above.
        for (const auto& pair : row.values) properties += std::string(pair.first) + "=" + pair.second + " ";
        ASSERT_EQ(Apply(row.type, properties.c_str()), NOERROR) << properties;
        // The complete list goes into the failure message only. The comparison asks for each
        // property by its name.
        const std::string all = Properties(row.typeName);
        for (const auto& pair : row.values)
            EXPECT_EQ(Properties(row.typeName, pair.first), pair.second) << row.typeName << ": " << all;
        ExpectStoredItemWalks();
    }
}

}  // namespace
