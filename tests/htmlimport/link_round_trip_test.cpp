// Links, named anchors, doc links and attachment hotspots stored in an item,
// rendered and imported back into a new item of the same saved note (doc
// links resolved, the rendered database as the base path): each comes back
// as the same kind of link to the same place. What the two items hold is
// read from their stored records, as facts compared in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "engine/chunk.h"
#include "render/generation_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/image_resource_note.h"
#include "tests/support/import_check.h"
#include "tests/support/link_render_records.h"
#include "tests/support/percent_text.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/uconv_text.h"
#include "tests/support/validation_bodies.h"

namespace {

using cdbytes::Bytes;

// Little-endian read. An offset whose two bytes do not both lie inside the buffer gives 0 instead
// of reading past the end, so code that reads fields from a short record sees zeros. The bytes 85
// FF read as 0xFF85.
uint16_t Word(const Bytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
// Low word first, and again 0 when the four bytes do not fit. Split relies on this: a long header
// cut off before its length reads as length 0 and ends the split.
uint32_t Dword(const Bytes& b, size_t at) { return at + 4 <= b.size() ? Word(b, at) | Word(b, at + 2) << 16 : 0; }

// The NUL-ended text at the offset (or to the end).
std::string TextAt(const Bytes& b, size_t at, size_t length = std::string::npos) {
    std::string out;
    for (size_t i = at; i < b.size() && out.size() < length; ++i) {
        // A NUL ends the text even if the given length goes on. Attachment hotspot data with two
        // names parted by a NUL therefore yields just the first one.
        if (b[i] == 0) break;
        out += static_cast<char>(b[i]);
    }
    return out;
}

std::string Hex(const Bytes& b, size_t at, size_t length) {
    std::string out;
    char two[3];
    // Stops at the end of the record, so a truncated one gives fewer digits than asked for and
    // compares unequal to a full set of ids.
    for (size_t i = at; i < at + length && i < b.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", b[i]);
        out += two;
    }
    return out;
}

// Stored records one after the other: word, long and byte headers.
std::vector<Bytes> Split(const Bytes& stored) {
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 2 <= stored.size()) {
        const uint16_t signature = Word(stored, at);
        // The high byte of the signature tells where the length is. FF means a word at offset 2,
        // 00 means a long at offset 2, and anything else is the length itself: 0x02AE is a record
        // of 2 bytes.
        size_t length = signature >> 8;
        if ((signature & 0xFF00) == 0xFF00) length = Word(stored, at + 2);
        else if ((signature & 0xFF00) == 0) length = Dword(stored, at + 2);
        // A length under 2 would keep the loop from moving on properly, and one past the end would
        // copy foreign bytes. Either ends the split, and the records found so far are returned.
        if (length < 2 || at + length > stored.size()) break;
        out.emplace_back(stored.begin() + at, stored.begin() + at + length);
        // Records start at even offsets, so an odd length is followed by a pad byte: a record of
        // 19 bytes moves the offset by 20. The pad byte is not part of the copied record.
        at += (length + 1) & ~size_t(1);
    }
    return out;
}

// Percent escapes decoded, as the rendering writes blanks and non-ASCII
// bytes.
std::string Unquote(const std::string& text) { return PercentDecoded(text); }

// Whole signature words as Word(record, 0) returns them. The 0xFF.. ones have a word length, while
// kGraphic with its high byte 00 has a long length, so its fields start two bytes later.
const uint16_t kTextSig = 0xFF85, kHotspot = 0xFFA9, kV4Hotspot = 0xFFAD, kLinkExport = 0xFF92,
               kLinkIndex = 0xFF91, kLinkData = 0xFFF6, kAnchor = 0xFFCB, kGraphic = 0x0099;

// What links the records hold, in order: "url U | T", "doclink IDS | T",
// "file NAME", "anchor NAME", "broken" (a $Links index out of the table).
// links: the note's $Links entries (40 bytes each).
std::vector<std::string> Facts(const std::vector<Bytes>& records, const std::vector<Bytes>& links, bool imported) {
    std::vector<std::string> facts;
    // True between a hotspot's begin and end records. In that span targets and text are gathered
    // and turned into one fact at the end record; outside it, text is ignored and a doc link
    // record makes a fact at once.
    bool open = false;
    uint16_t type = 0;
    std::string url, doc, text, file;
    // Replaces an index by the 40 bytes it stands for, so a link stored by index and the same link
    // stored inline give equal facts. An index past the table, such as 1 in a table of one entry,
    // gives "broken".
    auto docOf = [&](uint16_t index) {
        return index < links.size() ? Hex(links[index], 0, 40) : std::string("broken");
    };
    // A doc link outside a hotspot has no text of its own. It keeps the separator with nothing
    // after it, so it differs from a hotspot to the same place that does have text.
    auto bare = [&](const std::string& ids) {
        facts.push_back(ids == "broken" ? ids : "doclink " + ids + " | ");
    };
    for (const Bytes& r : records) {
        const uint16_t signature = Word(r, 0);
        if (signature == kHotspot || signature == kV4Hotspot) {
            open = true;
            type = Word(r, 4);
            // The length of the data that follows the 12-byte fixed part of the begin record.
            const uint16_t length = Word(r, 10);
            // A first value for the address, taken from the hotspot's own data. A link data record
            // of kind 1 further on replaces it.
            url = TextAt(r, 12, length);
            file = type == 4 ? url : "";
            // Without this reset a hotspot lacking a doc link or text would inherit those of the
            // one before it.
            doc.clear();
            text.clear();
        } else if (signature == kLinkExport) {
            if (open) doc = Hex(r, 4, 40);
            else bare(Hex(r, 4, 40));
        } else if (signature == kLinkIndex) {
            if (open) doc = docOf(Word(r, 4));
            else bare(docOf(Word(r, 4)));
        } else if (signature == kLinkData && open) {
            const uint32_t flags = Dword(r, 4);
            const uint16_t kind = Word(r, 8);
            // The payload follows the 28-byte fixed part and two runs of variable size, whose
            // lengths are the words at 14 and 16. Reading at 28 directly would be right only when
            // both runs are empty.
            const size_t runs = 28 + Word(r, 14) + Word(r, 16);
            // For kind 1 the payload is the address, with its length in the word at 12. For kind 2
            // it is a doc link, where flag 2 chooses between the 40 bytes of ids inline and an
            // index into $Links.
            if (kind == 1) url = TextAt(r, runs, Word(r, 12));
            else if (kind == 2) doc = flags & 2 ? Hex(r, runs, 40) : docOf(Word(r, runs));
        } else if (signature == kTextSig && open) {
            // Appended, not assigned: the import may split one link's text into several runs, for
            // example where the style changes, and the fact must be the same either way.
            text += TextAt(r, 8, r.size() - 8);
        } else if (signature == kAnchor) {
            facts.push_back("anchor " + TextAt(r, 10, Word(r, 4)));
        } else if ((signature == 0x02AE || signature == 0x02AA) && open) {
            // Closing the hotspot emits at most one fact. The attachment type wins over a doc link
            // and a doc link over an address; a hotspot with none of these leaves no fact. End
            // records met while nothing is open are skipped.
            open = false;
            if (type == 4) facts.push_back("file " + file);
            else if (doc == "broken") facts.push_back(doc);
            else if (!doc.empty()) facts.push_back("doclink " + doc + " | " + text);
            else if (!url.empty()) {
                std::string u = imported ? Unquote(url) : url;
                // Backslashes are turned around on the original side alone, so one that survives
                // into the imported link still shows up as a difference.
                if (!imported)
                    for (char& c : u)
                        if (c == '\\') c = '/';
                facts.push_back("url " + u + " | " + text);
            }
        }
    }
    return facts;
}

size_t Count(const std::vector<Bytes>& records, uint16_t signature) {
    size_t n = 0;
    for (const Bytes& r : records)
        if (Word(r, 0) == signature) ++n;
    return n;
}

std::string Joined(const std::vector<std::string>& facts) {
    std::string out;
    for (const std::string& f : facts) out += f + "\n";
    return out;
}

const char kImportProperties[] = "ResolveDoclinks=Yes ResolveLocalResources=Yes BasePathname=test.nsf";

class LinkRoundTrip : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        // $Links entry 0: a view of another database.
        const Bytes link = linkbytes::NoteLink(validationbodies::kLinkReplica, validationbodies::kLinkView);
        // Kept in step with the $Links item appended below: Facts looks indexes up here, while the
        // rendering works from the note.
        links_.push_back(link);
        Bytes value;
        // The item's value is a word 1 followed by the single 40-byte entry.
        cdbytes::PutWord(value, 1);
        value.insert(value.end(), link.begin(), link.end());
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, 0x0004, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        // Names of 5 and 40 characters, the two that the attachment hotspot cases refer to.
        for (const std::string& name : {std::string("a.txt"), std::string(36, 'n') + ".txt"}) {
            const std::string path = dir_.File("source");
            // The stream is a temporary, closed at the end of this statement, so the contents are
            // on disk before the file is attached. The same path is written anew for the second
            // name.
            std::ofstream(path, std::ios::binary) << "contents of " << name;
            ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR);
        }
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    }

    // The body stored and rendered with the options, then imported back into
    // "Imported": its records; the page in *page.
    std::vector<Bytes> RoundTrip(const std::vector<Bytes>& records, const std::string& options, std::string* page) {
        StoreBody(records, "Everything");
        // EXPECT and not ASSERT here and below, because ASSERT returns without a value and cannot
        // be used in a function that returns one. After a failure the round trip goes on and the
        // caller's comparison still reports.
        EXPECT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        *page = Rendered("HTML", options);
        EXPECT_EQ(importcheck::ImportPage(session_, note_, "Imported", *page, kImportProperties), 0);
        return Split(importcheck::StoredRecords(note_, "Imported"));
    }

    // The table that link indexes are resolved against. It has one entry after SetUp, so index 0
    // resolves and a higher one counts as broken.
    std::vector<Bytes> links_;
};

// One body to send through the round trip and how far its facts may differ afterwards. The name
// and options are plain pointers that are not copied, so they must outlive the case; the tests use
// string literals.
struct link_case {
    const char* name;
    std::vector<Bytes> records;
    const char* options;
    // Facts of the original that come back otherwise: "" (the same), or
    // "url" (a URL hotspot to any address: broken links).
    std::vector<std::string> otherwise;
    // Imported facts that may come besides: a link's id as an anchor.
    std::vector<std::string> besides;
    size_t icons = 0;  // graphics imported: link icons of broken links

    link_case(const char* n, std::vector<Bytes> r, const char* o, std::vector<std::string> other = {},
              std::vector<std::string> extra = {}, size_t i = 0)
        : name(n), records(std::move(r)), options(o), otherwise(std::move(other)), besides(std::move(extra)),
          icons(i) {}
};

// Takes the imported facts by value because the permitted extras are erased from them before the
// two lists are matched position by position.
void Compare(const std::vector<std::string>& original, std::vector<std::string> imported, const link_case& c,
             const std::string& page) {
    const std::vector<std::string>& otherwise = c.otherwise;
    EXPECT_FALSE(original.empty()) << "no link in the original";
    for (const std::string& extra : c.besides) {
        // Removes one occurrence per listed extra and accepts its absence. A second occurrence
        // stays and makes the sizes differ.
        const auto found = std::find(imported.begin(), imported.end(), extra);
        if (found != imported.end()) imported.erase(found);
    }
    // Must stop here on a mismatch, since the loop indexes both lists by the original's size. It
    // leaves this function but not the test, so the caller's next case still runs.
    ASSERT_EQ(original.size(), imported.size()) << "original:\n"
                                                << Joined(original) << "imported:\n"
                                                << Joined(imported) << page;
    for (size_t i = 0; i < original.size(); ++i) {
        // The list may be shorter than the facts: positions past its end are held to equality.
        const std::string allowed = i < otherwise.size() ? otherwise[i] : "";
        // A prefix test: "url" accepts any fact starting with it, whatever the address and text
        // are.
        if (!allowed.empty()) EXPECT_EQ(imported[i].compare(0, allowed.size(), allowed), 0) << imported[i] << page;
        else if (imported[i] != original[i] && imported[i].compare(0, 4, "url ") == 0 &&
                 original[i].compare(0, 4, "url ") == 0) {
            // The URL comes back as characters: the escapes the rendering
            // wrote are UTF-8, the original's text is the platform's.
            const size_t a = original[i].rfind(" | "), b = imported[i].rfind(" | ");
            EXPECT_EQ(imported[i].substr(b), original[i].substr(a)) << page;
            EXPECT_EQ(LmbcsDecodesTo(original[i].substr(4, a - 4), imported[i].substr(4, b - 4)), "ok") << page;
        } else {
            EXPECT_EQ(imported[i], original[i]) << page;
        }
    }
}

}  // namespace

TEST_F(LinkRoundTrip, UrlHotspotsAndAnchors) {
    const validationbodies::body& attributes =
        validationbodies::Named(validationbodies::kHotspots, "URL link with target and attributes");
    const validationbodies::body& linkData = validationbodies::Named(validationbodies::kHotspots, "URL in link data");
    // An anchor record built by hand: signature, total length, name length, a long of 0, then the
    // name at offset 10, which is where Facts reads it.
    Bytes anchor;
    cdbytes::PutWord(anchor, kAnchor);
    // The 10 fixed bytes plus the 9 characters of "place one". Both this and the next word must
    // change along with the name.
    cdbytes::PutWord(anchor, 10 + 9);
    cdbytes::PutWord(anchor, 9);
    cdbytes::PutDword(anchor, 0);
    for (char c : std::string("place one")) anchor.push_back(static_cast<uint8_t>(c));
    // The stored address is in LMBCS while the rendering escapes UTF-8, so this case goes through
    // the decoding comparison in Compare.
    const std::string url = LmbcsFromUtf8("http://h/caf\u00e9 cr\u00e8me");
    const std::vector<link_case> cases = {
        {"URL with target and attributes", attributes.records, "", {}, {"anchor l1"}},
        {"URL in link data", linkData.records, "", {}},
        {"backslashes and blanks",
         {cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, {'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 'a', '\\', 'b', ' ', 'c'}),
          cdbytes::Text("slanted"), cdbytes::HotspotEnd(0xAE)},
         "",
         {}},
        {"named anchor", {cdbytes::Text("before "), anchor, cdbytes::Text("after")}, "", {}},
        {"non-ASCII", {cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, Bytes(url.begin(), url.end())),
                       cdbytes::Text(LmbcsFromUtf8("caf\u00e9")), cdbytes::HotspotEnd(0xAE)}, "", {}},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page;
        const std::vector<Bytes> imported = RoundTrip(c.records, c.options, &page);
        Compare(Facts(c.records, links_, false), Facts(imported, links_, true), c, page);
    }
}

TEST_F(LinkRoundTrip, DocLinks) {
    using doclinkbytes::LinkIds;
    const validationbodies::body& docLinks =
        validationbodies::Named(validationbodies::kLayersLinks, "doc links");
    const validationbodies::body& hotspot = validationbodies::Named(validationbodies::kHotspots, "doc link");
    // Same replica and view as $Links entry 0, but with a note id as well, so the link points to a
    // document and not just to a view.
    LinkIds ids = {};
    for (int i = 0; i < 2; ++i) ids.replica[i] = validationbodies::kLinkReplica[i];
    for (int i = 0; i < 4; ++i) ids.view[i] = validationbodies::kLinkView[i];
    for (int i = 0; i < 4; ++i) ids.note[i] = validationbodies::kLinkNote[i];
    // The ids travel in a link data record between the hotspot's begin and end, instead of in a
    // doc link record. Facts reads them through its kind 2 branch.
    const std::vector<Bytes> typed = {cdbytes::HotspotBegin(0xFFAD, 11, 0), doclinkbytes::LinkData("", "", &ids, 0),
                                      cdbytes::Text("typed"), cdbytes::HotspotEnd(0xAE)};
    // A document of this database, in a view of it.
    DBREPLICAINFO info = {};
    // The link has to carry this database's own replica id to count as local, and that is known
    // only at run time.
    ASSERT_EQ(NSFDbReplicaInfoGet(db_, &info), NOERROR);
    ORIGINATORID oid = {};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    // The document's id is made of the File and Note halves of its originator id, in that order.
    const Bytes here = linkbytes::NoteLink({info.ID.Innards[0], info.ID.Innards[1]}, validationbodies::kLinkView,
                                           {oid.File.Innards[0], oid.File.Innards[1], oid.Note.Innards[0],
                                            oid.Note.Innards[1]});
    // The same link twice, once bare and once in a hotspot. The facts expected are "doclink IDS |
    // " and "doclink IDS | this one"; "see " and " and " lie outside a hotspot and leave no fact.
    const std::vector<Bytes> local = {cdbytes::Text("see "), linkbytes::DocLinkInline(here), cdbytes::Text(" and "),
                                      cdbytes::HotspotBegin(0xFFAD, 11, 0), linkbytes::DocLinkInline(here),
                                      cdbytes::Text("this one"), cdbytes::HotspotEnd(0xAE)};
    // The cases are built anew for each option string because a case carries its options. In the
    // second one the fourth link may come back as a URL and brings one icon; the first three must
    // match exactly.
    for (const char* options : {"", "DoclinksRelative=Yes"}) {
        const std::vector<link_case> cases = {
            {"doc links to this database", local, options},
            {"doc links by record and index", docLinks.records, options, {"", "", "", "url"}, {}, 1},
            {"doc link hotspot with text", hotspot.records, options, {}},
            {"link record of the note-link kind", typed, options, {}},
        };
        for (const link_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / " + options);
            std::string page;
            const std::vector<Bytes> imported = RoundTrip(c.records, c.options, &page);
            Compare(Facts(c.records, links_, false), Facts(imported, links_, true), c, page);
            // A doc link's icon is not imported.
            EXPECT_EQ(Count(imported, kGraphic), c.icons) << page;
        }
    }
}

namespace {

// The text inside each link of a rendered page that has an address, tags
// left out and pictures as "<img>", in order.
std::vector<std::string> RenderedLinkTexts(const std::string& page) {
    std::vector<std::string> texts;
    // Moves on by one character, not past the closing tag, so the search resumes inside the link
    // just read.
    for (size_t at = page.find("<a "); at != std::string::npos; at = page.find("<a ", at + 1)) {
        const size_t open = page.find('>', at);
        const size_t close = page.find("</a>", at);
        if (open == std::string::npos || close == std::string::npos) break;
        // An anchor that is merely a named place has no address and is not a link to compare.
        if (page.substr(at, open - at).find("href=") == std::string::npos) continue;
        std::string text;
        // No increment in the loop head: a character moves i by one, a tag moves it behind its
        // ">", and an unclosed tag moves it to the end of the link.
        for (size_t i = open + 1; i < close;) {
            if (page[i] != '<') {
                text += page[i++];
                continue;
            }
            const size_t end = page.find('>', i);
            // Just the tags are dropped. Script source that reached the page would stay in the
            // text and fail the comparison with the expected link texts.
            if (page.compare(i, 4, "<img") == 0) text += "<img>";
            i = end == std::string::npos ? close : end + 1;
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

// Pages imported and rendered back: each link of the page is a link around
// exactly the text a browser shows as it.
TEST_F(LinkRoundTrip, ImportedLinksRenderAroundTheirText) {
    const std::string notes = "notes://Srv/0123456789abcdef/00112233445566778899aabbccddeeff/"
                              "ffeeddccbbaa99887766554433221100";
    const struct {
        const char* name;
        std::string page;
        // One entry per rendered link, in page order. The HTML5 case expects two, because its
        // single link spans two blocks and is rendered as a link in each of them. "after" is in
        // none of the entries, so a link running on too far is noticed.
        std::vector<std::string> links;
    } cases[] = {
        {"URL link with bold text", "<html><body><p>Click <a href=\"http://h/x\">here <b>now</b></a> then</p>"
                                    "</body></html>",
         {"here now"}},
        {"doc link with bold text", "<html><body><p><a href=\"" + notes + "\">Click <b>here</b> now</a> after</p>"
                                    "</body></html>",
         {"Click here now"}},
        {"anchor link with a comment, a script and a picture",
         "<html><body><p><a href=\"#top\">Go <!-- hidden --><script>var x=1;</script><b>up</b> "
         "<img src=\"up.gif\"> here</a> end</p></body></html>",
         {"Go up <img> here"}},
        {"blocks inside a link (HTML5)",
         "<!DOCTYPE html><html><body><a href=\"http://h/c\"><div>card <b>title</b></div><p>desc</p></a>"
         "<p>after</p></body></html>",
         {"card title", "desc"}},
        {"block inside a link, repaired as HTML 4",
         "<html><body><a href=\"http://h/c\"><div>card <i>title</i></div></a><p>after</p></body></html>",
         {"card title"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", c.page, kImportProperties), 0);
        // The imported records become the body that is rendered next, which turns the trip around:
        // page to records to page.
        StoreBody(Split(importcheck::StoredRecords(note_, "Imported")), "Everything");
        const std::string rendered = Rendered("HTML", "");
        EXPECT_EQ(RenderedLinkTexts(rendered), c.links) << rendered;
    }
}

TEST_F(LinkRoundTrip, AttachmentHotspots) {
    const std::string longName = std::string(36, 'n') + ".txt";
    // The hotspot's data is the name twice with a NUL between, 40 + 1 + 40 = 81 bytes. Facts stops
    // at the NUL and yields "file" with the 40-character name.
    Bytes longData(longName.begin(), longName.end());
    longData.push_back(0);
    longData.insert(longData.end(), longName.begin(), longName.end());
    const std::vector<link_case> cases = {
        {"file", validationbodies::Named(validationbodies::kHotspots, "file").records, "", {}},
        {"a name of 40 characters and other text",
         {cdbytes::HotspotBegin(0xFFA9, 4, 0, longData), cdbytes::Text("the report"), cdbytes::HotspotEnd(0xAA)},
         "",
         {}},
        // Mail-client mode writes "(See attached file: 'a.txt')".
        {"mail-client text", validationbodies::Named(validationbodies::kHotspots, "file").records, "Ostrel=Yes", {}},
    };
    // File facts hold the name without the link's text, so "the report" or wording added by
    // mail-client mode does not affect the result.
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page;
        const std::vector<Bytes> imported = RoundTrip(c.records, c.options, &page);
        Compare(Facts(c.records, links_, false), Facts(imported, links_, true), c, page);
    }
}

// Stored pictures rendered in MIME mode (cid: sources) and imported with
// the message's images listed under the Content-IDs the rendering wrote:
// each comes back as the same image.
TEST_F(LinkRoundTrip, MimeImagesComeBackFromTheMessageParts) {
    const std::vector<Bytes> pictures = {imgbytes::Gif(8, 4, 60), imgbytes::Jpeg(0xC0, 20, 10, 300)};
    std::vector<Bytes> records;
    for (size_t i = 0; i < pictures.size(); ++i) {
        imgbytes::Header header;
        // 2 for the JPEG and 1 for the GIF. The imported headers are checked against the same
        // numbers at the end of the test.
        header.type = i == 1 ? 2 : 1;
        header.width = i == 1 ? 20 : 8;
        header.height = i == 1 ? 10 : 4;
        header.size = static_cast<uint32_t>(pictures[i].size());
        header.segments = 1;
        for (const Bytes& record : {cdbytes::Text("Picture " + std::to_string(i) + " "),
                                    imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader(header),
                                    imgbytes::CanonicalSegment(pictures[i])})
            records.push_back(record);
    }
    StoreBody(records, "Everything");
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    std::string page;
    {
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        unsigned long size = 0;
        char name[GENERATION_TEMP_NAME] = "";
        chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), const_cast<char*>(""), 0, nullptr, &size, 2,
                                   name, file, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(chunk_->last_error, 0);
        // The file position is at the end of what was written, so reading without this would give
        // an empty page.
        std::rewind(file);
        char block[8192];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) page.append(block, n);
        std::fclose(file);
    }
    // The Content-IDs in the page's order: one per picture, of its type.
    std::vector<std::string> ids;
    for (size_t at = page.find("src=\"cid:"); at != std::string::npos; at = page.find("src=\"cid:", at + 1)) {
        // 9 is the length of src="cid: including the quote; the id runs from there to the closing
        // quote.
        const size_t from = at + 9;
        ids.push_back(page.substr(from, page.find('"', from) - from));
    }
    // The ids are paired with the pictures by position below, so a differing count must end the
    // test here.
    ASSERT_EQ(ids.size(), pictures.size()) << page;
    // Taken before the target item exists and compared after the block has destroyed it, so a note
    // left open by the import shows as a higher count.
    int notes = PlatformTestOpenNoteCount();
    {
        TarvoRTItem target(session_);
        ASSERT_EQ(target.CreateBackend(note_, "Imported", 1), NOERROR);
        TarvoRTChunk* chunk = target.DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk, nullptr);
        mime_image_node* list = nullptr;
        // Runs backwards because nodes are pushed at the head: the JPEG goes in first, then the
        // GIF, and the list ends up in picture order. The test-then-decrement form ends correctly
        // at 0 with an unsigned index.
        for (size_t i = pictures.size(); i-- > 0;) {
            // The id's prefix carries the image type, which confirms that the ids found in the
            // page belong to the pictures in the same order.
            EXPECT_EQ(ids[i].compare(0, 3, i == 1 ? "_2_" : "_1_"), 0) << ids[i];
            auto* node = new mime_image_node();  // the chunk deletes it
            // The node gets its own copies of the data and the id, so pictures and ids remain
            // usable for the comparisons that follow.
            node->data = static_cast<BYTE*>(std::malloc(pictures[i].size()));
            std::memcpy(node->data, pictures[i].data(), pictures[i].size());
            node->length = static_cast<DWORD>(pictures[i].size());
            node->image_type = i == 1 ? MIME_IMAGE_JPEG : MIME_IMAGE_GIF;
            node->content_id = strdup(ids[i].c_str());
            node->next = list;
            list = node;
        }
        // Has to be in place before AppendHTML, which meets the cid: sources while importing the
        // page.
        chunk->internal->mime_images = list;
        EXPECT_EQ(chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                    const_cast<char*>(kImportProperties)),
                  NOERROR);
        // The chunk goes before the item is saved, and the save must precede reading the stored
        // records back.
        delete chunk;
        ASSERT_EQ(target.Save(), NOERROR);
    }
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    const std::vector<Bytes> imported = Split(importcheck::StoredRecords(note_, "Imported"));
    // Each picture's type and its segments' data joined.
    std::vector<std::pair<uint16_t, Bytes>> images;
    // A header record opens a new image with its type from offset 6. Segment records add their
    // data to the latest image, so the result does not depend on how many segments the import
    // wrote.
    for (const Bytes& r : imported) {
        if (Word(r, 0) == 0x007D) images.push_back({Word(r, 6), {}});
        // A segment with no header before it is ignored. The size check keeps r.size() - 10 from
        // wrapping around, and the minimum below limits the copy to bytes the record really has.
        if (Word(r, 0) == 0x007C && !images.empty() && r.size() >= 10)
            images.back().second.insert(images.back().second.end(), r.begin() + 10,
                                        r.begin() + 10 + std::min<size_t>(Word(r, 6), r.size() - 10));
    }
    ASSERT_EQ(images.size(), pictures.size()) << page;
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(images[i].first, i == 1 ? 2 : 1);
        EXPECT_EQ(images[i].second, pictures[i]) << i;
    }
}

// A reference to an image resource of the database comes back as a
// reference to the same resource.
TEST_F(LinkRoundTrip, ImageResourceReferences) {
    // The resource must exist in the database before the body naming it is rendered. The wrapper
    // ends the test if the helper fails fatally.
    ASSERT_NO_FATAL_FAILURE(StoreImageResource(db_, "logo.gif"));
    const std::vector<Bytes>& records =
        validationbodies::Named(validationbodies::kGraphics, "named image resource").records;
    // The names of the image resource references: link data of kind 3,
    // class 0x13; the name after the fixed part, the hints and the replica.
    auto references = [](const std::vector<Bytes>& list) {
        std::vector<std::string> names;
        for (const Bytes& r : list) {
            if (Word(r, 0) != kLinkData || Word(r, 8) != 3 || Word(r, 10) != 0x13) continue;
            // 28 fixed bytes, the two runs sized by the words at 14 and 16, then 8 bytes of
            // replica id come before the name.
            const size_t at = 28 + Word(r, 14) + Word(r, 16) + 8;
            // A name that would run past its record becomes "(short)", so a damaged record shows
            // up as a mismatch and is not read beyond its end.
            names.push_back(at + Word(r, 12) <= r.size() ? std::string(r.begin() + at, r.begin() + at + Word(r, 12))
                                                       : "(short)");
        }
        return names;
    };
    std::string page;
    const std::vector<Bytes> imported = RoundTrip(records, "", &page);
    EXPECT_EQ(references(imported), references(records)) << page;
    // Without this the comparison above would also pass if neither list held a reference at all.
    EXPECT_EQ(references(records), std::vector<std::string>{"logo.gif"});
}
