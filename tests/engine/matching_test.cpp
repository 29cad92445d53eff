// Record matching: where chunks open and close over an item's records, for
// definitions of every kind of target.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/matching.h"
#include "engine/process_chunk.h"
#include "generation/process_state.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using cdbytes::Bytes;
using Range = std::pair<int, int>;
using Ranges = std::vector<Range>;

// A query no chunk handler answers: the walk only matches.
constexpr WORD kWatch = 0;
// A rewriting action whose handlers ask nothing of the records.
constexpr WORD kRewrite = 2814;

Ranges* observed = nullptr;

void Observe(const chunk_process_state* context, int edge) {
    const int number = context->record_number;
    if (edge == CHUNK_EDGE_START) {
        observed->push_back({number, 0});
    } else if (!observed->empty() && observed->back().second == 0) {
        observed->back().second = edge == CHUNK_EDGE_STOP_AFTER ? number : number - 1;
    } else {
        observed->push_back({-1, -1});  // a close without an opening
    }
}

Bytes Join(std::initializer_list<Bytes> records) { return cdbytes::Records(records); }

using namespace cdbytes;

// 1 x, 2 table, 3-10 a 2x2 table's cells and texts, 11 table end, 12 13.
const Bytes kTable = Join({Text("x"), TableBegin(), TableCell(0, 0), Text("a"), TableCell(0, 1), Text("b"),
                           TableCell(1, 0), Text("c"), TableCell(1, 1), Text("d"), TableEnd(), Paragraph(),
                           Text("e")});
// A table in the first cell of another, then a third table.
const Bytes kNested = Join({TableBegin(), TableCell(0, 0), Text("a"), TableBegin(), TableCell(0, 0), Text("n1"),
                            TableCell(0, 1), Text("n2"), TableEnd(), TableCell(0, 1), Text("b"), TableEnd(),
                            TableBegin(), TableCell(0, 0), Text("c"), TableEnd()});
const Bytes kParagraphs = Join({PabDefinition(1), PabReference(1), Text("a"), Paragraph(), Text("b"), Paragraph(),
                                Text("c")});
const Bytes kDocLinks = Join({Text("a"), DocLink(0), Text("b"), DocLink(1), Text("c"), DocLink(2)});
// One hotspot of each begin signature: button, action, hyperlink, file.
const Bytes kHotspots =
    Join({Text("a"), HotspotBegin(0xFFAD, 3, 0), Text("b"), HotspotEnd(0xAA), HotspotBegin(0xFFA9, 2, 0x10),
          Text("c"), HotspotEnd(0xAE), HotspotBegin(0xFF7E, 0xB, 0), Text("d"), HotspotEnd(0xAA),
          HotspotBegin(0xFF74, 4, 0), Text("e"), HotspotEnd(0xAA), Text("f")});
// Action hotspots: flags 0, 0x10, 0x100, 0x40.
const Bytes kActions =
    Join({HotspotBegin(0xFFA9, 2, 0), Text("a"), HotspotEnd(0xAE), HotspotBegin(0xFFA9, 2, 0x10), Text("b"),
          HotspotEnd(0xAE), HotspotBegin(0xFFAD, 2, 0x100), Text("c"), HotspotEnd(0xAA),
          HotspotBegin(0xFFA9, 2, 0x40), Text("d"), HotspotEnd(0xAE)});
const Bytes kTexts = Join({Text("ABC"), Text("xbcx"), Paragraph(), Text("abc")});
// Records too short for the tests that read them: a hotspot begin of its
// header only, one without its flags, an ID/NAME without its texts.
const Bytes kShort = Join({Text("a"), WordRecordClaiming(0xFFAD, 4, {}), Text("b"), HotspotEnd(0xAA),
                           WordRecordClaiming(0xFFA9, 8, {2, 0, 0, 0}), HotspotEnd(0xAE),
                           HotspotBegin(0xFFAD, 3, 0), Text("c"), HotspotEnd(0xAA),
                           HotspotBegin(0xFFA9, 2, 0x10), HotspotEnd(0xAE)});
const Bytes kNames = Join({IdName("abc", "nm", "cl"),
                           WordRecordClaiming(0xFF7A, 16, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}), IdName("abd", "nm"),
                           HorizontalRule()});

// A graphic and its image map, then a graphic alone.
const Bytes kGraphics = Join({Text("a"), Begin(0x99), Graphic(10, 10), End(0x99), Begin(0xFFF4),
                              WordRecordClaiming(0xFFF4, 4, {}), End(0xFFF4), Paragraph(), Begin(0x99),
                              Graphic(10, 10), End(0x99), Text("b")});
// Two runs of one font, a run of another across a paragraph break.
const Bytes kStyled = Join({Text("a"), Text("b"), Text("c", 0x0C000002), Paragraph(), Text("d", 0x0C000002)});

struct Golden {
    const char* definition;
    const Bytes* value;
    Ranges ranges;
    bool everyOccurrence;  // the simple-definition flag cleared
};

const Golden kGolden[] = {
    {"Table 1", &kTable, {{2, 11}}, false},
    {"Table 1; Column 2", &kTable, {{5, 6}}, false},
    {"Table 1; Column 2", &kTable, {{5, 6}, {9, 10}}, true},
    {"Table 1; Row 2", &kTable, {{7, 10}}, false},
    {"After Table 1", &kTable, {{12, 13}}, false},
    {"Table 2", &kTable, {}, false},
    {"Table 1; Column 2", &kNested, {{10, 11}}, true},
    {"Table 1; Column 1", &kNested, {{2, 9}}, true},
    {"Table 2", &kNested, {{4, 9}}, false},
    {"Table 3", &kNested, {{13, 16}}, false},
    {"Table 1; Row 2; Column 2", &kTable, {{9, 10}}, false},
    {"Inside Table 1", &kTable, {{4, 10}}, false},
    {"Graphic 1", &kGraphics, {{2, 7}}, false},
    {"Graphic 2", &kGraphics, {{9, 11}}, false},
    {"StylizedText *", &kStyled, {{1, 2}, {3, 4}, {5, 5}}, false},
    {"Before Paragraph 1", &kParagraphs, {}, false},
    {"Paragraph 1", &kParagraphs, {{1, 3}}, false},
    {"Paragraph 2", &kParagraphs, {{4, 5}}, false},
    // The PARAGRAPH that ends one paragraph starts the next.
    {"Paragraph *", &kParagraphs, {{1, 3}, {4, 5}, {6, 7}}, false},
    {"Paragraph *", &kParagraphs, {{1, 3}, {4, 5}, {6, 7}}, true},
    {"Before Paragraph 2", &kParagraphs, {{1, 3}}, false},
    {"Doclink 2", &kDocLinks, {{4, 4}}, false},
    {"After Doclink 2", &kDocLinks, {{5, 6}}, false},
    {"Doclink *", &kDocLinks, {{2, 2}, {4, 4}, {6, 6}}, false},
    {"Hotspot *", &kHotspots, {{2, 4}, {5, 7}, {8, 10}, {11, 13}}, false},
    {"Hotspot 3", &kHotspots, {{8, 10}}, false},
    {"Button 1", &kHotspots, {{2, 4}}, false},
    {"ActionHotspot 1", &kHotspots, {{5, 7}}, false},
    {"Hyperlink 1", &kHotspots, {{8, 10}}, false},
    {"File 1", &kHotspots, {{11, 13}}, false},
    {"ActionHotspot *", &kActions, {{4, 6}, {7, 9}}, false},
    {"Text 'abc' *", &kTexts, {{1, 1}, {4, 4}}, false},
    {"Text Substr 'bc' *", &kTexts, {{1, 1}, {2, 2}, {4, 4}}, false},
    {"Button *", &kShort, {{7, 9}}, false},
    {"ActionHotspot *", &kShort, {{10, 11}}, false},
    {"Record ID 'abc' *", &kNames, {{1, 1}, {4, 4}}, false},
    {"Record Name 'nm' *", &kNames, {{1, 1}, {3, 3}, {4, 4}}, false},
    {"HR 1", &kNames, {{4, 4}}, false},
};

int RecordCount(const Bytes& value) {
    int count = 0;
    for (size_t at = 0; at + 2 <= value.size(); ++count) {
        Bytes rest(value.begin() + static_cast<long>(at), value.end());
        uint32_t length = HeaderLength(rest);
        if (length < 2) break;
        at += length + (length & 1);
    }
    return count;
}

class MatchingTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        observed = &ranges_;
        chunk_edge_observer = Observe;
    }
    void TearDown() override {
        chunk_edge_observer = nullptr;
        observed = nullptr;
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }
    void Store(const Bytes& value) {
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    }
    // The chunk ranges of the definition over the value.
    Ranges Walk(const char* definition, const Bytes& value, bool everyOccurrence, WORD action = kWatch) {
        ranges_.clear();
        Store(value);
        EXPECT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        TarvoRTChunk* chunk = item_->DefineChunk(definition);
        EXPECT_NE(chunk, nullptr) << definition;
        if (!chunk) return {};
        if (everyOccurrence) chunk->internal->simple_definition = 0;
        status_ = ProcessChunk(chunk, item_->note_handle, item_->item_name, action, 0, 0, 0, 0, nullptr, nullptr, 0,
                               nullptr, nullptr);
        delete chunk;
        // Open at the end of the walk: the engine closes it after the last.
        if (!ranges_.empty() && ranges_.back().second == 0) ranges_.back().second = RecordCount(value);
        return ranges_;
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    Ranges ranges_;
    WORD status_ = 0;
};

std::string Show(const Ranges& ranges) {
    std::string out;
    for (const Range& r : ranges) out += "[" + std::to_string(r.first) + "," + std::to_string(r.second) + "]";
    return out;
}

TEST_F(MatchingTest, GoldenChunkRanges) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(std::string(g.definition) + (g.everyOccurrence ? " (every occurrence)" : ""));
        const Ranges got = Walk(g.definition, *g.value, g.everyOccurrence);
        EXPECT_EQ(status_, NOERROR);
        EXPECT_EQ(Show(got), Show(g.ranges));
    }
}

// A record too short for the discriminator, the flags or an ID/NAME text
// matches nothing, and a rewriting walk gives it back as it was.
TEST_F(MatchingTest, ShortRecordsMatchNothingAndAreCopiedUnchanged) {
    // A hotspot begin of its header only, two without their flags (an
    // action hotspot and a pop-up's type), an ID/NAME without its texts.
    const Bytes value = Join({Text("a"), WordRecordClaiming(0xFF7E, 4, {}), Text("b"),
                              WordRecordClaiming(0xFFAD, 6, {2, 0}), WordRecordClaiming(0xFFAD, 6, {1, 0}),
                              Text("c"), WordRecordClaiming(0xFF7A, 16, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0})});
    // The records come back as a walk that matches nothing gives them.
    EXPECT_EQ(Show(Walk("Table 999", value, false, kRewrite)), "");
    ASSERT_EQ(status_, NOERROR);
    const std::vector<StoredValue> copied = ItemValues(note_, "Body");
    for (const char* definition : {"Button 1", "ActionHotspot 1", "Popup 1", "ComputedText 1"}) {
        SCOPED_TRACE(definition);
        EXPECT_EQ(Show(Walk(definition, value, false, kRewrite)), "");
        EXPECT_EQ(status_, NOERROR);
        EXPECT_EQ(ItemValues(note_, "Body"), copied);
    }
    EXPECT_EQ(Show(Walk("Record ID 'abc' *", value, false)), "[1,1][2,2][3,3][4,4][5,5][6,6]");
    EXPECT_EQ(Show(Walk("Record Name 'nm' *", value, false)), "[1,1][2,2][3,3][4,4][5,5][6,6]");
}

// Whatever the chunks, a rewrite whose steps change nothing writes every
// record once: the records of a chunk and those of the runs between.
TEST_F(MatchingTest, RewriteThatChangesNothingWritesEveryRecordOnce) {
    const struct {
        const char* definition;
        const Bytes* value;
    } cases[] = {{"Text *", &kTexts},           {"Doclink *", &kDocLinks},       {"Doclink 2", &kDocLinks},
                 {"Paragraph 2", &kParagraphs}, {"Table 1; Column 2", &kTable}, {"After Table 1", &kTable},
                 {"Graphic 1", &kGraphics},     {"StylizedText *", &kStyled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        Walk("Table 999", *c.value, false, kRewrite);
        ASSERT_EQ(status_, NOERROR);
        const std::vector<StoredValue> copied = ItemValues(note_, "Body");
        EXPECT_NE(Show(Walk(c.definition, *c.value, false, kRewrite)), "");
        EXPECT_EQ(status_, NOERROR);
        EXPECT_EQ(ItemValues(note_, "Body"), copied);
    }
}

// The fuzz target's seeds are the golden fixtures.
TEST_F(MatchingTest, SeedCorpusHoldsTheGoldenFixtures) {
    const std::string dir = std::string(DOVRA_SOURCE_DIR) + "/fuzz/corpus/matching/";
    const Bytes* values[] = {&kTable, &kNested, &kParagraphs, &kDocLinks, &kHotspots, &kActions, &kTexts,
                             &kShort, &kNames, &kGraphics, &kStyled};
    int i = 0;
    for (const Bytes* value : values) {
        std::ifstream in(dir + "golden_" + std::to_string(++i), std::ios::binary);
        const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An option byte, then the value.
        ASSERT_FALSE(seed.empty()) << "golden_" << i;
        EXPECT_EQ(Bytes(seed.begin() + 1, seed.end()), *value) << "golden_" << i;
    }
}

}  // namespace
