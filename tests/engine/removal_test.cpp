// The removal methods of the chunk: Remove, RemoveHotspots, RemoveLinks,
// RemoveSections and RemoveFields, the remove mark on later records, and
// the paragraph repair after a removal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/insert_steps.h"
#include "engine/removal.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/message_capture.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kParagraph = 0x81,
    kPabReference = 0x83,
    kPabDefinition = 0xFF82,
    kText = 0xFF85,
    kTableBegin = 0xA3,
    kTableCell = 0xA4,
    kTableEnd = 0xA5,
    kBegin = 0xDD,
    kEnd = 0xDE,
    kHotspotBegin = 0xFFA9,
    kV4HotspotBegin = 0xFFAD,
    kHotspotEnd = 0xAA,
    kV4HotspotEnd = 0xAE,
    kBar = 0xFFAC,
    kDocLink = 0xFF91,
    kField = 0xFF8A,
    kLinkData = 0xFFF6,
    kIdName = 0xFF7A,
};

// A field record (0xFF8A) in its stored form: 36 fixed bytes, the 32-bit
// value at 18 (so that the words after it lie 2 bytes earlier than in
// memory), the first skipped length at 22 and the name length at 30; then
// the skipped bytes and the name. nameLength, when not negative, is written
// in place of the name's.
Bytes Field(const std::string& name, uint16_t skip = 0, int nameLength = -1) {
    Bytes payload(32, 0);
    payload[22 - 4] = static_cast<uint8_t>(skip);
    payload[23 - 4] = static_cast<uint8_t>(skip >> 8);
    const uint16_t length = nameLength < 0 ? static_cast<uint16_t>(name.size()) : static_cast<uint16_t>(nameLength);
    payload[30 - 4] = static_cast<uint8_t>(length);
    payload[31 - 4] = static_cast<uint8_t>(length >> 8);
    const size_t inRecord = skip < 200 ? skip : 0;
    payload.insert(payload.end(), inRecord, 'x');
    payload.insert(payload.end(), name.begin(), name.end());
    if (payload.size() % 2) payload.push_back(0);
    return cdbytes::WordRecordClaiming(kField, static_cast<uint16_t>(payload.size() + 4), payload);
}

// A link side record (0xFFF6), 28 bytes, its kind at 8.
Bytes LinkData(uint16_t kind) {
    Bytes payload(24, 0);
    payload[8 - 4] = static_cast<uint8_t>(kind);
    return cdbytes::WordRecordClaiming(kLinkData, 28, payload);
}

// A section title bar (0xFFAC), 14 bytes.
Bytes Bar() { return cdbytes::WordRecordClaiming(kBar, 14, Bytes(10, 0)); }

class RemovalTest : public EditFixture {
protected:
    void Item(const std::vector<Bytes>& records, const char* definition = "Everything") {
        StoreBody(records, definition);
    }
    std::vector<WORD> Kept() {
        // The closing empty TEXT the engine adds is not the test's.
        std::vector<WORD> out = Signatures();
        if (!out.empty() && out.back() == kText && Output().back().bytes.size() == 8) out.pop_back();
        return out;
    }
    // An attachment a.txt and a chunk on the file hotspot that shows it.
    void ItemWithFileHotspot() {
        const std::string path = dir_.File("source.txt");
        std::ofstream(path) << "data";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), "a.txt", 0), NOERROR);
        Item({cdbytes::Text("x"), cdbytes::Paragraph(),
              attbytes::HotspotBegin(0xFFA9, 4, attbytes::FileHotspotData("a.txt", "a.txt")), cdbytes::Text("icon"),
              cdbytes::HotspotEnd(0xAA)},
             "Hotspot 1");
    }
};

// The stop step after a removal writes a PARAGRAPH and then the reference:
// when the first cannot be written (no memory for the output's buffer) and
// the second can, the step reports the first failure, not the later
// success.
TEST_F(RemovalTest, RepairReportsItsFirstFailedEmission) {
    Item({cdbytes::Text("x")});
    for (const WORD closing : {WORD(kTableEnd), WORD(0xD1), WORD(0xCF)}) {
        SCOPED_TRACE(closing);
        // A session of its own: its pool has no block to hand out again,
        // so the output buffer of the first emission is a new allocation.
        LSXLsiSession* session = new LSXLsiSession();
        chunk_process_state* context = new chunk_process_state();
        context->session = session;
        context->sink.session = session;
        context->sink.item = item_;
        context->chunk = chunk_;
        context->action = ACTION_REMOVE;
        context->rewrites = 1;
        context->current_paragraph.Header.Signature = static_cast<BYTE>(kParagraph);
        context->current_paragraph.Header.Length = sizeof(CDPARAGRAPH);
        context->sink.current_pabref.Header.Signature = static_cast<BYTE>(kPabReference);
        context->sink.current_pabref.Header.Length = sizeof(CDPABREFERENCE);
        context->sink.current_pabref.PABID = 1;
        Bytes record = cdbytes::ByteHeader(static_cast<uint8_t>(closing), 8);
        record.resize(8, 0);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(1);
        const WORD status = RunInsertStopStep(context, record.data(), closing, record.size());
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        // The later emission went through: only the reference is written.
        std::vector<WORD> written;
        body_context*& output = item_->internal->output;
        for (record_storage* node = output ? output->records : nullptr; node; node = node->next)
            written.push_back(node->signature);
        EXPECT_EQ(written, (std::vector<WORD>{kPabReference}));
        if (output) DeleteBodyContext(session, output);
        output = nullptr;
        delete context;
        delete session;
    }
}

// Remove on Inside Table 1 empties the cells and keeps the table.
TEST_F(RemovalTest, RemoveInsideTableKeepsTheTableRecords) {
    Item({cdbytes::Text("xy"), cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
          cdbytes::Text("a"), cdbytes::TableCell(0, 1), cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph(),
          cdbytes::Text("after")},
         "Inside Table 1");
    EXPECT_EQ(chunk_->Remove(), NOERROR);
    const std::vector<WORD> kept = Signatures();
    EXPECT_EQ(Count(kept, kTableBegin), 1u);
    EXPECT_EQ(Count(kept, kTableCell), 2u);
    EXPECT_EQ(Count(kept, kTableEnd), 1u);
    for (const Record& record : Output()) {
        // Only the empty TEXT records, "xy" and "after" are left.
        if (record.signature != kText) continue;
        EXPECT_TRUE(record.bytes.size() != 9) << "a cell's text";
    }
    ExpectStoredItemWalks();
}

// Remove of a table's first record's chunk: a paragraph reference and a
// PARAGRAPH go before the table that follows the removed region.
TEST_F(RemovalTest, RemoveBeforeATableRepairsTheParagraph) {
    Item({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("gone"), cdbytes::TableBegin(),
          cdbytes::TableCell(0, 0), cdbytes::Text("a"), cdbytes::TableEnd(), cdbytes::Paragraph(), cdbytes::Text("z")},
         "Text 1");
    EXPECT_EQ(chunk_->Remove(), NOERROR);
    const std::vector<WORD> kept = Signatures();
    size_t table = 0;
    while (table < kept.size() && kept[table] != kTableBegin) ++table;
    ASSERT_LT(table, kept.size());
    ASSERT_GE(table, 2u);
    EXPECT_EQ(kept[table - 1], kParagraph);
    EXPECT_EQ(kept[table - 2], kPabReference);
    for (const Record& record : Output()) EXPECT_FALSE(record.signature == kText && record.bytes.size() == 12);
    ExpectStoredItemWalks();
}

// The store takes 1,000 definitions in one operation; the 1,001st gives the
// message once and the removal goes on.
TEST_F(RemovalTest, FullStoreReportsOncePerDefinition) {
    std::vector<Bytes> records;
    for (uint16_t id = 1; id <= 1001; ++id) records.push_back(cdbytes::PabDefinition(id));
    records.push_back(cdbytes::Text("x"));
    Item(records);
    MessageCapture capture;
    capture.Start();
    EXPECT_EQ(chunk_->Remove(), NOERROR);
    size_t messages = 0;
    for (const std::string& text : CapturedMessages())
        messages += text.find("DOVRA: Unable to save additional deleted PAB definitions.") != std::string::npos;
    EXPECT_EQ(messages, 1u);
}

// Remove on a chunk with a file hotspot takes the attachment away too.
TEST_F(RemovalTest, RemoveTakesTheAttachmentOfAFileHotspot) {
    ASSERT_NO_FATAL_FAILURE(ItemWithFileHotspot());
    EXPECT_EQ(chunk_->Remove(), NOERROR);
    EXPECT_NE(NSFItemInfo(note_, "$FILE", 5, nullptr, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(Count(Signatures(), kHotspotBegin), 0u);
}

// A Remove whose item cannot be written back keeps the attachment too:
// the note stays as it was.
TEST_F(RemovalTest, FailedRemoveKeepsTheAttachment) {
    ASSERT_NO_FATAL_FAILURE(ItemWithFileHotspot());
    PlatformTestFailItemAppend(1);
    EXPECT_NE(chunk_->Remove(), NOERROR);
    PlatformTestFailItemAppend(0);
    EXPECT_EQ(NSFItemInfo(note_, "$FILE", 5, nullptr, nullptr, nullptr, nullptr), NOERROR);
}

// The item is written before the attachment goes: a lock or an allocation
// that fails at any point of a Remove, also in finding or detaching the
// attachment after the write, leaves the Body and the attachment as they
// were; a Remove that reports success took both.
TEST_F(RemovalTest, RemoveFailingAnywhereKeepsTheBodyAndTheAttachment) {
    const struct {
        const char* what;
        void (*arm)(int);
    } switches[] = {{"lock", PlatformTestFailLock}, {"allocation", PlatformTestFailAllocation}};
    for (const auto& s : switches) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(s.what) + " " + std::to_string(n));
            ASSERT_LT(n, 1000);
            NSFItemDelete(note_, "$FILE", 5);
            ASSERT_NO_FATAL_FAILURE(ItemWithFileHotspot());
            const auto body = ItemValues(note_, "Body");
            const auto files = ItemValues(note_, "$FILE");
            ASSERT_EQ(files.size(), 1u);
            PlatformTestResetFailures();
            s.arm(n);
            const WORD status = chunk_->Remove();
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (status != NOERROR) {
                EXPECT_TRUE(fired) << status;
                EXPECT_EQ(ItemValues(note_, "Body"), body) << status;
                EXPECT_EQ(ItemValues(note_, "$FILE"), files) << status;
                // The item's next action reads what the note holds (a list
                // whose own load failed reads as nothing).
                const body_context* kept = item_->internal->pending;
                if (!kept || kept->status == NOERROR) {
                    EXPECT_EQ(Count(Signatures(), kHotspotBegin), 1u);
                }
            } else {
                EXPECT_TRUE(ItemValues(note_, "$FILE").empty());
                EXPECT_EQ(Count(Signatures(), kHotspotBegin), 0u);
            }
            if (HasFailure() || !fired) break;
        }
    }
}

// The structure-removing methods, each over the whole item.
TEST_F(RemovalTest, StructureRemovalTable) {
    enum Method { kHotspots, kLinks, kLinksKeepUrl, kSections, kFields, kFieldsNamed, kFieldsStar, kFieldsNull };
    struct Case {
        const char* what;
        Method method;
        std::vector<Bytes> records;
        std::vector<WORD> kept;
    } cases[] = {
        {"hotspots keep a button's text", kHotspots,
         {cdbytes::Begin(kHotspotBegin), cdbytes::HotspotBegin(kHotspotBegin, 3, 0), cdbytes::Text("b"),
          cdbytes::HotspotEnd(0xAA), cdbytes::End(kHotspotBegin), cdbytes::Text("c")},
         {kText, kText}},
        {"hotspots: a doc link block goes whole", kHotspots,
         {cdbytes::Text("a"), cdbytes::Begin(kDocLink), cdbytes::DocLink(0), cdbytes::IdName("i", ""),
          cdbytes::End(kDocLink), cdbytes::Text("c")},
         {kText, kText}},
        // The nearest BEGIN before a record decides, closed or not.
        {"hotspots: an ID/NAME after a hotspot's BEGIN goes", kHotspots,
         {cdbytes::Begin(kV4HotspotBegin), cdbytes::IdName("i", ""), cdbytes::HotspotBegin(kV4HotspotBegin, 11, 0),
          cdbytes::Text("l"), cdbytes::HotspotEnd(0xAE), cdbytes::End(kV4HotspotBegin), cdbytes::IdName("j", ""),
          cdbytes::Begin(kText), cdbytes::IdName("k", ""), cdbytes::End(kText)},
         {kText, kBegin, kIdName, kEnd}},
        {"links: a link goes, its text stays", kLinks,
         {cdbytes::HotspotBegin(kHotspotBegin, 0x0B, 0), cdbytes::Text("l"), cdbytes::HotspotEnd(0xAA),
          cdbytes::Text("t")},
         {kText, kText}},
        {"links: a URL link stays with the flag", kLinksKeepUrl,
         {cdbytes::HotspotBegin(kHotspotBegin, 0x0B, 0x1000), cdbytes::Text("l"), cdbytes::HotspotEnd(0xAA)},
         {kHotspotBegin, kText, kHotspotEnd}},
        {"links: a URL link goes without it", kLinks,
         {cdbytes::HotspotBegin(kHotspotBegin, 0x0B, 0x1000), cdbytes::Text("l"), cdbytes::HotspotEnd(0xAA)},
         {kText}},
        {"links: a side record of kind 1 stays with the flag", kLinksKeepUrl,
         {cdbytes::HotspotBegin(kHotspotBegin, 0x20, 0), LinkData(1), cdbytes::Text("l"), cdbytes::HotspotEnd(0xAA)},
         {kHotspotBegin, kLinkData, kText, kHotspotEnd}},
        // Marking before knowing the kind dropped the button's begin.
        {"links: a wrapped button is left whole", kLinks,
         {cdbytes::Begin(kHotspotBegin), cdbytes::HotspotBegin(kHotspotBegin, 3, 0), cdbytes::Text("b"),
          cdbytes::HotspotEnd(0xAA), cdbytes::End(kHotspotBegin)},
         {kBegin, kHotspotBegin, kText, kHotspotEnd, kEnd}},
        {"links: a wrapped link goes as a whole", kLinks,
         {cdbytes::Begin(kHotspotBegin), cdbytes::HotspotBegin(kHotspotBegin, 0x0B, 0), cdbytes::Text("l"),
          cdbytes::HotspotEnd(0xAA), cdbytes::End(kHotspotBegin), cdbytes::Text("t")},
         {kText, kText}},
        {"links: a doc link outside hotspots goes", kLinks,
         {cdbytes::Text("a"), cdbytes::DocLink(0), cdbytes::Text("b")},
         {kText, kText}},
        {"sections: the wrapper and section go, paragraphs stay", kSections,
         {cdbytes::Begin(kV4HotspotBegin), cdbytes::HotspotBegin(kV4HotspotBegin, 0x0C, 0), Bar(),
          cdbytes::Paragraph(), cdbytes::Text("in"), cdbytes::HotspotEnd(0xAE), cdbytes::End(0xAE)},
         {kParagraph, kText}},
        {"sections: a hotspot of type 7 is no section", kSections,
         {cdbytes::HotspotBegin(kV4HotspotBegin, 7, 0), cdbytes::Text("in"), cdbytes::HotspotEnd(0xAE)},
         {kV4HotspotBegin, kText, kV4HotspotEnd}},
        {"fields: every field with no name", kFieldsNull,
         {cdbytes::Text("a"), Field("one"), cdbytes::Text("b"), Field("two")},
         {kText, kText}},
        {"fields: a whole-name match only", kFieldsNamed,
         {Field("one"), Field("onex"), cdbytes::Text("b")},
         {kField, kText}},
        {"fields: an asterisk takes every match", kFieldsStar,
         {Field("one"), Field("onex"), Field("two"), cdbytes::Text("b")},
         {kField, kText}},
        // A name outside its record is never read, so it matches nothing.
        {"fields: a name outside the record is not matched", kFieldsStar,
         {Field("on", 60000), cdbytes::Text("b")},
         {kField, kText}},
        {"fields: a claimed name length past the record", kFieldsStar,
         {Field("on", 0, 5000), cdbytes::Text("b")},
         {kField, kText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(c.records);
        WORD status = 0;
        switch (c.method) {
        case kHotspots: status = chunk_->RemoveHotspots(); break;
        case kLinks: status = chunk_->RemoveLinks(0); break;
        case kLinksKeepUrl: status = chunk_->RemoveLinks(1); break;
        case kSections: status = chunk_->RemoveSections(); break;
        case kFields: status = chunk_->RemoveFields(const_cast<char*>("one"), 0); break;
        case kFieldsNamed: status = chunk_->RemoveFields(const_cast<char*>("one"), 0); break;
        case kFieldsStar: status = chunk_->RemoveFields(const_cast<char*>("on*"), 0); break;
        case kFieldsNull: status = chunk_->RemoveFields(nullptr, 0); break;
        }
        EXPECT_EQ(status, NOERROR);
        EXPECT_EQ(Kept(), c.kept);
        ExpectStoredItemWalks();
    }
}

}  // namespace
