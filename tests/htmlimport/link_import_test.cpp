// The a element of the HTML import: named anchors, anchor links, URL
// hotspots with their base path, font text and target, doc links from the
// addresses the rendering writes, and file hotspots for attachments of the
// note being written. Records that the import builds itself are compared
// byte by byte with records written from the layouts; the link builders'
// records are checked for the texts and ids they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "htmlimport/attachment_icon.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/link_import.h"
#include "core/attachment_names.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/import_check.h"
#include "tests/support/import_element_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/mime_message_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPlain10 = 0x0A000001;

Bytes EmptyText() { return cdbytes::Text("", kPlain10); }

// Named anchor (0xFFCB): word header (length rounded up to even), name
// length, two zero bytes, a zero flags doubleword, the name.
Bytes Anchor(const std::string& name) {
    Bytes out;
    const uint16_t length = static_cast<uint16_t>((12 + name.size() + 1) & ~size_t{1});
    cdbytes::PutWord(out, 0xFFCB);
    cdbytes::PutWord(out, length);
    cdbytes::PutWord(out, static_cast<uint16_t>(name.size()));
    cdbytes::PutWord(out, 0);
    cdbytes::PutDword(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.resize(length, 0);
    return out;
}

// Target frame (0xFFF2): its length word not rounded, the record handed on
// at even length.
Bytes Target(const std::string& target) {
    Bytes out;
    cdbytes::PutWord(out, 0xFFF2);
    cdbytes::PutWord(out, static_cast<uint16_t>(12 + target.size()));
    cdbytes::PutWord(out, static_cast<uint16_t>(target.size()));
    cdbytes::PutWord(out, 0);
    cdbytes::PutDword(out, 0);
    out.insert(out.end(), target.begin(), target.end());
    out.resize((out.size() + 1) & ~size_t{1}, 0);
    return out;
}

// File hotspot begin (0xFFA9), type 4, flags 8: the attachment name, then
// the label, each ending in a zero byte.
Bytes FileHotspot(const std::string& name, const std::string& label) {
    Bytes out;
    const uint16_t data = static_cast<uint16_t>(name.size() + label.size() + 2);
    cdbytes::PutWord(out, 0xFFA9);
    cdbytes::PutWord(out, static_cast<uint16_t>(16 + data));
    cdbytes::PutWord(out, 4);
    cdbytes::PutWord(out, 0);
    cdbytes::PutDword(out, 8);
    cdbytes::PutWord(out, data);
    cdbytes::PutWord(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), label.begin(), label.end());
    out.push_back(0);
    out.resize((out.size() + 1) & ~size_t{1}, 0);
    return out;
}

// Word signatures have 0xFF as their high byte; the others are one byte.
uint16_t Signature(const Bytes& record) {
    if (record.size() < 2) return 0;
    return record[1] == 0xFF ? static_cast<uint16_t>(record[0] | record[1] << 8) : record[0];
}

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// BEGIN of the link builders' hotspots: version 0.
Bytes HotspotBracket() { return Bytes{0xDD, 6, 0, 0, 0xAD, 0xFF}; }

constexpr const char* kReplica = "0123456789abcdef";
constexpr const char* kView = "00112233445566778899aabbccddeeff";
constexpr const char* kNote = "ffeeddccbbaa99887766554433221100";

// Stored records one after the other: word, long and byte headers.
std::vector<Bytes> StoredSplit(const Bytes& stored) {
    auto word = [&](size_t at) { return static_cast<uint16_t>(stored[at] | stored[at + 1] << 8); };
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 2 <= stored.size()) {
        const uint16_t signature = word(at);
        size_t length = signature >> 8;
        if ((signature & 0xFF00) == 0xFF00) length = at + 4 <= stored.size() ? word(at + 2) : 0;
        else if ((signature & 0xFF00) == 0) length = at + 6 <= stored.size() ? word(at + 2) | word(at + 4) << 16 : 0;
        if (length < 2 || at + length > stored.size()) break;
        out.emplace_back(stored.begin() + at, stored.begin() + at + length);
        at += (length + 1) & ~size_t{1};
    }
    return out;
}

uint16_t StoredWord(const Bytes& record, size_t at) {
    return at + 2 <= record.size() ? static_cast<uint16_t>(record[at] | record[at + 1] << 8) : 0;
}

// What a reader of the stored records sees, paragraph by paragraph (empty
// ones left out): the TEXT records' text, "[" and "]" where a hotspot
// begins and ends, "<img>" for a picture, "#name" for a named anchor (its
// name after a length word at 4).
std::vector<std::string> Reading(const std::vector<Bytes>& records) {
    std::vector<std::string> paragraphs(1);
    for (const Bytes& r : records) {
        const uint16_t signature = StoredWord(r, 0);
        std::string& text = paragraphs.back();
        if (signature == 0xFF85) text.append(r.begin() + 8, r.end());
        else if (signature == 0xFFA9 || signature == 0xFFAD) text += "[";
        else if (signature == 0x02AE || signature == 0x02AA) text += "]";
        else if (signature == 0x0099) text += "<img>";
        else if (signature == 0xFFCB) text += "#" + std::string(r.begin() + 10, r.begin() + 10 + StoredWord(r, 4));
        else if (signature == 0x0281 && !text.empty()) paragraphs.emplace_back();
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  \"" + line + "\"\n";
    return out;
}


class LinkImportTest : public ImportElementFixture {
protected:
    LinkImportTest() : ImportElementFixture("links.nsf") {}
    void SetUp() override {
        ImportElementFixture::SetUp();
        // Pages here link images that are not on this machine.
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        unid_ = NoteUnidText(note_);
    }

    void ResetState() {
        ResetSinkState();
        html_import_context* c = context_.get();
        c->link_open = c->text_consumed = c->skip_next_image = c->skip_children = 0;
        c->current_node = nullptr;
        std::memset(c->font_colour_name, 0, sizeof c->font_colour_name);
    }

    // Parses the page and imports its first a element (or the one with the
    // id "l").
    STATUS Import(const std::string& body) {
        html_node* element = ParseAndFind(body, "l", "a");
        ResetState();
        if (!element) return 0xFFFF;
        // Every path gives back the pool blocks it takes.
        const int held = HeldPoolBlocks();
        const STATUS status = ImportHTMLHotspot(state_.get(), context_.get(), element, 0);
        EXPECT_EQ(HeldPoolBlocks(), held) << body;
        return status;
    }

    // A default view note (the note 0x8008 opens); its UNID text.
    std::string MakeDefaultView() {
        NOTEHANDLE view = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &view), NOERROR);
        WORD noteClass = NOTE_CLASS_VIEW;
        NSFNoteSetInfo(view, _NOTE_CLASS, &noteClass);
        EXPECT_EQ(NSFItemSetText(view, "$TITLE", "All", 3), NOERROR);
        EXPECT_EQ(NSFItemSetText(view, "$Flags", "D", 1), NOERROR);
        EXPECT_EQ(NSFNoteUpdate(view, 0), NOERROR);
        const std::string unid = NoteUnidText(view);
        NSFNoteClose(view);
        return unid;
    }

    // An image view "$ZNIV" keyed by the item Key, and one image note of
    // the key holding the attachments; the image note's id.
    NOTEID MakeImageNote(const char* key, const std::vector<std::string>& attachments) {
        const std::string path = dir_.File("image.bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ATTACHMENT_ICON), ATTACHMENT_ICON_SIZE);
        return StoreKeyedImageNote(db_, key, path, attachments);
    }
    bool NoteExists(NOTEID id) {
        NOTEHANDLE note = NULLHANDLE;
        if (NSFNoteOpen(db_, id, 0, &note) != NOERROR) return false;
        NSFNoteClose(note);
        return true;
    }

    void Attach(const std::string& name) {
        const std::string path = dir_.File("attached.bin");
        std::ofstream(path, std::ios::binary) << "attachment bytes";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR) << name;
    }

    // The parsed ids of the last doc link.
    const NOTELINK& NoteLink() const { return session_.internal->note_link; }
    template <typename Id>
    static std::string Hex(const Id& id) {
        char text[20];
        std::snprintf(text, sizeof text, "%.8lx%.8lx", (unsigned long)id.Innards[1], (unsigned long)id.Innards[0]);
        return text;
    }

    std::string unid_;
};

// The anchor's content is the walk's to import: it is not skipped.
TEST_F(LinkImportTest, NamedAnchorWithoutHrefKeepsTheContent) {
    ASSERT_EQ(Import("<a name=\"top\">Top</a>"), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Anchor("top"), EmptyText()}));
    EXPECT_EQ(context_->skip_children, 0u);
    // Odd and even name lengths: the record is rounded up to even.
    ASSERT_EQ(Import("<a name=\"ab\">x</a>"), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Anchor("ab"), EmptyText()}));
}

TEST_F(LinkImportTest, NamedAnchorIsCutToTheScratchBuffer) {
    // 5,000 characters: the record ends at the 4,096-byte buffer's end.
    ASSERT_EQ(Import("<a name=\"" + std::string(5000, 'n') + "\">x</a>"), NOERROR);
    const std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], Anchor(std::string(4084, 'n')));
    EXPECT_EQ(records[1], EmptyText());
}

TEST_F(LinkImportTest, EmptyLinksAreDroppedUnlessTheyNameAFile) {
    ASSERT_EQ(Import("<a href=\"page.html\"></a>"), NOERROR);
    EXPECT_TRUE(Records().empty());
    ASSERT_EQ(Import("<a href=\"x/$FILE/a.txt\"></a>"), NOERROR);
    EXPECT_FALSE(Records().empty());
    EXPECT_EQ(context_->link_open, 1u);
}

TEST_F(LinkImportTest, HashTopIsADocLinkToThisNote) {
    ASSERT_EQ(Import("<a href=\"#top\">Back</a>"), NOERROR);
    // The hotspot stays open around the content, which the walk imports.
    EXPECT_EQ(context_->link_open, 1u);
    EXPECT_EQ(context_->text_consumed, 0u);
    // The replica id of this database and this note's UNID.
    DBREPLICAINFO info = {};
    ASSERT_EQ(NSFDbReplicaInfoGet(db_, &info), NOERROR);
    EXPECT_EQ(Hex(NoteLink().File), Hex(info.ID));
    ORIGINATORID oid = {};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    EXPECT_EQ(Hex(NoteLink().NoteFile), Hex(oid.File));
    EXPECT_EQ(Hex(NoteLink().NoteNote), Hex(oid.Note));
    // The pop-up (in the hotspot and the link records) is the link text,
    // the anchor the name.
    EXPECT_GE(CountHolding("Back"), 2);
    EXPECT_GE(CountHolding("top"), 1);
    const std::vector<uint16_t> signatures = Signatures();
    ASSERT_FALSE(signatures.empty());
    EXPECT_EQ(signatures.front(), 0xDD);
    EXPECT_EQ(signatures.back(), 0xDE);
    // The event fields are cleared afterwards.
    for (char* slot : chunk_->event_slots) EXPECT_EQ(slot, nullptr);
}

TEST_F(LinkImportTest, UrlsTakeTheBasePath) {
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "/srv/pages/");
    struct Case {
        const char* href;
        const char* url;
    } cases[] = {
        {"page.html", "/srv/pages/page.html"},
        {"http://example.com/a", "http://example.com/a"},
        {"mailto:x@example.com", "mailto:x@example.com"},
        {"/other/page.html", "/srv/pages//other/page.html"},
        {"//host/x", "//host/x"},
        {"?query", "?query"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Import(std::string("<a href=\"") + c.href + "\">Go</a>"), NOERROR) << c.href;
        EXPECT_GE(CountHolding(std::string(c.url) + '\0'), 1) << c.href;
        if (std::strcmp(c.url, c.href) == 0) {
            EXPECT_EQ(CountHolding(std::string("/srv/pages/") + c.href), 0) << c.href;
        }
        EXPECT_EQ(context_->link_open, 1u) << c.href;
        EXPECT_EQ(Records().back(), EmptyText()) << c.href;
        // The content is left to the walk.
        EXPECT_EQ(CountHolding("Go"), 0) << c.href;
        EXPECT_EQ(context_->text_consumed, 0u) << c.href;
    }
    // A rooted address that already begins with the base path (the text
    // after its "/") stays as it is.
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "db.nsf/");
    ASSERT_EQ(Import("<a href=\"/DB.nsf/here.html\">Go</a>"), NOERROR);
    EXPECT_GE(CountHolding(std::string("/DB.nsf/here.html") + '\0'), 1);
    EXPECT_EQ(CountHolding("db.nsf//DB.nsf"), 0);
    // A "#" address never becomes a URL.
    ASSERT_EQ(Import("<a href=\"#x\">Go</a>"), NOERROR);
    EXPECT_EQ(CountHolding("db.nsf/"), 0);
}

// An address's query is read as libtidy reads it: a name after "&" that is
// also an entity's name, without ";", stays as written.
TEST_F(LinkImportTest, QueryNamesStayAsWritten) {
    struct Case {
        const char* href;
        const char* url;
    } cases[] = {
        {"http://e.com/x.php?a=1&lang=en", "http://e.com/x.php?a=1&lang=en"},
        {"http://e.com/x.php?id=3&sub=1&sup=2&prod=4&part=5&image=6&sum=7&real=8&pi=9&ne=0",
         "http://e.com/x.php?id=3&sub=1&sup=2&prod=4&part=5&image=6&sum=7&real=8&pi=9&ne=0"},
        {"http://e.com/x.php?a=1&amp;lang=en&#38;sub=2", "http://e.com/x.php?a=1&lang=en&sub=2"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Import(std::string("<a href=\"") + c.href + "\">Go</a>"), NOERROR) << c.href;
        EXPECT_GE(CountHolding(std::string(c.url) + '\0'), 1) << c.href;
        EXPECT_EQ(CountHolding("%E2"), 0) << c.href;
    }
}

TEST_F(LinkImportTest, ClipboardPrefixAndEditorPathsAreDropped) {
    ASSERT_EQ(Import("<a href=\"~clipbrd.ncfhttp://example.com/\">Go</a>"), NOERROR);
    EXPECT_GE(CountHolding("http://example.com/"), 1);
    EXPECT_EQ(CountHolding("clipbrd"), 0);
    static char options[] = "ZarnEditor=FCKeditor";
    context_->properties = options;
    ASSERT_EQ(Import("<a href=\"../../x/page.html\">Go</a>"), NOERROR);
    EXPECT_GE(CountHolding(std::string("/x/page.html") + '\0'), 1);
    EXPECT_EQ(CountHolding("../"), 0);
    context_->properties = nullptr;
}

TEST_F(LinkImportTest, TargetsFollowTheEmptyTextRun) {
    for (const std::string& target : {std::string("frame1"), std::string("top"), std::string(5000, 't')}) {
        ASSERT_EQ(Import("<a href=\"http://e.com/\" target=\"" + target + "\">Go</a>"), NOERROR);
        const std::vector<Bytes> records = Records();
        ASSERT_GE(records.size(), 2u);
        const std::string kept = target.substr(0, 4083);
        EXPECT_EQ(records.back(), Target(kept)) << target.size();
        EXPECT_EQ(records[records.size() - 2], EmptyText());
    }
}

TEST_F(LinkImportTest, LinkStyleText) {
    struct Case {
        const char* style;
        const char* text;
    } cases[] = {
        {"", "Blue +Underline"},
        {"color:red", "red +Underline"},
        {"font-size:13px", "Blue +Underline 10pt"},
        {"font-size:14px", "Blue +Underline 11pt"},
        {"font-size:12pt", "Blue +Underline 12pt"},
        // Other units set no size.
        {"font-size:1.5em", "Blue +Underline"},
        {"font-size:120%", "Blue +Underline"},
        {"text-decoration:none", "Blue -Underline -Strikethrough"},
        {"text-decoration:line-through", "Blue +Strikethrough"},
        {"text-decoration:underline line-through", "Blue +Underline +Strikethrough"},
        {"font-style:italic;font-weight:bold", "Blue +Underline +italic +bold"},
        {"font-style:normal;font-weight:lighter", "Blue +Underline -italic -bold"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Import(std::string("<a href=\"http://e.com/\" style=\"") + c.style + "\">Go</a>"), NOERROR);
        EXPECT_STREQ(context_->font_colour_name, c.text) << c.style;
    }
    ASSERT_EQ(Import("<a href=\"http://e.com/\" link=\"green\">Go</a>"), NOERROR);
    EXPECT_STREQ(context_->font_colour_name, "green +Underline");
}

TEST_F(LinkImportTest, LongLinkTextIsBoundedNotWrapped) {
    // 70,000 bytes: a 16-bit count would keep 4,464 of them. The pop-up
    // (the hotspot record's data) is cut at the bound.
    const std::string page = "<a href=\"#a\">" + std::string(70000, 'x') + "</a>";
    ASSERT_EQ(Import(page), NOERROR);
    size_t popup = 0;
    for (const Bytes& record : Records())
        if (Signature(record) == 0xFFAD) popup = std::max<size_t>(popup, std::count(record.begin(), record.end(), 'x'));
    EXPECT_EQ(popup, LINK_TEXT_MAX);
    // The text shown is whole.
    ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", page), 0);
    size_t shown = 0;
    for (const Bytes& r : StoredSplit(importcheck::StoredRecords(note_, "Page")))
        if (StoredWord(r, 0) == 0xFF85) shown += std::count(r.begin() + 8, r.end(), 'x');
    EXPECT_EQ(shown, 70000u);
}

TEST_F(LinkImportTest, NonAsciiTextsAreStoredAsPlatformText) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e";
    const std::string name = "Z\xC3\xBCrich";
    ASSERT_EQ(Import("<a href=\"#n\">" + text + "</a>"), NOERROR);
    EXPECT_GE(CountHolding(LmbcsFromUtf8(text)), 2);
    EXPECT_EQ(CountHolding(text), 0);
    ASSERT_EQ(Import("<a name=\"" + name + "\">x</a>"), NOERROR);
    EXPECT_EQ(Records().front(), Anchor(LmbcsFromUtf8(name)));
    ASSERT_EQ(Import("<a href=\"http://e.com/\" target=\"" + name + "\">x</a>"), NOERROR);
    EXPECT_EQ(Records().back(), Target(LmbcsFromUtf8(name)));
    context_->resolve_doclinks = 1;
    ASSERT_EQ(Import(std::string("<a title=\"") + name + "\" href=\"/__" + kReplica + ".nsf/" + kView + "/" + kNote +
                     "?OpenDocument\">x</a>"),
              NOERROR);
    EXPECT_GE(CountHolding(LmbcsFromUtf8(name)), 1);
    EXPECT_EQ(CountHolding(name), 0);
}

TEST_F(LinkImportTest, DocLinksFromReplicaPaths) {
    const std::string path = std::string("/__") + kReplica + ".nsf/" + kView + "/" + kNote + "?OpenDocument";
    // Without ResolveDoclinks=Yes: a URL hotspot.
    ASSERT_EQ(Import("<a href=\"" + path + "\">Doc</a>"), NOERROR);
    EXPECT_GE(CountHolding(path), 1);
    EXPECT_EQ(context_->link_open, 1u);

    context_->resolve_doclinks = 1;
    ASSERT_EQ(Import("<a href=\"" + path + "\">Doc</a>"), NOERROR);
    EXPECT_EQ(Hex(NoteLink().File), kReplica);
    EXPECT_EQ(Hex(NoteLink().ViewFile) + Hex(NoteLink().ViewNote), kView);
    EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), kNote);
    // The hotspot stays open around the content, which the walk imports.
    EXPECT_EQ(context_->link_open, 1u);
    EXPECT_EQ(context_->text_consumed, 0u);
    EXPECT_EQ(context_->skip_next_image, 0u);
    EXPECT_EQ(CountHolding("Doc"), 0);
    EXPECT_EQ(Signatures().back(), 0xDE);

    // An image as content: a bare doc link, the image left to the walk.
    ASSERT_EQ(Import("<a href=\"" + path + "\"><img src=\"i.gif\"></a>"), NOERROR);
    EXPECT_EQ(context_->text_consumed, 0u);
    EXPECT_EQ(context_->link_open, 0u);
    EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), kNote);
    EXPECT_EQ(CountHolding(std::string(1, '\xAE') + '\x02'), 0);
}

// A doc link passes over only an image of its own content; an image later
// in the page is imported.
TEST_F(LinkImportTest, DocLinksPassOverOnlyTheirOwnImage) {
    const std::string replicaPath = std::string("/__") + kReplica + ".nsf/" + kView + "/" + kNote + "?OpenDocument";
    const std::string notes = std::string("notes://Srv/") + kReplica + "/" + kView + "/" + kNote;
    struct Case {
        std::string link;
        bool skips;  // the link leaves the next image to be passed over
    } cases[] = {
        {"<a href=\"" + replicaPath + "\">Doc</a>", false},
        {"<a href=\"" + replicaPath + "\"><img src=\"icon.gif\"></a>", true},
        {"<a href=\"" + replicaPath + "\"></a>", false},
        {"<a href=\"" + notes + "\">Doc</a>", false},
        {"<a href=\"" + notes + "\"><b><img src=\"icon.gif\"></b></a>", true},
        {"<a href=\"" + notes + "\"></a>", false},
    };
    context_->resolve_doclinks = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(Import(c.link), NOERROR);
        EXPECT_EQ(context_->skip_next_image, c.skips ? 1u : 0u);
        // The whole page: the later image comes in, the link's own does not.
        const std::string page = "<p>" + c.link + " and <img src=\"later.gif\" alt=\"\"></p>";
        ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", page, "ResolveDoclinks=Yes"), 0);
        const Bytes stored = importcheck::StoredRecords(note_, "Page");
        const std::string text(stored.begin(), stored.end());
        EXPECT_NE(text.find("later.gif"), std::string::npos);
        EXPECT_EQ(text.find("icon.gif"), std::string::npos);
    }
}

TEST_F(LinkImportTest, DocLinkToTheDefaultViewFromZero) {
    const std::string view = MakeDefaultView();
    context_->resolve_doclinks = 1;
    // A path of this server, and a replica path behind a host name.
    for (const std::string& prefix :
         {std::string("/x.nsf/"), std::string("/__") + kReplica + ".nsf/",
          std::string("http://srv/__") + kReplica + ".nsf/"}) {
        std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "x.nsf");
        context_->default_view_unid[0] = 0;
        ASSERT_EQ(Import("<a href=\"" + prefix + "0/" + kNote + "?OpenDocument\">Doc</a>"), NOERROR) << prefix;
        EXPECT_EQ(Hex(NoteLink().ViewFile) + Hex(NoteLink().ViewNote), Lower(view))
            << prefix;
        EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), kNote) << prefix;
        EXPECT_EQ(context_->default_view_unid, view) << prefix;
    }
}

TEST_F(LinkImportTest, NotesAddressesAndBareDocLinks) {
    context_->resolve_doclinks = 1;
    // A view link: the view UNID as it stands, no note.
    ASSERT_EQ(Import(std::string("<a href=\"notes://Srv/") + kReplica + "/" + kView + "\"><img src=\"i.gif\"></a>"),
              NOERROR);
    EXPECT_EQ(Hex(NoteLink().File), kReplica);
    EXPECT_EQ(Hex(NoteLink().ViewFile) + Hex(NoteLink().ViewNote), kView);
    EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), std::string(32, '0'));
    // A bare doc link opens no hotspot, so the walk must not close one.
    EXPECT_EQ(context_->link_open, 0u);
    EXPECT_EQ(context_->skip_next_image, 1u);

    // With text: the hotspot is left open around the content, which the
    // walk imports in the link font; the link's end closes it.
    ASSERT_EQ(Import(std::string("<a href=\"notes://Srv/") + kReplica + "/" + kView + "/" + kNote + "\">Doc</a>"),
              NOERROR);
    EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), kNote);
    EXPECT_EQ(context_->link_open, 1u);
    EXPECT_EQ(context_->text_consumed, 0u);
    EXPECT_STREQ(context_->font_colour_name, "Blue +Underline");
    EXPECT_EQ(CountHolding("Doc"), 0);
    EXPECT_EQ(Signatures().back(), 0xDE);
}

TEST_F(LinkImportTest, DocLinkTextIsRemovedFromTheTree) {
    context_->resolve_doclinks = 1;
    static char doclinkText[] = "Link";
    context_->doclink_text = doclinkText;
    const std::string href = std::string("notes://Srv/") + kReplica + "/" + kView + "/" + kNote;
    ASSERT_EQ(Import("<a id=\"l\" href=\"" + href + "\"><span>link</span></a>"), NOERROR);
    EXPECT_EQ(ById("l")->content, nullptr);
    EXPECT_EQ(CountHolding("link"), 0);
    EXPECT_EQ(context_->text_consumed, 0u);
    ASSERT_EQ(Import("<a id=\"l\" href=\"" + href + "\">LINK</a>"), NOERROR);
    EXPECT_EQ(ById("l")->content, nullptr);
    // Other text stays the hotspot's.
    ASSERT_EQ(Import("<a id=\"l\" href=\"" + href + "\">Links</a>"), NOERROR);
    EXPECT_NE(ById("l")->content, nullptr);
    EXPECT_EQ(context_->link_open, 1u);
    context_->doclink_text = nullptr;
}

TEST_F(LinkImportTest, AttachmentsOfThisNote) {
    context_->auto_attach_files = 1;
    const std::string longName = std::string(36, 'r') + ".pdf";  // 40 characters
    const std::string umlaut = "\xC3\x9C" "ber.txt";
    Attach("report.pdf");
    Attach(longName);
    Attach(LmbcsFromUtf8(umlaut));
    struct Case {
        std::string name;
        std::string text;
        std::string label;
    } cases[] = {
        {"report.pdf", "report.pdf", "report.pdf"},
        {"report.pdf", "Quarterly figures", "Quarterly figures"},
        {longName, longName, longName.substr(0, 31)},
        {umlaut, umlaut, LmbcsFromUtf8(umlaut)},
    };
    for (const Case& c : cases) {
        const std::string href = "/links.nsf/0/" + unid_ + "/$File/" + c.name;
        ASSERT_EQ(Import("<a href=\"" + href + "\">" + c.text + "</a>"), NOERROR) << c.name;
        const std::vector<Bytes> records = Records();
        ASSERT_EQ(records.size(), 2u) << c.name;
        EXPECT_EQ(records[0], HotspotBracket()) << c.name;
        EXPECT_EQ(records[1], FileHotspot(LmbcsFromUtf8(c.name), c.label)) << c.name;
        EXPECT_EQ(context_->link_open, 1u) << c.name;
    }
    // An attachment the note lacks: a URL hotspot.
    ASSERT_EQ(Import("<a href=\"/links.nsf/0/" + unid_ + "/$File/missing.pdf\">x</a>"), NOERROR);
    EXPECT_GE(CountHolding("/links.nsf/0/" + unid_ + "/$File/missing.pdf"), 1);
    EXPECT_EQ(CountHolding(std::string(1, '\xA9') + '\xFF'), 0);
}

// The built-in attachment icon: GRAPHIC (version 2), IMAGEHEADER (GIF, 13 x
// 11, 139 bytes, one segment), IMAGESEGMENT (139 bytes in 140).
std::vector<Bytes> IconRecords() {
    Bytes graphic(32, 0);
    graphic[0] = 0x99;
    graphic[4] = 32;
    graphic[26] = 2;
    Bytes header(32, 0);
    header[0] = 0x7D;
    header[4] = 32;
    header[8] = 1;
    header[10] = 13;
    header[12] = 11;
    header[16] = 139;
    header[20] = 1;
    Bytes segment(12, 0);
    segment[0] = 0x7C;
    segment[4] = 152;
    segment[8] = 139;
    segment[10] = 140;
    segment.insert(segment.end(), ATTACHMENT_ICON, ATTACHMENT_ICON + ATTACHMENT_ICON_SIZE);
    segment.push_back(0);
    return {graphic, header, segment};
}

TEST_F(LinkImportTest, AttachmentIconIsA13By11Gif) {
    const std::string file = dir_.File("icon.gif");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(ATTACHMENT_ICON), ATTACHMENT_ICON_SIZE);
    int status = 0;
    const std::string description = RunCommand("file -b '" + file + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(description.find("GIF image data"), std::string::npos) << description;
    EXPECT_NE(description.find("13 x 11"), std::string::npos) << description;
    if (RunCommand("command -v identify").empty()) GTEST_SKIP() << "identify is missing";
    const std::string identified = RunCommand("identify -regard-warnings '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << identified;
    EXPECT_NE(identified.find("GIF 13x11"), std::string::npos) << identified;
}

TEST_F(LinkImportTest, AttachmentsThroughTheImageView) {
    context_->auto_attach_files = 1;
    std::snprintf(context_->image_view, sizeof context_->image_view, "%s", "$ZNIV");
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "links.nsf");
    const NOTEID image = MakeImageNote("k1", {"pic.gif"});
    const std::string href = "/links.nsf/$ZNIV/k1/$File/pic.gif";

    // Text only: the attachment is copied here and the built-in icon shown.
    ASSERT_EQ(Import("<a href=\"" + href + "\">Picture</a>"), NOERROR);
    std::vector<Bytes> want = {HotspotBracket(), FileHotspot("pic.gif", "pic.gif")};
    for (const Bytes& record : IconRecords()) want.push_back(record);
    EXPECT_EQ(Records(), want);
    EXPECT_EQ(context_->link_open, 1u);
    char name[256] = "pic.gif";
    EXPECT_TRUE(FileAttachmentExistsFromInternal(note_, name, FALSE));
    EXPECT_TRUE(NoteExists(image));
    EXPECT_EQ(session_.internal->open_view_collection, 0);

    // The standard view icon: nothing after the hotspot's records; the
    // second copy takes another name.
    ASSERT_EQ(Import("<a href=\"" + href + "\"><img src=\"/icons/vwicn005.gif\"></a>"), NOERROR);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(context_->attachment_icon_image, 1u);

    // A key that finds nothing and "$File" before the view name: the
    // hotspot names no stored attachment.
    for (const std::string& other : {std::string("/links.nsf/$ZNIV/nokey/$File/pic.gif"),
                                     std::string("/links.nsf/$File/pic.gif/$ZNIV/k1")}) {
        ASSERT_EQ(Import("<a href=\"" + other + "\">x</a>"), NOERROR) << other;
        const std::vector<Bytes> records = Records();
        ASSERT_GE(records.size(), 2u) << other;
        EXPECT_EQ(records[1], FileHotspot("", other.find("/$File/pic.gif/") != std::string::npos
                                                  ? "pic.gif/$ZNIV/k1"
                                                  : "pic.gif"))
            << other;
    }
}

// Only the view's attachment icon, in any case, is taken for the image
// note's picture: the link shows nothing more and the image import is told
// so; any other image, the rendering's small and large attachment icons
// too, clears the setting and the image note's icon follows the hotspot.
TEST_F(LinkImportTest, OnlyTheViewIconStandsForTheAttachmentsPicture) {
    context_->auto_attach_files = 1;
    context_->preserve_image_notes = 1;
    std::snprintf(context_->image_view, sizeof context_->image_view, "%s", "$ZNIV");
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "links.nsf");
    MakeImageNote("k1", {"pic.gif", "icon.gif"});
    const struct {
        const char* src;
        bool viewIcon;
    } cases[] = {
        {"/icons/vwicn005.gif", true},   {"/ICONS/VWICN005.GIF", true}, {"http://host/icons/vwicn005.gif?x", true},
        {"/icons/fileattsm.gif", false}, {"/icons/fileatt.gif", false}, {"a.gif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        context_->attachment_icon_image = c.viewIcon ? 0 : 1;
        ASSERT_EQ(Import(std::string("<a href=\"/links.nsf/$ZNIV/k1/$File/pic.gif\"><img src=\"") + c.src +
                         "\"></a>"),
                  NOERROR);
        EXPECT_EQ(context_->attachment_icon_image, c.viewIcon ? 1u : 0u);
        const std::vector<Bytes> records = Records();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0], HotspotBracket());
        std::vector<uint16_t> after;
        for (size_t i = 2; i < records.size(); ++i) after.push_back(Signature(records[i]));
        if (c.viewIcon) {
            EXPECT_TRUE(after.empty());
        } else {
            EXPECT_NE(std::find(after.begin(), after.end(), 0x7D), after.end()) << "the image note's icon";
        }
    }
    context_->attachment_icon_image = 0;
    context_->preserve_image_notes = 0;
}

TEST_F(LinkImportTest, ImageNotesAreDeletedUnlessPreserved) {
    context_->auto_attach_files = 1;
    std::snprintf(context_->image_view, sizeof context_->image_view, "%s", "$ZNIV");
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "links.nsf");
    const NOTEID kept = MakeImageNote("k1", {"pic.gif", "icon.gif"});
    context_->preserve_image_notes = 1;
    ASSERT_EQ(Import("<a href=\"/links.nsf/$ZNIV/k1/$File/pic.gif\"><img src=\"a.gif\"></a>"), NOERROR);
    EXPECT_TRUE(NoteExists(kept));
    context_->preserve_image_notes = 0;
    ASSERT_EQ(Import("<a href=\"/links.nsf/$ZNIV/k1/$File/pic.gif\"><img src=\"a.gif\"></a>"), NOERROR);
    EXPECT_FALSE(NoteExists(kept));
}

TEST_F(LinkImportTest, DocLinkShapesOnThisServer) {
    context_->resolve_doclinks = 1;
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "dir/x.nsf");
    const std::string zeros(32, '0');
    const std::string view = kView, note = kNote;
    struct Case {
        std::string rest;
        std::string view;
        std::string note;
    } cases[] = {
        {view + "/" + note + "?OpenDocument", view, note},
        {view + "/" + note + "!OpenDocument&x=1", view, note},
        {view + "?OpenView", view, zeros},
        {view + "/" + note, view, note},
        {view + "/" + note + "#part", view, note},
        {"page.html", zeros, zeros},
        {"", zeros, zeros},
    };
    DBREPLICAINFO info = {};
    ASSERT_EQ(NSFDbReplicaInfoGet(db_, &info), NOERROR);
    for (const Case& c : cases) {
        const std::string href = "/DIR/x.nsf/" + c.rest;
        ASSERT_EQ(Import("<a href=\"" + href + "\">Doc</a>"), NOERROR) << c.rest;
        EXPECT_EQ(Hex(NoteLink().File), Hex(info.ID)) << c.rest;
        EXPECT_EQ(Hex(NoteLink().ViewFile) + Hex(NoteLink().ViewNote), c.view) << c.rest;
        EXPECT_EQ(Hex(NoteLink().NoteFile) + Hex(NoteLink().NoteNote), c.note) << c.rest;
        // A doc link with text: open around the content.
        EXPECT_EQ(context_->link_open, 1u) << c.rest;
    }
    // Addresses that name a file are left to the attachment forms.
    ASSERT_EQ(Import("<a href=\"/DIR/x.nsf/" + view + "/$FILE/a.txt\">a</a>"), NOERROR);
    EXPECT_EQ(context_->link_open, 1u);
}

TEST_F(LinkImportTest, NotesAddressesWithoutResolvingAreUrls) {
    const std::string href = std::string("notes://Srv/") + kReplica + "/" + kView;
    ASSERT_EQ(Import("<a href=\"" + href + "\">Doc</a>"), NOERROR);
    EXPECT_GE(CountHolding(href), 1);
    EXPECT_EQ(context_->link_open, 1u);
    EXPECT_EQ(context_->skip_next_image, 0u);
}

TEST_F(LinkImportTest, NamedAnchorBeforeALink) {
    ASSERT_EQ(Import("<a name=\"here\" href=\"http://e.com/\">Go</a>"), NOERROR);
    const std::vector<Bytes> records = Records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0], Anchor("here"));
    EXPECT_EQ(records[1], EmptyText());
    EXPECT_EQ(Signature(records[2]), 0xDD);
    EXPECT_EQ(context_->skip_children, 0u);
    EXPECT_EQ(context_->link_open, 1u);
}

// The URL hotspots' addresses, in order: the data of each hotspot record
// (0xFFAD, type 11) up to its zero byte, leaving out doc-link hotspots (a
// BEGIN of the doc link 0xFF92 follows theirs).
std::vector<std::string> HotspotUrls(const std::vector<Bytes>& records) {
    std::vector<std::string> urls;
    for (size_t i = 0; i < records.size(); ++i) {
        const Bytes& record = records[i];
        if (record.size() < 16 || Signature(record) != 0xFFAD || (record[4] | record[5] << 8) != 11) continue;
        if (i + 1 < records.size() && records[i + 1] == Bytes{0xDD, 6, 0, 0, 0x92, 0xFF}) continue;
        const size_t length = record[12] | record[13] << 8;
        if (16 + length > record.size()) continue;
        const std::string data(record.begin() + 16, record.begin() + 16 + length);
        urls.push_back(data.substr(0, data.find('\0')));
    }
    return urls;
}

TEST_F(LinkImportTest, UrlsAgreeWithPythonsHtmlParser) {
    const std::string base = "/srv/site/";
    const std::string page =
        "<html><head><title>News</title></head><body>\n"
        "<div class=\"nav\"><a href=\"index.html\">Home</a> | <a href=\"news/2024.html\"><b>News</b></a> |\n"
        "<a href=\"/srv/site/about.html\">About</a> | <a href=\"/elsewhere/x.html\">Elsewhere</a></div>\n"
        "<p>Read <a href=\"https://example.org/a?b=1&amp;c=2\" title=\"Example\">the report</a> or write to\n"
        "<a href=\"mailto:news@example.org\">us</a>. <a name=\"mark\"></a><a href=\"#mark\">Back</a>\n"
        "<a href=\"//cdn.example.org/lib.js\">lib</a> <a href=\"?page=2\">next</a> <a href=\"page3.html\"></a>\n"
        "<a href=\"../up.html\"><img src=\"up.gif\" alt=\"up\"></a> <a href=\"8ball.html\">8</a></p>\n"
        "<table><tr><td><a href=\"cell.html\" target=\"_blank\">In a cell</a></td></tr></table>\n"
        "</body></html>\n";
    const std::string file = dir_.File("page.html");
    std::ofstream(file, std::ios::binary) << page;
    int status = 0;
    const std::string listed = RunCommand(std::string("python3 '") + DOVRA_SOURCE_DIR +
                                              "/tests/htmlimport/link_hrefs_check.py' '" + file + "' '" + base + "'",
                                          &status);
    ASSERT_EQ(status, 0) << listed;
    std::vector<std::string> want;
    for (size_t at = 0, end; at < listed.size(); at = end + 1) {
        end = listed.find('\n', at);
        if (end == std::string::npos) end = listed.size();
        if (end > at) want.push_back(listed.substr(at, end - at));
    }
    ASSERT_GE(want.size(), 10u) << listed;

    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", base.c_str());
    Parse(page);
    ResetState();
    for (html_node* element : Elements("a")) {
        ASSERT_EQ(ImportHTMLHotspot(state_.get(), context_.get(), element, 0), NOERROR);
        // As the walk does after the element's content.
        if (context_->link_open) {
            ASSERT_EQ(GenerateLinkEnd(state_.get(), 0xAE), NOERROR);
        }
        context_->link_open = context_->text_consumed = context_->skip_children = 0;
    }
    EXPECT_EQ(HotspotUrls(Records()), want);
}

// Whole pages: each link's hotspot holds exactly the text (and pictures) a
// browser shows as the link, in their places, and nothing else.
TEST_F(LinkImportTest, HotspotsHoldTheShownTextOfTheLink) {
    const std::string doc = std::string("/__") + kReplica + ".nsf/" + kView + "/" + kNote + "?OpenDocument";
    const std::string notes = std::string("notes://Srv/") + kReplica + "/" + kView + "/" + kNote;
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> reading;
    } cases[] = {
        {"URL link with bold text", "<p>Click <a href=\"http://h/x\">here <b>now</b></a> then</p>",
         {"Click [here now] then"}},
        {"doc link path with bold text", "<p><a href=\"" + doc + "\">Click <b>here</b> now</a> after</p>",
         {"[Click here now] after"}},
        {"notes address with bold text", "<p><a href=\"" + notes + "\">Click <b>here</b> now</a> after</p>",
         {"[Click here now] after"}},
        {"anchor link: comment and script hidden, picture in place",
         "<p><a href=\"#top\">Go <!-- hidden --><script>var x=1;</script><b>up</b> <img src=\"up.gif\"> here</a>"
         " end</p>",
         {"[Go up <img> here] end"}},
        {"URL link with a picture between texts", "<p><a href=\"http://h/i\">a <img src=\"i.gif\"> b</a> c</p>",
         {"[a <img> b] c"}},
        {"blocks inside a link (HTML5)",
         "<!DOCTYPE html><html><body><a href=\"http://h/c\"><div>card <b>title</b></div><p>desc</p></a>"
         "<p>after</p></body></html>",
         {"[card title]", "[desc]", "after"}},
        {"block inside a link, repaired as HTML 4",
         "<html><body><a href=\"http://h/c\"><div>card <i>title</i></div></a><p>after</p></body></html>",
         {"[card title]", "after"}},
        {"block inside a link inside a paragraph",
         "<html><body><p>see <a href=\"http://h/c\"><div>card</div></a></p><p>after</p></body></html>",
         {"see ", "[card]", "after"}},
        {"named anchor and empty address", "<p><a name=\"n\">named</a> and <a href=\"\">empty</a></p>",
         {"#nnamed and empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = c.page.find("<html>") != std::string::npos
                                     ? c.page
                                     : "<html><body>" + c.page + "</body></html>";
        ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", page, "ResolveDoclinks=Yes"), 0);
        const std::vector<std::string> reading = Reading(StoredSplit(importcheck::StoredRecords(note_, "Page")));
        EXPECT_EQ(reading, c.reading) << "read:\n" << Lines(reading) << page;
    }
}

// The URL hotspots' addresses in stored records: the data of each hotspot
// record (0xFFAD, type 11, its data length at 10 and data at 12) up to its
// zero byte.
std::vector<std::string> StoredHotspotUrls(const std::vector<Bytes>& records) {
    std::vector<std::string> urls;
    for (const Bytes& record : records) {
        if (record.size() < 12 || StoredWord(record, 0) != 0xFFAD || StoredWord(record, 4) != 11) continue;
        const size_t length = StoredWord(record, 10);
        if (12 + length > record.size()) continue;
        const std::string data(record.begin() + 12, record.begin() + 12 + length);
        urls.push_back(data.substr(0, data.find('\0')));
    }
    return urls;
}

// The frame targets of the target records (0xFFF2), in order.
std::vector<std::string> Targets(const std::vector<Bytes>& records) {
    std::vector<std::string> targets;
    for (const Bytes& record : records)
        if (record.size() >= 12 && StoredWord(record, 0) == 0xFFF2 && 12u + StoredWord(record, 4) <= record.size())
            targets.emplace_back(record.begin() + 12, record.begin() + 12 + StoredWord(record, 4));
    return targets;
}

// A link with attributes around blocks, as spam mails have them: one, two,
// three and more attributes (the name and id stay the element's own).
const char* const kLinkAroundBlocks[] = {
    "href=\"http://example.org/\"",
    "href=\"http://example.org/\" target=\"_blank\"",
    "href=\"http://example.org/\" target=\"_blank\" title=\"t\"",
    "class=\"c\" href=\"http://example.org/\" rel=\"nofollow\" target=\"_blank\" title=\"t\" data-x=\"1\"",
};

// The page of such a link: with the HTML5 document type both blocks stay in
// the link, and each is a hotspot of its own; without it libtidy's HTML 4
// repair leaves only the division in it.
std::string LinkAroundBlocksPage(const char* attributes, bool html5) {
    return std::string(html5 ? "<!DOCTYPE html>" : "") + "<html><body><a " + attributes +
           "><div>block one</div><p>para two</p></a></body></html>";
}

// What the item then holds: the text as read, each hotspot with the link's
// address and target.
void ExpectLinkAroundBlocks(const std::vector<Bytes>& records, const char* attributes, bool html5) {
    const std::vector<std::string> reading = Reading(records);
    EXPECT_EQ(reading, (html5 ? std::vector<std::string>{"[block one]", "[para two]"}
                              : std::vector<std::string>{"[block one]", "para two"}))
        << "read:\n" << Lines(reading);
    const size_t hotspots = html5 ? 2 : 1;
    EXPECT_EQ(StoredHotspotUrls(records), std::vector<std::string>(hotspots, "http://example.org/"));
    const bool targeted = std::strstr(attributes, "target=") != nullptr;
    EXPECT_EQ(Targets(records), std::vector<std::string>(targeted ? hotspots : 0, "_blank"));
}

TEST_F(LinkImportTest, LinksWithAttributesAroundBlocks) {
    for (const bool html5 : {false, true}) {
        for (const char* attributes : kLinkAroundBlocks) {
            SCOPED_TRACE(std::string(attributes) + (html5 ? " (HTML5)" : ""));
            ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", LinkAroundBlocksPage(attributes, html5)), 0);
            ExpectLinkAroundBlocks(StoredSplit(importcheck::StoredRecords(note_, "Page")), attributes, html5);
        }
    }
}

// A named anchor or an empty address makes no hotspot, and its text does
// not look like a link: no underline, no colour.
TEST_F(LinkImportTest, TextOfAnAddresslessLinkIsPlain) {
    for (const std::string& link : {std::string("<a name=\"n\">plain</a>"), std::string("<a href=\"\">plain</a>"),
                                    std::string("<a href>plain</a>"), std::string("<a id=\"i\"><b>plain</b></a>")}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", "<html><body><p>" + link + "</p></body></html>"),
                  0);
        int texts = 0;
        for (const Bytes& r : StoredSplit(importcheck::StoredRecords(note_, "Page"))) {
            const uint16_t signature = StoredWord(r, 0);
            EXPECT_NE(signature, 0x08D2) << "a colour record";
            EXPECT_NE(signature, 0xFFAD) << "a hotspot";
            if (signature != 0xFF85 || std::string(r.begin() + 8, r.end()).find("plain") == std::string::npos)
                continue;
            ++texts;
            EXPECT_EQ(r[5] & 0x04, 0) << "underlined";
            EXPECT_EQ(r[6], 0) << "coloured";
        }
        EXPECT_EQ(texts, 1);
    }
}

// The same links in the HTML part of a mail, connected as the gateway
// connects an incoming mail's Body.
class MailLinkTest : public MimeMessageFixture {};

TEST_F(MailLinkTest, LinksWithAttributesAroundBlocksInAMail) {
    int number = 0;
    for (const bool html5 : {false, true}) {
        for (const char* attributes : kLinkAroundBlocks) {
            SCOPED_TRACE(std::string(attributes) + (html5 ? " (HTML5)" : ""));
            FreshNote();
            const std::string message =
                "From: a@example.org\nTo: b@example.org\nSubject: offer\nMIME-Version: 1.0\n"
                "Content-Type: text/html; charset=utf-8\n\n" +
                LinkAroundBlocksPage(attributes, html5) + "\n";
            StoreMessage(message, "mail" + std::to_string(number++));
            ASSERT_EQ(Connect(), NOERROR);
            EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
            ExpectLinkAroundBlocks(StoredSplit(importcheck::StoredRecords(note_, "Body")), attributes, html5);
        }
    }
}

}  // namespace
