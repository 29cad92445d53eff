// The event return slots and the host callbacks raised on a chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"

namespace {

// Holds what the last Query call received, copied out so a test can look at it after the raise has
// returned. The kind begins at 0xFFFF, a value no test passes, and calls tells a raise that did
// nothing from one that passed zeros.
struct LinkQuery {
    WORD kind = 0xFFFF;
    std::string text;
    TIMEDATE replica{};
    UNIVERSALNOTEID view{};
    UNIVERSALNOTEID note{};
    std::string extras[3];
    int calls = 0;
};
LinkQuery g_query;

// The three identifier pointers are read without a check, so the raising side has to pass real
// structures even where the identifier text was null; absent or unreadable ones are expected as
// zeros. Texts are taken by length, not by terminator, and a null text must come with length 0
// because an empty literal stands in for it.
WORD Query(TarvoRTChunk*, WORD kind, char* text, WORD textLength, TIMEDATE* replica, UNIVERSALNOTEID* view,
           UNIVERSALNOTEID* note, char* extra1, WORD extra1Length, char* extra2, WORD extra2Length, char* extra3,
           WORD extra3Length) {
    ++g_query.calls;
    g_query.kind = kind;
    g_query.text.assign(text ? text : "", textLength);
    g_query.replica = *replica;
    g_query.view = *view;
    g_query.note = *note;
    g_query.extras[0].assign(extra1 ? extra1 : "", extra1Length);
    g_query.extras[1].assign(extra2 ? extra2 : "", extra2Length);
    g_query.extras[2].assign(extra3 ? extra3 : "", extra3Length);
    return 0;
}

std::string g_text;
// Copies exactly length characters, which is how "piece" raised with length 3 is seen as "pie".
WORD Act(TarvoRTChunk*, char* text, WORD length) {
    g_text.assign(text, length);
    return 0;
}

class EventStrings : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        chunk_ = new TarvoRTChunk(session_, item_);
        // The record is a global and outlives a test, so it is cleared here; otherwise the zero
        // call count expected before a callback is installed would depend on test order.
        g_query = LinkQuery();
    }
    void TearDown() override {
        // Deleted in the reverse order of creation, since the chunk was given the item and the
        // session, and the item was given the session.
        delete chunk_;
        delete item_;
        delete session_;
    }
    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    TarvoRTChunk* chunk_ = nullptr;
};

TEST_F(EventStrings, SlotsHoldCopiesAndOtherNumbersLowerTheKind) {
    char text[] = "abcdef";
    // Slot numbers count from 1 while the array counts from 0: number 1 is event_slots[0] and
    // number 6 is event_slots[5]. The length cuts the text, so 3 characters of "abcdef" give
    // "abc".
    chunk_->SetEventRetString(1, text, 3);
    ASSERT_NE(chunk_->event_slots[0], nullptr);
    EXPECT_STREQ(chunk_->event_slots[0], "abc");
    // Setting a filled slot again replaces its text, and length 0 leaves an empty string there,
    // not a null pointer.
    chunk_->SetEventRetString(1, text, 0);
    EXPECT_STREQ(chunk_->event_slots[0], "");
    chunk_->SetEventRetString(6, text, 6);
    EXPECT_STREQ(chunk_->event_slots[5], "abcdef");
    chunk_->event_data_kind = 3;
    // 7 and 0 lie just outside the slots 1 to 6. Each such call stores nothing and takes one off
    // the kind: 3 becomes 2, then 1.
    chunk_->SetEventRetString(7, text, 2);
    chunk_->SetEventRetString(0, text, 2);
    EXPECT_EQ(chunk_->event_data_kind, 1);
    chunk_->CleanupEventRetString(6);
    EXPECT_EQ(chunk_->event_slots[5], nullptr);
    chunk_->CleanupEventRetString(9);  // ignored
    // Slot 1 stays for the chunk's own cleanup.
}

TEST_F(EventStrings, QueryLinkDataReadsTheIdentifiers) {
    char replica[] = "01234567:89ABCDEF";     // 17 characters: neither form
    char shortReplica[] = "0123:56789ABCDEF";  // 16 with a colon
    char view[] = "0123456789ABCDEF0011223344556677";
    // 33 digits, one more than the 32 of a full identifier, so the note is expected as zeros and
    // not as its first 32 digits.
    char longView[] = "0123456789ABCDEF00112233445566778";
    char e1[] = "one", e2[] = "two";
    chunk_->RaiseQueryLinkData(nullptr, 0, 0, replica, view, nullptr, e1, e2, nullptr);
    EXPECT_EQ(g_query.calls, 0);  // no callback: nothing raised

    chunk_->internal->QueryLinkData = Query;
    chunk_->RaiseQueryLinkData(nullptr, 0, 0, replica, view, longView, e1, e2, nullptr);
    EXPECT_EQ(g_query.calls, 1);
    EXPECT_EQ(g_query.text, replica);
    EXPECT_EQ(g_query.replica.Innards[0], 0u);
    EXPECT_EQ(g_query.replica.Innards[1], 0u);
    // The text holds the high half first: digits 1 to 8 go to File.Innards[1], 9 to 16 to
    // File.Innards[0], and the next sixteen fill Note in the same order.
    EXPECT_EQ(g_query.view.File.Innards[1], 0x01234567u);
    EXPECT_EQ(g_query.view.File.Innards[0], 0x89ABCDEFu);
    EXPECT_EQ(g_query.view.Note.Innards[1], 0x00112233u);
    EXPECT_EQ(g_query.view.Note.Innards[0], 0x44556677u);
    EXPECT_EQ(g_query.note.File.Innards[0], 0u);
    EXPECT_EQ(g_query.extras[0], "one");
    EXPECT_EQ(g_query.extras[2], "");

    chunk_->RaiseQueryLinkData(nullptr, 0, 2, shortReplica, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_query.kind, 2);
    // The 16 characters split into two eights. "0123:567" is read up to the colon and gives
    // 0x0123; "89ABCDEF" gives the other half. The digits 567 after the colon are lost.
    EXPECT_EQ(g_query.replica.Innards[1], 0x0123u);
    EXPECT_EQ(g_query.replica.Innards[0], 0x89ABCDEFu);

    // 19 characters, yet it reads as a full identifier: the two leading underscores and the
    // closing colon do not count, which leaves 16 digits.
    char underscored[] = "__0123456789ABCDEF:";
    chunk_->RaiseQueryLinkData(nullptr, 0, 0, underscored, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_query.replica.Innards[1], 0x01234567u);
    EXPECT_EQ(g_query.replica.Innards[0], 0x89ABCDEFu);
}

TEST_F(EventStrings, ActOnTextOnlyWithACallback) {
    char text[] = "piece";
    chunk_->RaiseActOnText(text, 5);
    // No callback is installed yet, so the raise must return without touching g_text.
    EXPECT_EQ(g_text, "");
    chunk_->internal->ActOnText = Act;
    chunk_->RaiseActOnText(text, 3);
    EXPECT_EQ(g_text, "pie");
    EXPECT_EQ(chunk_->RaiseReplaceHTMLScripting(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
