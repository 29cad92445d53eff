// Every field the record matcher reads, with the record cut one byte short
// of it: the test that needs the field fails (no match, no end) and nothing
// is read past the record. Each record sits alone in a heap block of its
// own length, so that under the address sanitizer a read past it stops the
// program. The whole record matches, so each cut is known to reach the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/definition.h"
#include "engine/matching.h"
#include "generation/process_state.h"
#include "tests/support/cd_bytes.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kBegin = 0xDD,
    kText = 0xFF85,
    kCell = 0xA4,
    kHotspot = 0xFFAD,
    kActionHotspot = 0xFFA9,
    kIdName = 0xFF7A,
    kLargeParagraph = 0xFF68,
};

enum class Matcher { Initiator, Terminator };

struct Case {
    const char* what;
    const char* definition;  // the last step is the one tested
    Matcher test;
    WORD signature;
    Bytes record;
    size_t fieldEnd;  // one past the last byte of the field read
    DWORD atField;    // the answer for the record up to fieldEnd
    Bytes after;      // the node after the record (empty: none)
    WORD afterSignature;
};

// A hotspot begin as it lies in memory (the matcher's form): the stored
// form's flags at 6 sit at 8 there, after two bytes of padding; 16 bytes.
Bytes MemoryHotspotBegin(uint16_t signature, uint16_t type, uint32_t flags) {
    Bytes out;
    cdbytes::PutWord(out, signature);
    cdbytes::PutWord(out, 16);
    cdbytes::PutWord(out, type);
    cdbytes::PutWord(out, 0);
    cdbytes::PutDword(out, flags);
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, 0);
    return out;
}

std::vector<Case> Cases() {
    // Texts abc (ID), cl (class), nm (name): with only a length read, the
    // text it counts is still missing.
    const Bytes idName = cdbytes::IdName("abc", "nm", "cl");
    return {
        {"hotspot type of a button", "Button 1", Matcher::Initiator, kHotspot, MemoryHotspotBegin(kHotspot, 3, 0), 6,
         1, {}, 0},
        {"flags of an action hotspot", "ActionHotspot 1", Matcher::Initiator, kActionHotspot,
         MemoryHotspotBegin(kActionHotspot, 2, 0x10), 12, 1, {}, 0},
        {"flags of a pop-up (exclusion)", "Popup 1", Matcher::Initiator, kActionHotspot,
         MemoryHotspotBegin(kActionHotspot, 1, 0), 12, 1, {}, 0},
        {"flags of a URL link (requirement)", "URLLink 1", Matcher::Initiator, kActionHotspot,
         MemoryHotspotBegin(kActionHotspot, 0x0B, 0x1000), 12, 1, {}, 0},
        {"row index of a cell", "Table 1; Row 2", Matcher::Initiator, kCell, cdbytes::TableCell(1, 0), 3, 1, {}, 0},
        {"column index of a cell", "Table 1; Column 2", Matcher::Initiator, kCell, cdbytes::TableCell(0, 1), 4, 1,
         {}, 0},
        {"column index ending a row", "Table 1; Row 1", Matcher::Terminator, kCell, cdbytes::TableCell(1, 0), 4, 1,
         {}, 0},
        {"construct a BEGIN names", "Button 1", Matcher::Initiator, kBegin, cdbytes::Begin(kHotspot), 6, 1,
         MemoryHotspotBegin(kHotspot, 3, 0), kHotspot},
        {"characters of a text", "Text 'abc' 1", Matcher::Initiator, kText, cdbytes::Text("abc"), 11, 1, {}, 0},
        {"header of a text", "Text Starts '' 1", Matcher::Initiator, kText, cdbytes::Text("abc"), 8, 1, {}, 0},
        {"ID length of an ID/NAME", "Record ID 'abc' 1", Matcher::Initiator, kIdName, idName, 6, 0, {}, 0},
        {"ID text of an ID/NAME", "Record ID 'abc' 1", Matcher::Initiator, kIdName, idName, 29, 1, {}, 0},
        {"name length of an ID/NAME", "Record Name 'nm' 1", Matcher::Initiator, kIdName, idName, 16, 0, {}, 0},
        {"name text of an ID/NAME", "Record Name 'nm' 1", Matcher::Initiator, kIdName, idName, 26 + 3 + 2 + 2, 1,
         {}, 0},
        {"font of the next text of a run", "StylizedText 1", Matcher::Terminator, kText,
         cdbytes::Text("b", 0x0C000002), 8, 1, {}, 0},
        {"flags of a large-paragraph record", "Paragraph 1", Matcher::Terminator, kLargeParagraph,
         cdbytes::WordRecordClaiming(kLargeParagraph, 8, {0, 0, 2, 0}), 8, 1, {}, 0},
        {"closing marker of an XML text", "XML 1", Matcher::Terminator, kText, cdbytes::Text("a</xml>"), 15, 1, {}, 0},
    };
}

class MatcherBoundsTest : public ::testing::Test {
protected:
    void TearDown() override { FreeDefinitionSteps(steps_); }

    // The result of the case's test on the record's first length bytes.
    DWORD Run(const Case& c, size_t length) {
        FreeDefinitionSteps(steps_);
        steps_ = nullptr;
        EXPECT_EQ(ParseDefinition(&session_, nullptr, c.definition, &steps_, nullptr), NOERROR) << c.definition;
        if (!steps_) return 0;
        chunkdef_info* step = steps_;
        while (step->next) step = step->next;
        // A terminator ends the step's first occurrence, begun before.
        if (c.test == Matcher::Terminator) step->occurrence_counter = 1;
        if (c.test == Matcher::Terminator && c.signature == kText) {
            // The run began with a text in the default font.
            const Bytes first = cdbytes::Text("a");
            std::copy(first.begin() + 4, first.begin() + 8, step->saved_font);
        }
        // The record alone in a block of its length; the node after it too.
        std::vector<BYTE> block(c.record.begin(), c.record.begin() + static_cast<long>(length));
        std::vector<BYTE> afterBlock(c.after.begin(), c.after.end());
        record_storage after{};
        after.signature = c.afterSignature;
        after.length = static_cast<DWORD>(afterBlock.size());
        after.count = 2;
        after.data = afterBlock.data();
        record_storage node{};
        node.signature = c.signature;
        node.length = static_cast<DWORD>(block.size());
        node.count = 2;  // not the item's first record
        node.data = block.data();
        node.next = c.after.empty() ? nullptr : &after;
        after.prev = &node;
        chunk_process_state* context = new chunk_process_state();
        context->session = &session_;
        context->current_record = &node;
        DWORD result = 0;
        if (c.test == Matcher::Initiator) {
            DWORD oneRecord = 0;
            result = MatchInitiator(step, block.data(), c.signature, node.length, 0, &oneRecord, context);
        } else {
            DWORD inRange = 0, stopBefore = 0;
            result = MatchTerminator(step, block.data(), c.signature, node.length, 0, &inRange, &stopBefore, 0,
                                     context);
        }
        delete context;
        return result;
    }

    LSXLsiSession session_;
    chunkdef_info* steps_ = nullptr;
};

TEST_F(MatcherBoundsTest, RecordCutOneByteShortOfEachFieldRead) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.fieldEnd, c.record.size());
        EXPECT_EQ(Run(c, c.record.size()), 1u) << "the whole record";
        EXPECT_EQ(Run(c, c.fieldEnd), c.atField) << "up to the field's last byte";
        EXPECT_EQ(Run(c, c.fieldEnd - 1), 0u) << "one byte short of the field";
    }
}

}  // namespace
