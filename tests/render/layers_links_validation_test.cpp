// Whole documents with layers, layout regions, doc links, form fields and
// pass-thru HTML: both DTD checkers under the validation option sets, the
// hrefs read back as a browser's parser reads them, and the host's answer
// to a doc link under RaiseLinkEvent=Doc.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/link_render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/validation_bodies.h"

namespace {

using cdbytes::Bytes;
using namespace linkbytes;

// The expected strings below are spelled for these ids, so a changed id in the shared bodies needs
// kDb, V and N changed with it.
const std::array<uint32_t, 2>& kReplica = validationbodies::kLinkReplica;
const std::array<uint32_t, 4>& kView = validationbodies::kLinkView;
const std::array<uint32_t, 4>& kNote = validationbodies::kLinkNote;
const std::string kDb = "__2222222211111111.NSF";
// Each id is 32 hex digits, in groups of eight: File.Innards[1], File.Innards[0], Note.Innards[1],
// Note.Innards[0]. So the host callback, which prints File.Innards[0] of the view, sees abcd, the
// second group here, and Note.Innards[0] of the note gives feed, the last group of N.
const std::string V = "000012340000ABCD000056780000EF01";
const std::string N = "000000010000C0DE000000020000FEED";

// The layers, layout region, doc links, form fields and pass-thru bodies.
const validationbodies::body& Body(const char* name) {
    return validationbodies::Named(validationbodies::kLayersLinks, name);
}

// Every body of the group is rendered under each of these sets, in both formats. The empty string
// is the rendering with no options set. Allowed() searches these texts for option names, so a new
// set that changes the alt rule has to be known there too.
const char* const kOptionSets[] = {
    "",
    "StandardFontTags=Yes",
    "UsePTags=Yes",
    "MoveStylesInline=Yes",
    "WAICompliant=Yes",
    "AddNewlines=Yes",
    "Ostrel=Yes Generation=Document",
    "ZarnEditor=Yes Generation=Document",
};

// Messages written on purpose, each with its reason.
std::vector<std::string> Allowed(const std::string& options, bool xhtml) {
    // The two checkers word the same complaint differently: xhtml picks xmllint's wording,
    // otherwise onsgmls's is used.
    std::vector<std::string> allowed = {
        // A layer's name comes from its IDNAME record and is written as
        // the author gave it.
        xhtml ? "No declaration for attribute name of element div" : "there is no attribute \"NAME\"",
    };
    // Link icons carry alt only under WAICompliant= and in mail-client
    // mode; an empty alt would change what a screen reader says.
    const bool alts = options.find("WAICompliant") != std::string::npos ||
                      options.find("Ostrel") != std::string::npos || options.find("ZarnEditor") != std::string::npos;
    // The missing alt is excused only where no alt is expected. "UsePTags=Yes" names none of the
    // three options, so the message is allowed; under "WAICompliant=Yes" it is not, and an icon
    // without alt fails the test.
    if (!alts) allowed.push_back(xhtml ? "Element img does not carry attribute alt" : "required attribute \"ALT\"");
    return allowed;
}

class LinkDocuments : public ChunkOnNoteFixture {
protected:
    // The base set-up has to come first, because the item is appended to its note_. A failed
    // append is fatal here, and then the test body does not run.
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        Bytes links;
        // The value starts with a word that counts the links after it. It must agree with the
        // bytes appended next: one link, to a view, with no note given.
        cdbytes::PutWord(links, 1);
        const Bytes link = NoteLink(kReplica, kView);
        links.insert(links.end(), link.begin(), link.end());
        // The 6 is the length of the name "$Links", which is passed without its terminator.
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, 0x0004, links.data(), static_cast<DWORD>(links.size())),
                  NOERROR);
    }

    std::string Render(const char* format, const std::string& properties, QUERYLINKDATAPROC query = nullptr) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties, "", query));
    }

    // The lines of the read-back script for the text.
    std::string ReadBack(const std::string& text) {
        const std::string path = dir_.File("rendering.html");
        FILE* file = std::fopen(path.c_str(), "wb");
        // The ASSERT macros cannot be used in a function that returns a value, so the null test
        // below does the early return.
        EXPECT_NE(file, nullptr);
        if (!file) return std::string();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        int status = -1;
        const std::string out =
            RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/link_render_check.py " + path, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

TEST_F(LinkDocuments, XhtmlValidates) {
    // A machine without the checkers fails here with the install hint, so a missing tool cannot
    // pass for a valid document.
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    for (const validationbodies::body& b : validationbodies::Group(validationbodies::kLayersLinks)) {
        StoreBody(b.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("xhtml", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(text), Allowed(options, true)), "")
                << b.name << " / " << options << "\n"
                << text;
        }
    }
}

TEST_F(LinkDocuments, HtmlValidates) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    for (const validationbodies::body& b : validationbodies::Group(validationbodies::kLayersLinks)) {
        StoreBody(b.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("HTML", options);
            // Whatever remains once the allowed messages are removed must be empty; the rendering
            // is printed on failure.
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(text), Allowed(options, false)), "")
                << b.name << " / " << options << "\n"
                << text;
        }
    }
}

TEST_F(LinkDocuments, HrefsReadBackAsWritten) {
    StoreBody(Body("doc links").records, "Everything");
    const std::string lines = ReadBack(Render("xhtml", "Generation=Fragment"));
    // A path that starts with "//" names its first part as a host, as the
    // web server's link forms mean it to.
    const std::string expected[] = {
        "href //" + kDb + "?OpenDatabase -> |" + kDb + "||OpenDatabase|",
        "href /srv%20one/" + kDb + "/" + V + "/" + N + "?OpenDocument#part%20two -> ||/srv%20one/" + kDb + "/" + V +
            "/" + N + "|OpenDocument|part%20two",
        "href //" + kDb + "/" + V + "?OpenView -> |" + kDb + "|/" + V + "|OpenView|",
        "href / -> ||/||",
        "src /icons/actn116.gif -> ||/icons/actn116.gif||",
    };
    // After the arrow come fields parted by bars; the second to fifth are host, path, query and
    // fragment. The added line feed pins the end of the line, so an unexpected fragment after
    // "OpenView|" would not match.
    for (const std::string& line : expected) EXPECT_NE(lines.find(line + "\n"), std::string::npos) << line << "\n" << lines;
    EXPECT_EQ(lines.find("error"), std::string::npos) << lines;
}

TEST_F(LinkDocuments, LayerContentsLieInsideTheirDivs) {
    StoreBody(Body("layers, nested and empty").records, "Everything");
    for (const char* options : {"Generation=Fragment", "Generation=Fragment UsePTags=Yes"}) {
        const std::string lines = ReadBack(Render("HTML", options));
        EXPECT_NE(lines.find("div lay2: inside two\n"), std::string::npos) << options << "\n" << lines;
        // An outer layer's text includes that of the layer nested in it. If the end of lay2 also
        // closed lay1, "one again" would be missing from this line.
        EXPECT_NE(lines.find("div lay1: inside oneinside twoone again\n"), std::string::npos) << options << "\n"
                                                                                             << lines;
        // A layer without contents still gets its div, read back with nothing after the colon.
        EXPECT_NE(lines.find("div lay3: \n"), std::string::npos) << options << "\n" << lines;
        EXPECT_EQ(lines.find("error"), std::string::npos) << options << "\n" << lines;
    }
}

// ---- RaiseLinkEvent=Doc ----

struct host_answer {
    WORD kind;
    const char* slots[3];
    std::string asked;  // database, view and note parts, comment, hint, anchor
};
// The callback is a plain function with no argument for the test's own data, so the answer and the
// recorded question pass through this global.
host_answer g_answer;

WORD AnswerLink(TarvoRTChunk* chunk, WORD, char* text, WORD, TIMEDATE*, UNIVERSALNOTEID* view,
                UNIVERSALNOTEID* note, char* extra1, WORD, char* extra2, WORD, char* extra3, WORD) {
    // Two numbers of at most eight hex digits, a space and the terminator need 18 bytes.
    char unids[40];
    std::snprintf(unids, sizeof unids, "%x %x", static_cast<unsigned>(view->File.Innards[0]),
                  static_cast<unsigned>(note->Note.Innards[0]));
    g_answer.asked = std::string(text) + "|" + unids + "|" + extra1 + "|" + extra2 + "|" + extra3;
    chunk->event_data_kind = g_answer.kind;
    // The chunk numbers its slots from 1, the array from 0. A null entry clears its slot, which
    // makes the "unset slots" case.
    for (WORD slot = 1; slot <= 3; ++slot) {
        const char* value = g_answer.slots[slot - 1];
        if (value) chunk->SetEventRetString(slot, const_cast<char*>(value), static_cast<WORD>(std::strlen(value)));
        else chunk->CleanupEventRetString(slot);
    }
    return 0;
}

// With kind 0 the three slots become the path parts and the link's own anchor is added; with kind
// 2 the first slot is the whole href, without the anchor. In both, a quote is written as %22 and
// an ampersand as &amp;. With kind 1 the anchor element is still written, but its href is empty.
TEST_F(LinkDocuments, HostAnswersTheLink) {
    struct Case {
        const char* name;
        WORD kind;
        const char* slots[3];
        std::string href;
    } const cases[] = {
        {"parts from the host", 0, {"db dir/x.nsf", "view", "doc\"1"},
         "/db dir/x.nsf/view/doc%221?OpenDocument#part%20two"},
        {"unset slots are empty", 0, {"a&b", nullptr, nullptr}, "/a&amp;b//?OpenDocument#part%20two"},
        {"the host's URL", 2, {"http://h/x?a=1&b=\"2\"", nullptr, nullptr}, "http://h/x?a=1&amp;b=%222%22"},
        {"another kind leaves the href empty", 1, {"ignored", nullptr, nullptr}, ""},
    };
    StoreBody({DocLinkInline(NoteLink(kReplica, kView, kNote), Texts("cmt", "srv", "part two"))}, "Everything");
    for (const Case& c : cases) {
        // Clearing asked for each case means that a callback which is not called shows up as a
        // mismatch below.
        g_answer = {c.kind, {c.slots[0], c.slots[1], c.slots[2]}, ""};
        const std::string text = Render("HTML", "Generation=Fragment RaiseLinkEvent=Doc", AnswerLink);
        EXPECT_NE(text.find("<a href=\"" + c.href + "\"><img"), std::string::npos) << c.name << "\n" << text;
        // The link's own parts; the server hint comes as its own argument.
        EXPECT_EQ(g_answer.asked, kDb + "|abcd feed|cmt|srv|part two") << c.name;
    }
}

}  // namespace
