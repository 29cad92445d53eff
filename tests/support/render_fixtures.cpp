/*
 * Holds the rendering test items with their expected markup, and the helpers that tie them to
 * other checks. Make builds the list once, and RenderFixtures hands out that same list to every
 * caller. FixtureText reads the characters straight from the record bytes, without the renderer,
 * while ExpectRenderSeed compares a list of records with a seed file on disk. A change to a
 * fixture's records therefore changes its seed as well, and the stored file must be written again.
 */
#include "tests/support/render_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "render/generation_context.h"
#include "tests/support/render_records.h"

namespace {

using cdbytes::Begin;
using cdbytes::Bytes;
using cdbytes::End;
using cdbytes::Paragraph;
using cdbytes::Text;
using renderbytes::Anchor;
using renderbytes::RawText;
using renderbytes::Rule;
using renderbytes::TextColour;

// Font words, from the low byte up: face, attributes, colour, point size. 0x0A000101 is face 1,
// bold, colour 0, 10 point; 0x12000001 has 0x12 = 18 on top, hence the 18pt expected below.
constexpr uint32_t kBold = 0x0A000101;
constexpr uint32_t kLarge = 0x12000001;
constexpr uint32_t kRed = 0x0A020001;
constexpr uint32_t kItalicMono = 0x0A000204;
constexpr uint32_t kQuotedFace = 0x0A000009;

std::vector<render_fixture> Make() {
    std::vector<render_fixture> fixtures;
    // Two paragraph marks in a row give a single break before "end", and the plain text shows none
    // of the breaks.
    fixtures.push_back({"paragraphs",
                        {Text("First line"), Paragraph(), Text("Second & <third>"), Paragraph(), Paragraph(),
                         Text("end")},
                        {},
                        0,
                        "First line<br>Second &amp; &lt;third&gt;<br>end",
                        "First line<br />Second &amp; &lt;third&gt;<br />end",
                        "First lineSecond & <third>end"});
    // The colour record stands after the run it applies to: " red" takes rgb(18,52,86) from 0x12,
    // 0x34, 0x56 in place of its font's colour 2. The italic run behind it has colour 0 and gets
    // no colour style.
    fixtures.push_back({"fonts",
                        {Text("plain "), Text("bold", kBold), Text(" big", kLarge), Text(" red", kRed),
                         TextColour(1, 0x12, 0x34, 0x56), Text(" italic mono", kItalicMono)},
                        {},
                        0,
                        "plain <b>bold</b><span style=\"font-size: 18pt; \"> big</span>"
                        "<span style=\"color: rgb(18,52,86); \"> red</span>"
                        "<span style=\"font-family: Default Monospace; \"><i> italic mono</i></span>",
                        "plain <b>bold</b><span style=\"font-size: 18pt; \"> big</span>"
                        "<span style=\"color: rgb(18,52,86); \"> red</span>"
                        "<span style=\"font-family: Default Monospace; \"><i> italic mono</i></span>",
                        "plain bold big red italic mono"});
    // The begin and end records leave no markup of their own, yet the paragraph mark between them
    // still gives its break.
    fixtures.push_back({"nested",
                        {Text("a"), Begin(0x10), Text("b", kBold), Begin(0x11), Paragraph(), Text("c"), End(0x11),
                         End(0x10), Text("d")},
                        {},
                        0,
                        "a<b>b</b><br>cd",
                        "a<b>b</b><br />cd",
                        "abcd"});
    // Measures are divided by 15: 7200 and 30 give width 480 and size 2. The second rule is cut to
    // 10 bytes, so it has no height and no size appears; flag 0x04 makes its 50 a percentage and
    // 0x08 adds noshade. The anchor claiming 99 characters renders just the three it has. The last
    // rule takes its colour from the record behind it.
    fixtures.push_back({"rules and anchors",
                        {Anchor(3, "top"), Text("x"), Rule(0, 7200, 30, 2), Rule(0x0C, 50, 15, 0, 10),
                         Anchor(99, "cut"), Rule(0x08, 150, 45, 4), TextColour(1, 1, 2, 3), Text("y")},
                        {},
                        0,
                        "<a name=\"top\"></a>x<hr width=\"480\" size=\"2\" style=\"color: rgb(255,0,0);\">"
                        "<hr width=\"50%\" noshade><a name=\"cut\"></a>"
                        "<hr width=\"10\" size=\"3\" noshade style=\"color: rgb(1,2,3);\">y",
                        "<a name=\"top\"></a>x<hr width=\"480\" size=\"2\" style=\"color: rgb(255,0,0);\" />"
                        "<hr width=\"50%\" noshade=\"noshade\" /><a name=\"cut\"></a>"
                        "<hr width=\"10\" size=\"3\" noshade=\"noshade\" style=\"color: rgb(1,2,3);\" />y",
                        "xy"});
    // LMBCS text in which 0x14 introduces a UTF-16 unit, high byte first: 14 20 AC is the euro
    // sign, and the pair D83D DE01 is character 128513. The 0 near the end is a line break mark.
    const Bytes nonAscii = {'C', 'a', 'f', 0x82, ' ', 0x14, 0x20, 0xAC, '5', ' ', 0x14, 0x01, 0x01,
                            ' ', 0x14, 0xD8, 0x3D, 0x14, 0xDE, 0x01, 0, 0x9C};
    // The last two bytes, the break mark and the pound sign, are left off because plain text has
    // CR LF for the mark; the pound sign is then added again as its LMBCS byte.
    std::string plain(nonAscii.begin(), nonAscii.end() - 2);
    plain += "\r\n\x9C" "quoted face";
    fixtures.push_back({"non-ascii",
                        {RawText(nonAscii), Text("quoted face", kQuotedFace)},
                        {{9, "Bob's \"Sans\" & <Co>"}},
                        0,
                        "Caf&eacute; &euro;5 &#257; &#128513;<br>&pound;"
                        "<span style=\"font-family: Bob&#39;s &quot;Sans&quot; &amp; &lt;Co&gt;; \">quoted face</span>",
                        "Caf&eacute; &euro;5 &#257; &#128513;<br />&pound;"
                        "<span style=\"font-family: Bob&#39;s &quot;Sans&quot; &amp; &lt;Co&gt;; \">quoted face</span>",
                        plain});
    // Pins where a link ends: a blank or a quote stops it, a comma does not, and the https link
    // stops before its port. Ampersands are escaped in both the address and the visible text.
    fixtures.push_back({"urls",
                        {Text("Visit http://example.com/a?b=1&c=2 or mailto:someone@example.org, "
                              "https://host:8080/x \"http://q.example/\"")},
                        {},
                        OPT1_MAKE_URL_HOTSPOTS,
                        "Visit <a href=\"http://example.com/a?b=1&amp;c=2\">http://example.com/a?b=1&amp;c=2</a> or "
                        "<a href=\"mailto:someone@example.org,\">mailto:someone@example.org,</a> "
                        "<a href=\"https://host\">https://host</a>:8080/x "
                        "&quot;<a href=\"http://q.example/\">http://q.example/</a>&quot;",
                        "Visit <a href=\"http://example.com/a?b=1&amp;c=2\">http://example.com/a?b=1&amp;c=2</a> or "
                        "<a href=\"mailto:someone@example.org,\">mailto:someone@example.org,</a> "
                        "<a href=\"https://host\">https://host</a>:8080/x "
                        "&quot;<a href=\"http://q.example/\">http://q.example/</a>&quot;",
                        "Visit http://example.com/a?b=1&c=2 or mailto:someone@example.org, "
                        "https://host:8080/x \"http://q.example/\""});
    return fixtures;
}

}  // namespace

// Built on the first call and kept until the program ends, so references into the list stay valid.
const std::vector<render_fixture>& RenderFixtures() {
    static const std::vector<render_fixture> fixtures = Make();
    return fixtures;
}

std::string FixtureText(const render_fixture& fixture) {
    std::string text;
    for (const Bytes& record : fixture.records) {
        // A text record starts with 85 FF, the word 0xFF85 low byte first. Signature, length and
        // font take 8 bytes, so anything shorter holds no characters.
        if (record.size() < 8 || record[0] != 0x85 || record[1] != 0xFF) continue;
        for (size_t i = 8; i < record.size(); ++i)
            if (record[i] != 0) text.push_back(static_cast<char>(record[i]));
    }
    return text;
}

// A failed ASSERT leaves only this function; the calling test goes on. The macro also needs the
// void return type.
void ExpectRenderSeed(const std::string& name, const std::vector<cdbytes::Bytes>& records) {
    cdbytes::Bytes value;
    for (const cdbytes::Bytes& record : records) cdbytes::AppendRecord(value, record);
    std::string file = name;
    for (char& c : file)
        if (c == ' ' || c == ',') c = '_';
    const std::string path = DOVRA_SOURCE_DIR "/fuzz/corpus/render/" + file;
    // Only the variable's presence counts, so an empty value may switch writing on too. The file
    // is closed before it is read back, so the comparison below also covers what was just written.
    if (std::getenv("DOVRA_WRITE_CORPUS")) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        std::fwrite(value.data(), 1, value.size(), out);
        std::fclose(out);
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << path;
    std::string stored;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) stored.append(block, n);
    std::fclose(in);
    // Both sides are strings built by length, so zero bytes in the records are compared as well.
    EXPECT_EQ(stored, std::string(value.begin(), value.end())) << path;
}
