// The record sink: records in, the item's output record list out. Text and
// reference collapse, paragraph ids, definitions brought back, the switches
// of the item and the session, the import redirect and copy-through, and
// the records and counts the sink refuses. Tables: sink_tables_test.cpp.
#include "generation/record_sink.h"

#include <gtest/gtest.h>
#include <string.h>
#include <memory>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/sink_hooks.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using sinkbytes::Bytes;

// Text records carry an 8-byte header before their characters, so Text("ab") is 10 bytes and
// Text("") is 8. The buffer positions and length limits checked further down follow from that.
Bytes Text(const std::string& text) { return cdbytes::Text(text); }
// An id of 0 stands for a reference that names no definition. The sink fills it in from a pending
// id, or else from the last definition, or else with 1.
Bytes Ref(WORD id) { return cdbytes::PabReference(id); }
Bytes Paragraph() { return cdbytes::Paragraph(); }
// The construct decides how the sink treats the bracket. 0xFF85 is the text envelope, which the
// sink tracks in text_envelope_open, while brackets such as 0x99 count as ordinary records.
Bytes Begin(WORD construct) { return cdbytes::Begin(construct); }
Bytes End(WORD construct) { return cdbytes::End(construct); }

// Adds nothing to SinkFixture. It gives these tests their own suite name, while Send, Records,
// Nodes, Store and NewAction come from the base class.
class RecordSinkTest : public SinkFixture {};

// Each row gives the records sent and the exact list that must come out. Folding applies only
// between neighbours: Ref(5), Ref(7) leaves Ref(7), but a text between them keeps both. A missing
// id is resolved before folding, so Definition(4), Ref(4), Ref(0) ends with Ref(4) and not with a
// reference to id 0.
TEST_F(RecordSinkTest, TextAndReferenceSequences) {
    RunSequences({
        {"two empty texts: the first stays", {Text(""), Text("")}, {Text("")}},
        {"an empty text after text stays", {Text("a"), Text(""), Text("")}, {Text("a"), Text("")}},
        {"an empty text after the end of an envelope stays",
         {Begin(0xFF85), Text(""), End(0xFF85), Text(""), Text("")},
         {Begin(0xFF85), Text(""), End(0xFF85), Text("")}},
        {"a reference after a reference replaces it", {Ref(5), Ref(7)}, {Ref(7)}},
        {"a reference after text stays", {Ref(5), Text("a"), Ref(7)}, {Ref(5), Text("a"), Ref(7)}},
        {"a reference without id takes 1 at the start", {Ref(0)}, {Ref(1)}},
        {"a reference without id takes the last definition's", {Definition(3), Ref(0)}, {Definition(3), Ref(3)}},
        {"a definition without id takes the next one", {Definition(4), Definition(0)},
         {Definition(4), Definition(5)}},
        {"a reference without id folded into the one before keeps the id it resolves to",
         {Definition(4), Ref(4), Ref(0)},
         {Definition(4), Ref(4)}},
        {"a reference's header is written", {Bytes{0x83, 0x00, 0x09, 0x00}}, {Ref(9)}},
        {"a large paragraph never reaches the output", {sinkbytes::WordRecord(0xFF68, 16), Text("a")},
         {Text("a")}},
    });
}

// A pending id overrides the id the record itself carries and is used once. With 12 pending for a
// definition and 7 for a reference, Ref(3) goes out as Ref(12) and both fields drop to 0, so the
// second Ref(3) keeps its 3. The text between the two references stops them from folding into one.
TEST_F(RecordSinkTest, PendingIdsGoToTheNextRecordThatTakesThem) {
    struct Case {
        const char* what;
        WORD pendingDefinition;
        WORD pendingReference;
        std::vector<Bytes> in;
        std::vector<Bytes> out;
    } cases[] = {
        {"pending definition id: the definition", 12, 0, {Definition(0), Ref(0)}, {Definition(12), Ref(12)}},
        {"pending definition id: a reference, clearing both", 12, 7, {Ref(3), Text("a"), Ref(3)},
         {Ref(12), Text("a"), Ref(3)}},
        {"pending reference id", 0, 7, {Ref(3), Text("a"), Ref(3)}, {Ref(7), Text("a"), Ref(3)}},
        {"a pending reference id is not a definition's", 0, 7, {Definition(0), Ref(0)},
         {Definition(1), Ref(7)}},
    };
    // In the last row the definition has no id and takes 1, because the pending 7 belongs to
    // references alone. Ref(0) then takes 7, not the 1 of the definition just written: a pending
    // id wins over the last definition.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        sink()->pending_pab_id = c.pendingDefinition;
        sink()->pending_reference_id = c.pendingReference;
        for (const Bytes& record : c.in) EXPECT_EQ(Send(record), NOERROR);
        EXPECT_EQ(Records(), c.out);
        // Both fields must be 0 after every row, including those where only one was set. An id
        // left behind would be put on a later, unrelated record.
        EXPECT_EQ(sink()->pending_pab_id, 0);
        EXPECT_EQ(sink()->pending_reference_id, 0);
    }
}

// The store holds definitions saved in the session. When a reference names one of them, the sink
// writes the definition first and takes it out of the store, so it reaches the output once and
// ahead of its use.
TEST_F(RecordSinkTest, DefinitionsOfTheStoreComeBackBeforeTheirReference) {
    pabbytes::Pab six;
    six.id = 6;
    six.leftMargin = 720;
    const Bytes stored = Definition(six);  // 84 bytes

    // Referred to: brought back first, and the store no longer holds it.
    Store(stored);
    ASSERT_EQ(Send(Text("x")), NOERROR);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Text("x"), stored, Ref(6)}));
    // The node must carry the definition's own signature, not that of the reference whose arrival
    // caused it to be written.
    EXPECT_EQ(Nodes()[1]->signature, SIG_CD_PABDEFINITION);
    EXPECT_EQ(StoreCount(), 0);

    // Defined again first: the stored copy goes, nothing is doubled.
    NewAction();
    Store(stored);
    // Sending the definition directly already empties the store, before any reference arrives. The
    // reference that follows therefore finds nothing to bring back and is written alone.
    ASSERT_EQ(Send(Definition(6)), NOERROR);
    EXPECT_EQ(StoreCount(), 0);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Definition(6), Ref(6)}));

    // Right after another reference the reference is not folded into it:
    // its definition must come before it.
    NewAction();
    Store(stored);
    // No stored definition has id 5, so this reference goes out by itself. Folding Ref(6) into it
    // would leave the definition after the place where the reference stands.
    ASSERT_EQ(Send(Ref(5)), NOERROR);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Ref(5), stored, Ref(6)}));
    EXPECT_EQ(StoreCount(), 0);

    // The first of equal ids comes back; later entries move down.
    NewAction();
    pabbytes::Pab seven;
    seven.id = 7;
    // Same id as the first entry but another left margin, so the output shows which of the two
    // came back.
    pabbytes::Pab sixAgain = six;
    sixAgain.leftMargin = 1000;
    Store(stored);
    Store(Definition(seven));
    Store(Definition(sixAgain));
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{stored, Ref(6)}));
    // Of the three entries 6, 7, 6 the first is gone. The definition with id 7 moves from slot 1
    // to slot 0, the second 6 from slot 2 to slot 1, and slot 2 must be null.
    ASSERT_EQ(StoreCount(), 2);
    // Only seven.length bytes are compared, since a stored copy takes up a fixed 92 bytes and can
    // be longer than the record in it.
    const engine_generation_state& store = session_->internal->generation;
    EXPECT_EQ(Bytes(static_cast<BYTE*>(store.saved_definitions[0]),
                    static_cast<BYTE*>(store.saved_definitions[0]) + seven.length),
              Definition(seven));
    EXPECT_EQ(store.saved_definitions[2], nullptr);

    // Empty entries at the end of the store leave the count with it.
    NewAction();
    Store(stored);
    // The count claims three entries though only the first is filled. Once that one is taken, the
    // count must fall from 3 to 0 and not to 2, because empty entries at the end are trimmed too.
    session_->internal->generation.saved_definition_count = 3;  // two empty entries after it
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(StoreCount(), 0);
}

// A stored copy is 92 bytes, whatever its length word says: that many come
// back at most.
TEST_F(RecordSinkTest, ADefinitionComesBackWithAtMostItsStoredBytes) {
    // The length word says 200 but the stored copy has 92 bytes. Copying by the length word would
    // read 108 bytes past the end of the copy.
    pabbytes::Pab claimsMore;
    claimsMore.id = 6;
    claimsMore.length = 200;
    const Bytes native = pabbytes::Native(claimsMore);  // 92 bytes, length word 200
    Store(native);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    ASSERT_EQ(Nodes().size(), 2u);
    EXPECT_EQ(Nodes()[0]->length, 92u);
    // The bytes come back as they were stored, with the length word still saying 200. Only the
    // node's own length is held to 92.
    EXPECT_EQ(Records()[0], native);

    // One too short to hold its id is dropped, not brought back.
    NewAction();
    Bytes tooShort = pabbytes::Native(claimsMore);
    // Bytes 2 and 3 are the length word, low byte first. A length of 4 covers just the signature
    // and the length itself, so the id lies outside the record.
    tooShort[2] = 4;
    tooShort[3] = 0;
    Store(tooShort);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    EXPECT_EQ(Records(), std::vector<Bytes>{Ref(6)});
    // The entry leaves the store even though nothing was written for it, so a later reference
    // doesn't meet it again.
    EXPECT_EQ(StoreCount(), 0);
}

// A table begin saves the current definition in a 92-byte slot, whatever
// its length word says.
TEST_F(RecordSinkTest, ATableBeginSavesAtMostNinetyTwoBytesOfTheCurrentDefinition) {
    // A length of 300 exceeds the slot. Copied by that length into saved_pabdef[1], the record
    // would run on through the slots behind it.
    pabbytes::Pab current;
    current.length = 300;
    const Bytes currentBytes = pabbytes::Native(current);
    memcpy(&sink()->current_pabdef, currentBytes.data(), sizeof sink()->current_pabdef);
    memset(&sink()->saved_pabdef[0], 0xAB, sizeof sink()->saved_pabdef[0]);
    ASSERT_EQ(Send(sinkbytes::TableBegin()), NOERROR);
    // The first table begin saves into slot 1. The check of slot 2 below catches a copy that ran
    // past the 92 bytes, because that slot must still be all zero.
    EXPECT_EQ(memcmp(&sink()->saved_pabdef[1], currentBytes.data(), currentBytes.size()), 0);
    const _CDPABDEFEXT zero{};
    EXPECT_EQ(memcmp(&sink()->saved_pabdef[2], &zero, sizeof zero), 0) << "the next level's slot is untouched";
}

// A table begin gets a paragraph in front of it unless the record before it is a paragraph, a
// pre-table begin or an END. At the very start of the output there is no such record, so the
// paragraph is added there as well.
TEST_F(RecordSinkTest, AParagraphGoesBeforeATableThatFollowsAnythingElse) {
    sinkbytes::Cell cell;
    const Bytes table[] = {sinkbytes::TableBegin(), sinkbytes::TableCell(cell), sinkbytes::TableEnd()};
    RunSequences({
        {"after text", {Text("a"), table[0], table[1], table[2]},
         {Text("a"), Paragraph(), table[0], table[1], table[2]}},
        {"first of all", {table[0], table[1], table[2]}, {Paragraph(), table[0], table[1], table[2]}},
        {"after a paragraph", {Paragraph(), table[0], table[1], table[2]}, {Paragraph(), table[0], table[1], table[2]}},
        {"after a pre-table begin", {sinkbytes::WordRecord(0xFFFB, 48), table[0], table[1], table[2]},
         {sinkbytes::WordRecord(0xFFFB, 48), table[0], table[1], table[2]}},
        {"after an END", {Begin(0xFFFB), End(0xFFFB), table[0], table[1], table[2]},
         {Begin(0xFFFB), End(0xFFFB), table[0], table[1], table[2]}},
    });

    // The last record of the previous action counts.
    NewAction();
    // previous_record_type is kept outside the sink and outlasts an action. The output is empty
    // here, which would normally bring a paragraph, but the paragraph that ended the action before
    // makes one needless.
    previous_record_type = SIG_CD_PARAGRAPH;
    ASSERT_EQ(Send(table[0]), NOERROR);
    EXPECT_EQ(Records(), std::vector<Bytes>{table[0]});

    // In the output buffer too, before the table begin.
    NewAction();
    ASSERT_EQ(Send(Text("a")), NOERROR);
    ASSERT_EQ(Send(table[0]), NOERROR);
    EXPECT_EQ(Bytes(sink()->buffer_start, sink()->write_position),
              cdbytes::Records({Text("a"), Paragraph(), table[0]}));
    // The type remembered is that of the table begin, not of the paragraph the sink put in before
    // it, so the next record is judged by the one that really precedes it.
    EXPECT_EQ(previous_record_type, SIG_CD_TABLEBEGIN);
}

// No output exists until the first record arrives. That record creates the output and its first
// buffer, and the sink's buffer_start and write_position then point into that buffer.
TEST_F(RecordSinkTest, TheFirstRecordOpensTheOutputAndBuffersFollowIt) {
    EXPECT_EQ(Output(), nullptr);
    ASSERT_EQ(Send(Text("ab")), NOERROR);
    ASSERT_NE(Output(), nullptr);
    EXPECT_EQ(Output()->output_flag, 1u);
    ASSERT_NE(Output()->first_body_item, nullptr);
    EXPECT_EQ(sink()->buffer_start, Output()->first_body_item->buffer_start);
    EXPECT_EQ(sink()->capacity, BODY_OUTPUT_CAPACITY);
    // 8 header bytes plus the 2 characters of "ab".
    EXPECT_EQ(sink()->write_position, sink()->buffer_start + 10);

    // A record that would pass the capacity less the reserve goes into a
    // new buffer; the closed one keeps its size and its last record.
    const std::string big(40000, 'x');
    ASSERT_EQ(Send(Text(big)), NOERROR);
    // The first buffer already holds 10 + 40008 = 40018 bytes. Another 10008 would bring it to
    // 50026, past the limit, so the whole record goes to the next buffer and is not split.
    ASSERT_EQ(Send(Text(std::string(10000, 'y'))), NOERROR);
    body_item* first = Output()->first_body_item;
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->size, 10u + 40008u);
    // Record numbers run on across buffers: the first closes with record 2 and the second opens
    // with record 3. The node list isn't divided by buffer and holds all three.
    EXPECT_EQ(first->last_record, 2);
    EXPECT_EQ(first->next->first_record, 3);
    EXPECT_EQ(Bytes(first->buffer_start, first->buffer_start + first->size),
              cdbytes::Records({Text("ab"), Text(big)}));
    EXPECT_EQ(sink()->buffer_start, first->next->buffer_start);
    EXPECT_EQ(sink()->write_position, sink()->buffer_start + 10008);
    EXPECT_EQ(Nodes().size(), 3u);
}

TEST_F(RecordSinkTest, RecordsAreNumberedAndOwnTheirCopies) {
    // Nine bytes, an odd length, so the node's copy needs a padding byte. The last real byte is
    // set to 0x5A to tell it from that padding.
    Bytes odd = sinkbytes::WordRecord(0xFFC8, 9);
    odd[8] = 0x5A;
    ASSERT_EQ(Send(Text("a")), NOERROR);
    ASSERT_EQ(Send(odd), NOERROR);
    odd[8] = 0;  // the caller's record is the caller's
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->count, 1);
    EXPECT_EQ(nodes[1]->count, 2);
    EXPECT_EQ(nodes[1]->prev, nodes[0]);
    EXPECT_EQ(Output()->last_record, nodes[1]);
    // RECORD_IN_BLOCK is masked out, so the check holds whether or not the node carries that flag.
    EXPECT_EQ(nodes[1]->flags & ~RECORD_IN_BLOCK, RECORD_OWNS_DATA);
    EXPECT_EQ(nodes[1]->signature, 0xFFC8);
    // The length stays 9 although the data is padded to 10 bytes. The padding is no part of the
    // record.
    EXPECT_EQ(nodes[1]->length, 9u);
    EXPECT_EQ(nodes[1]->data[8], 0x5A);
    EXPECT_EQ(nodes[1]->data[9], 0) << "padded to even";
    EXPECT_EQ(previous_record_type, 0xFFC8);
}

// The switch is read when a node is appended, so turning it off before the cell leaves the cell
// unmarked and doesn't touch the five nodes before it. Records the sink adds by itself, the stored
// definition and the paragraph, are marked like those sent.
TEST_F(RecordSinkTest, TheMarkingSwitchMarksEveryNodeTheSinkAppends) {
    Store(Definition(6));
    session_->internal->generation.marking_switch = 1;
    ASSERT_EQ(Send(Text("a")), NOERROR);
    ASSERT_EQ(Send(Ref(6)), NOERROR);
    ASSERT_EQ(Send(sinkbytes::TableBegin()), NOERROR);
    session_->internal->generation.marking_switch = 0;
    ASSERT_EQ(Send(sinkbytes::TableCell({})), NOERROR);
    std::vector<WORD> flags;
    for (record_storage* node : Nodes()) flags.push_back(static_cast<WORD>(node->flags & ~RECORD_IN_BLOCK));
    const WORD marked = RECORD_OWNS_DATA | RECORD_SINK_MARKED;
    // Text, the definition brought back, the reference, the paragraph
    // before the table, the table begin; then the cell.
    EXPECT_EQ(flags, (std::vector<WORD>{marked, marked, marked, marked, marked, RECORD_OWNS_DATA}));
}

// Setting restart does nothing by itself; the next reference carries it out. Every node already in
// the list then gets RECORD_REMOVE, including the text sent after restart was set, and the
// reference becomes the first record that stays. The log line appears at debug level 3 but not at
// 2.
TEST_F(RecordSinkTest, ARestartMarksEveryEarlierRecordForRemoval) {
    struct Case {
        const char* debug;
        std::vector<std::string> log;
    } cases[] = {
        {"3", {"Restarting Body field"}},
        {"2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        NewAction();
        OSSetEnvironmentVariable("ZarnEditDebug", c.debug);
        ASSERT_EQ(Send(Text("a")), NOERROR);
        ASSERT_EQ(Send(Paragraph()), NOERROR);
        // Capture starts after the first two records, so the log compared below covers the restart
        // alone.
        capture_.Start();
        sink()->restart = 1;
        ASSERT_EQ(Send(Text("b")), NOERROR);  // not a reference: nothing yet
        ASSERT_EQ(Send(Ref(1)), NOERROR);
        std::vector<WORD> flags;
        for (record_storage* node : Nodes()) flags.push_back(static_cast<WORD>(node->flags & ~RECORD_IN_BLOCK));
        const WORD removed = RECORD_OWNS_DATA | RECORD_REMOVE;
        EXPECT_EQ(flags, (std::vector<WORD>{removed, removed, removed, RECORD_OWNS_DATA}));
        EXPECT_EQ(LogLines(), c.log);
    }
    // The variable belongs to the whole process, so it's cleared for the tests that run after this
    // one.
    OSSetEnvironmentVariable("ZarnEditDebug", nullptr);
}

// Text suppression drops references, definitions, texts and the brackets of the 0xFF85 envelope.
// Paragraphs and brackets of other constructs still pass, so the structure around the text
// survives. A dropped record still returns success.
TEST_F(RecordSinkTest, TheItemsSwitchesDropRecords) {
    item_->internal->text_suppression_switch = 1;
    RunSequences({
        {"text suppression",
         {Ref(1), Definition(2), Text("a"), sinkbytes::WordRecord(0xFFC3, 8), Begin(0xFF85), End(0xFF85), Paragraph(),
          Begin(0x99), End(0x99)},
         {Paragraph(), Begin(0x99), End(0x99)}},
    });
    // Switched off again so that the next case depends on the large paragraph switch alone.
    item_->internal->text_suppression_switch = 0;
    ASSERT_EQ(item_->internal->large_paragraph_switch, 1) << "on from the item's construction";
    RunSequences({{"large paragraphs", {sinkbytes::WordRecord(0xFF68, 16)}, {}}});
}

// last_was_empty_text holds one of several states, not a yes or no. Opening an envelope leaves it
// as it was, so Text("ab"), Begin(0xFF85) still reads as text, while a paragraph or the bracket of
// another construct resets it to SINK_TEXT_OTHER.
TEST_F(RecordSinkTest, TheTextStateFollowsTheLastRecordWritten) {
    struct Case {
        const char* what;
        std::vector<Bytes> in;
        BYTE state;
        DWORD envelopeOpen;
        DWORD merge;
    } cases[] = {
        {"empty text", {Text("")}, SINK_TEXT_EMPTY, 0, 0},
        {"text", {Text("ab")}, SINK_TEXT_WITH_TEXT, 0, 0},
        {"end of an envelope", {Begin(0xFF85), Text("ab"), End(0xFF85)}, SINK_TEXT_ENVELOPE_END, 0, 0},
        {"begin of an envelope leaves the state", {Text("ab"), Begin(0xFF85)}, SINK_TEXT_WITH_TEXT, 1, 0},
        {"empty text in an envelope asks for a merge", {Begin(0xFF85), Text("")}, SINK_TEXT_EMPTY, 1, 1},
        {"anything else", {Text("ab"), Paragraph()}, SINK_TEXT_OTHER, 0, 0},
        {"a bracket of another construct", {Text("ab"), Begin(0x99)}, SINK_TEXT_OTHER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        // pending_merge sits in the item, not in the sink, and is cleared by hand so that each
        // case sees only its own request.
        item_->internal->pending_merge = 0;
        for (const Bytes& record : c.in) ASSERT_EQ(Send(record), NOERROR);
        EXPECT_EQ(sink()->last_was_empty_text, c.state);
        EXPECT_EQ(sink()->text_envelope_open, c.envelopeOpen);
        EXPECT_EQ(item_->internal->pending_merge, c.merge);
    }
}

// The nesting rule isn't symmetric. With a file hotspot open, 0xFFA9 is refused inside either kind
// and 0xFFAD inside another 0xFFAD, but 0xFFAD inside 0xFFA9 is taken. A refused begin is logged
// and leaves the output as it was. Once an end has closed the first hotspot, another may begin.
TEST_F(RecordSinkTest, HotspotsLinksAndPassThru) {
    RunSequences({
        {"a file hotspot inside a file hotspot",
         {sinkbytes::HotspotBegin(0xFFA9, 4), sinkbytes::HotspotBegin(0xFFA9, 4)},
         {sinkbytes::HotspotBegin(0xFFA9, 4)},
         STATUS_STRUCTURE_ERROR,
         {"DOVRA: Non-nestable file hotspot.  Operation failed!"}},
        {"a file hotspot inside a V4 file hotspot",
         {sinkbytes::HotspotBegin(0xFFAD, 4), sinkbytes::HotspotBegin(0xFFA9, 4)},
         {sinkbytes::HotspotBegin(0xFFAD, 4)},
         STATUS_STRUCTURE_ERROR,
         {"DOVRA: Non-nestable file hotspot.  Operation failed!"}},
        {"a V4 file hotspot inside a V4 file hotspot",
         {sinkbytes::HotspotBegin(0xFFAD, 4), sinkbytes::HotspotBegin(0xFFAD, 4)},
         {sinkbytes::HotspotBegin(0xFFAD, 4)},
         STATUS_STRUCTURE_ERROR,
         {"DOVRA: Non-nestable file hotspot.  Operation failed!"}},
        {"a V4 file hotspot inside a file hotspot",
         {sinkbytes::HotspotBegin(0xFFA9, 4), sinkbytes::HotspotBegin(0xFFAD, 4)},
         {sinkbytes::HotspotBegin(0xFFA9, 4), sinkbytes::HotspotBegin(0xFFAD, 4)}},
        {"file hotspots one after the other",
         {sinkbytes::HotspotBegin(0xFFA9, 4), sinkbytes::HotspotEnd(0xAA), sinkbytes::HotspotBegin(0xFFA9, 4)},
         {sinkbytes::HotspotBegin(0xFFA9, 4), sinkbytes::HotspotEnd(0xAA), sinkbytes::HotspotBegin(0xFFA9, 4)}},
    });

    // The flags depend on the type or kind in the record. Type 11 opens a link, types 1 and 22 a
    // pop-up, and link data counts as a link for kinds 1 and 2 but not for 3. A single hotspot end
    // clears both link and pop-up, even after two begins.
    struct Flags {
        const char* what;
        std::vector<Bytes> in;
        DWORD link;
        DWORD popup;
        DWORD passthru;
    } cases[] = {
        {"link hotspot", {sinkbytes::HotspotBegin(0xFFAD, 11)}, 1, 0, 0},
        {"link data of kind 2", {sinkbytes::LinkData(0xFFF6, 2)}, 1, 0, 0},
        {"link data of kind 1", {sinkbytes::LinkData(0xFF71, 1)}, 1, 0, 0},
        {"link data of kind 3", {sinkbytes::LinkData(0xFF78, 3)}, 0, 0, 0},
        {"pop-up", {sinkbytes::HotspotBegin(0xFFA9, 1)}, 0, 1, 0},
        {"pop-up of type 22", {sinkbytes::HotspotBegin(0xFFAD, 22)}, 0, 1, 0},
        {"a hotspot end closes them",
         {sinkbytes::HotspotBegin(0xFFAD, 11), sinkbytes::HotspotBegin(0xFFA9, 1), sinkbytes::HotspotEnd(0xAE)}, 0, 0,
         0},
        {"pass-thru begin", {sinkbytes::WordRecord(0xFFCC, 8)}, 0, 0, 1},
        {"pass-thru end", {sinkbytes::WordRecord(0xFFCC, 8), sinkbytes::WordRecord(0xFFCD, 8)}, 0, 0, 0},
    };
    for (const Flags& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        for (const Bytes& record : c.in) ASSERT_EQ(Send(record), NOERROR);
        EXPECT_EQ(sink()->link_open, c.link);
        EXPECT_EQ(sink()->popup_open, c.popup);
        EXPECT_EQ(sink()->in_passthru, c.passthru);
    }

    // The definition id a hotspot began with, one less above 1.
    struct Id {
        WORD lastDefinition;
        WORD type;
        WORD expected;
    } ids[] = {{5, 12, 4}, {5, 0x1, 4}, {5, 0x4, 4}, {5, 0x8, 4}, {1, 12, 1}, {5, 11, 4}, {5, 2, 0}, {5, 0x12, 0}};
    for (const Id& c : ids) {
        SCOPED_TRACE(c.type);
        NewAction();
        // Set directly, so no definition has to be sent first and the hotspot begin is the only
        // record in the action.
        sink()->last_pab_id = c.lastDefinition;
        ASSERT_EQ(Send(sinkbytes::HotspotBegin(0xFFA9, c.type)), NOERROR);
        EXPECT_EQ(sink()->hotspot_pab_id, c.expected);
    }
}

// While an import context is set, records go to the import's list and skip the sink's own rules. A
// table begin sent as the first record shows this: normally it would bring a paragraph and raise
// the table level.
TEST_F(RecordSinkTest, AnImportTakesEveryRecordAndTheSinkChangesNothing) {
    std::unique_ptr<html_import_context> import(new html_import_context());
    InstallImportSinkHooks();
    sink()->import_context = import.get();
    // A byte copy of the whole sink, taken after import_context is set so that the pointer is part
    // of both sides of the comparison. Any field the sink changed would show up.
    std::vector<BYTE> before(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1));
    // A made-up type, so that any write to previous_record_type is noticed.
    previous_record_type = 0x1234;
    const Bytes table = sinkbytes::TableBegin();
    const Bytes text = Text("a");
    EXPECT_EQ(Send(table), NOERROR);
    EXPECT_EQ(Send(text), NOERROR);
    EXPECT_EQ(Output(), nullptr);
    EXPECT_EQ(previous_record_type, 0x1234);
    EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1)), before);
    // The import's list holds both, unchanged, in order.
    std::vector<Bytes> collected;
    for (record_storage* node = import->first_record; node; node = node->next)
        collected.push_back(Bytes(node->data, node->data + node->length));
    EXPECT_EQ(collected, (std::vector<Bytes>{table, text}));
    FreeImportRecordList(import.get());
    // The context is deleted when the test ends, so the sink must not keep pointing at it.
    sink()->import_context = nullptr;
}

TEST_F(RecordSinkTest, CopyThroughAppendsTheRecordsAsTheyCome) {
    // Nearly every record here would be changed, dropped or refused under the normal rules: a cell
    // outside a table, references and a definition without ids, a second empty text, a large
    // paragraph, a table begin with no paragraph before it, and one table end too many.
    const std::vector<Bytes> records = {
        sinkbytes::TableCell({}), Ref(0),       Ref(0),
        Text(""),                 Text(""),     sinkbytes::WordRecord(0xFF68, 16),
        sinkbytes::TableBegin(),  Definition(0), sinkbytes::TableEnd(),
        sinkbytes::TableEnd(),
    };
    sink()->copy_through = 1;
    for (const Bytes& record : records) EXPECT_EQ(Send(record), NOERROR);
    EXPECT_EQ(Records(), records);
    // Copy-through keeps no state either. The table begin doesn't raise the level, and the
    // definition doesn't become the last one.
    EXPECT_EQ(sink()->table_level, 0);
    EXPECT_EQ(sink()->last_pab_id, 0);
    EXPECT_TRUE(CapturedMessages().empty());

    // Without it the first record is refused.
    NewAction();
    // The first record is a cell with no table open, which the normal path rejects as a structure
    // error.
    EXPECT_EQ(Send(records[0]), STATUS_STRUCTURE_ERROR);
}

// Each record ends before a field the sink has to read, or is longer than its header or the codec
// allows. For example, 300 bytes can't be stated in a cell's one-byte length, and a text of 64375
// characters makes 64383 bytes, one over the limit.
TEST_F(RecordSinkTest, RecordsItCannotTakeAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        WORD signature;
        Bytes record;
    } cases[] = {
        {"longer than the codec converts", SIG_CD_TEXT, Text(std::string(64375, 'x'))},
        {"no header", 0x81, Bytes{0x81}},
        {"definition without its flags", SIG_CD_PABDEFINITION, sinkbytes::WordRecord(0xFF82, 62)},
        {"reference without its id", SIG_CD_PABREFERENCE, Bytes{0x83, 2}},
        {"table begin without its inset", SIG_CD_TABLEBEGIN, sinkbytes::ByteRecord(0xA3, 8)},
        {"cell without its span", SIG_CD_NESTEDTABLECELL, sinkbytes::ByteRecord(0xD0, 14)},
        {"cell past its length byte", SIG_CD_TABLECELL, Bytes(300, 0)},
        {"BEGIN without its construct", SIG_CD_BEGIN, Bytes{0xDD, 4, 0, 0}},
        {"hotspot without its type", SIG_CD_HOTSPOTBEGIN, sinkbytes::WordRecord(0xFFA9, 4)},
        {"link data without its kind", SIG_CD_LINKDATA, sinkbytes::WordRecord(0xFFF6, 8)},
    };
    // One accepted record first, so the output is open and the sink holds real state that a
    // refused record could damage.
    ASSERT_EQ(Send(Text("")), NOERROR);
    const std::vector<BYTE> before(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The signature is passed separately from the bytes, so a record too short to hold its own
        // header can still be sent as a particular type.
        EXPECT_EQ(SendAs(c.signature, c.record), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1)), before);
        EXPECT_EQ(Records(), std::vector<Bytes>{Text("")});
        EXPECT_EQ(previous_record_type, SIG_CD_TEXT);
    }
    EXPECT_EQ(CopyCDUpdated(nullptr, SIG_CD_TEXT, 8, sink()), STATUS_BAD_ARGUMENT);
    // The temporary text lives until the end of the full expression, so its data stays valid
    // during the call.
    EXPECT_EQ(CopyCDUpdated(Text("").data(), SIG_CD_TEXT, 8, nullptr), STATUS_BAD_ARGUMENT);
    sink()->item = nullptr;
    EXPECT_EQ(Send(Text("a")), STATUS_BAD_ARGUMENT);
    sink()->item = item_;

    // The longest record the codec converts is taken.
    const Bytes longest = Text(std::string(64374, 'x'));
    ASSERT_EQ(longest.size(), SINK_MAX_RECORD_LENGTH);
    EXPECT_EQ(Send(longest), NOERROR);
    EXPECT_EQ(Nodes().back()->length, SINK_MAX_RECORD_LENGTH);
}

// The length comes from the caller's argument, not from the record's own length byte, which is
// zeroed here. The longer cell has two extra bytes, so 18 + 2 = 20 must be written into it, and
// the extra bytes must survive.
TEST_F(RecordSinkTest, TheRecordsLengthIsWrittenIntoItsHeader) {
    sinkbytes::Cell cell;
    Bytes cellRecord = sinkbytes::TableCell(cell);
    Bytes longerCell = cellRecord;
    longerCell.insert(longerCell.end(), {0xEE, 0xEE});
    Bytes zeroed[] = {sinkbytes::TableBegin(), cellRecord, longerCell};
    for (Bytes& record : zeroed) record[1] = 0;
    Bytes expectedLonger = longerCell;
    expectedLonger[1] = 20;
    expectedLonger[2] = 1;  // the second row
    RunSequences({
        {"table begin and cell", {Paragraph(), zeroed[0], zeroed[1], zeroed[2]},
         {Paragraph(), sinkbytes::TableBegin(), cellRecord, expectedLonger}},
    });
}

// Record numbers are 16-bit: the 65,536th record is refused, as the loader
// refuses it, and nothing changes.
TEST_F(RecordSinkTest, TheSixtyFiveThousandFiveHundredAndThirtySixthRecordIsRefused) {
    // The loop stops one short of the limit and a text takes the last number. A paragraph wrongly
    // appended after that would show in the last signature and in previous_record_type.
    const Bytes paragraph = Paragraph();
    for (DWORD i = 0; i < BODY_MAX_RECORDS - 1; ++i) ASSERT_EQ(Send(paragraph), NOERROR) << i;
    ASSERT_EQ(Send(Text("a")), NOERROR);
    ASSERT_EQ(Output()->last_record->count, BODY_MAX_RECORDS);

    const std::vector<BYTE> before(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1));
    EXPECT_EQ(Send(paragraph), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Send(sinkbytes::TableBegin()), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(Output()->last_record->count, BODY_MAX_RECORDS);
    EXPECT_EQ(Output()->last_record->signature, SIG_CD_TEXT);
    EXPECT_EQ(previous_record_type, SIG_CD_TEXT);
    EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<BYTE*>(sink()), reinterpret_cast<BYTE*>(sink() + 1)), before);
    // A dropped record needs no number.
    EXPECT_EQ(Send(sinkbytes::WordRecord(0xFF68, 16)), NOERROR);

    // A table begin that brings a paragraph needs two numbers.
    Output()->last_record->count = BODY_MAX_RECORDS - 1;
    EXPECT_EQ(Send(sinkbytes::TableBegin()), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(sink()->table_level, 0);
    EXPECT_EQ(Send(paragraph), NOERROR);
    EXPECT_EQ(Output()->last_record->count, BODY_MAX_RECORDS);
}

}  // namespace
