// Pages of ours, one construct each, and real pages that the Debian packages
// of the build install, imported as memory text: the TEXT records decoded
// by uconv hold the body text that Python's html.parser finds (head, script
// and style left out, white space normalised, nbsp a blank). Each imported
// page rendered again validates against the W3C DTDs (XHTML 1.0 with
// xmllint, HTML 4.01 with onsgmls) and carries the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/import_check.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_records.h"

namespace {

// A page under the name its messages carry. The name also becomes the label of a line in the
// checker's list, so it must hold no tab or line feed and be unique within a run.
struct page {
    std::string name;
    std::string html;
};

// Wraps a body in a full page. The charset is declared because some bodies hold UTF-8 bytes, and
// the title has text of its own so that head text leaking into the body would be noticed.
std::string Document(const std::string& body, const std::string& head = "") {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>Title "
           "text</title>" +
           head + "</head><body>" + body + "</body></html>";
}

// One construct to a page, so that a failing label tells which one broke. The strings go to the
// import and to the text check unchanged, line feeds and repeated blanks included.
std::vector<page> FixturePages() {
    return {
        {"paragraphs", Document("<p>first paragraph</p><p>second   one\nover two lines</p>")},
        {"headings", Document("<h1>Big</h1><p>text</p><h2>Smaller</h2><h3>Third</h3><p>after</p>")},
        {"line breaks and rules", Document("<p>one<br>two<br/>three</p><hr><p>below</p>")},
        {"pre", Document("<pre>line one\n  line two\nline three</pre><p>after</p>")},
        {"lists", Document("<ul><li>disc</li><li>again</li></ul><ol><li>one</li><li>two<ul><li>inner</li></ul></li>"
                           "</ol><p>after</p>")},
        {"definition list", Document("<dl><dt>term</dt><dd>meaning</dd></dl>")},
        {"fonts and emphasis",
         Document("<p><b>bold</b> <i>italic</i> <u>under</u> <s>strike</s> x<sup>2</sup> H<sub>2</sub>O "
                  "<font face=\"Arial\" size=\"+1\" color=\"red\">font</font> <tt>mono</tt></p>")},
        {"colours and highlights",
         Document("<p><span style=\"color: #008000\">green</span> <span style=\"background-color: "
                  "yellow\">marked</span></p>")},
        {"style sheet", Document("<p class=\"big\">styled</p><div id=\"x\">division</div>",
                                 "<style type=\"text/css\">p.big { font-size: 16pt; font-weight: bold } #x { "
                                 "color: blue }</style>")},
        {"blocks", Document("<div>outer<div><p>inner</p></div></div><blockquote>quoted</blockquote><center>middle"
                            "</center>")},
        {"right to left", Document("<p dir=\"rtl\">backwards</p>")},
        {"script, comment and style in the body",
         Document("<p>before</p><script>var hidden = 1;</script><!-- not shown --><p>after</p>")},
        // libtidy takes the line break after a comment into the comment.
        {"line breaks after comments",
         Document("<p>See <a href=\"x.html\">Appendix D</a><!-- ignore -->\nfor details, <b>bold</b><!-- c -->\n"
                  "<i>italic</i> q<!-- e -->\n<!-- f -->\nr <!-- g -->\ns</p><pre>a<!-- c -->\nb</pre>")},
        {"entities and non-ASCII text", Document("<p>caf\xc3\xa9 &amp; cr&egrave;me &lt;b&gt; 5&nbsp;km \xe2\x82\xac"
                                                 " &copy; \xc3\xbc</p>")},
        {"table text", Document("<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>")},
        {"links and images", Document("<p><a href=\"http://example.org/\">a link</a> and <img src=\"x.gif\" "
                                      "alt=\"picture\"> text</p>")},
        {"pass-thru span", Document("<p><span class=\"NotesPassthruHTML\">&lt;b&gt;raw&lt;/b&gt;</span> plain</p>")},
    };
}

// The real pages among those installed; none of ours.
std::vector<page> RealPages() {
    // A path that cannot be opened is passed over, so the list may be shorter than the paths or
    // even empty. Check() refuses an empty one.
    std::vector<page> pages;
    for (const char* path :
         {"/usr/share/doc/base-passwd/users-and-groups.html", "/usr/share/doc/opensp/releasenotes.html",
          "/usr/share/doc/ninja-build/manual.html", "/usr/share/doc/qemu-user/user/main.html"}) {
        // Read as binary, so the import and the checker see the bytes as they are on disk.
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        pages.push_back({path, text.str()});
    }
    return pages;
}

// What DTD checkers say of markup the rendering writes on purpose.
const std::vector<std::string> kAllowed = {
    // The cell's border width on td (and th, written the same way), as the
    // table validation allows it.
    "attribute border of element td",
    "attribute border of element th",
    "there is no attribute \"BORDER\"",
    // A picture imported from an img without alt has no alt text, and the
    // rendering writes alt only under WAICompliant=Yes (as the graphics
    // validation allows it).
    "does not carry attribute alt",
    "\"ALT\" not specified",
};

// Imports pages into items of a note and compares the stored records with the page they came from
// and with the pages rendered from them. The DTD checks run at once for each rendering, while the
// text checks are gathered as files and a list and run together at the end.
class TextCheck : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // Each page imported into an item of its own: the text check of the
    // page, then the rendering-back checks of the item; the text checks in
    // one run of the checker.
    void Check(const std::vector<page>& pages) {
        // With no pages the loops below would do nothing and the test would pass without having
        // checked a thing.
        ASSERT_FALSE(pages.empty());
        std::vector<importcheck::file> files;
        std::string list;
        std::vector<std::string> labels;
        // Adds a page file and its line in the list: label, page, records and flags, parted by
        // tabs. The number in the file name is the count of files so far, which grows with every
        // file and so does not repeat: the first page gets records0 and page1.html, its renderings
        // page2.html and page3.html, and the second page records4's neighbour names are avoided
        // because records are numbered by page instead, giving records1 and page5.html.
        auto add = [&](const std::string& label, const std::string& html, const std::string& records,
                       const char* flags) {
            const std::string name = "page" + std::to_string(files.size()) + ".html";
            files.push_back({name, html});
            list += label + "\t" + name + "\t" + records + "\t" + flags + "\n";
            labels.push_back(label);
        };
        for (size_t i = 0; i < pages.size(); ++i) {
            // The index keeps the item names apart, so the records read back belong to this page
            // alone.
            const std::string item = "Imported" + std::to_string(i);
            EXPECT_EQ(importcheck::ImportPage(session_, note_, item.c_str(), pages[i].html), 0) << pages[i].name;
            // Read back from the note after the import, so the comparison covers what was stored.
            const cdbytes::Bytes records = importcheck::StoredRecords(note_, item.c_str());
            const std::string recordsFile = "records" + std::to_string(i);
            // Copied by iterators because the records contain zero bytes, at which a C string
            // would end.
            files.push_back({recordsFile, std::string(records.begin(), records.end())});
            add(pages[i].name, pages[i].html, recordsFile, "");

            // Rendered again.
            TarvoRTItem rendered(session_);
            // A failed connection or a missing chunk ends Check() at once, before the checker has
            // run, so the text checks gathered up to then are not reported.
            ASSERT_EQ(rendered.ConnectBackend(note_, item.c_str(), 0), NOERROR);
            TarvoRTChunk* chunk = rendered.DefineChunk("Everything");
            ASSERT_NE(chunk, nullptr);
            for (const char* format : {"xhtml", "HTML"}) {
                const std::string text = dtdcheck::WithLineFeeds(importcheck::RenderedToFile(chunk, format, ""));
                // XHTML output goes to xmllint and HTML output to onsgmls. What is left after the
                // allowed messages are taken out must be empty.
                const std::string messages =
                    std::string(format) == "xhtml" ? dtdcheck::Xmllint(text) : dtdcheck::Onsgmls(text);
                EXPECT_EQ(dtdcheck::WithoutAllowed(messages, kAllowed), "") << pages[i].name << " " << format << "\n"
                                                                           << text;
                // Renderings are compared with the records of the same import as the source page,
                // so one records file serves three lines of the list. They alone carry the flag
                // for pass-thru markup.
                add(pages[i].name + " rendered as " + format, text, recordsFile, "--passthru-markup");
            }
            // The chunk belongs to the caller. It is deleted while the item it was defined on
            // still exists, since that item ends with this turn of the loop.
            delete chunk;
        }
        // The list is written last, when it names all pages and renderings.
        files.push_back({"list", list});
        // One run of the checker answers for the whole list, one line for a label that passes.
        const std::string out = importcheck::RunCheck(dir_.path(), files, "pages list");
        // A line feed is put before both the output and the label, so a label matches from the
        // start of a line, the first line included. A label that merely ends like another one
        // cannot be taken for it. The answer must be a bare ok.
        for (const std::string& label : labels)
            EXPECT_NE(("\n" + out).find("\n" + label + ": ok\n"), std::string::npos) << label << "\n" << out;
    }
};

TEST_F(TextCheck, FixturePages) {
    // Missing DTD checkers fail the test with the hint on how to install them; it is not skipped.
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    Check(FixturePages());
}

TEST_F(TextCheck, RealPages) {
    // Asked before the pages are read, so missing tools are reported as such and not as a failing
    // page.
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    Check(RealPages());
}

// The text check finds a text that differs, and leaves out what a browser
// does not show.
TEST(TextChecker, ComparesTheShownText) {
    ScratchDataDir dir;
    // The length 10 is needed for the last text: "three", a zero byte and "four" are 5 + 1 + 4
    // bytes, and without it the string would end at the zero. The zero byte is the line break
    // within a text record. Definition and reference come first, as they do in the records of the
    // later cases.
    const std::vector<cdbytes::Bytes> records = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("one two"), cdbytes::Paragraph(),
                                                 cdbytes::Text(std::string("three\0four", 10))};
    const cdbytes::Bytes joined = importcheck::Joined(records);
    const std::string bytes(joined.begin(), joined.end());
    const struct {
        const char* html;
        const char* answer;
    } cases[] = {
        {"<html><head><title>t</title><style>p {}</style></head><body><p>one&nbsp;two</p><script>x</script>"
         "<p>three<br>four</p></body></html>",
         "ok\n"},
        {"<p>one  two</p><p>three\nfour</p>", "ok\n"},
        {"<p>one two three four</p>", "ok\n"},
        {"<p>one two</p><p>three five</p>", "text:"},
    };
    for (const auto& c : cases) {
        const std::string out = importcheck::RunCheck(dir.path(), {{"records", bytes}, {"page.html", c.html}},
                                                      "page page.html records");
        // Only the start of the answer is compared: "ok\n" is the full answer for a match, while
        // "text:" is followed by details the test does not fix.
        EXPECT_EQ(out.compare(0, std::strlen(c.answer), c.answer), 0) << c.html << "\n" << out;
    }
}


// Records for the checker's own cases: paragraphs and tables whose cells
// hold texts, written byte by byte.

struct records_of {
    // Starts with the definition of paragraph style 1 and a reference to it, which the later
    // references to style 1 rely on.
    std::vector<cdbytes::Bytes> list = {cdbytes::PabDefinition(1), cdbytes::PabReference(1)};

    // Adds the text alone, with no break before it. Two calls in a row therefore stand for text
    // that runs together, which the failing cases make use of.
    records_of& Text(const std::string& text) {
        list.push_back(cdbytes::Text(text));
        return *this;
    }
    // The style reference is repeated after the paragraph, so the text that follows has its style
    // named again.
    records_of& Paragraph() {
        list.push_back(cdbytes::Paragraph());
        list.push_back(cdbytes::PabReference(1));
        return *this;
    }
    records_of& Table(bool nested = false) {
        tablerecords::Begin begin;
        // A nested table has signatures of its own for begin, cell and end. The caller has to pass
        // nested to all three calls, or the table would be closed or filled at the wrong level.
        if (nested) begin.signature = tablerecords::kNestedBegin;
        list.push_back(tablerecords::TableBegin(begin));
        return *this;
    }
    // A cell at its row and column, with its spans and flags as the
    // records keep a spanning cell (at its last row and column) and the
    // places it covers (0x04 and 0x08 set).
    records_of& Cell(uint8_t row, uint8_t column, const std::string& text = "", uint8_t row_span = 1,
                     uint8_t column_span = 1, bool nested = false, uint8_t flags = 0x2) {
        tablerecords::Cell cell;
        if (nested) cell.signature = tablerecords::kNestedCell;
        cell.row = row;
        cell.column = column;
        cell.row_span = row_span;
        cell.column_span = column_span;
        // The default 0x2 is a plain cell. A covered place adds a bit to it: 0xA is 0x2 with 0x08,
        // used under a row span, and 0x6 is 0x2 with 0x04, used under a column span.
        cell.flags = flags;
        list.push_back(tablerecords::TableCell(cell));
        list.push_back(cdbytes::PabReference(1));
        // Without a text the cell gets no text record at all, which is how covered places and
        // empty cells are written here.
        if (!text.empty()) list.push_back(cdbytes::Text(text));
        return *this;
    }
    records_of& TableEnd(bool nested = false) {
        list.push_back(tablerecords::TableEnd(nested ? tablerecords::kNestedEnd : tablerecords::kTableEnd));
        return *this;
    }
    // Joins the records into one string for a file. The iterator pair keeps the zero bytes inside
    // them.
    std::string Bytes() const {
        const cdbytes::Bytes joined = importcheck::Joined(list);
        return std::string(joined.begin(), joined.end());
    }
};

// A page, the records to hold against it and the expected answer. The name is the label in the
// list and is searched for in the output, so it has to be unique among the cases of a run.
struct checker_case {
    const char* name;
    std::string html;
    std::string records;
    const char* answer;  // the start of the checker's answer
};

// The cases checked in one run of the checker, a page and its records each.
void ExpectAnswers(const std::vector<checker_case>& cases) {
    ScratchDataDir dir;
    std::vector<importcheck::file> files;
    std::string list;
    // The page and the records of a case share its index, so the files of a case are easy to find
    // together.
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string page = "page" + std::to_string(i) + ".html";
        const std::string records = "records" + std::to_string(i);
        files.push_back({page, cases[i].html});
        files.push_back({records, cases[i].records});
        // The line ends in a tab because the fourth field, the flags, is there but empty.
        list += std::string(cases[i].name) + "\t" + page + "\t" + records + "\t\n";
    }
    files.push_back({"list", list});
    // The line feed in front lets the first line of the output be found like the others.
    const std::string out = "\n" + importcheck::RunCheck(dir.path(), files, "pages list");
    for (const checker_case& c : cases) {
        // An expected "ok\n" includes the end of the line and so matches a bare ok, while "text:"
        // matches whatever details follow it.
        const std::string answer = "\n" + std::string(c.name) + ": " + c.answer;
        EXPECT_NE(out.find(answer), std::string::npos) << c.name << "\n" << c.html << "\n" << out;
    }
}

// Each block edge a browser shows must be a paragraph or line break, or at
// least a blank, in the records: text of two blocks run together is a
// difference, as is a blank where the page has none.
TEST(TextChecker, FindsBlocksRunTogether) {
    // One page for three cases: a paragraph and a blank between term and meaning both pass, and no
    // gap at all is a difference.
    const std::string dl = "<dl><dt>term</dt><dd>meaning</dd></dl>";
    // Failing cases put two texts side by side without a paragraph, as in "term" and "meaning",
    // which read as "termmeaning". The same joining is right inside a word: "al" and "pha" make
    // the "alpha" that the page shows across its bold tag, and "al " with a blank is a difference.
    // The break case needs the length 10 to keep the zero byte between "alpha" and "beta".
    const std::vector<checker_case> cases = {
        {"dt and dd apart", dl, records_of().Text("term").Paragraph().Text("meaning").Bytes(), "ok\n"},
        {"dt and dd a blank apart", dl, records_of().Text("term meaning").Bytes(), "ok\n"},
        {"dt and dd run together", dl, records_of().Text("term").Text("meaning").Bytes(), "text:"},
        {"sections run together", "<section>one</section><section>two</section>",
         records_of().Text("onetwo").Bytes(), "text:"},
        {"figure and caption run together", "<figure>pic<figcaption>cap</figcaption></figure>",
         records_of().Text("pic").Text("cap").Bytes(), "text:"},
        {"header, nav, main, footer", "<header>h</header><nav>n</nav><main>m</main><footer>f</footer>",
         records_of().Text("h").Paragraph().Text("n").Paragraph().Text("m").Paragraph().Text("f").Bytes(), "ok\n"},
        {"list items run together", "<ul><li>one</li><li>two</li></ul>", records_of().Text("onetwo").Bytes(),
         "text:"},
        {"a break kept", "<p>alpha<br>beta</p>", records_of().Text(std::string("alpha\0beta", 10)).Bytes(), "ok\n"},
        {"a break lost", "<p>alpha<br>beta</p>", records_of().Text("alpha").Text("beta").Bytes(), "text:"},
        {"a rule lost", "<p>alpha</p><hr><p>beta</p>", records_of().Text("alpha").Text("beta").Bytes(), "text:"},
        {"a paragraph ending a dd", "<dl><dd><p>said</p></dd></dl>after",
         records_of().Text("said").Text("after").Bytes(), "text:"},
        {"a blank where the page has none", "<p>al<b>pha</b></p>", records_of().Text("al ").Text("pha").Bytes(),
         "text:"},
        {"words kept", "<p>al<b>pha</b> beta</p>", records_of().Text("al").Text("pha").Text(" beta").Bytes(), "ok\n"},
        {"text in the head shown", "<html><head><title>t</title>shown</head><body>body</body></html>",
         records_of().Text("shown").Paragraph().Text("body").Bytes(), "ok\n"},
    };
    ExpectAnswers(cases);
}

// Table pages keep their blanks and each cell's text its own cell: the
// cells of the records, row by row, against the cells html.parser finds.
TEST(TextChecker, KeepsEachCellInItsPlace) {
    // Two rows of two cells with distinct texts, so that any text in a wrong cell or order changes
    // the comparison.
    const std::string grid = "<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>";
    // A spans the first two rows and C spans two columns. In the records A stands at row 1, column
    // 0 and C at row 2, column 1, the last places they cover; row 0, column 0 and row 2, column 0
    // are the covered places with flags and no text.
    const std::string spans = "<table><tr><td rowspan=2>A</td><td>b1</td></tr><tr><td>b2</td></tr>"
                              "<tr><td colspan=2>C</td></tr></table>";
    // A table of 256 one-cell rows, one more than a record table takes here, with two sets of
    // records for it: one that goes on in a second table and one that puts the last row's text
    // into the cell before.
    std::string tall = "<table>";
    records_of tall_split;
    records_of tall_glued;
    tall_split.Table();
    tall_glued.Table();
    for (int row = 0; row < 256; ++row) {
        const std::string text = "r" + std::to_string(row);
        tall += "<tr><td>" + text + "</td></tr>";
        // Before the last row the first table is ended and another begun, so the cell added next
        // belongs to the new table.
        if (row == 255) tall_split.TableEnd().Table();
        // The row number starts over in the new table: rows 0 to 254 keep theirs, and 255 % 255 is
        // 0.
        tall_split.Cell(static_cast<uint8_t>(row % 255), 0, text);
        // The glued records stop at row 254.
        if (row < 255) tall_glued.Cell(static_cast<uint8_t>(row), 0, text);
    }
    tall += "</table>";
    tall_split.TableEnd();
    // No cell is begun for this text, so it lands in the cell of row 254 behind "r254".
    tall_glued.Text("r255").TableEnd();
    // The same for columns: 65 cells in one row, of which the records keep 64 in the first table.
    std::string wide = "<table><tr>";
    records_of wide_split;
    wide_split.Table();
    for (int column = 0; column < 65; ++column) {
        const std::string text = "c" + std::to_string(column);
        wide += "<td>" + text + "</td>";
        // Column 64 opens the second table and becomes its column 0, as 64 % 64 is 0. It keeps row
        // 0, since the page has a single row.
        if (column == 64) wide_split.TableEnd().Table();
        wide_split.Cell(0, static_cast<uint8_t>(column % 64), text);
    }
    wide += "</tr></table>";
    wide_split.TableEnd();
    // Words in the right order are not enough here: a row shifted down by an empty one, or a text
    // moved to the neighbouring cell, is a difference. A caption and stray text of the table are
    // expected ahead of the table's records. Text after a nested table still belongs to the outer
    // cell, so it follows the nested end and comes before the next outer cell.
    const std::vector<checker_case> cases = {
        {"cells in place", grid,
         records_of().Table().Cell(0, 0, "a1").Cell(0, 1, "b1").Cell(1, 0, "a2").Cell(1, 1, "b2").TableEnd().Bytes(),
         "ok\n"},
        {"a cell's text moved to the next cell", grid,
         records_of().Table().Cell(0, 0).Cell(0, 1, "a1 b1").Cell(1, 0, "a2").Cell(1, 1, "b2").TableEnd().Bytes(),
         "text:"},
        {"a row moved down", grid,
         records_of().Table().Cell(0, 0).Cell(0, 1).Cell(1, 0, "a1").Cell(1, 1, "b1").Cell(2, 0, "a2")
             .Cell(2, 1, "b2").TableEnd().Bytes(),
         "text:"},
        {"cells in another order", grid,
         records_of().Table().Cell(0, 0, "b1").Cell(0, 1, "a1").Cell(1, 0, "a2").Cell(1, 1, "b2").TableEnd().Bytes(),
         "text:"},
        {"blanks in a cell lost", "<table><tr><td>one two</td></tr></table>",
         records_of().Table().Cell(0, 0, "onetwo").TableEnd().Bytes(), "text:"},
        {"blocks in a cell run together", "<table><tr><td><p>one</p><p>two</p></td></tr></table>",
         records_of().Table().Cell(0, 0, "onetwo").TableEnd().Bytes(), "text:"},
        {"spans at their last row and column", spans,
         records_of().Table().Cell(0, 0, "", 1, 1, false, 0xA).Cell(0, 1, "b1").Cell(1, 0, "A", 2).Cell(1, 1, "b2")
             .Cell(2, 0, "", 1, 1, false, 0x6).Cell(2, 1, "C", 1, 2).TableEnd().Bytes(),
         "ok\n"},
        {"a row span's text in its first row", spans,
         records_of().Table().Cell(0, 0, "A", 2).Cell(0, 1, "b1").Cell(1, 0, "", 1, 1, false, 0xA).Cell(1, 1, "b2")
             .Cell(2, 0, "", 1, 1, false, 0x6).Cell(2, 1, "C", 1, 2).TableEnd().Bytes(),
         "text:"},
        {"a caption above its table", "<table><caption>Cap</caption><tr><td>a</td></tr></table>",
         records_of().Text("Cap").Table().Cell(0, 0, "a").TableEnd().Bytes(), "ok\n"},
        {"a caption in the last cell", "<table><caption>Cap</caption><tr><td>a</td></tr></table>",
         records_of().Table().Cell(0, 0, "a").Text("Cap").TableEnd().Bytes(), "text:"},
        {"a caption after its table", "<table><caption>Cap</caption><tr><td>a</td></tr></table>",
         records_of().Table().Cell(0, 0, "a").TableEnd().Text("Cap").Bytes(), "text:"},
        {"text outside the cells before the table", "<table>stray<tr><td>a</td></tr></table>",
         records_of().Text("stray").Table().Cell(0, 0, "a").TableEnd().Bytes(), "ok\n"},
        {"a nested table in its cell",
         "<table><tr><td>a<table><tr><td>n1</td><td>n2</td></tr></table>after</td><td>b</td></tr></table>",
         records_of().Table().Cell(0, 0, "a").Table(true).Cell(0, 0, "n1", 1, 1, true).Cell(0, 1, "n2", 1, 1, true)
             .TableEnd(true).Text("after").Cell(0, 1, "b").TableEnd().Bytes(),
         "ok\n"},
        {"text after a nested table in the next cell",
         "<table><tr><td>a<table><tr><td>n1</td></tr></table>after</td><td>b</td></tr></table>",
         records_of().Table().Cell(0, 0, "a").Table(true).Cell(0, 0, "n1", 1, 1, true).TableEnd(true)
             .Cell(0, 1, "after b").TableEnd().Bytes(),
         "text:"},
        {"text after a table run into it", "<table><tr><td>a</td></tr></table>after",
         records_of().Table().Cell(0, 0, "a").TableEnd().Text("after").Bytes(), "ok\n"},
        {"rows past the 255th in a further table", tall, tall_split.Bytes(), "ok\n"},
        {"rows past the 255th glued into the last cell", tall, tall_glued.Bytes(), "text:"},
        {"columns past the 64th in a further table", wide, wide_split.Bytes(), "ok\n"},
    };
    // Runs after both tall and wide records were closed with TableEnd(), as their bytes were
    // copied into the cases above.
    ExpectAnswers(cases);
}

}  // namespace
