// The HTML import's tree walk over parsed pages and hand-made trees: what
// the head, style, script and comment leave out, pass-thru spans, the body's
// class and page colour, the style-sheet texts, traces, and trees deeper
// than any stack.
#include "htmlimport/tree_walk.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/style_lookup.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/colour_bytes.h"
#include "tests/support/html_text_fixture.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/note_items.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/style_tree.h"
#include "tests/support/walk_context.h"

namespace {

using cdbytes::Bytes;

constexpr uint16_t kHtmlBegin = 0xFFCC;
constexpr uint16_t kHtmlEnd = 0xFFCD;

Bytes PassthruRecord(uint16_t signature) { return cdbytes::WordRecordClaiming(signature, 8, Bytes(4, 0)); }

// The colour record of a page colour as the note stores it: signature 0xD2,
// length 8, the RGB flag, red, green, blue, a zero.
Bytes PageColourRecord(uint8_t red, uint8_t green, uint8_t blue) {
    return Bytes{0xD2, 0x08, 0x01, 0x00, red, green, blue, 0x00};
}

class TreeWalkTest : public WalkContextFixture {
protected:
    void SetUp() override {
        WalkContextFixture::SetUp();
        NewContext();
    }
    void TearDown() override {
        OSSetEnvironmentVariable("ZarnEditDebug", "0");
        OSSetEnvironmentVariable("OstrelNoImageSkip", "0");
        WalkContextFixture::TearDown();
    }

    size_t RuleCount() const {
        size_t n = 0;
        for (const css_rule* rule = context_->css_rules; rule; rule = rule->next) ++n;
        return n;
    }
    const css_rule* LastRule() const {
        const css_rule* last = context_->css_rules;
        while (last && last->next) last = last->next;
        return last;
    }

    static html_node* FindElement(html_node* node, const char* name) {
        for (; node; node = node->next) {
            if (IsHtmlElement(node) && node->element && strcasecmp(node->element, name) == 0) return node;
            if (html_node* found = FindElement(node->content, name)) return found;
        }
        return nullptr;
    }
};

// The head's texts, scripts and comments make no records; style elements
// load rules only when their first attribute says text/css.
TEST_F(TreeWalkTest, HeadScriptCommentAndStyleText) {
    struct Case {
        const char* what;
        const char* page;
        size_t rules;
    } cases[] = {
        {"a title", "<html><head><title>Title</title></head><body>x</body></html>", 0},
        {"a style sheet", "<html><head><style type=\"text/css\">p {color: red}</style></head><body>x</body></html>", 1},
        {"type in capitals", "<html><head><style TYPE=\"TEXT/CSS\">p {color: red}</style></head><body>x</body></html>",
         1},
        // The parser gives a style without attributes type="text/css".
        {"a style without type", "<html><head><style>p {color: red}</style></head><body>x</body></html>", 1},
        {"type not first",
         "<html><head><style media=\"all\" type=\"text/css\">p {color: red}</style></head><body>x</body></html>", 0},
        {"another type", "<html><head><style type=\"text/plain\">p {color: red}</style></head><body>x</body></html>",
         0},
        {"a script", "<html><head></head><body><script>var a = 1;</script>x</body></html>", 0},
        {"a comment", "<html><head></head><body><!-- not this -->x</body></html>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(c.page);
        EXPECT_EQ(Listed(), std::vector<Bytes>{cdbytes::Text("x")});
        EXPECT_EQ(RuleCount(), c.rules);
        EXPECT_EQ(context_->in_head, 0u);
        EXPECT_EQ(context_->in_style_element, 0u);
        EXPECT_EQ(context_->status, NOERROR);
    }
}

// In the body (where the parser leaves a style element), a style whose
// first attribute is not type="text/css" is text like any other, and the
// text after a style sheet is page text again.
TEST_F(TreeWalkTest, StyleElementsInTheBody) {
    struct Case {
        const char* what;
        const char* style;
        std::vector<Bytes> records;
        size_t rules;
    } cases[] = {
        {"a style sheet", "<style type=\"text/css\">p {color: red}</style>", {cdbytes::Text("x")}, 1},
        {"type not first", "<style media=\"all\">p {color: red}</style>",
         {cdbytes::Text("p {color: red}"), cdbytes::Text("x")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(std::string("<html><body>") + c.style + "x</body></html>");
        EXPECT_EQ(Listed(), c.records);
        EXPECT_EQ(RuleCount(), c.rules);
    }
}

// A font element's colour is its texts' alone: a blank after it, styled as
// if it stood inside, does not carry the colour on to the texts after it.
TEST_F(TreeWalkTest, AFontElementsColourEndsWithIt) {
    using htmltext::Font;
    const uint32_t plain = Font(1, 0, 0, 10);
    Walk("<html><body><font color=\"red\">a</font> <b>b</b> c<font color=\"blue\">d</font> e</body></html>");
    const std::vector<Bytes> records = {htmltext::TextBegin(),
                                        cdbytes::Text("a ", Font(1, 0, 2, 10)),
                                        colourbytes::ColorRecord(1, 0xFF, 0, 0),
                                        htmltext::TextEnd(),
                                        cdbytes::Text("b", Font(1, 1, 0, 10)),
                                        cdbytes::Text(" c", plain),
                                        htmltext::TextBegin(),
                                        cdbytes::Text("d", Font(1, 0, 4, 10)),
                                        colourbytes::ColorRecord(1, 0, 0, 0xFF),
                                        htmltext::TextEnd(),
                                        cdbytes::Text(" e", plain)};
    EXPECT_EQ(Listed(), records);
}

// A pass-thru span opens pass-thru HTML and the next one closes it; one
// nested in another neither closes it nor writes an end.
TEST_F(TreeWalkTest, PassthruSpans) {
    const Bytes begin = PassthruRecord(kHtmlBegin);
    const Bytes end = PassthruRecord(kHtmlEnd);
    struct Case {
        const char* what;
        const char* body;
        std::vector<Bytes> records;
        DWORD active;
    } cases[] = {
        {"open and close",
         "<span class=\"NotesPassthruHTML\">a</span>b<span class=\"NotesPassthruHTML\">c</span>",
         {begin, cdbytes::Text("a"), cdbytes::Text("b"), end, cdbytes::Text("c")},
         0},
        {"nested",
         "<span class=\"NotesPassthruHTML\">a<span class=\"NotesPassthruHTML\">b</span>c</span>",
         {begin, cdbytes::Text("a"), cdbytes::Text("b"), cdbytes::Text("c")},
         1},
        {"nested, then closed",
         "<span class=\"NotesPassthruHTML\">a<span class=\"NotesPassthruHTML\">b</span></span>"
         "<span class=\"NotesPassthruHTML\">c</span>",
         {begin, cdbytes::Text("a"), cdbytes::Text("b"), end, cdbytes::Text("c")},
         0},
        {"another class", "<span class=\"note\">a</span>", {cdbytes::Text("a")}, 0},
        {"the class in other case", "<span class=\"notespassthruhtml\">a</span>", {cdbytes::Text("a")}, 0},
        {"no class", "<span>a</span>", {cdbytes::Text("a")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(std::string("<html><body>") + c.body + "</body></html>");
        EXPECT_EQ(Listed(), c.records);
        EXPECT_EQ(context_->passthru_active, c.active);
    }
}

// The body gets the class of the item's rules unless it has a class.
TEST_F(TreeWalkTest, BodyClass) {
    struct Case {
        const char* body;
        const char* classes;
    } cases[] = {
        {"<body>", "RTFBody"},
        {"<body class=\"page\">", "page"},
        {"<body id=\"top\">", "RTFBody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Walk(std::string("<html>") + c.body + "x</body></html>");
        const html_node* body = FindElement(context_->document, "body");
        ASSERT_NE(body, nullptr);
        const html_attr* attribute = FindHtmlAttr(body, "class");
        ASSERT_NE(attribute, nullptr);
        EXPECT_STREQ(attribute->value, c.classes);
    }
}

// A rule written for the item's class reaches the body's text.
TEST_F(TreeWalkTest, RulesForTheItemsClassApply) {
    Walk("<html><head><style type=\"text/css\">.RTFBody {font-weight: bold}</style></head><body>x</body></html>");
    const Bytes bold = cdbytes::Text("x", cdbytes::kDefaultFont | 0x0100);
    EXPECT_EQ(Listed(), std::vector<Bytes>{bold});
}

// The page colour goes into the note as $PaperColorEx and $PaperColor; a
// second import replaces both, so the new colour is the one read.
TEST_F(TreeWalkTest, PageColourItemsReplacedOnASecondImport) {
    struct Step {
        const char* body;
        Bytes record;
        double index;
    } steps[] = {
        {"<body bgcolor=\"#FF0000\">", PageColourRecord(0xFF, 0x00, 0x00), 2},
        {"<body bgcolor=\"blue\">", PageColourRecord(0x00, 0x00, 0xFF), 4},
        {"<body bgcolor=\"#102030\">", PageColourRecord(0x10, 0x20, 0x30), 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.body);
        const std::vector<StoredValue> before = ItemValues(note_, "$PaperColorEx");
        Walk(std::string("<html>") + step.body + "x</body></html>");
        EXPECT_EQ(ItemValues(note_, "$PaperColorEx"), before) << "stored only once the records are written";
        ASSERT_EQ(StoreImportPageColour(process_, context_), NOERROR);
        const std::vector<StoredValue> values = ItemValues(note_, "$PaperColorEx");
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].type, TYPE_COMPOSITE);
        EXPECT_EQ(values[0].bytes, step.record);
        double index = -1;
        EXPECT_TRUE(NSFItemGetNumber(note_, "$PaperColor", &index));
        EXPECT_EQ(index, step.index);
        EXPECT_EQ(ItemCount(note_, "$PaperColor"), 1u);
    }
}

// The same through the chunk's memory-text import, twice.
TEST_F(TreeWalkTest, PageColourThroughAppendHtml) {
    process_->sink.import_context = nullptr;
    TarvoRTChunk* everything = item_->DefineChunk(const_cast<char*>("Everything"));
    ASSERT_NE(everything, nullptr);
    EXPECT_EQ(everything->AppendHTML(const_cast<char*>("INLINE"),
                                     const_cast<char*>("<html><body bgcolor=\"red\">x</body></html>"), nullptr),
              NOERROR);
    EXPECT_EQ(everything->AppendHTML(const_cast<char*>("INLINE"),
                                     const_cast<char*>("<html><body bgcolor=\"#00FF00\">y</body></html>"), nullptr),
              NOERROR);
    delete everything;
    const std::vector<StoredValue> values = ItemValues(note_, "$PaperColorEx");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].bytes, PageColourRecord(0x00, 0xFF, 0x00));
    double index = -1;
    EXPECT_TRUE(NSFItemGetNumber(note_, "$PaperColor", &index));
    EXPECT_EQ(index, 3);
}

// An import that runs out of memory (at any point of the parse, the walk or
// the write-out) leaves the note's page colour items as they were. (The
// note's own calls that store them, and the engine's commit after the
// import, fail with the platform's status instead.)
TEST_F(TreeWalkTest, AFailedImportLeavesThePageColourAlone) {
    process_->sink.import_context = nullptr;
    const char page[] = "<html><body bgcolor=\"red\"><p>x</p></body></html>";
    int failed = 0;
    for (int n = 1; n < 2000; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), NOERROR);
        TarvoRTChunk* everything = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(everything, nullptr);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const WORD status = everything->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page), nullptr);
        PlatformTestFailAllocation(0);
        const bool fired = PlatformTestFailuresFired() == 1;
        delete everything;
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            EXPECT_EQ(ItemCount(note_, "$PaperColorEx"), 1u) << "the import without a failure";
            break;
        }
        if (status == STATUS_OUT_OF_MEMORY) {
            ++failed;
            EXPECT_EQ(ItemCount(note_, "$PaperColorEx"), 0u) << "status " << status;
            EXPECT_EQ(ItemCount(note_, "$PaperColor"), 0u);
        }
        NSFItemDelete(note_, "$PaperColorEx", 13);
        NSFItemDelete(note_, "$PaperColor", 11);
    }
    EXPECT_GT(failed, 0);
}

// No colour, an empty one or "transparent" leave the note's items alone.
TEST_F(TreeWalkTest, BodyWithoutAPageColour) {
    const char* bodies[] = {"<body>", "<body bgcolor=\"\">", "<body bgcolor=\"transparent\">",
                            "<body bgcolor=\"TRANSPARENT\">"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Walk(std::string("<html>") + body + "x</body></html>");
        EXPECT_EQ(StoreImportPageColour(process_, context_), NOERROR);
        EXPECT_EQ(ItemCount(note_, "$PaperColorEx"), 0u);
        EXPECT_EQ(ItemCount(note_, "$PaperColor"), 0u);
    }
}

// Style-sheet text past 65,535 bytes is read whole: the chunk's own and a
// style element's.
TEST_F(TreeWalkTest, LongStyleSheetTextIsReadWhole) {
    const std::string padding(70000, ' ');
    const std::string sheet = "p {color: red}" + padding + "h6.last {color: blue}";

    // The chunk's own text, read before the page's rules.
    chunk_->internal->style_sheet_text = sheet.c_str();
    chunk_->internal->style_sheet_length = static_cast<DWORD>(sheet.size());
    Walk("<html><head><style type=\"text/css\">em {color: green}</style></head><body>x</body></html>");
    chunk_->internal->style_sheet_text = nullptr;
    chunk_->internal->style_sheet_length = 0;
    ASSERT_EQ(RuleCount(), 3u);
    EXPECT_STREQ(context_->css_rules->selector->element, "p");
    EXPECT_STREQ(context_->css_rules->next->selector->class_name, "last");
    EXPECT_STREQ(LastRule()->selector->element, "em");
    EXPECT_EQ(context_->status, NOERROR);

    // A style element's.
    Walk("<html><head><style type=\"text/css\">" + sheet + "</style></head><body>x</body></html>");
    ASSERT_EQ(RuleCount(), 2u);
    EXPECT_STREQ(LastRule()->selector->class_name, "last");
}

// Running out of memory while reading the chunk's sheet is kept in the
// sticky flag though the status is then cleared.
TEST_F(TreeWalkTest, ChunkSheetOutOfMemoryIsKept) {
    const std::string sheet = "p {color: red}";
    chunk_->internal->style_sheet_text = sheet.c_str();
    chunk_->internal->style_sheet_length = static_cast<DWORD>(sheet.size());
    NewContext();
    Parse("<html><body>x</body></html>");
    PlatformTestFailAllocation(1);
    RecurseOnParsedHTML(process_, context_, nullptr, 1);
    PlatformTestFailAllocation(0);
    chunk_->internal->style_sheet_text = nullptr;
    chunk_->internal->style_sheet_length = 0;
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(context_->out_of_memory, 1u);
    EXPECT_EQ(context_->status, NOERROR);
}

// At level 3 the walk traces each node; below it, nothing.
TEST_F(TreeWalkTest, Traces) {
    const std::vector<std::string> expected = {
        "StartTag in with html",
        "StartTag done with html",
        "Recursing to level=3",
        "StartTag in with head",
        "StartTag done with head",
        "Recursing to level=4",
        "StartTag in with title",
        "StartTag done with title",
        "POSTPROCESS StartTag in with title",
        "POSTPROCESS StartTag done with title",
        "Unrecursing from level=4",
        "POSTPROCESS StartTag in with head",
        "POSTPROCESS StartTag done with head",
        "StartTag in with body",
        "StartTag done with body",
        "Recursing to level=4",
        "StartTag in with p",
        "p: Step 1",
        "StartTag done with p",
        "Recursing to level=5",
        "TextNode in",
        "TextNode out",
        "Unrecursing from level=5",
        "POSTPROCESS StartTag in with p",
        "POSTPROCESS StartTag done with p",
        "Unrecursing from level=4",
        "POSTPROCESS StartTag in with body",
        "POSTPROCESS StartTag done with body",
        "Unrecursing from level=3",
        "POSTPROCESS StartTag in with html",
        "POSTPROCESS StartTag done with html",
    };
    for (const char* level : {"2", "3"}) {
        SCOPED_TRACE(level);
        OSSetEnvironmentVariable("ZarnEditDebug", level);
        NewContext();
        Parse("<html><head><title></title></head><body><p>x</p></body></html>");
        PlatformTestClearLog();
        // From the root's first child, as a chain at depth 2.
        html_node* html = FindElement(context_->document, "html");
        ASSERT_NE(html, nullptr);
        RecurseOnParsedHTML(process_, context_, html, 2);
        // Other parts trace too; keep the walk's own lines.
        std::vector<std::string> lines;
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) {
            const std::string line = PlatformTestLogLine(i);
            for (const char* start : {"StartTag ", "POSTPROCESS ", "Recursing ", "Unrecursing ", "TextNode ", "p: "})
                if (line.rfind(start, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
        }
        if (std::string(level) == "2") EXPECT_TRUE(lines.empty());
        else EXPECT_EQ(lines, expected);
    }
}

// A tree nested far deeper than a recursion could go: every level is
// visited and closed, and pass-thru spans at the bottom and back at the top
// still pair.
TEST_F(TreeWalkTest, DeepTreesDoNotOverflowTheStack) {
    StyleTree tree;
    html_node* body = tree.Element(nullptr, "body");
    html_node* parent = body;
    constexpr int kDepth = 300000;
    for (int i = 0; i < kDepth; ++i) parent = tree.Element(parent, i % 2 ? "b" : "i");
    ASSERT_NE(parent, nullptr);
    tree.Element(parent, "span", {{"class", HTML_PASSTHRU_CLASS}});
    tree.Element(body, "span", {{"class", HTML_PASSTHRU_CLASS}});
    RecurseOnParsedHTML(process_, context_, tree.root(), 1);
    EXPECT_EQ(Listed(), (std::vector<Bytes>{PassthruRecord(kHtmlBegin), PassthruRecord(kHtmlEnd)}));
}

// Flags the link import leaves: text already taken is passed over until the
// link element ends, which also clears the link's colour text; an image
// already taken is passed over once.
TEST_F(TreeWalkTest, LinkAndImageFlags) {
    NewContext();
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    Parse("<html><body><a href=\"x.htm\">taken</a>kept<img src=\"a.gif\" alt=\"\"><img src=\"b.gif\" alt=\"\">"
          "</body></html>");
    context_->skip_next_image = 1;
    std::strcpy(context_->font_colour_name, "BLUE +UNDERLINE");
    RecurseOnParsedHTML(process_, context_, context_->document, 1);
    const std::vector<Bytes> records = Listed();
    ASSERT_FALSE(records.empty());
    // The link writes its own text; the walk does not import it again.
    std::string joined;
    for (const Bytes& record : records) joined.append(record.begin(), record.end());
    // The first image is passed over; the second is imported after the
    // text (a stored link to its address).
    const Bytes keptRecord = cdbytes::Text("kept");
    const std::string kept(keptRecord.begin(), keptRecord.end());
    EXPECT_NE(joined.find(kept), std::string::npos);
    EXPECT_EQ(joined.find("a.gif"), std::string::npos);
    EXPECT_GT(joined.find("b.gif"), joined.find(kept));
    const size_t first = joined.find("taken");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(joined.find("taken", first + 1), std::string::npos);
    EXPECT_EQ(context_->text_consumed, 0u);
    EXPECT_EQ(context_->skip_next_image, 0u);
    EXPECT_STREQ(context_->font_colour_name, "");
    EXPECT_EQ(context_->current_node, nullptr);
}

// A text node whose offsets lie outside the lexer's text is refused with a
// status, and the walk goes on with the next node.
TEST_F(TreeWalkTest, StyleTextOutsideTheLexerIsRefused) {
    NewContext();
    Parse("<html><head><style type=\"text/css\">p {color: red}</style></head><body>x</body></html>");
    html_node* style = FindElement(context_->document, "style");
    ASSERT_NE(style, nullptr);
    ASSERT_NE(style->content, nullptr);
    style->content->end = context_->lexer->length + 10;
    RecurseOnParsedHTML(process_, context_, style, 3);
    EXPECT_EQ(context_->status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RuleCount(), 0u);
    style->content->end = style->content->start;
}

}  // namespace
