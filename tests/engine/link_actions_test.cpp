// Link answers and link rewrites inside a chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/link_actions.h"
#include "engine/process_chunk.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/property_bytes.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

// Ten words make one 40-byte note link: two for the replica id, four for the view's id and four
// for the note's. Each word repeats its own digit, so an answer shows which words it was built
// from and in what order.
const uint32_t kIds[10] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555,
                           0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA};
// A second set that shares no word with kIds, so a test can tell which link answered. The small
// values also show that each word is printed with its leading zeros, as in 000000A2.
const uint32_t kOtherIds[10] = {0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0xB4, 0xC1, 0xC2, 0xC3, 0xC4};

// The separator is added as a char because a "\0" literal would add nothing. No NUL follows the
// anchor: "Pop", "Hint" and "Anchor" give 3 + 1 + 4 + 1 + 6 = 15 bytes.
Bytes Texts(const std::string& popup, const std::string& hint, const std::string& anchor) {
    std::string all = popup + '\0' + hint + '\0' + anchor;
    return Bytes(all.begin(), all.end());
}

class LinkActionsTest : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        // The markers are globals that outlive a session, and rewrites read them. Left over from
        // an earlier test, they could make a rewrite take ids this test never set.
        std::memset(to_doclink, 0, sizeof to_doclink);
        std::memset(from_doclink, 0, sizeof from_doclink);
    }
    void TearDown() override {
        std::memset(to_doclink, 0, sizeof to_doclink);
        EditFixture::TearDown();
    }
    // The answer comes back in the session's text buffer, not as a return value. It is emptied
    // first, so "" means this call gave no answer and not that an old one is still there; the
    // status must be NOERROR either way.
    std::string Ask(WORD property) {
        session_->property_text[0] = '\0';
        EXPECT_EQ(ProcessChunk(chunk_, item_->note_handle, item_->item_name, LINK_ACTION_GET_LINK_PROPERTY, property,
                               0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr),
                  NOERROR);
        return session_->property_text;
    }
    // Goes the same way as Ask, but fills the first text argument, which Ask leaves null. The
    // status is returned for the test to judge, and the rewritten records are then read with
    // Output().
    WORD Rewrite(WORD action, WORD p1, const char* text1) {
        return ProcessChunk(chunk_, item_->note_handle, item_->item_name, action, p1, 0, 0, 0,
                            const_cast<char*>(text1), nullptr, 0, nullptr, nullptr);
    }
    void LinkTable(std::initializer_list<Bytes> links) {
        const Bytes table = pb::LinkTable(links);
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, 0x0004, table.data(), static_cast<DWORD>(table.size())),
                  NOERROR);
    }
};

TEST_F(LinkActionsTest, AnswersOfADocLink) {
    StoreBody({cdbytes::Text("a"), pb::DocLinkNote(pb::NoteLink(kIds), Texts("Pop", "Server", "Anchor")),
               cdbytes::Text("b")},
              "Everything");
    // Words are printed in pairs, the second before the first: words 0 and 1 give 22222222 and
    // then 11111111. The two longer ids are two such pairs each.
    EXPECT_EQ(Ask(PROPERTY_LINK_REPLICA_ID), "2222222211111111");
    EXPECT_EQ(Ask(PROPERTY_LINK_VIEW_UNID), "44444444333333336666666655555555");
    EXPECT_EQ(Ask(PROPERTY_LINK_NOTE_UNID), "8888888877777777AAAAAAAA99999999");
    EXPECT_EQ(Ask(PROPERTY_LINK_POPUP_TEXT), "Pop");
    EXPECT_EQ(Ask(PROPERTY_LINK_HINT_SERVER), "Server");
    EXPECT_EQ(Ask(PROPERTY_LINK_ANCHOR_TEXT), "Anchor");
}

TEST_F(LinkActionsTest, AnswersOfALinkDataRecord) {
    // Here the hint comes before the pop-up text, the reverse of the order in Texts, so the
    // answers must follow the kind of record.
    StoreBody({pb::LinkData(2, 2, 1, "hint", "pop", pb::NoteLink(kOtherIds), "anchor")}, "Everything");
    EXPECT_EQ(Ask(PROPERTY_LINK_REPLICA_ID), "000000A2000000A1");
    EXPECT_EQ(Ask(PROPERTY_LINK_HINT_SERVER), "hint");
    EXPECT_EQ(Ask(PROPERTY_LINK_POPUP_TEXT), "pop");
    EXPECT_EQ(Ask(PROPERTY_LINK_ANCHOR_TEXT), "anchor");
}

// An index into the note's link table; only a pop-up text gives an empty
// anchor.
TEST_F(LinkActionsTest, IndexIntoTheLinkTable) {
    // The index counts from zero: 1 picks kIds, the second entry. Counted from one, it would pick
    // kOtherIds and the replica id would differ.
    LinkTable({pb::NoteLink(kOtherIds), pb::NoteLink(kIds)});
    StoreBody({pb::DocLinkIndex(1, pb::Text("only"))}, "Everything");
    EXPECT_EQ(Ask(PROPERTY_LINK_REPLICA_ID), "2222222211111111");
    EXPECT_EQ(Ask(PROPERTY_LINK_ANCHOR_TEXT), "");
    EXPECT_EQ(Ask(PROPERTY_LINK_POPUP_TEXT), "only");
}

// A broken reference gives the message and no answer; a later link of the
// chunk still answers. A count that the value cannot hold is broken too.
TEST_F(LinkActionsTest, BrokenLinkTableReference) {
    Bytes table = pb::LinkTable({pb::NoteLink(kIds)});
    pb::PutWordAt(table, 0, 3);  // claims three entries, holds one
    ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, 0x0004, table.data(), static_cast<DWORD>(table.size())), NOERROR);
    // Index 2 is within the claimed count of three, so only a check against the value's real size
    // finds it broken. The second link carries its own ids, and they must be the answer.
    StoreBody({pb::DocLinkIndex(2, pb::Text("x")), pb::DocLinkNote(pb::NoteLink(kOtherIds), Texts("p", "h", "a"))},
              "Everything");
    MessageCapture capture;
    capture.Start();
    EXPECT_EQ(Ask(PROPERTY_LINK_REPLICA_ID), "000000A2000000A1");
    bool seen = false;
    // The message is looked for inside each captured text, so other words around it do no harm.
    for (const std::string& text : CapturedMessages()) seen |= text.find(kBrokenLinksMessage) != std::string::npos;
    EXPECT_TRUE(seen);
}

// LinkURL: of a URL hotspot or URL link-data record, cut to 4,095 bytes.
TEST_F(LinkActionsTest, LinkUrlIsCut) {
    const std::string url(5000, 'u');
    StoreBody({cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, Bytes(url.begin(), url.end())), cdbytes::Text("x")},
              "Everything");
    EXPECT_EQ(Ask(PROPERTY_LINK_URL).size(), 4095u);
    StoreBody({pb::LinkData(0, 1, 0, "h", "p", {}, "http://example.com/")}, "Everything");
    EXPECT_EQ(Ask(PROPERTY_LINK_URL), "http://example.com/");
}

// Lengths a link-data record claims past itself give no answer.
TEST_F(LinkActionsTest, ClaimedTextLengthsAreChecked) {
    Bytes record = pb::LinkData(2, 2, 1, "hint", "pop", pb::NoteLink(kIds), "anchor");
    // The claimed length of 4000 runs far past the record's end. Ask emptied the buffer
    // beforehand, so the empty answer shows that nothing was copied.
    pb::PutWordAt(record, 14, 4000);
    StoreBody({record}, "Everything");
    EXPECT_EQ(Ask(PROPERTY_LINK_HINT_SERVER), "");
}

// 2362: a 0xFF91 becomes a 0xFF92 with the ids of the markers, its BEGIN
// and END renamed.
TEST_F(LinkActionsTest, DocLinkRewrite) {
    LinkTable({pb::NoteLink(kIds)});
    StoreBody({cdbytes::Begin(0xFF91), pb::DocLinkIndex(0, Texts("Pop", "Hint", "Anchor")), cdbytes::Text("x"),
               cdbytes::End(0xFF91)},
              "Everything");
    // Sets by hand the state a built doc link leaves: the marker text here and the new ids in the
    // session's note_link. The ids must come from there, so the text passed to Rewrite plays no
    // part.
    std::memcpy(to_doclink, "YYY", 3);
    NOTELINK& made = session_->internal->note_link;
    std::memcpy(&made, pb::NoteLink(kOtherIds).data(), sizeof made);
    EXPECT_EQ(Rewrite(LINK_ACTION_SET_LINK_PROPERTIES, 2341, "ignored"), NOERROR);
    const std::vector<Record> out = Output();
    size_t links = 0;
    for (const Record& r : out) {
        EXPECT_NE(r.signature, 0xFF91);
        if (r.signature == SIG_CD_BEGIN || r.signature == SIG_CD_END) {
            // The word at offset 4 of a BEGIN or END names the record it encloses, so both must
            // change along with the link.
            EXPECT_EQ(Word(r, 4), 0xFF92);
        }
        if (r.signature != 0xFF92) continue;
        ++links;
        // 60 bytes: a 4-byte header, 40 bytes of ids, 13 letters, the two NULs between the texts
        // and one byte after the anchor.
        EXPECT_EQ(Word(r, 2), 46 + 3 + 4 + 6 + 1);
        EXPECT_EQ(Bytes(r.bytes.begin() + 4, r.bytes.begin() + 44), pb::NoteLink(kOtherIds));
        EXPECT_EQ(Bytes(r.bytes.begin() + 44, r.bytes.begin() + 44 + 15), Texts("Pop", "Hint", "Anchor"));
    }
    // Without this count the loop would also pass if no 0xFF92 had been written.
    EXPECT_EQ(links, 1u);
    ExpectStoredItemWalks();
}

// After a URL link has been built the markers name no ids, so the rewrite
// keeps the link's own ids rather than writing zeros.
TEST_F(LinkActionsTest, NoZeroIdsAfterAUrlLink) {
    StoreBody({pb::DocLinkNote(pb::NoteLink(kIds), Texts("p", "h", "a"))}, "Everything");
    chunk_process_state* built = new chunk_process_state();
    built->session = session_;
    built->sink.session = session_;
    // The links are built into an item of their own, so their records stay out of the item the
    // rewrite is tested on.
    TarvoRTItem* other = new TarvoRTItem(session_);
    built->sink.item = other;
    built->chunk = chunk_;
    // The slots hold heap copies because slot 0 is freed and replaced below. For a doc link they
    // are the replica id in 16 hex digits, then two ids of 32.
    chunk_->event_slots[0] = strdup("0123456789ABCDEF");
    chunk_->event_slots[1] = strdup("0123456789ABCDEF0123456789ABCDEF");
    chunk_->event_slots[2] = strdup("FEDCBA9876543210FEDCBA9876543210");
    EXPECT_EQ(GenerateLinkBeginFromEventData(nullptr, 0, built, 0, 0), NOERROR);
    EXPECT_EQ(to_doclink[0], 'Y');
    free(chunk_->event_slots[0]);
    chunk_->event_slots[0] = strdup("http://example.com");
    // Slot 0 now holds a URL, so this second build makes a URL link and the doc link ids from the
    // first must no longer count.
    EXPECT_EQ(GenerateLinkBeginFromEventData("x", 0, built, 0, 0), NOERROR);
    delete built;
    delete other;

    EXPECT_EQ(Rewrite(LINK_ACTION_SET_LINK_PROPERTIES, 2341, "http://example.com"), NOERROR);
    for (const Record& r : Output()) {
        if (r.signature != 0xFF92) continue;
        EXPECT_EQ(Bytes(r.bytes.begin() + 4, r.bytes.begin() + 44), pb::NoteLink(kIds));
    }
}

// 55: the URL of a URL hotspot and a URL link-data record is replaced,
// however long the new URL.
TEST_F(LinkActionsTest, UrlRewrite) {
    StoreBody({cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, pb::Text("http://old")), cdbytes::Text("x"),
               cdbytes::HotspotEnd(0xAE), pb::LinkData(0, 1, 0, "h", "p", {}, "http://old")},
              "Everything");
    // 23 + 6000 = 6023 bytes, well past the 4,095 at which the LinkURL answer is cut; a rewrite
    // must not share that limit.
    const std::string url = "http://new.example.com/" + std::string(6000, 'p');
    EXPECT_EQ(Rewrite(LINK_ACTION_SET_URL, 2341, url.c_str()), NOERROR);
    size_t seen = 0;
    for (const Record& r : Output()) {
        if (r.signature == 0xFFAD) {
            ++seen;
            // Both records keep the URL's length in the word at offset 12, but the text starts at
            // 16 in the hotspot and at 30 in the link-data record.
            EXPECT_EQ(Word(r, 12), url.size());
            EXPECT_EQ(std::string(r.bytes.begin() + 16, r.bytes.begin() + 16 + url.size()), url);
        } else if (r.signature == 0xFFF6) {
            ++seen;
            EXPECT_EQ(Word(r, 12), url.size());
            EXPECT_EQ(std::string(r.bytes.begin() + 30, r.bytes.begin() + 30 + url.size()), url);
        }
    }
    EXPECT_EQ(seen, 2u);
    ExpectStoredItemWalks();
}

}  // namespace
