// The HTML import's record list: collecting at the cursor, the records it
// makes itself, its failures, and the write-out through the record sink.
#include "htmlimport/import_record_list.h"
#include "htmlimport/sink_hooks.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "generation/emit_text.h"
#include "generation/link_builders.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_html_text.h"
#include "htmlimport/import_memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/message_capture.h"
#include "tests/support/sink_fixture.h"

namespace {

using cdbytes::Bytes;

// Font of a text record made without a header: face 1, plain, colour 0,
// 12 points.
constexpr uint32_t kTwelvePoint = 0x0C000001;

// Overwrites the first two bytes, low byte first: 0xFFE4 becomes E4 FF. The record comes in by
// value, so the caller's bytes stay as they were. It must hold at least two bytes, since nothing
// here checks the size.
Bytes WithSignature(Bytes record, uint16_t signature) {
    record[0] = static_cast<uint8_t>(signature);
    record[1] = static_cast<uint8_t>(signature >> 8);
    return record;
}

// The record as the write-out hands it on: an odd length gets a zero byte.
Bytes Even(Bytes record) {
    if (record.size() % 2) record.push_back(0);
    return record;
}

// A byte-header record of length bytes (its length byte says so) whose
// payload counts up from 1.
Bytes ByteRecord(uint8_t signature, uint8_t length) {
    Bytes record = cdbytes::ByteHeader(signature, length);
    // The loop counts the header's bytes too: it stops when the whole record has length bytes, not
    // when the payload does.
    for (uint8_t i = 1; record.size() < length; ++i) record.push_back(i);
    return record;
}

// Gives each test an import context of its own and a baseline of live heap blocks. The helpers
// collect into that context's list and read it back, either as nodes or as bytes. Teardown empties
// the list and then demands the baseline again, so a test has to free by itself whatever it makes
// outside that list.
class ImportRecordListTest : public SinkFixture {
protected:
    void SetUp() override {
        SinkFixture::SetUp();
        PlatformTestResetFailures();
        PlatformTestClearLog();
        // The baseline is taken before the context exists and before anything is collected, so all
        // that a test collects later counts against it.
        live_ = MemLiveBlockCount();
        context_.reset(new html_import_context());
    }
    void TearDown() override {
        // The list must go before the count is compared, because its records still occupy import
        // memory at this point. Tests that freed the list themselves come through here with an
        // empty one, which has to be accepted as well.
        FreeImportRecordList(context_.get());
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_) << "import memory leaked";
        SinkFixture::TearDown();
    }

    // The signature travels beside the bytes rather than being read from them, so a caller has to
    // pass the one that matches its record.
    STATUS Collect(const Bytes& record, uint16_t signature) {
        return CopyCDUpdatedToRec(record.data(), signature, static_cast<DWORD>(record.size()), context_.get());
    }
    STATUS CollectText(const std::string& text, const Bytes* header = nullptr) {
        return GenerateCDTextToRec(text.data(), static_cast<DWORD>(text.size()), header ? header->data() : nullptr,
                                   context_.get());
    }

    // Follows the next links alone. A wrong prev link or a wrong last_record does not show here;
    // ExpectWellLinked looks for those.
    std::vector<record_storage*> Listed() {
        std::vector<record_storage*> nodes;
        for (record_storage* node = context_->first_record; node; node = node->next) nodes.push_back(node);
        return nodes;
    }
    // The records of the import's list as the node's length gives them.
    std::vector<Bytes> Collected() {
        std::vector<Bytes> records;
        // Uses the node's length, so the zero byte that pads an odd record in its buffer is not
        // part of the result.
        for (record_storage* node : Listed()) records.emplace_back(node->data, node->data + node->length);
        return records;
    }
    // Every link of the list agrees with its neighbours and its ends.
    void ExpectWellLinked() {
        record_storage* previous = nullptr;
        for (record_storage* node : Listed()) {
            EXPECT_EQ(node->prev, previous);
            previous = node;
        }
        // After the loop previous is the final node, or null when the list is empty, so an empty
        // list must have a null last_record too.
        EXPECT_EQ(context_->last_record, previous);
    }

    std::unique_ptr<html_import_context> context_;
    long live_ = 0;
};

// A cursor set on the second of five nodes makes the next records go in behind it. The cursor
// moves on to each new node, which is why three added records keep their own order instead of
// coming out reversed.
TEST_F(ImportRecordListTest, RecordsCollectedAfterTheCursorComeBeforeTheRest) {
    // Lengths run 4, 6, 8, 10 and 12, so the five records differ from each other and a misplaced
    // one shows in the comparison.
    for (uint8_t n = 1; n <= 5; ++n) ASSERT_EQ(Collect(ByteRecord(0xE9, 2 + 2 * n), 0xE9), NOERROR);
    const std::vector<Bytes> old = Collected();
    context_->insert_after = Listed()[1];
    const std::vector<Bytes> added = {cdbytes::Paragraph(), cdbytes::PabReference(7), cdbytes::Begin(0x85)};
    ASSERT_EQ(Collect(added[0], 0x81), NOERROR);
    ASSERT_EQ(Collect(added[1], 0x83), NOERROR);
    ASSERT_EQ(Collect(added[2], 0xDD), NOERROR);

    EXPECT_EQ(Collected(), (std::vector<Bytes>{old[0], old[1], added[0], added[1], added[2], old[2], old[3], old[4]}));
    ExpectWellLinked();
    // Two old nodes stand before the three added ones, so the last added has index 4. It is both
    // the cursor and the newest record, although three old nodes still follow it.
    EXPECT_EQ(context_->insert_after, Listed()[4]);
    EXPECT_EQ(context_->newest_record, Listed()[4]);
    EXPECT_EQ(context_->first_record, Listed()[0]);
}

TEST_F(ImportRecordListTest, TheEndsOfTheListAreFoundWhereTheyAreNotKept) {
    // A cursor into a list whose ends were never noted: the new node's list
    // is walked for them.
    ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    ASSERT_EQ(Collect(cdbytes::PabReference(1), 0x83), NOERROR);
    record_storage* first = context_->first_record;
    record_storage* second = first->next;
    // Drops both ends while the nodes stay linked, so the next record has nothing but the cursor
    // to find its place by.
    context_->first_record = context_->last_record = nullptr;
    context_->insert_after = first;
    ASSERT_EQ(Collect(cdbytes::Begin(1), 0xDD), NOERROR);
    EXPECT_EQ(context_->first_record, first);
    // The new node went in between the two old ones, so the end of the list is still the old
    // second node and not the record just added.
    EXPECT_EQ(context_->last_record, second);
    EXPECT_EQ(Collected(), (std::vector<Bytes>{cdbytes::Paragraph(), cdbytes::Begin(1), cdbytes::PabReference(1)}));
    // A stale last record is moved on to the true end.
    context_->insert_after = nullptr;
    // The list now has three nodes and last_record names the first. Without a cursor the record
    // goes to the end, so the append has to follow the next links from here; linking straight
    // behind the first node would cut off the other two.
    context_->last_record = first;
    ASSERT_EQ(Collect(cdbytes::End(1), 0xDE), NOERROR);
    EXPECT_EQ(Collected().back(), cdbytes::End(1));
    ExpectWellLinked();
}

// Collects 2000 records of 20 to 219 bytes and allows fewer than 100 new heap blocks for them,
// which holds only when many records share one block. It then frees a single record and checks
// that its neighbours in the same blocks keep their bytes.
TEST_F(ImportRecordListTest, SmallRecordsShareBlocksThatGoWithTheList) {
    const long live = MemLiveBlockCount();
    std::vector<Bytes> made;
    for (int i = 0; i < 2000; ++i) {
        made.push_back(ByteRecord(0xE9, static_cast<uint8_t>(20 + i % 200)));
        ASSERT_EQ(Collect(made.back(), 0xE9), NOERROR);
    }
    EXPECT_LT(MemLiveBlockCount() - live, 100) << "not a heap block per record";
    EXPECT_EQ(Collected(), made);
    // A record taken out of the list is freed; its bytes go with the list.
    record_storage* second = context_->first_record->next;
    // The node is unlinked by hand on both sides before it is freed; otherwise the list would
    // still lead to it.
    context_->first_record->next = second->next;
    second->next->prev = context_->first_record;
    FreeImportRecord(second);
    made.erase(made.begin() + 1);
    EXPECT_EQ(Collected(), made);
    // Freed here and not left to teardown, so that the return of the shared blocks is checked
    // against the count taken at the start of this test.
    FreeImportRecordList(context_.get());
    EXPECT_EQ(MemLiveBlockCount(), live);
}

// Length and buffer differ for an odd record: the node says 7 while the buffer has an eighth byte,
// which is zero. The write-out hands on all 8, so the padding must be there in the buffer but must
// not be counted in the node's length.
TEST_F(ImportRecordListTest, AnOddLengthIsPaddedInTheBufferAndWrittenEven) {
    const Bytes record = ByteRecord(0xE9, 7);
    ASSERT_EQ(Collect(record, 0xE9), NOERROR);
    record_storage* node = context_->first_record;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->length, 7u);
    EXPECT_EQ(node->count, 0);
    EXPECT_TRUE(node->flags & RECORD_OWNS_DATA);
    EXPECT_EQ(Bytes(node->data, node->data + 8), [&] {
        Bytes padded = record;
        padded.push_back(0);
        return padded;
    }());

    ASSERT_EQ(WriteOutImportRecords(process_, context_.get()), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Even(record)}));
    // A successful write-out also empties the list, so the same records cannot be written a second
    // time.
    EXPECT_EQ(context_->first_record, nullptr);
}

TEST_F(ImportRecordListTest, TextRecordsTakeTheHeadersFontAndTheDirection) {
    const Bytes bold = cdbytes::Text("", 0x0E020301);  // face 1, bold italic, colour 2, 14 point
    // A header whose signature is not that of a text record: its font must come through, while its
    // signature and length are replaced by those of the new record.
    const Bytes strange = WithSignature(cdbytes::Text("", 0x08000004), 0x1234);
    struct Case {
        const char* what;
        std::string text;
        const Bytes* header;
        DWORD rightToLeft;
        Bytes expected;
    } cases[] = {
        {"no header", "abc", nullptr, 0, cdbytes::Text("abc", kTwelvePoint)},
        {"empty text", "", nullptr, 0, cdbytes::Text("", kTwelvePoint)},
        {"given header", "xy", &bold, 0, cdbytes::Text("xy", 0x0E020301)},
        {"header's signature and length replaced", "q", &strange, 0, cdbytes::Text("q", 0x08000004)},
        {"right to left", "rtl", &bold, 1, WithSignature(cdbytes::Text("rtl", 0x0E020301), 0xFFE4)},
        {"right to left, no header", "", nullptr, 1, WithSignature(cdbytes::Text("", kTwelvePoint), 0xFFE4)},
    };
    // Runs each case twice, once into the import's list and once through the maker of unlinked
    // records. Both have to give the same bytes for the same text, header and direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list still holds the record of the case before, and the comparison below expects
        // exactly one.
        FreeImportRecordList(context_.get());
        context_->right_to_left = c.rightToLeft;
        // Starts from 5 and not 0, so the check below tells adding from overwriting: "abc" must
        // give 5 + 3 + 20 = 28, and the empty text 25.
        context_->paragraph_text_size = 5;
        ASSERT_EQ(CollectText(c.text, c.header), NOERROR);
        EXPECT_EQ(Collected(), (std::vector<Bytes>{c.expected}));
        EXPECT_EQ(context_->first_record->signature, c.rightToLeft ? 0xFFE4 : 0xFF85);
        EXPECT_EQ(context_->first_record->count, 1);
        EXPECT_EQ(context_->newest_record, context_->first_record);
        EXPECT_EQ(context_->paragraph_text_size, 5 + c.text.size() + 20);

        record_storage* made = GenerateCDTextToNewRecord(c.text.data(), static_cast<DWORD>(c.text.size()),
                                                         c.header ? c.header->data() : nullptr, c.rightToLeft);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Bytes(made->data, made->data + made->length), c.expected);
        EXPECT_EQ(made->next, nullptr);
        EXPECT_EQ(made->count, 1);
        // This record belongs to the test, since the list knows nothing of it; teardown would
        // report it as a leak if it were not freed here.
        FreeImportRecords(made);
    }
    EXPECT_EQ(context_->first_record->next, nullptr) << "a new record is linked nowhere";
}

// A text too long for one record is cut into several, and a cut may not fall inside a multi-byte
// character. The same text goes through the list, through the maker of unlinked records and
// through the write-out, and all must agree on where the cut is.
TEST_F(ImportRecordListTest, ALongTextIsCutBetweenCharactersIntoFullRecords) {
    // One byte, then characters of several bytes each: a cut at exactly
    // 64,374 bytes would fall inside a character.
    const std::string wide = LmbcsFromUtf8("\xE4\xB8\xAD");  // a CJK ideograph
    const size_t width = wide.size();
    ASSERT_GE(width, 2u);
    std::string text = "a";
    while (text.size() < 70000) text += wide;
    // The leading one-byte character plus as many whole wide ones as fit into 64,374 bytes. With
    // characters of 3 bytes that is 64373 / 3 = 21457 characters, so 1 + 64371 = 64372 bytes, two
    // short of the limit.
    const size_t firstPiece = 1 + (64374 - 1) / width * width;
    // Should the width divide 64,373 evenly, the cut would land on the limit itself and the test
    // would prove nothing about characters, so it stops here.
    ASSERT_NE(firstPiece, 64374u);
    const std::vector<Bytes> expected = {cdbytes::Text(text.substr(0, firstPiece), kTwelvePoint),
                                         cdbytes::Text(text.substr(firstPiece), kTwelvePoint)};

    ASSERT_EQ(CollectText(text), NOERROR);
    EXPECT_EQ(Collected(), expected);
    // The 20 is added once for each record made, not once for each text, so two pieces add 40.
    EXPECT_EQ(context_->paragraph_text_size, text.size() + 2 * 20);
    EXPECT_EQ(context_->newest_record, context_->last_record);
    ExpectWellLinked();

    record_storage* made = GenerateCDTextToNewRecord(text.data(), static_cast<DWORD>(text.size()), nullptr, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->next, nullptr);
    EXPECT_EQ(Bytes(made->data, made->data + made->length), expected[0]);
    EXPECT_EQ(Bytes(made->next->data, made->next->data + made->next->length), expected[1]);
    EXPECT_EQ(made->next->prev, made);
    EXPECT_EQ(made->next->next, nullptr);
    FreeImportRecords(made);

    // Written out, the sink takes each of them.
    ASSERT_EQ(WriteOutImportRecords(process_, context_.get()), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Even(expected[0]), Even(expected[1])}));
}

TEST_F(ImportRecordListTest, BeginAndEndRecordsNameTheConstructAndVersion) {
    ASSERT_EQ(GenerateCDBeginToRec(0xFF85, 1, context_.get()), NOERROR);
    ASSERT_EQ(GenerateCDEndToRec(0xA3, 1, context_.get()), NOERROR);
    ASSERT_EQ(GenerateCDBeginToRec(0xFFAD, 0x0302, context_.get()), NOERROR);
    // The expected version is put in by hand, low byte first: 0x0302 is stored as 02 03.
    Bytes versioned = cdbytes::Begin(0xFFAD);
    versioned[2] = 0x02;
    versioned[3] = 0x03;
    EXPECT_EQ(Collected(), (std::vector<Bytes>{cdbytes::Begin(0xFF85), cdbytes::End(0xA3), versioned}));
    // A node carries the signature of the begin or end record itself, 0xDD or 0xDE. The construct
    // that the record names is found only in its bytes.
    std::vector<WORD> signatures;
    for (record_storage* node : Listed()) signatures.push_back(node->signature);
    EXPECT_EQ(signatures, (std::vector<WORD>{0xDD, 0xDE, 0xDD}));
}

// Arguments that cannot be a record are turned down by both ways of collecting, and the list, the
// newest record and the caller's holder stay as they were. The lengths are chosen around the limit
// of 64,382 bytes and around places where arithmetic on them could wrap.
TEST_F(ImportRecordListTest, BadRecordsAreRefusedWhenCollected) {
    // LongRecord puts 6 bytes in front of the payload, so this record has exactly 64,382 bytes,
    // the most that is taken. The next one has a single byte more.
    const Bytes longest = cdbytes::LongRecord(0xFF61, Bytes(64382 - 6, 0x41));
    const Bytes tooLong = cdbytes::LongRecord(0xFF61, Bytes(64383 - 6, 0x41));
    ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    const std::vector<Bytes> before = Collected();
    record_storage* newest = context_->newest_record;
    // Cut to 16 bits, 0x10006 would be 6 and look acceptable; 0xFFFFFFFF would become 0 if one
    // were added to make it even. Both claim more bytes than the buffer has, so the length has to
    // be refused before anything is copied.
    struct Case {
        const char* what;
        const void* record;
        DWORD length;
    } cases[] = {
        {"over the longest record", tooLong.data(), static_cast<DWORD>(tooLong.size())},
        {"a length that only 32 bits hold", tooLong.data(), 0x10006},
        {"the largest length", tooLong.data(), 0xFFFFFFFF},
        {"no record", nullptr, 8},
        {"shorter than a signature", tooLong.data(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CopyCDUpdatedToRec(c.record, 0xFF61, c.length, context_.get()), STATUS_BAD_ARGUMENT);
        // A copy of the pointer serves as the holder, so the call has something to move without
        // the list's own end being touched.
        record_storage* last = context_->last_record;
        EXPECT_EQ(CopyCDUpdatedToRec2(c.record, 0xFF61, c.length, &last), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(last, context_->last_record);
        EXPECT_EQ(Collected(), before);
        EXPECT_EQ(context_->newest_record, newest);
    }
    EXPECT_EQ(CopyCDUpdatedToRec(longest.data(), 0xFF61, 64382, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDTextToRec(nullptr, 3, nullptr, context_.get()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDTextToRec("abc", 3, nullptr, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDTextToNewRecord(nullptr, 3, nullptr, 0), nullptr);
    EXPECT_EQ(CopyCDUpdatedToRec2(longest.data(), 0xFF61, 64382, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Collected(), before);
    // The flag stands for failed allocations alone; a bad argument must not set it.
    EXPECT_EQ(context_->out_of_memory, 0u);

    // The longest record is taken, and the sink takes it at the write-out.
    ASSERT_EQ(Collect(longest, 0xFF61), NOERROR);
    EXPECT_EQ(Collected().back(), longest);
    EXPECT_EQ(WriteOutImportRecords(process_, context_.get()), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{cdbytes::Paragraph(), longest}));
}

// Lets one allocation fail in each way of collecting and checks that the call leaves no trace but
// the sticky flag and one log line. A text of several records counts as one step: when its second
// record fails, the first is not left in the list.
TEST_F(ImportRecordListTest, AFailedAllocationLinksNothingAndLogsTheImport) {
    // Longer than the 64,374 bytes of one text record, so it needs two. That gives the case with
    // the second allocation a first record that was already made and has to be given back.
    const std::string longText(70000, 'x');
    struct Case {
        const char* what;
        int failing;  // the allocation that fails: one a record, node and data
        std::function<STATUS()> run;
    };
    const std::vector<Case> cases = {
        {"record", 1, [this] { return Collect(cdbytes::Paragraph(), 0x81); }},
        {"text", 1, [this] { return CollectText("abc"); }},
        {"second record of a long text", 2, [&] { return CollectText(longText); }},
        {"begin", 1, [this] { return GenerateCDBeginToRec(0x85, 1, context_.get()); }},
        {"end", 1, [this] { return GenerateCDEndToRec(0x85, 1, context_.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeImportRecordList(context_.get());
        // The flag stays set once raised, so it is cleared by hand; otherwise a case could pass on
        // the value left by the one before.
        context_->out_of_memory = 0;
        ASSERT_EQ(Collect(cdbytes::PabReference(3), 0x83), NOERROR);
        context_->paragraph_text_size = 0;
        const std::vector<Bytes> before = Collected();
        record_storage* newest = context_->newest_record;
        const long live = MemLiveBlockCount();
        PlatformTestClearLog();
        PlatformTestResetFailures();
        // Armed last, after the setup record is collected, so that the counting starts with the
        // call under test.
        PlatformTestFailAllocation(c.failing);

        EXPECT_EQ(c.run(), STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(Collected(), before);
        EXPECT_EQ(context_->newest_record, newest);
        EXPECT_EQ(context_->paragraph_text_size, 0u);
        EXPECT_EQ(context_->out_of_memory, 1u) << "sticky";
        EXPECT_EQ(MemLiveBlockCount(), live);
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so this checks the
        // prefix. The line after it compares the last 8 characters, which is the length of " in
        // html".
        EXPECT_EQ(log[0].rfind("Out of memory at ", 0), 0u) << log[0];
        EXPECT_EQ(log[0].substr(log[0].size() - 8), " in html") << log[0];
        ExpectWellLinked();
    }

    // The same for the records made outside the list.
    for (int failing : {1, 2}) {
        // The long text takes two allocations. Whichever fails, the result is null and the live
        // count is unchanged, so with 2 the finished first record must have been freed again.
        SCOPED_TRACE(failing);
        const long live = MemLiveBlockCount();
        PlatformTestClearLog();
        PlatformTestFailAllocation(failing);
        EXPECT_EQ(GenerateCDTextToNewRecord(longText.data(), static_cast<DWORD>(longText.size()), nullptr, 0), nullptr);
        record_storage* holder = nullptr;
        PlatformTestFailAllocation(1);
        EXPECT_EQ(CopyCDUpdatedToRec2("ab", 0x81, 2, &holder), STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(holder, nullptr);
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live);
        EXPECT_EQ(LogLines().size(), 2u);
    }
}

// This way of collecting knows no import context. The caller holds a pointer to a node, the new
// record is linked behind that node, and the pointer moves on to the new record. A null holder
// starts a list.
TEST_F(ImportRecordListTest, TheSecondListHangsRecordsOffItsLastNode) {
    context_->insert_after = nullptr;
    record_storage* last = nullptr;
    const Bytes odd = ByteRecord(0xE9, 5);
    ASSERT_EQ(CopyCDUpdatedToRec2(odd.data(), 0xE9, 5, &last), NOERROR);
    // Keeps the head, because last moves on with each record that is added.
    record_storage* first = last;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->length, 5u);
    EXPECT_EQ(first->data[5], 0);
    EXPECT_EQ(first->flags, RECORD_OWNS_DATA);
    EXPECT_EQ(first->count, 0);
    ASSERT_EQ(CopyCDUpdatedToRec2(cdbytes::Paragraph().data(), 0x81, 2, &last), NOERROR);
    // Linked directly after the holder's node, even in the middle of a list.
    ASSERT_EQ(CopyCDUpdatedToRec2(cdbytes::PabReference(2).data(), 0x83, 4, &first), NOERROR);
    std::vector<Bytes> records;
    std::vector<record_storage*> nodes;
    for (record_storage* node = first->prev; node; node = node->next) {
        nodes.push_back(node);
        records.emplace_back(node->data, node->data + node->length);
    }
    EXPECT_EQ(records, (std::vector<Bytes>{odd, cdbytes::PabReference(2), cdbytes::Paragraph()}));
    EXPECT_EQ(first, nodes[1]);
    EXPECT_EQ(last, nodes[2]);
    // The node that was pushed back must have its prev link set to the inserted one, though its
    // own holder took no part in the call.
    EXPECT_EQ(last->prev, first);
    // No cursor of the import moves.
    EXPECT_EQ(context_->first_record, nullptr);
    EXPECT_EQ(context_->newest_record, nullptr);
    // Freed from the head found by the walk, since neither first nor last points there any more.
    FreeImportRecords(nodes[0]);
}

TEST_F(ImportRecordListTest, NumberingCountsFromOneInListOrder) {
    ASSERT_EQ(CollectText("a"), NOERROR);
    ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    ASSERT_EQ(Collect(cdbytes::PabReference(1), 0x83), NOERROR);
    context_->insert_after = context_->first_record;
    ASSERT_EQ(CollectText("b"), NOERROR);
    std::vector<WORD> counts;
    for (record_storage* node : Listed()) counts.push_back(node->count);
    // Before numbering a count depends on the kind of record: the two texts have 1, the two others
    // 0. Numbering overwrites these with the position in the list, including that of the record
    // inserted at the cursor.
    EXPECT_EQ(counts, (std::vector<WORD>{1, 1, 0, 0}));
    ASSERT_EQ(NumberImportRecords(context_.get()), NOERROR);
    counts.clear();
    for (record_storage* node : Listed()) counts.push_back(node->count);
    EXPECT_EQ(counts, (std::vector<WORD>{1, 2, 3, 4}));
    EXPECT_EQ(NumberImportRecords(nullptr), STATUS_BAD_ARGUMENT);
}

// Numbering the full list ends at 65535, the largest value a WORD holds, so one more record would
// wrap to 0. That record is still linked but reported as too big, and both the numbering and the
// write-out then refuse the whole list.
TEST_F(ImportRecordListTest, MoreRecordsThanAnItemHoldsAreRefusedBeforeAnyIsWritten) {
    // Appending at the end costs nothing per node: the last node is kept.
    for (DWORD n = 0; n < BODY_MAX_RECORDS; ++n) ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    ASSERT_EQ(NumberImportRecords(context_.get()), NOERROR);
    EXPECT_EQ(context_->last_record->count, 65535);

    // The record that passes the limit is the last the list takes.
    EXPECT_EQ(Collect(cdbytes::Paragraph(), 0x81), ERR_ITEM_TOO_BIG);
    // An arbitrary mark. If the refused numbering had begun to write counts before it looked at
    // the total, the mark would show it.
    context_->last_record->count = 77;
    EXPECT_EQ(NumberImportRecords(context_.get()), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(context_->last_record->count, 77) << "nothing renumbered";

    InstallImportSinkHooks();

    // Attaches the import to the sink, so the check below can see that even a refused write-out
    // detaches it again.
    process_->sink.import_context = context_.get();
    EXPECT_EQ(WriteOutImportRecords(process_, context_.get()), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Output(), nullptr) << "the item is unchanged";
    EXPECT_EQ(context_->first_record, nullptr);
    EXPECT_EQ(context_->last_record, nullptr);
    EXPECT_EQ(process_->sink.import_context, nullptr);
}

// Paragraph definitions may be shared before the write-out: only the other
// records count towards the limit. Once they pass it, nothing more is made
// (no node, no block) however the records come, and a list freed starts
// counting again.
TEST_F(ImportRecordListTest, PastTheLimitTheListMakesNothingMore) {
    const Bytes definition = cdbytes::PabDefinition(1);
    for (DWORD n = 0; n < BODY_MAX_RECORDS; ++n) {
        ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
        // Adds a definition at 0, 1000 and so on up to 65000, which makes 66 beyond the 65,535
        // paragraphs, and not one of them may lead to a refusal.
        if (n % 1000 == 0) {
            ASSERT_EQ(Collect(definition, 0xFF82), NOERROR);
        }
    }
    ASSERT_EQ(Collect(definition, 0xFF82), NOERROR) << "definitions do not count";
    // Taken out by a pass, a record no longer counts.
    record_storage* last = context_->last_record->prev;
    ASSERT_EQ(last->signature, 0x81);
    last->prev->next = last->next;
    last->next->prev = last->prev;
    // The list keeps a running count that unlinking alone does not change. The node is handed to
    // this call, so the call has to come before the node is freed.
    UncountImportRecord(context_.get(), last);
    FreeImportRecord(last);
    // Takes the place just given up and brings the count back to the limit exactly; without the
    // uncounting above this text would already be refused.
    ASSERT_EQ(CollectText("fits"), NOERROR);

    EXPECT_EQ(CollectText("one too many"), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Collected().back(), cdbytes::Text("one too many", kTwelvePoint)) << "the record that passes is kept";
    const size_t listed = Listed().size();
    const void* block = context_->record_blocks;
    // Small records are cut from a shared block, so the number of live blocks could stay the same
    // while space is being used up. The block and its fill level are compared to catch that.
    const DWORD used = context_->record_block_used;
    const long live = MemLiveBlockCount();
    const std::string longText(3 * EMIT_TEXT_MAX_BYTES, 'a');
    EXPECT_EQ(CollectText(longText), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Collect(cdbytes::Paragraph(), 0x81), ERR_ITEM_TOO_BIG);
    // A definition does not count towards the limit, yet once the limit has been passed it is
    // refused like the rest.
    EXPECT_EQ(Collect(definition, 0xFF82), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(GenerateCDBeginToRec(0xFF85, 0, context_.get()), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Listed().size(), listed);
    EXPECT_EQ(context_->record_blocks, block);
    EXPECT_EQ(context_->record_block_used, used);
    EXPECT_EQ(MemLiveBlockCount(), live);
    EXPECT_EQ(NumberImportRecords(context_.get()), ERR_ITEM_TOO_BIG);
    ExpectWellLinked();

    FreeImportRecordList(context_.get());
    EXPECT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    EXPECT_EQ(NumberImportRecords(context_.get()), NOERROR);
}

// A text cut into several records that passes the limit on its way: the
// records after the one that passes are not linked, and nothing leaks.
TEST_F(ImportRecordListTest, ATextThatPassesTheLimitIsCutOffThere) {
    // Stops one short of the limit. Of the three full pieces the first fills the list, the second
    // passes the limit and is kept, and the third is not linked, so the list ends with
    // BODY_MAX_RECORDS + 1 nodes.
    for (DWORD n = 0; n + 1 < BODY_MAX_RECORDS; ++n) ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    const std::string longText(3 * EMIT_TEXT_MAX_BYTES, 'b');
    EXPECT_EQ(CollectText(longText), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Listed().size(), BODY_MAX_RECORDS + 1u);
    EXPECT_EQ(Collected().back().size(), sizeof(CDTEXT) + EMIT_TEXT_MAX_BYTES);
    ExpectWellLinked();
}

// The write-out stops at the first record the sink refuses: what came before stays written, what
// follows is dropped. Whatever the result, the list is freed, its cursors are cleared and the
// import is detached from the sink.
TEST_F(ImportRecordListTest, TheWriteOutReturnsTheFirstFailureAndFreesEveryNode) {
    struct Case {
        const char* what;
        std::vector<Bytes> collected;
        STATUS status;
        std::vector<Bytes> written;
    } cases[] = {
        {"all written", {cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::PabReference(1)}, NOERROR,
         {Even(cdbytes::Text("a")), cdbytes::Paragraph(), cdbytes::PabReference(1)}},
        {"a table end without its table", {cdbytes::Text("a"), cdbytes::TableEnd(), cdbytes::Text("b")},
         STATUS_STRUCTURE_ERROR, {Even(cdbytes::Text("a"))}},
        {"the first record refused", {cdbytes::TableEnd(), cdbytes::Text("b")}, STATUS_STRUCTURE_ERROR, {}},
        {"nothing collected", {}, NOERROR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        for (const Bytes& record : c.collected)
            ASSERT_EQ(Collect(record, sinkbytes::SignatureOf(record)), NOERROR);
        // Sets a cursor so that the check for null below means something; otherwise it would have
        // been null all along.
        context_->insert_after = context_->first_record;
        InstallImportSinkHooks();
        // With the hooks in and the context attached, the sink's records would go to the import's
        // list. The write-out still has to get them into the item, as the comparison with the
        // written records shows.
        process_->sink.import_context = context_.get();
        EXPECT_EQ(WriteOutImportRecords(process_, context_.get()), c.status);
        EXPECT_EQ(Records(), c.written);
        EXPECT_EQ(process_->sink.import_context, nullptr);
        EXPECT_EQ(context_->first_record, nullptr);
        EXPECT_EQ(context_->last_record, nullptr);
        EXPECT_EQ(context_->insert_after, nullptr);
        EXPECT_EQ(context_->newest_record, nullptr);
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    EXPECT_EQ(WriteOutImportRecords(process_, nullptr), STATUS_BAD_ARGUMENT);
    ASSERT_EQ(Collect(cdbytes::Paragraph(), 0x81), NOERROR);
    EXPECT_EQ(WriteOutImportRecords(nullptr, context_.get()), STATUS_BAD_ARGUMENT);
    // Without a state nothing can be written, but the call still takes the list over and frees it,
    // so a caller must not count on the records after this error.
    EXPECT_EQ(context_->first_record, nullptr) << "freed without a state too";
}

// With body_start set, the record that was in the item beforehand is marked for removal, while
// those written now are not. If the flag lasted beyond the first record, later ones would mark
// what this write-out had just put in.
TEST_F(ImportRecordListTest, TheRestartFlagHoldsForTheFirstRecordOnly) {
    for (DWORD bodyStart : {1u, 0u}) {
        SCOPED_TRACE(bodyStart);
        NewAction();
        ASSERT_EQ(Send(cdbytes::Text("kept")), NOERROR);
        for (const Bytes& record : {cdbytes::PabReference(1), cdbytes::Text("b"), cdbytes::PabReference(1)})
            ASSERT_EQ(Collect(record, sinkbytes::SignatureOf(record)), NOERROR);
        context_->body_start = bodyStart;
        // Starts with the opposite of what body_start asks for, so the result shows that the
        // write-out sets the flag from body_start and ignores what was left there.
        process_->sink.restart = 1 - bodyStart;
        ASSERT_EQ(WriteOutImportRecords(process_, context_.get()), NOERROR);
        std::vector<WORD> removed;
        for (record_storage* node : Nodes()) removed.push_back(node->flags & RECORD_REMOVE);
        const WORD marked = bodyStart ? RECORD_REMOVE : 0;
        EXPECT_EQ(removed, (std::vector<WORD>{marked, 0, 0, 0}));
        EXPECT_EQ(process_->sink.restart, 0u);
    }
}

// A parse tree of the test's own, reached through the node access table;
// text nodes point into a lexer text buffer of the test.
struct FakeNode {
    bool text = false;
    // Offsets into the lexer's text, with end one past the last byte: 3 and 6 stand for three
    // bytes.
    DWORD start = 0;
    DWORD end = 0;
    FakeNode* child = nullptr;
    FakeNode* next = nullptr;
    record_storage* records = nullptr;
};

// The import handles nodes as opaque pointers and reaches them through the access table, so a
// FakeNode can pass as an html_node as long as each accessor casts it back. The const is dropped
// because the result also serves the accessor that stores records.
FakeNode* Fake(const html_node* node) { return reinterpret_cast<FakeNode*>(const_cast<html_node*>(node)); }
html_node* Node(FakeNode* node) { return reinterpret_cast<html_node*>(node); }

// Filled by position, so the order must match the fields of html_node_access: first child, next
// sibling, whether it is text, start, end, and the setter for the records.
const html_node_access kFakeAccess = {
    [](const html_node* node) { return Node(Fake(node)->child); },
    [](const html_node* node) { return Node(Fake(node)->next); },
    [](const html_node* node) { return Fake(node)->text ? 1 : 0; },
    [](const html_node* node) { return Fake(node)->start; },
    [](const html_node* node) { return Fake(node)->end; },
    [](html_node* node, record_storage* records) { Fake(node)->records = records; },
};

// Swaps the global access table for the length of a scope and puts the old one back at its end,
// also when a failed ASSERT leaves the test early. Scopes have to end in reverse order, which
// block scoping ensures.
class NodeAccessScope {
public:
    explicit NodeAccessScope(const html_node_access& access) : saved_(html_node_accessors) {
        html_node_accessors = access;
    }
    ~NodeAccessScope() { html_node_accessors = saved_; }

private:
    html_node_access saved_;
};

// The walk visits children before siblings and hangs a new text record on each text node that has
// text. The records go to the nodes and not to the import's list, so the test frees them itself.
TEST_F(ImportRecordListTest, InitialRecordsAreMadeForEveryTextNodeInDocumentOrder) {
    // body > (p > (text "one", b > text "two"), text with end 0, text "three")
    BYTE buffer[] = {'o', 'n', 'e', 't', 'w', 'o', 't', 'h', 'r', 'e', 'e'};
    html_lexer lexer = {};
    lexer.text = buffer;
    lexer.length = sizeof buffer;
    context_->lexer = &lexer;
    // Built from the leaves upwards, since each node needs the address of its child and its
    // sibling when it is made.
    FakeNode two{true, 3, 6};
    FakeNode b{false, 0, 0, &two};
    FakeNode one{true, 0, 3, nullptr, &b};
    FakeNode three{true, 6, 11};
    FakeNode empty{true, 0, 0, nullptr, &three};
    FakeNode p{false, 0, 0, &one, &empty};
    FakeNode body{false, 0, 0, &p};
    const std::map<FakeNode*, std::string> texts = {{&one, "one"}, {&two, "two"}, {&three, "three"}};

    // Without the parse tree's access nothing is done.
    {
        // An empty table has null function pointers, so the walk must look before it calls. It
        // then reports success and leaves the nodes alone.
        NodeAccessScope none(html_node_access{});
        EXPECT_EQ(RecurseOnHTMLCreatingInitialRecords(process_, context_.get(), Node(&body), 1), NOERROR);
        EXPECT_EQ(one.records, nullptr);
    }

    NodeAccessScope scope(kFakeAccess);
    context_->right_to_left = 1;
    ASSERT_EQ(RecurseOnHTMLCreatingInitialRecords(process_, context_.get(), Node(&body), 1), NOERROR);
    for (const auto& text : texts) {
        SCOPED_TRACE(text.second);
        FakeNode* node = text.first;
        ASSERT_NE(node->records, nullptr);
        Bytes expected = WithSignature(cdbytes::Text(text.second, kTwelvePoint), 0xFFE4);
        EXPECT_EQ(Bytes(node->records->data, node->records->data + node->records->length), expected);
        EXPECT_EQ(node->records->next, nullptr);
        FreeImportRecords(node->records);
    }
    EXPECT_EQ(empty.records, nullptr);
    EXPECT_EQ(body.records, nullptr);
    EXPECT_EQ(context_->first_record, nullptr) << "nothing linked into the import's list";
    EXPECT_EQ(context_->newest_record, nullptr);

    // Memory running out stops the walk with 263; what was made stays.
    one.records = two.records = three.records = nullptr;
    PlatformTestClearLog();
    PlatformTestFailAllocation(2);  // the second text node's record
    EXPECT_EQ(RecurseOnHTMLCreatingInitialRecords(process_, context_.get(), Node(&body), 1), STATUS_OUT_OF_MEMORY);
    PlatformTestResetFailures();
    EXPECT_NE(one.records, nullptr);
    EXPECT_EQ(two.records, nullptr);
    EXPECT_EQ(three.records, nullptr);
    EXPECT_EQ(context_->out_of_memory, 1u);
    EXPECT_EQ(LogLines().size(), 1u);
    FreeImportRecords(one.records);
    EXPECT_EQ(RecurseOnHTMLCreatingInitialRecords(process_, nullptr, Node(&body), 1), STATUS_BAD_ARGUMENT);

    // Offsets outside the lexer's text, or no lexer, are refused, never read.
    struct Bad {
        const char* what;
        DWORD start, end;
        html_lexer* lexer;
    } bad[] = {{"end past the text", 6, 12, &lexer}, {"start after end", 5, 4, &lexer}, {"no lexer", 0, 3, nullptr}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        FakeNode node{true, c.start, c.end};
        context_->lexer = c.lexer;
        EXPECT_EQ(RecurseOnHTMLCreatingInitialRecords(process_, context_.get(), Node(&node), 1), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(node.records, nullptr);
    }
    // The lexer is a local of this test while the context lives on until teardown, so the pointer
    // is taken out before it dangles.
    context_->lexer = nullptr;
}

// The link builders ask the import for two things: the current node, given out only when it is
// known to be text, and the font text. A null font means that there is no usable one, while an
// empty string is the normal state of a new context.
TEST_F(ImportRecordListTest, TheLinkBuildersSeeTheCurrentTextNodeAndTheLinkFont) {
    FakeNode text{true, 0, 4};
    FakeNode anchor{false, 0, 0, &text};
    EXPECT_EQ(ImportCurrentLinkElement(nullptr), nullptr);
    EXPECT_EQ(ImportLinkFont(nullptr), nullptr);
    EXPECT_STREQ(ImportLinkFont(context_.get()), "");

    context_->current_node = Node(&text);
    {
        NodeAccessScope none(html_node_access{});
        EXPECT_EQ(ImportCurrentLinkElement(context_.get()), nullptr) << "no node access: not known to be text";
    }
    NodeAccessScope scope(kFakeAccess);
    EXPECT_EQ(ImportCurrentLinkElement(context_.get()), static_cast<void*>(&text));
    context_->current_node = Node(&anchor);
    EXPECT_EQ(ImportCurrentLinkElement(context_.get()), nullptr);
    context_->current_node = nullptr;
    EXPECT_EQ(ImportCurrentLinkElement(context_.get()), nullptr);

    strcpy(context_->font_colour_name, "GREEN +BOLD");
    EXPECT_STREQ(ImportLinkFont(context_.get()), "GREEN +BOLD");
    // Fills the whole field and leaves no terminating zero, so reading it as a string would run on
    // into whatever follows.
    memset(context_->font_colour_name, 'x', sizeof context_->font_colour_name);
    EXPECT_EQ(ImportLinkFont(context_.get()), nullptr) << "an unterminated text is not read past its field";
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the test below a suite name of its own with the same
// setup, helpers and leak check.
class ImportLinkBuilderTest : public ImportRecordListTest {};

TEST_F(ImportLinkBuilderTest, AURLBuilderDuringAnImportWritesItsTextInTheImportsLinkFont) {
    InstallImportSinkHooks();
    process_->sink.import_context = context_.get();
    strcpy(context_->font_colour_name, "+BOLD");
    ASSERT_EQ(GenerateURLBeginFromReference("go", 0, "http://x", 0, process_, 0), NOERROR);
    EXPECT_EQ(Output(), nullptr) << "every record went to the import's list";
    std::vector<Bytes> texts;
    // Keeps the text records alone, since the font is what is tested here and any other records of
    // the link do not matter.
    for (const Bytes& record : Collected())
        if (sinkbytes::SignatureOf(record) == 0xFF85) texts.push_back(record);
    // The item's font (face 1, 10 point) made bold, no colour of its own.
    EXPECT_EQ(texts, (std::vector<Bytes>{cdbytes::Text("go", 0x0A000101)}));
    // The sink outlives this test's body and is torn down after the list is freed, so it must not
    // keep pointing at the import.
    process_->sink.import_context = nullptr;
}

}  // namespace
