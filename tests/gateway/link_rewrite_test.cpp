#include "gateway/link_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/mail_attachments.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/link_note_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace linknote;
using doclinkbytes::LinkIds;

constexpr size_t kShownBytes = 48;

const LinkIds kLink = kDocLink;

// The notes:// address a link without a map entry becomes.
std::string NotesUrl(const std::string& server, const LinkIds& ids) {
    return "notes://" + server + "/__" + Hex(ids.replica[1], ids.replica[0]) + ".nsf/" + Hex(ids.view[1], ids.view[0]) +
           Hex(ids.view[3], ids.view[2]) + "/" + Hex(ids.note[1], ids.note[0]) + Hex(ids.note[3], ids.note[2]);
}

// Splits a value (type word first) into its records, unpadded; a record that
// does not fit fails the test.
std::vector<Bytes> Records(const Bytes& value) {
    std::vector<Bytes> records;
    EXPECT_GE(value.size(), 2u);
    EXPECT_EQ(value[0] | value[1] << 8, 1);
    size_t at = 2;
    while (at < value.size()) {
        size_t left = value.size() - at;
        EXPECT_GE(left, 2u);
        if (left < 2) break;
        size_t length = linknote::RecordLength(value, at);
        EXPECT_GE(length, 2u);
        EXPECT_LE(length, left);
        if (length < 2 || length > left) break;
        records.emplace_back(value.begin() + at, value.begin() + at + length);
        at += length + (length & 1);
    }
    return records;
}

std::vector<Bytes> AllRecords(const std::vector<Bytes>& values) {
    std::vector<Bytes> all;
    for (const Bytes& value : values) {
        std::vector<Bytes> records = Records(value);
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}

void ExpectSameRecords(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
    linknote::ExpectSameRecords(actual, expected, kShownBytes);
}

class LinkRewriteTest : public linknote::LinkNoteFixture {
protected:
    void SetUp() override {
        LinkNoteFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "a@example.de", 12, TRUE), NOERROR);
    }

    void SetBody(const std::vector<Bytes>& values) {
        for (const Bytes& value : values)
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data() + 2,
                                    static_cast<DWORD>(value.size() - 2)),
                      NOERROR);
    }
    void SetLinksValue(const Bytes& table) {
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, kNoteLinkListType, table.data(),
                                static_cast<DWORD>(table.size())),
                  NOERROR);
    }

    std::vector<DHANDLE> ValueHandles(const char* name) {
        std::vector<DHANDLE> handles;
        WORD nameLength = static_cast<WORD>(std::strlen(name));
        BLOCKID item, value;
        STATUS status = NSFItemInfo(note_, name, nameLength, &item, nullptr, &value, nullptr);
        while (status == NOERROR) {
            handles.push_back(value.pool);
            BLOCKID previous = item;
            status = NSFItemInfoNext(note_, previous, name, nameLength, &item, nullptr, &value, nullptr);
        }
        return handles;
    }
    bool Has(const char* name) { return NSFItemIsPresent(note_, name, static_cast<WORD>(std::strlen(name))); }
};

Bytes Value(const std::vector<Bytes>& records) { return doclinkbytes::CompositeValue(records); }

// A hotspot that holds a link-data record with its note link, and its text.
std::vector<Bytes> LinkHotspot(const std::string& text) {
    return {cdbytes::Begin(0xFFAD),
            cdbytes::HotspotBegin(0xFFAD, 11, 0),
            doclinkbytes::LinkData("CN=Hub/O=Acme", "figures.nsf", &kLink, 0),
            Text(text),
            cdbytes::HotspotEnd(0xAE),
            cdbytes::End(0xFFAD)};
}

TEST_F(LinkRewriteTest, GoldenRecordSequences) {
    const std::string url = NotesUrl("Hub", kLink);
    const Bytes bareLink = doclinkbytes::LinkExport(kLink, "Figures", "CN=Hub/O=Acme");
    const Bytes urlHotspot = cdbytes::HotspotBegin(0xFFAD, 11, 0x1008, {'h', 't', 't', 'p', ':', '/', '/', 'x', 0});
    std::vector<Bytes> bigHotspot = {cdbytes::HotspotBegin(0xFFAD, 11, 0)};
    for (int i = 0; i < 70; ++i) bigHotspot.push_back(Text(std::string(500, 'a' + i % 26)));
    bigHotspot.push_back(cdbytes::HotspotEnd(0xAE));

    struct Case {
        const char* name;
        Settings ini;
        std::vector<Bytes> body;
        STATUS status;
        std::vector<Bytes> expected;  // empty: the field's values stay the very same
        bool stamped;
        DWORD renderFollows;
    };
    const std::vector<Bytes> indexed = {cdbytes::Begin(0xFF91), cdbytes::DocLink(0), cdbytes::End(0xFF91)};
    const std::vector<Case> cases = {
        {"no links, no prepend or limit: the same records in new values",
         {},
         {cdbytes::Paragraph(), Text("Quarterly figures"), cdbytes::Graphic(20, 10), Text("odd")},
         NOERROR,
         {cdbytes::Paragraph(), Text("Quarterly figures"), cdbytes::Graphic(20, 10), Text("odd")},
         false,
         0},
        {"prepend without links leaves the field",
         {{"OstrelPrependDocLink", "1"}},
         {cdbytes::Paragraph(), Text("Quarterly figures")},
         NOERROR,
         {},
         false,
         0},
        {"prepend with a link: the notice before the first text record",
         {{"OstrelPrependDocLink", "1"}},
         {cdbytes::Paragraph(), Text("See"), bareLink, Text("end")},
         NOERROR,
         Join({{cdbytes::Paragraph(), Line("[doclinks converted to URL hotspots]"), Line(""), Text("See")},
               UrlHotspot("Link", url),
               {Text("end")}}),
         true,
         0},
        {"a bare 0xFF92 is handled at once",
         {},
         {cdbytes::Paragraph(), bareLink, Text("tail")},
         NOERROR,
         Join({{cdbytes::Paragraph()}, UrlHotspot("Link", url), {Text("tail")}}),
         false,
         0},
        {"a link inside a hotspot takes the hotspot's text",
         {},
         Join({{cdbytes::Paragraph()}, LinkHotspot("Report"), {Text("tail")}}),
         NOERROR,
         Join({{cdbytes::Paragraph()}, UrlHotspot("Report", url), {Text("tail")}}),
         false,
         0},
        {"a type-11 hotspot with flag 0x1000 is copied, not collected",
         {},
         {cdbytes::Paragraph(), urlHotspot, Text("site"), cdbytes::HotspotEnd(0xAE)},
         NOERROR,
         {cdbytes::Paragraph(), urlHotspot, Text("site"), cdbytes::HotspotEnd(0xAE)},
         false,
         0},
        {"a hotspot of more than 32,767 bytes gives 263 and leaves the field",
         {},
         Join({{cdbytes::Paragraph()}, bigHotspot, {Text("tail")}}),
         STATUS_OUT_OF_MEMORY,
         {},
         false,
         0},
        {"a $Links index at or beyond the count is copied, last or not",
         {},
         {cdbytes::Paragraph(), bareLink, Text("x"), cdbytes::DocLink(1)},
         NOERROR,
         Join({{cdbytes::Paragraph()}, UrlHotspot("Link", url), {Text("x"), cdbytes::DocLink(1)}}),
         false,
         0},
        {"more links than the limit: the field stays, the mail is stamped",
         {{"OstrelDocLinkLimit", "1"}},
         {cdbytes::Paragraph(), bareLink, Text("x"), bareLink},
         NOERROR,
         {},
         true,
         0},
        {"a 0xFF91 between its begin and end takes its note link from $Links",
         {},
         Join({{cdbytes::Paragraph()}, indexed, {Text("tail")}}),
         NOERROR,
         Join({{cdbytes::Paragraph()}, UrlHotspot("Link", NotesUrl("", kLink)), {Text("tail")}}),
         false,
         0},
        {"rendering follows: the link stays as the mail had it, a blank after it",
         {},
         Join({{cdbytes::Paragraph()}, indexed, {Text("tail")}}),
         NOERROR,
         Join({{cdbytes::Paragraph()}, indexed, {Text(" "), Text("tail")}}),
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteIni(c.ini);
        SetLinksValue(doclinkbytes::LinksTable({kLink}));
        SetBody({Value(c.body)});
        ctx_->render_follows = c.renderFollows;
        const std::vector<Bytes> before = Values("Body");
        const std::vector<DHANDLE> handles = ValueHandles("Body");

        EXPECT_EQ(Rewrite(), c.status);
        if (c.expected.empty()) {
            EXPECT_EQ(ValueHandles("Body"), handles);
            EXPECT_EQ(Values("Body"), before);
        } else {
            EXPECT_NE(ValueHandles("Body"), handles);
            ExpectSameRecords(AllRecords(Values("Body")), c.expected);
        }
        EXPECT_EQ(Has("OstrelStamp"), c.stamped);
    }
}

// An excluded link stays as the mail had it when excluded links are to be
// preserved, with a blank after it; otherwise it goes.
TEST_F(LinkRewriteTest, ExcludedLinksArePreservedOnlyWhenAsked) {
    const Bytes bareLink = doclinkbytes::LinkExport(kLink, "Figures", "CN=Hub/O=Acme");
    for (bool preserve : {true, false}) {
        SCOPED_TRACE(preserve ? "preserved" : "dropped");
        TearDown();
        SetUp();
        WriteIni({{"OstrelExcludedDocLinkPreserve", preserve ? "1" : "0"}});
        std::snprintf(ctx_->excluded_servers[0], sizeof ctx_->excluded_servers[0], "%s", "Hub");
        ctx_->excluded_count = 1;
        SetBody({Value({cdbytes::Paragraph(), bareLink, Text("tail")})});
        ASSERT_EQ(Rewrite(), NOERROR);
        if (preserve)
            ExpectSameRecords(AllRecords(Values("Body")),
                              {cdbytes::Paragraph(), bareLink, Text(" "), Text("tail")});
        else
            ExpectSameRecords(AllRecords(Values("Body")), {cdbytes::Paragraph(), Text("tail")});
    }
}

// Damaged data anywhere in the field, first value or later, is 257 and the
// field stays as it was.
TEST_F(LinkRewriteTest, DamagedBodiesLeaveTheField) {
    Bytes runsPast = cdbytes::WordRecordClaiming(0xFF85, 200, {1, 0, 0, 10, 'a', 'b'});
    Bytes exportNoNul = doclinkbytes::LinkExport(kLink, "Figures", "Hub");
    exportNoNul.pop_back();  // the server's NUL
    exportNoNul[2] = static_cast<uint8_t>(exportNoNul.size());
    Bytes dataPast = doclinkbytes::LinkData("Hub", "figures.nsf", &kLink, 0, "anchor");
    dataPast[14] = 200;  // a hint longer than the record
    Bytes longHeaderPast = cdbytes::LongRecord(0x0099, Bytes(24, 0));
    longHeaderPast[4] = 1;  // 65,566 bytes claimed

    struct Case {
        const char* name;
        std::vector<Bytes> values;
        Bytes links;
    };
    const Bytes table = doclinkbytes::LinksTable({kLink});
    Bytes countPast = table;
    countPast[0] = 3;  // three entries claimed, one held
    const std::vector<Case> cases = {
        {"a record running past its value", {Value({cdbytes::Paragraph(), runsPast})}, table},
        {"a long record beyond the largest record", {Value({cdbytes::Paragraph(), longHeaderPast})}, table},
        {"0xFF92 texts without a NUL", {Value({cdbytes::Paragraph(), exportNoNul, Text("x")})}, table},
        {"0xFFF6 texts beyond the record", {Value({cdbytes::Paragraph(), dataPast, Text("x")})}, table},
        {"a $Links count beyond its value", {Value({cdbytes::Paragraph(), cdbytes::DocLink(2)})}, countPast},
        {"damage in a later value",
         {Value({cdbytes::Paragraph(), Text("first")}), Value({Text("second"), runsPast})},
         table},
        {"a value that is not rich text", {Value({cdbytes::Paragraph()}), Bytes{0, 5, 'a', 'b'}}, table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetLinksValue(c.links);
        SetBody(c.values);
        const std::vector<Bytes> before = Values("Body");
        const std::vector<DHANDLE> handles = ValueHandles("Body");
        EXPECT_EQ(Rewrite(), STATUS_INTERRUPTED);
        EXPECT_EQ(ValueHandles("Body"), handles);
        EXPECT_EQ(Values("Body"), before);
        EXPECT_TRUE(LogHas("ZarnLinks: ")) << "no record-walk line";
        EXPECT_TRUE(LogHas("Mail subject: 'Quarterly figures'"));
        EXPECT_FALSE(Has("$FILE"));
    }
}

// A begin-wrapped link hotspot, then bare ones: each hotspot ends its own
// collecting, so the texts after the first stay in order and every link is
// rewritten once, however long the rest of the field.
TEST_F(LinkRewriteTest, BareHotspotsAfterABeginWrappedOne) {
    const std::string url = NotesUrl("Hub", kLink);
    const Bytes bareLink = doclinkbytes::LinkExport(kLink, "Figures", "CN=Hub/O=Acme");
    const std::vector<Bytes> bareHotspot = {cdbytes::HotspotBegin(0xFFAD, 11, 0),
                                            doclinkbytes::LinkData("CN=Hub/O=Acme", "figures.nsf", &kLink, 0),
                                            Text("SecondHot"), cdbytes::HotspotEnd(0xAE)};
    std::vector<Bytes> longRest;
    for (int i = 0; i < 70; ++i) longRest.push_back(Text(std::string(500, 'a' + i % 26)));
    for (const std::vector<Bytes>& rest : {std::vector<Bytes>{}, longRest}) {
        SCOPED_TRACE(rest.empty() ? "short rest" : "more than 32 KB of rest");
        TearDown();
        SetUp();
        SetLinksValue(doclinkbytes::LinksTable({kLink}));
        const std::vector<Bytes> paragraph = Join({{cdbytes::Paragraph(), Text("next paragraph")}, rest});
        SetBody({Value(Join({{cdbytes::Paragraph()}, LinkHotspot("FirstHot"), {Text("middle")}, bareHotspot,
                             paragraph, {bareLink, Text("tail")}}))});
        ASSERT_EQ(Rewrite(), NOERROR);
        ExpectSameRecords(AllRecords(Values("Body")),
                          Join({{cdbytes::Paragraph()}, UrlHotspot("FirstHot", url), {Text("middle")},
                                UrlHotspot("SecondHot", url), paragraph, UrlHotspot("Link", url), {Text("tail")}}));
    }
}

// The platform's text of an ISO-8859-1 text, as settings are read.
std::string LmbcsFromLatin1(const std::string& latin) {
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(NLS_CS_ISO88591, &info) != NOERROR) return std::string();
    BYTE target[64];
    WORD size = sizeof target;
    STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(latin.data()), static_cast<WORD>(latin.size()),
                                  target, &size, NLS_TARGETISLMBCS, info);
    NLS_unload_charset(info);
    return status == NOERROR ? std::string(reinterpret_cast<const char*>(target), size) : std::string();
}

// OstrelAttachmentText names the link files: at most 30 characters of it,
// cut between characters, and the file's number after them as it is. The
// setting is ISO-8859-1: the first of its characters that the platform
// writes in two bytes stands for any such character.
TEST_F(LinkRewriteTest, AttachmentTextIsCutBetweenCharacters) {
    std::string latin, twoByte;
    for (int c = 0x80; c <= 0xFF && twoByte.size() != 2; ++c) {
        latin = std::string(1, static_cast<char>(c));
        twoByte = LmbcsFromLatin1(latin);
    }
    ASSERT_EQ(twoByte.size(), 2u);
    auto times = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        const char* what;
        std::string setting;  // ISO-8859-1
        std::string text;     // the attachment text kept
        std::string stem;     // the file name before its number: at most 32 bytes of whole characters
    };
    const Case cases[] = {
        {"30 characters stay", std::string(30, 'A'), std::string(30, 'A'), std::string(30, 'A')},
        {"31 characters: 30 stay", std::string(31, 'A'), std::string(30, 'A'), std::string(30, 'A')},
        {"29 characters, then a two-byte one", std::string(29, 'A') + latin, std::string(29, 'A') + twoByte,
         std::string(29, 'A') + twoByte},
        {"30 two-byte characters", times(latin, 30), times(twoByte, 30), times(twoByte, 16)},
        {"31 two-byte characters", times(latin, 31), times(twoByte, 30), times(twoByte, 16)},
        {"one ASCII character, then 30 two-byte ones", "A" + times(latin, 30), "A" + times(twoByte, 29),
         "A" + times(twoByte, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WriteIni({{"OstrelAttachmentText", c.setting}});
        ctx_->doc_link_type = ZN_LINK_ATTACH_NDL;
        SetLinksValue(doclinkbytes::LinksTable({kLink}));
        SetBody({Value({cdbytes::Paragraph(), doclinkbytes::LinkExport(kLink, "Figures", "CN=Hub/O=Acme"),
                        Text("tail")})});
        ASSERT_EQ(Rewrite(), NOERROR);
        EXPECT_EQ(std::string(ctx_->attachment_text), c.text);
        char name[MAXPATH + 1] = "";
        ASSERT_TRUE(MailGetMessageAttachmentInfo(note_, 0, nullptr, name, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr));
        EXPECT_EQ(std::string(name), c.stem + "1.ndl");
    }
}

// An output value holds its type word and then at most its capacity less
// two bytes of records: a record that fills it exactly is written, one of
// two bytes more is refused before anything is copied.
TEST_F(LinkRewriteTest, OutputValueTakesRecordsUpToItsCapacity) {
    const DWORD room = ZN_BODY_ITEM_CAPACITY - 2;
    // One text record of room - 1 bytes (padded: room), stored unpadded so
    // that the value stays below the capacity.
    const Bytes fills = cdbytes::Text(std::string(room - 1 - 8, 'f'));
    ASSERT_EQ(fills.size(), room - 1);
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, fills.data(), static_cast<DWORD>(fills.size())),
              NOERROR);
    ASSERT_EQ(Rewrite(), NOERROR);
    const std::vector<Bytes> values = Values("Body");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].size(), ZN_BODY_ITEM_CAPACITY);
    EXPECT_TRUE(std::equal(fills.begin(), fills.end(), values[0].begin() + 2));

    struct Case {
        DWORD length;  // of the record copied
        STATUS status;
    };
    const Case cases[] = {{room - 1, NOERROR}, {room, NOERROR}, {room + 1, STATUS_OUT_OF_MEMORY},
                          {room + 2, STATUS_OUT_OF_MEMORY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        PlatformTestClearLog();
        std::unique_ptr<zn_rewrite_state> state(new zn_rewrite_state());
        state->note = note_;
        state->context = ctx_.get();
        const Bytes record = cdbytes::Text(std::string(c.length - 8, 'r'));
        EXPECT_EQ(CopyCDUpdatedZN(record.data(), c.length, state.get()), c.status);
        EXPECT_EQ(LogHas("at CDR1385"), c.status != NOERROR);
        if (c.status == NOERROR) {
            ASSERT_NE(state->current, nullptr);
            EXPECT_EQ(state->first, state->current) << "one value";
            EXPECT_EQ(static_cast<DWORD>(state->current->write - state->current->base), ZN_BODY_ITEM_CAPACITY);
        } else {
            EXPECT_EQ(state->first, nullptr) << "nothing started";
        }
        ReleaseBodyItemsZN(state.get());
    }
}

class LinkRewriteFailureTest : public LinkRewriteTest {
protected:
    // Three values of text records around doc links: the output needs three
    // values, and with type 2 each link gets a link file.
    void SetLinkedBody(int links) {
        WriteIni({{"OstrelPrependDocLink", "1"}});
        ctx_->doc_link_type = ZN_LINK_ATTACH_NDL;
        SetLinksValue(doclinkbytes::LinksTable({kLink}));
        std::vector<Bytes> values;
        for (int v = 0; v < 3; ++v) {
            std::vector<Bytes> records = {cdbytes::Paragraph()};
            for (int i = 0; i < 110; ++i) records.push_back(Text(std::string(500, 'k' + v)));
            if (v < links) records.push_back(doclinkbytes::LinkExport(kLink, "Figures", "Hub"));
            values.push_back(Value(records));
        }
        SetBody(values);
    }
    void ExpectMailAsItWas(const std::vector<Bytes>& before) {
        EXPECT_EQ(Values("Body"), before);
        EXPECT_FALSE(Has("$FILE"));
        EXPECT_FALSE(Has("OstrelStamp"));
        EXPECT_TRUE(LogHas("Error replacing links"));
    }
    // A run of count failed appends from each point in turn, until a run
    // fires no more; returns how many runs fired, each leaving the mail.
    int FailAppendsFromEachPoint(int count) {
        int fired = 0;
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(std::to_string(count) + " appends failing from append " + std::to_string(n));
            TearDown();
            SetUp();
            SetLinkedBody(2);
            const std::vector<Bytes> before = Values("Body");
            PlatformTestFailItemAppends(n, count);
            STATUS status = Rewrite();
            if (PlatformTestFailuresFired() == 0) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            ++fired;
            EXPECT_EQ(status, ERR_MEMORY);
            ExpectMailAsItWas(before);
        }
        return fired;
    }
};

TEST_F(LinkRewriteFailureTest, WithoutFailuresTheFieldIsReplacedWithFilesAndStamp) {
    SetLinkedBody(2);
    ASSERT_EQ(Rewrite(), NOERROR);
    std::vector<Bytes> values = Values("Body");
    EXPECT_GE(values.size(), 3u);
    EXPECT_EQ(Values("$FILE").size(), 2u);
    EXPECT_TRUE(Has("OstrelStamp"));
    std::vector<Bytes> records = AllRecords(values);
    EXPECT_EQ(records.size(), 3u * 111 + 2 + 2);  // the notice's two lines, a marker for each link
}

// Every append of the rewrite made to fail in turn: a link file, a value of
// the field or the stamp. The mail keeps its values and has no link file.
TEST_F(LinkRewriteFailureTest, AnAppendFailingAtEachPointLeavesTheMail) {
    EXPECT_GE(FailAppendsFromEachPoint(1), 6);  // two files, three values, the stamp
}

// Runs of failed appends from each point: the put-back of the field's old
// values meets failures too. Each put-back tries an append three times and
// the field gets a second put-back, so runs of up to five leave the mail
// with its values.
TEST_F(LinkRewriteFailureTest, RunsOfFailedAppendsLeaveTheMail) {
    for (int count : {3, 4, 5}) EXPECT_GE(FailAppendsFromEachPoint(count), 6);
}

TEST_F(LinkRewriteFailureTest, ALinkFileThatCannotBeWrittenLeavesTheMail) {
    for (int n : {1, 2}) {
        SCOPED_TRACE("object write " + std::to_string(n));
        TearDown();
        SetUp();
        SetLinkedBody(2);
        const std::vector<Bytes> before = Values("Body");
        PlatformTestFailObjectWrite(n);
        EXPECT_NE(Rewrite(), NOERROR);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        ExpectMailAsItWas(before);
    }
}

}  // namespace
