// The writers' shared helpers: font sizes, the paragraph-id map, the list
// registry, the first paragraph of a cell and nested list indents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/status.h"
#include "platform/status.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "tests/render/head_records.h"
#include "tests/support/pab_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The second byte is the record's length and the id follows low byte first: id 101 gives 0x83, 4,
// 0x65, 0.
Bytes Reference(uint16_t id) { return {0x83, 4, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
Bytes Cell(uint8_t signature = 0xA4) {
    Bytes b(18, 0);
    b[0] = signature;
    b[1] = 18;
    return b;
}
// With 0xFF as the second byte the length is in the word after it: 9, the number of bytes listed
// here.
Bytes TextRecord() { return {0x85, 0xFF, 9, 0, 1, 0, 0, 10, 'x'}; }

// A list definition: flags2 0x0004 puts the list indent in word 72.
pabbytes::Pab ListPab(uint16_t id, uint16_t flags, uint16_t indent, uint16_t flags2 = 0x0004) {
    pabbytes::Pab pab = pabbytes::Zeroed();
    pab.id = id;
    pab.flags = flags;
    pab.flags2 = flags2;
    pab.leftOffset = static_cast<int16_t>(indent);
    return pab;
}

// A shorter length cuts the record's tail off, to test fields that are not there: 72 bytes stop
// just before word 72, 60 leave out the flag words and 4 leave out the id.
Bytes Definition(const pabbytes::Pab& pab, size_t length = pabbytes::kNativeSize) {
    Bytes b = pabbytes::Native(pab);
    b.resize(length);
    return b;
}

using headrecords::RecordList;

class ListHelpersTest : public ::testing::Test {
protected:
    // Each test starts with a fresh context, six font steps in rising order and an empty output
    // buffer. Tests that need other steps, id mappings or a cursor set them on this context
    // themselves.
    void SetUp() override {
        context_.reset(new html_generation_context());
        const WORD steps[6] = {8, 10, 12, 14, 18, 24};
        std::memcpy(context_->font_sizes, steps, sizeof(steps));
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
    }
    // The length comes from buffer_used, so the text needs no terminator.
    std::string Output() const { return std::string(context_->buffer, context_->buffer_used); }

    std::unique_ptr<html_generation_context> context_;
    char buffer_[512];
};

// The size is the position, counted from 1, of the first step that is not below the point size,
// and 7 when all six are below it. With the steps from SetUp, 9 points pass 8 and stop at 10,
// giving 2; 24 still meets the last step and gives 6, while 25 gives 7.
TEST_F(ListHelpersTest, HtmlSizeFromPointSize) {
    const struct {
        BYTE points;
        WORD size;
    } cases[] = {{0, 1}, {8, 1}, {9, 2}, {10, 2}, {11, 3}, {14, 4}, {15, 5}, {18, 5}, {24, 6}, {25, 7}, {255, 7}};
    // The plus sign turns the BYTE into an int, so that a failure prints a number and not a
    // character.
    for (const auto& c : cases) EXPECT_EQ(c.size, HTMLSizeFromPointSize(context_.get(), c.points)) << +c.points;
    const WORD steps[6] = {6, 7, 9, 12, 20, 36};
    std::memcpy(context_->font_sizes, steps, sizeof(steps));
    // The steps are read from the context at each call: 8 now passes 6 and 7 and stops at 9, the
    // third step.
    EXPECT_EQ(3, HTMLSizeFromPointSize(context_.get(), 8));
    EXPECT_EQ(6, HTMLSizeFromPointSize(context_.get(), 24));
}

// Id 3 is listed twice and takes 1 from its first entry, not 2. An id that is not in the from list
// comes back unchanged, as 4 does, although it appears as a target.
TEST_F(ListHelpersTest, ParagraphIdMapTakesTheFirstEntry) {
    const WORD from[] = {2, 3, 3, 9}, to[] = {1, 1, 2, 4};
    std::memcpy(context_->pabid_from, from, sizeof(from));
    std::memcpy(context_->pabid_to, to, sizeof(to));
    context_->pabid_count = 4;
    const struct {
        WORD id, mapped;
    } cases[] = {{2, 1}, {3, 1}, {9, 4}, {1, 1}, {4, 4}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.mapped, ConvertPABIDToMapping(context_.get(), c.id)) << c.id;
    // Only the first pabid_count entries count: with 3 of them the entry for 9 is out of use and 9
    // stays 9.
    context_->pabid_count = 3;
    EXPECT_EQ(9, ConvertPABIDToMapping(context_.get(), 9));
    // A count past the map's size reads no further than the map.
    context_->pabid_count = 60000;
    EXPECT_EQ(77, ConvertPABIDToMapping(context_.get(), 77));
}

// Flag 0x1000 makes a list ordered, 0x0400 unordered, and a definition with both is found by
// either lookup. The registry takes definitions in the order they are added, even those that are
// no list; the lookups sort them out.
TEST_F(ListHelpersTest, ListRegistry) {
    RecordList records({Definition(ListPab(1, 0x1000, 720)), Definition(ListPab(2, 0x0400, 720)),
                        Definition(ListPab(3, 0x0000, 720)), Definition(ListPab(4, 0x1000, 720), 60),
                        Definition(ListPab(5, 0x1400, 720))});
    for (size_t i = 0; i < 5; ++i) AddToOrderedList(context_.get(), records[i]);
    AddToOrderedList(context_.get(), records[0]);  // once only
    AddToOrderedList(context_.get(), nullptr);
    // Five definitions fill slots 0 to 4. An empty slot 5 shows that neither the repeated record
    // nor the null one was added.
    EXPECT_EQ(records[4], context_->list_registry[4]);
    EXPECT_EQ(nullptr, context_->list_registry[5]);
    const struct {
        WORD id;
        record_storage* ordered;
        record_storage* unordered;
    } cases[] = {
        {1, records[0], nullptr}, {2, nullptr, records[1]}, {3, nullptr, nullptr},
        // Too short for its flags: no list.
        {4, nullptr, nullptr},    {5, records[4], records[4]}, {6, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ordered, OrderedList(context_.get(), c.id)) << c.id;
        EXPECT_EQ(c.unordered, UnorderedList(context_.get(), c.id)) << c.id;
    }
    // Ids are mapped first.
    context_->pabid_from[0] = 7;
    context_->pabid_to[0] = 2;
    context_->pabid_count = 1;
    // Id 7 has no definition of its own. It maps to 2, so the unordered list of id 2 is found.
    EXPECT_EQ(records[1], UnorderedList(context_.get(), 7));
}

// Past the 100 definitions the registry holds, a list is still a list: its
// definition is found in the records before the cursor.
TEST_F(ListHelpersTest, AFullRegistryStillFindsThe101st) {
    std::vector<Bytes> bytes;
    // Ids run from 1 to 102, so id n is records[n - 1]. Only 102 is unordered, which tells the two
    // lookups apart beyond the registry's end.
    for (uint16_t id = 1; id <= 102; ++id) bytes.push_back(Definition(ListPab(id, id == 102 ? 0x0400 : 0x1000, 720)));
    bytes.push_back(Reference(101));
    RecordList records(bytes);
    // The last two calls find the registry full: slot 99 keeps id 100, and ids 101 and 102 can
    // only be found by searching the records.
    for (size_t i = 0; i < 102; ++i) AddToOrderedList(context_.get(), records[i]);
    EXPECT_EQ(records[99], context_->list_registry[99]);
    EXPECT_EQ(records[99], OrderedList(context_.get(), 100));
    // The search runs over the records before current_record, so the cursor is put on the
    // reference that follows all the definitions.
    context_->current_record = records[102];
    EXPECT_EQ(records[100], OrderedList(context_.get(), 101));
    EXPECT_EQ(nullptr, UnorderedList(context_.get(), 101));
    EXPECT_EQ(records[101], UnorderedList(context_.get(), 102));
    EXPECT_EQ(nullptr, OrderedList(context_.get(), 103));
    // Nothing before the cursor: nothing found.
    context_->current_record = records[0];
    EXPECT_EQ(nullptr, OrderedList(context_.get(), 101));
}

// The answer comes from the first reference after the cell and the definition that it names. An
// indent below 21 in word 72 makes the paragraph useless, and so does a missing reference or
// definition. The no-list bits do so too, even at an indent of 900, unless the definition is a
// list.
TEST_F(ListHelpersTest, FirstTableCellParagraph) {
    struct {
        const char* what;
        std::vector<Bytes> records;  // the cell is the second record
        int useless;
    } cases[] = {
        {"list indent below 21", {Definition(ListPab(1, 0, 20)), Cell(), Reference(1), TextRecord()}, 1},
        {"list indent of 21", {Definition(ListPab(1, 0, 21)), Cell(), Reference(1), TextRecord()}, 0},
        {"nested cell", {Definition(ListPab(1, 0, 0)), Cell(0xD0), Reference(1)}, 1},
        {"no-list bits", {Definition(ListPab(1, 0, 900, 0x0500)), Cell(), Reference(1)}, 1},
        {"no-list bits on a list", {Definition(ListPab(1, 0x1000, 900, 0x0500)), Cell(), Reference(1)}, 0},
        {"plain paragraph", {Definition(ListPab(1, 0, 900, 0)), Cell(), Reference(1)}, 0},
        {"no definition", {Definition(ListPab(1, 0, 0)), Cell(), Reference(2)}, 1},
        {"no reference before the next definition",
         {TextRecord(), Cell(), Definition(ListPab(1, 0, 0)), Reference(1)},
         1},
        {"no reference at all", {TextRecord(), Cell()}, 1},
        // Too short for the words read: the missing word decides nothing.
        {"definition without word 72", {Definition(ListPab(1, 0, 0), 72), Cell(), Reference(1)}, 0},
        {"definition without flag words", {Definition(ListPab(1, 0, 0), 60), Cell(), Reference(1)}, 0},
        {"definition without its id", {Definition(ListPab(1, 0, 0), 4), Cell(), Reference(1)}, 1},
        {"reference without its id", {Definition(ListPab(1, 0, 0)), Cell(), {0x83, 2}}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordList records(c.records);
        EXPECT_EQ(c.useless, FirstTablecellParagraphUseless(context_.get(), records[1]));
    }
    // The same paragraph would be useless in a cell, but the question is only answered for a cell
    // record; another record or null gives 0.
    RecordList notACell({Definition(ListPab(1, 0, 0)), Reference(1)});
    EXPECT_EQ(0, FirstTablecellParagraphUseless(context_.get(), notACell[1]));
    EXPECT_EQ(0, FirstTablecellParagraphUseless(context_.get(), nullptr));
    // The reference's id is mapped before the search.
    RecordList mapped({Definition(ListPab(1, 0, 0)), Cell(), Reference(5)});
    context_->pabid_from[0] = 5;
    context_->pabid_to[0] = 1;
    context_->pabid_count = 1;
    EXPECT_EQ(1, FirstTablecellParagraphUseless(context_.get(), mapped[1]));
}

// Indents are in 1440ths of an inch. At top level an inch is taken off and the rest is shared
// between padding and margin: 2160 leaves 720, half an inch, so 0.25 each. In a table nothing is
// taken off: 360 is a quarter inch, written as 0.12 twice. Inside a shallower list the step from
// the outer indent counts: 1440 over 720 is half an inch, written as 0.12 and 0.38. After a deeper
// list or a plain paragraph the list counts as top level.
TEST_F(ListHelpersTest, NestedBulletedLists) {
    struct {
        const char* what;
        std::vector<Bytes> records;  // the last one is the reference written
        const char* style;
        WORD tableLevel;
        STATUS status;
        const char* written;  // after "<ul style=\""
    } cases[] = {
        {"top level, an inch and a half", {Definition(ListPab(1, 0x0400, 2160)), Reference(1)}, nullptr, 0, 0,
         "<ul style=\"padding-left: 0.25in; margin-left: 0.25in; "},
        {"top level, an inch", {Definition(ListPab(1, 0x0400, 1440)), Reference(1)}, nullptr, 0, 0,
         "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        // The nesting compares left margins when word 72 is not in use, yet
        // the indent written is word 72.
        {"word 72 not in use", {Definition([] {
             // ListPab fills only word 72, so the left margin is set by hand; flags2 of 0 leaves
             // word 72 out of use.
             pabbytes::Pab p = ListPab(1, 0x0400, 0, 0);
             p.leftMargin = 1800;
             return p;
         }()), Reference(1)}, nullptr, 0, 0, "<ul style=\"padding-left: -1.00in; margin-left: 0.00in; "},
        {"in a table", {Definition(ListPab(1, 0x0400, 360)), Reference(1)}, nullptr, 1, 0,
         "<ul style=\"padding-left: 0.12in; margin-left: 0.12in; "},
        {"nested in a shallower list",
         {Definition(ListPab(1, 0x0400, 720)), Reference(1), Definition(ListPab(2, 0x0400, 1440)), Reference(2)},
         nullptr, 0, 0, "<ul style=\"padding-left: 0.12in; margin-left: 0.38in; "},
        {"after a deeper list",
         {Definition(ListPab(1, 0x0400, 2880)), Reference(1), Definition(ListPab(2, 0x0400, 1440)), Reference(2)},
         nullptr, 0, 0, "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        {"after a paragraph that is no list",
         {Definition(ListPab(1, 0, 720)), Reference(1), Definition(ListPab(2, 0x0400, 1440)), Reference(2)},
         nullptr, 0, 0, "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        {"circle bullets", {Definition(ListPab(1, 0x0400, 1440, 0x2006)), Reference(1)}, nullptr, 0, 0,
         "<ul type=\"circle\" style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        {"disc bullets", {Definition(ListPab(1, 0x0400, 1440, 0x0006)), Reference(1)}, nullptr, 0, 0,
         "<ul type=\"disc\" style=\"padding-left: 0.00in; margin-left: 0.00in; "},
        {"style with padding", {Definition(ListPab(1, 0x0400, 1440)), Reference(1)}, "padding-left: 1em", 0, 0,
         "<ul style=\"margin-left: 0.00in; "},
        {"style with both", {Definition(ListPab(1, 0x0400, 1440, 0x2006)), Reference(1)},
         "padding-left: 1em; margin-left: 0", 0, 0, "<ul style=\""},
        {"no list", {Definition(ListPab(1, 0, 1440)), Reference(1)}, nullptr, 0, STATUS_BAD_ARGUMENT, "<ul style=\""},
        {"no definition", {Definition(ListPab(1, 0x0400, 1440)), Reference(2)}, nullptr, 0, STATUS_BAD_ARGUMENT,
         "<ul style=\""},
        {"definition too short for its flags", {Definition(ListPab(1, 0x0400, 1440), 60), Reference(1)}, nullptr, 0,
         STATUS_BAD_ARGUMENT, "<ul style=\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one context, so the buffer is attached again to start each one with no
        // output.
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
        // The function continues a style attribute that its caller has opened. For circle and disc
        // bullets the type attribute still ends up before style, so text already in the buffer is
        // changed.
        ASSERT_EQ(NOERROR, AppendOutputString(context_.get(), "<ul style=\""));
        context_->table_level = c.tableLevel;
        RecordList records(c.records);
        EXPECT_EQ(c.status, HandleSpecialListNesting(context_.get(), records[c.records.size() - 1], c.style));
        // A property that the given style already names is not written again; with both named,
        // nothing is added, not even the bullet type. The failing cases also leave the output as
        // it was.
        EXPECT_EQ(c.written, Output());
    }
    EXPECT_EQ(STATUS_BAD_ARGUMENT, HandleSpecialListNesting(context_.get(), nullptr, nullptr));
}

// One definition above a long list of references to it: the walk reaches
// the outer level across them (each reference's definition is not searched
// afresh, or this takes minutes).
TEST_F(ListHelpersTest, NestingWalksALongList) {
    const size_t references = 100000;
    std::vector<Bytes> bytes{Definition(ListPab(1, 0x0400, 720)), Reference(1),
                             Definition(ListPab(2, 0x0400, 1440))};
    for (size_t i = 0; i < references; ++i) bytes.push_back(Reference(2));
    // List 3 has the same indent as list 2, so list 2 is not an outer level for it. The walk has
    // to pass all its references to reach list 1 at 720.
    bytes.push_back(Definition(ListPab(3, 0x0400, 1440)));
    bytes.push_back(Reference(3));
    RecordList records(bytes);
    ASSERT_EQ(NOERROR, AppendOutputString(context_.get(), "<ul style=\""));
    EXPECT_EQ(NOERROR, HandleSpecialListNesting(context_.get(), records[bytes.size() - 1], nullptr));
    // These are the numbers of the short nested case, 1440 over 720, so the distance to the outer
    // list does not change the result.
    EXPECT_EQ("<ul style=\"padding-left: 0.12in; margin-left: 0.38in; ", Output());
}

}  // namespace
