/*
 * Runs the complete link rewrite on a mail and compares the resulting Body, record by record, with
 * expected bytes. A test writes the settings, fills the link fields of the context, builds Body
 * and $Links with SetBody, calls Rewrite, and reads back the records and attachments. Tests with
 * several cases call Fresh before each one, so settings and context fields have to be set after
 * it. URLs are also parsed by a Python script. LinkTextTest needs no mail and calls the
 * description and kind functions directly.
 */
#include "gateway/link_policy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/mail_attachments.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/link_note_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace linknote;
using doclinkbytes::LinkIds;

constexpr size_t kShownBytes = 64;

const LinkIds kDoc = kDocLink;
// Zero view and note words make a database link, zero note words alone a view link. This link and
// kView share kDoc's replica, which is why their expected results are built from kDoc; kOther
// stands for a different database.
const LinkIds kDatabase = {{0x11223344, 0x85256E1D}, {0, 0, 0, 0}, {0, 0, 0, 0}};
const LinkIds kView = {{0x11223344, 0x85256E1D}, {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4}, {0, 0, 0, 0}};
const LinkIds kOther = {{0x99887766, 0x44332211}, {0, 0, 0, 0}, {0, 0, 0, 0}};

// The second word is printed first: {0x11223344, 0x85256E1D} gives 85256E1D11223344.
std::string Replica(const LinkIds& ids) { return Hex(ids.replica[1], ids.replica[0]); }
// The words are swapped within each pair, not across all four: kView's view gives B1B2B3B4A1A2A3A4
// followed by D1D2D3D4C1C2C3C4. NoteUnid does the same.
std::string ViewUnid(const LinkIds& ids) { return Hex(ids.view[1], ids.view[0]) + Hex(ids.view[3], ids.view[2]); }
std::string NoteUnid(const LinkIds& ids) { return Hex(ids.note[1], ids.note[0]) + Hex(ids.note[3], ids.note[2]); }

// Text in the link font, which the rewrite is expected to use for link descriptions and for
// hotspot text that outlives its link. Markers and replacement texts are expected as ordinary
// Text.
Bytes LinkText(const std::string& utf8) { return Text(utf8, kLinkFont); }

// A value's records (type word first), unpadded.
std::vector<Bytes> Records(const Bytes& value) {
    std::vector<Bytes> records;
    // Skips the type word, so the first record starts at offset 2.
    size_t at = 2;
    while (at + 2 <= value.size()) {
        size_t left = value.size() - at;
        size_t length = linknote::RecordLength(value, at);
        EXPECT_GE(length, 2u);
        EXPECT_LE(length, left);
        // The expectations above only report a bad length and carry on; without this break a
        // length of 0 would loop for ever and one that is too large would read past the value.
        if (length < 2 || length > left) break;
        records.emplace_back(value.begin() + at, value.begin() + at + length);
        // Records start at even offsets, so an odd length is followed by one pad byte: a record of
        // 13 bytes moves on by 14. The pad byte is not part of the copy.
        at += length + (length & 1);
    }
    return records;
}

std::string Show(const Bytes& record) { return linknote::Show(record, kShownBytes); }

void ExpectSameRecords(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
    linknote::ExpectSameRecords(actual, expected, kShownBytes);
}

// The URL of each hotspot the gateway wrote.
std::vector<std::string> HotspotUrls(const std::vector<Bytes>& records) {
    std::vector<std::string> urls;
    // The first two bytes are the signature 0xFFAD, low byte first, and 11 is the type LinkHotspot
    // also uses. The URL starts at byte 12 and is read up to its zero byte, so a hotspot with
    // nothing after the 12-byte header is passed over.
    for (const Bytes& r : records)
        if (r.size() > 12 && r[0] == 0xAD && r[1] == 0xFF && r[4] == 11)
            urls.emplace_back(reinterpret_cast<const char*>(r.data() + 12));
    return urls;
}

class LinkPolicyTest : public linknote::LinkNoteFixture {
protected:
    // Runs the fixture's whole teardown and setup inside a test, so one case's note, lists and
    // counts do not reach the next. The final teardown by the framework then ends the last case.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // The link table defaults to one entry, kDoc. Tests with Bare links can leave it so even for
    // other ids, since a Bare link is built with its own ids.
    void SetBody(const std::vector<Bytes>& records, const std::vector<LinkIds>& links = {kDoc}) {
        Bytes table = doclinkbytes::LinksTable(links);
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, kNoteLinkListType, table.data(), static_cast<DWORD>(table.size())),
                  NOERROR);
        Bytes value = doclinkbytes::CompositeValue(records);
        // The type is passed as an argument of its own, so the type word that leads the composite
        // value is left out, from the pointer and from the size.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data() + 2, static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
    }
    // A Body can consist of several items. Joining their records means a test compares the content
    // and not where it was divided.
    std::vector<Bytes> BodyRecords() {
        std::vector<Bytes> all;
        for (const Bytes& value : Values("Body")) {
            std::vector<Bytes> records = Records(value);
            all.insert(all.end(), records.begin(), records.end());
        }
        return all;
    }
    std::vector<std::string> Attachments() {
        std::vector<std::string> names;
        char name[MAXPATH + 1];
        for (WORD i = 0;
             MailGetMessageAttachmentInfo(note_, i, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr); ++i)
            names.push_back(name);
        return names;
    }
};

// A link outside any hotspot. The server is given in its full form; the URLs are expected to carry
// only the common name, Hub.
Bytes Bare(const LinkIds& ids, const std::string& server = "CN=Hub/O=Acme", const std::string& anchor = "") {
    return doclinkbytes::LinkExport(ids, "Figures", server, anchor);
}

// A hotspot holding a link with its note link, and the hotspot's text.
std::vector<Bytes> LinkHotspot(const std::string& text, const LinkIds& ids = kDoc) {
    // The visible text sits between the link data and the hotspot's end. A rewrite that makes a
    // new hotspot keeps this text, where a Bare link gets "Link" instead.
    return {cdbytes::Begin(0xFFAD),
            cdbytes::HotspotBegin(0xFFAD, 11, 0),
            doclinkbytes::LinkData("CN=Hub/O=Acme", "figures.nsf", &ids, 0),
            Text(text),
            cdbytes::HotspotEnd(0xAE),
            cdbytes::End(0xFFAD)};
}

TEST_F(LinkPolicyTest, UrlsByDocLinkType) {
    const std::string docPath = "/__" + Replica(kDoc) + ".nsf/" + ViewUnid(kDoc) + "/" + NoteUnid(kDoc);
    struct Case {
        const char* name;
        WORD type;
        std::vector<Bytes> body;
        std::vector<Bytes> expected;
    };
    const std::vector<Case> cases = {
        {"type 8 without a map entry: notes:// with the link's own server",
         ZN_LINK_URL_HOTSPOT,
         {cdbytes::Paragraph(), Bare(kDoc)},
         Join({{cdbytes::Paragraph()}, UrlHotspot("Link", "notes://Hub" + docPath)})},
        {"type 8 database link", ZN_LINK_URL_HOTSPOT, {Bare(kDatabase)},
         UrlHotspot("Link", "notes://Hub/__" + Replica(kDoc) + ".nsf")},
        {"type 8 view link", ZN_LINK_URL_HOTSPOT, {Bare(kView)},
         UrlHotspot("Link", "notes://Hub/__" + Replica(kDoc) + ".nsf/" + ViewUnid(kDoc))},
        {"type 8 link without a server", ZN_LINK_URL_HOTSPOT, {Bare(kDoc, "")},
         UrlHotspot("Link", "notes://" + docPath)},
        {"type 8 keeps the hotspot's text", ZN_LINK_URL_HOTSPOT, LinkHotspot("Report"),
         UrlHotspot("Report", "notes://Hub" + docPath)},
        {"type 32 without OstrelMapDBTo: the web template",
         ZN_LINK_WEB_HOTSPOT,
         {Bare(kDoc), Bare(kDatabase)},
         Join({UrlHotspot("Link", "http://Hub" + docPath + "?OpenDocument"),
               UrlHotspot("Link", "http://Hub/__" + Replica(kDoc) + ".nsf?OpenDatabase")})},
        {"type 4: the URL as plain text", ZN_LINK_URL_TEXT, {Bare(kDoc)},
         {Text("notes://Hub" + docPath), Text(" ")}},
        {"type 1: the description in link style",
         ZN_LINK_DESCRIPTION,
         {Bare(kDatabase), Bare(kView), Bare(kDoc), Bare(kDoc, "CN=Hub/O=Acme", "sec2")},
         {LinkText("DB-Link (Figures) notes://Hub/" + Replica(kDoc) + " "),
          LinkText("View-Link (Figures) notes://Hub/" + Replica(kDoc) + "/" + ViewUnid(kDoc) + " "),
          LinkText("Doc-Link (Figures) notes://Hub/" + Replica(kDoc) + "/" + ViewUnid(kDoc) + "/" + NoteUnid(kDoc) + " "),
          LinkText("Doc-Link (Figures) notes://Hub/" + Replica(kDoc) + "/" + ViewUnid(kDoc) + "/" + NoteUnid(kDoc) +
                   " ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        WriteIni({});
        ctx_->doc_link_type = c.type;
        std::strcpy(ctx_->hint_servers[0], "NotThisOne");  // hints are for templates and link files only
        if (c.type == ZN_LINK_WEB_HOTSPOT) ctx_->hint_servers[0][0] = '\0';
        SetBody(c.body);
        ASSERT_EQ(Rewrite(), NOERROR);
        ExpectSameRecords(BodyRecords(), c.expected);
        EXPECT_TRUE(Attachments().empty());
    }
}

TEST_F(LinkPolicyTest, MappedLinksExpandTheirEntrysTemplate) {
    WriteIni({});
    ctx_->doc_link_type = ZN_LINK_URL_HOTSPOT;
    ctx_->map_count = 1;
    std::strcpy(ctx_->map_sources[1], Replica(kDoc).c_str());
    // The expected host is the hint server of the same index, not the link's Hub. The text is
    // percent-encoded: "Q3 a=b" becomes Q3%20a%3Db.
    std::strcpy(ctx_->map_targets[1], "https://%server%/%dbid%/%note%?q=%text%");
    std::strcpy(ctx_->hint_servers[1], "web.example.org");
    SetBody(Join({LinkHotspot("Q3 a=b"), {Text("and"), Bare(kOther)}}), {kDoc});
    ASSERT_EQ(Rewrite(), NOERROR);
    ExpectSameRecords(BodyRecords(),
                      Join({UrlHotspot("Q3 a=b", "https://web.example.org/" + Replica(kDoc) + "/" + NoteUnid(kDoc) +
                                                     "?q=Q3%20a%3Db"),
                            {Text("and")}, UrlHotspot("Link", "notes://Hub/__" + Replica(kOther) + ".nsf")}));
}

TEST_F(LinkPolicyTest, UrlsParseWithPython) {
    WriteIni({});
    ctx_->doc_link_type = ZN_LINK_WEB_HOTSPOT;
    // Set at index 0, so it serves both links here. %ext% brings its own question mark, as in
    // ?OpenDocument, which is why the text parameter is joined with an ampersand.
    std::strcpy(ctx_->map_targets[0], "http://%server%/%db%/%view%/%note%%ext%&text=%text%");
    SetBody(Join({LinkHotspot("Budget <2026> & \"plans\" a=b \\x"), {Text("and"), Bare(kDatabase)}}));
    ASSERT_EQ(Rewrite(), NOERROR);
    std::vector<std::string> urls = HotspotUrls(BodyRecords());
    // Must stop the test here, as both entries are indexed below.
    ASSERT_EQ(urls.size(), 2u);
    auto words = [](const LinkIds& ids) {
        std::string out;
        for (uint32_t w : ids.replica) out += std::to_string(w) + " ";
        for (uint32_t w : ids.view) out += std::to_string(w) + " ";
        for (uint32_t w : ids.note) out += std::to_string(w) + " ";
        return out;
    };
    // One line per link: its ten id words, a tab, then the URL. Passing them in a file spares the
    // URLs any quoting for the shell. In the expected output the text comes back decoded, with its
    // backslash turned into a slash.
    const std::string file = dir_.File("urls.txt");
    std::ofstream(file, std::ios::binary) << words(kDoc) << "\t" << urls[0] << "\n"
                                          << words(kDatabase) << "\t" << urls[1] << "\n";
    EXPECT_EQ(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/gateway/link_check.py url '" + file + "'"),
              "http|Hub|path-ok|OpenDocument|Budget <2026> & \"plans\" a=b /x\n"
              "http|Hub|path-ok|OpenDatabase|\n");
}

TEST_F(LinkPolicyTest, ExcludedAndIncludedServers) {
    struct Case {
        const char* name;
        std::vector<const char*> excluded;
        std::vector<const char*> included;
        std::vector<const char*> replicas;
        WORD excluded_preserve;
        std::vector<Bytes> body;
        std::vector<Bytes> expected;
    };
    const std::string hubUrl = "notes://Hub/__" + Replica(kOther) + ".nsf";
    const std::string localUrl = "notes:///__" + Replica(kDoc) + ".nsf";
    // A name on the excluded list refuses links to that server; a filled included list refuses the
    // servers it does not name. Local stands for links without a server. Case does not matter: hub
    // and HUB both match Hub, and the replica matches in lower case. A listed replica lets a link
    // through although its server is excluded.
    const std::vector<Case> cases = {
        {"Local excludes links without a server: the excluded text",
         {"Local"}, {}, {}, 0,
         {Bare(kDoc, ""), Bare(kOther)},
         Join({{Text("(link removed)")}, UrlHotspot("Link", hubUrl)})},
        {"an included replica passes the excluded Local",
         {"Local"}, {}, {"85256e1d11223344"}, 0,
         {Bare(kDatabase, "")},
         UrlHotspot("Link", localUrl)},
        {"an excluded server keeps the hotspot's text in link style",
         {"hub"}, {}, {}, 0,
         LinkHotspot("Report"),
         {LinkText("Report")}},
        {"excluded preserve keeps the link as it was",
         {"Hub"}, {}, {}, 1,
         LinkHotspot("Report"),
         Join({LinkHotspot("Report"), {Text(" ")}})},
        {"included servers: others are excluded",
         {}, {"Elsewhere"}, {}, 0,
         {Bare(kOther)},
         {Text("(link removed)")}},
        {"included servers: a match passes",
         {}, {"HUB"}, {}, 0,
         {Bare(kOther)},
         UrlHotspot("Link", hubUrl)},
        {"included Local passes a link without a server",
         {}, {"Local"}, {}, 0,
         {Bare(kDatabase, "")},
         UrlHotspot("Link", localUrl)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        WriteIni({{"OstrelExcludedDocLinkPreserve", std::to_string(c.excluded_preserve)}});
        std::strcpy(ctx_->excluded_link_text, "(link removed)");
        // These lists fill from index 0, unlike the map entries, and depend on the counts being
        // zero after Fresh.
        for (const char* s : c.excluded) std::strcpy(ctx_->excluded_servers[ctx_->excluded_count++], s);
        for (const char* s : c.included) std::strcpy(ctx_->included_servers[ctx_->included_count++], s);
        for (const char* s : c.replicas) std::strcpy(ctx_->included_replicas[ctx_->included_replica_count++], s);
        SetBody(c.body, {kDoc});
        ASSERT_EQ(Rewrite(), NOERROR);
        ExpectSameRecords(BodyRecords(), c.expected);
    }
}

TEST_F(LinkPolicyTest, LinkFilesAndMarkers) {
    struct Case {
        const char* name;
        WORD type;
        std::vector<Bytes> body;
        std::vector<Bytes> expected;
        std::vector<std::string> files;
    };
    // The marker and the file share a number: [Link2] belongs to Link2.ndl. A marker replaces a
    // bare link but follows a hotspot's text. Without markers the hotspot's text goes too, so this
    // Body ends up with no records at all.
    const std::vector<Case> cases = {
        {"type 2: markers and files",
         ZN_LINK_ATTACH_NDL,
         Join({{Bare(kDoc)}, LinkHotspot("Report")}),
         {Text("[Link1]"), LinkText("Report"), Text(" [Link2]")},
         {"Link1.ndl", "Link2.ndl"}},
        {"type 18: files without markers",
         ZN_LINK_ATTACH_NDL | ZN_LINK_NO_MARKER,
         Join({{Bare(kDoc)}, LinkHotspot("Report")}),
         {},
         {"Link1.ndl", "Link2.ndl"}},
        {"a document link with an anchor keeps its file",
         ZN_LINK_ATTACH_NDL,
         {Bare(kDoc, "CN=Hub/O=Acme", "sec2")},
         {Text("[Link1]")},
         {"Link1.ndl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        WriteIni({});
        ctx_->doc_link_type = c.type;
        SetBody(c.body);
        ASSERT_EQ(Rewrite(), NOERROR);
        ExpectSameRecords(BodyRecords(), c.expected);
        EXPECT_EQ(Attachments(), c.files);
    }
}

TEST_F(LinkPolicyTest, The201stLinkIsABrokenLink) {
    WriteIni({});
    ctx_->doc_link_type = ZN_LINK_ATTACH_NDL;
    std::vector<Bytes> body;
    // One more than the link file table takes. The rewrite still succeeds: the last link gets no
    // file, and its marker says so with its own number, 201.
    for (int i = 0; i < 201; ++i) body.push_back(Bare(kDoc));
    SetBody(body);
    ASSERT_EQ(Rewrite(), NOERROR);
    std::vector<Bytes> records = BodyRecords();
    ASSERT_EQ(records.size(), 201u);
    EXPECT_EQ(Show(records[0]), Show(Text("[Link1]")));
    EXPECT_EQ(Show(records[199]), Show(Text("[Link200]")));
    EXPECT_EQ(Show(records[200]), Show(Text("[Broken Link (201)]")));
    EXPECT_EQ(Attachments().size(), 200u);
}

// Memory that runs out while a link's file is made fails the rewrite,
// which leaves the Body and the files as they were: a mail never goes out
// short of a link file, with or without its marker.
TEST_F(LinkPolicyTest, NoMemoryForALinkFileFailsTheRewrite) {
    for (WORD type : {WORD(ZN_LINK_ATTACH_NDL), WORD(ZN_LINK_ATTACH_NDL | ZN_LINK_NO_MARKER)}) {
        int failed = 0;
        bool fileFailed = false;
        // Round n makes the nth allocation fail, until a round in which nothing fired shows that
        // the rewrite ran out of allocations to fail. The bound of 2000 only keeps the loop
        // finite.
        for (int n = 1; n < 2000; ++n) {
            SCOPED_TRACE("type " + std::to_string(type) + ", allocation " + std::to_string(n));
            Fresh();
            WriteIni({});
            ctx_->doc_link_type = type;
            SetBody({Bare(kDoc), Text("and"), Bare(kDoc), Text("and"), Bare(kDoc)});
            const std::vector<Bytes> before = BodyRecords();
            // Cleared after the mail is built, so a CDR1102 line found below can only come from
            // this round's rewrite.
            PlatformTestClearLog();
            PlatformTestResetFailures();
            PlatformTestFailAllocation(n);
            const STATUS status = Rewrite();
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            bool noFileMemory = false;
            // CDR1102 is logged when the memory for a link file's text cannot be had, which tells
            // that failure from the others.
            for (int i = 0; i < PlatformTestLogLineCount(); ++i)
                if (std::strstr(PlatformTestLogLine(i), "CDR1102")) noFileMemory = true;
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                EXPECT_EQ(Attachments().size(), 3u);
                break;
            }
            // The rewrite can get past some failed allocations. That is accepted only if all three
            // files are there and the failed allocation was not one for a link file.
            if (status == NOERROR) {
                EXPECT_FALSE(noFileMemory);
                EXPECT_EQ(Attachments().size(), 3u);
                continue;
            }
            ++failed;
            fileFailed = fileFailed || noFileMemory;
            ExpectSameRecords(BodyRecords(), before);
            EXPECT_TRUE(Attachments().empty());
        }
        // Guards against a loop that proves nothing: at least one round must have failed the
        // rewrite, and at least one must have hit a link file's own allocation.
        EXPECT_GT(failed, 0);
        EXPECT_TRUE(fileFailed) << "no allocation for a link file failed";
    }
}

TEST_F(LinkPolicyTest, NoticeLinesFromTheSettingsOrByType) {
    struct Case {
        Settings ini;
        WORD type;
        std::vector<Bytes> notice;
    };
    // The numbered texts are read up to the first gap: Text3 is missing, so Text4 is not used.
    // With no texts set, the line depends on the link type. Each notice ends with an empty line.
    const std::vector<Case> cases = {
        {{{"OstrelPrependDocLink", "1"}, {"OstrelPrependDocLinkText1", "First"}, {"OstrelPrependDocLinkText2", "Second"},
          {"OstrelPrependDocLinkText4", "Not read"}},
         ZN_LINK_URL_HOTSPOT,
         {Line("First"), Line("Second"), Line("")}},
        {{{"OstrelPrependDocLink", "1"}}, ZN_LINK_ATTACH_NDL | ZN_LINK_NO_MARKER,
         {Line("[NDL links attached at bottom]"), Line("")}},
        {{{"OstrelPrependDocLink", "1"}}, ZN_LINK_URL_TEXT, {Line("[doclinks converted to URL text]"), Line("")}},
        {{{"OstrelPrependDocLink", "1"}}, ZN_LINK_DESCRIPTION, {Line("[doclinks converted]"), Line("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice[0].size());
        Fresh();
        WriteIni(c.ini);
        ctx_->doc_link_type = c.type;
        SetBody({Text("Hello"), Bare(kDoc)});
        ASSERT_EQ(Rewrite(), NOERROR);
        std::vector<Bytes> records = BodyRecords();
        ASSERT_GE(records.size(), c.notice.size() + 1);
        // Compares the notice and the first record after it. With two texts that is four records:
        // First, Second, the empty line and Hello, which shows the notice goes in front of the
        // mail's own text. The converted link after it is not compared.
        std::vector<Bytes> head(records.begin(), records.begin() + c.notice.size() + 1);
        std::vector<Bytes> expected = c.notice;
        expected.push_back(Text("Hello"));
        ExpectSameRecords(head, expected);
    }
}

TEST_F(LinkPolicyTest, AMailOverTheLimitIsNotRewrittenAndGoesToTheLogDatabase) {
    ASSERT_EQ(NSFDbCreate("linklog.nsf", 0, FALSE), NOERROR);
    WriteIni({{"OstrelDocLinkLimit", "5"}, {"OstrelLogDb", "linklog.nsf"}});
    ctx_->dynamic.debug = 1;
    std::vector<Bytes> body;
    for (int i = 0; i < 6; ++i) body.push_back(Bare(kDoc));
    SetBody(body);
    // Whole values are compared here, not parsed records, so padding and the division into items
    // must stay the same as well.
    const std::vector<Bytes> before = Values("Body");
    // Going over the limit is not reported as an error; the caller gets NOERROR and an untouched
    // Body.
    EXPECT_EQ(Rewrite(), NOERROR);
    EXPECT_EQ(Values("Body"), before);
    EXPECT_TRUE(LogHas("Doclink Limit: 5. Actual Doclink #6"));
    DBHANDLE log = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("linklog.nsf", &log), NOERROR);
    NOTEID id = 0;
    // Starting from 0, finding any next id shows that at least one note was written to the log
    // database.
    EXPECT_EQ(PlatformTestNextNoteId(log, 0, &id), NOERROR);
    NSFDbClose(log);

    // Five links are within the limit.
    Fresh();
    WriteIni({{"OstrelDocLinkLimit", "5"}});
    // Leaves five links, equal to the limit. A changed Body is enough to show that the limit
    // itself still counts as allowed.
    body.pop_back();
    SetBody(body);
    const std::vector<Bytes> five = Values("Body");
    EXPECT_EQ(Rewrite(), NOERROR);
    EXPECT_NE(Values("Body"), five);
}

TEST_F(LinkPolicyTest, AnExistingLinkFileRefusesTheMail) {
    WriteIni({{"OstrelPreventMultipleProcessing", "1"}});
    ctx_->doc_link_type = ZN_LINK_ATTACH_NDL;
    SetBody({Bare(kDoc)});
    const std::string path = dir_.File("Link1.ndl");
    // The content does not matter; the refusal goes by the attachment's name, which the log line
    // shows in lower case.
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
    const std::vector<Bytes> before = Values("Body");
    EXPECT_EQ(Rewrite(), NOERROR);
    EXPECT_EQ(Values("Body"), before);
    EXPECT_EQ(Attachments(), (std::vector<std::string>{"Link1.ndl"}));
    EXPECT_TRUE(LogHas("found existing NDL file skipping message 'link1.ndl'"));
}

// A template whose expansion would not fit a hotspot record leaves that link
// as the mail had it; the other links are rewritten.
TEST_F(LinkPolicyTest, AnOverLongUrlLeavesTheLinkAsItWas) {
    WriteIni({});
    ctx_->doc_link_type = ZN_LINK_URL_HOTSPOT;
    std::string many;
    // The template itself is short, 42 times 6 or 252 characters. It is the expansion that grows:
    // 42 copies of a 500-character text make 21000 characters before any quote is encoded.
    for (int i = 0; i < 42; ++i) many += "%text%";
    std::strcpy(ctx_->map_targets[0], many.c_str());
    const std::vector<Bytes> hotspot = LinkHotspot(std::string(500, '"'));
    SetBody(Join({hotspot, {Text("tail")}}));
    ASSERT_EQ(Rewrite(), NOERROR);
    ExpectSameRecords(BodyRecords(), Join({hotspot, {Text("tail")}}));
    EXPECT_TRUE(LogHas("too long"));
}

TEST(LinkTextTest, DescriptionsByKind) {
    NOTELINK link = {};
    link.File.Innards[0] = 0x11223344;
    link.File.Innards[1] = 0x85256E1D;
    char text[ZN_LINK_TEXT_SIZE];
    get_link_text("Hub", "c", "", &link, text, sizeof text);
    EXPECT_STREQ(text, "DB-Link (c) notes://Hub/85256E1D11223344 ");
    // A small buffer cuts the description short instead of failing: with a size of 20, 19
    // characters and the closing zero are written.
    get_link_text("Hub", "c", "", &link, text, 20);
    EXPECT_EQ(std::strlen(text), 19u);
    // An anchor changes the kind only when the link names a note, so a database link with an
    // anchor remains a database link. Below, a single non-zero note word is enough to make it a
    // document, and then the anchor counts.
    EXPECT_EQ(GetLinkKindZN(&link, "a"), ZN_KIND_DATABASE);
    link.NoteNote.Innards[0] = 1;
    EXPECT_EQ(GetLinkKindZN(&link, ""), ZN_KIND_DOCUMENT);
    EXPECT_EQ(GetLinkKindZN(&link, "a"), ZN_KIND_ANCHOR);
}

}  // namespace

namespace {

// A link that matches no map entry takes OstrelForceView for its file's view.
TEST_F(LinkPolicyTest, AnUnmappedLinksFileTakesTheDefaultForcedView) {
    WriteIni({});
    ctx_->doc_link_type = ZN_LINK_ATTACH_NDL;
    std::strcpy(ctx_->forced_views[0], "($All)");
    // Belongs to map entry 1. No map is set here, so seeing this view in the file would mean the
    // wrong index was used.
    std::strcpy(ctx_->forced_views[1], "NotThisOne");
    SetBody({Bare(kDoc)});
    ASSERT_EQ(Rewrite(), NOERROR);
    BLOCKID item;
    // The mail had no attachment of its own, so index 0 is the link file. The call supplies the
    // item's BLOCKID, which the extraction needs.
    ASSERT_TRUE(MailGetMessageAttachmentInfo(note_, 0, &item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const std::string path = dir_.File("Link1.ndl");
    ASSERT_EQ(NSFNoteExtractFile(note_, item, path.c_str(), nullptr), NOERROR);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The newlines on both sides make sure the view stands on a line of its own.
    EXPECT_NE(text.find("\n<VIEW ($All)>\n"), std::string::npos) << text;
}

}  // namespace
