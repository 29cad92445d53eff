// Paragraphs, headings and lists of a page imported as memory text through
// the chunk's AppendHTML into a blank item: the item's records after its
// own blank paragraph, compared byte by byte with records written from the
// layouts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/import_paragraphs.h"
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

    // The page's paragraphs as the item holds them after its own.
    std::vector<importparagraphs::paragraph> Paragraphs(const char* page) {
        std::vector<importparagraphs::record> records;
        for (const Bytes& bytes : Imported(page)) {
            const uint16_t signature = bytes.size() >= 2 && bytes[1] == 0xFF ? uint16_t(bytes[0] | bytes[1] << 8)
                                                                              : bytes.empty() ? 0 : bytes[0];
            records.push_back({signature, bytes});
        }
        return importparagraphs::Read(records);
    }
};

// A list paragraph as a reader sees it: its mark, its indent level (from
// the left margin, a quarter inch a level past 1.25 inches) and the offset
// its margin has from the cell or page.
struct list_line {
    std::string text;
    std::string mark;  // "bullet", "circle", "number" or "" for none
    int level;
    int offset;  // twips

    bool operator==(const list_line& o) const {
        return text == o.text && mark == o.mark && level == o.level && offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& out, const list_line& line) {
    return out << "{" << line.text << " " << line.mark << " " << line.level << " " << line.offset << "}";
}

list_line LineOf(const importparagraphs::paragraph& p) {
    const Bytes& d = p.definition;
    const uint16_t flags = importparagraphs::Word(d, 62);
    const uint16_t flags2 = importparagraphs::Word(d, 68);
    const char* mark = (flags2 & 0x0800) ? "circle" : (flags & 0x1000) ? "number" : (flags & 0x0400) ? "bullet" : "";
    const int left = importparagraphs::Word(d, 14);
    return {p.text, mark, (left - 1800) / 360, static_cast<int16_t>(importparagraphs::Word(d, 72))};
}


TEST_F(ParagraphImportTest, HeadingParagraphsAndAListReachTheItem) {
    // The list starts from the p's definition, the one in force before it,
    // which comes back after the list; the second p's equals the first's
    // and names it.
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
        Para(), Ref(2), Empty(), Text("two"), LineBreak(), Text("three")};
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
    // inner circle list (two deep), and the rest of the item "one" after
    // the inner list at the item's indent with no list kind; after the
    // outer list the p's definition is in force.
    std::vector<uint16_t> flags, flags2, left;
    for (const Bytes& record : got)
        if (record.size() >= 70 && record[0] == 0x82 && record[1] == 0xFF) {
            flags.push_back(static_cast<uint16_t>(record[62] | record[63] << 8));
            flags2.push_back(static_cast<uint16_t>(record[68] | record[69] << 8));
            left.push_back(static_cast<uint16_t>(record[14] | record[15] << 8));
        }
    EXPECT_EQ(flags, (std::vector<uint16_t>{0x0100, 0x1100, 0x0500, 0x0100})) << Dump(got);
    EXPECT_EQ(flags2, (std::vector<uint16_t>{0x0094, 0x0094, 0x0894, 0x0094})) << Dump(got);
    EXPECT_EQ(left, (std::vector<uint16_t>{1440, 2160, 2520, 2160})) << Dump(got);
    // "more" in a paragraph of its own (5), "two" an item of the ol's (3)
    // again, no empty paragraph between.
    pabbytes::Pab more = Paragraph(5);
    more.leftMargin = more.firstLineMargin = 2160;
    more.leftOffset = more.firstLineOffset = 2160;
    const std::vector<Bytes> expected = {Para(), Ref(4), Text("inner"), Para(), Def(more), Ref(5), Empty(),
                                         Text("more"), Para(), Ref(3), Text("two"), Para(), Ref(2), Empty(),
                                         Text("tail")};
    ASSERT_GE(got.size(), expected.size());
    const std::vector<Bytes> tail(got.end() - static_cast<long>(expected.size()), got.end());
    EXPECT_EQ(tail, expected) << Dump(got);
}

// Items after a nested list are items of the enclosing list again, at its
// indent and with its mark; what goes on in an item after its nested list
// stands at the item's indent with no mark; an item's first block is the
// item's paragraph; no empty paragraph is added.
// In a cell the levels keep their offsets from the cell (a quarter inch a
// level past a quarter inch) and the list takes over the cell's paragraph.
TEST_F(ParagraphImportTest, ItemsAfterANestedListKeepTheirList) {
    const int b1 = 2160, b2 = 2520, b3 = 2880;  // offsets in the page
    const int c1 = 720, c2 = 1080, c3 = 1440;   // in a cell
    const struct {
        const char* page;
        std::vector<list_line> lines;
    } cases[] = {
        {"<ul><li>a1<ul><li>b1</li></ul></li><li>a2</li></ul>",
         {{"a1", "bullet", 1, b1}, {"b1", "circle", 2, b2}, {"a2", "bullet", 1, b1}}},
        {"<ol><li>one<ol><li>sub</li></ol></li><li>two</li></ol>",
         {{"one", "number", 1, b1}, {"sub", "number", 2, b2}, {"two", "number", 1, b1}}},
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
         {{"a", "bullet", 1, b1}, {"b", "circle", 2, b2}, {"c", "bullet", 3, b3}, {"d", "bullet", 1, b1}}},
        {"<ol><li>one<ul><li>in</li></ul>more</li><li>two</li></ol>",
         {{"one", "number", 1, b1}, {"in", "circle", 2, b2}, {"more", "", 1, b1}, {"two", "number", 1, b1}}},
        {"<ul><li><p>x</p></li><li><div class=\"c\">y</div></li></ul>", {{"x", "bullet", 1, b1}, {"y", "bullet", 1, b1}}},
        {"<ul><li>a<ul><li>b</li></ul><ul><li>c</li></ul></li><li>d</li></ul>",
         {{"a", "bullet", 1, b1}, {"b", "circle", 2, b2}, {"c", "circle", 2, b2}, {"d", "bullet", 1, b1}}},
        {"<table><tr><td><ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul></td></tr></table>",
         {{"a", "bullet", 1, c1}, {"b", "circle", 2, c2}, {"c", "bullet", 3, c3}, {"d", "bullet", 1, c1}}},
    };
    for (const auto& c : cases) {
        const std::vector<importparagraphs::paragraph> paragraphs =
            Paragraphs((std::string("<html><body>") + c.page + "</body></html>").c_str());
        std::vector<list_line> lines;
        for (const importparagraphs::paragraph& p : paragraphs) {
            std::string text;
            for (char ch : p.text)
                if (ch != '\n') text += ch;
            if (!text.empty()) lines.push_back(LineOf({text, p.definition, p.opens_cell}));
        }
        EXPECT_EQ(lines, c.lines) << c.page;
        // No empty paragraph among the list's.
        size_t first = paragraphs.size(), last = 0;
        for (size_t i = 0; i < paragraphs.size(); ++i)
            if (!paragraphs[i].text.empty()) {
                if (first == paragraphs.size()) first = i;
                last = i;
            }
        for (size_t i = first; i < last; ++i)
            EXPECT_FALSE(paragraphs[i].text.empty())
                << c.page << "\n" << ::testing::PrintToString(importparagraphs::Texts(paragraphs));
        if (std::strstr(c.page, "<table>")) {
            std::vector<std::string> cells;
            for (const importparagraphs::paragraph& p : paragraphs)
                if (p.opens_cell) cells.push_back(p.text);
            EXPECT_EQ(cells, (std::vector<std::string>{"a", ""})) << c.page << ": the cell starts with its list";
        }
    }
}

// The lists of a rendering: its ul, ol and li tags and the text between
// them, attributes and every other tag left out.
std::string ListStructure(const std::string& html) {
    std::string out;
    const size_t body = html.find("<body");
    size_t at = body == std::string::npos ? 0 : html.find('>', body) + 1;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        std::string text = html.substr(at, open == std::string::npos ? std::string::npos : open - at);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
        out += text;
        if (open == std::string::npos) break;
        const size_t close = html.find('>', open);
        if (close == std::string::npos) break;
        std::string name;
        for (size_t i = open + 1; i < close && (std::isalpha(static_cast<unsigned char>(html[i])) || html[i] == '/');
             ++i)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
        for (const char* kept : {"ul", "/ul", "ol", "/ol", "li", "/li"})
            if (name == kept) out += "<" + name + ">";
        at = close + 1;
    }
    return out;
}

// Imported and rendered again as HTML, nested lists come back as the same
// lists.
TEST_F(ParagraphImportTest, NestedListsRenderBackAsTheSameLists) {
    const char* const pages[] = {
        "<ul><li>a1<ul><li>b1</li></ul></li><li>a2</li></ul>",
        "<ol><li>one<ol><li>sub</li></ol></li><li>two</li></ol>",
        "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
        "<ol><li>one<ul><li>x</li><li>y</li></ul></li><li>two<ul><li>z</li></ul></li><li>three</li></ol>",
    };
    for (const char* page : pages) {
        Imported((std::string("<html><body>") + page + "</body></html>").c_str());
        EXPECT_EQ(ListStructure(importcheck::RenderedToFile(chunk_, "HTML", "")), page);
    }
}

// Every block boundary a browser shows is a paragraph break: the text of
// each block stands in a paragraph of its own, in page order, with no
// empty paragraph between; a blank between inline elements stays.
TEST_F(ParagraphImportTest, EachBlockABrowserShowsIsAParagraph) {
    // A picture that cannot be read does not stop the import.
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    const struct {
        const char* page;
        std::vector<std::string> paragraphs;  // those with text, line breaks left out
    } cases[] = {
        {"<dl><dt>superuser</dt><dd>daemon</dd></dl>", {"superuser", "daemon"}},
        {"<section>a</section><section>b</section>", {"a", "b"}},
        {"<figure>pic<figcaption>cap</figcaption></figure>after", {"pic", "cap", "after"}},
        {"<address>addr</address>next", {"addr", "next"}},
        {"<nav>n</nav><header>h</header><footer>f</footer><article>ar</article><aside>as</aside><main>m</main>",
         {"n", "h", "f", "ar", "as", "m"}},
        {"<dl><dd><p>x</p></dd><dd>y</dd></dl>", {"x", "y"}},
        {"<form><p>x</p></form>y", {"x", "y"}},
        {"<figure><p>x</p></figure>y", {"x", "y"}},
        {"<fieldset>a</fieldset><details><summary>s</summary>d</details>", {"a", "s", "d"}},
        {"<p>Information</p><section><h2>QEMU</h2></section>", {"Information", "QEMU"}},
        {"<article><section><h1>T</h1><p>x</p></section></article>z", {"T", "x", "z"}},
        {"<p>a</p><section></section><p>b</p>", {"a", "b"}},
        {"<p><span>alpha<!-- c --></span> <b>beta</b></p>", {"alpha beta"}},
        {"<p><span>alpha<img src=\"a.png\"></span> <b>beta</b></p>", {"alpha beta"}},
        {"<p><span>alpha</span> <b>beta</b></p>", {"alpha beta"}},
        {"<p><span>alpha<br></span> <b>beta</b></p>", {"alphabeta"}},
        // Text after a pre starts a line of its own, wherever the pre stands.
        {"<pre>a</pre>b", {"a", "b"}},
        {"<pre>a\n</pre>\nb", {"a", "b"}},
        {"<pre>a</pre>\n<p>b</p>", {"a", "b"}},
        {"<pre>a</pre>\n<ul><li>b</li></ul>", {"a", "b"}},
        {"<pre>a</pre><br>b", {"a", "b"}},
        {"<dl><dd>x<pre>a</pre>\nb</dd></dl>", {"x", "a", "b"}},
        {"<table><tr><td><b>x</b><pre>a</pre>\n<b>b</b><pre>c</pre>\n<b>d</b></td></tr></table>",
         {"x", "a", "b", "c", "d"}},
        // In a list item they are lines of the item's paragraph.
        {"<ul><li>x <pre>a</pre>b<ul><li>c</li></ul></li></ul>", {"xab", "c"}},
        // Each option of a select, a legend, an open dialog, a center: a
        // paragraph of its own, none empty between them.
        {"<select><option>one<option>two</select>after", {"one", "two", "after"}},
        {"<select><optgroup label=g><option>one</optgroup><optgroup label=h><option>two</optgroup></select>",
         {"one", "two"}},
        {"<fieldset><legend>leg</legend>fs</fieldset>after", {"leg", "fs", "after"}},
        {"<dialog open>d</dialog>after", {"d", "after"}},
        {"<center>c</center>after", {"c", "after"}},
        {"<p>one</p>two", {"one", "two"}},
        // Text in a list after an item stands after the item.
        {"<ul><li>a</li>\n b\n</ul>", {"a", "b"}},
        {"<!DOCTYPE html><ul><li>a</li>\n b\n <li>c</li></ul>", {"a", "b", "c"}},
        {"<!DOCTYPE html><ul><li>a</li><b>b</b>c<li>d</li></ul>", {"a", "bc", "d"}},
    };
    for (const auto& c : cases) {
        // A doctype the case begins with stays before the page.
        const std::string page = c.page;
        const size_t body = page.compare(0, 2, "<!") == 0 ? page.find('>') + 1 : 0;
        const std::vector<importparagraphs::paragraph> paragraphs =
            Paragraphs((page.substr(0, body) + "<html><body>" + page.substr(body) + "</body></html>").c_str());
        std::vector<std::string> texts;
        bool emptyBetween = false;
        for (const importparagraphs::paragraph& p : paragraphs) {
            std::string text;
            for (char ch : p.text)
                if (ch != '\n') text += ch;
            if (text.empty()) {
                emptyBetween = emptyBetween || !texts.empty();
                continue;
            }
            EXPECT_FALSE(emptyBetween) << c.page << ": an empty paragraph before " << text;
            texts.push_back(text);
        }
        EXPECT_EQ(texts, c.paragraphs) << c.page;
    }
}

// Paragraphs of equal settings share one definition; each paragraph still
// names a definition with its own settings, and the rendering shows each
// with its alignment.
TEST_F(ParagraphImportTest, EqualParagraphsShareOneDefinition) {
    std::string page = "<html><body>";
    const int n = 300;
    for (int i = 0; i < n; ++i)
        page += std::string("<p align=\"") + (i % 3 == 2 ? "center" : "right") + "\">x" + std::to_string(i) + "</p>";
    page += "</body></html>";
    const std::vector<importparagraphs::paragraph> paragraphs = Paragraphs(page.c_str());
    size_t definitions = 0;
    for (const Bytes& record : Imported(page.c_str())) definitions += record.size() >= 6 && importparagraphs::Word(record, 0) == 0xFF82;
    EXPECT_LE(definitions, 4u);
    int i = 0;
    for (const importparagraphs::paragraph& p : paragraphs) {
        if (p.text.empty()) continue;
        EXPECT_EQ(p.text, "x" + std::to_string(i));
        // JustifyMode: 1 right, 3 centred.
        EXPECT_EQ(importparagraphs::Word(p.definition, 6), i % 3 == 2 ? 3 : 1) << p.text;
        ++i;
    }
    EXPECT_EQ(i, n);
    const std::string rendered = importcheck::RenderedToFile(chunk_, "HTML", "");
    size_t at = 0;
    for (int k = 0; k < n; ++k) {
        const size_t text = rendered.find(">x" + std::to_string(k) + "<", at);
        ASSERT_NE(text, std::string::npos) << k;
        const size_t open = rendered.rfind('<', text);
        const std::string tag = rendered.substr(open, text - open);
        EXPECT_NE(tag.find(k % 3 == 2 ? "center" : "right"), std::string::npos) << tag;
        at = text;
    }
}

// A link that takes its own text (an anchor link) leaves the text after it
// to the page: the next text node, paragraph and link are imported.
TEST_F(ParagraphImportTest, TextAfterALinkThatTookItsTextStays) {
    const std::vector<importparagraphs::paragraph> paragraphs = Paragraphs(
        "<html><body><p><a href=\"#part\">to part</a> and after</p><p>next <a href=\"#end\">end</a></p>"
        "<p>last</p></body></html>");
    std::string all;
    for (const importparagraphs::paragraph& p : paragraphs) all += p.text + "|";
    for (const char* text : {" and after", "next ", "last"}) EXPECT_NE(all.find(text), std::string::npos) << all;
}

}  // namespace
