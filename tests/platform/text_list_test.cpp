// Text lists in the LIST layout: made with or without the type word, entries
// added anywhere and read back, refused past 65,535 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/text_list.h"

namespace {

// Two bytes, low byte first, as the list stores its words: Word(0x0102) gives 02 01.
std::string Word(unsigned w) { return std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)}; }

// Copies the first size bytes, where size is the length the list calls reported. It may be used
// while the caller holds its own lock, since each lock here has its unlock.
std::string Bytes(DHANDLE list, WORD size) {
    const char* p = static_cast<const char*>(OSLockObject(list));
    std::string bytes(p, size);
    OSUnlockObject(list);
    return bytes;
}

// Reads by rising index until the first status other than NOERROR. A damaged list therefore shows
// up as too few entries, not as an error.
std::vector<std::string> Entries(const void* list, BOOL prefix) {
    std::vector<std::string> entries;
    char* text = nullptr;
    WORD length = 0;
    for (WORD i = 0; ListGetText(list, prefix, i, &text, &length) == NOERROR; ++i) entries.emplace_back(text, length);
    return entries;
}

TEST(TextListTest, EntriesAreAddedInPlaceInTheListLayout) {
    // Compared with the count at the end, so a list left unfreed anywhere in the test is noticed.
    int handles = PlatformTestLiveHandleCount();
    for (BOOL prefix : {TRUE, FALSE}) {
        SCOPED_TRACE(prefix);
        DHANDLE list = NULLHANDLE;
        void* p = nullptr;
        WORD size = 0;
        ASSERT_EQ(ListAllocate(0, 0, prefix, &list, &p, &size), NOERROR);
        std::string type = prefix ? Word(TYPE_TEXT_LIST) : std::string();
        EXPECT_EQ(Bytes(list, size), type + Word(0));
        // Added while the list stays locked, as callers do.
        ASSERT_EQ(ListAddEntry(list, prefix, &size, 0, "beta", 4), NOERROR);
        // Index 0 pushes "beta" to 1, index 2 equals the count and so appends "delta", and the
        // empty entry at 2 then pushes "delta" to 3.
        ASSERT_EQ(ListAddEntry(list, prefix, &size, 0, "alpha", 5), NOERROR);
        ASSERT_EQ(ListAddEntry(list, prefix, &size, 2, "delta", 5), NOERROR);
        ASSERT_EQ(ListAddEntry(list, prefix, &size, 2, "", 0), NOERROR);
        // The count comes first, then one length word for each entry, then the texts run together
        // with nothing between them.
        EXPECT_EQ(Bytes(list, size), type + Word(4) + Word(5) + Word(4) + Word(0) + Word(5) + "alphabetadelta");
        // p dates from ListAllocate and still reads the grown list, so the additions must not move
        // the block while it is locked.
        EXPECT_EQ(Entries(p, prefix), (std::vector<std::string>{"alpha", "beta", "", "delta"}));
        char* text = nullptr;
        WORD length = 9;
        EXPECT_EQ(ListGetText(p, prefix, 4, &text, &length), ERR_LIST_ENTRY);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0);
        // The list has four entries, so 4 would append; 6 would leave a gap and is refused.
        EXPECT_EQ(ListAddEntry(list, prefix, &size, 6, "x", 1), ERR_LIST_ENTRY);
        OSUnlockObject(list);
        OSMemFree(list);
    }
    // Entries made empty by ListAllocate.
    DHANDLE list = NULLHANDLE;
    void* p = nullptr;
    WORD size = 0;
    // The 100 bytes of text room asked for are not part of the reported size, which covers only
    // the type word, the count and three zero lengths: 10 bytes.
    ASSERT_EQ(ListAllocate(3, 100, TRUE, &list, &p, &size), NOERROR);
    EXPECT_EQ(Bytes(list, size), Word(TYPE_TEXT_LIST) + Word(3) + Word(0) + Word(0) + Word(0));
    EXPECT_EQ(Entries(p, TRUE), (std::vector<std::string>{"", "", ""}));
    OSUnlockObject(list);
    OSMemFree(list);
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

TEST(TextListTest, AListRefusesAnEntryPastTheCap) {
    DHANDLE list = NULLHANDLE;
    void* p = nullptr;
    WORD size = 0;
    ASSERT_EQ(ListAllocate(0, 0, TRUE, &list, &p, &size), NOERROR);
    std::string keyword(78, 'k');
    // Each entry takes its text and a length word: 80 bytes.
    int added = 0;
    STATUS status;
    while ((status = ListAddEntry(list, TRUE, &size, static_cast<WORD>(added), keyword.data(), 78)) == NOERROR)
        ++added;
    EXPECT_EQ(status, ERR_LIST_FULL);
    // The type word and the count take 4 bytes, so 65531 / 80 gives 819 entries and a size of
    // 65524.
    EXPECT_EQ(added, (65535 - 4) / 80);
    EXPECT_EQ(size, 4 + 80 * added);
    std::string before = Bytes(list, size);
    WORD sizeBefore = size;
    // Exactly to the cap fits; one byte more does not.
    WORD room = static_cast<WORD>(65535 - size - 2);
    // With size 65524 and 2 bytes for the length word, room is 9: ten characters must be refused
    // with the list unchanged, and nine bring it to exactly 65535.
    std::string last(room + 1, 'z');
    EXPECT_EQ(ListAddEntry(list, TRUE, &size, 0, last.data(), static_cast<WORD>(room + 1)), ERR_LIST_FULL);
    EXPECT_EQ(size, sizeBefore);
    EXPECT_EQ(Bytes(list, size), before);
    ASSERT_EQ(ListAddEntry(list, TRUE, &size, 0, last.data(), room), NOERROR);
    EXPECT_EQ(size, 65535);
    // Even an empty entry needs a length word, which no longer fits.
    EXPECT_EQ(ListAddEntry(list, TRUE, &size, 0, "", 0), ERR_LIST_FULL);
    EXPECT_EQ(Entries(p, TRUE).size(), static_cast<size_t>(added + 1));
    OSUnlockObject(list);
    OSMemFree(list);

    // Without the type word this takes 2 + 32766 * 2 = 65534 bytes. The type word below makes it
    // 65536, one past the cap, as do 65534 bytes of text with a count word.
    EXPECT_EQ(ListAllocate(32766, 0, FALSE, &list, &p, &size), NOERROR);
    OSUnlockObject(list);
    OSMemFree(list);
    EXPECT_EQ(ListAllocate(32766, 0, TRUE, &list, &p, &size), ERR_LIST_FULL);
    EXPECT_EQ(ListAllocate(0, 65534, FALSE, &list, &p, &size), ERR_LIST_FULL);
    // Both still held the values of the freed list, so the failed call must have cleared them.
    EXPECT_EQ(list, NULLHANDLE);
    EXPECT_EQ(p, nullptr);
}

TEST(TextListTest, DamagedListsAndBadArgumentsAreRefused) {
    DHANDLE list = NULLHANDLE;
    void* p = nullptr;
    WORD size = 0;
    EXPECT_EQ(ListAllocate(0, 0, TRUE, nullptr, &p, &size), ERR_BAD_PARAMETER);
    ASSERT_EQ(ListAllocate(0, 0, TRUE, &list, &p, &size), NOERROR);
    ASSERT_EQ(ListAddEntry(list, TRUE, &size, 0, "one", 3), NOERROR);
    std::string before = Bytes(list, size);
    // A size that does not match the list, a wrong type word, no text.
    WORD wrong = static_cast<WORD>(size + 2);
    EXPECT_EQ(ListAddEntry(list, TRUE, &wrong, 1, "x", 1), ERR_LIST_DAMAGED);
    wrong = 3;
    EXPECT_EQ(ListAddEntry(list, TRUE, &wrong, 1, "x", 1), ERR_LIST_DAMAGED);
    // Without the prefix the type word is taken for the count, which cannot agree with a list of 9
    // bytes.
    EXPECT_EQ(ListAddEntry(list, FALSE, &size, 1, "x", 1), ERR_LIST_DAMAGED);
    EXPECT_EQ(ListAddEntry(list, TRUE, &size, 1, nullptr, 1), ERR_BAD_PARAMETER);
    EXPECT_EQ(ListAddEntry(list, TRUE, nullptr, 1, "x", 1), ERR_BAD_PARAMETER);
    static_cast<unsigned char*>(p)[2] = 0xFF;  // a count far past the list
    EXPECT_EQ(ListAddEntry(list, TRUE, &size, 1, "x", 1), ERR_LIST_DAMAGED);
    // Puts the count of 1 back, so the comparison shows that none of the refused calls changed a
    // byte.
    static_cast<unsigned char*>(p)[2] = 1;
    EXPECT_EQ(Bytes(list, size), before);
    // ListGetText is given no size, so it cannot tell that this count is false. A caller must pass
    // the prefix flag the list was made with.
    EXPECT_EQ(ListGetText(p, FALSE, 0, nullptr, nullptr), NOERROR) << "read as a list of 0x0501 entries";
    const std::string text = Word(TYPE_TEXT) + "abc";
    EXPECT_EQ(ListGetText(text.data(), TRUE, 0, nullptr, nullptr), ERR_BAD_ITEM_TYPE);
    EXPECT_EQ(ListGetText(nullptr, TRUE, 0, nullptr, nullptr), ERR_BAD_PARAMETER);
    OSUnlockObject(list);
    OSMemFree(list);
    EXPECT_EQ(ListAddEntry(list, TRUE, &size, 1, "x", 1), ERR_BAD_HANDLE);
}

}  // namespace
