// Text nodes of parsed pages into TEXT records: the records around a
// coloured text, preformatted line breaks, the blank after a span, text of
// any length, the page's character set (through the memory-text driver),
// face names in the platform set, and bad arguments and memory failures.
#include "htmlimport/import_html_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/status.h"
#include "generation/record_sink.h"
#include "generation/font_override.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/tree_queries.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/colour_bytes.h"
#include "tests/support/html_text_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/uconv_text.h"

namespace {

using htmltext::Bytes;
using htmltext::Font;
using htmltext::TextBegin;
using htmltext::TextEnd;

constexpr uint32_t kPlain = Font(1, 0, 0, 10);
constexpr uint32_t kPre = Font(4, 0, 0, 10);
// Text bytes a TEXT record holds at most.
constexpr size_t kRecordText = 64374;

Bytes Text(const std::string& text, uint32_t font = kPlain) { return cdbytes::Text(text, font); }

// The text of the TEXT records, in order.
std::string TextOf(const std::vector<Bytes>& records) {
    std::string text;
    for (const Bytes& record : records) {
        const uint16_t signature = static_cast<uint16_t>(record[0] | record[1] << 8);
        if ((signature != 0xFF85 && signature != 0xFFE4) || record.size() < 8) continue;
        // As the header says: a record in an item is padded to even length.
        const size_t length = static_cast<size_t>(record[2] | record[3] << 8);
        if (length >= 8 && length <= record.size()) text.append(record.begin() + 8, record.begin() + length);
    }
    return text;
}

class ImportHtmlTextTest : public HtmlTextFixture {
protected:
    // A new action on the item, its output empty.
    void NewAction() {
        DeleteBodyContext(&session_, item_->internal->output);
        item_->internal->output = nullptr;
        std::memset(static_cast<void*>(state_), 0, sizeof *state_);
        state_->session = &session_;
        state_->sink.session = &session_;
        state_->sink.item = item_;
        previous_record_type = 0;
    }
    // What the item's output holds.
    std::vector<Bytes> OutputRecords() {
        std::vector<Bytes> records;
        body_context* output = item_->internal->output;
        for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node))
            records.emplace_back(node->data, node->data + node->length);
        return records;
    }
};

struct RecordCase {
    const char* what;
    const char* page;
    std::vector<Bytes> records;
};

TEST_F(ImportHtmlTextTest, RecordsOfATextNode) {
    const RecordCase cases[] = {
        {"plain text: the TEXT record alone", "<p>plain</p>", {Text("plain")}},
        {"a colour: BEGIN, TEXT, colour, END",
         "<p><font color=\"#ff0000\">red</font></p>",
         {TextBegin(), Text("red", Font(1, 0, 2, 10)), colourbytes::ColorRecord(1, 0xFF, 0, 0), TextEnd()}},
        {"right-to-left text with a colour",
         "<p dir=\"rtl\"><span style=\"color: blue\">abc</span></p>",
         {TextBegin(0xFFE4), htmltext::RtlText("abc", Font(1, 0, 4, 10)), colourbytes::ColorRecord(1, 0, 0, 0xFF),
          TextEnd(0xFFE4)}},
        {"right-to-left text without colour", "<div dir=\"RTL\">abc</div>", {htmltext::RtlText("abc", kPlain)}},
        {"line feeds in preformatted text are line breaks",
         "<pre>a\nb</pre>",
         {cdbytes::Text(std::string("a\0b", 3), kPre)}},
        {"the blank after a span with text moves inside it",
         "<p><span>a</span> <b>c</b></p>",
         {Text("a "), Text("c", Font(1, 1, 0, 10))}},
        {"the blank goes to the end of the span's last text",
         "<p><span>a<b>b</b></span> <i>c</i></p>",
         {Text("a"), Text("b ", Font(1, 1, 0, 10)), Text("c", Font(1, 2, 0, 10))}},
        {"the blank after nested spans is moved once",
         "<p><span>a<span>b</span></span> <i>c</i></p>",
         {Text("a"), Text("b "), Text("c", Font(1, 2, 0, 10))}},
        {"in preformatted text too",
         "<pre><span>a</span> <span>b</span></pre>",
         {Text("a ", Font(4, 0, 0, 10)), Text("b", Font(4, 0, 0, 10))}},
        {"a blank after a span whose first child is no text stays",
         "<p>x<span><b>y</b></span> <i>c</i></p>",
         {Text("x"), Text("y", Font(1, 1, 0, 10)), Text(" "), Text("c", Font(1, 2, 0, 10))}},
        {"a font element takes the blank too",
         "<p><font color=\"red\">a</font> <i>c</i></p>",
         {TextBegin(), Text("a ", Font(1, 0, 2, 10)), colourbytes::ColorRecord(1, 0xFF, 0, 0), TextEnd(),
          Text("c", Font(1, 2, 0, 10))}},
        {"blanks after a span are styled as inside it",
         "<pre><span style=\"color: red\">a</span>   <b>c</b></pre>",
         {TextBegin(), Text("a", Font(4, 0, 2, 10)), colourbytes::ColorRecord(1, 0xFF, 0, 0), TextEnd(), TextBegin(),
          Text("   ", Font(4, 0, 2, 10)), colourbytes::ColorRecord(1, 0xFF, 0, 0), TextEnd(),
          Text("c", Font(4, 1, 0, 10))}},
        // References to attached files are not made into hotspots yet.
        {"an attached-file reference is text",
         "<p>(See attached file: 'report.doc')</p>",
         {Text("(See attached file: 'report.doc')")}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Import(c.page), c.records) << c.page;
    }
}

TEST_F(ImportHtmlTextTest, EveryTextStartsFromTheBaseFont) {
    // The font left by the bold text does not reach the next one.
    EXPECT_EQ(Import("<p><b>bold</b>after</p>"), (std::vector<Bytes>{Text("bold", Font(1, 1, 0, 10)), Text("after")}));
    EXPECT_EQ(Current(), kPlain);
    item_->internal->cdtext_template.FontID = Font(3, 0x0F, 9, 40);
    EXPECT_EQ(Import("<p>x</p>"), (std::vector<Bytes>{Text("x")}));
}

TEST_F(ImportHtmlTextTest, EmptyTextGivesNothing) {
    Parse("<p>abc</p>");
    std::vector<html_node*> texts = htmltext::TextNodes(context_->document);
    ASSERT_EQ(texts.size(), 1u);
    html_node* text = texts[0];
    const DWORD start = text->start;
    const DWORD end = text->end;
    for (DWORD newEnd : {start, DWORD(0)}) {
        text->end = newEnd;
        EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), NOERROR);
        EXPECT_EQ(context_->first_record, nullptr);
    }
    text->start = end;
    text->end = start;
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), NOERROR);
    EXPECT_EQ(context_->first_record, nullptr);
    text->start = start;
    text->end = end;
}

TEST_F(ImportHtmlTextTest, BadArgumentsAndTextsOutsideTheLexer) {
    Parse("<p>abc</p>");
    html_node* text = htmltext::TextNodes(context_->document).at(0);
    html_node* p = text->parent;
    item_->internal->cdtext_template.FontID = Font(2, 0, 0, 14);
    EXPECT_EQ(ImportHTMLText(nullptr, context_.get(), text), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ImportHTMLText(state_, nullptr, text), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), p), STATUS_BAD_ARGUMENT) << "not a text node";
    const DWORD end = text->end;
    text->end = context_->lexer->length + 1;
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), STATUS_BAD_ARGUMENT) << "past the lexer's text";
    text->end = end;
    html_lexer* lexer = context_->lexer;
    context_->lexer = nullptr;
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), STATUS_BAD_ARGUMENT) << "no lexer";
    context_->lexer = lexer;
    EXPECT_EQ(context_->first_record, nullptr);
    EXPECT_EQ(Current(), Font(2, 0, 0, 14)) << "the item's font is left alone";
}

TEST_F(ImportHtmlTextTest, PreformattedTextOfAHundredThousandCharactersImportsWhole) {
    std::string text;
    while (text.size() < 100000) text += "0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ .,;:\n";
    text.resize(100000);
    text[99999] = 'z';
    std::vector<Bytes> records = Import("<pre>" + text + "</pre>");
    std::string expected = text;
    for (char& c : expected)
        if (c == '\n') c = '\0';
    // Split only where a record is full.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], cdbytes::Text(expected.substr(0, kRecordText), kPre));
    EXPECT_EQ(records[1], cdbytes::Text(expected.substr(kRecordText), kPre));
    EXPECT_EQ(context_->paragraph_text_size, 100000u + 2 * 20) << "every record counts towards the paragraph";

    // The same page through the import's own walk, into the item.
    const std::string page = "<html><body><pre>" + text + "</pre></body></html>";
    NewAction();
    ASSERT_EQ(GenerateCDRecordsFromHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "", state_, nullptr,
                                              HTML_PHASE_IMPORT),
              NOERROR);
    EXPECT_EQ(TextOf(OutputRecords()), expected);
}

TEST_F(ImportHtmlTextTest, LongTextIsTranslatedWhole) {
    // Two-byte characters in UTF-8 across the translator's pieces, and text
    // whose platform form passes the session's return-text size.
    std::string text;
    const char* pieces[] = {u8"é", "a", u8"€", "bc", u8"ß", u8"Ω", " "};
    for (int i = 0; text.size() < 150000; ++i) text += pieces[i % 7];
    const std::vector<Bytes> records = Import("<p>" + text + "</p>");
    ASSERT_GE(records.size(), 2u);
    for (const Bytes& record : records) EXPECT_LE(record.size(), 8 + kRecordText);
    EXPECT_EQ(TextOf(records), LmbcsFromUtf8(text));

    std::string pre;
    for (int i = 0; pre.size() < 100000; ++i) pre += i % 50 == 49 ? "\n" : pieces[i % 7];
    std::string expected;
    size_t at = 0;
    for (size_t line = pre.find('\n'); line != std::string::npos; at = line + 1, line = pre.find('\n', at))
        expected += LmbcsFromUtf8(pre.substr(at, line - at)) + std::string(1, '\0');
    expected += LmbcsFromUtf8(pre.substr(at));
    EXPECT_EQ(TextOf(Import("<pre>" + pre + "</pre>")), expected) << "preformatted text is translated too";
}

TEST_F(ImportHtmlTextTest, MemoryFailuresAreReportedAndSticky) {
    Parse("<p style=\"font-size: 12pt\"><span class=\"c\"><font color=red>abc</font></span></p>");
    Sheet(".c { font-weight: bold } p { font-style: italic }");
    html_node* text = htmltext::TextNodes(context_->document).at(0);
    const std::vector<Bytes> whole = {TextBegin(), Text("abc", Font(1, 3, 2, 12)),
                                      colourbytes::ColorRecord(1, 0xFF, 0, 0), TextEnd()};
    // The first allocation is a style lookup's: the text fails before any
    // record, and what it changed is put back.
    item_->internal->cdtext_template.FontID = Font(3, 0, 0, 14);
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), STATUS_OUT_OF_MEMORY);
    EXPECT_NE(PlatformTestFailuresFired(), 0);
    PlatformTestResetFailures();
    EXPECT_EQ(context_->out_of_memory, 1u);
    EXPECT_EQ(context_->first_record, nullptr);
    EXPECT_EQ(Current(), Font(3, 0, 0, 14)) << "the item's font as it was";
    EXPECT_STREQ(context_->font_colour_name, "");
    EXPECT_EQ(context_->font_depth, 0);

    // Each allocation in turn fails, in the style lookups and in the records:
    // the text fails, the failure sticks, and the font stack is put back.
    int failures = 0;
    for (int n = 1; n < 400; ++n) {
        SCOPED_TRACE(n);
        FreeImportRecordList(context_.get());
        context_->out_of_memory = 0;
        ForgetStyleLookupMemo();
        // The look asked for again: every ancestor keeps its part of it.
        for (html_node* up = text->parent; up; up = up->parent) up->text_look = nullptr;
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const STATUS status = ImportHTMLText(state_, context_.get(), text);
        const bool fired = PlatformTestFailuresFired() != 0;
        PlatformTestResetFailures();
        EXPECT_EQ(context_->font_depth, 0);
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            EXPECT_EQ(htmltext::ListedRecords(context_.get()), whole);
            break;
        }
        // A failure that costs nothing of the result (a remembered look
        // not kept) may pass; none gives a wrong result.
        if (status == NOERROR) {
            EXPECT_EQ(htmltext::ListedRecords(context_.get()), whole);
            continue;
        }
        ++failures;
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(context_->out_of_memory, 1u);
        EXPECT_LT(htmltext::ListedRecords(context_.get()).size(), whole.size());
    }
    EXPECT_GT(failures, 6) << "the lookups' allocations and the records'";
}

TEST_F(ImportHtmlTextTest, NonAsciiFaceNamesReachTheFontTableInThePlatformSet) {
    const std::string face = u8"Schrift Ä–Ω";
    const std::string platform = LmbcsFromUtf8(face);
    ASSERT_FALSE(platform.empty());
    const std::vector<Bytes> records = Import("<p><font face=\"" + face + "\">a</font><span style=\"font-family: '" +
                                              face + "'\">b</span></p>");
    const int id = FaceId(platform);
    ASSERT_GE(id, 5) << "defined under its platform name";
    EXPECT_EQ(records, (std::vector<Bytes>{Text("a", Font(id, 0, 0, 12)), Text("b", Font(id, 0, 0, 10))}));
    EXPECT_EQ(LmbcsDecodesTo(platform, face), "ok");
    ASSERT_EQ(context_->face_cache_count, 1);
    EXPECT_EQ(context_->face_cache[0].face_name, platform);

    // A long name is cut between characters: at most 32 bytes of the page's
    // name, then what the font table holds.
    const std::string longName = std::string(29, 'n') + u8"éé" + "x";
    Import("<p><font face=\"" + longName + "\">c</font><span style=\"font-family: " + longName + "\">d</span></p>");
    EXPECT_GE(FaceId(LmbcsFromUtf8(std::string(29, 'n') + u8"é")), 5);

    // The walk's font element defines it the same way.
    Parse("<font face=\"" + face + "\">a</font>");
    context_->face_cache_count = 0;
    context_->font_depth = 0;
    PreProcessFontElement(context_.get(), item_, FindTagWithAttributeValue(context_->document, "font", "face", face.c_str()));
    EXPECT_EQ(FontFace(Current()), id);
    PostProcessFontElement(context_.get(), item_, nullptr);
}

// The page's character set, through the memory-text driver with a walk
// that imports the text nodes.
std::vector<Bytes>* walked_records = nullptr;

void ImportTextsWalk(chunk_process_state* state, html_import_context* context, html_node*, WORD) {
    context->status = htmltext::ImportTexts(state, context);
    if (walked_records) *walked_records = htmltext::ListedRecords(context);
}

struct WalkScope {
    explicit WalkScope(std::vector<Bytes>* records) : saved(html_parse_entry_points.walk) {
        html_parse_entry_points.walk = ImportTextsWalk;
        walked_records = records;
    }
    ~WalkScope() {
        html_parse_entry_points.walk = saved;
        walked_records = nullptr;
    }
    decltype(html_parse_entry_points.walk) saved;
};

struct CharsetCase {
    const char* what;
    const char* meta;        // charset of a content-type meta element, or null
    const char* properties;  // of the import
    enum { UTF8, LATIN1, LMBCS } bytes;
};

TEST_F(ImportHtmlTextTest, ThePagesCharacterSet) {
    const std::string text = u8"Grüße, señor Ærøskøbing ½";
    const std::string latin1 = UconvFromUtf8(text, "ISO-8859-1");
    ASSERT_FALSE(latin1.empty()) << kUconvHint;
    const std::string lmbcs = LmbcsFromUtf8(text);
    const CharsetCase cases[] = {
        {"UTF-8 page naming UTF-8", "utf-8", "", CharsetCase::UTF8},
        {"UTF-8 page naming no set", nullptr, "", CharsetCase::UTF8},
        {"ISO-8859-1 page naming it", "iso-8859-1", "", CharsetCase::LATIN1},
        {"memory import with Charset=latin1", nullptr, "Charset=latin1", CharsetCase::LATIN1},
        // As the MIME import hands over a part it translated already.
        {"raw encoding of platform text", nullptr, "CharEncoding='raw' ", CharsetCase::LMBCS},
        {"raw encoding of a page naming its set", "iso-8859-1", "CharEncoding='raw' ", CharsetCase::LATIN1},
        // The MIME import's translated part whose meta still names the set it came in.
        {"platform text of a page naming its set", "iso-8859-1", "CharEncoding='raw' PlatformText='Yes' ",
         CharsetCase::LMBCS},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetParseSwitchesForTests();
        std::string page = "<html><head>";
        // The import reads the set of a meta element named content-type.
        if (c.meta) page += std::string("<meta name=\"Content-Type\" content=\"text/html; charset=") + c.meta + "\">";
        page += "<title>t</title></head><body><p>";
        page += c.bytes == CharsetCase::UTF8 ? text : c.bytes == CharsetCase::LATIN1 ? latin1 : lmbcs;
        page += "</p></body></html>";
        std::vector<Bytes> records;
        {
            WalkScope walk(&records);
            const STATUS status = GenerateCDRecordsFromHTMLInline(page.c_str(), static_cast<DWORD>(page.size()),
                                                                  c.properties, state_, nullptr, HTML_PHASE_IMPORT);
            EXPECT_EQ(status, NOERROR);
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], Text(lmbcs));
        EXPECT_EQ(LmbcsDecodesTo(TextOf(records), text), "ok");

        // The same through the import's own walk, into the item.
        ResetParseSwitchesForTests();
        NewAction();
        EXPECT_EQ(GenerateCDRecordsFromHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), c.properties, state_,
                                                  nullptr, HTML_PHASE_IMPORT),
                  NOERROR);
        EXPECT_EQ(TextOf(OutputRecords()), lmbcs);
    }
    ResetParseSwitchesForTests();
}

// East Asian text handed over as platform text (as the MIME import hands a
// part it translated): a character's bytes after its group byte may be a
// tab, a line end, a blank, '<', '&' or a backslash (U+6709, U+4E0A,
// U+4E0D, U+5320, U+4E3C, U+4E26, U+4F5C), or in uconv's form the sets' own
// second bytes. The TEXT records hold every character and blank of the
// page as uconv decodes it, line breaks of preformatted text included, and a
// face name ending in such a byte names its face whole.
TEST_F(ImportHtmlTextTest, EastAsianPlatformTextKeepsEveryCharacter) {
    const struct {
        const char* charset;  // uconv's name of a set that holds the page
        const char* page;     // UTF-8
        std::string text;     // UTF-8
        const char* face;     // UTF-8, or null
    } cases[] = {
        {"Big5", "<p>\u6709\u4E0A\u4E0D\u9D09\u597D \u4E09\u4E26\u4E3C<b>\u4F5C\u5320</b> \u529F\u4E48 "
                 "\u5C01\u2605 a&amp;b</p>",
         "\u6709\u4E0A\u4E0D\u9D09\u597D \u4E09\u4E26\u4E3C\u4F5C\u5320 \u529F\u4E48 \u5C01\u2605 a&b", nullptr},
        {"GB2312", "<p>\u4E0A\u4E0D\u4E09 \u4F26\u4F3C<i>\u4F5C\u5320</i> \u5C01\u2605</p>",
         "\u4E0A\u4E0D\u4E09 \u4F26\u4F3C\u4F5C\u5320 \u5C01\u2605", nullptr},
        {"GBK", "<p>\u4E0A\u4E0D\u4E09 \u4E26\u4E3C \u4F5C\u4E20 \u4E57\u4FD3</p>",
         "\u4E0A\u4E0D\u4E09 \u4E26\u4E3C \u4F5C\u4E20 \u4E57\u4FD3", nullptr},
        {"Shift_JIS", "<p>\u4E09\u4E0A\u4E0D \u4E26\u4E3C \u4F5C\u5320 \u4E88\u5341 \u5C01\u2605 \uFF76\uFF85</p>",
         "\u4E09\u4E0A\u4E0D \u4E26\u4E3C \u4F5C\u5320 \u4E88\u5341 \u5C01\u2605 \uFF76\uFF85", nullptr},
        {"EUC-KR", "<p>\uD55C\uAD6D\uC5B4 \u4E09\u4E0A\u4E0D \u5026\u4F3C \u4F5C\u5320 \u5C01\u2605</p>",
         "\uD55C\uAD6D\uC5B4 \u4E09\u4E0A\u4E0D \u5026\u4F3C \u4F5C\u5320 \u5C01\u2605", nullptr},
        {"Big5", "<pre>\u6709\u4E0A\n\u4E0D \u4E09\r\n\u4E26</pre>",
         std::string("\u6709\u4E0A") + '\0' + "\u4E0D \u4E09" + '\0' + "\u4E26", nullptr},
        {"Big5", "<p><font face=\"\u5B8B\u5320\">\u5B57</font><span style=\"font-family: '\u5B8B\u5320', "
                 "serif\">\u5B57</span></p>",
         "\u5B57\u5B57", "\u5B8B\u5320"},
    };
    const char properties[] = "CharEncoding='raw' PlatformText='Yes' ";
    for (const auto& c : cases) {
        ASSERT_EQ(UconvToUtf8(UconvFromUtf8(c.page, c.charset), c.charset), c.page) << kUconvHint;
        for (const char* form : {"NLS_translate", "LMBCS-1"}) {
            SCOPED_TRACE(std::string(c.charset) + " " + c.page + " in the converter's form: " + form);
            const auto platform = [&](const std::string& utf8) {
                return form[0] == 'N' ? LmbcsFromUtf8(utf8) : UconvFromUtf8(utf8, form);
            };
            const std::string page = platform(c.page);
            ASSERT_FALSE(page.empty()) << kUconvHint;
            ResetParseSwitchesForTests();
            NewAction();
            EXPECT_EQ(GenerateCDRecordsFromHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), properties, state_,
                                                      nullptr, HTML_PHASE_IMPORT),
                      NOERROR);
            EXPECT_EQ(UconvToUtf8(TextOf(OutputRecords()), "LMBCS-1"), c.text);
            if (c.face) {
                EXPECT_GE(FaceId(platform(c.face)), 5) << "the face defined under its whole name";
            }
        }
    }
    ResetParseSwitchesForTests();
}

}  // namespace
