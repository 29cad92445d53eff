// Paragraph-id consolidation over the records of a fixture item: which
// definitions map onto which, and definitions too short for the words
// compared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "generation/process_state.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

namespace {

using cdbytes::Bytes;
using cdbytes::PutWord;

// The canonical fields of a paragraph definition (offsets as in memory up
// to Flags2; the canonical extension words follow Flags2 directly and land
// at 72 onward in memory).
struct pab_fields {
    uint16_t id = 1;
    uint16_t justify = 0;
    uint16_t spacing[3] = {0, 0, 0};
    uint16_t margins[3] = {1440, 0, 1440};
    uint16_t flags = 0x0100;
    uint16_t flags2 = 0x0000;
    std::vector<uint16_t> extension;  // words from memory offset 72
    int length = -1;                  // canonical length; -1: what the fields fill
};

// Lays the fields out in canonical order inside a word record. Up to flags2 they take 66 bytes and
// the header 4, so a definition without extension words is 70 long. An explicit length cuts or
// zero-fills the payload and must be at least 4, since 4 is taken off it as an unsigned number.
// With 60 the payload keeps 56 bytes and ends before the flags, which start at payload byte 58.
Bytes Pab(const pab_fields& f) {
    Bytes payload;
    PutWord(payload, f.id);
    PutWord(payload, f.justify);
    for (uint16_t w : f.spacing) PutWord(payload, w);
    for (uint16_t w : f.margins) PutWord(payload, w);
    PutWord(payload, 0);                                       // Tabs
    for (int i = 0; i < 20; ++i) PutWord(payload, i == 0 ? 720 : 0);  // Tab[20]
    PutWord(payload, f.flags);
    cdbytes::PutDword(payload, 0);  // TabTypes
    PutWord(payload, f.flags2);
    for (uint16_t w : f.extension) PutWord(payload, w);
    const size_t length = f.length < 0 ? payload.size() + 4 : static_cast<size_t>(f.length);
    payload.resize(length - 4, 0);
    return cdbytes::WordRecordClaiming(0xFF82, static_cast<uint16_t>(length), payload);
}

pab_fields WithId(pab_fields f, uint16_t id) {
    f.id = id;
    return f;
}

class ParagraphConsolidationTest : public ItemOnNoteFixture {
protected:
    // Sets the consolidation option once per test; a test that assigns options2 afterwards has to
    // include it again.
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        generation_.reset(new html_generation_context());
        generation_->options2 = OPT2_CONSOLIDATE_PABIDS;
    }

    // Stores the definitions, each followed by a reference and a paragraph
    // of text, loads them as the engine holds them and consolidates.
    void Consolidate(const std::vector<pab_fields>& definitions) {
        Bytes value;
        for (const pab_fields& f : definitions) {
            cdbytes::AppendRecord(value, Pab(f));
            cdbytes::AppendRecord(value, cdbytes::PabReference(f.id));
            cdbytes::AppendRecord(value, cdbytes::Paragraph());
        }
        cdbytes::AppendRecord(value, cdbytes::Text("x"));
        // A test may call this once per case on the same note. Appending does not replace an item
        // of the same name, so the Body of the last call has to go before the new one is stored.
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NOERROR, NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                         static_cast<DWORD>(value.size())));
        ASSERT_EQ(NOERROR, item_->ConnectBackend(note_, "Body", 0));
        // The old body context is released before the pointer to it is overwritten; its records
        // describe the previous value of the item, not the one just stored.
        DeleteBodyContext(session_, item_->internal->pending);
        item_->internal->pending = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(nullptr, item_->internal->pending);
        ASSERT_EQ(NOERROR, item_->internal->pending->status);
        // ConsolidateParagraphForXML is passed no item; it works on the one set here, whose
        // pending records were just loaded.
        process_->chunk_item = item_;
        EXPECT_EQ(NOERROR, ConsolidateParagraphForXML(process_, generation_.get()));
    }

    std::vector<std::pair<int, int>> Map() const {
        std::vector<std::pair<int, int>> map;
        for (WORD i = 0; i < generation_->pabid_count; ++i)
            map.emplace_back(generation_->pabid_from[i], generation_->pabid_to[i]);
        return map;
    }

    std::unique_ptr<html_generation_context> generation_;
};

using Pairs = std::vector<std::pair<int, int>>;

// Each definition is paired with every equal one before it, so three give 3 pairs, not 2. Id 3 has
// pairs onto 1 and 2 and must convert to 1. An id without a pair, such as 1 or the undefined 9,
// comes back unchanged.
TEST_F(ParagraphConsolidationTest, DefinitionsDifferingOnlyInTheirIdsMapOntoTheFirst) {
    pab_fields f;
    Consolidate({WithId(f, 1), WithId(f, 2), WithId(f, 3)});
    EXPECT_EQ((Pairs{{2, 1}, {3, 1}, {3, 2}}), Map());
    EXPECT_EQ(1, ConvertPABIDToMapping(generation_.get(), 3));
    EXPECT_EQ(1, ConvertPABIDToMapping(generation_.get(), 2));
    EXPECT_EQ(1, ConvertPABIDToMapping(generation_.get(), 1));
    EXPECT_EQ(9, ConvertPABIDToMapping(generation_.get(), 9));
}

// Some differences count only in company. A changed spacing word keeps plain paragraphs apart but
// is ignored when both carry 0x1000, and flag 0x0020 matters only under
// OPT2_RESPECT_HIDDEN_FORMULAS. Under that option flag 0x0800 keeps even identical definitions
// apart, which is why its cases change both and leave the later one alone.
TEST_F(ParagraphConsolidationTest, WhichDifferencesKeepDefinitionsApart) {
    using Change = void (*)(pab_fields&);
    const Change none = [](pab_fields&) {};
    struct {
        const char* what;
        Change both;   // made on both definitions
        Change later;  // made on the later one only
        DWORD options2;
        bool merged;
    } cases[] = {
        {"nothing", none, none, 0, true},
        {"justification", none, [](pab_fields& f) { f.justify = 1; }, 0, false},
        {"left margin", none, [](pab_fields& f) { f.margins[0] = 720; }, 0, false},
        {"first-line margin", none, [](pab_fields& f) { f.margins[2] = 0; }, 0, false},
        {"margin, low flag byte 3", [](pab_fields& f) { f.flags2 = 0x0003; },
         [](pab_fields& f) { f.margins[0] = 720; }, 0, true},
        {"spacing, no list", none, [](pab_fields& f) { f.spacing[1] = 2; }, 0, false},
        {"spacing, numbered list", [](pab_fields& f) { f.flags |= 0x1000; },
         [](pab_fields& f) { f.spacing[1] = 2; }, 0, true},
        {"list flag", none, [](pab_fields& f) { f.flags |= 0x0400; }, 0, false},
        {"second flags 0x0800", none, [](pab_fields& f) { f.flags2 |= 0x0800; }, 0, false},
        {"second flags 0x0001", none, [](pab_fields& f) { f.flags2 |= 0x0001; }, 0, true},
        {"hidden flags, option off", none, [](pab_fields& f) { f.flags |= 0x0020; }, 0, true},
        {"hidden flags, option on", none, [](pab_fields& f) { f.flags |= 0x0020; }, OPT2_RESPECT_HIDDEN_FORMULAS,
         false},
        {"flag 0x0800, option off", [](pab_fields& f) { f.flags |= 0x0800; }, none, 0, true},
        {"flag 0x0800, option on", [](pab_fields& f) { f.flags |= 0x0800; }, none, OPT2_RESPECT_HIDDEN_FORMULAS,
         false},
        {"record length", none, [](pab_fields& f) { f.length = 72; }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pab_fields first;
        first.flags2 = 0x0094;  // low byte above 3: margins count
        // The change for both is made before the copy, so the later definition inherits it and the
        // two differ only in the id and in what c.later does.
        c.both(first);
        pab_fields later = WithId(first, 2);
        c.later(later);
        // The cases share one context, so the options are assigned whole; added to the old value,
        // the hidden-formula option of one case would leak into the next.
        generation_->options2 = OPT2_CONSOLIDATE_PABIDS | c.options2;
        Consolidate({first, later});
        EXPECT_EQ(c.merged ? (Pairs{{2, 1}}) : Pairs{}, Map());
    }
}

// Bits of flags2 announce the words, from 0x04 for word 72 to 0x80 for word 82, and entry i of a
// vector lands at 72 + 2i. A word without its bit is not compared. Indents of 100 and 1000 merge
// because both are below 1440. In word 76 the values 0 and 1440 count as equal, in word 82 the
// values 0 and 150.
TEST_F(ParagraphConsolidationTest, ExtensionWords) {
    struct {
        const char* what;
        uint16_t flags2;
        std::vector<uint16_t> first, later;
        bool merged;
    } cases[] = {
        {"equal", 0x00FC, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50, 60}, true},
        {"list indents below an inch", 0x0004, {100}, {1000}, true},
        {"list indent of an inch", 0x0004, {1440}, {100}, false},
        {"word 74", 0x0008, {0, 5}, {0, 6}, false},
        {"word 76 of 0 and 1,440", 0x0010, {0, 0, 0}, {0, 0, 1440}, true},
        {"word 76 other", 0x0010, {0, 0, 0}, {0, 0, 720}, false},
        {"word 78", 0x0020, {0, 0, 0, 1}, {0, 0, 0, 2}, false},
        {"word 80", 0x0040, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, false},
        {"word 82 of 0 and 150", 0x0080, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 150}, true},
        {"word 82 of 50", 0x0080, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 50}, false},
        {"unannounced words differ", 0x0000, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pab_fields first, later;
        first.flags2 = later.flags2 = c.flags2;
        first.extension = c.first;
        later.extension = c.later;
        // Shorter vectors are zero-filled by this: 4 + 66 + 12 bytes hold all six words, so no
        // case stays unmerged for want of length.
        first.length = later.length = 82;  // memory 84: every extension word
        later.id = 2;
        Consolidate({first, later});
        EXPECT_EQ(c.merged ? (Pairs{{2, 1}}) : Pairs{}, Map());
    }
}

// A definition that announces extension words it does not hold, or that is
// too short for the flag words, is never merged: its words are not read.
TEST_F(ParagraphConsolidationTest, DefinitionsTooShortForTheWordsCompared) {
    struct {
        const char* what;
        int length;  // canonical; memory is 2 more from 70 on
        uint16_t flags2;
    } cases[] = {
        {"74 bytes announcing words 74 to 82", 72, 0x00F8},
        {"78 bytes announcing word 82", 76, 0x0080},
        {"82 bytes announcing word 82", 80, 0x0080},
        {"74 bytes announcing word 76", 72, 0x0010},
        {"68 bytes: no second flag word", 68, 0x0000},
        {"60 bytes: no flag words", 60, 0x0000},
        {"4 bytes: a header", 4, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pab_fields f;
        f.flags2 = c.flags2;
        // The definitions are alike and these words all zero, so a comparison that read them
        // regardless would merge. The empty map shows that length alone keeps them apart: 72
        // canonical bytes are 74 in memory, which hold word 72 but not word 74.
        f.extension = {0, 0, 0, 0, 0, 0};
        f.length = c.length;
        Consolidate({WithId(f, 1), WithId(f, 2), WithId(f, 3)});
        EXPECT_EQ(Pairs{}, Map());
    }
    // Beside them, whole definitions are still merged.
    pab_fields whole, shortened;
    shortened.length = 60;
    Consolidate({WithId(shortened, 1), WithId(whole, 2), WithId(shortened, 3), WithId(whole, 4)});
    EXPECT_EQ((Pairs{{4, 2}}), Map());
}

TEST_F(ParagraphConsolidationTest, TheTwoHundredFiftySeventhDefinitionIsNeverMerged) {
    std::vector<pab_fields> definitions;
    for (int i = 0; i < 256; ++i) {
        pab_fields f;
        f.id = static_cast<uint16_t>(i + 1);
        f.justify = static_cast<uint16_t>(i);  // all different
        definitions.push_back(f);
    }
    // Equal to the first definition but for the id, so it would map onto 1 if it were compared.
    // The 256 before it differ in justification and give no pairs themselves.
    pab_fields last = definitions[0];
    last.id = 257;
    definitions.push_back(last);
    Consolidate(definitions);
    EXPECT_EQ(Pairs{}, Map());
    EXPECT_EQ(257, ConvertPABIDToMapping(generation_.get(), 257));
}

// Thirty equal definitions make 30 * 29 / 2 = 435 pairs, more than the map takes. Id 30 still
// converts to 1 because the 29 pairs onto id 1 are entered before those onto id 2. Entered by
// later id instead, the map would be full at id 24 and 30 would have no pair.
TEST_F(ParagraphConsolidationTest, TheMapHoldsAtMost256Pairs) {
    pab_fields f;
    std::vector<pab_fields> definitions;
    for (int i = 0; i < 30; ++i) definitions.push_back(WithId(f, static_cast<uint16_t>(i + 1)));
    Consolidate(definitions);
    ASSERT_EQ(256, generation_->pabid_count);
    EXPECT_EQ((std::pair<int, int>(2, 1)), Map().front());
    EXPECT_EQ(1, ConvertPABIDToMapping(generation_.get(), 30));
}

TEST_F(ParagraphConsolidationTest, AnItemWithoutRecordsEmptiesTheMap) {
    // A stale count would leave pairs of an earlier item in force, so it must be cleared even when
    // there is nothing to compare. A null process state or context is no error.
    generation_->pabid_count = 7;
    process_->chunk_item = item_;
    EXPECT_EQ(NOERROR, ConsolidateParagraphForXML(process_, generation_.get()));
    EXPECT_EQ(0, generation_->pabid_count);
    EXPECT_EQ(NOERROR, ConsolidateParagraphForXML(nullptr, generation_.get()));
    EXPECT_EQ(NOERROR, ConsolidateParagraphForXML(process_, nullptr));
}

}  // namespace
