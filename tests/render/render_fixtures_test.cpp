// Fixture items rendered in each flavour: exact markup, and the outside
// checks (Python's html.parser read-back against uconv, xmllint for XHTML).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/stream_writer.h"
#include "render/xml_stream.h"
#include "tests/support/render_fixtures.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/hex_text.h"

namespace {

// Turns each fixture's records into markup with ProcessXMLStream and holds the result against
// stored strings and against outside parsers. RenderFixture sets up faces, flavour and options
// before the records and renders a fragment in one call. Check carries a rendering to the Python
// script through a temporary file and returns the script's answer, where "ok" means accepted.
std::string RenderFixture(const render_fixture& fixture, WORD flavour) {
    renderbytes::Rendering r;
    for (const auto& face : fixture.faces) r.AddFace(face.first, face.second.c_str());
    r.context()->flavour = flavour;
    r.context()->options1 = OPT1_FRAGMENT | fixture.options1;
    r.SetRecords(fixture.records);
    EXPECT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR) << fixture.name;
    return r.Output();
}

// The shell chain ends with 0 only when all three commands are found.
bool ToolsPresent() {
    return std::system("command -v python3 >/dev/null 2>&1 && command -v uconv >/dev/null 2>&1 && "
                       "command -v xmllint >/dev/null 2>&1") == 0;
}

// Command and argument enter the shell line unquoted, so the expected text travels as hex. Error
// output is merged into the answer, so a crash of the script shows in the failure message.
// Trailing newlines are cut to allow a comparison with "ok".
std::string Check(const std::string& command, const std::string& rendering, const std::string& argument) {
    // A writable array, because mkstemp replaces the X's in place.
    char path[] = "/tmp/dovra_render_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "no temporary file";
    // The stream takes over the descriptor, so fclose closes both and flushes the data before the
    // script opens the path.
    FILE* file = fdopen(fd, "wb");
    std::fwrite(rendering.data(), 1, rendering.size(), file);
    std::fclose(file);
    std::string output = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/render_check.py " + command + " " +
                                    path + " " + argument + " 2>&1");
    std::remove(path);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

TEST(RenderFixtures, RenderToExactMarkup) {
    for (const render_fixture& fixture : RenderFixtures()) {
        EXPECT_EQ(RenderFixture(fixture, FLAVOUR_HTML), fixture.html) << fixture.name;
        EXPECT_EQ(RenderFixture(fixture, FLAVOUR_XHTML), fixture.xhtml) << fixture.name;
        EXPECT_EQ(RenderFixture(fixture, FLAVOUR_PLAIN), fixture.plain) << fixture.name;
    }
}

TEST(RenderFixtures, ReadBackWithHtmlParser) {
    ASSERT_TRUE(ToolsPresent()) << "python3, uconv and xmllint are needed: scripts/install-deps";
    for (const render_fixture& fixture : RenderFixtures()) {
        // One expected text serves both flavours, since they may differ in markup but not in what
        // a reader sees.
        const std::string text = Hex(FixtureText(fixture));
        for (WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML})
            EXPECT_EQ(Check("readback", RenderFixture(fixture, flavour), text), "ok")
                << fixture.name << " flavour " << flavour;
    }
}

TEST(RenderFixtures, XhtmlIsWellFormed) {
    ASSERT_TRUE(ToolsPresent()) << "python3, uconv and xmllint are needed: scripts/install-deps";
    for (const render_fixture& fixture : RenderFixtures())
        EXPECT_EQ(Check("xhtml", RenderFixture(fixture, FLAVOUR_XHTML), ""), "ok") << fixture.name;
}

// Guards the two tests above against a checker that accepts everything. An unclosed tag, an
// unknown entity and a control character must be refused, while the HTML entities eacute and nbsp
// must pass. In the read-back, crossed tags fail although the text matches, and so does a wrong
// letter in plain text.
TEST(RenderFixtures, TheCheckerCatchesBadMarkup) {
    ASSERT_TRUE(ToolsPresent()) << "python3, uconv and xmllint are needed: scripts/install-deps";
    EXPECT_NE(Check("xhtml", "<hr noshade>", ""), "ok");
    EXPECT_NE(Check("xhtml", "&bogus;", ""), "ok");
    EXPECT_NE(Check("xhtml", "a\x01", ""), "ok");
    EXPECT_EQ(Check("xhtml", "&eacute;&nbsp;", ""), "ok");
    EXPECT_NE(Check("readback", "<b><i>x</b></i>", Hex("x")), "ok");
    EXPECT_NE(Check("readback", "y", Hex("x")), "ok");
}

// The fuzz target's seed corpus is these items; DOVRA_WRITE_CORPUS=1
// rewrites it after a fixture changes.
TEST(RenderFixtures, FuzzCorpusHoldsTheFixtures) {
    // A seed is checked from the name and records alone; faces and options are not handed over.
    for (const render_fixture& fixture : RenderFixtures()) ExpectRenderSeed(fixture.name, fixture.records);
}

}  // namespace
