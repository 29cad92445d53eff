// Layers, layout regions and doc links as HTML: the stream writer's walk
// over records written byte by byte, the hrefs of every link form, broken
// links, the built-in link icons and the bounds of every record read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "render/layers_links.h"
#include "render/link_icons.h"
#include "render/output_buffer.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/link_render_records.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Begin;
using cdbytes::Bytes;
using cdbytes::End;
using cdbytes::PabDefinition;
using cdbytes::PabReference;
using cdbytes::Paragraph;
using cdbytes::Text;
using namespace linkbytes;
using renderbytes::Rendering;

// Replica id, view and note UNIDs, and their upper-case hexadecimal forms.
const std::array<uint32_t, 2> kReplica = {0x11111111, 0x22222222};
// An id is written pair by pair with the second number of each pair first, eight hex digits a
// number. So 0x0000ABCD, 0x00001234 becomes "000012340000ABCD", and V and N below are two such
// pairs in a row.
const std::array<uint32_t, 4> kView = {0x0000ABCD, 0x00001234, 0x0000EF01, 0x00005678};
const std::array<uint32_t, 4> kNote = {0x0000C0DE, 0x00000001, 0x0000FEED, 0x00000002};
// The same swap as for the UNIDs: kReplica holds 0x11111111 first, yet its text starts with the
// twos.
const std::string R = "2222222211111111";
const std::string V = "000012340000ABCD000056780000EF01";
const std::string N = "000000010000C0DE000000020000FEED";
// The file name a link gets when its database is known by replica id alone: two underscores, the
// sixteen digits and ".NSF".
const std::string kDb = "__" + R + ".NSF";

// What a link points to follows from which ids are filled in. With view and note left at zero the
// expected href ends in ?OpenDatabase, with a view in ?OpenView, with a note in ?OpenDocument.
Bytes DatabaseLink() { return NoteLink(kReplica); }
Bytes ViewLink() { return NoteLink(kReplica, kView); }
Bytes DocumentLink() { return NoteLink(kReplica, kView, kNote); }

// A rendering whose item is the fixture's note (borrowed, never closed by
// the item).
struct LayerCase;

// Fixture for all tests that need a note behind the rendering. It ties the rendering's item to the
// note of NoteFixture, so $Links and similar items stored on note_ are found when the records are
// rendered. Context settings made by a test stay in force until that test ends.
class LinkRendering : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        r_.item()->note_handle = note_;
        // Marks the handle as not owned by the item, because NoteFixture holds the note and both
        // would otherwise release it.
        r_.item()->internal->borrowed = 1;
        // The context takes plain char pointers, so literals are cast here and in the tests. They
        // must only be read through it.
        ctx()->link_url_directory = const_cast<char*>("/");
        // The paragraph definition as the engine gathers it.
        pabdef_.signature = 0xFF82;
        // Points into definition_, which therefore has to be a member and not a local of SetUp:
        // the renderer reads it later, during the test body.
        pabdef_.data = const_cast<BYTE*>(definition_.data());
        pabdef_.length = static_cast<DWORD>(definition_.size());
        // The table is indexed by paragraph definition id. The definition has id 1, so it goes
        // into slot 1, and the count is 2 because it covers the unused slot 0 as well.
        ctx()->pabdefs[1] = &pabdef_;
        ctx()->pabdef_count = 2;
    }
    void TearDown() override {
        // Must come before the base class lets go of its note: r_ is a member and is destroyed
        // only after TearDown, and its item must not hold a stale handle by then.
        r_.item()->note_handle = NULLHANDLE;
        NoteFixture::TearDown();
    }

    html_generation_context* ctx() { return r_.context(); }

    // The records, an empty output and no tags open.
    void Reset(const std::vector<Bytes>& records) {
        // Attaching the same buffer again with its full size starts the output afresh. Options,
        // counters and the definition table are left as they are, so a case must set each option
        // it depends on, and icons already written stay marked as written.
        AttachOutputBuffer(ctx(), ctx()->buffer, ctx()->buffer_size);
        FreeXMLStacks(ctx());
        r_.SetRecords(records);
    }

    // Walks the records from the start as one whole document and returns what was written. Callers
    // that check the status preset it to 1, so a value that was not filled in cannot pass for
    // NOERROR.
    std::string Render(const std::vector<Bytes>& records, STATUS* status = nullptr) {
        Reset(records);
        const STATUS s = ProcessXMLStream(ctx(), 0, 0, XML_STREAM_WHOLE);
        if (status) *status = s;
        return r_.Output();
    }

    // Only declared here since LayerCase is still incomplete; the body follows that type further
    // down.
    void ExpectMarkup(const LayerCase& c);

    // Builds a link table item: a word with the count, then the links end to end, 40 bytes each.
    // The count is taken as given and not from links.size(), so a test can store a table that
    // claims more than it holds.
    void StoreLinks(uint16_t count, const std::vector<Bytes>& links, const char* name = "$Links") {
        Bytes value;
        cdbytes::PutWord(value, count);
        for (const Bytes& link : links) value.insert(value.end(), link.begin(), link.end());
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on
        // without the item.
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(std::strlen(name)), 0x0004, value.data(),
                                static_cast<DWORD>(value.size())),
                  NOERROR);
    }

    Rendering r_;
    // The bytes pabdef_ points to; const, and of the same lifetime as the fixture, so the pointer
    // taken in SetUp stays good.
    const Bytes definition_ = PabDefinition(1);
    record_storage pabdef_{};
};

// The expected markup of a link with its icon. Nothing is escaped here, so callers pass the href
// in its final form, with %20 or &amp; already in place.
std::string Anchor(const std::string& href, const char* icon, bool xhtml = false) {
    return "<a href=\"" + href + "\"><img src=\"" + icon + "\" border=\"0\"" + (xhtml ? " />" : ">") + "</a>";
}

// One doc link record, the settings it is rendered under and the markup expected. The defaults
// describe an HTML fragment with directory "/", so a case spells out fields only up to the last
// one that differs.
struct LinkCase {
    const char* name;
    Bytes record;
    std::string expected;
    WORD flavour = FLAVOUR_HTML;
    DWORD options1 = OPT1_FRAGMENT;
    DWORD options2 = 0;
    DWORD options5 = 0;
    const char* directory = "/";
    const char* basePathname = "";
};

TEST_F(LinkRendering, DocLinkHrefsOfEveryForm) {
    const LinkCase cases[] = {
        {"database", DocLinkInline(DatabaseLink()), Anchor("//" + kDb + "?OpenDatabase", "/icons/dblink.gif")},
        {"view", DocLinkInline(ViewLink()), Anchor("//" + kDb + "/" + V + "?OpenView", "/icons/viewlink.gif")},
        {"note", DocLinkInline(DocumentLink()),
         Anchor("//" + kDb + "/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif")},
        {"a view part of zeros is 0", DocLinkInline(NoteLink(kReplica, {}, kNote)),
         Anchor("//" + kDb + "/0/" + N + "?OpenDocument", "/icons/doclink.gif")},
        {"anchor, blanks as %20", DocLinkInline(DocumentLink(), Texts("", "", "sec 1")),
         Anchor("//" + kDb + "/" + V + "/" + N + "?OpenDocument#sec%201", "/icons/textlink.gif")},
        {"server hint", DocLinkInline(DatabaseLink(), Texts("", "srv one", "")),
         Anchor("/srv%20one/" + kDb + "?OpenDatabase", "/icons/dblink.gif")},
        {"hint and anchor escaped for the attribute", DocLinkInline(DocumentLink(), Texts("", "a\"b", "x\"<y")),
         Anchor("/a%22b/" + kDb + "/" + V + "/" + N + "?OpenDocument#x%22%3Cy", "/icons/textlink.gif")},
        {"rendered database under BasePathname=", DocLinkInline(DocumentLink()),
         Anchor("///base/db.nsf/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif"), FLAVOUR_HTML,
         OPT1_FRAGMENT, 0, 0, "/", "base/db.nsf"},
        {"DoclinksRelative=", DocLinkInline(DocumentLink(), Texts("", "srv", "")),
         Anchor("/" + kDb + "/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif"), FLAVOUR_HTML, OPT1_FRAGMENT,
         OPT2_DOCLINKS_RELATIVE},
        {"MIME default directory with a hint", DocLinkInline(DocumentLink(), Texts("", "srv", "")),
         Anchor("notes://srv/" + kDb + "/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif"), FLAVOUR_HTML,
         OPT1_FRAGMENT, 0, 0, "notes://"},
        {"MIME default directory without a hint", DocLinkInline(DocumentLink()),
         Anchor("notes:///" + kDb + "/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif"), FLAVOUR_HTML,
         OPT1_FRAGMENT, 0, 0, "notes://"},
        {"directory without a slash", DocLinkInline(DatabaseLink()),
         Anchor("http://h//" + kDb + "?OpenDatabase", "/icons/dblink.gif"), FLAVOUR_HTML, OPT1_FRAGMENT, 0, 0,
         "http://h"},
        {"ampersand of the directory", DocLinkInline(DatabaseLink()),
         Anchor("/a&amp;b//" + kDb + "?OpenDatabase", "/icons/dblink.gif"), FLAVOUR_HTML, OPT1_FRAGMENT, 0, 0,
         "/a&b"},
        {"xhtml closes the icon", DocLinkInline(DatabaseLink()),
         Anchor("//" + kDb + "?OpenDatabase", "/icons/dblink.gif", true), FLAVOUR_XHTML},
        {"WAI: title and alt", DocLinkInline(DocumentLink(), Texts("a \"b\" <c>", "", "")),
         "<a href=\"//" + kDb + "/" + V + "/" + N +
             "?OpenDocument\" title=\"a &quot;b&quot; &lt;c&gt;\"><img src=\"/icons/doclink.gif\" alt=\"doclink "
             "icon\" border=\"0\"></a>",
         FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_WAI_COMPLIANT},
        {"mail-client mode: no hint, no suffix", DocLinkInline(DocumentLink(), Texts("c", "srv", "")),
         "<a href=\"//" + kDb + "/" + V + "/" + N +
             "\" title=\"c\"><img src=\"/icons/doclink.gif\" alt=\"doclink icon\" border=\"0\"></a>",
         FLAVOUR_HTML, OPT1_FRAGMENT, 0, OPT5_PRESET},
        {"index record texts without their NULs: no anchor",
         cdbytes::WordRecordClaiming(0xFF92, 50, [] {
             // The link's 40 bytes plus "cmt", NUL, "h" and NUL make 46, and four bytes of header
             // bring that to the claimed 50. The final 'a' lies just beyond, so the hint is read
             // but no fragment is written, and the icon is that of a plain document link.
             Bytes b = DocumentLink();
             for (char c : std::string("cmt")) b.push_back(static_cast<uint8_t>(c));
             b.push_back(0);
             b.push_back('h');
             b.push_back(0);
             b.push_back('a');
             return b;
         }()),
         Anchor("/h/" + kDb + "/" + V + "/" + N + "?OpenDocument", "/icons/doclink.gif")},
        {"record shorter than its note link is broken", cdbytes::WordRecordClaiming(0xFF92, 20, Bytes(16, 1)),
         Anchor("/", "/icons/actn116.gif")},
    };
    // Every setting is assigned anew for each case, since Reset keeps the context and a value such
    // as OPT5_PRESET would otherwise carry over to the next one.
    for (const LinkCase& c : cases) {
        ctx()->flavour = c.flavour;
        ctx()->options1 = c.options1;
        ctx()->options2 = c.options2;
        ctx()->options5 = c.options5;
        ctx()->link_url_directory = const_cast<char*>(c.directory);
        std::strcpy(ctx()->base_pathname, c.basePathname);
        // Makes the rendered database the one the links point to. The base path can then stand in
        // for the replica file name in the BasePathname= case; with an empty base path the replica
        // form is still used.
        std::memcpy(&ctx()->replica_id.ID, kReplica.data(), 8);
        STATUS status = 1;
        EXPECT_EQ(Render({c.record}, &status), c.expected) << c.name;
        // Holds for the broken link at the end of the table too: a bad record changes the markup,
        // not the status.
        EXPECT_EQ(status, NOERROR) << c.name;
    }
}

// The href is as long as its parts: a long server hint and directory are
// written whole.
TEST_F(LinkRendering, LongHrefPartsAreWrittenWhole) {
    // Together with the 2002 characters of the directory this makes an href of more than 7000, so
    // a fixed buffer for the href or a part of it would show as cut text.
    const std::string hint(5000, 'h');
    const std::string directory = "/" + std::string(2000, 'd') + "/";
    // The context keeps only the pointer, so the string must live until the rendering is done.
    ctx()->link_url_directory = const_cast<char*>(directory.c_str());
    STATUS status = 1;
    // The directory already ends in a slash, so none is added before the hint. The "x" behind the
    // link shows that the walk finds the next record after such a long one.
    EXPECT_EQ(Render({DocLinkInline(DatabaseLink(), Texts("", hint, "")), Text("x")}, &status),
              Anchor(directory + hint + "/" + kDb + "?OpenDatabase", "/icons/dblink.gif") + "x");
    EXPECT_EQ(status, NOERROR);
}

// Indexes count from zero, so 1 picks the document link. The anchor text comes from the record
// itself and is joined to the link found in the table.
TEST_F(LinkRendering, LinkTableEntries) {
    StoreLinks(2, {DatabaseLink(), DocumentLink()});
    EXPECT_EQ(Render({DocLinkByIndex(1, Texts("", "", "here")), Text("x")}),
              Anchor("//" + kDb + "/" + V + "/" + N + "?OpenDocument#here", "/icons/textlink.gif") + "x");
    EXPECT_EQ(Render({DocLinkByIndex(0)}), Anchor("//" + kDb + "?OpenDatabase", "/icons/dblink.gif"));
}

// With no $Links on the note, the same index is looked up in $FormLinks.
TEST_F(LinkRendering, FormLinksServeWithoutLinks) {
    StoreLinks(1, {ViewLink()}, "$FormLinks");
    EXPECT_EQ(Render({DocLinkByIndex(0)}), Anchor("//" + kDb + "/" + V + "?OpenView", "/icons/viewlink.gif"));
}

// A broken link is written with the broken-link href and icon, and the
// rest of the document still renders.
TEST_F(LinkRendering, BrokenLinksRenderInFull) {
    // What a broken link looks like under default options: the href falls back to "/" and the icon
    // to actn116.gif.
    const std::string broken = Anchor("/", "/icons/actn116.gif");
    MessageCapture capture;
    capture.Start();
    STATUS status = 1;
    // The note has no link table yet, so even index 0 finds nothing.
    EXPECT_EQ(Render({Text("a"), DocLinkByIndex(0), Text("b")}, &status), "a" + broken + "b") << "no $Links";
    EXPECT_EQ(status, NOERROR);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Broken $Links reference"});
    // Emptied so that the second check sees only the message of the second rendering.
    CapturedMessages().clear();
    StoreLinks(2, {DatabaseLink(), DatabaseLink()});
    // Two entries allow the indexes 0 and 1, so 2 is the first one out of range. It has its own
    // message, which tells it apart from a table that does not exist.
    EXPECT_EQ(Render({DocLinkByIndex(2), Text("b")}, &status), broken + "b") << "index equal to the count";
    EXPECT_EQ(status, NOERROR);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Broken $Links reference - not in list"});
}

TEST_F(LinkRendering, LinkTableCountPastTheItemIsBroken) {
    // The count claims three links; the value holds one.
    StoreLinks(3, {DatabaseLink()});
    // Index 1 is below the claimed count of 3, but the value has 2 + 40 = 42 bytes and the second
    // entry would start at byte 42. The size of the value therefore has to be checked as well as
    // the count.
    EXPECT_EQ(Render({DocLinkByIndex(1), Text("b")}), Anchor("/", "/icons/actn116.gif") + "b");
    // The wrong count does not spoil the entries that are really there.
    EXPECT_EQ(Render({DocLinkByIndex(0)}), Anchor("//" + kDb + "?OpenDatabase", "/icons/dblink.gif"));
}

TEST_F(LinkRendering, LinkTableWithoutItsCountIsBroken) {
    const BYTE value = 1;
    // One byte is less than the count word itself, so the table must be refused before its count
    // is read.
    ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, 0x0004, &value, 1), NOERROR);
    STATUS status = 1;
    EXPECT_EQ(Render({DocLinkByIndex(0), Text("b")}, &status), Anchor("/", "/icons/actn116.gif") + "b");
    EXPECT_EQ(status, NOERROR);
}

// No table is stored, so any index is broken, and the two options replace both the href and the
// icon of the fallback.
TEST_F(LinkRendering, BrokenLinkOptions) {
    ctx()->broken_link_url = const_cast<char*>("/gone.html");
    ctx()->broken_link_graphic = const_cast<char*>("/x.gif");
    EXPECT_EQ(Render({DocLinkByIndex(5)}), Anchor("/gone.html", "/x.gif"));
}

// Link-data records as the hotspot writer hands them over: the lengths are
// checked against the record.
TEST_F(LinkRendering, LinkDataRecords) {
    // These records are given straight to ProcessXMLDoclink. A length that does not fit makes the
    // whole link broken, so nothing is salvaged from the intact parts of the record.
    struct Case {
        const char* name;
        Bytes record;
        std::string expected;
    } const cases[] = {
        {"inline link with anchor and hint", LinkData(0x2, 2, "srv", "note", DocumentLink(), "a b"),
         "<a href=\"/srv/" + kDb + "/" + V + "/" + N + "?OpenDocument#a%20b\">"},
        {"by index, broken without a table", LinkData(0, 2, "", "", Bytes{0, 0}, ""), "<a href=\"/\">"},
        {"another kind has no link", LinkData(0x2, 1, "", "", DocumentLink(), ""), "<a href=\"/\">"},
        {"anchor length past the record", [] {
             Bytes b = LinkData(0x2, 2, "", "", DocumentLink(), "abc");
             // The anchor's length field. It now claims 200 bytes where only the three of "abc"
             // follow.
             b[12] = 200;
             return b;
         }(),
         "<a href=\"/\">"},
        {"hint length past the record", [] {
             Bytes b = LinkData(0x2, 2, "srv", "", DocumentLink(), "");
             // The hint's length field, low byte first: 0xFF, 0x7F reads as 0x7FFF, far more than
             // the record holds.
             b[14] = 0xFF;
             b[15] = 0x7F;
             return b;
         }(),
         "<a href=\"/\">"},
        {"shorter than the fixed part", Bytes{0xF6, 0xFF, 10, 0, 2, 0, 0, 0, 2, 0}, "<a href=\"/\">"},
    };
    for (const Case& c : cases) {
        Reset({c.record});
        // With 0 as the fourth argument only the opening tag is written, leaving content and
        // closing tag to the caller. The tests that pass 1 get the icon and the closing tag too.
        EXPECT_EQ(ProcessXMLDoclink(ctx(), 0, 0, 0, nullptr), NOERROR) << c.name;
        EXPECT_EQ(r_.Output(), c.expected) << c.name;
    }
}

TEST_F(LinkRendering, MailClientAnchorIntoTheRenderedNote) {
    OID oid;
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    // Only the second half of the UNID is taken from the note; the first half is filled with ones.
    // The link still counts as pointing to the rendered note, so the match rests on the note half.
    std::array<uint32_t, 4> self = {1, 1, oid.Note.Innards[0], oid.Note.Innards[1]};
    ctx()->options5 = OPT5_PRESET;
    r_.SetRecords({DocLinkInline(NoteLink(kReplica, kView, self), Texts("", "", "top part"))});
    DWORD current = 0;
    // As the target is the document being rendered, the href shrinks to the fragment
    // "#top%20part", and current reports this to the caller.
    EXPECT_EQ(ProcessXMLDoclink(ctx(), 0, 0, 1, &current), NOERROR);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(r_.Output(), "<a href=\"#top%20part\"><img src=\"/icons/textlink.gif\" alt=\"anchor link icon\" "
                           "border=\"0\"></a>");
}

// A note counts as the link's target when its own UNID matches or when its $KeepSent item names
// the target. The item is tested at its exact minimum size and one byte below it.
TEST_F(LinkRendering, CurrentNoteByKeepSent) {
    const Bytes link = DocumentLink();
    NOTELINK notelink;
    // Copied into a real NOTELINK because a byte vector promises neither the type nor the
    // alignment that reading through a cast pointer would need.
    std::memcpy(&notelink, link.data(), sizeof notelink);
    // Without the item the fixture's note does not match. A null note handle and a null link both
    // answer 0 as well.
    EXPECT_EQ(NotelinkIsCurrentNote(note_, &notelink), 0u);
    EXPECT_EQ(NotelinkIsCurrentNote(NULLHANDLE, &notelink), 0u);
    EXPECT_EQ(NotelinkIsCurrentNote(note_, nullptr), 0u);
    // A word, then a UNID whose note half is the link's.
    Bytes keepSent = {0, 0};
    // Two bytes for the word and four times four for the UNID make the 18 bytes used below.
    for (uint32_t v : kNote) cdbytes::PutDword(keepSent, v);
    // Too short: the UNID's last byte is missing.
    ASSERT_EQ(NSFItemAppend(note_, 0, "$KeepSent", 9, 0x0001, keepSent.data(), 17), NOERROR);
    EXPECT_EQ(NotelinkIsCurrentNote(note_, &notelink), 0u);
    // Appending does not replace an item of the same name, so the short one has to go first or the
    // note would carry both.
    NSFItemDelete(note_, "$KeepSent", 9);
    // One byte more than before completes the UNID, and the same link now matches.
    ASSERT_EQ(NSFItemAppend(note_, 0, "$KeepSent", 9, 0x0001, keepSent.data(), 18), NOERROR);
    EXPECT_EQ(NotelinkIsCurrentNote(note_, &notelink), 1u);
}

// Checks each text form of a link on its own. The path forms start at the database name; the
// directory and hint seen in the rendered hrefs are not part of them.
TEST(DumpNotelink, TextOfEachAction) {
    const Bytes bytes = DocumentLink();
    NOTELINK link;
    std::memcpy(&link, bytes.data(), sizeof link);
    char out[200];
    // noSuffix is passed as the last argument and drops the "?OpenDocument" ending. The action 1
    // is none of the known ones and has to yield an empty text, not an error.
    struct Case {
        short action;
        DWORD noSuffix;
        std::string expected;
    } const cases[] = {
        {NOTELINK_REPLICA_ID, 0, R},
        {NOTELINK_VIEW_UNID, 0, V},
        {NOTELINK_NOTE_UNID, 0, N},
        {NOTELINK_URL_PATH, 0, kDb + "/" + V + "/" + N + "?OpenDocument"},
        {NOTELINK_URL_PATH_2, 1, kDb + "/" + V + "/" + N},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        // The buffer is reused from case to case, so the empty result for the unknown action also
        // proves that a terminator is written and the previous text does not stay.
        EXPECT_EQ(DumpNotelink(&link, out, sizeof out, c.action, 0, nullptr, c.noSuffix), 0);
        EXPECT_EQ(std::string(out), c.expected) << c.action;
    }
    // Cut to the room given.
    EXPECT_EQ(DumpNotelink(&link, out, 5, NOTELINK_REPLICA_ID, 0, nullptr, 0), 0);
    EXPECT_EQ(std::string(out), "2222");
}

// ---- Link icons ----

std::string FileBytes(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // so a comparison with icon bytes fails instead of the helper.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// With local_symbols set, using an icon also writes its file into the image directory, which the
// rendering creates itself here. The img src is then the bare graphic name from the context
// instead of the /icons/ path.
TEST_F(LinkRendering, BuiltInIconsAreWrittenOncePerCall) {
    const std::string directory = dir_.File("icons");
    ctx()->local_symbols = 1;
    ctx()->image_directory = const_cast<char*>(directory.c_str());
    ctx()->dblink_graphic = const_cast<char*>("dblink.gif");
    ctx()->doclink_graphic = const_cast<char*>("doclink.gif");
    STATUS status = 1;
    EXPECT_EQ(Render({DocLinkInline(DatabaseLink()), DocLinkInline(DocumentLink())}, &status),
              Anchor("//" + kDb + "?OpenDatabase", "dblink.gif") +
                  Anchor("//" + kDb + "/" + V + "/" + N + "?OpenDocument", "doclink.gif"));
    EXPECT_EQ(status, NOERROR);
    const link_icon* db = LinkIcon(LINK_ICON_DATABASE);
    // The file must equal the built-in icon byte for byte, size included.
    EXPECT_EQ(FileBytes(directory + "/dblink.gif"), std::string(reinterpret_cast<const char*>(db->bytes), db->size));
    EXPECT_EQ(access((directory + "/doclink.gif").c_str(), F_OK), 0);
    // The counters are indexed by icon kind and mark what has been written. No view link was
    // rendered, so that kind stays at 0.
    EXPECT_EQ(ctx()->mime_counters[LINK_ICON_DATABASE], 1u);
    EXPECT_EQ(ctx()->mime_counters[LINK_ICON_VIEW], 0u);
    // Used again in the same call: not written again.
    ASSERT_EQ(unlink((directory + "/dblink.gif").c_str()), 0);
    Render({DocLinkInline(DatabaseLink())});
    EXPECT_NE(access((directory + "/dblink.gif").c_str(), F_OK), 0);
}

TEST_F(LinkRendering, IconThatCannotBeWrittenReturns1028AfterTheLink) {
    const std::string directory = dir_.File("icons");
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
    // A directory where the file goes; the tests may run as root.
    ASSERT_EQ(mkdir((directory + "/doclink.gif").c_str(), 0777), 0);
    ctx()->local_symbols = 1;
    ctx()->image_directory = const_cast<char*>(directory.c_str());
    ctx()->doclink_graphic = const_cast<char*>("doclink.gif");
    r_.SetRecords({DocLinkInline(DocumentLink())});
    // Called directly to see the writer's own status. The error comes after the markup, so the
    // anchor below is complete although its icon file could not be written.
    EXPECT_EQ(ProcessXMLDoclink(ctx(), 0, 0, 1, nullptr), 1028);
    EXPECT_EQ(r_.Output(), Anchor("//" + kDb + "/" + V + "/" + N + "?OpenDocument", "doclink.gif"));
}

// An image directory that cannot be made: no icon file, the link whole.
TEST_F(LinkRendering, ImageDirectoryThatCannotBeMadeWritesNoIcon) {
    // A plain file used as a parent directory makes creating anything beneath it fail, whatever
    // rights the user has.
    const std::string blocker = dir_.File("plain-file");
    FILE* file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string directory = blocker + "/icons";
    ctx()->local_symbols = 1;
    ctx()->image_directory = const_cast<char*>(directory.c_str());
    ctx()->dblink_graphic = const_cast<char*>("dblink.gif");
    STATUS status = 1;
    EXPECT_EQ(Render({DocLinkInline(DatabaseLink()), Text("x")}, &status),
              Anchor("//" + kDb + "?OpenDatabase", "dblink.gif") + "x");
    // Unlike a file that cannot be written, a directory that cannot be made is no error, and the
    // text after the link is still rendered.
    EXPECT_EQ(status, NOERROR);
}

TEST_F(LinkRendering, IconNamesStayInsideTheImageDirectory) {
    const std::string directory = dir_.File("icons");
    ctx()->local_symbols = 1;
    ctx()->image_directory = const_cast<char*>(directory.c_str());
    // Joined to the directory as it stands, this name would land one level up, beside the icons
    // directory; the first check below looks there.
    ctx()->dblink_graphic = const_cast<char*>("../escaped.gif");
    Render({DocLinkInline(DatabaseLink())});
    EXPECT_NE(access(dir_.File("escaped.gif").c_str(), F_OK), 0);
    // Each of the three characters in "../" turns into an underscore, while the dot of the
    // extension stays. The file has to exist, so the icon is renamed and not just skipped.
    EXPECT_EQ(access((directory + "/___escaped.gif").c_str(), F_OK), 0) << "the name made safe";
}

// The outside tools read every icon written as a GIF.
TEST_F(LinkRendering, WrittenIconsReadAsGifs) {
    const std::string directory = dir_.File("icons");
    ctx()->local_symbols = 1;
    ctx()->image_directory = const_cast<char*>(directory.c_str());
    ctx()->dblink_graphic = const_cast<char*>("dblink.gif");
    ctx()->viewlink_graphic = const_cast<char*>("viewlink.gif");
    ctx()->doclink_graphic = const_cast<char*>("doclink.gif");
    ctx()->anchorlink_graphic = const_cast<char*>("textlink.gif");
    // Four links for four icons: the last has the same target as the third, but its anchor text
    // selects the anchor icon.
    ASSERT_EQ(Render({DocLinkInline(DatabaseLink()), DocLinkInline(ViewLink()), DocLinkInline(DocumentLink()),
                      DocLinkInline(DocumentLink(), Texts("", "", "a"))})
                  .empty(),
              false);
    for (const char* name : {"dblink.gif", "viewlink.gif", "doclink.gif", "textlink.gif"}) {
        const std::string path = directory + "/" + name;
        // The tool adds version and size after these words, so only the first 14 characters are
        // compared.
        EXPECT_EQ(RunCommand("file -b " + path).substr(0, 14), "GIF image data") << name;
        int status = -1;
        const std::string identified = RunCommand("identify " + path + " 2>/dev/null", &status);
        // identify may not be installed. The size is checked only if it ran with success; the
        // check with file above applies in any case.
        if (status == 0) {
            EXPECT_NE(identified.find(" GIF 16x16 "), std::string::npos) << identified;
        }
    }
}

TEST(LinkIcons, AreGifs) {
    for (int kind = 0; kind < LINK_ICON_KINDS; ++kind) {
        const link_icon* icon = LinkIcon(kind);
        ASSERT_NE(icon, nullptr);
        // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, so anything of 13
        // bytes or less holds no image. This also guards the reads of the first six bytes and the
        // last one.
        ASSERT_GT(icon->size, 13u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon->bytes), 6), "GIF89a") << icon->file_name;
        EXPECT_EQ(icon->bytes[icon->size - 1], 0x3B) << "trailer of " << icon->file_name;
    }
    // The valid kinds run from 0 to LINK_ICON_KINDS - 1; the values next to both ends give a null
    // pointer.
    EXPECT_EQ(LinkIcon(LINK_ICON_KINDS), nullptr);
    EXPECT_EQ(LinkIcon(-1), nullptr);
}

// ---- Layers ----

std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
    // Puts the lists one after the other, so a layer's records can be placed before, after or
    // inside other records, even inside another layer.
    std::vector<Bytes> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A layer as a stream of records: begin, layer, name, three settings, contents, end. Without the
// end the layer is still open when the records run out.
std::vector<Bytes> LayerRecords(const std::vector<Bytes>& contents, bool withEnd = true) {
    std::vector<Bytes> out = {Begin(0x6C), linkbytes::Layer(), cdbytes::IdName("lay1", "layer one"),
                              NativePositioning(1, 3, 10, 20), NativeBoxSize(100, 50),
                              BackgroundColour(1, 1, 2, 3)};
    out.insert(out.end(), contents.begin(), contents.end());
    if (withEnd) out.push_back(End(0x6C));
    return out;
}

// The div that LayerRecords leads to. NativePositioning(1, 3, 10, 20) gives z-index 3, top 10px
// and left 20px, NativeBoxSize(100, 50) the size, and BackgroundColour(1, 1, 2, 3) the colour
// rgb(1,2,3).
const std::string kLayerDiv =
    "<div id=\"lay1\" name=\"layer one\" style=\"position: absolute; top: 10px; left: 20px; z-index: 3; width: "
    "100px; height: 50px; background-color: rgb(1,2,3); \">";

// Records, markup and options of one case; the layout region tests use it as well.
struct LayerCase {
    const char* name;
    std::vector<Bytes> records;
    std::string expected;
    DWORD options4 = 0;
};

// The case rendered alone: its markup, no error, no layer or tag left open.
void LinkRendering::ExpectMarkup(const LayerCase& c) {
    ctx()->options4 = c.options4;
    STATUS status = 1;
    EXPECT_EQ(Render(c.records, &status), c.expected) << c.name;
    EXPECT_EQ(status, NOERROR) << c.name;
    EXPECT_EQ(ctx()->layer_depth, 0) << c.name;
    EXPECT_EQ(ctx()->tag_stack, nullptr) << c.name;
}

TEST_F(LinkRendering, LayersToExpectedMarkup) {
    // A div paragraph stays open around a layer and goes on after it, while a p has to end first
    // because HTML allows no div inside a p. A paragraph that gets no text writes no tag of its
    // own, so the empty layer is just its div.
    const LayerCase cases[] = {
        {"layer holding a paragraph", LayerRecords({Paragraph(), PabReference(1), Text("in")}),
         kLayerDiv + "<div class=\"pabid1\">in</div></div>"},
        {"text after the layer", Join({LayerRecords({Paragraph(), PabReference(1), Text("in")}), {Text("after")}}),
         kLayerDiv + "<div class=\"pabid1\">in</div></div>after"},
        {"paragraph inside keeps the paragraph around the layer",
         Join({{PabReference(1), Text("before")}, LayerRecords({Paragraph(), PabReference(1), Text("in")}),
               {Paragraph(), PabReference(1), Text("after")}}),
         "<div class=\"pabid1\">before" + kLayerDiv +
             "<div class=\"pabid1\">in</div></div></div><div class=\"pabid1\">after</div>"},
        {"empty layer", Join({LayerRecords({Paragraph(), PabReference(1)}), {Text("after")}}), kLayerDiv + "</div>after"},
        {"layer ending with its settings", Join({LayerRecords({}), {Text("after")}}), kLayerDiv + "</div>after"},
        {"nested layers", LayerRecords(Join({{Paragraph(), PabReference(1), Text("a")}, LayerRecords({Paragraph(), Text("b")}),
                                      {Text("c")}})),
         kLayerDiv + "<div class=\"pabid1\">a" + kLayerDiv + "<br>b</div>c</div></div>"},
        {"layer without its END", LayerRecords({Paragraph(), PabReference(1), Text("in")}, false),
         kLayerDiv + "<div class=\"pabid1\">in</div></div>"},
        {"UsePTags: the open paragraph ends before the layer",
         Join({{PabReference(1), Text("before")}, LayerRecords({Paragraph(), PabReference(1), Text("in")})}),
         "<p class=\"pabid1\">before</p>" + kLayerDiv + "<p class=\"pabid1\">in</p></div>", OPT4_USE_P_TAGS},
    };
    for (const LayerCase& c : cases) ExpectMarkup(c);
}

// An empty layer lowers the layer depth as its END would.
TEST_F(LinkRendering, EmptyLayerLowersTheLayerDepth) {
    r_.SetRecords(Join({LayerRecords({Paragraph(), PabReference(1)}), {Text("after")}}));
    // Run as a part, so the depth is checked where the stream is not treated as a whole document,
    // which is the mode the other cases use.
    ASSERT_EQ(ProcessXMLStream(ctx(), 0, 0, XML_STREAM_PART), NOERROR);
    EXPECT_EQ(ctx()->layer_depth, 0);
}

// With this option the layer's div and its settings are dropped, but its contents stay in the text
// flow and what follows joins on directly.
TEST_F(LinkRendering, LayerUnderStandardFontTagsIsAPlainLevel) {
    ctx()->options1 = OPT1_FRAGMENT | OPT1_STANDARD_FONT_TAGS;
    EXPECT_EQ(Render(Join({LayerRecords({Text("in")}), {Text("after")}})), "inafter");
}

TEST(LayerWriter, OtherRecordsWriteNothing) {
    Rendering r;
    // A begin record of another kind than the 0x6C used for layers: the layer writer returns
    // without output and without an error.
    r.SetRecords({Begin(0x20), Text("x")});
    EXPECT_EQ(ProcessXMLLayer(r.context(), 0, 1), NOERROR);
    EXPECT_EQ(r.Output(), "");
    // The same for the layout writer when the record it is given starts no region.
    r.SetRecords({Text("x")});
    EXPECT_EQ(ProcessXMLLayout(r.context(), 1), NOERROR);
    EXPECT_EQ(r.Output(), "");
}

TEST(LayerWriter, ShortSettingRecordsWriteNothingOfThem) {
    Rendering r;
    // Each setting is built in full and then cut, so its values are no longer all there. A setting
    // that is too short is left out as a whole.
    Bytes positioning = NativePositioning(1, 3, 10, 20);
    positioning.resize(30);
    Bytes box = NativeBoxSize(1, 2);
    box.resize(30);
    Bytes colour = BackgroundColour(1, 1, 2, 3);
    colour.resize(5);
    r.SetRecords({Begin(0x6C), positioning, box, colour, End(0x6C)});
    EXPECT_EQ(ProcessXMLLayer(r.context(), 0, 1), NOERROR);
    // The layer itself is still opened and closed; only its style stays empty.
    EXPECT_EQ(r.Output(), "<div style=\"\"></div>");
}

// ---- Layout regions ----

TEST_F(LinkRendering, LayoutRegionsToExpectedMarkup) {
    // Sizes are divided by 15, as 1440 units make 96 pixels: 7200 gives 480px and 1440 gives 96px.
    // The left edge first loses 1440, so 2160 becomes 720 and then 48px.
    const std::string region = "<div style=\"position:relative;top:0px;left:48px;z-index:1; width:480px;height:96px; \">";
    // Left open after the size, so that a case can add colour, alignment or border before closing
    // the attribute. Here left is 720, less than the 1440 taken off, and ends at 0px instead of a
    // negative value.
    const std::string field =
        "<div style=\"position:absolute;top:24px;left:0px;z-index:2; width:96px;height:24px; ";
    // A field stays open for the text after it until a new element, the end of the region or the
    // end of the records closes it. The label after LayoutText has no field following it, so it
    // does not appear at all.
    const LayerCase cases[] = {
        {"region with a field and its text",
         {Layout(2160, 7200, 1440), LayoutField(720, 360, 1440, 360, 0), Text("name"), LayoutEnd(), Text("after")},
         region + field + "\">name</div></div>after"},
        {"field right of the margin, coloured, bordered, centred",
         {Layout(100, 7200, 1440),
          LayoutField(2880, 360, 1440, 360, 0x20000001 | 0x80000000u, 1, 9, 8, 7), LayoutEnd()},
         "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:480px;height:96px; \">"
         "<div style=\"position:absolute;top:24px;left:96px;z-index:2; width:96px;height:24px; "
         "background-color:rgb(9,8,7); text-align:center; vertical-align:middle; border:1px solid black;\"></div>"
         "</div>"},
        {"both directions write ltr only; the border suppressed",
         {Layout(2160, 7200, 1440), LayoutField(720, 360, 1440, 360, 0x03000001 | 0x10000000 | 0x40000000),
          LayoutEnd()},
         region + field + "text-align:right; direction: ltr;\"></div></div>"},
        {"a region without its end is closed", {Layout(2160, 7200, 1440), LayoutField(720, 360, 1440, 360, 0)},
         region + field + "\"></div></div>"},
        {"the text belongs to the next field", {Layout(2160, 7200, 1440), LayoutField(720, 360, 1440, 360, 0),
                                                 LayoutText(), Text("label"), LayoutEnd()},
         region + field + "\"></div></div>"},
        {"UsePTags: the open paragraph ends before the region",
         {PabReference(1), Text("p"), Layout(2160, 7200, 1440), LayoutEnd()},
         "<p class=\"pabid1\">p</p>" + region + "</div>", OPT4_USE_P_TAGS},
    };
    // Going through ExpectMarkup also shows that a region without its end record leaves no tag
    // open.
    for (const LayerCase& c : cases) ExpectMarkup(c);
}

TEST(LayoutWriter, ShortFieldRecordReadsOnlyWhatItHas) {
    Rendering r;
    Bytes field = LayoutField(2880, 1440, 1440, 1440, 1, 1, 1, 2, 3);
    // The twelve bytes that remain still cover position and size but not the colour. So left is
    // (2880 - 1440) / 15 = 96px and top 1440 / 15 = 96px, while no background is written.
    field.resize(12);
    r.SetRecords({Layout(0, 0, 0), field, LayoutEnd()});
    // Called without the stream walk, the writer itself closes both the field and the region.
    EXPECT_EQ(ProcessXMLLayout(r.context(), 1), NOERROR);
    EXPECT_EQ(r.Output(),
              "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:0px;height:0px; \">"
              "<div style=\"position:absolute;top:96px;left:96px;z-index:2; width:96px;height:96px; \"></div></div>");
}

}  // namespace
