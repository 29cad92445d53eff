// Paragraph references: hidden paragraphs, paragraph elements and list
// items.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/status.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/paragraphs.h"
#include "render/tag_stack.h"
#include "tests/render/head_records.h"

namespace {

using headrecords::Bytes;
using headrecords::Definition;
using headrecords::PabHide;
using headrecords::Paragraph;
using headrecords::RecordList;
using headrecords::Reference;
using headrecords::StyleName;
using headrecords::Text;

// A list definition with its second flag word (list style, direction).
Bytes ListDefinition(uint16_t id, uint16_t flags, uint16_t flags2) {
    // The word goes in low byte first, so 0x1802 is stored as 02 18. The margin is fixed at 1440,
    // one inch, which makes two of these definitions equally deep unless Indented sets them apart.
    Bytes b = Definition(id, 1440, flags);
    b[68] = static_cast<uint8_t>(flags2);
    b[69] = static_cast<uint8_t>(flags2 >> 8);
    return b;
}

// The list indent (word 72) of a definition.
Bytes Indented(Bytes b, uint16_t indent) {
    // Overwrites two bytes in place, so the definition must be long enough to hold them. The word
    // counts only when the second flag word has 0x0004, as in the list indent case of NestedLists.
    b[72] = static_cast<uint8_t>(indent);
    b[73] = static_cast<uint8_t>(indent >> 8);
    return b;
}

// Text record in a font of the given attributes (0x04 underline), colour
// and size.
Bytes LookText(const std::string& text, uint8_t attributes, uint8_t colour, uint8_t size = 10) {
    // The font takes bytes 4 to 7: face, attributes, colour and size. The default size of 10 is
    // that of base_font, so a text that changes nothing else gets no font size in its style.
    Bytes b = Text(text, colour);
    b[5] = attributes;
    b[7] = size;
    return b;
}

// A URL hotspot (0xFFAD: word header, type 11, flags, data length, the URL
// and its NUL) and its end (0xAE).
Bytes LinkBegin(const std::string& url) {
    // The fixed part is 16 bytes, and the data length at byte 12 counts the NUL. Only its low byte
    // is filled in, so a URL may have at most 254 characters. The record length at byte 2 stays 0
    // until the URL is in: 17 characters give 18 bytes of data and a record of 34.
    Bytes b = {0xAD, 0xFF, 0, 0, 11, 0, 0, 0, 0x08, 0x10, 0, 0, static_cast<uint8_t>(url.size() + 1), 0, 0, 0};
    b.insert(b.end(), url.begin(), url.end());
    b.push_back(0);
    headrecords::Put16(b, 2, static_cast<uint16_t>(b.size()));
    return b;
}
Bytes LinkEnd() { return {0xAE, 2}; }

// Drives ProcessParagraphReference over hand-made record lists, without a note or an item. The
// context carries open elements, a pending break and the options from one reference to the next,
// so the table tests call Reset for every case, before they set its options.
class ParagraphsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { FreeXMLStacks(context_.get()); }
    void Reset() {
        // The stacks are released through the context, so this has to happen before the context is
        // replaced. On the first call, from SetUp, there is none yet.
        if (context_) FreeXMLStacks(context_.get());
        context_.reset(new html_generation_context());
        context_->flavour = FLAVOUR_XHTML;
        context_->base_font = 0x0A000001;  // the font of headrecords::Text, as the head sets it
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
    }
    // Renders the records as the stream writer would: references through
    // the writer, text as its bare characters, then every open element closed.
    std::string Render(RecordList& records) {
        context_->current_record = records.first();
        context_->last_record = records.last();
        // A pass ahead of the walk enters each definition whose flag word at byte 62 has 0x1000
        // (numbered) or 0x0400 (bulleted). The word is put together from two bytes, so a
        // definition in these lists must be at least 64 bytes long.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i]->signature == 0xFF82 && (records[i]->data[62] | records[i]->data[63] << 8) & 0x1400)
                AddToOrderedList(context_.get(), records[i]);
        while (context_->current_record) {
            record_storage* node = context_->current_record;
            if (node->signature == 0x83) {
                // The writer moves current_record on by itself, hence the continue past the step
                // at the end of the loop. For a hidden paragraph it moves over the text too;
                // nothing else keeps that text out, as this loop writes every text record it
                // meets. On a failure the loop stops and status_ keeps the error.
                status_ = ProcessParagraphReference(context_.get());
                if (status_ != NOERROR) break;
                continue;
            }
            // The break is held back until text follows, and the writer may use it up first: with
            // two paragraphs, the second div starts without a line break. Inside a large paragraph
            // none is noted.
            if (node->signature == 0x81 && !context_->large_paragraph_open) context_->pending_break = 1;
            if (node->signature == 0xFF85) {
                if (context_->pending_break) AppendOutputString(context_.get(), "<br />");
                context_->pending_break = 0;
                // Text starts at byte 8, after the 4-byte header and the 4-byte font, and is
                // written by length.
                AppendOutput(context_.get(), reinterpret_cast<const char*>(node->data) + 8, node->length - 8);
            }
            context_->current_record = node->next;
        }
        // Runs after a failure as well, so the elements are closed whichever way the loop ended.
        PopXMLStack(context_.get(), 0, "*", 1, 0, 0, 0, 0);
        return std::string(context_->buffer, context_->buffer_used);
    }

    std::unique_ptr<html_generation_context> context_;
    // Status of the last reference processed. Reset does not clear it.
    STATUS status_ = NOERROR;
    char buffer_[16384];
};

// The second argument of Definition is the left margin in 1440ths of an inch, so 2880 becomes
// 2.00in when styles go inline; the fifth is the justification, 3 centred and 1 right. A
// definition counts only if it stands before the reference: the centred one after it is ignored,
// and the class is still made from the id. A reference too short for an id opens nothing.
TEST_F(ParagraphsTest, ParagraphElements) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options1;
        DWORD options2;
        DWORD options4;
        const char* expected;
    } cases[] = {
        {"div with class", {Definition(1, 2880), Reference(1), Text("a")}, 0, 0, 0, "<div class=\"pabid1\">a</div>"},
        {"two paragraphs", {Definition(1), Reference(1), Text("a"), Paragraph(), Reference(1), Text("b")}, 0, 0, 0,
         "<div class=\"pabid1\">a</div><div class=\"pabid1\">b</div>"},
        {"centred", {Definition(1, 1440, 0, 0, 3), Reference(1), Text("a")}, 0, 0, 0,
         "<div align='center' class=\"pabid1\">a</div>"},
        {"right", {Definition(1, 1440, 0, 0, 1), Reference(1), Text("a")}, 0, 0, 0,
         "<div align='right' class=\"pabid1\">a</div>"},
        {"p tags", {Definition(1), Reference(1), Text("a")}, 0, 0, OPT4_USE_P_TAGS, "<p class=\"pabid1\">a</p>"},
        {"no class", {Definition(1), Reference(1), Text("a")}, 0, 0, OPT4_SUPPRESS_DIV_INFO | OPT4_ALLOW_EMPTY_DIVS,
         "<div>a</div>"},
        // AllowEmptyDivs=No: a paragraph with no style, alignment or class
        // opens nothing; after another such paragraph it starts a line.
        {"empty divs not allowed",
         {Definition(1), Reference(1), Text("a"), Paragraph(), Reference(1), Text("b")}, 0, 0,
         OPT4_SUPPRESS_DIV_INFO, "a<br />b"},
        {"empty divs not allowed, after a div",
         {Definition(1), Definition(2, 1440, 0, 0, 3), Reference(2), Text("a"), Paragraph(), Reference(1),
          Text("b")},
         0, 0, OPT4_SUPPRESS_DIV_INFO, "<div align='center'>a</div>b"},
        {"empty divs not allowed, with a class", {Definition(1), Reference(1), Text("a")}, 0, 0, 0,
         "<div class=\"pabid1\">a</div>"},
        // An empty first paragraph leaves no trace; one that ends in a
        // paragraph record stays.
        {"empty first paragraph", {Definition(1), Reference(1), Reference(1), Text("b")}, 0, 0,
         OPT4_SUPPRESS_DIV_INFO | OPT4_ALLOW_EMPTY_DIVS, "<div>b</div>"},
        {"empty first paragraph ended", {Definition(1), Reference(1), Paragraph(), Reference(1), Text("b")}, 0, 0,
         OPT4_SUPPRESS_DIV_INFO | OPT4_ALLOW_EMPTY_DIVS, "<div></div><div>b</div>"},
        {"inline style", {Definition(1, 2880), Reference(1), Text("a")}, 0, OPT2_MOVE_STYLES_INLINE, 0,
         "<div style=\"margin-left: 2.00in; \" class=\"pabid1\">a</div>"},
        {"standard font tags, left", {Definition(1), Reference(1), Text("a")}, OPT1_STANDARD_FONT_TAGS, 0, 0,
         "<br />a"},
        {"standard font tags, centred", {Definition(1, 1440, 0, 0, 3), Reference(1), Text("a")},
         OPT1_STANDARD_FONT_TAGS, 0, 0, "<div align='center'>a</div>"},
        {"no definition", {Reference(7), Text("a")}, 0, 0, 0, "<div class=\"pabid7\">a</div>"},
        {"definition after the reference", {Reference(1), Definition(1, 1440, 0, 0, 3), Text("a")}, 0, 0, 0,
         "<div class=\"pabid1\">a</div>"},
        {"short reference", {Bytes{0x83, 2}, Text("a")}, 0, 0, 0, "a"},
    };
    for (const auto& c : cases) {
        Reset();
        RecordList records(c.records);
        context_->options1 = c.options1;
        context_->options2 = c.options2;
        context_->options4 = c.options4;
        EXPECT_EQ(Render(records), c.expected) << c.name;
        EXPECT_EQ(status_, NOERROR) << c.name;
    }
}

// Each reference to the open list starts an item, even one without text. In the second flag word
// 0x1802 gives type a, 0x1800 A, 0x1002 i and 0x0802 I; with none of these bits the type is 1. An
// item's style is what its first non-empty text has different from the base font, so size 12
// against 10 gives just a font size. With OPT1_STANDARD_FONT_TAGS items get no style.
TEST_F(ParagraphsTest, Lists) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options1;
        const char* expected;
    } cases[] = {
        {"one numbered list",
         {Definition(2, 1440, 0x1000), Reference(2), Text("a"), Paragraph(), Reference(2), Text("b")}, 0,
         "<ol class=\"pabid2\"><li>a</li><li>b</li></ol>"},
        {"empty item",
         {Definition(2, 1440, 0x1000), Reference(2), Text("a"), Reference(2), Reference(2), Text("b")}, 0,
         "<ol class=\"pabid2\"><li>a</li><li></li><li>b</li></ol>"},
        {"bulleted then paragraph",
         {Definition(3, 1440, 0x0400), Definition(1), Reference(3), Text("a"), Reference(1), Text("b")}, 0,
         "<ul class=\"pabid3\"><li>a</li></ul><div class=\"pabid1\">b</div>"},
        {"paragraph then list",
         {Definition(3, 1440, 0x0400), Definition(1), Reference(1), Text("a"), Reference(3), Text("b")}, 0,
         "<div class=\"pabid1\">a</div><ul class=\"pabid3\"><li>b</li></ul>"},
        {"one list after another",
         {Definition(2, 1440, 0x1000), Definition(3, 1440, 0x0400), Reference(2), Text("a"), Reference(3),
          Text("b")},
         0, "<ol class=\"pabid2\"><li>a</li></ol><ul class=\"pabid3\"><li>b</li></ul>"},
        {"standard font tags", {Definition(2, 1440, 0x1000), Reference(2), Text("a")}, OPT1_STANDARD_FONT_TAGS,
         "<ol type=\"1\"><li>a</li></ol>"},
        {"standard font tags, lower alpha", {ListDefinition(2, 0x1000, 0x1802), Reference(2), Text("a")},
         OPT1_STANDARD_FONT_TAGS, "<ol type=\"a\"><li>a</li></ol>"},
        {"standard font tags, upper alpha", {ListDefinition(2, 0x1000, 0x1800), Reference(2), Text("a")},
         OPT1_STANDARD_FONT_TAGS, "<ol type=\"A\"><li>a</li></ol>"},
        {"standard font tags, lower roman", {ListDefinition(2, 0x1000, 0x1002), Reference(2), Text("a")},
         OPT1_STANDARD_FONT_TAGS, "<ol type=\"i\"><li>a</li></ol>"},
        {"standard font tags, upper roman", {ListDefinition(2, 0x1000, 0x0802), Reference(2), Text("a")},
         OPT1_STANDARD_FONT_TAGS, "<ol type=\"I\"><li>a</li></ol>"},
        // The item takes the font of its paragraph's first text.
        {"item in red", {Definition(2, 1440, 0x1000), Reference(2), Text(""), Text("a", 2), Paragraph()}, 0,
         "<ol class=\"pabid2\"><li style=\"color: rgb(255,0,0); \">a</li></ol>"},
        {"item in the base font", {Definition(2, 1440, 0x1000), Reference(2), Text("a", 0)}, 0,
         "<ol class=\"pabid2\"><li>a</li></ol>"},
        // A link's underline and colour are the link's, not the item's;
        // the rest of its look is the item's as for any text.
        {"item starting with a link",
         {Definition(3, 1440, 0x0400), Reference(3), LinkBegin("http://h.example/"), LookText("a", 0x04, 4),
          LinkEnd(), Text(" b")},
         0, "<ul class=\"pabid3\"><li>a b</li></ul>"},
        {"item starting with a larger link",
         {Definition(3, 1440, 0x0400), Reference(3), LinkBegin("http://h.example/"), LookText("a", 0x04, 4, 12),
          LinkEnd(), Text(" b")},
         0, "<ul class=\"pabid3\"><li style=\"font-size: 12pt; \">a b</li></ul>"},
        {"item starting with underlined text",
         {Definition(3, 1440, 0x0400), Reference(3), LookText("a", 0x04, 0), Text(" b")}, 0,
         "<ul class=\"pabid3\"><li style=\"text-decoration: underline; \">a b</li></ul>"},
        {"item with a link after its first text",
         {Definition(3, 1440, 0x0400), Reference(3), LookText("a", 0x04, 2), LinkBegin("http://h.example/"),
          LookText("b", 0x04, 4), LinkEnd()},
         0, "<ul class=\"pabid3\"><li style=\"color: rgb(255,0,0); text-decoration: underline; \">ab</li></ul>"},
        {"no font tags' styles", {Definition(2, 1440, 0x1000), Reference(2), Text("a", 2)},
         OPT1_STANDARD_FONT_TAGS, "<ol type=\"1\"><li>a</li></ol>"},
        {"standard font tags, circle bullets", {ListDefinition(2, 0x0400, 0x0800), Reference(2), Text("a")},
         OPT1_STANDARD_FONT_TAGS, "<ul><li>a</li></ul>"},
    };
    for (const auto& c : cases) {
        Reset();
        RecordList records(c.records);
        context_->options1 = c.options1;
        EXPECT_EQ(Render(records), c.expected) << c.name;
    }
}

// A list indented further than the open one nests in its item and takes
// its indent against it; the outer list goes on after it.
TEST_F(ParagraphsTest, NestedLists) {
    // Three cases share these records, so their outputs differ by the options alone. The inner
    // list is 2880 - 1440 = 1440 deeper, one inch, which the class output splits into 0.12in of
    // padding and 0.88in of margin. Item a stays open around the inner list; the last reference to
    // 2 closes that list and goes on in the outer one with d.
    const std::vector<Bytes> nested = {Definition(2, 1440, 0x1000), Definition(3, 2880, 0x0400), Reference(2),
                                       Text("a"), Paragraph(), Reference(3), Text("b"), Paragraph(), Reference(3),
                                       Text("c"), Paragraph(), Reference(2), Text("d")};
    // In the list indent case both margins are 1440 and would make the lists equally deep. Flag
    // 0x0004 brings in word 72 instead, and 1440 - 720 is half an inch: 0.12in of padding plus
    // 0.38in of margin. A plain paragraph after a nested list closes both levels.
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options1;
        DWORD options2;
        const char* expected;
    } cases[] = {
        {"classes", nested, 0, 0,
         "<ol class=\"pabid2\"><li>a<ul class=\"pabid3\" style=\"padding-left: 0.12in; margin-left: 0.88in; \">"
         "<li>b</li><li>c</li></ul></li><li>d</li></ol>"},
        {"inline styles", nested, 0, OPT2_MOVE_STYLES_INLINE,
         "<ol style=\"list-style-type: decimal; margin-top: 0; margin-bottom: 0; \"><li>a<ul style=\"padding-left: "
         "0.12in; margin-left: 1.00in; list-style-type: disc; margin-top: 0; margin-bottom: 0; \"><li>b</li>"
         "<li>c</li></ul></li><li>d</li></ol>"},
        {"standard font tags", nested, OPT1_STANDARD_FONT_TAGS, 0,
         "<ol type=\"1\"><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ol>"},
        // The list indent of word 72 decides when the definitions say so.
        {"by list indent",
         {Indented(ListDefinition(2, 0x1000, 0x0004), 720), Indented(ListDefinition(3, 0x0400, 0x0004), 1440),
          Reference(2), Text("a"), Paragraph(), Reference(3), Text("b")},
         0, 0,
         "<ol class=\"pabid2\"><li>a<ul class=\"pabid3\" style=\"padding-left: 0.12in; margin-left: 0.38in; \">"
         "<li>b</li></ul></li></ol>"},
        // A list no deeper than the open one follows it.
        {"same depth",
         {Definition(2, 2880, 0x1000), Definition(3, 2880, 0x0400), Reference(2), Text("a"), Paragraph(),
          Reference(3), Text("b")},
         0, 0, "<ol class=\"pabid2\"><li>a</li></ol><ul class=\"pabid3\"><li>b</li></ul>"},
        {"paragraph after a nested list",
         {Definition(2, 1440, 0x1000), Definition(3, 2880, 0x0400), Definition(1), Reference(2), Text("a"),
          Paragraph(), Reference(3), Text("b"), Paragraph(), Reference(1), Text("c")},
         0, 0,
         "<ol class=\"pabid2\"><li>a<ul class=\"pabid3\" style=\"padding-left: 0.12in; margin-left: 0.88in; \">"
         "<li>b</li></ul></li></ol><div class=\"pabid1\">c</div>"},
    };
    for (const auto& c : cases) {
        Reset();
        RecordList records(c.records);
        context_->options1 = c.options1;
        context_->options2 = c.options2;
        EXPECT_EQ(Render(records), c.expected) << c.name;
        EXPECT_EQ(status_, NOERROR) << c.name;
    }
}

// With OPT2_RESPECT_HIDDEN_FORMULAS, flag 0x10 hides when reading, 0x40 only with
// OPT3_PREVIEW_MODE and 0x8000 in this web output, while 0x800 leaves it to the formula of the
// PabHide record with the same id. The result 1 hides; 0, a text, a record cut to 12 bytes and a
// record for id 2 leave the paragraph shown. Hiding lasts until the next reference, or to the end
// of the list if there is none, which gives an empty output.
TEST_F(ParagraphsTest, HiddenParagraphs) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options2;
        DWORD options3;
        const char* expected;
    } cases[] = {
        {"hidden from reading",
         {Definition(1, 1440, 0x10), Definition(2), Reference(1), Text("a"), Paragraph(), Reference(2), Text("b")},
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, "<div class=\"pabid2\">b</div>"},
        {"hidden flags not respected",
         {Definition(1, 1440, 0x10), Reference(1), Text("a")}, 0, 0, "<div class=\"pabid1\">a</div>"},
        {"hidden in preview only, reading",
         {Definition(1, 1440, 0x40), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS, 0,
         "<div class=\"pabid1\">a</div>"},
        {"hidden in preview only, preview",
         {Definition(1, 1440, 0x40), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS, OPT3_PREVIEW_MODE,
         ""},
        {"hidden from the web",
         {Definition(1, 1440, 0x8000), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS, 0, ""},
        {"hide-when 1",
         {Definition(1, 1440, 0x800), PabHide(1, "1"), Definition(2), Reference(1), Text("a"), Reference(2),
          Text("b")},
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, "<div class=\"pabid2\">b</div>"},
        {"hide-when 0",
         {Definition(1, 1440, 0x800), PabHide(1, "0"), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS, 0,
         "<div class=\"pabid1\">a</div>"},
        {"hide-when of text",
         {Definition(1, 1440, 0x800), PabHide(1, "\"x\""), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS,
         0, "<div class=\"pabid1\">a</div>"},
        // A record that ends before its formula hides nothing.
        {"short hide-when record",
         {Definition(1, 1440, 0x800), PabHide(1, "1", 12), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS,
         0, "<div class=\"pabid1\">a</div>"},
        {"hide-when record of another paragraph",
         {Definition(1, 1440, 0x800), PabHide(2, "1"), Reference(1), Text("a")}, OPT2_RESPECT_HIDDEN_FORMULAS, 0,
         "<div class=\"pabid1\">a</div>"},
    };
    for (const auto& c : cases) {
        Reset();
        RecordList records(c.records);
        context_->options2 = c.options2;
        context_->options3 = c.options3;
        EXPECT_EQ(Render(records), c.expected) << c.name;
        EXPECT_EQ(status_, NOERROR) << c.name;
    }
}

// The formula names an unknown function and lacks its closing bracket. The error has to come back
// from the writer instead of counting as hidden or shown; Render stops there, before it reaches
// the text.
TEST_F(ParagraphsTest, FailingHideWhenEndsTheWalk) {
    RecordList records({Definition(1, 1440, 0x800), PabHide(1, "@NoSuchFunction(1"), Reference(1), Text("a")});
    context_->options2 = OPT2_RESPECT_HIDDEN_FORMULAS;
    Render(records);
    EXPECT_NE(status_, NOERROR);
}

TEST_F(ParagraphsTest, InsideLargeParagraphNothingIsWritten) {
    RecordList records({Definition(1), Reference(1), Text("a")});
    // Set after Reset has made the context and before the walk. The reference then opens no
    // element, and the letter in the output comes from the text step of Render.
    context_->large_paragraph_open = 1;
    EXPECT_EQ(Render(records), "a");
}

// More definitions than the prepass lists hold: the last paragraphs keep
// their definition, so their alignment and hide flags still count.
TEST_F(ParagraphsTest, LastOfManyDefinitionsIsFound) {
    std::vector<Bytes> bytes;
    // Every definition is centred and only 299 has the hide flag 0x10. The expected output needs
    // both late definitions: the first text is missing because of the flag of 299, and the div is
    // centred because of the justification of 300.
    for (uint16_t id = 1; id <= 300; ++id) bytes.push_back(Definition(id, 1440, id == 299 ? 0x10 : 0, 0, 3));
    bytes.push_back(Reference(299));
    bytes.push_back(Text("hidden"));
    bytes.push_back(Reference(300));
    bytes.push_back(Text("shown"));
    RecordList records(bytes);
    // The prepass keeps the first 255 definitions.
    context_->pabdefs[0] = nullptr;
    // Node i - 1 goes into slot i, as slot 0 stays empty. Ids 299 and 300 do not fit in, so their
    // definitions have to be found among the records themselves.
    for (WORD i = 1; i < GENERATION_RECORD_LISTS; ++i) context_->pabdefs[i] = records[i - 1];
    context_->pabdef_count = GENERATION_RECORD_LISTS - 1;
    context_->options2 = OPT2_RESPECT_HIDDEN_FORMULAS;
    EXPECT_EQ(Render(records), "<div align='center' class=\"pabid300\">shown</div>");
}

TEST_F(ParagraphsTest, StyleNames) {
    RecordList records({StyleName(1, "Heading"), StyleName(2, "Body", 9), Reference(1), Reference(2), Reference(3)});
    DWORD length = 0;
    const char* name = ParagraphStyleNameBefore(records[2], 1, &length);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name, length), "Heading");
    // A record that ends before its name names nothing.
    EXPECT_EQ(ParagraphStyleNameBefore(records[3], 2, &length), nullptr);
    // The 7 left by the successful lookup must not survive a failed one.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ParagraphStyleNameBefore(records[4], 3, &length), nullptr);
    // The prepass's entry of the named style is the one in force.
    context_->stylenames[1] = records[0];
    context_->stylenames[2] = records[1];
    context_->stylename_count = 3;
    context_->current_record = records[2];
    context_->last_record = records[2];
    ASSERT_EQ(ProcessParagraphReference(context_.get()), NOERROR);
    EXPECT_EQ(context_->current_stylename, 1);
    context_->current_record = records[4];
    context_->last_record = records[4];
    ASSERT_EQ(ProcessParagraphReference(context_.get()), NOERROR);
    // Id 3 has no name record, so the index 1 set by the reference before must go back to 0, or
    // the old name would stay in force.
    EXPECT_EQ(context_->current_stylename, 0);
}

// All three mappings carry the searched name, so the flags decide. A match needs 0x1, which
// byFormat lacks, and must not have 0x4, which rules out the first one although it has 0x1 as
// well; the search goes on past both to the third. The name is compared whole, so its first 4
// letters find nothing.
TEST_F(ParagraphsTest, StyleMappingSearch) {
    style_mapping passed = {};
    style_mapping byName = {};
    style_mapping byFormat = {};
    std::strcpy(passed.style_name, "Heading");
    passed.flags = 0x4 | 0x1;
    std::strcpy(byFormat.style_name, "Heading");
    byFormat.flags = 0x2;
    std::strcpy(byName.style_name, "Heading");
    byName.flags = 0x1;
    passed.next = &byFormat;
    byFormat.next = &byName;
    EXPECT_EQ(FindParagraphStyleMapping(&passed, "Heading", 7), &byName);
    EXPECT_EQ(FindParagraphStyleMapping(&passed, "Head", 4), nullptr);
    EXPECT_EQ(FindParagraphStyleMapping(&passed, nullptr, 0), nullptr);
    EXPECT_EQ(FindParagraphStyleMapping(nullptr, "Heading", 7), nullptr);
}

}  // namespace
