/*
 * Drives the builders of doc links, URL links, pop-ups and hyperlinks to notes, and compares the
 * records they leave in the sink with stored sequences. Input reaches them by three routes: call
 * arguments, event slots on a chunk, and fields of the session and the item. Besides records, the
 * builders set global markers and texts and the session's note link, which several tests read
 * afterwards. Prepare therefore has to run between two builds in one test, and TearDown clears the
 * globals for the next test. Hyperlink tests patch note links into the stored records, because
 * those ids come from the test database at run time.
 */
#include "generation/link_builders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/database_access.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/keyed_documents.h"
#include "tests/support/link_records.h"
#include "tests/support/script_output.h"

namespace {

using Bytes = std::vector<BYTE>;

// Sixteen hexadecimal digits are a replica id; the view and note ids below take 32 each.
const char kReplica[] = "0123456789ABCDEF";
const char kView[] = "00112233445566778899AABBCCDDEEFF";
const char kNote[] = "FFEEDDCCBBAA99887766554433221100";

class LinkBuildersTest : public GenerationFixture {
protected:
    // The chunk must exist before Prepare runs, which stores it in the process state and walks its
    // slots. That is why SinkFixture::SetUp is called directly and Prepare only after the chunk is
    // made.
    void SetUp() override {
        SinkFixture::SetUp();
        chunk_ = new TarvoRTChunk(session_, item_);
        Prepare();
    }
    void TearDown() override {
        delete chunk_;
        // The handle belongs to the fixture's database and was only lent by UseDatabase, so it is
        // taken back before the base class tears down.
        item_->db_handle = NULLHANDLE;
        ResetMarkers();
        GlobalSuppressMessages = 0;
        GenerationFixture::TearDown();
    }
    // These are globals and outlive the fixture. The three pointers are dropped, not freed.
    static void ResetMarkers() {
        memset(to_doclink, 0, sizeof to_doclink);
        to_popup = to_hint = to_anchor = nullptr;
    }
    void Prepare() override {
        NewAction();
        ResetMarkers();
        process_->chunk = chunk_;
        UseTextTemplate();
        session_->internal->operation_properties = nullptr;
        // The slots hold copies made by Event. Setting each to null after freeing keeps a slot
        // from being freed twice and leaves unused slots empty for the next case.
        for (char*& slot : chunk_->event_slots) {
            free(slot);
            slot = nullptr;
        }
    }
    // Fills the slots from the first on with copies the chunk keeps until Prepare frees them.
    // Slots beyond the list are not touched, so a second Event without Prepare would mix old and
    // new values and lose the old copies. Entries past CHUNK_EVENT_SLOTS are ignored.
    void Event(WORD kind, std::vector<const char*> slots) {
        chunk_->event_data_kind = kind;
        for (size_t i = 0; i < slots.size() && i < CHUNK_EVENT_SLOTS; ++i)
            chunk_->event_slots[i] = slots[i] ? strdup(slots[i]) : nullptr;
    }
    void ExpectOutput(const char* fixture) { ExpectRecords(LinkRecords(fixture)); }
    void UseDatabase() {
        item_->db_handle = db_;
        item_->internal->borrowed = 1;
    }
    // The note link the hyperlink builders make for a note of db_: the
    // database's replica id, the session's current view, the note's UNID.
    Bytes NoteLinkOf(NOTEID id) {
        // Bytes 0 to 7 are the replica id, 8 to 23 the view, 24 to 31 the File half of the note's
        // id and 32 to 39 its Note half. The view is read from the session, so the result depends
        // on what note_link holds at the time of the call.
        Bytes link(40, 0);
        DBREPLICAINFO replica = {};
        EXPECT_EQ(NSFDbReplicaInfoGet(db_, &replica), NOERROR);
        ORIGINATORID oid = {};
        EXPECT_EQ(NSFDbGetNoteInfo(db_, id, &oid, nullptr, nullptr), NOERROR);
        memcpy(link.data(), &replica.ID, 8);
        memcpy(link.data() + 8, &session_->internal->note_link.ViewFile, 16);
        memcpy(link.data() + 24, &oid.File, 8);
        memcpy(link.data() + 32, &oid.Note, 8);
        return link;
    }

    // Created once for each test and kept across Prepare calls; only its slots are emptied in
    // between.
    TarvoRTChunk* chunk_ = nullptr;
};

struct EventCase {
    const char* fixture;
    WORD kind;
    std::vector<const char*> slots;
    const char* text;
    // True builds the complete link; false builds only its beginning, and only then is wrap passed
    // on.
    bool whole;
    DWORD wrap;
    const char* markers;  // to_doclink bytes 0-2
};

TEST_F(LinkBuildersTest, DocLinksFromEventData) {
    // The first slot decides the kind of link: a text with a dot, colon or slash becomes a URL,
    // and then the id slots are ignored and no marker is set. With the 31-digit view id only the
    // first marker is set, so taking ids stops at the first one that does not fit.
    const std::vector<EventCase> cases = {
        {"doclink_text", 3, {kReplica, kView, kNote, "Pop", "Hint", "top"}, "Go", true, 0, "YYY"},
        {"doclink_bare", 1, {kReplica, kView, kNote, "", "", ""}, nullptr, true, 0, "YYY"},
        {"doclink_wrap", 1, {kReplica, kView, kNote}, nullptr, false, 1, "YYY"},
        // A view id of 31 characters: the note id and anchor are not taken.
        {"doclink_short_view", 1, {kReplica, "00112233445566778899AABBCCDDEEF", kNote, nullptr, nullptr, "top"},
         nullptr, true, 0, "Y"},
        {"doclink_none_hint", 1, {kReplica, kView, kNote, nullptr, "*none* of this"}, nullptr, true, 0, "YYY"},
        {"url_from_event", 3, {"www.x.org", kView}, "Go", true, 0, ""},
        {"url_from_event_colon", 1, {"mailto:a"}, "Go", true, 0, ""},
        {"url_from_event_slash", 3, {"a/b", kView, kNote}, "Go", true, 0, ""},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        Event(c.kind, c.slots);
        STATUS status = c.whole ? GenerateLinkFromEventData(c.text, 0, process_, 0)
                                : GenerateLinkBeginFromEventData(c.text, 0, process_, 0, c.wrap);
        EXPECT_EQ(status, NOERROR);
        ExpectOutput(c.fixture);
        // The markers need not end in a NUL within three bytes, so the length is bounded; a marker
        // not set is zero and ends the string early.
        EXPECT_EQ(std::string(to_doclink, strnlen(to_doclink, 3)), c.markers);
    }
    EXPECT_EQ(chunk_->event_data_kind, LINK_EVENT_URL);
}

TEST_F(LinkBuildersTest, TextsOfTheLinkAndTheSessionNoteLink) {
    // The empty pop-up slot selects the default text, while *NONE* asks for an empty hint.
    Event(3, {kReplica, kView, kNote, "", "*NONE*", "top"});
    ASSERT_EQ(GenerateLinkFromEventData("Go", 2, process_, 0), NOERROR);
    EXPECT_STREQ(to_popup, LINK_DEFAULT_POPUP);
    EXPECT_STREQ(to_hint, "");
    EXPECT_STREQ(to_anchor, "top");
    const NOTELINK& link = session_->internal->note_link;
    // Each group of 16 digits is split into two 32-bit halves, with the right half in Innards[0]:
    // 0123456789ABCDEF gives 89ABCDEF there and 01234567 in Innards[1]. The 32-digit ids are two
    // such groups, so the last eight digits of the note id are in NoteNote.Innards[0].
    EXPECT_EQ(link.File.Innards[0], 0x89ABCDEFu);
    EXPECT_EQ(link.File.Innards[1], 0x01234567u);
    EXPECT_EQ(link.ViewFile.Innards[0], 0x44556677u);
    EXPECT_EQ(link.ViewFile.Innards[1], 0x00112233u);
    EXPECT_EQ(link.NoteFile.Innards[0], 0xBBAA9988u);
    EXPECT_EQ(link.NoteNote.Innards[0], 0x33221100u);
}

TEST_F(LinkBuildersTest, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::vector<const char*> slots;
        STATUS status;
    };
    // A missing or empty first slot is a bad argument. A text that is present but is neither a URL
    // nor exactly 16 hexadecimal digits gives STATUS_INTERRUPTED, so one digit too few, one too
    // many and a G are all refused.
    const std::vector<Case> cases = {
        {"no slot 1", {}, STATUS_BAD_ARGUMENT},
        {"empty slot 1", {""}, STATUS_BAD_ARGUMENT},
        {"15 digits", {"0123456789ABCDE"}, STATUS_INTERRUPTED},
        {"17 digits", {"0123456789ABCDEF0", kView}, STATUS_INTERRUPTED},
        {"not hexadecimal", {"0123456789ABCDEG"}, STATUS_INTERRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        Event(3, c.slots);
        EXPECT_EQ(GenerateLinkFromEventData(nullptr, 0, process_, 0), c.status);
        // A null output means the refusal came before the first record, not that records were
        // taken back.
        EXPECT_EQ(Output(), nullptr);
    }
    process_->chunk = nullptr;
    EXPECT_EQ(GenerateLinkFromEventData("Go", 0, process_, 0), STATUS_BAD_ARGUMENT);
}

// A URL link after a doc link leaves no marker that claims an id the
// session's note link no longer holds.
TEST_F(LinkBuildersTest, UrlLinkAfterDocLinkClearsTheMarkers) {
    Event(1, {kReplica, kView, kNote});
    ASSERT_EQ(GenerateLinkFromEventData(nullptr, 0, process_, 0), NOERROR);
    ASSERT_EQ(std::string(to_doclink, 3), "YYY");
    Prepare();
    Event(3, {"http://x.org"});
    ASSERT_EQ(GenerateLinkFromEventData("Site", 0, process_, 0), NOERROR);
    EXPECT_EQ(std::string(to_doclink, 3), std::string(3, '\0'));
    // The replica id of the earlier doc link must be gone from the session as well as from the
    // markers.
    EXPECT_EQ(session_->internal->note_link.File.Innards[0], 0u);
}

TEST_F(LinkBuildersTest, UrlLinks) {
    struct Case {
        const char* fixture;
        // A std::function, because some of the cases capture the fixture to change the item or the
        // session first.
        std::function<STATUS(chunk_process_state*)> run;
    };
    const std::vector<Case> cases = {
        {"url_link", [](chunk_process_state* c) { return GenerateURLFromReference("Site", 0, "http://x.org/a", 0, c); }},
        {"url_link_bold",
         [this](chunk_process_state* c) {
             free(item_->URLFont);
             item_->URLFont = strdup("Bold");
             return GenerateURLFromReference("Site and more", 4, "http://x.org/a/b", 14, c);
         }},
        {"url_no_text",
         [](chunk_process_state* c) { return GenerateURLBeginFromReference(nullptr, 0, "a/b", 0, c, 1); }},
        {"url_html_id",
         [this](chunk_process_state* c) {
             session_->internal->operation_properties = "HTMLID=i1";
             return GenerateURLFromReference("T", 0, "u:x", 0, c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        EXPECT_EQ(c.run(process_), NOERROR);
        ExpectOutput(c.fixture);
        // Prepare does not reset the font, so a bold case would otherwise carry over into the next
        // one. The string comes from strdup and is released with free.
        free(item_->URLFont);
        item_->URLFont = nullptr;
    }
}

// The link text is written from the caller's buffer by its length: a text
// longer than the 4,096-byte property buffer and than a u16 arrives whole.
TEST_F(LinkBuildersTest, LongUrlTextIsNotCut) {
    std::string text(70000, 'a');
    free(item_->URLFont);
    item_->URLFont = strdup("Bold");
    ASSERT_EQ(GenerateURLBeginFromReference(text.c_str(), 0, "http://x", 0, process_, 0), NOERROR);
    // Also with a length word: exactly those bytes.
    size_t written = 0;
    // Adds up the text bytes over all text records, leaving out the 8-byte header of each, since a
    // long text may be spread over several records.
    for (const Bytes& record : Records())
        if (record[0] == 0x85 && record[1] == 0xFF) written += record.size() - 8;
    free(item_->URLFont);
    item_->URLFont = nullptr;
    EXPECT_GE(written, 4097u);
    Prepare();
    // The buffer holds 70,000 characters but the length says 5,000, so the length decides and not
    // the terminating NUL.
    ASSERT_EQ(GenerateURLBeginFromReference(text.c_str(), 5000, "http://x", 0, process_, 0), NOERROR);
    written = 0;
    for (const Bytes& record : Records())
        if (record[0] == 0x85 && record[1] == 0xFF) written += record.size() - 8;
    EXPECT_EQ(written, 5000u);
}

TEST_F(LinkBuildersTest, PopUps) {
    struct Case {
        const char* fixture;
        const char* properties;
    };
    const std::vector<Case> cases = {
        {"popup_plain", nullptr},
        {"popup_mouseover", "Hotspot=mouseover"},
        {"popup_highlight", "Style=HIGHLIGHT"},
        {"popup_none", "Hotspot=Other Style=None"},
    };
    // Each case must give exactly one message, and the style properties must not change its
    // wording.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        EXPECT_EQ(GeneratePopupFromReference("See", "Note", c.properties, process_), NOERROR);
        ExpectOutput(c.fixture);
        EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"Adding popup text to See..."});
    }
}

// The progress message is cut to fit its buffer whatever the text's length.
TEST_F(LinkBuildersTest, LongVisibleTextIsCutInTheMessage) {
    std::string visible(9000, 'v');
    ASSERT_EQ(GeneratePopupFromReference(visible.c_str(), "Note", nullptr, process_), NOERROR);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    const std::string& message = CapturedMessages()[0];
    EXPECT_LT(message.size(), static_cast<size_t>(SESSION_TEXT_SIZE));
    // The fixed opening is 21 characters long and has to survive the cut; only the visible text
    // may be shortened.
    EXPECT_EQ(message.compare(0, 21, "Adding popup text to "), 0);
}

// A pop-up, hint or anchor text that cannot fit one record is refused with
// 1028 and nothing is written; below the limit the texts are written whole.
TEST_F(LinkBuildersTest, LongLinkTextsUseTheRecordLimit) {
    // Longer than a 16-bit record length can express, so no single record could hold it.
    std::string popup(70000, 'p');
    Event(1, {kReplica, kView, kNote, popup.c_str()});
    EXPECT_EQ(GenerateLinkFromEventData(nullptr, 0, process_, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Output(), nullptr);

    Prepare();
    std::string hint(6000, 'h');
    Event(1, {kReplica, kView, kNote, "Pop", hint.c_str(), "top"});
    ASSERT_EQ(GenerateLinkFromEventData(nullptr, 0, process_, 0), NOERROR);
    std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 3u);
    // The 44 fixed bytes are followed by "Pop" with its NUL (4), the hint with its NUL (6,001) and
    // "top" with its NUL (4). That makes 6,053, and one pad byte brings the record to an even
    // length.
    EXPECT_EQ(records[1].size(), 44u + 4 + 6000 + 1 + 3 + 1 + 1);
}

// Preset lengths longer than the texts never read past them.
TEST_F(LinkBuildersTest, PresetLengthsStopAtTheText) {
    // The pop-up preset of 500 is longer than "Pop", so the text's end wins; the hint preset of 3
    // is shorter than "Hint" and cuts it to "Hin".
    sink()->preset_popup_length = 500;
    sink()->preset_hint_length = 3;
    Event(1, {kReplica, kView, kNote, "Pop", "Hint"});
    ASSERT_EQ(GenerateLinkFromEventData(nullptr, 0, process_, 0), NOERROR);
    std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].size(), 44u + 3 + 1 + 3 + 1);  // "Pop", NUL, "Hin", NUL
}

TEST_F(LinkBuildersTest, LinkEndHandsTheSinkItsSignature) {
    // The signature passed in must appear twice: on the sink's node for the first record, and
    // inside the END record as the low byte of its last word.
    ASSERT_EQ(GenerateLinkEnd(process_, 0xAA), NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->signature, 0xAA);
    EXPECT_EQ(Records()[0], (Bytes{0xAE, 2}));
    EXPECT_EQ(Records()[1], (Bytes{0xDE, 6, 0, 0, 0xAA, 0}));
}

TEST_F(LinkBuildersTest, HyperlinksToOneNote) {
    UseDatabase();
    std::vector<NOTEID> ids = StoreKeyedDocuments(db_, 1, "k");
    ASSERT_EQ(ids.size(), 1u);
    // A recognisable pattern instead of zeros, so the check can tell that the view part of the
    // link is taken from the session.
    memset(&session_->internal->note_link, 0x5A, sizeof session_->internal->note_link);
    struct Case {
        const char* fixture;
        const char* properties;
        const char* second;
        size_t dataLinkOffset;  // of the note link in the link-data record; 0 none
    };
    const std::vector<Case> cases = {
        {"hyperlink_plain", nullptr, nullptr, 0},
        {"hyperlink_properties", "ID=h1 Class=WikiLink$3 Title=$1 Anchor=sec", "Page", 28 + 5},
        {"hyperlink_title_comment", "Class=WikiLink$3 Title=$2", nullptr, 28 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        process_->text2 = c.second;
        EXPECT_EQ(GenerateHyperlinksFromNoteID("Doc", "About", ids[0], c.properties, process_), NOERROR);
        std::vector<LinkBytes> want = LinkRecords(c.fixture);
        Bytes link = NoteLinkOf(ids[0]);
        // With properties, more records come before the one that carries the link, so it is at
        // index 4 instead of 1, and the link-data record at index 2 holds a second copy.
        // PutNoteLink writes the run's real ids over both places.
        size_t exportIndex = c.dataLinkOffset ? 4 : 1;
        PutNoteLink(&want[exportIndex], 4, link);
        if (c.dataLinkOffset) PutNoteLink(&want[2], c.dataLinkOffset, link);
        ExpectRecords(want);
        EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"Adding hypertext link to Doc..."});
    }
}

TEST_F(LinkBuildersTest, HyperlinkToAMissingNoteWritesNothing) {
    UseDatabase();
    // The note is looked up before anything is shown or written, so a failure leaves neither a
    // record nor a progress message.
    EXPECT_EQ(GenerateHyperlinksFromNoteID("Doc", "", 0x7FFFFFF0, nullptr, process_), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(Output(), nullptr);
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(LinkBuildersTest, HyperlinksForEveryNoteOfAView) {
    UseDatabase();
    std::vector<NOTEID> ids = StoreKeyedDocuments(db_, 3, "k");
    ASSERT_EQ(PlatformTestCreateView(db_, "All", nullptr, "Key", 0, nullptr), NOERROR);
    // Silences the progress messages, which the last check relies on. The flag is global, so
    // TearDown sets it back to 0.
    GlobalSuppressMessages = 1;
    ASSERT_EQ(GenerateHyperlinksFromReference("All", "Doc", nullptr, process_), NOERROR);
    std::vector<LinkBytes> want;
    // The expected links follow the order in which the documents were stored, so the view has to
    // return them in that same order.
    for (NOTEID id : ids) {
        std::vector<LinkBytes> one = LinkRecords("hyperlink_reference_one");
        PutNoteLink(&one[1], 4, NoteLinkOf(id));
        want.insert(want.end(), one.begin(), one.end());
    }
    ExpectRecords(want);
    std::vector<record_storage*> nodes = Nodes();
    // Three notes with four records each. The first link runs from node 0, its BEGIN, to node 3,
    // which carries the end signature 0xAA.
    ASSERT_EQ(nodes.size(), 12u);
    EXPECT_EQ(nodes[0]->signature, SIG_CD_HOTSPOTBEGIN);
    EXPECT_EQ(nodes[3]->signature, 0xAA);
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(LinkBuildersTest, StoredFixturesAreTheScriptOutput) {
    // Ties the stored records to the script that makes them: editing only the fixture file, or
    // only the script, fails here, so a change goes into the script and the file is generated
    // again.
    ExpectStoredFileIsScriptOutput("tests/support/make_link_fixtures.py", "tests/support/link_fixtures.cpp");
}

}  // namespace
