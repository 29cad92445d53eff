// Form fields and pass-thru HTML: the markup of each field type, the bounds
// of the field name, and pass-thru text copied unchanged, flushed by the
// character and never past its record or the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "render/generation_context.h"
#include "render/passthru_fields.h"
#include "render/xml_stream.h"
#include "tests/support/act_on_text.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/link_render_records.h"
#include "tests/support/render_records.h"

namespace {

using cdbytes::Bytes;
using cdbytes::Paragraph;
using cdbytes::Text;
using linkbytes::HtmlBegin;
using linkbytes::HtmlEnd;
using linkbytes::NativeField;
using renderbytes::RawText;
using renderbytes::RenderStream;
using renderbytes::Rendering;


// Renders hand-built records holding form fields and pass-thru blocks and compares the output, the
// status and the cursor with fixed expectations. Table cases go through RenderStream, which
// returns the text written for a list of records, while tests that look at the cursor or at
// buffer_used also call a handler directly on a prepared Rendering. The last test goes through
// GenerateHTML and gathers what its callback receives in static storage, which has to be emptied
// before the call.
struct FieldCase {
    const char* name;
    Bytes record;
    std::string html;
    std::string xhtml;
};

TEST(FormFields, MarkupOfEachType) {
    // Two bytes short of the 40-byte fixed part, so the handler must give up before it looks for a
    // name.
    Bytes shortRecord = NativeField(0x500, "");
    shortRecord.resize(38);
    const FieldCase cases[] = {
        {"rich text", NativeField(1, "Body"), "<textarea name=\"Body\" rows=\"7\" cols=\"50\"></textarea>",
         "<textarea name=\"Body\" rows=\"7\" cols=\"50\"></textarea>"},
        {"text", NativeField(0x500, "Subject"), "<input name=\"Subject\" value=\"\">",
         "<input name=\"Subject\" value=\"\" />"},
        {"text list", NativeField(0x501, "Tags"), "<input name=\"Tags\" value=\"\">",
         "<input name=\"Tags\" value=\"\" />"},
        {"number writes nothing", NativeField(0x300, "Count"), "", ""},
        {"name after the three formulas", NativeField(0x500, "N", 3, 2, 1), "<input name=\"N\" value=\"\">",
         "<input name=\"N\" value=\"\" />"},
        {"name escaped", NativeField(0x500, "a\"<b>&"), "<input name=\"a&quot;&lt;b&gt;&amp;\" value=\"\">",
         "<input name=\"a&quot;&lt;b&gt;&amp;\" value=\"\" />"},
        {"name length past the record", NativeField(0x500, "abc", 0, 0, 0, 50), "", ""},
        {"formula lengths past the record", [] {
             // Sets the 16-bit values at 24, 26 and 30 to 0xFFFF each, so a name looked for after
             // the formulas would start far outside the record.
             Bytes b = NativeField(0x500, "abc");
             for (size_t at : {24, 26, 30}) b[at] = b[at + 1] = 0xFF;
             return b;
         }(),
         "", ""},
        {"formula lengths just past the record", [] {
             // The smallest overrun: one formula byte is claimed that the record does not hold,
             // which moves the end of the name one byte too far.
             Bytes b = NativeField(0x500, "abc");
             b[24] = 1;
             return b;
         }(),
         "", ""},
        {"shorter than the fixed part", shortRecord, "", ""},
    };
    // The text "x" after the field must come out in both flavours, which shows that a rejected
    // field is skipped without ending the stream. Status starts at 1, so NOERROR has to be stored
    // by the call.
    for (const FieldCase& c : cases) {
        for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
            Rendering r;
            r.context()->flavour = flavour;
            STATUS status = 1;
            EXPECT_EQ(RenderStream(r, {c.record, Text("x")}, &status), (flavour == FLAVOUR_HTML ? c.html : c.xhtml) + "x")
                << c.name;
            EXPECT_EQ(status, NOERROR) << c.name;
        }
    }
}

// A field record whose length stops short of the 40-byte fixed part is not
// read past its length: its bytes end where an unreadable page begins.
TEST(FormFields, LengthShortOfTheFixedPartIsNotReadPast) {
    // 39 is one byte below the fixed part, and 4 is the least that still holds the length bytes
    // set at offsets 2 and 3. All four values fit in one byte, hence the zero high byte.
    for (uint16_t length : {39, 38, 20, 4}) {
        SCOPED_TRACE(length);
        Bytes record = NativeField(0x500, "");
        record.resize(length);
        record[2] = static_cast<uint8_t>(length);
        record[3] = 0;
        // Declared before the Rendering, so these bytes outlive the node that is pointed at them.
        GuardedBytes stored(record);
        ASSERT_NE(stored.data(), nullptr);
        Rendering r;
        r.SetRecords({record, Text("x")});
        // SetRecords builds the node from an ordinary copy; its data is then swapped for the
        // guarded bytes, so that a read past the length hits the unreadable page.
        record_storage* field = r.context()->current_record;
        field->data = stored.data();
        field->length = length;
        const DWORD before = r.context()->buffer_used;
        EXPECT_EQ(ProcessXMLField(r.context(), 0), NOERROR);
        EXPECT_EQ(r.context()->buffer_used, before);
    }
}

// The field handler must leave the cursor on its own record, unlike the pass-thru handler, which
// walks on to the end record.
TEST(FormFields, CursorStays) {
    Rendering r;
    r.SetRecords({NativeField(1, "Body"), Text("x")});
    record_storage* field = r.context()->current_record;
    EXPECT_EQ(ProcessXMLField(r.context(), 0), NOERROR);
    EXPECT_EQ(r.context()->current_record, field);
}

// Cases that leave out newlineOnParagraph get 0, so a paragraph inside the block writes nothing.
struct PassCase {
    const char* name;
    std::vector<Bytes> records;
    std::string expected;
    DWORD newlineOnParagraph = 0;
};

TEST(PassthruHtml, CopiedUnchanged) {
    // A NUL in the text comes out as CR LF. The byte 0x14 leads a three-byte character: "a 14"
    // lacks two bytes and "b 14 41" lacks one, so both stubs are dropped and the next record's
    // bytes are not used to complete them, giving "abc". The last expected string is split before
    // "b" because the hex escape would otherwise take that letter as a digit.
    const PassCase cases[] = {
        {"tags and a line end", {HtmlBegin(), RawText({'<', 'b', '>', 0, '<', '/', 'b', '>'}), HtmlEnd(), Text("x")},
         "<b>\r\n</b>x"},
        {"paragraph without NewlineOnParagraph=", {HtmlBegin(), Text("<i>"), Paragraph(), Text("</i>"), HtmlEnd()},
         "<i></i>"},
        {"paragraph with NewlineOnParagraph=", {HtmlBegin(), Text("<i>"), Paragraph(), Text("</i>"), HtmlEnd()},
         "<i>\r\n</i>", 1},
        {"bidi text", {HtmlBegin(), RawText({'<', 'p', '>'}, cdbytes::kDefaultFont, 0xFFE4), HtmlEnd()}, "<p>"},
        {"without its end the block runs to the last record", {HtmlBegin(), Text("<u>"), Text("&")}, "<u>&"},
        {"a character cut by the record's end is dropped",
         {HtmlBegin(), RawText({'a', 0x14}), RawText({'b', 0x14, 0x41}), Text("c"), HtmlEnd()}, "abc"},
        {"a whole multi-byte character is copied", {HtmlBegin(), RawText({'a', 0x14, 0x30, 0x42, 'b'}), HtmlEnd()},
         std::string("a\x14\x30\x42" "b")},
    };
    for (const PassCase& c : cases) {
        Rendering r;
        r.context()->newline_on_paragraph = c.newlineOnParagraph;
        STATUS status = 1;
        EXPECT_EQ(RenderStream(r, c.records, &status), c.expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
    }
}

// With the property set the begin and end records write nothing and the text between them is
// escaped like ordinary text.
TEST(PassthruHtml, SkipPassthruRendersTheTextAsText) {
    Rendering r;
    char properties[] = "SkipPassthru=yes";
    r.context()->properties = properties;
    EXPECT_EQ(RenderStream(r, {HtmlBegin(), Text("<b>"), HtmlEnd()}), "&lt;b&gt;");
}

// Node 2 is the HtmlEnd record: the walk consumes the text but stays on the end and does not go on
// to "x".
TEST(PassthruHtml, CursorStopsOnTheEnd) {
    Rendering r;
    r.SetRecords({HtmlBegin(), Text("<b>"), HtmlEnd(), Text("x")});
    EXPECT_EQ(ProcessXMLPassthruHTML(r.context(), 0), NOERROR);
    EXPECT_EQ(r.context()->current_record, r.Node(2));
}

// Without a flush size the walk stops at the buffer's room, never past it.
TEST(PassthruHtml, TooSmallBufferStopsWith263) {
    // 5,000 characters cannot fit in a buffer of 1,000, and nothing here can empty it on the way.
    Rendering r(1000);
    const std::string text(5000, 'z');
    STATUS status = 0;
    const std::string out = RenderStream(r, {HtmlBegin(), Text(text), HtmlEnd()}, &status);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_LT(r.context()->buffer_used, 1000u);
    // The second round calls the handler itself, so the error is shown to come from the pass-thru
    // walk and not just from the stream around it.
    r.SetRecords({HtmlBegin(), Text(text), HtmlEnd()});
    EXPECT_EQ(ProcessXMLPassthruHTML(r.context(), 0), STATUS_OUT_OF_MEMORY);
    EXPECT_LT(r.context()->buffer_used, 1000u);
}

class PassthruDelivery : public ChunkOnNoteFixture {};

// The callback's parameters have no room for a test's own data, so the piece lengths go through
// this one static vector. It keeps its contents between calls.
std::vector<size_t>& Pieces() {
    static std::vector<size_t> pieces;
    return pieces;
}

// Notes the length, then lets CollectText store the text and decide the return value.
WORD CollectPieces(TarvoRTChunk* chunk, char* text, WORD length) {
    Pieces().push_back(length);
    return CollectText(chunk, text, length);
}

// One TEXT record larger than the flush size reaches the host whole, in
// pieces no larger than the flush size.
TEST_F(PassthruDelivery, LargeRecordIsFlushedByTheCharacter) {
    // Each row carries its own offset, "<td>0", "<td>6" and so on, so a lost, repeated or swapped
    // stretch changes the comparison. The resize cuts the last row to make exactly 60,000 bytes,
    // more than seven times the flush size of 8,192.
    std::string text;
    while (text.size() < 60000) text += "<td>" + std::to_string(text.size()) + std::string(1, '\0');
    text.resize(60000);
    StoreBody({HtmlBegin(), Text(text), HtmlEnd()}, "Everything");
    CollectedText().clear();
    Pieces().clear();
    char* out = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                     const_cast<char*>("Generation=Fragment OutputToEvent=8192"), 0, CollectPieces,
                                     nullptr);
    ASSERT_NE(out, nullptr);
    // The callback gets the flushed pieces and GenerateHTML returns the remainder, so the
    // rendering is the two joined in that order.
    const std::string whole = CollectedText() + std::string(out, session_->return_text_length);
    std::string expected;
    for (char c : text) expected += c ? std::string(1, c) : std::string("\r\n");
    EXPECT_EQ(whole, expected);
    // Without a piece the loop below would check nothing and pass.
    ASSERT_FALSE(Pieces().empty());
    for (size_t piece : Pieces()) EXPECT_LE(piece, 8192u);
}

}  // namespace
