// Reading an item's records one at a time, held against the list a load
// of the same item stores.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item_record_reader.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

using cdbytes::Bytes;

namespace {

struct Record {
    WORD signature;
    Bytes bytes;
    bool operator==(const Record& other) const { return signature == other.signature && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{0x" << std::hex << r.signature << std::dec << ", " << r.bytes.size() << " bytes}";
}

// One value: its data type and bytes (without the type word).
struct Value {
    Bytes bytes;
    WORD type = TYPE_COMPOSITE;
};

struct Loaded {
    std::vector<Record> records;
    STATUS status = NOERROR;
    WORD partial = 0;
    WORD value_type = 0;
};

struct Read {
    STATUS open = NOERROR;
    bool text = false;
    std::vector<Record> records;
    STATUS end = NOERROR;  // what Next gave after the last record
    bool numbered = true;  // number() ran 1..n
    bool aligned = true;   // every record 8-aligned
    STATUS after = NOERROR;  // the Next after the end
};

// A word-form header only, claiming length.
Bytes WordHeader(uint16_t signature, uint16_t length) {
    Bytes out;
    cdbytes::PutWord(out, signature);
    cdbytes::PutWord(out, length);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A text record of odd length with no pad byte after it.
Bytes OddText() { return cdbytes::Text("abc"); }

class ItemRecordReaderTest : public ItemOnNoteFixture {
protected:
    void TearDown() override {
        PlatformTestResetFailures();
        ItemOnNoteFixture::TearDown();
    }

    void Store(const std::vector<Value>& values) {
        for (const Value& v : values)
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size())),
                      NOERROR);
    }

    Loaded Load() {
        Loaded out;
        body_context* context = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        if (!context) {
            ADD_FAILURE() << "no context";
            return out;
        }
        for (record_storage* node = GetNextCDRecord(context, nullptr); node; node = GetNextCDRecord(context, node))
            out.records.push_back({node->signature, Bytes(node->data, node->data + node->length)});
        out.status = context->status;
        out.partial = context->partial;
        out.value_type = context->value_type;
        DeleteBodyContext(session_, context);
        return out;
    }

    Read ReadAll() {
        Read out;
        item_record_reader reader;
        out.open = reader.Open(note_, "Body");
        out.text = reader.text_item();
        record_view view{};
        STATUS status;
        while ((status = reader.Next(&view)) == NOERROR) {
            out.records.push_back({view.signature, Bytes(view.data, view.data + view.length)});
            if (static_cast<size_t>(reader.number()) != out.records.size()) out.numbered = false;
            if (reinterpret_cast<uintptr_t>(view.data) % 8 != 0) out.aligned = false;
        }
        out.end = status;
        out.after = reader.Next(&view);
        return out;
    }
};

struct SameCase {
    const char* name;
    std::vector<Value> values;
};

// Items that load cleanly: the reader gives exactly the loaded list.
TEST_F(ItemRecordReaderTest, GivesTheRecordsALoadStores) {
    const SameCase cases[] = {
        {"three values",
         {{cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Hello"),
                             cdbytes::Paragraph()})},
          {cdbytes::Records({cdbytes::PreTableBegin(3, 5), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
                             cdbytes::Text("a"), cdbytes::TableEnd(), cdbytes::Graphic(10, 20)})},
          {cdbytes::Records({cdbytes::LongRecord(0x95, Bytes{7, 7}), cdbytes::Text("x")})}}},
        {"records that convert", {{cdbytes::Records({cdbytes::Graphic(1, 2), cdbytes::PabDefinition(2)})}}},
        {"long header of a 0x00XX signature", {{cdbytes::Records({cdbytes::LongRecord(0x95, Bytes(40, 3))})}}},
        {"odd record ending its value unpadded", {{OddText()}, {Join({cdbytes::Paragraph(), OddText()})}}},
        {"stray last byte", {{Join({cdbytes::Paragraph(), Bytes{0x81}})}, {cdbytes::Paragraph()}}},
        {"zero padding after an end mark",
         {{Join({cdbytes::Records({cdbytes::Text("one")}), WordHeader(0xFF85, 0), Bytes(6, 0)})},
          {Join({cdbytes::Paragraph(), Bytes(5, 0)})},
          {cdbytes::Records({cdbytes::Text("two")})}}},
        {"empty values", {{Bytes{}}, {cdbytes::Records({cdbytes::Text("between")})}, {Bytes{}}, {Bytes{0, 0}}}},
        {"absent item", {}},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.name);
        NSFItemDelete(note_, "Body", 4);
        Store(c.values);
        Loaded loaded = Load();
        ASSERT_EQ(loaded.status, NOERROR);
        ASSERT_EQ(loaded.partial, 0);
        Read read = ReadAll();
        EXPECT_EQ(read.open, NOERROR);
        EXPECT_FALSE(read.text);
        EXPECT_EQ(read.records, loaded.records);
        EXPECT_EQ(read.end, STATUS_NOT_FOUND);
        EXPECT_TRUE(read.numbered);
        EXPECT_TRUE(read.aligned);
        EXPECT_EQ(read.after, STATUS_NOT_FOUND);
        if (!c.values.empty()) { EXPECT_FALSE(loaded.records.empty()); }
    }
}

// The native forms themselves, not only the load's: a definition and a
// graphic grow, a text keeps its odd length.
TEST_F(ItemRecordReaderTest, RecordsComeInNativeForm) {
    Store({{cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::Graphic(3, 4), cdbytes::Text("odd")})}});
    Read read = ReadAll();
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[0].signature, 0xFF82);
    EXPECT_EQ(read.records[0].bytes.size(), 72u);
    EXPECT_EQ(read.records[0].bytes[2], 72);
    EXPECT_EQ(read.records[1].signature, 0x99);
    EXPECT_EQ(read.records[1].bytes.size(), 32u);
    EXPECT_EQ(read.records[2].signature, 0xFF85);
    EXPECT_EQ(read.records[2].bytes.size(), 11u);
}

struct FaultCase {
    const char* name;
    std::vector<Value> values;
    STATUS fault;        // what the reader stops with
    size_t before;       // records given before it
    bool loaderPartial;  // the load marks the list partial
    STATUS loaderStatus; // and ends with this status
};

// Damaged items: the records before the fault are the load's, the fault is
// the load's status (or the partial mark), then nothing more.
TEST_F(ItemRecordReaderTest, StopsWhereALoadStops) {
    const Bytes first = cdbytes::Records({cdbytes::PabReference(1), cdbytes::Text("first")});
    const Bytes text{'p', 'l', 'a', 'i', 'n'};
    Bytes tooLong = cdbytes::LongRecord(0x99, Bytes(64400, 0));
    const FaultCase cases[] = {
        {"truncated header in the second value",
         {{first}, {Join({cdbytes::Paragraph(), Bytes{0x85, 0xFF, 0x08}})}},
         ERR_CD_TRUNCATED, 3, true, ERR_CD_TRUNCATED},
        {"record running past its value",
         {{first}, {Join({cdbytes::Paragraph(), WordHeader(0xFF85, 40), Bytes(8, 1)})}},
         ERR_CD_TRUNCATED, 3, true, ERR_CD_TRUNCATED},
        {"length shorter than its header", {{first}, {Join({WordHeader(0xFF85, 2), Bytes(8, 1)})}},
         ERR_CD_BAD_LENGTH, 2, true, ERR_CD_BAD_LENGTH},
        {"long header too short", {{Join({cdbytes::Paragraph(), Bytes{0x95, 0x00, 0x05, 0, 0, 0, 1, 1}})}},
         ERR_CD_BAD_LENGTH, 1, true, ERR_CD_BAD_LENGTH},
        {"junk after an end mark",
         {{Join({first, WordHeader(0xFF85, 0), Bytes{0, 0, 7, 0}})}, {cdbytes::Records({cdbytes::Text("lost")})}},
         STATUS_PARTIAL_ITEM, 2, true, NOERROR},
        {"junk after an end mark in the last value", {{first}, {Join({Bytes(6, 0), Bytes{1, 2}})}},
         STATUS_PARTIAL_ITEM, 2, true, NOERROR},
        {"a later value of another type", {{first}, {text, TYPE_TEXT}, {first}}, ERR_BAD_ITEM_TYPE, 2, false,
         ERR_BAD_ITEM_TYPE},
        {"a record that does not convert", {{first}, {tooLong}}, ERR_CD_TOO_LONG, 2, false, ERR_CD_TOO_LONG},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        NSFItemDelete(note_, "Body", 4);
        Store(c.values);
        Loaded loaded = Load();
        EXPECT_EQ(loaded.status, c.loaderStatus);
        EXPECT_EQ(loaded.partial, c.loaderPartial ? 1 : 0);
        Read read = ReadAll();
        EXPECT_EQ(read.open, NOERROR);
        EXPECT_EQ(read.end, c.fault);
        ASSERT_EQ(read.records.size(), c.before);
        ASSERT_GE(loaded.records.size(), c.before);
        EXPECT_EQ(read.records, std::vector<Record>(loaded.records.begin(), loaded.records.begin() + c.before));
        // A load that ended with a status stopped at the same record.
        if (c.loaderStatus != NOERROR) { EXPECT_EQ(loaded.records.size(), c.before); }
        EXPECT_TRUE(read.numbered);
        EXPECT_EQ(read.after, STATUS_NOT_FOUND);
    }
}

// A load reads a text item as one text record; the reader gives none and
// says so, for its caller to load the item instead.
TEST_F(ItemRecordReaderTest, FirstValueOfTextIsATextItem) {
    const Bytes text{'p', 'l', 'a', 'i', 'n'};
    Store({{text, TYPE_TEXT}, {cdbytes::Records({cdbytes::Text("rich")})}});
    Loaded loaded = Load();
    EXPECT_EQ(loaded.status, NOERROR);
    EXPECT_EQ(loaded.value_type, TYPE_TEXT);
    ASSERT_EQ(loaded.records.size(), 1u);
    EXPECT_EQ(loaded.records[0].signature, 0xFF85);
    Read read = ReadAll();
    EXPECT_EQ(read.open, NOERROR);
    EXPECT_TRUE(read.text);
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(read.end, STATUS_NOT_FOUND);
    EXPECT_EQ(read.after, STATUS_NOT_FOUND);
}

TEST_F(ItemRecordReaderTest, AnAbsentItemHasNoRecords) {
    item_record_reader reader;
    ASSERT_EQ(reader.Open(note_, "Missing"), NOERROR);
    EXPECT_FALSE(reader.text_item());
    record_view view{};
    EXPECT_EQ(reader.Next(&view), STATUS_NOT_FOUND);
    EXPECT_EQ(reader.FindAhead(0xFF85, nullptr, 0, &view), STATUS_NOT_FOUND);
}

TEST_F(ItemRecordReaderTest, RefusesABadName) {
    item_record_reader reader;
    EXPECT_EQ(reader.Open(note_, ""), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(reader.Open(note_, nullptr), STATUS_BAD_ARGUMENT);
    record_view view{};
    EXPECT_EQ(reader.Next(&view), STATUS_NOT_FOUND);
}

// A value that cannot be locked: the load's status, after the records of
// the values before it.
TEST_F(ItemRecordReaderTest, ValueThatCannotBeLockedStopsTheRead) {
    const Bytes first = cdbytes::Records({cdbytes::PabReference(1), cdbytes::Text("first")});
    Store({{first}, {cdbytes::Records({cdbytes::Text("second")})}});
    const Loaded whole = Load();
    ASSERT_EQ(whole.records.size(), 3u);

    // The load's memory pool locks blocks of its own: find the lock of its
    // second value by the status it gives.
    Loaded loaded;
    for (int n = 1; n < 32; ++n) {
        PlatformTestResetFailures();
        PlatformTestFailLock(n);
        loaded = Load();
        if (loaded.status == ERR_BAD_HANDLE && !loaded.records.empty()) break;
    }
    EXPECT_EQ(loaded.status, ERR_BAD_HANDLE);
    EXPECT_EQ(loaded.records, std::vector<Record>(whole.records.begin(), whole.records.begin() + 2));

    // The reader locks each value to learn its type, then to read it: the
    // fourth lock is the second value's read.
    PlatformTestResetFailures();
    PlatformTestFailLock(4);
    Read read = ReadAll();
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(read.end, ERR_BAD_HANDLE);
    EXPECT_EQ(read.records, loaded.records);
    EXPECT_EQ(read.after, STATUS_NOT_FOUND);

    // The first value's lock fails at the open.
    PlatformTestResetFailures();
    PlatformTestFailLock(2);
    item_record_reader reader;
    EXPECT_EQ(reader.Open(note_, "Body"), ERR_BAD_HANDLE);
    record_view view{};
    EXPECT_EQ(reader.Next(&view), STATUS_NOT_FOUND);
}

class FindAheadTest : public ItemRecordReaderTest {
protected:
    void SetUp() override {
        ItemRecordReaderTest::SetUp();
        Store({{cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("one"),
                                  cdbytes::Paragraph()})},
               {cdbytes::Records({cdbytes::TableBegin(), cdbytes::Text("two"), cdbytes::TableEnd(),
                                  cdbytes::Graphic(5, 6)})}});
        loaded_ = Load();
        ASSERT_EQ(loaded_.records.size(), 8u);
        ASSERT_EQ(reader_.Open(note_, "Body"), NOERROR);
    }
    Record Of(const record_view& view) { return {view.signature, Bytes(view.data, view.data + view.length)}; }

    Loaded loaded_;
    item_record_reader reader_;
};

struct AheadCase {
    const char* name;
    size_t after;  // records read first
    WORD wanted;
    std::vector<WORD> stops;
    int found;  // index in the loaded list, or -1
};

TEST_F(FindAheadTest, FindsTheNextRecordOfASignatureUnlessAStopComesFirst) {
    const AheadCase cases[] = {
        {"in the same value", 1, 0xFF85, {}, 2},
        {"the current record is not found again", 3, 0xFF85, {}, 5},
        {"in the next value", 2, 0xA5, {}, 6},
        {"from the last record of a value", 4, 0x99, {}, 7},
        {"a converted record", 0, 0x99, {}, 7},
        {"a stop comes first", 1, 0xA5, {0x81, 0xA3}, -1},
        {"a stop after it", 1, 0xFF85, {0xA3}, 2},
        {"wanted also a stop", 1, 0x81, {0x81}, 3},
        {"none after it", 3, 0xFF82, {}, -1},
        {"nothing after the last", 8, 0xFF85, {}, -1},
    };
    for (const AheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(reader_.Open(note_, "Body"), NOERROR);
        record_view view{};
        for (size_t i = 0; i < c.after; ++i) ASSERT_EQ(reader_.Next(&view), NOERROR);
        record_view found{};
        STATUS status = reader_.FindAhead(c.wanted, c.stops.data(), c.stops.size(), &found);
        if (c.found < 0) {
            EXPECT_EQ(status, STATUS_NOT_FOUND);
        } else {
            ASSERT_EQ(status, NOERROR);
            EXPECT_EQ(Of(found), loaded_.records[c.found]);
        }
        // The reader has not moved: the rest comes as before, and the
        // record Next gave last is still in place.
        if (c.after > 0) { EXPECT_EQ(Of(view), loaded_.records[c.after - 1]); }
        EXPECT_EQ(static_cast<size_t>(reader_.number()), c.after);
        for (size_t i = c.after; i < loaded_.records.size(); ++i) {
            ASSERT_EQ(reader_.Next(&view), NOERROR);
            EXPECT_EQ(static_cast<size_t>(reader_.number()), i + 1);
            EXPECT_EQ(Of(view), loaded_.records[i]);
        }
        EXPECT_EQ(reader_.Next(&view), STATUS_NOT_FOUND);
    }
}

// A later fault ends the look ahead with nothing found.
TEST_F(ItemRecordReaderTest, FindAheadStopsAtAFault) {
    Store({{cdbytes::Records({cdbytes::Paragraph()})},
           {Join({WordHeader(0xFF85, 2), cdbytes::Records({cdbytes::Text("past")})})}});
    item_record_reader reader;
    ASSERT_EQ(reader.Open(note_, "Body"), NOERROR);
    record_view view{};
    ASSERT_EQ(reader.Next(&view), NOERROR);
    EXPECT_EQ(reader.FindAhead(0xFF85, nullptr, 0, &view), STATUS_NOT_FOUND);
    EXPECT_EQ(reader.Next(&view), ERR_CD_BAD_LENGTH);
}

// Record numbers are 16-bit: the 65,536th record fails as the load fails.
TEST_F(ItemRecordReaderTest, TooManyRecords) {
    Bytes half;
    for (int i = 0; i < 32768; ++i) cdbytes::AppendRecord(half, cdbytes::Paragraph());
    Store({{half}, {half}});
    Loaded loaded = Load();
    EXPECT_EQ(loaded.status, ERR_ITEM_TOO_BIG);
    EXPECT_EQ(loaded.records.size(), 65535u);

    item_record_reader reader;
    ASSERT_EQ(reader.Open(note_, "Body"), NOERROR);
    record_view view{};
    size_t count = 0;
    STATUS status;
    while ((status = reader.Next(&view)) == NOERROR) ++count;
    EXPECT_EQ(status, ERR_ITEM_TOO_BIG);
    EXPECT_EQ(count, 65535u);
    EXPECT_EQ(reader.number(), 65535);
    EXPECT_EQ(reader.Next(&view), STATUS_NOT_FOUND);
}

}  // namespace
