// Text runs, their font markup and the escaper.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/stream_writer.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surrogate_bytes.h"

namespace {

using cdbytes::Bytes;
using cdbytes::Paragraph;
using cdbytes::PabReference;
using cdbytes::Text;
using renderbytes::RawText;
using renderbytes::Rendering;

// 0x14 is followed by the character's 16-bit code, high byte first: 0x20 0xAC is U+20AC, decimal
// 8364, the number expected where a numeric reference is written.
const Bytes kEuro = {0x14, 0x20, 0xAC};
// U+1F600 as the converter writes it: 0x14 0xD8 0x3D, 0x14 0xF6 0xDE.
const Bytes kGrin = surrogatebytes::FromUtf16({0xD83D, 0xDE00});
const Bytes kAMacron = {0x14, 0x01, 0x01};                 // U+0101, in no entity and not in Latin-1

// Builds one run from pieces, which lets a test put bytes between the halves of a character or mix
// plain text with multi-byte characters.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Measures with strlen, so the terminator is left out and a text with a zero byte inside has to be
// spelled out as Bytes.
Bytes Ascii(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Renders the records in a single pass and returns the output. Options have to be set on the
// context beforehand. A failed status is reported without ending the test, so the caller still
// gets the output to compare.
std::string RenderRecords(Rendering& r, const std::vector<Bytes>& records) {
    r.SetRecords(records);
    EXPECT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    return r.Output();
}

struct RunCase {
    const char* name;
    // Added to the options a Rendering starts with, whereas options3 replaces the whole value.
    DWORD options1;
    DWORD options3;
    Bytes text;
    std::string expected;
};

// Covers single characters first, then address detection. A character that is cut off or half a
// pair becomes U+FFFD, written &#65533;, and the text after it continues normally. An address
// needs a minimum length: "mailto:a@b" has 10 characters and stays text, while 11 are needed. A
// colon after the host ends the link, so the port stays outside the anchor.
TEST(TextRuns, CharactersOfARun) {
    const RunCase cases[] = {
        {"escapes, apostrophe kept", 0, 0, Ascii("<&\"'>"), "&lt;&amp;&quot;'&gt;"},
        {"entity from the table", 0, 0, Bytes{'c', 0x82, 0x9C}, "c&eacute;&pound;"},
        {"euro", 0, 0, kEuro, "&euro;"},
        {"euro with xml entities", 0, OPT3_USE_XML_ENTITIES, kEuro, "&#8364;"},
        {"latin-1 with xml entities", 0, OPT3_USE_XML_ENTITIES, Bytes{0x82}, "&#233;"},
        {"outside the table", 0, 0, kAMacron, "&#257;"},
        {"beyond the BMP", 0, 0, kGrin, "&#128512;"},
        {"beyond the BMP with xml entities", 0, OPT3_USE_XML_ENTITIES, kGrin, "&#128512;"},
        {"lone surrogate half", 0, 0, Bytes{'a', 0x14, 0xD8, 0x3D, 'b'}, "a&#65533;b"},
        {"character cut by the record's end", 0, 0, Bytes{'a', 0x14, 0x20}, "a&#65533;"},
        {"tab without width", 0, 0, Bytes{'a', '\t', 'b'}, "a b"},
        {"url with query", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("see http://h.example/p?a=1&b=2 now"),
         "see <a href=\"http://h.example/p?a=1&amp;b=2\">http://h.example/p?a=1&amp;b=2</a> now"},
        {"url ends at a port's colon", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("HTTPS://host:80/x"),
         "<a href=\"HTTPS://host\">HTTPS://host</a>:80/x"},
        {"url too short", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("http://ab"), "http://ab"},
        {"url at the end of the run", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("mailto:a@b.cd"),
         "<a href=\"mailto:a@b.cd\">mailto:a@b.cd</a>"},
        {"mailto needs eleven", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("mailto:a@b"), "mailto:a@b"},
        {"skype", OPT1_MAKE_URL_HOTSPOTS, 0, Ascii("skype:someone"), "<a href=\"skype:someone\">skype:someone</a>"},
        {"url without the option", 0, 0, Ascii("http://h.example/"), "http://h.example/"},
    };
    for (const RunCase& c : cases) {
        // A new rendering for each case, so no options, output or font state carry over.
        Rendering r;
        r.context()->options1 |= c.options1;
        r.context()->options3 = c.options3;
        EXPECT_EQ(RenderRecords(r, {RawText(c.text)}), c.expected) << c.name;
    }
}

// A half whose low byte is 0 is written 0x14 0xF6 and its high byte: the
// pair is still one character, in a run and through the escaper.
TEST(TextRuns, CharactersBeyondTheBmpAsThePlatformWritesThem) {
    for (const surrogatebytes::Pair& pair : surrogatebytes::ZeroLowBytePairs()) {
        const Bytes text = surrogatebytes::FromPair(pair);
        const std::string name = surrogatebytes::Reference(pair.code());
        // Two groups of three bytes, each starting with 0x14. The bytes at 1 and 4 are therefore
        // the ones right after the lead bytes, where 0xF6 marks a half whose low byte is 0.
        ASSERT_EQ(text.size(), 6u) << name;
        EXPECT_TRUE(text[1] == 0xF6 || text[4] == 0xF6) << name;
        const std::string expected = "a" + surrogatebytes::Reference(pair.code()) + "b";
        // The letters on both sides show that the pair uses up exactly its own six bytes and takes
        // nothing from its neighbours.
        const Bytes framed = Join({Ascii("a"), text, Ascii("b")});
        Rendering r;
        EXPECT_EQ(RenderRecords(r, {RawText(framed)}), expected) << name;
        for (DWORD attributeMode : {0u, 1u}) {
            // Must start as an empty string because the escaper appends to the text already in the
            // buffer.
            char out[64] = "";
            EXPECT_EQ(CopyTranslatedTextToBuffer(r.context(), reinterpret_cast<const char*>(framed.data()),
                                                 static_cast<WORD>(framed.size()), nullptr, out, sizeof out,
                                                 attributeMode, 0, 0),
                      NOERROR);
            EXPECT_EQ(std::string(out), expected) << name << " attribute mode " << attributeMode;
        }
    }
    // The group's bytes kept apart by a line break are two lone halves.
    const Bytes grin = kGrin;
    // The zero byte between the halves is written as <br>, and each half on its own turns into
    // U+FFFD instead of being joined across the break.
    Rendering r;
    EXPECT_EQ(RenderRecords(r, {RawText(Join({Bytes(grin.begin(), grin.begin() + 3), Bytes{0},
                                              Bytes(grin.begin() + 3, grin.end())}))}),
              "&#65533;<br>&#65533;");
}

// Every character an entity name could be written for, rendered and read
// back by html.parser and html.unescape: U+00A0 to U+2FFF as the converter
// writes them (the entity table's characters among them, and those that
// collate like one, such as U+1EC5 like "ecirc"), and the other forms of
// groups 0x01 to 0x0F that are one character of U+00A0 or above. Each must
// come back exactly as itself.
TEST(TextRuns, CharactersReadBackAsThemselves) {
    NLS_PINFO unicode = nullptr;
    ASSERT_EQ(NLS_load_charset(NLS_CS_UNICODE, &unicode), NOERROR);
    std::vector<Bytes> forms;
    std::vector<unsigned> codes;
    for (unsigned code = 0xA0; code < 0x3000; ++code) {
        // The converter's Unicode input has the low byte first: U+20AC goes in as 0xAC 0x20, the
        // reverse of the order that follows 0x14 in the stored text.
        const BYTE in[2] = {static_cast<BYTE>(code), static_cast<BYTE>(code >> 8)};
        BYTE out[8];
        // Goes in as the capacity and comes back as the length written, so it has to be reset for
        // each character.
        WORD size = sizeof out;
        if (NLS_translate(in, 2, out, &size, NLS_TARGETISLMBCS, unicode) != NOERROR || size == 0) continue;
        forms.emplace_back(out, out + size);
        codes.push_back(code);
    }
    // Marks where the converter's own forms end, so that the two sources can be counted separately
    // below.
    const size_t converted = forms.size();
    // Tries each lead byte with second bytes 1 to 255 and keeps the pairs that convert to exactly
    // one 16-bit unit. Pairs that fail or give another length are skipped.
    for (BYTE lead : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0B, 0x0F}) {
        for (unsigned second = 1; second < 256; ++second) {
            const BYTE in[2] = {lead, static_cast<BYTE>(second)};
            BYTE out[8];
            WORD size = sizeof out;
            if (NLS_translate(in, 2, out, &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, unicode) != NOERROR ||
                size != 2)
                continue;
            const unsigned code = out[0] | out[1] << 8;
            // Drops characters below U+00A0 and surrogate halves, which are not characters on
            // their own and could not be read back as themselves.
            if (code < 0xA0 || (code >= 0xD800 && code < 0xE000)) continue;
            forms.emplace_back(in, in + 2);
            codes.push_back(code);
        }
    }
    NLS_unload_charset(unicode);
    // The loops above skip whatever does not convert, so without these minimum counts a failing
    // converter would leave little to check and the test would still pass.
    ASSERT_GT(converted, 12000u);
    ASSERT_GT(forms.size(), converted + 500);

    // A rendering of 2,000 characters at a time, each "&#12345;|" at most,
    // stays within the output buffer.
    std::string rendering;
    // Each pass uses a new Rendering and its output is appended to the last, so the joined text
    // keeps the order of forms and matches codes entry by entry.
    for (size_t at = 0; at < forms.size(); at += 2000) {
        Bytes text;
        for (size_t i = at; i < forms.size() && i < at + 2000; ++i) {
            text.insert(text.end(), forms[i].begin(), forms[i].end());
            // Separates the characters, so that the reader can tell where one ends and the next
            // begins.
            text.push_back('|');
        }
        Rendering r;
        rendering += RenderRecords(r, {RawText(text)});
    }
    std::string expected;
    for (unsigned code : codes) {
        char line[16];
        // One hexadecimal code per line, in the order the characters were rendered; U+0101 becomes
        // "101".
        std::snprintf(line, sizeof line, "%x\n", code);
        expected += line;
    }
    ScratchDataDir dir;
    // The temporary stream is closed at the end of the statement, so the file is completely
    // written before the command reads it. The same goes for the next line.
    std::ofstream(dir.File("rendering"), std::ios::binary) << rendering;
    std::ofstream(dir.File("expected"), std::ios::binary) << expected;
    int status = -1;
    // Needs python3 on the path. The script gets the rendering first and the expected codes
    // second.
    const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/character_readback_check.py " +
                                           dir.File("rendering") + " " + dir.File("expected"),
                                       &status);
    // Output and exit status are both checked, so a script that fails to start or stops early
    // cannot pass.
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(status, 0);
}

TEST(TextRuns, CharacterSetsAreLoadedOncePerRendering) {
    Rendering r;
    r.context()->options3 = OPT3_USE_XML_ENTITIES;
    // Mixes characters that need the Unicode set with one that needs ISO-8859-1. The text is
    // rendered twice with a bold run between, so reloading per character or per run would raise
    // the count above 2.
    const Bytes text = Join({kAMacron, Bytes{0x82}, kAMacron, kEuro});
    EXPECT_EQ(RenderRecords(r, {RawText(text), Text("x", 0x0A000101), RawText(text)}),
              "&#257;&#233;&#257;&#8364;<b>x</b>&#257;&#233;&#257;&#8364;");
    // ISO-8859-1 and Unicode, once each, and released at the end.
    EXPECT_EQ(r.context()->charset_loads, 2u);
    // The sets are cached on the context during the rendering; null here shows that the stream
    // processing let go of them before it returned.
    EXPECT_EQ(r.context()->charset_iso, nullptr);
    EXPECT_EQ(r.context()->charset_unicode, nullptr);
}

TEST(TextRuns, PreservedTabs) {
    Rendering r;
    // The tab becomes this many &nbsp; entities. At the default, as in the case "tab without
    // width", it is a single blank.
    r.context()->preserve_tabs = 3;
    EXPECT_EQ(RenderRecords(r, {RawText({'a', '\t', 'b'})}), "a&nbsp;&nbsp;&nbsp;b");
}

// An empty text becomes a <br> when it is the sole content of its paragraph. Other text or a
// hotspot in the same paragraph suppresses it, and a paragraph without any text record gets none.
// Inside a font the break goes within the font's markup.
TEST(TextRuns, LoneEmptyTextIsOneBreak) {
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    } cases[] = {
        {"lone empty paragraph", {PabReference(1), Text(""), PabReference(1), Text("a")},
         "<div class=\"pabid1\"><br></div><div class=\"pabid1\">a</div>"},
        {"empty beside text", {PabReference(1), Text(""), Text("a", 0x0A000101)}, "<div class=\"pabid1\"><b>a</b></div>"},
        {"empty before a hotspot", {PabReference(1), Text(""), cdbytes::HotspotBegin(0xFFAD, 1, 0)},
         "<div class=\"pabid1\"></div>"},
        {"lone empty in a font", {PabReference(1), Text("", 0x0A000101), PabReference(1)},
         "<div class=\"pabid1\"><b><br></b></div><div class=\"pabid1\"></div>"},
    };
    for (const auto& c : cases) {
        Rendering r;
        EXPECT_EQ(RenderRecords(r, c.records), c.expected) << c.name;
    }
}

TEST(TextRuns, SpanFollowsFontChanges) {
    // The last argument packs the font: the top byte is the point size and the lowest the face,
    // with bold as 0x01 in the byte above the face. A change from 0x0C000001 to 0x0C000101 closes
    // the span and opens an equal one around the bold text.
    Rendering r;
    // 12 points, then 12 points bold (same span, bold added), then plain.
    EXPECT_EQ(RenderRecords(r, {Text("a", 0x0C000001), Text("b", 0x0C000101), Text("c")}),
              "<span style=\"font-size: 12pt; \">a</span>"
              "<span style=\"font-size: 12pt; \"><b>b</b></span>c");
}

// Renders one font, 0x0E040204, in each markup form. Its bytes show up in the expected text as 14
// points, blue, italic and Default Monospace.
TEST(TextRuns, FontMarkupForms) {
    struct Case {
        const char* name;
        DWORD options1;
        DWORD options3;
        DWORD basefont;
        std::string expected;
    } cases[] = {
        {"span", OPT1_FRAGMENT, 0, 0, "<span style=\"font-size: 14pt; color: rgb(0,0,255); font-family: Default Monospace; \"><i>x</i></span>"},
        {"font tag", OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS, 0, 0, "<font color='Blue' size='4' face='Default Monospace'><i>x</i></font>"},
        // Outside a fragment only.
        {"basefont", OPT1_STANDARD_FONT_TAGS, 0, 1, "</head><body bgcolor='#ffffff'><basefont color='Blue' size='4' face='Default Monospace'/><i>x</i>"},
        {"suppressed", OPT1_FRAGMENT,
         OPT3_SUPPRESS_FONT_FACE | OPT3_SUPPRESS_FONT_SIZE | OPT3_SUPPRESS_FONT_ATTRIBUTES | OPT3_SUPPRESS_FONT_COLOR,
         0, "x"},
    };
    for (const auto& c : cases) {
        Rendering r;
        // Assigned, not added, so the options a Rendering starts with are gone. That is why the
        // basefont case, which lacks OPT1_FRAGMENT, also writes the end of the head and the body
        // tag.
        r.context()->options1 = c.options1;
        r.context()->options3 = c.options3;
        r.context()->basefont_mode = c.basefont;
        EXPECT_EQ(RenderRecords(r, {Text("x", 0x0E040204)}), c.expected) << c.name;
        // The font is recorded as current even when its markup is suppressed, since later runs are
        // compared with it.
        EXPECT_EQ(r.context()->current_font, 0x0E040204u) << c.name;
    }
}

// A colour outside the palette keeps the text's palette index at black; its
// colour record, after the text inside BEGIN and END as the import writes
// it, gives the red, green and blue.
TEST(TextRuns, ColourRecordOutsideThePaletteShows) {
    using cdbytes::Begin;
    using cdbytes::End;
    using renderbytes::TextColour;
    // Given to both Begin and End, so that the pair encloses the text together with its colour
    // record.
    const WORD kText = 0xFF85;
    struct Case {
        const char* name;
        DWORD options1;
        // The three values are red, green and blue: 0x1F, 0x4E, 0x79 is expected as rgb(31,78,121)
        // in a span. Black matches the base font and needs no markup. The record with 0x8000 is a
        // highlight and yields a background instead.
        Bytes colour;
        std::string expected;
    } cases[] = {
        {"span", OPT1_FRAGMENT, TextColour(1, 0x1F, 0x4E, 0x79),
         "<span style=\"color: rgb(31,78,121); \">x</span>"},
        {"font tag", OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS, TextColour(1, 0x33, 0x33, 0x33),
         "<font color='#333333'>x</font>"},
        {"the base font's own colour", OPT1_FRAGMENT, TextColour(1, 0, 0, 0), "x"},
        {"a highlight gives no colour", OPT1_FRAGMENT, TextColour(0x8000, 0, 0, 0),
         "<span style=\"background: #ffffc2;\">x</span>"},
    };
    for (const auto& c : cases) {
        Rendering r;
        r.context()->options1 = c.options1;
        EXPECT_EQ(RenderRecords(r, {Begin(kText), Text("x"), c.colour, End(kText)}), c.expected) << c.name;
    }
}

TEST(TextRuns, FaceNamesAreEscapedInAttributes) {
    // The span quotes its attribute with double quotes and the font tag with single ones, so a
    // face name holding both kinds must have both escaped.
    for (DWORD options1 : {DWORD(OPT1_FRAGMENT), DWORD(OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS)}) {
        Rendering r;
        // The number 9 is the face that the lowest byte of the font 0x0A000009 refers to.
        r.AddFace(9, "Q'<\"&");
        r.context()->options1 = options1;
        const std::string out = RenderRecords(r, {Text("x", 0x0A000009)});
        EXPECT_NE(out.find("Q&#39;&lt;&quot;&amp;"), std::string::npos) << out;
    }
}

TEST(TextRuns, CssFontListReplacesTheFace) {
    Rendering r;
    r.AddFace(4, "Courier");
    // The name and the list belong together by index. The face is "Courier" and the entry
    // "courier", so the match does not depend on case. Quotes inside the list are escaped because
    // it ends up in a double-quoted attribute.
    std::strcpy(r.context()->font_names[0], "courier");
    std::strcpy(r.context()->css_font_lists[0], "\"Courier New\", monospace");
    EXPECT_EQ(RenderRecords(r, {Text("x", 0x0A000004)}),
              "<span style=\"font-family: &quot;Courier New&quot;, monospace; \">x</span>");
}

// Bold at this size normally needs no span, so the one around "d" is there just for its direction.
// The plain "c" gets no span and hence states none.
TEST(TextRuns, RightToLeftThenLeftToRight) {
    Rendering r;
    // Once a run was right-to-left, later spans state their direction.
    EXPECT_EQ(RenderRecords(r, {Text("a"), RawText(Ascii("b"), 0x0A000101, 0xFFE4), Text("c"), Text("d", 0x0A000101)}),
              "a<span style=\"direction: rtl;\"><b>b</b></span>c<span style=\"direction: ltr;\"><b>d</b></span>");
}

TEST(TextRuns, UrlOpenAtAFlushIsClosed) {
    Rendering r;
    r.context()->options1 |= OPT1_MAKE_URL_HOTSPOTS;
    // Far below the 97 characters of the address, so the output is flushed while the anchor is
    // still open.
    r.context()->flush_size = 60;
    const std::string text = "http://a.example/" + std::string(80, 'p') + " end";
    const std::string out = RenderRecords(r, {Text(text)});
    // The anchor closes at the flush; the rest of the address stays text.
    EXPECT_EQ(out.rfind("<a href=\"http://a.example/", 0), 0u) << out;
    EXPECT_NE(out.find("</a>"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), " end");
    // The pointer to the open address must be cleared when the anchor closes, or the rendering
    // would end with a link still marked as open.
    EXPECT_EQ(r.context()->open_url_start, nullptr);
}

struct EscapeCase {
    const char* name;
    // With 1, zero bytes, carriage returns and line feeds are dropped, since markup such as <br>
    // cannot stand in an attribute. With 0, a zero byte becomes <br> and a carriage return %0D.
    DWORD attributeMode;
    // With 1, a blank inside the text becomes &nbsp; too; with 0, the inner blank stays and the
    // one at the end is replaced.
    DWORD hardBlanks;
    DWORD options3;
    Bytes text;
    std::string expected;
};

// The escaper treats single high bytes differently from a text run. A run translates 0x82 to
// &eacute;, while here it becomes %82, or &#x82; with XML entities, which is the byte's own value.
// A short list of high bytes has entity names, and multi-byte characters are translated as in a
// run.
TEST(Escaper, TranslatesAsTheTableSays) {
    const EscapeCase cases[] = {
        {"specials", 0, 0, 0, Ascii("<a href=\"x\">&"), "&lt;a href=&quot;x&quot;&gt;&amp;"},
        {"line breaks kept", 0, 0, 0, Bytes{'a', 0, 'b'}, "a<br>b"},
        {"line breaks dropped in attributes", 1, 0, 0, Bytes{'a', 0, '\r', '\n', 'b'}, "ab"},
        {"control byte", 1, 0, 0, Bytes{'a', 0x7F}, "a%7F"},
        {"cr outside attributes", 0, 0, 0, Bytes{'\r'}, "%0D"},
        {"final blank", 0, 0, 0, Ascii("a b "), "a b&nbsp;"},
        {"hard blanks", 0, 1, 0, Ascii("a b"), "a&nbsp;b"},
        {"tab kept", 0, 0, 0, Bytes{'\t'}, "\t"},
        {"listed high bytes", 0, 0, 0, Bytes{0xFF, 0xAD, 0xBD, 0xBE, 0xB8, 0xA8, 0x9C, 0xA9},
         "&nbsp;&iexcl;&cent;&yen;&copy;&iquest;&pound;&reg;"},
        {"unlisted high byte", 0, 0, 0, Bytes{0x82}, "%82"},
        {"high byte as xml", 0, 0, OPT3_USE_XML_ENTITIES, Bytes{0x82}, "&#x82;"},
        {"multi-byte translated", 1, 0, 0, Join({Ascii("x"), kEuro, kAMacron}), "x&euro;&#257;"},
        {"beyond the BMP", 1, 0, 0, kGrin, "&#128512;"},
        {"group 1 character", 1, 0, 0, Bytes{0x01, 0x07}, "&bull;"},
    };
    for (const EscapeCase& c : cases) {
        Rendering r;
        r.context()->options3 = c.options3;
        char out[256] = "";
        EXPECT_EQ(CopyTranslatedTextToBuffer(r.context(), reinterpret_cast<const char*>(c.text.data()),
                                             static_cast<WORD>(c.text.size()), nullptr, out, sizeof out,
                                             c.attributeMode, c.hardBlanks, 0),
                  NOERROR)
            << c.name;
        EXPECT_EQ(std::string(out), c.expected) << c.name;
    }
}

TEST(Escaper, StopsAtTheOutputsCapacity) {
    Rendering r;
    // Would turn the final tab into far more text than the buffer holds, should the escaper ever
    // get that far.
    r.context()->preserve_tabs = 80;
    char out[64];
    std::memset(out, '#', sizeof out);
    std::strcpy(out, "ab");
    const char text[] = "\"\"\"\"\"\"\"\"\"\"\"\"\t";
    // The capacity passed is 40 although the array has 64 bytes, which leaves 24 marked bytes to
    // detect a write past the limit.
    EXPECT_EQ(CopyTranslatedTextToBuffer(r.context(), text, static_cast<WORD>(sizeof text - 1), nullptr, out, 40, 1,
                                         0, 0),
              STATUS_OUT_OF_MEMORY);
    // "ab" and six &quot; make 2 + 36 = 38 characters, 39 with the terminator. A seventh would
    // need 45, so the copy stops in front of it, writes no partial entity and leaves the text
    // terminated.
    EXPECT_EQ(std::string(out), "ab&quot;&quot;&quot;&quot;&quot;&quot;");
    // Nothing past the capacity was touched.
    for (size_t i = 40; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
}

TEST(Escaper, FormulaTextFillingTheReturnBufferDoesNotOverrunIt) {
    Rendering r;
    // A quoted "x" followed by blanks, so the formula is valid but nearly as long as a WORD length
    // can express.
    std::string formula(65342, ' ');
    formula[0] = '"';
    formula[1] = 'x';
    formula[2] = '"';
    // Serves as a marker in the session that must survive the call. The call's own status is not
    // checked here.
    std::strcpy(r.session()->error_text, "kept");
    char out[64] = "";
    CopyTranslatedTextToBuffer(r.context(), formula.data(), static_cast<WORD>(formula.size()), nullptr, out,
                               sizeof out, 1, 0, 1);
    EXPECT_STREQ(r.session()->error_text, "kept");
}

// The last argument of 1 has the text evaluated as a formula and the result escaped. A list is
// joined with semicolons and a number is written as text. A formula that cannot be evaluated is
// copied as it stands, still with NOERROR.
TEST(Escaper, FormulaResultIsEscaped) {
    struct Case {
        const char* formula;
        std::string expected;
    } cases[] = {
        {"\"a<b\"", "a&lt;b"},
        {"\"x\" : \"y\"", "x;y"},
        {"1 + 2", "3"},
        {"@Unknown(", "@Unknown("},
    };
    for (const auto& c : cases) {
        Rendering r;
        char out[128] = "";
        EXPECT_EQ(CopyTranslatedTextToBuffer(r.context(), c.formula, static_cast<WORD>(std::strlen(c.formula)),
                                             nullptr, out, sizeof out, 1, 0, 1),
                  NOERROR);
        EXPECT_EQ(std::string(out), c.expected) << c.formula;
    }
}

TEST(Escaper, CopyTranslatedTextAppendsToTheOutput) {
    Rendering r;
    ASSERT_EQ(CopyTranslatedText(r.context(), "a&b", 3, nullptr, 0, 0, 0), NOERROR);
    EXPECT_EQ(r.Output(), "a&amp;b");
    // "a&amp;b" is 7 bytes long. The write pointer has to advance with the text, or the next write
    // would overwrite it.
    EXPECT_EQ(r.context()->write_ptr, r.context()->buffer + 7);
}

}  // namespace
