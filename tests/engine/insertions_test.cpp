// Insertions at the chunk: new lines, tabs, page breaks, text, anchors and
// HTML, before and after the chunk; and the hide-when step at a chunk that
// starts at a table or a hotspot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/insert_steps.h"
#include "generation/process_state.h"
#include "htmlimport/html_import_entries.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kParagraph = 0x81,
    kPabReference = 0x83,
    kPabDefinition = 0xFF82,
    kText = 0xFF85,
    kBegin = 0xDD,
    kEnd = 0xDE,
    kTextColour = 0xD2,
    kAnchor = 0xFFCB,
    kTableBegin = 0xA3,
    kHotspotBegin = 0xFFA9,
};

class InsertionsTest : public EditFixture {
protected:
    void TearDown() override {
        html_import_entry_points = saved_;
        EditFixture::TearDown();
    }
    // Two paragraphs, the chunk the second text.
    void TwoParagraphs(DWORD side) {
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
                   cdbytes::PabReference(1), cdbytes::Text("b"), cdbytes::Paragraph(), cdbytes::Text("c")},
                  "Text 2");
        chunk_->insert_side = side;
    }
    // The records between text "a"... no: the records next to the chunk's
    // text "b" on the insert side, up to (not including) the first record
    // of the item that was there before.
    std::vector<Record> Around(DWORD side, size_t count) {
        const std::vector<Record> out = Output();
        size_t at = 0;
        while (at < out.size() && !(out[at].signature == kText && out[at].bytes.size() == 9 && out[at].bytes[8] == 'b'))
            ++at;
        std::vector<Record> picked;
        if (at == out.size()) return picked;
        if (side == CHUNK_INSERT_AFTER) {
            for (size_t i = at + 1; i < out.size() && picked.size() < count; ++i) picked.push_back(out[i]);
        } else {
            for (size_t i = at >= count ? at - count : 0; i < at; ++i) picked.push_back(out[i]);
        }
        return picked;
    }
    static std::vector<WORD> SignaturesOf(const std::vector<Record>& records) {
        std::vector<WORD> out;
        for (const Record& record : records) out.push_back(record.signature);
        return out;
    }

    html_import_entries saved_ = html_import_entry_points;
};

TEST_F(InsertionsTest, NewLinesAndTabsOnBothSides) {
    struct Case {
        const char* what;
        WORD (*run)(TarvoRTChunk*);
        std::vector<WORD> records;
        size_t characters;
        char character;
    } cases[] = {
        {"40 tabs give 32", [](TarvoRTChunk* c) { return c->AppendTabs(40); }, {kText}, 32, '\t'},
        {"two new lines and a paragraph", [](TarvoRTChunk* c) { return c->AppendNewLines(2, 1); },
         {kText, kParagraph, kPabReference}, 2, '\0'},
        {"two new lines alone", [](TarvoRTChunk* c) { return c->AppendNewLines(2, 0); }, {kText}, 2, '\0'},
    };
    for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (side ? " after" : " before"));
            TwoParagraphs(side);
            EXPECT_EQ(c.run(chunk_), NOERROR);
            const std::vector<Record> around = Around(side, c.records.size());
            ASSERT_EQ(SignaturesOf(around), c.records);
            const Record& text = around[0];
            ASSERT_EQ(text.bytes.size(), 8 + c.characters);
            for (size_t i = 8; i < text.bytes.size(); ++i) EXPECT_EQ(text.bytes[i], static_cast<uint8_t>(c.character));
            ExpectStoredItemWalks();
        }
    }
}

// The page break's definition goes out before the reference that names
// it, and both are in the saved item.
TEST_F(InsertionsTest, PageBreakLeavesItsDefinitionAndReference) {
    for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
        SCOPED_TRACE(side);
        TwoParagraphs(side);
        EXPECT_EQ(chunk_->AppendPageBreak(), NOERROR);
        const std::vector<Record> out = Output();
        WORD breakId = 0;
        bool referenced = false;
        for (const Record& record : out) {
            if (record.signature == kPabDefinition && (Word(record, 62) & 0x0001)) breakId = Word(record, 4);
            if (record.signature == kPabReference && breakId && Word(record, 2) == breakId) referenced = true;
        }
        EXPECT_NE(breakId, 0);
        EXPECT_NE(breakId, 1) << "an id of its own";
        EXPECT_TRUE(referenced);
        ExpectStoredItemWalks();
    }
}

// Text after a chunk that runs to the end of the item joins the last
// paragraph; after a text in the middle it joins too.
TEST_F(InsertionsTest, AppendTextAtTheEndStartsNoParagraph) {
    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
               cdbytes::Text("z")},
              "Text 2");
    EXPECT_EQ(chunk_->AppendText(const_cast<char*>("new"), 3, nullptr), NOERROR);
    const std::vector<Record> out = Output();
    size_t at = 0;
    while (at < out.size() && !(out[at].signature == kText && out[at].bytes.size() == 9 && out[at].bytes[8] == 'z'))
        ++at;
    ASSERT_LT(at + 1, out.size());
    EXPECT_EQ(out[at + 1].signature, kText);
    EXPECT_EQ(std::string(out[at + 1].bytes.begin() + 8, out[at + 1].bytes.end()), "new");
    size_t paragraphs = 0;
    for (const Record& record : out) paragraphs += record.signature == kParagraph;
    EXPECT_EQ(paragraphs, 1u);
}

// With a text colour, the text is wrapped: BEGIN, TEXT, colour, END.
TEST_F(InsertionsTest, ColouredTextIsWrapped) {
    for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
        SCOPED_TRACE(side);
        TwoParagraphs(side);
        chunkdef_info* none = nullptr;
        (void)none;
        // The engine clears the colour at each action: the step is run on a
        // context of its own.
        chunk_process_state* context = new chunk_process_state();
        context->session = session_;
        context->sink.session = session_;
        context->sink.item = item_;
        context->chunk = chunk_;
        context->action = ACTION_APPEND_TEXT;
        context->p2 = 2;
        context->text1 = "hi";
        session_->internal->generation.text_color = 0x0C;
        Bytes closing = cdbytes::Text("z");
        const WORD status = side ? RunInsertStopStep(context, closing.data(), kText, closing.size())
                                 : RunInsertStartStep(context, closing.data(), kText, closing.size());
        EXPECT_EQ(status, NOERROR);
        std::vector<WORD> written;
        body_context* output = item_->internal->output;
        for (record_storage* node = output ? output->records : nullptr; node; node = node->next)
            written.push_back(node->signature);
        EXPECT_EQ(written, (std::vector<WORD>{kBegin, kText, kTextColour, kEnd}));
        session_->internal->generation.text_color = 0;
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
        delete context;
    }
}

// The anchor is built to its own size with zero bytes 6 and 7; one that
// would pass the longest record fails before anything is written.
TEST_F(InsertionsTest, AnchorRecord) {
    for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
        SCOPED_TRACE(side);
        TwoParagraphs(side);
        EXPECT_EQ(chunk_->AppendAnchor(const_cast<char*>("top"), 3), NOERROR);
        bool found = false;
        for (const Record& record : Output()) {
            if (record.signature != kAnchor) continue;
            found = true;
            ASSERT_EQ(record.bytes.size(), 16u);
            EXPECT_EQ(Word(record, 2), 16);
            EXPECT_EQ(Word(record, 4), 3);
            EXPECT_EQ(Word(record, 6), 0);
            EXPECT_EQ(std::string(record.bytes.begin() + 12, record.bytes.begin() + 15), "top");
        }
        EXPECT_TRUE(found);
    }
    TwoParagraphs(CHUNK_INSERT_AFTER);
    const auto before = ItemValues(note_, "Body");
    std::string name(65000, 'n');
    EXPECT_EQ(chunk_->AppendAnchor(&name[0], 65000), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

STATUS FileDouble(const char*, const char*, chunk_process_state*) { return NOERROR; }
STATUS InlineDouble(const char*, DWORD, const char*, chunk_process_state*, html_import_context*, WORD) {
    return STATUS_IMAGES_SKIPPED;
}
STATUS FailingDouble(void*, void*, const char*, chunk_process_state*) { return STATUS_BAD_ARGUMENT; }
STATUS FailingFileDouble(const char*, const char*, chunk_process_state*) { return STATUS_BAD_ARGUMENT; }

TEST_F(InsertionsTest, AppendHtmlModes) {
    struct Case {
        const char* mode;
        WORD status;
        WORD extended;
        bool failingFile;
    } cases[] = {
        {"", 0, 0, false},
        {"FILE", 0, 0, false},
        {"inline", 0, 14409, false},
        {"BodyContext", STATUS_BAD_ARGUMENT, 20014, false},
        {"URL", 0, 0, false},
        {"XYZ", STATUS_BAD_ARGUMENT, 0, false},
        {nullptr, STATUS_BAD_ARGUMENT, 20014, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "null");
        html_import_entry_points.file = c.failingFile ? FailingFileDouble : FileDouble;
        html_import_entry_points.inline_text = InlineDouble;
        html_import_entry_points.body_context = FailingDouble;
        TwoParagraphs(CHUNK_INSERT_AFTER);
        chunk_->extended_error = 0;
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>(c.mode), const_cast<char*>("<b>x</b>"), nullptr), c.status);
        EXPECT_EQ(chunk_->extended_error, c.extended);
    }
}

// Hide-when on a chunk that starts at a table or a hotspot: the paragraph
// records written just before it go from the saved item, not only from
// the output buffer.
TEST_F(InsertionsTest, HideWhenAtATableOrHotspotLeavesNoStrayRecords) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        const char* definition;
        WORD signature;
        size_t count;
    } cases[] = {
        {"table",
         {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
          cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("x"), cdbytes::TableEnd(),
          cdbytes::Paragraph(), cdbytes::Text("z")},
         "Table 1", kParagraph, 2},
        {"hotspot",
         {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
          cdbytes::PabReference(1), cdbytes::Text(""), cdbytes::HotspotBegin(kHotspotBegin, 3, 0),
          cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA), cdbytes::Text("z")},
         "Hotspot 1", kPabReference, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody(c.records, c.definition);
        ASSERT_EQ(chunk_->SetPropertyText("HideFormula", "@True", 0), 1);
        EXPECT_EQ(Count(Signatures(), c.signature), c.count);
        ExpectStoredItemWalks();
    }
}

}  // namespace
