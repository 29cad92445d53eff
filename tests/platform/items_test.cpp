// Items of a note: order, several values of one name, block ids, typed
// values, text lists and values above 64 KiB.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/note_fixture.h"

namespace {

// Tests work on the note_ and db_ of the fixture. A test that closes note_ itself sets it to
// NULLHANDLE, so that no closed handle stays behind in the shared field.
class ItemsTest : public NoteFixture {
protected:
    // Stores the note and opens it again.
    void Reopen() {
        // A failed ASSERT in here returns from Reopen only; the test that called it runs on with
        // whatever note_ then holds.
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        NOTEID id = 0;
        // The id has to be read before the close, since the handle is what it is asked from.
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOERROR);
    }

    // Every value of the name, read value by value: type word first.
    std::vector<std::string> Values(const char* name, STATUS* end) {
        // Walks from NSFItemInfo through NSFItemInfoNext until a status other than NOERROR, which
        // goes to the caller through end: ERR_ITEM_NOT_FOUND after the last value. If a lock gives
        // null the loop breaks early and end stays NOERROR, so a test that checks end also notices
        // a walk cut short.
        std::vector<std::string> values;
        BLOCKID item, value;
        DWORD length = 0;
        WORD type = 0;
        WORD nameLength = static_cast<WORD>(std::strlen(name));
        STATUS status = NSFItemInfo(note_, name, nameLength, &item, &type, &value, &length);
        while (status == NOERROR) {
            const char* p = static_cast<const char*>(OSLockBlock(value));
            EXPECT_NE(p, nullptr);
            if (!p) break;
            // The type word is stored low byte first and has to agree with the type the call
            // reported. It is put together from unsigned bytes, because a plain char of 0x80 or
            // more could be sign-extended and spoil the high byte.
            EXPECT_EQ(static_cast<WORD>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)),
                      type);
            // The length counts the two bytes of the type word, so the value proper starts at p +
            // 2 and is length - 2 long.
            values.emplace_back(p + 2, length - 2);
            OSUnlockBlock(value);
            // The current item goes in as the place to go on from and is overwritten with the next
            // one found, so each step starts where the last one ended.
            status = NSFItemInfoNext(note_, item, name, nameLength, &item, &type, &value, &length);
        }
        *end = status;
        return values;
    }

};

TEST_F(ItemsTest, SeveralValuesOfOneNameReadBackInOrderEndingWith546) {
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, "one", 3), NOERROR);
    ASSERT_EQ(NSFItemAppend(note_, 0, "Other", 5, TYPE_TEXT, "x", 1), NOERROR);
    // Names match without regard to case, so this and the "body" below are further values of
    // "Body", while "Other" between them is passed over.
    ASSERT_EQ(NSFItemAppend(note_, 0, "BODY", 4, TYPE_COMPOSITE, "two", 3), NOERROR);
    ASSERT_EQ(NSFItemAppend(note_, 0, "body", 4, TYPE_COMPOSITE, "three", 5), NOERROR);
    // The first pass reads the note as built in memory, the second reads it after a store and a
    // fresh open. Order and end status must be the same in both.
    for (int pass = 0; pass < 2; ++pass) {
        STATUS end = NOERROR;
        std::vector<std::string> values = Values("Body", &end);
        EXPECT_EQ(values, (std::vector<std::string>{"one", "two", "three"})) << "pass " << pass;
        EXPECT_EQ(end, ERR_ITEM_NOT_FOUND);
        Reopen();
    }
    // One delete removes all three values, whatever the case of their names, so the second delete
    // finds nothing.
    EXPECT_EQ(NSFItemDelete(note_, "body", 4), NOERROR);
    EXPECT_EQ(NSFItemDelete(note_, "Body", 4), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(NSFItemInfo(note_, "Body", 4, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
    EXPECT_TRUE(NSFItemIsPresent(note_, "other", 5));
}

TEST_F(ItemsTest, BlockIdsStayValidWhileOtherItemsComeAndGo) {
    NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "first", 5);
    NSFItemAppend(note_, 0, "B", 1, TYPE_TEXT, "second", 6);
    BLOCKID a, aValue, b;
    ASSERT_EQ(NSFItemInfo(note_, "A", 1, &a, nullptr, &aValue, nullptr), NOERROR);
    ASSERT_EQ(NSFItemInfo(note_, "B", 1, &b, nullptr, nullptr, nullptr), NOERROR);
    // The lock is held over 50 appends and two deletes. The pointer must still reach "first"
    // afterwards, so a value's memory may not move while other items of the note come and go.
    const char* locked = static_cast<const char*>(OSLockBlock(aValue));
    for (int i = 0; i < 50; ++i) NSFItemAppend(note_, 0, "Filler", 6, TYPE_TEXT, "f", 1);
    NSFItemDelete(note_, "B", 1);
    NSFItemDelete(note_, "Filler", 6);
    EXPECT_EQ(std::string(locked + 2, 5), "first");
    OSUnlockBlock(aValue);
    // This value did not exist when block id a was taken. The walk from a must still find it, so
    // an item's block id has to stay good for later appends too.
    NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "again", 5);
    BLOCKID next, nextValue;
    ASSERT_EQ(NSFItemInfoNext(note_, a, "A", 1, &next, nullptr, &nextValue, nullptr), NOERROR);
    const char* p = static_cast<const char*>(OSLockBlock(nextValue));
    EXPECT_EQ(std::string(p + 2, 5), "again");
    OSUnlockBlock(nextValue);
    // A deleted item's block id is refused, not followed.
    EXPECT_EQ(NSFItemInfoNext(note_, b, "A", 1, &next, nullptr, nullptr, nullptr), ERR_BAD_PARAMETER);
}

TEST_F(ItemsTest, ValuesAbove64KiBRoundTrip) {
    std::vector<unsigned char> big(300000);
    // 7 * i repeats every 256 bytes, and i >> 9 adds one more for each 512. Bytes 0 and 512 are 0
    // and 1, and bytes 64 KiB apart differ by 128, so a 64 KiB piece read from its neighbour's
    // place does not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    ASSERT_EQ(NSFItemAppend(note_, 0, "Big", 3, TYPE_COMPOSITE, big.data(), static_cast<DWORD>(big.size())), NOERROR);
    Reopen();
    BLOCKID value;
    DWORD length = 0;
    ASSERT_EQ(NSFItemInfo(note_, "Big", 3, nullptr, nullptr, &value, &length), NOERROR);
    // The append took the type apart from the bytes, but the length read back includes the
    // two-byte type word: 300002 here.
    ASSERT_EQ(length, big.size() + 2);
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    EXPECT_EQ(std::memcmp(p + 2, big.data(), big.size()), 0);
    OSUnlockBlock(value);
}

TEST_F(ItemsTest, TypedValuesAndTheirText) {
    double number = 2.5;
    // The first number is hundredths of a second since midnight GMT, 360000 for one hour; the
    // second is the Julian day.
    TIMEDATE when = {{3600 * 100, 2461046}};  // 2026-01-05 01:00 GMT
    ASSERT_EQ(NSFItemSetNumber(note_, "Count", &number), NOERROR);
    ASSERT_EQ(NSFItemSetTime(note_, "When", &when), NOERROR);
    // A length of 0xFFFF means that the text ends at its NUL. The next call gives the length 8
    // itself and replaces this value, so one value of "Subject" is left at the end.
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "Hello world", 0xFFFF), NOERROR);
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "Replaced", 8), NOERROR);
    Reopen();
    char text[64];
    EXPECT_EQ(NSFItemGetText(note_, "Subject", text, sizeof text), 8);
    EXPECT_STREQ(text, "Replaced");
    // The buffer size counts the NUL but the result does not: 5 bytes hold 4 characters.
    EXPECT_EQ(NSFItemGetText(note_, "Subject", text, 5), 4);  // cut, NUL-terminated
    EXPECT_STREQ(text, "Repl");
    EXPECT_EQ(NSFItemGetText(note_, "Missing", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    NSFItemGetText(note_, "Count", text, sizeof text);
    EXPECT_STREQ(text, "2.5");
    TIMEDATE back = {{0, 0}};
    EXPECT_TRUE(NSFItemGetTime(note_, "When", &back));
    EXPECT_EQ(std::memcmp(&back, &when, sizeof when), 0);
    // A text item is not read as a time: the call answers FALSE instead of handing out the text's
    // bytes.
    EXPECT_FALSE(NSFItemGetTime(note_, "Subject", &back));
    double n = 0;
    EXPECT_TRUE(NSFItemGetNumber(note_, "Count", &n));
    EXPECT_EQ(n, 2.5);
    STATUS end;
    EXPECT_EQ(Values("Subject", &end).size(), 1u);
}

TEST_F(ItemsTest, TextListsEntryByEntry) {
    ASSERT_EQ(NSFItemSetText(note_, "$Fields", "Subject", 0xFFFF), NOERROR);
    // "$Fields" is plain text so far. The first append has to turn it into a list with the old
    // text as entry 0.
    ASSERT_EQ(NSFItemAppendTextList(note_, "$Fields", "Body", 4, FALSE), NOERROR);
    // The last argument says whether duplicates may be added. With FALSE a known entry is left
    // out, yet the status is still NOERROR, so a caller can't tell from it whether the list grew.
    ASSERT_EQ(NSFItemAppendTextList(note_, "$Fields", "Subject", 7, FALSE), NOERROR);  // refused duplicate
    ASSERT_EQ(NSFItemAppendTextList(note_, "$Fields", "", 0, TRUE), NOERROR);
    Reopen();
    EXPECT_EQ(NSFItemGetTextListEntries(note_, "$Fields"), 3);
    char text[64];
    EXPECT_EQ(NSFItemGetTextListEntry(note_, "$Fields", 1, text, sizeof text), 4);
    EXPECT_STREQ(text, "Body");
    // Entries count from 0, so 3 is one past the last of "Subject", "Body" and the empty entry.
    EXPECT_EQ(NSFItemGetTextListEntry(note_, "$Fields", 3, text, sizeof text), 0);
    // 7 + 1 + 4 + 1 + 0 = 13: the empty last entry adds no text, but the separator before it
    // stays. With the 9-byte buffer below, 8 characters and the NUL fit.
    EXPECT_EQ(NSFItemConvertToText(note_, "$Fields", text, sizeof text, ';'), 13);
    EXPECT_STREQ(text, "Subject;Body;");
    EXPECT_EQ(NSFItemConvertToText(note_, "$Fields", text, 9, ';'), 8);
    EXPECT_STREQ(text, "Subject;");
    double number = 1;
    NSFItemSetNumber(note_, "Num", &number);
    EXPECT_EQ(NSFItemAppendTextList(note_, "Num", "x", 1, TRUE), ERR_BAD_ITEM_TYPE);
}

TEST_F(ItemsTest, DamagedTextListIsReadWithoutOverrun) {
    // Count 3, lengths 2, 200, 1 but only 3 bytes of text follow.
    const unsigned char value[] = {3, 0, 2, 0, 200, 0, 1, 0, 'a', 'b', 'c'};
    ASSERT_EQ(NSFItemAppend(note_, 0, "List", 4, TYPE_TEXT_LIST, value, sizeof value), NOERROR);
    // A count of 32767 with no lengths behind it. It must not be believed, so the entry count
    // below is 0.
    const unsigned char countOnly[] = {0xFF, 0x7F};
    ASSERT_EQ(NSFItemAppend(note_, 0, "Huge", 4, TYPE_TEXT_LIST, countOnly, sizeof countOnly), NOERROR);
    char text[64];
    // "ab" fits and is read. The next entry claims 200 bytes where one is left, so the text ends
    // there, without a separator after "ab".
    EXPECT_EQ(NSFItemConvertToText(note_, "List", text, sizeof text, ','), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(NSFItemGetTextListEntries(note_, "Huge"), 0);
}

TEST_F(ItemsTest, FailedSetKeepsTheValuesItWouldReplace) {
    const double number = 7;
    const TIMEDATE when = {{0, 2461046}};
    // One signature for the three setters, each lambda ignoring the arguments it does not use. The
    // lambdas capture nothing, which is what lets them convert to the plain function pointer.
    struct Case {
        const char* name;
        STATUS (*set)(NOTEHANDLE, const char*, const double*, const TIMEDATE*);
    } cases[] = {
        {"Text", [](NOTEHANDLE n, const char* name, const double*, const TIMEDATE*) {
             return NSFItemSetText(n, name, "new", 3);
         }},
        {"Number", [](NOTEHANDLE n, const char* name, const double* x, const TIMEDATE*) {
             return NSFItemSetNumber(n, name, x);
         }},
        {"Time", [](NOTEHANDLE n, const char* name, const double*, const TIMEDATE* t) {
             return NSFItemSetTime(n, name, t);
         }},
    };
    for (const Case& c : cases) {
        WORD length = static_cast<WORD>(std::strlen(c.name));
        ASSERT_EQ(NSFItemAppend(note_, 0, c.name, length, TYPE_TEXT, "old1", 4), NOERROR);
        ASSERT_EQ(NSFItemAppend(note_, 0, c.name, length, TYPE_TEXT, "old2", 4), NOERROR);
        // A setter that deleted the old values before it had memory for the new one would lose
        // both here. The allocation has to come first, with the deletes after it.
        PlatformTestFailAllocation(1);
        EXPECT_EQ(c.set(note_, c.name, &number, &when), ERR_MEMORY) << c.name;
        // A count of 0 disarms the failure, so that the reads and the retry below run with working
        // allocations.
        PlatformTestFailAllocation(0);
        STATUS end;
        EXPECT_EQ(Values(c.name, &end), (std::vector<std::string>{"old1", "old2"})) << c.name;
        ASSERT_EQ(c.set(note_, c.name, &number, &when), NOERROR) << c.name;
        EXPECT_EQ(Values(c.name, &end).size(), 1u) << c.name;
    }
}

struct ScanLog {
    std::vector<std::string> names;
};

// Scan action that keeps names by their given length. At the third name it answers ERR_NAME_TAKEN,
// a status picked to show that the scan stops there and hands the action's own status back. With
// fewer names the scan runs to its end.
STATUS Collect(WORD, WORD, char* name, WORD nameLength, void*, DWORD, void* parameter) {
    static_cast<ScanLog*>(parameter)->names.emplace_back(name, nameLength);
    return static_cast<ScanLog*>(parameter)->names.size() == 3 ? ERR_NAME_TAKEN : NOERROR;
}

TEST_F(ItemsTest, BlocksCopiesAndScans) {
    DHANDLE handle = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 6, &handle), NOERROR);
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
    // A block appended by id carries its own type word: the first two bytes are TYPE_COMPOSITE,
    // low byte first. The length passed below is therefore all 6 bytes.
    const unsigned char bytes[] = {0x01, 0x00, 0x85, 0xFF, 0x04, 0x00};
    std::memcpy(p, bytes, sizeof bytes);
    OSUnlockObject(handle);
    BLOCKID block = {handle, 0};
    ASSERT_EQ(NSFItemAppendByBLOCKID(note_, 0, "$Body", 5, block, 6, nullptr), NOERROR);
    // The note took the handle: appending it twice is refused.
    EXPECT_EQ(NSFItemAppendByBLOCKID(note_, 0, "$Body", 5, block, 6, nullptr), ERR_BAD_PARAMETER);
    WORD type = 0;
    BLOCKID item;
    ASSERT_EQ(NSFItemInfo(note_, "$Body", 5, &item, &type, nullptr, nullptr), NOERROR);
    EXPECT_EQ(type, TYPE_COMPOSITE);

    NOTEHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &other), NOERROR);
    ASSERT_EQ(NSFItemCopy(other, item), NOERROR);
    DWORD length = 0;
    EXPECT_EQ(NSFItemInfo(other, "$Body", 5, nullptr, &type, nullptr, &length), NOERROR);
    EXPECT_EQ(length, 6u);
    NSFNoteClose(other);

    NSFItemAppend(note_, 0, "Two", 3, TYPE_TEXT, "2", 1);
    NSFItemAppend(note_, 0, "Three", 5, TYPE_TEXT, "3", 1);
    NSFItemAppend(note_, 0, "Four", 4, TYPE_TEXT, "4", 1);
    ScanLog log;
    // "Four" is not in the log, because the scan ended with the status Collect gave at "Three".
    EXPECT_EQ(NSFItemScan(note_, Collect, &log), ERR_NAME_TAKEN);
    EXPECT_EQ(log.names, (std::vector<std::string>{"$Body", "Two", "Three"}));
    NSFNoteClose(note_);
    note_ = NULLHANDLE;
    EXPECT_EQ(OSMemFree(handle), ERR_BAD_HANDLE);  // freed with the note
}

// Scan action that closes the note under the running scan and answers NOERROR, so that the scan
// can't end on the action's status. It clears the caller's handle as well, which keeps the note
// from being closed twice.
STATUS CloseTheNote(WORD, WORD, char*, WORD, void*, DWORD, void* parameter) {
    NOTEHANDLE* note = static_cast<NOTEHANDLE*>(parameter);
    NSFNoteClose(*note);
    *note = NULLHANDLE;
    return NOERROR;
}

TEST_F(ItemsTest, ScanEndsWhenItsActionClosesTheNote) {
    NSFItemAppend(note_, 0, "One", 3, TYPE_TEXT, "1", 1);
    NSFItemAppend(note_, 0, "Two", 3, TYPE_TEXT, "2", 1);
    // The scan gets a copy of the handle, since the action sets note_ itself to NULLHANDLE. After
    // "One" the scan must look the note up again before it goes on to "Two"; without that it would
    // walk freed items.
    NOTEHANDLE note = note_;
    EXPECT_EQ(NSFItemScan(note, CloseTheNote, &note_), ERR_BAD_NOTE_HANDLE);
    EXPECT_EQ(note_, NULLHANDLE);
}

TEST_F(ItemsTest, BadArgumentsGiveStatuses) {
    EXPECT_EQ(NSFItemAppend(note_, 0, "", 0, TYPE_TEXT, "x", 1), ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFItemAppend(note_, 0, "X", 1, TYPE_TEXT, nullptr, 5), ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFItemAppend(0x1234, 0, "X", 1, TYPE_TEXT, "x", 1), ERR_BAD_NOTE_HANDLE);
    EXPECT_EQ(NSFItemInfo(note_, nullptr, 0, nullptr, nullptr, nullptr, nullptr), ERR_BAD_PARAMETER);
    BLOCKID none = {0, 0};
    EXPECT_EQ(NSFItemCopy(note_, none), ERR_BAD_PARAMETER);
    PlatformTestFailAllocation(1);
    // The armed failure is used up by this append, so the later calls allocate normally. The
    // failed append must leave no half-made item, which the next check shows.
    EXPECT_EQ(NSFItemAppend(note_, 0, "X", 1, TYPE_TEXT, "x", 1), ERR_MEMORY);
    EXPECT_FALSE(NSFItemIsPresent(note_, "X", 1));
    // Names over 256 characters are refused by every call that makes an
    // item; a scan hands names out in a buffer of that size.
    std::string longName(257, 'n');
    EXPECT_EQ(NSFItemAppendTextList(note_, longName.c_str(), "x", 1, TRUE), ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFItemAppendTextList(note_, "", "x", 1, TRUE), ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFItemSetText(note_, longName.c_str(), "x", 1), ERR_BAD_PARAMETER);
    // Down to 256 characters, the longest name allowed, which must go through both the append and
    // the scan's name buffer whole.
    longName.pop_back();
    ASSERT_EQ(NSFItemAppendTextList(note_, longName.c_str(), "x", 1, TRUE), NOERROR);
    ScanLog log;
    EXPECT_EQ(NSFItemScan(note_, Collect, &log), NOERROR);
    EXPECT_EQ(log.names, std::vector<std::string>{longName});
}

}  // namespace

namespace {

// Scan action that counts the values it was handed, and the null ones.
struct ValueLog {
    int values = 0;
    int nulls = 0;
};

STATUS LogValue(WORD, WORD, char*, WORD, void* value, DWORD, void* parameter) {
    ValueLog* log = static_cast<ValueLog*>(parameter);
    ++log->values;
    if (!value) ++log->nulls;
    return NOERROR;
}

// Every call that reads a value locks it; with that lock failing, the call
// answers ERR_BAD_HANDLE with nothing made-up in its outputs, keeps the note
// as it was and leaves no handle behind. Locks it does not reach leave it
// working.
TEST_F(ItemsTest, ACallWhoseValueCannotBeLockedFailsWithBadHandle) {
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, "\x85\xFF\x04\x00", 4), NOERROR);
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, "\x85\xFF\x04\x00", 4), NOERROR);
    ASSERT_EQ(NSFItemSetText(note_, "List", "a", 1), NOERROR);
    DWORD object = 0;
    ASSERT_EQ(NSFDbAllocObject(db_, 4, 0, 0, &object), NOERROR);
    BLOCKID first = {NULLHANDLE, 0};
    ASSERT_EQ(NSFItemInfo(note_, "Body", 4, &first, nullptr, nullptr, nullptr), NOERROR);
    // Each output starts with a made-up value, so the checks for null and 0 hold only if the
    // failing call cleared them itself.
    struct Outputs {
        BLOCKID item = {0x55, 1};
        WORD type = 0x5555;
        BLOCKID value = {0x55, 1};
        DWORD length = 0x5555;
    };
    ValueLog scanned;
    struct Case {
        const char* what;
        std::function<STATUS(Outputs*)> call;
        bool outputs;  // the call fills the item outputs
    };
    const Case cases[] = {
        {"NSFItemInfo",
         [&](Outputs* o) { return NSFItemInfo(note_, "Body", 4, &o->item, &o->type, &o->value, &o->length); }, true},
        {"NSFItemInfoNext",
         [&](Outputs* o) {
             return NSFItemInfoNext(note_, first, "Body", 4, &o->item, &o->type, &o->value, &o->length);
         },
         true},
        {"NSFItemScan", [&](Outputs*) { return NSFItemScan(note_, LogValue, &scanned); }, false},
        {"NSFItemAppendTextList", [&](Outputs*) { return NSFItemAppendTextList(note_, "List", "b", 1, TRUE); }, false},
        {"NSFDbReadObject",
         [&](Outputs*) {
             DHANDLE read = NULLHANDLE;
             STATUS status = NSFDbReadObject(db_, object, 0, 4, &read);
             // The object read hands over a new handle on success. It is freed here so that the
             // count of live handles shows just what a failed call leaves behind.
             if (read) OSMemFree(read);
             return status;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        // Round n makes the nth lock of the call fail. Rounds go up until the call makes fewer
        // than n locks, so each lock is failed in turn without the test knowing how many there
        // are.
        for (int n = 1; n <= 16; ++n) {
            const int handles = PlatformTestLiveHandleCount();
            STATUS end = NOERROR;
            // Read anew each round, as a round that succeeds may have appended another "b" to the
            // list. It must come before the failure is armed, because Values takes locks too.
            const std::vector<std::string> list = Values("List", &end);
            Outputs out;
            PlatformTestResetFailures();
            PlatformTestFailLock(n);
            const STATUS status = c.call(&out);
            // Has to be asked before the reset below and before Values locks anything again.
            const bool fired = PlatformTestFailuresFired() == 1;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR) << "lock " << n;
                break;
            }
            // The call got by without the lock that failed, which is allowed; the checks below are
            // for calls that gave up.
            if (status == NOERROR) continue;
            failed = true;
            EXPECT_EQ(status, ERR_BAD_HANDLE) << "lock " << n;
            if (c.outputs) {
                EXPECT_EQ(out.item.pool, NULLHANDLE) << "lock " << n;
                EXPECT_EQ(out.value.pool, NULLHANDLE) << "lock " << n;
                EXPECT_EQ(out.type, 0) << "lock " << n;
                EXPECT_EQ(out.length, 0u) << "lock " << n;
            }
            EXPECT_EQ(Values("List", &end), list) << "lock " << n;
            EXPECT_EQ(PlatformTestLiveHandleCount(), handles) << "lock " << n;
        }
        // Without one real failure the checks above would have been skipped in every round and the
        // test would pass for nothing.
        EXPECT_TRUE(failed);
    }
    EXPECT_GT(scanned.values, 0);
    // A value whose lock failed must end the scan before its action is called, not reach the
    // action as null.
    EXPECT_EQ(scanned.nulls, 0);
}

// An update that stores a design note reads its titles for the name index:
// a title that cannot be locked fails the update, never stores the note
// without its names.
TEST_F(ItemsTest, ADesignNoteWhoseTitleCannotBeLockedIsNotStoredNameless) {
    WORD designClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note_, _NOTE_CLASS, &designClass);
    // The name after the bar is an alias: the lookup below finds the note as "M".
    ASSERT_EQ(NSFItemSetText(note_, "$TITLE", "Memo|M", 6), NOERROR);
    bool failed = false;
    for (int n = 1; n <= 16; ++n) {
        PlatformTestResetFailures();
        PlatformTestFailLock(n);
        const STATUS status = NSFNoteUpdate(note_, UPDATE_FORCE);
        const bool fired = PlatformTestFailuresFired() == 1;
        PlatformTestResetFailures();
        NOTEID found = 0;
        if (status == NOERROR) {
            // Success alone is not enough. The alias must be found in the index, or a note stored
            // without its names would pass as a good update.
            EXPECT_EQ(NIFFindDesignNote(db_, "M", NOTE_CLASS_FORM, &found), NOERROR) << "lock " << n;
        } else {
            failed = true;
            EXPECT_EQ(status, ERR_BAD_HANDLE) << "lock " << n;
        }
        // Comes after the checks, so that the round in which no lock failed is checked as well.
        if (!fired) break;
    }
    EXPECT_TRUE(failed);
}

}  // namespace
