// The rendering's validation items rendered as XHTML 1.0 and HTML 4.01 into
// a file and imported back as memory text into a new item: the text, the
// paragraphs, each character's look, the list kinds and justification come
// back, as an outside decoder (uconv) and comparer read both items. With
// StandardFontTags=Yes only the text and the attribute bits are compared;
// tables and links are compared by their text only.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/render_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/validation_bodies.h"

namespace {

// One way of rendering a body, paired with how strictly its import is compared. Check hands the
// options to the renderer and copies the flags to the end of the comparer's list line.
struct option_set {
    const char* options;
    const char* comparison;  // import_check.py's flags
};

// Each body is rendered with each of these in both formats, so one body gives 2 x 4 = 8 pages. The
// options text is also the end of the page's label, so two entries with the same options would
// share a label.
const option_set kOptionSets[] = {
    {"", ""},
    {"UsePTags=Yes", ""},
    {"MoveStylesInline=Yes", ""},
    {"StandardFontTags=Yes", " --reduced"},
};

const char* const kFormats[] = {"xhtml", "HTML"};

// Bodies whose rendering shows text that no TEXT record holds, so that the
// text imported back is more: the body's records are still imported, and
// not compared.
const struct {
    // Must equal the body's whole name, since MoreThanText compares for equality; a body renamed
    // elsewhere would be compared again.
    const char* body;
    const char* why;
} kMoreThanText[] = {
    {"caption and escaped texts",
     "the table's caption comes from its IDNAME record, and its byte 0x82 is escaped as the text \"%82\""},
};

bool MoreThanText(const std::string& body) {
    for (const auto& more : kMoreThanText)
        if (body == more.body) return true;
    return false;
}

// Stores each body, renders it, imports the page back and leaves the comparing to one run of the
// comparer at the end. The label "body / format / options" ties a page to its answer, so it has to
// be unique within a group.
class RoundTrip : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // What the comparer says of each rendering of the group's bodies, in one
    // run of it; the failures name the body, the format and the options.
    void Check(const char* group) { Check(group, validationbodies::Group(group)); }

    // Works in two passes: the first collects the record files and the list of pairs to compare,
    // the second checks the answers. An empty page ends the whole group before the comparer runs,
    // while a failed import is only recorded and the loop goes on.
    void Check(const char* group, const std::vector<validationbodies::body>& bodies) {
        // Without this an empty group would pass with nothing compared.
        ASSERT_FALSE(bodies.empty()) << group;
        // The names "palette" and "list" are the ones the command "batch palette list" refers to,
        // so they must stay in step with it.
        std::vector<importcheck::file> files = {{"palette", importcheck::PaletteBytes()}};
        std::string list;
        std::map<std::string, std::string> pages;
        for (size_t b = 0; b < bodies.size(); ++b) {
            // Comes before the rendering, which is given the chunk and not the records.
            StoreBody(bodies[b].records, "Everything");
            const std::string original = "original" + std::to_string(b);
            // Taken from the body's own records, not read back from the note; this one file serves
            // all eight pages of the body.
            files.push_back({original, Text(importcheck::Joined(bodies[b].records))});
            for (const char* format : kFormats) {
                for (const option_set& set : kOptionSets) {
                    const std::string label = bodies[b].name + " / " + format + " / " + set.options;
                    const std::string page = importcheck::RenderedToFile(chunk_, format, set.options);
                    ASSERT_FALSE(page.empty()) << label;
                    EXPECT_EQ(importcheck::ImportPage(session_, note_, "Imported", page), 0) << label;
                    // The number is the file's place in the vector, which only grows, so no name
                    // repeats. With palette and original0 in front, the first body's pages become
                    // imported2 to imported9; original1 follows, and the next is imported11.
                    const std::string imported = "imported" + std::to_string(files.size());
                    files.push_back({imported, Text(importcheck::StoredRecords(note_, "Imported"))});
                    // Placed after the import check and before the list line: such a body still
                    // has to import without error, but no answer is expected for it.
                    if (MoreThanText(bodies[b].name)) continue;
                    // Four fields separated by tabs: label, original, imported, flags. A tab or
                    // line break in a body's name would shift them.
                    list += label + "\t" + original + "\t" + imported + "\t" + set.comparison + "\n";
                    pages[label] = page;
                }
            }
        }
        files.push_back({"list", list});
        const std::map<std::string, std::string> results =
            Results(importcheck::RunCheck(dir_.path(), files, "batch palette list"));
        // Goes through the pages sent rather than the answers received, so a label the comparer
        // never mentions fails as "no answer".
        for (const auto& page : pages) {
            const auto found = results.find(page.first);
            // Results ends each line it collects with a line break, hence "ok\n". A label with a
            // second line no longer equals it, even if the first was ok.
            EXPECT_TRUE(found != results.end() && found->second == "ok\n")
                << group << " / " << page.first << ":\n"
                << (found == results.end() ? "no answer" : found->second) << page.second;
        }
    }

    // The length is passed along because records hold zero bytes, at which a plain C string would
    // end.
    static std::string Text(const cdbytes::Bytes& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The comparer's lines by their labels.
    static std::map<std::string, std::string> Results(const std::string& out) {
        std::map<std::string, std::string> results;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            // A last line without a line break still counts: it runs to the end of the text, and
            // the next start lies past it, which ends the loop.
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            const size_t colon = line.find(": ");
            // Cut at the first ": ", so a label must not contain one, while the message may: "a /
            // HTML / : text: x" gives the key "a / HTML / " and the value "text: x". Several lines
            // for one label are joined in order; a line without ": " is dropped.
            if (colon != std::string::npos) results[line.substr(0, colon)] += line.substr(colon + 2) + "\n";
            at = end + 1;
        }
        return results;
    }
};

TEST_F(RoundTrip, ParagraphsFontsAndLists) { Check(validationbodies::kParagraphs); }
TEST_F(RoundTrip, Hotspots) { Check(validationbodies::kHotspots); }
TEST_F(RoundTrip, LayersAndLinks) { Check(validationbodies::kLayersLinks); }
TEST_F(RoundTrip, Graphics) { Check(validationbodies::kGraphics); }
TEST_F(RoundTrip, SectionBars) { Check(validationbodies::kSectionBars); }
TEST_F(RoundTrip, TabbedTables) { Check(validationbodies::kTabbedTables); }
TEST_F(RoundTrip, Tables) { Check(validationbodies::kTables); }

// The rendering's own fixture items too (their extra faces left out: faces
// are not compared).
TEST_F(RoundTrip, RenderFixtures) {
    std::vector<validationbodies::body> bodies;
    for (const render_fixture& fixture : RenderFixtures()) {
        validationbodies::body b;
        b.group = "render fixtures";
        b.name = fixture.name;
        b.records = fixture.records;
        bodies.push_back(b);
    }
    // Calls the overload that takes bodies, as these do not come from a validation group; the name
    // only marks failures.
    Check("render fixtures", bodies);
}

// The comparer finds what it is there for: text, paragraphs, looks, list
// kinds and justification that differ, each named.
TEST(RoundTripComparer, ReportsEachDifference) {
    using namespace cdbytes;
    ScratchDataDir dir;
    const std::string palette = importcheck::PaletteBytes();
    auto bytes = [](const std::vector<Bytes>& records) {
        const Bytes joined = importcheck::Joined(records);
        return std::string(reinterpret_cast<const char*>(joined.data()), joined.size());
    };
    // Differs from an unchanged definition in bytes 62 and 63 only; the "list kind" case refers to
    // it as paragraph definition 2.
    Bytes numbered = PabDefinition(2);
    numbered[62] = 0x00;
    numbered[63] = 0x10;
    Bytes centred = PabDefinition(3);
    centred[6] = 3;
    // Has two blanks between "one" and "two" where the cases below mostly have one, so those cases
    // also rely on runs of blanks being treated alike.
    const std::vector<Bytes> base = {PabDefinition(1), PabReference(1), Text("one  two"), Paragraph(),
                                     PabReference(1), Text("three")};
    // In the line break case the length 13 counts the zero byte between "two" and "three"; without
    // it the text would end at "one two".
    const struct {
        const char* name;
        std::vector<Bytes> imported;
        const char* flags;
        const char* fault;  // a part of the first line, or "ok"
    } cases[] = {
        {"the same", base, "", "ok"},
        {"blanks and empty paragraphs may differ",
         {PabDefinition(1), PabReference(1), Text(" one "), Text("two"), Paragraph(), PabReference(1), Text(""),
          Paragraph(), PabReference(1), Text("three ")},
         "",
         "ok"},
        {"other text", {PabDefinition(1), PabReference(1), Text("one two"), Paragraph(), PabReference(1), Text("four")}, "", "text:"},
        {"split elsewhere", {PabDefinition(1), PabReference(1), Text("one"), Paragraph(), PabReference(1), Text("two three")}, "",
         "paragraphs:"},
        {"a line break for a paragraph break",
         {PabDefinition(1), PabReference(1), Text(std::string("one two\0three", 13))}, "", "paragraphs:"},
        {"bold", {PabDefinition(1), PabReference(1), Text("one two", 0x0A000101), Paragraph(), PabReference(1), Text("three")}, "",
         "attributes"},
        {"bold, reduced",
         {PabDefinition(1), PabReference(1), Text("one two", 0x0A000101), Paragraph(), PabReference(1), Text("three")},
         " --reduced",
         "attributes"},
        {"size, reduced", {PabDefinition(1), PabReference(1), Text("one two", 0x0C000001), Paragraph(), PabReference(1), Text("three")},
         " --reduced", "ok"},
        {"size", {PabDefinition(1), PabReference(1), Text("one two", 0x0C000001), Paragraph(), PabReference(1), Text("three")}, "",
         "size"},
        {"colour", {PabDefinition(1), PabReference(1), Text("one two", 0x0A020001), Paragraph(), PabReference(1), Text("three")}, "",
         "rgb"},
        {"the palette colour as its RGB value",
         {PabDefinition(1), PabReference(1), Begin(0xFF85), Text("one two", 0x0A000001),
          Bytes{0xD2, 0x08, 0x01, 0x00, 0, 0, 0, 0}, End(0xFF85), Paragraph(), PabReference(1), Text("three")},
         "",
         "ok"},
        {"highlight",
         {PabDefinition(1), PabReference(1), Begin(0xFF85), Text("one two"), Bytes{0xD2, 0x08, 0x00, 0x80, 0, 0, 0, 0},
          End(0xFF85), Paragraph(), PabReference(1), Text("three")},
         "",
         "highlight"},
        {"right to left", {PabDefinition(1), PabReference(1), WordRecordClaiming(0xFFE4, 11, Bytes{1, 0, 0, 10, 'o', 'n', 'e'}),
                           Text(" two"), Paragraph(), PabReference(1), Text("three")},
         "", "rtl"},
        {"list kind", {numbered, PabReference(2), Text("one two"), Paragraph(), PabReference(1), Text("three")}, "", "list kind"},
        {"justification", {centred, PabReference(3), Text("one two"), Paragraph(), PabReference(1), Text("three")}, "",
         "justification"},
        {"text only", {PabDefinition(1), PabReference(1), Text("one two three", 0x0C000101)}, " --text-only", "ok"},
    };
    std::vector<importcheck::file> files = {{"palette", palette}, {"original", bytes(base)}};
    std::string list;
    // The index names both the file and its entry in the list, so the two cannot drift apart.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        files.push_back({"imported" + std::to_string(i), bytes(cases[i].imported)});
        list += std::string(cases[i].name) + "\toriginal\timported" + std::to_string(i) + "\t" + cases[i].flags + "\n";
    }
    files.push_back({"list", list});
    const std::string out = importcheck::RunCheck(dir.path(), files, "batch palette list");
    for (const auto& c : cases) {
        // The case's first line.
        const size_t at = out.find(std::string(c.name) + ": ");
        // Has to stop here: substr with npos as its start would throw.
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << out;
        // If the last line has no line break, the length comes out larger than what is left, and
        // substr simply takes the rest.
        const std::string first = out.substr(at, out.find('\n', at) - at);
        if (std::string(c.fault) == "ok")
            EXPECT_EQ(first, std::string(c.name) + ": ok") << out;
        else
            EXPECT_NE(first.find(c.fault), std::string::npos) << c.name << "\n" << out;
    }
}

}  // namespace
