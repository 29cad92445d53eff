// The hotspot writer on records written byte by byte: URL links with their
// attributes, events, wiki links, pop-ups, attachments, nesting and bad
// records.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "render/generation_context.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/hotspot_render_bytes.h"
#include "tests/support/link_render_records.h"
#include "tests/support/percent_text.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

using cdbytes::Bytes;
using cdbytes::HotspotEnd;
using cdbytes::PabDefinition;
using cdbytes::PabReference;
using cdbytes::Text;
using hotspotbytes::Begin;
using hotspotbytes::Event;
using hotspotbytes::IdClass;
using hotspotbytes::LinkData;
using hotspotbytes::ScriptPart;
using hotspotbytes::Target;
using renderbytes::RenderStream;
using renderbytes::Rendering;

// Begin signatures of the two hotspot families. In the records below kV4 is closed by
// HotspotEnd(0xAE) and kOld by HotspotEnd(0xAA). Stored low byte first, kV4 is the pair 0xAD, 0xFF
// that the raw record in the bad-record test spells out.
constexpr uint16_t kV4 = 0xFFAD;
constexpr uint16_t kOld = 0xFFA9;
// Flag of a begin record whose own data is the URL. Link hotspots without it take their target
// from a record that follows, such as LinkData or a doc link.
constexpr uint32_t kURL = 0x1000;
// Flag of a begin record followed by event records, each with its script parts.
constexpr uint32_t kEvents = 0x200000;

// One rendering: the context settings, the records in stream order and the exact markup. options1
// is added to what the context already has, while options3 replaces it.
struct HotspotCase {
    const char* name;
    WORD flavour;
    DWORD options1;
    DWORD options3;
    const char* properties;
    std::vector<Bytes> records;
    std::string expected;
};


// Runs each row through the whole stream writer and compares the complete output, so a stray tag
// or a lost character fails as surely as a wrong attribute. The status, the hotspot depth and the
// in-link flag are checked as well, since a row can look right and still leave state behind for
// the next record.
TEST(Hotspots, RenderToExpectedMarkup) {
    // In the URL row the space becomes %20 and the backslash a slash, so "a b\c" reads "a%20b/c".
    // In the events row "alert(1)" gains "; return false;" while "f();" gains just "return
    // false;", as it already ends in a semicolon; the event whose second argument is 1 instead of
    // 4 writes nothing. A script part that claims 90 bytes but holds "ab" yields "ab".
    const HotspotCase cases[] = {
        {"URL link", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, kURL, "http://x.org/a b\\c"), Text("link"), HotspotEnd(0xAE), Text(" after")},
         "<a href=\"http://x.org/a%20b/c\">link</a> after"},
        {"hostile URL cannot add attributes or markup", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, kURL, "x\" onmouseover=\"a<b>&c"), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"x%22%20onmouseover=%22a%3Cb%3E&amp;c\">t</a>"},
        {"SuppressLinks keeps the text", FLAVOUR_HTML, 0, OPT3_SUPPRESS_LINKS, "",
         {Begin(kV4, 11, kURL, "http://x.org"), Text("link"), HotspotEnd(0xAE)}, "link"},
        {"target and id/class records", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, kURL, "u"), Target("_blank"), IdClass("i1", "c1"), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"u\" target=\"_blank\" id=\"i1\" class=\"c1\">t</a>"},
        {"hostile target is escaped", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, kURL, "u"), Target("a\"<b"), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"u\" target=\"a&quot;&lt;b\">t</a>"},
        {"type 12 writes no anchor", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 12, kURL, "u"), Text("t"), HotspotEnd(0xAE)}, "t"},
        {"events", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 2, kEvents), Event(1, 4, 8), ScriptPart("alert(1)", 8), Event(5, 4, 5), ScriptPart("f();", 4),
          Event(2, 1, 3), ScriptPart("x()", 3), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"\" OnClick=\"alert(1); return false;\" OnMouseOver=\"f();return false;\">t</a>"},
        {"events in XHTML are lower case", FLAVOUR_XHTML, 0, 0, "",
         {Begin(kV4, 2, kEvents), Event(21, 4, 3), ScriptPart("a<b", 3), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"\" onselect=\"a&lt;b; return false;\">t</a>"},
        {"a script part claiming more than it holds", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 2, kEvents), Event(1, 4, 100), ScriptPart("ab", 90), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"\" OnClick=\"ab; return false;\">t</a>"},
        {"pop-up", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 1, 0, "tip \"x\""), Text("t"), HotspotEnd(0xAA)},
         "<a onclick=\"return false;\" title=\"tip &quot;x&quot;\" style=\"text-decoration: none; background: "
         "#ffffc2\">t</a>"},
        {"pop-up with font tags", FLAVOUR_HTML, OPT1_STANDARD_FONT_TAGS, 0, "",
         {Begin(kOld, 22, 0, "tip"), Text("t"), HotspotEnd(0xAA)},
         "<a onclick=\"return false;\" title=\"tip\" href=\"\">t</a>"},
        {"empty pop-up renders its contents", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 1, 0), Text("t"), HotspotEnd(0xAA)}, "t"},
        {"pop-up form of type 1 is skipped", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 1, 0x40000, "tip"), Text("t"), HotspotEnd(0xAA), Text("after")}, "after"},
        {"pop-up form of type 22 renders its contents", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 22, 0x40000, "tip"), Text("t"), HotspotEnd(0xAA)}, "t"},
        {"link record with a target", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, 0), LinkData(1, 0, "http://y.org/"), Target("f"), Text("t"), HotspotEnd(0xAE)},
         "<a href=\"http://y.org/\" target=\"f\">t</a>"},
        {"link record after the hotspot's target and id records", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, 0), Target("f"), IdClass("i", ""), LinkData(1, 0, "http://y.org/"), Text("t"),
          HotspotEnd(0xAE)},
         "<a href=\"http://y.org/\" target=\"f\" id=\"i\">t</a>"},
        {"link record under SuppressLinks", FLAVOUR_HTML, 0, OPT3_SUPPRESS_LINKS, "",
         {Begin(kV4, 11, 0), LinkData(1, 0, "http://y.org/"), Text("t"), HotspotEnd(0xAE)}, "t"},
        {"a pop-up inside a link opens no second anchor", FLAVOUR_HTML, 0, 0, "",
         {Begin(kV4, 11, kURL, "u"), Text("a"), Begin(kOld, 1, 0, "tip"), Text("b"), HotspotEnd(0xAA), Text("c"),
          HotspotEnd(0xAE)},
         "<a href=\"u\">abc</a>"},
        {"a URL in a link's text makes no anchor", FLAVOUR_HTML, OPT1_MAKE_URL_HOTSPOTS, 0, "",
         {Begin(kV4, 11, kURL, "u"), Text("see http://example.org/x now"), HotspotEnd(0xAE)},
         "<a href=\"u\">see http://example.org/x now</a>"},
        {"attachment by name", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 4, 0, std::string("INT01\0report \"1\".txt", 21)), Text("t"), HotspotEnd(0xAA)},
         "<a name=\"report &quot;1&quot;.txt\"></a>t"},
        {"attachment in mail-client mode", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 4, 0, std::string("INT01\0a<b>.txt", 14)), Text("t"), HotspotEnd(0xAA)},
         "<i>(See attached file: 'a&lt;b&gt;.txt')</i>t"},
        {"suppressed attachment", FLAVOUR_HTML, 0, OPT3_SUPPRESS_ATTACHMENTS, "",
         {Begin(kOld, 4, 0, std::string("INT01\0a.txt", 11)), Text("t"), HotspotEnd(0xAA), Text("after")},
         "after"},
        {"an attachment name without its NUL ends at the data", FLAVOUR_HTML, 0, 0, "",
         {Begin(kOld, 4, 0, "INT01"), Text("t"), HotspotEnd(0xAA)}, "<a name=\"\"></a>t"},
    };
    for (const HotspotCase& c : cases) {
        Rendering r;
        r.context()->flavour = c.flavour;
        r.context()->options1 |= c.options1;
        r.context()->options3 = c.options3;
        r.context()->properties = const_cast<char*>(c.properties);
        const std::string name = c.name;
        // The attachment handling is chosen by the start of the case's name: 4, which writes a
        // named anchor, for these two groups and 1 for the rest. Renaming a case can therefore
        // change what it tests.
        if (name.rfind("attachment by name", 0) == 0 || name.rfind("an attachment name", 0) == 0)
            r.context()->attachment_handling = 4;
        else
            r.context()->attachment_handling = 1;
        // Matched against the full name, because the mail-client message depends on this option
        // word and not on the handling.
        if (name == "attachment in mail-client mode") r.context()->options5 = OPT5_PRESET;
        // Starts at a value other than NOERROR, so the check below fails if RenderStream leaves
        // the status unset.
        STATUS status = 1;
        EXPECT_EQ(RenderStream(r, c.records, &status), c.expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
        // Both must be back at zero after the last record: a depth left over would mean an
        // unclosed hotspot, and a set in_link would keep later links from opening an anchor.
        EXPECT_EQ(r.context()->section_stack_id, 0) << c.name;
        EXPECT_EQ(r.context()->in_link, 0u) << c.name;
    }
}

TEST(Hotspots, WikiLinks) {
    // The fourth argument is the page title, O'Brien "x" a\b, picked because its apostrophe,
    // quotes and backslash need different treatment in a query and in a script string.
    const std::vector<Bytes> records = {Begin(kV4, 2, 0x10), IdClass("", "WikiLink", "", "O'Brien \"x\" a\\b"),
                                        Text("t"), HotspotEnd(0xAE)};
    Rendering plain;
    // A resolver that starts with two slashes gets "http:" in front. The title is appended in
    // query form: spaces become plus signs and quotes %22, while the apostrophe and the backslash
    // stay as they are.
    plain.context()->resolve_wiki = const_cast<char*>("//wiki/?q=");
    EXPECT_EQ(RenderStream(plain, records),
              "<a href=\"http://wiki/?q=O'Brien+%22x%22+a\\b\" class=\"WikiLink\" target=\"_top\">t</a>");

    Rendering script;
    script.context()->flavour = FLAVOUR_XHTML;
    script.context()->resolve_wiki = const_cast<char*>("/new");
    script.context()->properties = const_cast<char*>("UseJavaScript=Yes");
    EXPECT_EQ(RenderStream(script, records),
              "<a href=\"\" class=\"WikiLink\" onclick=\"var newWin = window.open(&quot;/new&quot;); "
              "newWin.document.getElementsByName(&quot;Subject&quot;)[0].value = &quot;O\\'Brien "
              "\\&quot;x\\&quot; a\\\\b&quot;;; return false;\">t</a>");

    // The class name decides: with "Other" in place of "WikiLink" the same begin record writes no
    // anchor and its text is rendered plainly.
    Rendering other;
    other.context()->resolve_wiki = const_cast<char*>("/new");
    EXPECT_EQ(RenderStream(other, {Begin(kV4, 2, 0x10), IdClass("", "Other", "", "T"), Text("t"), HotspotEnd(0xAE)}), "t");
}

// Hostile URLs read back with Python's html.parser: one href each, nothing
// the URL did not ask for, and the URL itself once unescaped and unquoted.
TEST(Hotspots, HostileURLsReadBackWhole) {
    // LMBCS: 0x82 is e-acute in the first group.
    const std::vector<std::pair<std::string, std::string>> urls = {
        {"http://x/\" onclick=\"evil()", "http://x/\" onclick=\"evil()"},
        {"http://x/<script>&amp;", "http://x/<script>&amp;"},
        {"http://x/a b\\c?d='e'", "http://x/a b\\c?d='e'"},
        {"http://x/caf\x82", "http://x/caf\xc3\xa9"},
    };
    std::vector<Bytes> records;
    std::string expected;
    // Sends the URL down both routes, as the hotspot's own data and through a link record, so the
    // list of expected hrefs holds it twice in a row.
    for (const auto& url : urls) {
        records.push_back(Begin(kV4, 11, kURL, url.first));
        records.push_back(Text("t"));
        records.push_back(HotspotEnd(0xAE));
        records.push_back(Begin(kV4, 11, 0));
        records.push_back(LinkData(1, 0, url.first));
        records.push_back(Text("r"));
        records.push_back(HotspotEnd(0xAE));
        expected += url.second + "\n" + url.second + "\n";
    }
    for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
        Rendering r;
        r.context()->flavour = flavour;
        ScratchDataDir dir;
        const std::string rendering = dir.File("rendering.html"), urlFile = dir.File("urls.txt");
        // Both files are written through temporary streams, which close at the end of their
        // statements, so the script finds them complete. Binary mode keeps the bytes exactly as
        // rendered.
        std::ofstream(rendering, std::ios::binary) << RenderStream(r, records);
        std::ofstream(urlFile, std::ios::binary) << expected;
        // The script gets the rendering and the list of URLs and must print "ok". Parsing the page
        // with an independent parser checks the escaping by its effect rather than by its
        // spelling.
        EXPECT_EQ(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/hotspot_href_check.py " + rendering + " " +
                             urlFile),
                  "ok\n")
            << r.Output();
    }
}

// Texts stored NUL-terminated in a record's data end at their NUL: the same
// markup with the NUL as without it.
TEST(Hotspots, StoredTextsEndAtTheirNul) {
    struct Case {
        const char* name;
        WORD handling;
        // Builds the records with the given ending appended to the text under test. These are
        // lambdas without captures, so a plain function pointer can hold them.
        std::vector<Bytes> (*records)(const std::string& nul);
        std::string expected;
    };
    // The expected markup is given once per row because it must not depend on the ending. For the
    // empty pop-up a lone NUL has to count as no text, which leaves the contents without an
    // anchor.
    const Case cases[] = {
        {"URL of a hotspot", 1,
         [](const std::string& nul) {
             return std::vector<Bytes>{Begin(kV4, 11, kURL, "http://h/x" + nul), Text("t"), HotspotEnd(0xAE)};
         },
         "<a href=\"http://h/x\">t</a>"},
        {"URL of a link record", 1,
         [](const std::string& nul) {
             return std::vector<Bytes>{Begin(kV4, 11, 0), LinkData(1, 0, "http://h/y" + nul), Text("r"),
                                       HotspotEnd(0xAE)};
         },
         "<a href=\"http://h/y\">r</a>"},
        {"pop-up text", 1,
         [](const std::string& nul) {
             return std::vector<Bytes>{Begin(kOld, 1, 0, "tip" + nul), Text("t"), HotspotEnd(0xAA)};
         },
         "<a onclick=\"return false;\" title=\"tip\" style=\"text-decoration: none; background: #ffffc2\">t</a>"},
        {"empty pop-up text", 1,
         [](const std::string& nul) {
             return std::vector<Bytes>{Begin(kOld, 1, 0, nul), Text("t"), HotspotEnd(0xAA)};
         },
         "t"},
        {"target", 1,
         [](const std::string& nul) {
             return std::vector<Bytes>{Begin(kV4, 11, kURL, "u"), Target("fr" + nul), Text("t"), HotspotEnd(0xAE)};
         },
         "<a href=\"u\" target=\"fr\">t</a>"},
        {"attachment's stored name", 4,
         [](const std::string& nul) {
             // The explicit length keeps the NUL between the two names: five characters, the NUL
             // and five more make 11. With handling 4 the anchor takes the second name, b.txt.
             return std::vector<Bytes>{Begin(kOld, 4, 0, std::string("INT01\0b.txt", 11) + nul), Text("t"),
                                       HotspotEnd(0xAA)};
         },
         "<a name=\"b.txt\"></a>t"},
    };
    for (const Case& c : cases) {
        // The second string is built from a count because a "\0" literal would convert to an empty
        // string and repeat the first run.
        for (const std::string& nul : {std::string(), std::string(1, '\0')}) {
            Rendering r;
            r.context()->attachment_handling = c.handling;
            EXPECT_EQ(RenderStream(r, c.records(nul)), c.expected) << c.name << (nul.empty() ? "" : " with its NUL");
        }
    }
}

// A doc link carried by a hotspot: its anchor takes the hotspot's text and
// the target record; the doc link's own writer makes the href (a broken
// link here: the rendering has no note).
TEST(Hotspots, DocLinksInsideHotspots) {
    // The href depends on the doc link writer, so a row states just the end of the output: the
    // closing quote of the href, an optional target, the text and what follows the hotspot.
    struct Case {
        std::vector<Bytes> records;
        std::string tail;
    };
    // The doc link stands once as a record of its own under a begin with flag 0x01 and once under
    // a begin without it, and then as a link record of type 2. The target record comes after the
    // link in some rows and before it in the last one, and the tail must be the same.
    const Case cases[] = {
        {{Begin(kV4, 11, 0x01), cdbytes::DocLink(0), Text("d"), HotspotEnd(0xAE), Text("x")}, "\">d</a>x"},
        {{Begin(kV4, 11, 0x01), cdbytes::DocLink(0), Target("fr"), Text("d"), HotspotEnd(0xAE), Text("x")},
         "\" target=\"fr\">d</a>x"},
        {{Begin(kV4, 11, 0), cdbytes::DocLink(0), Text("d"), HotspotEnd(0xAE), Text("x")}, "\">d</a>x"},
        {{Begin(kV4, 11, 0), LinkData(2, 0, ""), Target("fr"), Text("d"), HotspotEnd(0xAE), Text("x")},
         "\" target=\"fr\">d</a>x"},
        {{Begin(kV4, 11, 0), Target("fr"), LinkData(2, 0, ""), Text("d"), HotspotEnd(0xAE), Text("x")},
         "\" target=\"fr\">d</a>x"},
    };
    for (const Case& c : cases) {
        Rendering r;
        const std::string out = RenderStream(r, c.records);
        EXPECT_EQ(out.rfind("<a href=\"", 0), 0u) << out;
        // Must come first and must stop the test: with an output shorter than the tail, the
        // subtraction in the next line would wrap round and substr would throw.
        ASSERT_GE(out.size(), c.tail.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << out;
        // The search starts at position 1 to step over the opening anchor, so a hit means that a
        // second anchor was written.
        EXPECT_EQ(out.find("<a", 1), std::string::npos) << out;
        EXPECT_EQ(r.context()->section_stack_id, 0) << out;
    }
}

// In a MIME message written to a file, attachments travel as parts: the
// hotspot is left out unless they are named or written to disk.
TEST(Hotspots, AttachmentsInMimeMode) {
    // The data is the internal name, a NUL and the external name; the output shows the second one.
    // The ampersand in it shows that the name is escaped in the attribute and in the link text
    // alike.
    const std::vector<Bytes> records = {Begin(kOld, 4, 0, std::string("I1\0a&b.txt", 10)), Text("t"),
                                        HotspotEnd(0xAA), Text("after")};
    // With handling 1 the hotspot goes out with its contents, leaving just the text after it. With
    // handling 4 the named anchor, the escaped attachment text and the contents "t" are written.
    const std::pair<WORD, std::string> cases[] = {
        {1, "after"},
        {4, "<a name=\"a&amp;b.txt\"></a>&lt;attachment: a&amp;b.txt&gt;tafter"},
    };
    for (const auto& c : cases) {
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Rendering r;
        r.context()->mime_mode = 1;
        // Output goes to this file, so the test reads the file back instead of using what
        // RenderStream returns.
        r.context()->out_file = file;
        r.context()->attachment_handling = c.first;
        r.context()->attachment_text_in_link = 1;
        RenderStream(r, records);
        // Required between writing and reading the same stream, and it puts the position back at
        // the start.
        std::rewind(file);
        std::string written;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, file)) written.append(buffer, n);
        std::fclose(file);
        EXPECT_EQ(written, c.second) << c.first;
    }
}

// DISK handling without a URL directory copies the temporary directory; a
// copy that cannot be made ends the rendering with 263.
TEST(Hotspots, UncopiedURLDirectoryEndsWith263) {
    const std::vector<Bytes> records = {Begin(kOld, 4, 0, std::string("I1\0a.txt", 8)), Text("t"),
                                        HotspotEnd(0xAA)};
    Rendering r;
    r.context()->attachment_handling = 2;
    // The records are set before the failure is armed, so the first allocation counted belongs to
    // the rendering and not to the test's own preparation. RenderStream is not used here for that
    // reason.
    r.SetRecords(records);
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    const STATUS status = ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE);
    // Read before the failures are reset. Expecting exactly 1 proves that the injected failure was
    // reached, so the status checked below comes from it and not from some other path.
    const int fired = PlatformTestFailuresFired();
    PlatformTestResetFailures();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    // No half-made value may stay behind: the URL directory would otherwise look as if the copy
    // had succeeded.
    EXPECT_EQ(r.context()->attachment_url_directory, nullptr);
}

// Two begins of one hotspot raise the depth once; a nested hotspot raises it
// again, and every end brings it back.
TEST(Hotspots, NestedHotspotsKeepTheDepth) {
    Rendering r;
    // The inner begin is a pop-up without text, which writes no anchor of its own but still has
    // its own end record. Both ends must be matched, or the depth would not return to zero.
    r.SetRecords({Begin(kV4, 11, kURL, "u"), Begin(kOld, 1, 0), Text("a"), HotspotEnd(0xAA), HotspotEnd(0xAE)});
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), "<a href=\"u\">a</a>");
    EXPECT_EQ(r.context()->section_stack_id, 0);
}

// A paragraph break inside a link closes its anchor; the hotspot's end then
// pops nothing more, so the elements around it stay open.
TEST(Hotspots, EndAfterTheAnchorWasClosedKeepsTheStack) {
    // The second paragraph reference comes between the link's text and the hotspot's end. If that
    // end popped one more element, the second div would close after "c" and "d" would fall outside
    // it; the expected "cd" in one div shows that it does not.
    Rendering r;
    const std::string out = RenderStream(r, {PabDefinition(1), PabReference(1), Text("a"), Begin(kV4, 11, kURL, "u"),
                                       Text("b"), PabReference(1), Text("c"), HotspotEnd(0xAE), Text("d")});
    EXPECT_EQ(out, "<div class=\"pabid1\">a<a href=\"u\">b</a></div><div class=\"pabid1\">cd</div>");
}

// A link whose text runs across a paragraph break inside a table cell: the
// break closes the anchor, the hotspot's end closes nothing more, and the
// text after it stays in its cell.
TEST(Hotspots, LinkAcrossAParagraphBreakInACell) {
    Rendering r;
    // The link starts in the first cell and its end record comes one paragraph later in the same
    // cell, followed by "ccc". An end that popped too much would close the cell or the table
    // around that text.
    const std::string out =
        RenderStream(r, {PabDefinition(1), cdbytes::PreTableBegin(1, 2), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
                   PabReference(1), Begin(kV4, 11, kURL, "u"), Text("aaa"), PabReference(1), Text("bbb"),
                   HotspotEnd(0xAE), Text("ccc"), cdbytes::TableCell(0, 1), PabReference(1), Text("ddd"),
                   cdbytes::TableEnd(), Text("eee")});
    // Positions are compared rather than the whole markup, so the table's attributes can change
    // without touching this test. A text that is not found gives npos, the largest value; "ccc" is
    // therefore asserted to exist before its position is used.
    const size_t c = out.find("ccc"), firstCellEnd = out.find("</td>"), d = out.find("ddd");
    ASSERT_NE(c, std::string::npos) << out;
    EXPECT_LT(c, firstCellEnd) << out;
    EXPECT_LT(firstCellEnd, d) << out;
    EXPECT_LT(d, out.find("</table>")) << out;
    EXPECT_LT(out.find("</table>"), out.find("eee")) << out;
    // The anchor must already be closed when the second paragraph's text begins, which places the
    // closing tag at the break and not at the hotspot's end.
    EXPECT_LT(out.find("</a>"), out.find("bbb")) << out;
}

// A paragraph definition of a numbered list (0x1000) at that id.
Bytes NumberedList(uint16_t id) {
    // Starts from the ordinary definition and sets the two bytes at offset 62, low byte first:
    // 0x00 then 0x10 makes 0x1000. Other fields keep the values of PabDefinition.
    Bytes b = PabDefinition(id);
    b[62] = 0x00;
    b[63] = 0x10;
    return b;
}

// A link inside a list item: its end closes the anchor only, and the text
// after it stays in the item; a list that opens inside the link closes at
// its end.
TEST(Hotspots, LinkInAListItemKeepsTheItemWhole) {
    // The rows place the hotspot's end at different depths. In the first three the item is open
    // before the link and must still be open after it, so ". c" stays in the li. In the last one
    // the paragraph break has already closed the anchor, and the end closes the list that was
    // opened since, leaving "d" after it.
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    } cases[] = {
        {"text after the link",
         {NumberedList(2), PabReference(2), Text("a "), Begin(kV4, 11, kURL, "u"), Text("b"), HotspotEnd(0xAE),
          Text(". c")},
         "<ol class=\"pabid2\"><li>a <a href=\"u\">b</a>. c</li></ol>"},
        {"the next item after the link",
         {NumberedList(2), PabReference(2), Text("a "), Begin(kV4, 11, kURL, "u"), Text("b"), HotspotEnd(0xAE),
          Text(". c"), cdbytes::Paragraph(), PabReference(2), Text("d")},
         "<ol class=\"pabid2\"><li>a <a href=\"u\">b</a>. c</li><li>d</li></ol>"},
        {"the link's end bracketed",
         {NumberedList(2), PabReference(2), Text("a "), cdbytes::Begin(0xFFAD), Begin(kV4, 11, kURL, "u"), Text("b"),
          HotspotEnd(0xAE), cdbytes::End(0xAE), Text(". c")},
         "<ol class=\"pabid2\"><li>a <a href=\"u\">b</a>. c</li></ol>"},
        {"a list opened inside the link",
         {PabDefinition(1), NumberedList(2), PabReference(1), Text("a"), Begin(kV4, 11, kURL, "u"), Text("b"),
          cdbytes::Paragraph(), PabReference(2), Text("c"), HotspotEnd(0xAE), Text("d")},
         "<div class=\"pabid1\">a<a href=\"u\">b</a></div><ol class=\"pabid2\"><li>c</li></ol>d"},
    };
    for (const auto& c : cases) {
        Rendering r;
        EXPECT_EQ(RenderStream(r, c.records), c.expected) << c.name;
    }
}

// Records too short for their fields, or whose lengths run past them, give
// nothing from what is missing and the walk goes on.
TEST(Hotspots, BadRecordsWriteNothingFromWhatIsMissing) {
    // The extra number in several rows is a declared length larger than the data, such as 500 for
    // the single character "u". The raw records are shorter than their kind needs: the first is
    // six bytes, signature, length 6 and type 11, with nothing after them. The last row has no end
    // record at all.
    const std::vector<std::vector<Bytes>> bodies = {
        {Begin(kV4, 11, kURL, "u", 500), Text("t"), HotspotEnd(0xAE)},
        {Bytes{0xAD, 0xFF, 6, 0, 11, 0}, Text("t"), HotspotEnd(0xAE)},
        {Begin(kV4, 11, 0), LinkData(1, 0, "http://y", 300), Text("t"), HotspotEnd(0xAE)},
        {Begin(kV4, 11, kURL, "u"), Target("frame", 200), Text("t"), HotspotEnd(0xAE)},
        {Begin(kV4, 2, kEvents), Bytes{0xF9, 0xFF, 10, 0, 0, 0, 0, 0, 1, 0}, Text("t"), HotspotEnd(0xAE)},
        {Begin(kV4, 2, kEvents), Event(1, 4, 50), Bytes{0xDC, 0xFF, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Text("t"),
         HotspotEnd(0xAE)},
        {Begin(kOld, 4, 0, std::string("I\0x", 3), 400), Text("t"), HotspotEnd(0xAA)},
        {Begin(kV4, 11, kURL, "u"), Text("t")},
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        Rendering r;
        // Handling 4 matters to the one attachment row, where the stored name claims 400 bytes and
        // holds three.
        r.context()->attachment_handling = 4;
        STATUS status = 1;
        const std::string out = RenderStream(r, bodies[i], &status);
        // A damaged record is not an error for the caller: the walk must report NOERROR, and the
        // text record that follows must still be rendered.
        EXPECT_EQ(status, NOERROR) << i;
        EXPECT_NE(out.find('t'), std::string::npos) << i << ": " << out;
    }
}

// An href as a browser reads it: entities, then %XX escapes.
std::string UrlDecoded(const std::string& href) {
    std::string text;
    for (size_t i = 0; i < href.size(); ++i) {
        if (href.compare(i, 5, "&amp;") == 0) {
            text += '&';
            // Four here and one from the loop step over the five characters of the entity.
            i += 4;
        } else {
            text += href[i];
        }
    }
    return PercentDecoded(text);
}

// Attachments of a note with a file attached through the platform.
class HotspotAttachments : public AttachmentFixture {
protected:
    // Renders one attachment hotspot on behalf of the fixture's note. The data is the internal
    // name, which finds the attachment, a NUL and the external name; callers pass the length
    // explicitly because of that NUL.
    std::string RenderAttachment(Rendering& r, const std::string& data) {
        // Lent for the length of the rendering and taken back below, so the handle has to be
        // cleared before the Rendering goes out of scope.
        r.item()->note_handle = note_;
        const std::string out = RenderStream(r, {Begin(kOld, 4, 0, data), Text("t"), HotspotEnd(0xAA)});
        // The note is the fixture's: the item must not close it.
        r.item()->note_handle = NULLHANDLE;
        return out;
    }
    // Names in the directory apart from the two dot entries, in whatever order readdir gives them.
    // A directory that does not exist yields an empty list, which lets tests check that nothing
    // was written.
    static std::vector<std::string> Files(const std::string& directory) {
        std::vector<std::string> names;
        if (DIR* d = opendir(directory.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

// Follows the default link from settings to href, and then checks the side effect on the note: the
// name is also added to the text list named by file_names_field.
TEST_F(HotspotAttachments, DefaultLinkNamesTheServersPath) {
    Attach(note_, "a.txt", "content");
    Rendering r;
    r.context()->attachment_handling = 1;
    // The backslash must come out as a slash in the href, so the expected path starts with
    // /mail/db.nsf.
    r.context()->inplace_attachment_url_directory = const_cast<char*>("/mail\\db.nsf");
    r.context()->use_unid = 1;
    // Different words make the order visible: {1, 2, 3, 4} appears in the path as 2, 1, 4, 3, the
    // second word of each pair first.
    const DWORD unid[4] = {1, 2, 3, 4};
    std::copy(unid, unid + 4, r.context()->unid);
    r.context()->file_names_field = const_cast<char*>("Files");
    // The path uses the internal name, "a b.txt", and not the external "x.txt" after the NUL. The
    // text list checked below gets the same internal name, unescaped.
    EXPECT_EQ(RenderAttachment(r, std::string("a b.txt\0x.txt", 13)),
              "<a href=\"/mail/db.nsf/0/00000002000000010000000400000003/$FILE/a%20b.txt\">t</a>");
    char entry[64] = {0};
    EXPECT_EQ(NSFItemGetTextListEntries(note_, "Files"), 1);
    NSFItemGetTextListEntry(note_, "Files", 0, entry, sizeof entry);
    EXPECT_STREQ(entry, "a b.txt");
}

// The default link's internal name is one segment of the path, whatever it
// holds: no query, fragment, escape or step up out of $FILE; the NUL that
// ends it stored is not part of it.
TEST_F(HotspotAttachments, DefaultLinkNameIsOnePathSegment) {
    // The slash is escaped so that the name cannot become several segments, and the percent sign
    // so that "a%20b" does not read back as a name with a space. The byte 0x82 becomes the UTF-8
    // pair C3 A9. A name that is just one or two dots has them escaped, because a URL parser would
    // otherwise drop or climb segments.
    const struct {
        std::string name;
        std::string segment;
    } cases[] = {
        {"x?y#z", "x%3Fy%23z"},
        {"../../etc/x", "..%2F..%2Fetc%2Fx"},
        {"a%20b", "a%2520b"},
        {"a\\b;c&d", "a%5Cb%3Bc%26d"},
        {"caf\x82", "caf%C3%A9"},
        // Dot segments would be resolved away; dots inside a name stay.
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {".a", ".a"},
    };
    const std::string base = "/db.nsf/0/00000002000000010000000400000003/$FILE/";
    std::string names;
    std::string rendering;
    for (const auto& c : cases) {
        // Renders the name without and with a closing NUL, and both must give the same href. The
        // links therefore stand in pairs in the collected page, which the script below relies on.
        for (const std::string& nul : {std::string(), std::string(1, '\0')}) {
            Rendering r;
            r.context()->attachment_handling = 1;
            r.context()->inplace_attachment_url_directory = const_cast<char*>("/db.nsf");
            r.context()->use_unid = 1;
            const DWORD unid[4] = {1, 2, 3, 4};
            std::copy(unid, unid + 4, r.context()->unid);
            const std::string out = RenderAttachment(r, c.name + nul);
            EXPECT_EQ(out, "<a href=\"" + base + c.segment + "\">t</a>") << c.name;
            rendering += out + "\n";
        }
    }
    // Python's URL parser: each href, resolved against a page (dot segments
    // removed), is the base and one segment that unquotes to the name
    // (UTF-8), with no query or fragment.
    ScratchDataDir dir;
    const std::string file = dir.File("links.html");
    std::ofstream(file, std::ios::binary) << rendering;
    // The names list repeats the cases in their order, and names[i // 2] maps links 0 and 1 to the
    // first, 2 and 3 to the second. A case added above needs its name added here too, or the count
    // check fails.
    const std::string script =
        "import html.parser, sys, urllib.parse\n"
        "names = ['x?y#z', '../../etc/x', 'a%20b', 'a\\\\b;c&d', 'caf\\u00e9', '.', '..', '...', '.a']\n"
        "class P(html.parser.HTMLParser):\n"
        "    hrefs = []\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        self.hrefs += [v for k, v in attrs if k == 'href']\n"
        "p = P(); p.feed(open(sys.argv[1], encoding='ascii').read())\n"
        "bad = []\n"
        "for i, href in enumerate(p.hrefs):\n"
        "    u = urllib.parse.urlsplit(urllib.parse.urljoin('http://h/page', href))\n"
        "    head, _, segment = u.path.rpartition('/')\n"
        "    if u.query or u.fragment or head + '/' != '" + base + "' or urllib.parse.unquote(segment) != names[i // 2]:\n"
        "        bad.append(href)\n"
        "print('ok' if len(p.hrefs) == 2 * len(names) and not bad else 'bad: %r' % bad)\n";
    const std::string scriptFile = dir.File("check.py");
    std::ofstream(scriptFile, std::ios::binary) << script;
    // Error output is folded in, so a script that crashes shows its message in the failure instead
    // of an empty string.
    EXPECT_EQ(RunCommand("python3 " + scriptFile + " " + file + " 2>&1"), "ok\n") << rendering;
}

// DISK: the file lands inside the attachment directory whatever its stored
// name says, byte for byte, and the link names the file written.
TEST_F(HotspotAttachments, DiskExtractionStaysInItsDirectory) {
    // 3000 bytes of generated content, compared in full below, so a truncated or altered
    // extraction is noticed and not just an absent file.
    const std::string bytes = Content(3000);
    Attach(note_, "a.txt", bytes);
    const std::string directory = dir_.File("files");
    for (const char* external : {"../up.txt", "/abs/x.txt", "a\\b c.txt", "..", "caf\x82 \"q\" 'x' <&>.txt"}) {
        // Clears the directory before each name, so the single file counted below belongs to this
        // case. The rendering has to create the directory again.
        std::system(("rm -rf '" + directory + "'").c_str());
        Rendering r;
        r.context()->attachment_handling = 2;
        r.context()->attachment_directory = const_cast<char*>(directory.c_str());
        r.context()->attachment_url_directory = const_cast<char*>("/files");
        // The internal name stays a.txt, which is how the attachment is found; the external name
        // after the NUL is the one that tries to leave the directory.
        const std::string out = RenderAttachment(r, std::string("a.txt") + '\0' + external);
        const std::vector<std::string> files = Files(directory);
        // Has to be an ASSERT because files[0] is used next. It also catches an extraction that
        // landed elsewhere, as the directory would then be empty.
        ASSERT_EQ(files.size(), 1u) << external << ": " << out;
        EXPECT_EQ(files[0].find('/'), std::string::npos);
        EXPECT_NE(files[0][0], '.') << files[0];
        EXPECT_EQ(ReadFile(directory + "/" + files[0]), bytes) << external;
        const size_t start = out.find("<a href=\"");
        ASSERT_EQ(start, 0u) << out;
        // 9 is the length of the opening text up to and including the quote, so this cuts out the
        // value between the quotes.
        const std::string href = out.substr(9, out.find('"', 9) - 9);
        EXPECT_EQ(href.find_first_of(" <>\""), std::string::npos) << href;
        // The decoded href must name the file found on disk, which ties the two results together:
        // a file name cleaned in one place and not in the other would give a dead link.
        EXPECT_EQ(UrlDecoded(href), "/files/" + files[0]) << external;
    }
}

// A file that is not among the attachments, or cannot be written, is still
// linked; a directory that cannot be made leaves the link out and the
// markup whole.
TEST_F(HotspotAttachments, FailedExtractionStillLinksOrLeavesTheLinkOut) {
    Attach(note_, "a.txt", "content");
    const std::string directory = dir_.File("files");
    // The internal name other.txt matches no attachment, so nothing is extracted, yet the link to
    // the external name is still written.
    Rendering missing;
    missing.context()->attachment_handling = 2;
    missing.context()->attachment_directory = const_cast<char*>(directory.c_str());
    missing.context()->attachment_url_directory = const_cast<char*>("/files");
    EXPECT_EQ(RenderAttachment(missing, std::string("other.txt\0o.txt", 16)), "<a href=\"/files/o.txt\">t</a>");
    EXPECT_TRUE(Files(directory).empty());

    // A directory standing where the file goes: no file, still linked.
    ASSERT_EQ(std::system(("mkdir -p '" + directory + "/a.txt'").c_str()), 0);
    Rendering stuck;
    stuck.context()->attachment_handling = 2;
    stuck.context()->attachment_directory = const_cast<char*>(directory.c_str());
    stuck.context()->attachment_url_directory = const_cast<char*>("/files");
    EXPECT_EQ(RenderAttachment(stuck, std::string("a.txt\0a.txt", 11)), "<a href=\"/files/a.txt\">t</a>");

    // A file standing where a parent directory goes: the directory cannot
    // be made, no link is written and none is closed.
    const std::string blocked = dir_.File("blocked");
    // A plain file stands where the directory's parent should be, so creating the directory below
    // it has to fail.
    ASSERT_EQ(std::system(("touch '" + blocked + "'").c_str()), 0);
    const std::string below = blocked + "/sub";
    Rendering r;
    r.context()->attachment_handling = 2;
    r.context()->attachment_directory = const_cast<char*>(below.c_str());
    r.context()->attachment_url_directory = const_cast<char*>("/files");
    r.context()->attachment_text_in_link = 1;
    // The result is the link text "a.txt" followed by the hotspot's text "t", with no opening or
    // closing anchor tag between them.
    EXPECT_EQ(RenderAttachment(r, std::string("a.txt\0a.txt", 11)), "a.txtt") << "no anchor to close";
}


// Every event kind by its attribute name: the names as the page's scripts
// spell them in HTML 4.01, lower case in XHTML; an unknown kind is a click.
TEST(Hotspots, EventNamesOfEveryKind) {
    // Indexed by the event kind, so the order is part of the test: 5 is OnMouseOver and 21 is
    // OnSelect. Kinds 0, 1 and 22 are clicks, and the last place stands for a value outside the
    // table.
    const char* const names[] = {"OnClick",  "OnClick",     "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver",
                                 "OnMouseMove", "OnMouseOut", "OnKeyPress", "OnKeyDown", "OnKeyUp",   "OnFocus",
                                 "OnBlur",   "OnLoad",      "OnUnload",   "Header",      "OnSubmit",  "OnReset",
                                 "OnChange", "OnError",     "OnHelp",     "OnSelect",    "OnClick",   "OnClick"};
    for (WORD kind = 0; kind < sizeof names / sizeof names[0]; ++kind) {
        for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
            // The attribute name is lowered here for XHTML, so one table serves both flavours.
            std::string name = kind == 23 ? std::string("OnClick") : names[kind];
            if (flavour != FLAVOUR_HTML)
                for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            Rendering r;
            r.context()->flavour = flavour;
            // The last round records 0xFFFF instead of 23, to test a kind far beyond the known
            // ones. It must fall back to OnClick.
            const WORD recorded = kind == 23 ? 0xFFFF : kind;
            EXPECT_EQ(RenderStream(r, {Begin(kV4, 2, kEvents), Event(recorded, 4, 2), ScriptPart("f;", 2), Text("t"),
                                 HotspotEnd(0xAE)}),
                      "<a href=\"\" " + name + "=\"f;return false;\">t</a>")
                << kind << " " << flavour;
        }
    }
}

// A URL hotspot whose data is empty still writes its anchor, as a link to
// the page itself; one whose data runs past the record writes none.
TEST(Hotspots, EmptyURLData) {
    for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
        Rendering r;
        r.context()->flavour = flavour;
        EXPECT_EQ(RenderStream(r, {Begin(kV4, 11, kURL), Target("f"), Text("t"), HotspotEnd(0xAE)}),
                  "<a href=\"\" target=\"f\">t</a>");
        Rendering bad;
        bad.context()->flavour = flavour;
        // The record claims 40 bytes of data and holds one. Unlike the empty URL above, this opens
        // no anchor, so the target record has nothing to attach to and just the text is left.
        EXPECT_EQ(RenderStream(bad, {Begin(kV4, 11, kURL, "u", 40), Target("f"), Text("t"), HotspotEnd(0xAE)}), "t");
    }
}

// A URL formula longer than the URL's own cap is evaluated whole; only its
// result is capped.
TEST(Hotspots, LongURLFormulaIsEvaluatedWhole) {
    const std::string formula = std::string(5000, ' ') + "\"http://x.org/\" + \"y\"";
    Rendering r;
    // The flag 0x10 beside kURL marks the hotspot's data as a formula; the link record below does
    // the same with 0x01.
    EXPECT_EQ(RenderStream(r, {Begin(kV4, 11, kURL | 0x10, formula), Text("t"), HotspotEnd(0xAE)}),
              "<a href=\"http://x.org/y\">t</a>");
    Rendering record;
    EXPECT_EQ(RenderStream(record, {Begin(kV4, 11, 0), LinkData(1, 0x01, formula), Text("t"), HotspotEnd(0xAE)}),
              "<a href=\"http://x.org/y\">t</a>");
    // A formula that does not compile is the URL, capped.
    const std::string broken = "\"" + std::string(5000, 'a');
    Rendering failed;
    EXPECT_EQ(RenderStream(failed, {Begin(kV4, 11, kURL | 0x10, broken), Text("t"), HotspotEnd(0xAE)}),
              "<a href=\"%22" + broken.substr(1, 4094) + "\">t</a>");
}

// With SectionsInCSS= the end of an outermost hotspot closes no "</div>"
// that a section did not push: the paragraph around the link stays open.
TEST(Hotspots, OutermostEndKeepsTheParagraphOpenWithSectionsInCSS) {
    for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
        Rendering r;
        r.context()->flavour = flavour;
        // The option is added to the defaults. The "c" after the link must still be inside the
        // first div, and the next paragraph reference is what closes it.
        r.context()->options2 |= OPT2_SECTIONS_IN_CSS;
        EXPECT_EQ(RenderStream(r, {PabDefinition(1), PabReference(1), Text("a"), Begin(kV4, 11, kURL, "u"), Text("b"),
                             HotspotEnd(0xAE), Text("c"), PabReference(1), Text("d")}),
                  "<div class=\"pabid1\">a<a href=\"u\">b</a>c</div><div class=\"pabid1\">d</div>");
    }
}

// The host asked about URLs (RaiseLinkEvent=URL): its slot 1 is the href,
// written as a URL attribute; a host that leaves it unset gets the record's
// own URL.
struct HostQuery {
    WORD kind = 0;
    std::string text;
    // A null pointer stands for a host that gives no answer.
    const char* answer = nullptr;
};
// Global because AnswerURL is a plain function called by the chunk and has no argument for test
// state. It is reset before each case.
HostQuery g_host;

// Stands in for the host: it notes what it was asked and, if the case has an answer, leaves it in
// slot 1 of the chunk. It returns 0 in both situations, so the filled slot is what tells an answer
// from silence.
WORD AnswerURL(TarvoRTChunk* chunk, WORD kind, char* text, WORD textLength, TIMEDATE*, UNIVERSALNOTEID*,
               UNIVERSALNOTEID*, char*, WORD, char*, WORD, char*, WORD) {
    g_host.kind = kind;
    g_host.text.assign(text ? text : "", textLength);
    if (g_host.answer)
        chunk->SetEventRetString(1, const_cast<char*>(g_host.answer), static_cast<WORD>(std::strlen(g_host.answer)));
    return 0;
}

// Covers both places a URL can come from, a hotspot's own data and a link record, each with and
// without an answer. The host's text is escaped like a stored URL, and the target and id records
// still apply to the anchor.
TEST(Hotspots, RaiseLinkEventAsksTheHostAboutURLs) {
    struct Case {
        const char* name;
        const char* answer;
        std::vector<Bytes> records;
        std::string expected;
    };
    const Case cases[] = {
        {"hotspot, host answers", "http://h/a b\"<x>", {Begin(kV4, 11, kURL, "http://r/"), Target("f"), Text("t"),
                                                         HotspotEnd(0xAE)},
         "<a href=\"http://h/a%20b%22%3Cx%3E\" target=\"f\">t</a>"},
        {"hotspot, host silent", nullptr, {Begin(kV4, 11, kURL, "http://r/"), Target("f"), Text("t"),
                                           HotspotEnd(0xAE)},
         "<a href=\"http://r/\" target=\"f\">t</a>"},
        {"link record, host answers", "http://h/", {Begin(kV4, 11, 0), LinkData(1, 0, "http://r/"), IdClass("i", ""),
                                                    Text("t"), HotspotEnd(0xAE)},
         "<a href=\"http://h/\" id=\"i\">t</a>"},
        {"link record, host silent", nullptr, {Begin(kV4, 11, 0), LinkData(1, 0, "http://r/"), Text("t"),
                                               HotspotEnd(0xAE)},
         "<a href=\"http://r/\">t</a>"},
    };
    for (const Case& c : cases) {
        Rendering r;
        std::unique_ptr<TarvoRTChunk> chunk(new TarvoRTChunk(r.session(), r.item()));
        // Installs the callback; it is consulted because the chunk is also set in the context and
        // the URL event option is on.
        chunk->internal->QueryLinkData = AnswerURL;
        g_host = HostQuery();
        g_host.answer = c.answer;
        r.context()->chunk = chunk.get();
        r.context()->options1 |= OPT1_LINK_EVENT_URL;
        EXPECT_EQ(RenderStream(r, c.records), c.expected) << c.name;
        // Asked as kind 2 and with the record's own URL, also in the cases where the answer then
        // replaces it.
        EXPECT_EQ(g_host.kind, 2) << c.name;
        EXPECT_EQ(g_host.text, "http://r/") << c.name;
        // The chunk is declared after the Rendering and so is destroyed before it. Clearing the
        // pointer keeps the context from referring to a dead chunk in between.
        r.context()->chunk = nullptr;
    }
}

// The writer's trace lines at a debug level above 2, and the line for a
// suppressed attachment at any debug level.
TEST(Hotspots, DebugLines) {
    // The expected lines are complete and in order. At level 3 a URL link logs its entry, step #5
    // and its exit; a doc link inside shows a different step, and one met in the walk shows its
    // own step and then #5.
    struct Case {
        const char* name;
        int level;
        DWORD options3;
        std::vector<Bytes> records;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"URL link", 3, 0, {Begin(kV4, 11, kURL, "u"), Text("t"), HotspotEnd(0xAE)},
         {"PXMLH - IN", "PXMLH - #5", "PXMLH - OUT"}},
        {"doc link inside", 3, 0, {Begin(kV4, 11, 0x01), cdbytes::DocLink(0), Text("t"), HotspotEnd(0xAE)},
         {"PXMLH - IN", "PXMLH - About to ProcessXMLDoclink #2", "PXMLH - OUT"}},
        {"doc link in the walk", 3, 0, {Begin(kV4, 11, 0), cdbytes::DocLink(0), Text("t"), HotspotEnd(0xAE)},
         {"PXMLH - IN", "PXMLH - About to ProcessXMLDoclink #3", "PXMLH - #5", "PXMLH - OUT"}},
        {"level 2 says nothing", 2, 0, {Begin(kV4, 11, kURL, "u"), Text("t"), HotspotEnd(0xAE)}, {}},
        {"suppressed attachment", 1, OPT3_SUPPRESS_ATTACHMENTS,
         {Begin(kOld, 4, 0, std::string("I\0a.txt", 7)), Text("t"), HotspotEnd(0xAA)},
         {"Attachment suppressed due to SuppressAttachments setting"}},
    };
    // The stream writer reads the level from the settings at each call.
    ScratchDataDir dir;
    for (const Case& c : cases) {
        Rendering r;
        r.context()->options3 = c.options3;
        r.context()->attachment_handling = 1;
        // Set just before the rendering and put back to "0" straight after it, so later tests do
        // not start with tracing on. The log is cleared in between, which leaves this case's lines
        // alone in it.
        OSSetEnvironmentVariable("OstrelDebug", std::to_string(c.level).c_str());
        PlatformTestClearLog();
        RenderStream(r, c.records);
        OSSetEnvironmentVariable("OstrelDebug", "0");
        std::vector<std::string> lines;
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) {
            const std::string line = PlatformTestLogLine(i);
            // Other parts of the renderer may log at the same level, so the lines are filtered
            // down to the hotspot writer's and the attachment message before the exact comparison.
            if (line.find("PXMLH") != std::string::npos || line.find("Attachment") != std::string::npos)
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    PlatformTestClearLog();
}

// NAME handling with the attachment graphic and the name as link text: the
// picture in each flavour's form, the name escaped in every place.
TEST(Hotspots, AttachmentGraphicAndText) {
    const std::vector<Bytes> records = {Begin(kOld, 4, 0, std::string("INT01\0a&b \"c\".txt", 18)), Text("t"),
                                        HotspotEnd(0xAA)};
    // One name in three settings: the anchor's name and the alt text, both with &quot; and &amp;,
    // and the link text. The alt has a space on either side of the name. The picture's own path is
    // escaped as a URL, and the two flavours differ just in how the img tag ends.
    const std::pair<WORD, std::string> cases[] = {
        {FLAVOUR_HTML, "<a name=\"a&amp;b &quot;c&quot;.txt\"></a><img src=\"/icons/a%20b.gif\" "
                       "alt=\" a&amp;b &quot;c&quot;.txt \" border=\"0\">a&amp;b &quot;c&quot;.txtt"},
        {FLAVOUR_XHTML, "<a name=\"a&amp;b &quot;c&quot;.txt\"></a><img src=\"/icons/a%20b.gif\" "
                        "alt=\" a&amp;b &quot;c&quot;.txt \" border=\"0\" />a&amp;b &quot;c&quot;.txtt"},
    };
    for (const auto& c : cases) {
        Rendering r;
        r.context()->flavour = c.first;
        r.context()->attachment_handling = 4;
        r.context()->attachment_graphic = const_cast<char*>("/icons/a b.gif");
        r.context()->attachment_text_in_link = 1;
        EXPECT_EQ(RenderStream(r, records), c.second) << c.first;
        // The flag must be down again after the hotspot's end, or a later hotspot would be treated
        // as still inside an attachment.
        EXPECT_EQ(r.context()->attachment_in_hotspot, 0u);
    }
}

// In mail-client mode every attachment handling writes the italic message
// with the quoted name; "IGNORE" writes nothing and lets the contents
// render.
TEST(Hotspots, AttachmentsInMailClientMode) {
    const std::vector<Bytes> records = {Begin(kOld, 4, 0, std::string("INT01\0a b.txt", 13)), Text("t"),
                                        HotspotEnd(0xAA)};
    // Handling 1, 2 and 4 give the same message, so the mail-client option wins over them; 0
    // writes no message and leaves the contents. A message of the caller's own replaces the words
    // before the name and is escaped too: <b> appears as &lt;b&gt;.
    const struct {
        WORD handling;
        const char* message;
        const char* expected;
    } cases[] = {
        {1, nullptr, "<i>(See attached file: 'a b.txt')</i>t"},
        {2, nullptr, "<i>(See attached file: 'a b.txt')</i>t"},
        {4, nullptr, "<i>(See attached file: 'a b.txt')</i>t"},
        {4, "Attached <b>: ", "<i>(Attached &lt;b&gt;: 'a b.txt')</i>t"},
        {0, nullptr, "t"},
    };
    for (const auto& c : cases) {
        for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
            Rendering r;
            r.context()->flavour = flavour;
            r.context()->options5 = OPT5_PRESET;
            r.context()->attachment_handling = c.handling;
            // A path that is not meant to exist. Together with the check of
            // attachment_directory_made below it shows that handling 2 extracts nothing in this
            // mode.
            r.context()->attachment_directory = const_cast<char*>("/nonexistent/never/made");
            r.context()->see_attached_msg = const_cast<char*>(c.message);
            EXPECT_EQ(RenderStream(r, records), c.expected) << c.handling;
            EXPECT_EQ(r.context()->attachment_directory_made, 0u) << c.handling;
        }
    }
}

// Doc links that point into the rendered note in mail-client mode: the
// anchor's href is the note's own anchor and the link opens in the same
// window, unless a target record names another.
class HotspotDocLinks : public NoteFixture {
protected:
    // Renders against the fixture's note and checks on the way that depth and in_link are back at
    // zero. As with the attachments, the note handle is lent to the item and cleared before the
    // Rendering is destroyed.
    std::string RenderLink(const std::vector<Bytes>& records, DWORD options5, WORD flavour) {
        Rendering r;
        r.item()->note_handle = note_;
        r.context()->flavour = flavour;
        r.context()->options5 = options5;
        r.context()->link_url_directory = const_cast<char*>("/");
        const std::string out = RenderStream(r, records);
        EXPECT_EQ(r.context()->section_stack_id, 0);
        EXPECT_EQ(r.context()->in_link, 0u);
        r.item()->note_handle = NULLHANDLE;
        return out;
    }
    // A link whose note part is copied from the fixture note's own identifier, so the renderer
    // recognises it as pointing into the note being rendered. The remaining numbers are fixed test
    // values.
    Bytes Self() {
        OID oid;
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        return linkbytes::NoteLink({0x11111111, 0x22222222}, {1, 2, 3, 4},
                                   {1, 1, oid.Note.Innards[0], oid.Note.Innards[1]});
    }
};

// Goes through the ways such a link can reach the writer: as a doc link or a link record, directly
// under the begin or found in the walk. The same cases then run without the mail-client option,
// where the special treatment must not appear.
TEST_F(HotspotDocLinks, IntoTheCurrentNoteTargetsItself) {
    using linkbytes::DocLinkInline;
    using linkbytes::Texts;
    // The anchor name has a space in it, so the fragment has to be written as #top%20part.
    const Bytes self = DocLinkInline(Self(), Texts("", "", "top part"));
    const Bytes selfData = linkbytes::LinkData(0x2, 2, "", "", Self(), "top part");
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    };
    const Case cases[] = {
        {"doc link inside", {Begin(kV4, 11, 0x01), self, Text("d"), HotspotEnd(0xAE), Text("x")},
         "<a href=\"#top%20part\" target=\"_self\">d</a>x"},
        {"doc link inside with a target", {Begin(kV4, 11, 0x01), self, Target("fr"), Text("d"), HotspotEnd(0xAE)},
         "<a href=\"#top%20part\" target=\"fr\">d</a>"},
        {"link record inside", {Begin(kV4, 11, 0x01), selfData, IdClass("i", ""), Text("d"), HotspotEnd(0xAE)},
         "<a href=\"#top%20part\" id=\"i\" target=\"_self\">d</a>"},
        {"link record in the walk", {Begin(kV4, 11, 0), selfData, Text("d"), HotspotEnd(0xAE), Text("x")},
         "<a href=\"#top%20part\" target=\"_self\">d</a>x"},
        {"link record in the walk with a target", {Begin(kV4, 11, 0), selfData, Target("fr"), Text("d"),
                                                   HotspotEnd(0xAE)},
         "<a href=\"#top%20part\" target=\"fr\">d</a>"},
        {"doc link in the walk", {Begin(kV4, 11, 0), self, Text("d"), HotspotEnd(0xAE), Text("x")},
         "<a href=\"#top%20part\" target=\"_self\">d</a>x"},
    };
    for (const Case& c : cases)
        for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML})
            EXPECT_EQ(RenderLink(c.records, OPT5_PRESET, flavour), c.expected) << c.name;

    // Outside mail-client mode the link is a path of the web server and
    // opens as any link does.
    for (const Case& c : cases) {
        const std::string out = RenderLink(c.records, 0, FLAVOUR_HTML);
        EXPECT_EQ(out.find("_self"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.rfind("<a href=\"/", 0), 0u) << c.name << ": " << out;
        // Equal positions mean that a fragment, where there is one, is the escaped form. If
        // neither text is found both searches give npos and the check holds as well, so a link
        // without a fragment passes.
        EXPECT_EQ(out.find("#top"), out.find("#top%20part")) << c.name << ": " << out;
    }
}

// The default attachment link's base is the database's path below the
// data directory (matched without regard to case), with "/" separators.
TEST_F(HotspotAttachments, DefaultLinkBaseIsThePathBelowTheDataDirectory) {
    Attach(note_, "a.txt", "content");
    OID oid;
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    char unid[33];
    // The 33 bytes are exactly the 32 digits and the terminator. The word order is that of the
    // link's path, the higher index of each pair first.
    std::snprintf(unid, sizeof unid, "%.8lx%.8lx%.8lx%.8lx", static_cast<unsigned long>(oid.File.Innards[1]),
                  static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                  static_cast<unsigned long>(oid.Note.Innards[0]));
    // The data directory in capitals, as a database path spelled in another case; the prefix must
    // still be recognised and removed.
    std::string upper = dir_.path();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A full path loses the data directory, and one that is already relative gains a leading
    // slash, so "mail\db.nsf" and the full spelling both give /mail/db.nsf.
    const std::pair<std::string, std::string> cases[] = {
        {dir_.path() + "/mail/db.nsf", "/mail/db.nsf"},
        {upper + "/mail/db.nsf", "/mail/db.nsf"},
        {dir_.path() + "/mail\\sub\\db.nsf", "/mail/sub/db.nsf"},
        {"mail\\db.nsf", "/mail/db.nsf"},
        {"db.nsf", "/db.nsf"},
    };
    for (const auto& c : cases) {
        Rendering r;
        r.context()->attachment_handling = 1;
        r.item()->database = strdup(c.first.c_str());
        EXPECT_EQ(RenderAttachment(r, std::string("a.txt\0a.txt", 11)),
                  "<a href=\"" + c.second + "/0/" + unid + "/$FILE/a.txt\">t</a>")
            << c.first;
    }
}

// FileNamesFld= adds each linked attachment's name to the note in memory;
// the rendering saves nothing.
TEST_F(HotspotAttachments, FileNamesFieldIsAddedInMemoryOnly) {
    Attach(note_, "a.txt", "content");
    Attach(note_, "b.txt", "content");
    // Saved before the rendering so that the note has a stored modified time to compare with. The
    // same value afterwards shows that adding the names did not save it again.
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    TIMEDATE saved;
    NSFNoteGetInfo(note_, _NOTE_MODIFIED, &saved);
    Rendering r;
    r.context()->attachment_handling = 1;
    r.context()->file_names_field = const_cast<char*>("Files");
    r.item()->note_handle = note_;
    // Both hotspots go through one rendering, so the second name has to be appended to the list
    // the first one started.
    RenderStream(r, {Begin(kOld, 4, 0, std::string("a.txt\0a.txt", 11)), Text("t"), HotspotEnd(0xAA),
               Begin(kOld, 4, 0, std::string("b.txt\0b.txt", 11)), Text("u"), HotspotEnd(0xAA)});
    r.item()->note_handle = NULLHANDLE;
    ASSERT_EQ(NSFItemGetTextListEntries(note_, "Files"), 2);
    char entry[64] = {0};
    // Entries are counted from zero, so index 1 is the second attachment in stream order.
    NSFItemGetTextListEntry(note_, "Files", 1, entry, sizeof entry);
    EXPECT_STREQ(entry, "b.txt");
    TIMEDATE after;
    NSFNoteGetInfo(note_, _NOTE_MODIFIED, &after);
    EXPECT_EQ(std::memcmp(&saved, &after, sizeof saved), 0);
}

}  // namespace
