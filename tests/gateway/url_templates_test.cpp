/*
 * Expands URL templates for Notes links against fixed link ids and compares the resulting text,
 * the chosen server, the escaping and the length limit with expected values. Each test makes a
 * zeroed context and passes it with a template and a link to Expand, which calls the function
 * under test, checks its output contract and frees the URL. The links differ only in which id
 * pairs are zero, since that decides whether a URL opens a database, a view or a document. The
 * last test writes links and URLs to a scratch file and lets a Python script take them apart
 * again.
 */
#include "gateway/url_templates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "gateway/zn_context.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// The ten words all differ, so a swapped or repeated word shows up in the expanded text.
const NOTELINK kDocLink = {{{0x11223344, 0xAABBCCDD}},
                           {{0x01020304, 0x0A0B0C0D}},
                           {{0x05060708, 0x0E0F1011}},
                           {{0x21222324, 0x2A2B2C2D}},
                           {{0x25262728, 0x2E2F3031}}};
// Ids are written with the second word of each pair first: File {0x11223344, 0xAABBCCDD} reads
// AABBCCDD11223344. The view and note texts join two such pairs, file before note.
const char kReplica[] = "AABBCCDD11223344";
const char kView[] = "0A0B0C0D010203040E0F101105060708";
const char kNote[] = "2A2B2C2D212223242E2F303125262728";

// Zero view and note ids make this a link to the database itself.
NOTELINK DatabaseLink() {
    NOTELINK link = {};
    link.File = kDocLink.File;
    return link;
}
NOTELINK ViewLink() {
    NOTELINK link = DatabaseLink();
    link.ViewFile = kDocLink.ViewFile;
    link.ViewNote = kDocLink.ViewNote;
    return link;
}
NOTELINK DocLinkWithoutView() {
    NOTELINK link = kDocLink;
    link.ViewFile = {{0, 0}};
    link.ViewNote = {{0, 0}};
    return link;
}

// The context comes from calloc, so it must go back through free and not delete. Zeroed memory
// also means that every hint server starts as an empty string.
struct ContextDeleter {
    void operator()(zn_context* ctx) const { std::free(ctx); }
};
using Context = std::unique_ptr<zn_context, ContextDeleter>;
Context NewContext() { return Context(static_cast<zn_context*>(std::calloc(1, sizeof(zn_context)))); }

// On success the URL is a heap block that the caller frees, and its reported length must equal its
// strlen. On failure the pointer must still be null, and the returned marker cannot match an
// expected URL. A caller that wants the exact status passes result.
std::string Expand(const zn_context* ctx, const char* url_template, int entry, const char* server,
                   const NOTELINK& link, const char* text, zn_expand_result* result = nullptr) {
    char* url = nullptr;
    DWORD length = 0;
    zn_expand_result r = ExpandURLTemplateZN(ctx, url_template, entry, server, &link, text, &url, &length);
    if (result) *result = r;
    if (r != ZN_EXPAND_OK) {
        EXPECT_EQ(url, nullptr);
        return "<failed>";
    }
    std::string out(url, length);
    EXPECT_EQ(std::strlen(url), length);
    std::free(url);
    return out;
}

// The NOTELINK's ten words for the Python checks.
std::string Words(const NOTELINK& link) {
    const CD_TIMEDATE* parts[] = {&link.File, &link.ViewFile, &link.ViewNote, &link.NoteFile, &link.NoteNote};
    std::string out;
    for (const CD_TIMEDATE* part : parts)
        for (DWORD word : part->Innards) out += (out.empty() ? "" : " ") + std::to_string(word);
    return out;
}

const char kWeb[] = "http://%server%/%db%/%view%/%note%%ext%";

// An empty %view% or %note% takes the slash before it along, so the database case ends right after
// .nsf. A document without a view gets 0 in the view's place, which keeps the note in the third
// position. In the two "not after a slash" cases the variable expands to nothing, yet it still
// decides what %ext% becomes.
TEST(UrlTemplatesTest, VariablesExpandByLinkKind) {
    Context ctx = NewContext();
    struct Case {
        const char* name;
        const char* url_template;
        NOTELINK link;
        const char* server;
        std::string expected;
    } cases[] = {
        {"document", kWeb, kDocLink, "Srv1",
         std::string("http://Srv1/__") + kReplica + ".nsf/" + kView + "/" + kNote + "?OpenDocument"},
        {"database", kWeb, DatabaseLink(), "Srv1", std::string("http://Srv1/__") + kReplica + ".nsf?OpenDatabase"},
        {"view", kWeb, ViewLink(), "Srv1", std::string("http://Srv1/__") + kReplica + ".nsf/" + kView + "?OpenView"},
        {"document without view", kWeb, DocLinkWithoutView(), "Srv1",
         std::string("http://Srv1/__") + kReplica + ".nsf/0/" + kNote + "?OpenDocument"},
        {"no server drops the two slashes", kWeb, DatabaseLink(), "",
         std::string("http:/__") + kReplica + ".nsf?OpenDatabase"},
        {"replica id alone", "x/%dbid%", kDocLink, "Srv1", std::string("x/") + kReplica},
        {"view not after a slash sets level 2", "v=%view%%ext%", DatabaseLink(), "S", "v=?OpenView"},
        {"note not after a slash sets level 3", "n=%note%%ext%", DatabaseLink(), "S", "n=?OpenDocument"},
        {"other percents copied", "100%sure%%db", kDocLink, "S", "100%sure%%db"},
        {"empty template", "", kDocLink, "S", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Expand(ctx.get(), c.url_template, 0, c.server, c.link, ""), c.expected);
    }
}

// The steps build on each other in one context: the link's own server is used while both hints are
// empty, then slot 0 overrides it, then slot 3 overrides slot 0 for entry 3 only. Filling slot 3
// first would hide the fallback to slot 0.
TEST(UrlTemplatesTest, ServerComesFromTheEntrysHintThenTheDefaultHintThenTheLink) {
    Context ctx = NewContext();
    EXPECT_EQ(Expand(ctx.get(), "%server%", 3, "Own", kDocLink, ""), "Own");
    std::strcpy(ctx->hint_servers[0], "Default");
    EXPECT_EQ(Expand(ctx.get(), "%server%", 3, "Own", kDocLink, ""), "Default");
    std::strcpy(ctx->hint_servers[3], "Entry3");
    EXPECT_EQ(Expand(ctx.get(), "%server%", 3, "Own", kDocLink, ""), "Entry3");
    EXPECT_EQ(Expand(ctx.get(), "%server%", 0, "Own", kDocLink, ""), "Default");
}

TEST(UrlTemplatesTest, LinkTextIsEscapedAndEqualsSignsReadBack) {
    Context ctx = NewContext();
    // Markup characters become entities, the space and the equals sign become percent codes, and
    // the backslash turns into a slash.
    EXPECT_EQ(Expand(ctx.get(), "t=%text%", 0, "S", kDocLink, "a b&c\"<d>=e\\f"),
              "t=a%20b&amp;c&quot;&lt;d&gt;%3De/f");
}

// The URL fills at most the largest gateway block less the hotspot's fixed
// part and its three zero bytes.
TEST(UrlTemplatesTest, ExpansionStopsAtTheCap) {
    Context ctx = NewContext();
    const std::string text(511, 'x');
    std::string url_template;
    for (int i = 0; i < 127; ++i) url_template += "%text%";
    // An x is not escaped, so 127 texts of 511 characters give 64897, and the plain letters fill
    // the rest up to exactly the limit.
    const size_t fill = ZN_MAX_URL_LENGTH - 127 * 511;
    url_template += std::string(fill, 'a');
    zn_expand_result result;
    std::string url = Expand(ctx.get(), url_template.c_str(), 0, "S", kDocLink, text.c_str(), &result);
    EXPECT_EQ(result, ZN_EXPAND_OK);
    EXPECT_EQ(url.size(), ZN_MAX_URL_LENGTH);
    EXPECT_EQ(ZN_MAX_URL_LENGTH + ZN_HOTSPOT_FIXED_LENGTH + 3, 65374u);

    // One character more than the limit must fail as a whole; the URL is not cut to fit.
    url_template += "a";
    Expand(ctx.get(), url_template.c_str(), 0, "S", kDocLink, text.c_str(), &result);
    EXPECT_EQ(result, ZN_EXPAND_TOO_LONG);

    // Escaping grows the text six times: many %text% of "=" overrun quickly.
    std::string many;
    // The text used here is 511 double quotes, each written as the six characters of &quot;. One
    // %text% therefore gives 3066 characters and fifty give 153300, far past the limit.
    for (int i = 0; i < 50; ++i) many += "%text%";
    Expand(ctx.get(), many.c_str(), 0, "S", kDocLink, std::string(511, '"').c_str(), &result);
    EXPECT_EQ(result, ZN_EXPAND_TOO_LONG);
}

TEST(UrlTemplatesTest, UrlsParseIntoTheirPartsWithPython) {
    ScratchDataDir dir;
    Context ctx = NewContext();
    const char* templ = "http://%server%/%db%/%view%/%note%%ext%&text=%text%";
    // Holds each character that gets escaped. Only the backslash does not read back as itself: the
    // expected output below ends in /f.
    const char* linkText = "Q3 report: a=b & c <d> \"e\" \\f";
    std::string urls = Words(kDocLink) + "\t" + Expand(ctx.get(), templ, 0, "web.example.org", kDocLink, linkText) +
                       "\n" + Words(DatabaseLink()) + "\t" +
                       Expand(ctx.get(), kWeb, 0, "web.example.org", DatabaseLink(), "") + "\n" +
                       Words(ViewLink()) + "\t" + Expand(ctx.get(), kWeb, 0, "S", ViewLink(), "") + "\n" +
                       Words(DocLinkWithoutView()) + "\t" +
                       Expand(ctx.get(), kWeb, 0, "S", DocLinkWithoutView(), "") + "\n";
    const std::string file = dir.File("urls.txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(file, std::ios::binary) << urls;
    int status = 0;
    std::string said = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/gateway/link_check.py url '" + file + "'",
                                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, std::string("http|web.example.org|path-ok|OpenDocument|Q3 report: a=b & c <d> \"e\" /f\n") +
                        "http|web.example.org|path-ok|OpenDatabase|\n" + "http|S|path-ok|OpenView|\n" +
                        "http|S|path-ok|OpenDocument|\n");
}

}  // namespace
