// The stream writer's walk: line breaks, nesting, rules, anchors, plain
// text, flushing and the end of the stream, on records written byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/stream_writer.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/render_records.h"

namespace {

using cdbytes::Begin;
using cdbytes::Bytes;
using cdbytes::End;
using cdbytes::PabDefinition;
using cdbytes::PabReference;
using cdbytes::Paragraph;
using cdbytes::Text;
using renderbytes::Anchor;
using renderbytes::RenderStream;
using renderbytes::Rendering;
using renderbytes::Rule;
using renderbytes::TextColour;

// Renders hand-built record lists and compares the complete output with the expected markup. Each
// test sets up the context of a Rendering first (flavour, option bits, flush size or open-table
// flags), then lets RenderStream walk the records, or calls ProcessXMLStream itself to render in
// parts. Besides the text, the tests look at the returned status and, in the table of cases, at
// the tag stack, which must be empty once the walk ends. The context keeps its state between
// calls, so each case has a Rendering of its own, and only the head test reuses one on purpose.
struct WalkCase {
    const char* name;
    WORD flavour;
    DWORD options1;
    std::vector<Bytes> records;
    std::string expected;
};

TEST(StreamWriter, WalksRecordsToExpectedMarkup) {
    // The second argument of Text is a font number: from the top byte down it holds point size,
    // colour, attributes and face. 0x0C000001 gives 12pt, 0x0A020001 gives palette colour 2, which
    // is red, and 0x0A000101 sets the bold bit. 0x0A, 10 points, is the base size and needs no
    // style. Rule widths and heights in twips are divided by 15 to give pixels, so 7200 becomes
    // 480 and 30 becomes 2, while a width in percent is written as it stands.
    const WalkCase cases[] = {
        {"text is escaped", FLAVOUR_HTML, OPT1_FRAGMENT, {Text("a<b & \"c\" 'd'")},
         "a&lt;b &amp; &quot;c&quot; 'd'"},
        {"two paragraph records give one break", FLAVOUR_HTML, OPT1_FRAGMENT,
         {Text("a"), Paragraph(), Paragraph(), Text("b")}, "a<br>b"},
        {"xhtml break", FLAVOUR_XHTML, OPT1_FRAGMENT, {Text("a"), Paragraph(), Text("b")}, "a<br />b"},
        {"a large paragraph swallows paragraph records", FLAVOUR_HTML, OPT1_FRAGMENT,
         {renderbytes::LargeParagraph(1), Text("a"), Paragraph(), Text("b"), renderbytes::LargeParagraph(0),
          Paragraph(), Text("c")},
         "ab<br>c"},
        {"head closed and body opened outside a fragment", FLAVOUR_HTML, 0, {Text("x")}, "</head><body text='#000000' bgcolor='#ffffff'>x"},
        {"nested begin and end three deep", FLAVOUR_HTML, OPT1_FRAGMENT,
         {Text("a"), Begin(0x10), Text("b"), Begin(0x11), Text("c"), Begin(0x12), Text("d"), End(0x12), Text("e"),
          End(0x11), Text("f"), End(0x10), Text("g")},
         "abcdefg"},
        {"same font over records is one run", FLAVOUR_HTML, OPT1_FRAGMENT,
         {Text("ab", 0x0C000001), Text("", 0x0C000001), Text("cd", 0x0C000001), Text("e")},
         "<span style=\"font-size: 12pt; \">abcd</span>e"},
        {"bold on the base font", FLAVOUR_HTML, OPT1_FRAGMENT, {Text("a", 0x0A000101), Text("b")}, "<b>a</b>b"},
        {"bold with WAI", FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_WAI_COMPLIANT, {Text("a", 0x0A000101)},
         "<strong>a</strong>"},
        {"underlined and struck through", FLAVOUR_HTML, OPT1_FRAGMENT, {Text("a", 0x0A000C01)},
         "<span style=\"text-decoration: underline line-through; \">a</span>"},
        {"palette colour", FLAVOUR_HTML, OPT1_FRAGMENT, {Text("a", 0x0A020001)},
         "<span style=\"color: rgb(255,0,0); \">a</span>"},
        {"colour value after the text", FLAVOUR_HTML, OPT1_FRAGMENT,
         {Text("a", 0x0A020001), TextColour(0x8001, 1, 2, 3)},
         "<span style=\"background: #ffffc2;color: rgb(1,2,3); \">a</span>"},
        {"font tags: colour only", FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS,
         {Text("a", 0x0A020001), TextColour(1, 0xAB, 0xCD, 0xEF)}, "<font color='#abcdef'>a</font>"},
        {"font tags: size and face", FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS,
         {Text("a", 0x18000004)}, "<font size='6' face='Default Monospace'>a</font>"},
        {"monospace face keeps blanks", FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_PRESERVE_SPACES,
         {Text("a b", 0x0A000004)},
         "<span style=\"font-family: Default Monospace; \">a&nbsp;b</span>"},
        {"preserved blanks", FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_PRESERVE_SPACES, {Text("a  b c ")},
         "a&nbsp;&nbsp;b c&nbsp;"},
        {"line break inside a text", FLAVOUR_XHTML, OPT1_FRAGMENT, {renderbytes::RawText({'a', 0, 'b'})},
         "a<br />b"},
        {"anchor", FLAVOUR_HTML, OPT1_FRAGMENT, {Anchor(4, "n\"me"), Text("x")}, "<a name=\"n&quot;me\"></a>x"},
        {"anchor name cut at the record's end", FLAVOUR_HTML, OPT1_FRAGMENT, {Anchor(200, "top")},
         "<a name=\"top\"></a>"},
        {"anchor without its fixed part", FLAVOUR_HTML, OPT1_FRAGMENT, {Bytes{0xCB, 0xFF, 6, 0, 9, 0}},
         "<a name=\"\"></a>"},
        {"rule in twips", FLAVOUR_HTML, OPT1_FRAGMENT, {Rule(0, 7200, 30, 2)},
         "<hr width=\"480\" size=\"2\" style=\"color: rgb(255,0,0);\">"},
        {"rule in percent, no shade, xhtml", FLAVOUR_XHTML, OPT1_FRAGMENT, {Rule(0x0C, 50, 15, 0)},
         "<hr width=\"50%\" size=\"1\" noshade=\"noshade\" style=\"color: rgb(0,0,0);\" />"},
        {"rule no shade, html", FLAVOUR_HTML, OPT1_FRAGMENT, {Rule(0x08, 15, 15, 0)},
         "<hr width=\"1\" size=\"1\" noshade style=\"color: rgb(0,0,0);\">"},
        {"rule coloured by the record after it", FLAVOUR_HTML, OPT1_FRAGMENT,
         {Rule(0, 150, 15, 2), TextColour(1, 9, 8, 7)}, "<hr width=\"10\" size=\"1\" style=\"color: rgb(9,8,7);\">"},
        {"rule of 10 bytes has no height or colour", FLAVOUR_HTML, OPT1_FRAGMENT, {Rule(0, 150, 15, 2, 10)},
         "<hr width=\"10\">"},
        {"rule of 4 bytes", FLAVOUR_HTML, OPT1_FRAGMENT, {Rule(0, 0, 0, 0, 4)}, "<hr>"},
        {"rule aligned by its paragraph", FLAVOUR_HTML, OPT1_FRAGMENT,
         {PabReference(1), Rule(0, 150, 15, 0)},
         "<div class=\"pabid1\"><hr width=\"10\" size=\"1\" align='left' style=\"color: rgb(0,0,0);\"></div>"},
    };
    for (const WalkCase& c : cases) {
        Rendering r;
        r.context()->flavour = c.flavour;
        r.context()->options1 = c.options1;
        // The paragraph definitions as the engine gathers them.
        static const Bytes definition = PabDefinition(1);
        // The storage only points at the bytes of the definition, and the context only points at
        // the storage, so both must stay alive until RenderStream returns.
        record_storage pabdef{};
        pabdef.signature = 0xFF82;
        pabdef.data = const_cast<BYTE*>(definition.data());
        pabdef.length = static_cast<DWORD>(definition.size());
        // Slot 1 answers PabReference(1) in the last case. The count is 2 because slot 0 is
        // counted too.
        r.context()->pabdefs[1] = &pabdef;
        r.context()->pabdef_count = 2;
        // Starting at 1 makes sure that NOERROR was really reported by the walk and is not just
        // the initial value.
        STATUS status = 1;
        EXPECT_EQ(RenderStream(r, c.records, &status), c.expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
        // A tag still on the stack would mean markup that was opened and never closed.
        EXPECT_EQ(r.context()->tag_stack, nullptr) << c.name;
    }
}

TEST(StreamWriter, HeadIsWrittenOncePerRendering) {
    Rendering r;
    r.context()->options1 = 0;
    r.SetRecords({Text("a"), Text("b", 0x0A000101)});
    // The end of the first part is set to record 0, so the first call must stop before the bold
    // text.
    r.context()->last_record = r.Node(0);
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_PART), NOERROR);
    // Both ends move to record 1 for the second part. The head and body tags must not appear
    // again, which shows that the context remembers them from one call to the next.
    r.context()->current_record = r.Node(1);
    r.context()->last_record = r.Node(1);
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_PART), NOERROR);
    // The closing text is written by the finishing call, after the text of both parts, and stands
    // once at the very end.
    r.context()->closing_text = const_cast<char*>("</body>");
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_FINISH), NOERROR);
    EXPECT_EQ(r.Output(), "</head><body text='#000000' bgcolor='#ffffff'>a<b>b</b></body>");
}

TEST(StreamWriter, PlainTextWalk) {
    struct Case {
        DWORD newlines;
        // The byte 0xFF comes out as a blank and the zero byte as CR LF in both cases. Only the
        // paragraph record between d and e depends on the setting: with 0 it adds nothing, with 1
        // it adds CR LF.
        std::string expected;
    } cases[] = {{0, "ab c\r\nde"}, {1, "ab c\r\nd\r\ne"}};
    for (const Case& c : cases) {
        Rendering r;
        r.context()->flavour = FLAVOUR_PLAIN;
        r.context()->newline_on_paragraph = c.newlines;
        EXPECT_EQ(RenderStream(r, {renderbytes::RawText({'a', 'b', 0xFF, 'c', 0, 'd'}), Paragraph(), Text("e")}),
                  c.expected);
    }
}

TEST(StreamWriter, FullBufferWithoutFlushStopsWith263) {
    // 65,406 bytes and no flush size: the walk stops once more than 64,906
    // bytes are written, with nothing past the buffer.
    Rendering r;
    // The records hold 200,000 characters, about three times the buffer. After 64 of them 64,000
    // bytes are written, below the limit, and the 65th makes 65,000, which lies between the two
    // bounds checked below.
    std::vector<Bytes> records(200, Text(std::string(1000, 'x')));
    STATUS status = 0;
    const std::string out = RenderStream(r, records, &status);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_GT(out.size(), 64906u);
    EXPECT_LT(out.size(), GENERATION_BUFFER_SIZE);
}

TEST(StreamWriter, FlushSizeWithoutTargetStopsWith263) {
    // GenerateHTML's default: a flush size and nobody to take the text.
    Rendering r;
    // Without a target a flush cannot empty the buffer, so text piles up until the same limit as
    // with no flush size at all.
    r.context()->flush_size = 4000;
    std::vector<Bytes> records(200, Text(std::string(1000, 'y')));
    STATUS status = 0;
    const std::string out = RenderStream(r, records, &status);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_LT(out.size(), GENERATION_BUFFER_SIZE);
    // What was kept must be plain y characters throughout, with no stray markup or foreign bytes.
    EXPECT_EQ(out, std::string(out.size(), 'y'));
}

TEST(StreamWriter, FlushInsideARunKeepsTheKeptText) {
    // A run far longer than the flush size, with nothing to take the text:
    // every flush keeps the text, and nothing rendered is lost.
    Rendering r;
    r.context()->flush_size = 100;
    std::string text;
    // The numbered words add up to 1,390 characters, nearly 14 times the flush size but far below
    // the buffer limit, so this walk must end with NOERROR. As each word is different, a dropped
    // or doubled piece cannot go unnoticed.
    for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " ";
    STATUS status = 1;
    EXPECT_EQ(RenderStream(r, {Text(text)}, &status), text);
    EXPECT_EQ(status, NOERROR);
}

// The text c comes after the END record but still lands in the cell, because nothing has closed
// the cell by then. The cell and row tags are closed when the stream ends. No table tag appears,
// as there is no table begin record.
TEST(StreamWriter, EndsOfTablesAndCellsEndNestedLevels) {
    Rendering r;
    // A cell inside a BEGIN/END level ends that level; the top level hands
    // it to the table writer (the chunk starts inside a table), whose walk
    // ends at the END and leaves the rest to the top level.
    EXPECT_EQ(RenderStream(r, {Begin(0x20), Text("a"), cdbytes::TableCell(0, 0), Text("b"), End(0x20), Text("c")}),
              "a<tr valign='top'><td width='0' border=\"0\" valign='top' style=\"border: 0px solid black; \">bc"
              "</td></tr>");
}

// The graphic record yields no output and must not stop the text records after it from being
// rendered.
TEST(StreamWriter, UnbuiltConstructsAreSkipped) {
    Rendering r;
    const std::string out = RenderStream(r, {cdbytes::Graphic(10, 10), Text("a"), Text("b"),
                                       Text("c")});
    EXPECT_EQ(out, "abc");
}

// With the preset option, text between an opening [< and a closing >] is passed through unescaped
// and loses its square brackets. The second text, [<], has the opening pair but no closing one, so
// it is escaped like other text.
TEST(StreamWriter, RawHtmlUnderAPreset) {
    Rendering r;
    r.context()->options5 = OPT5_PRESET;
    EXPECT_EQ(RenderStream(r, {Text("[<b>x</b>]"), Text("[<]")}), "<b>x</b>[&lt;]");
}

// No record opens a table here; the flags alone make the end of the stream close one. The row has
// to be closed before the table that holds it.
TEST(StreamWriter, OpenTableIsClosedAtTheEnd) {
    Rendering r;
    r.context()->table_open = 1;
    r.context()->row_open = 1;
    EXPECT_EQ(RenderStream(r, {Text("a")}), "a</tr></table>");
}

}  // namespace
