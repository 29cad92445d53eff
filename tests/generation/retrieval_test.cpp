// Reads over an item's records: paragraph definitions by id, the highest
// id, the cell covering a table cell, the whole text or file data of an
// item, and the item digest at its widest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_digest.h"
#include "core/status.h"
#include "generation/process_state.h"
#include "generation/retrieval.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/retrieval_bytes.h"

namespace {

using cdbytes::Bytes;

// Puts the records one after another into a single item value. A test that needs several values
// calls this once for each.
Bytes Join(std::initializer_list<Bytes> records) { return cdbytes::Records(records); }

// A definition of 100 canonical bytes: the usual 70, then 30 bytes of 0x11.
Bytes LongDefinition(uint16_t id) {
    Bytes out = cdbytes::PabDefinition(id);
    // Byte 2 is the low byte of the record's length. 70 + 30 = 100 still fits in one byte, so the
    // high byte can stay as it is.
    out[2] = 100;
    // The filler is a value that can be recognised later: the case for long definitions looks for
    // 0x11 from byte 72 of the copy on.
    out.insert(out.end(), 30, 0x11);
    return out;
}

// A 2 x 2 table of the given cells.
Bytes Table(std::initializer_list<Bytes> cells) {
    // The order fixes the record numbers the cell cases use: the table begin is record 1, and the
    // four cells, given row by row, are records 2 to 5.
    Bytes out;
    cdbytes::AppendRecord(out, cdbytes::TableBegin());
    for (const Bytes& cell : cells) cdbytes::AppendRecord(out, cell);
    cdbytes::AppendRecord(out, cdbytes::TableEnd());
    cdbytes::AppendRecord(out, cdbytes::Paragraph());
    return out;
}

// Helpers that put an item on the note, run one read and turn all it left behind into a single
// string. A case can then state its whole expected result as text, and a mismatch shows every
// field at once.
class RetrievalTest : public ItemOnNoteFixture {
protected:
    void TearDown() override {
        // An allocation failure still armed would otherwise hit the base class while it cleans up,
        // so it is cleared first.
        PlatformTestResetFailures();
        ItemOnNoteFixture::TearDown();
    }

    // Stores each value as one Body item, in order.
    void Store(const std::vector<Bytes>& values, WORD type = TYPE_COMPOSITE) {
        // The cases of one test share a note. Without this delete the values of the case before
        // would stay in front of the new ones and shift every record number.
        NSFItemDelete(note_, "Body", 4);
        for (const Bytes& value : values)
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, type, value.data(), static_cast<DWORD>(value.size())),
                      NOERROR);
        // TargetCell hands over nothing but process_, so the note and the item's name have to be
        // in it.
        process_->note_handle = note_;
        process_->item_name = "Body";
    }
    // Stores and loads the records as the engine holds them.
    void Load(const Bytes& value) {
        Store({value});
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        // ConnectBackend may already have filled the pending records; they are built here only
        // when it has not, so an existing set is not overwritten.
        if (!item_->internal->pending)
            item_->internal->pending = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(item_->internal->pending, nullptr);
        // RetrievePABDEF and SetLastPABID get no item argument; process_ has to point at the
        // loaded one.
        process_->chunk_item = item_;
    }

    std::string Definition(WORD pabId, WORD mode) {
        // The result arrives in process_, not in the return value. The id is printed twice, from
        // the copied definition and from the state beside it, so "id=7/7 requested=4095" shows
        // that the two agree and that the request itself was kept.
        WORD status = RetrievePABDEF(pabId, mode, process_);
        const _CDPABDEFEXT& pab = process_->retrieved_pabdef;
        char text[160];
        std::snprintf(text, sizeof text, "%u id=%u/%u requested=%u length=%u margins=%u,%u,%u tab=%d flags=%u",
                      status, pab.Pab.PABID, process_->retrieved_pab_id, process_->requested_pab_id,
                      pab.Pab.Header.Length, pab.Pab.LeftMargin, pab.Pab.RightMargin, pab.Pab.FirstLineLeftMargin,
                      pab.Pab.Tab[0], pab.Pab.Flags);
        return text;
    }
    std::string TargetCell(WORD recordNumber) {
        // p3 and p4 are the cell's own row and column, and p1 and p2 those of the cell covering
        // it, all counted from 1. In the row span table record 3 is cell (0,1), covered by (1,1),
        // which prints "2,2,1,2". A cell that nothing covers has 0,0 in front.
        WORD status = RetrieveTargetCell(recordNumber, process_);
        char text[120];
        std::snprintf(text, sizeof text, "%u p=%u,%u,%u,%u extended=%u", status, process_->p1, process_->p2,
                      process_->p3, process_->p4, process_->sink.extended_error);
        return text;
    }
    std::string AllText(DWORD blanks, DWORD mode) {
        // The read allocates the buffer and the caller frees it with delete[]. Starting from null
        // lets the output tell "no buffer" from an empty text, which prints as "[]".
        char* buffer = nullptr;
        DWORD length = 0;
        STATUS status = RetrieveAllText(note_, "Body", &buffer, &length, blanks, mode);
        std::string text = std::to_string(status) + " [";
        if (buffer) {
            text += std::string(buffer, length) + "]";
            // The length leaves out the closing NUL, so the buffer holds one byte more than the
            // length: for "abcd" the length is 4 and byte 4 must be zero.
            if (buffer[length] != '\0') text += " not terminated";
            delete[] buffer;
        } else {
            text += "no buffer]";
        }
        return text;
    }
    // The digest's three fields without their leading zeros.
    std::string Digest(WORD lengthWidth, WORD sumWidth) {
        // One field for the length and two for the sums, without separators: at widths of 65535
        // that is 3 * 65535 = 196605 characters.
        const size_t size = static_cast<size_t>(lengthWidth) + 2 * static_cast<size_t>(sumWidth);
        // One byte more than the digest takes the NUL. The filling of 'x' makes any position that
        // was not written show up in the printed fields.
        std::vector<char> text(size + 1, 'x');
        STATUS status = CalculateCRC(note_, "Body", text.data(), lengthWidth, sumWidth);
        // Built without a length, this string ends at the first NUL, so its size tells where the
        // digest was terminated.
        std::string digest(text.data());
        auto field = [&](size_t at, size_t width) {
            std::string part = digest.substr(at, width);
            size_t first = part.find_first_not_of('0');
            // A field of zeros alone has no first significant digit; it prints as "0" so that it
            // does not vanish between the commas.
            return first == std::string::npos ? std::string("0") : part.substr(first);
        };
        // The offsets are added as int, not as WORD, so the third field starts at 65535 + 65535 =
        // 131070 instead of wrapping round at 16 bits.
        return std::to_string(status) + " size=" + std::to_string(digest.size()) + " " +
               field(0, lengthWidth) + "," + field(lengthWidth, sumWidth) + "," +
               field(lengthWidth + sumWidth, sumWidth);
    }
};

// Each case stores its item, runs one read and prints what it left.
TEST_F(RetrievalTest, RetrievalAndDigestEdgeCases) {
    // The ids come in the order 3, 7, 5 so that the highest and the last differ: a search for any
    // id, 4095, gives 7, but with RETRIEVE_FIRST_HIT going backward it gives 5. No definition has
    // the id 9, so asking for it brings the default with id 0.
    const Bytes definitions = Join({cdbytes::PabDefinition(3), cdbytes::PabReference(3), cdbytes::Text("x"),
                                    cdbytes::PabDefinition(7), cdbytes::Paragraph(), cdbytes::PabDefinition(5)});
    // Row spans: (1,1) spans both rows of column 2 and covers (0,1).
    const Bytes rowSpan = Table({cdbytes::MergedCell(0, 0, 1, 1), cdbytes::MergedCell(0, 1, 1, 1, 0x08),
                                 cdbytes::MergedCell(1, 0, 1, 1), cdbytes::MergedCell(1, 1, 2, 1)});
    // Column spans: (0,1) spans both columns of row 1 and covers (0,0).
    const Bytes columnSpan = Table({cdbytes::MergedCell(0, 0, 1, 1, 0x04), cdbytes::MergedCell(0, 1, 1, 2),
                                    cdbytes::MergedCell(1, 0, 1, 1), cdbytes::MergedCell(1, 1, 1, 1)});
    // The 2 x 2 span of (1,1) covers the other three cells. Their 0x0C joins the 0x08 used under a
    // row span and the 0x04 used under a column span.
    const Bytes bothSpans = Table({cdbytes::MergedCell(0, 0, 1, 1, 0x0C), cdbytes::MergedCell(0, 1, 1, 1, 0x0C),
                                   cdbytes::MergedCell(1, 0, 1, 1, 0x0C), cdbytes::MergedCell(1, 1, 2, 2)});
    // Each paragraph record adds one blank when blanks are asked for, the leading one too: " ab
    // cd" with them and "abcd" without.
    const Bytes paragraphs = Join({cdbytes::Paragraph(), cdbytes::Text("ab"), cdbytes::Paragraph(),
                                   cdbytes::Text("cd")});
    // The total of 10 covers both segments, 5 + 5, though the second lies in another value that
    // has no header. The total and the position reached must therefore carry over from one value
    // to the next.
    const Bytes firstValue = Join({cdbytes::FileHeader(10, 2, "css"), cdbytes::FileSegment("hello")});
    const Bytes secondValue = Join({cdbytes::FileSegment("world")});

    // The lambdas capture by reference and run in the loop below, store before run, so building
    // the table touches no item.
    struct Case {
        const char* what;
        std::function<void()> store;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {"any id backward: the highest", [&] { Load(definitions); },
         [&] { return Definition(4095, RETRIEVE_BACKWARD); },
         "0 id=7/7 requested=4095 length=72 margins=1440,0,1440 tab=720 flags=256"},
        {"any id forward: the highest", [&] { Load(definitions); },
         [&] { return Definition(4095, RETRIEVE_FORWARD); },
         "0 id=7/7 requested=4095 length=72 margins=1440,0,1440 tab=720 flags=256"},
        {"first hit backward: the last one", [&] { Load(definitions); },
         [&] { return Definition(4095, RETRIEVE_BACKWARD | RETRIEVE_FORWARD | RETRIEVE_FIRST_HIT); },
         "0 id=5/5 requested=4095 length=72 margins=1440,0,1440 tab=720 flags=256"},
        {"one id", [&] { Load(definitions); }, [&] { return Definition(3, RETRIEVE_BACKWARD); },
         "0 id=3/3 requested=3 length=72 margins=1440,0,1440 tab=720 flags=256"},
        {"an id no definition has: the default", [&] { Load(definitions); },
         [&] { return Definition(9, RETRIEVE_BACKWARD | RETRIEVE_FORWARD); },
         "0 id=0/0 requested=9 length=70 margins=1440,0,1440 tab=720 flags=0"},
        {"a definition longer than 92 bytes: 92 copied",
         [&] { Load(Join({LongDefinition(9), cdbytes::Text("x")})); },
         [&] {
             // The read must come first, as it fills the copy inspected below. Its length prints
             // as 92, not 100: the header is cut down along with the data.
             std::string text = Definition(9, RETRIEVE_FORWARD);
             const BYTE* bytes = reinterpret_cast<const BYTE*>(&process_->retrieved_pabdef);
             // Bytes 72 to 91 are the last twenty of the copy and belong to the filler. A missing
             // one changes the returned text, so the comparison names the byte.
             for (int i = 72; i < 92; ++i)
                 if (bytes[i] != 0x11) return text + " byte " + std::to_string(i) + " not copied";
             return text;
         },
         "0 id=9/9 requested=9 length=92 margins=1440,0,1440 tab=720 flags=256"},
        {"SetLastPABID raises the highest id", [&] { Load(definitions); },
         [&] {
             // 4 is below the highest definition, 7, so the call has to raise it. The next case
             // starts at 9 and must keep it, since lowering the mark could hand out an id already
             // in use.
             process_->highest_pab_id = 4;
             SetLastPABID(process_);
             return std::to_string(process_->highest_pab_id);
         },
         "7"},
        {"SetLastPABID keeps a higher id", [&] { Load(definitions); },
         [&] {
             process_->highest_pab_id = 9;
             SetLastPABID(process_);
             return std::to_string(process_->highest_pab_id);
         },
         "9"},
        {"a cell under a row span", [&] { Store({rowSpan}); }, [&] { return TargetCell(3); },
         "0 p=2,2,1,2 extended=0"},
        {"a cell under a column span", [&] { Store({columnSpan}); }, [&] { return TargetCell(2); },
         "0 p=1,2,1,1 extended=0"},
        {"a cell under both spans", [&] { Store({bothSpans}); }, [&] { return TargetCell(2); },
         "0 p=2,2,1,1 extended=0"},
        {"a cell no span covers", [&] { Store({rowSpan}); }, [&] { return TargetCell(4); },
         "0 p=0,0,2,1 extended=0"},
        {"a value that is not composite", [&] { Store({Bytes{'a', 'b'}}, TYPE_TEXT); },
         [&] { return TargetCell(2); }, "257 p=0,0,0,0 extended=20029"},
        {"a cell too short for its spans",
         [&] { Store({Join({cdbytes::TableBegin(), Bytes{0xA4, 6, 0, 0, 0, 0}, cdbytes::TableEnd()})}); },
         [&] { return TargetCell(2); }, "3172 p=0,0,0,0 extended=0"},
        {"cells counted over two values",
         [&] { Store({Join({cdbytes::Text("x")}), columnSpan}); }, [&] { return TargetCell(3); },
         "0 p=1,2,1,1 extended=0"},
        {"text with paragraph blanks", [&] { Store({paragraphs}); }, [&] { return AllText(1, RETRIEVE_TEXT); },
         "0 [ ab cd]"},
        {"text without paragraph blanks", [&] { Store({paragraphs}); },
         [&] { return AllText(0, RETRIEVE_TEXT); }, "0 [abcd]"},
        {"file data of two values in order",
         [&] { Store({firstValue, secondValue}); },
         [&] { return AllText(0, RETRIEVE_FILE_DATA); }, "0 [helloworld]"},
        {"text of a value that is not composite", [&] { Store({Bytes{'a', 'b'}}, TYPE_TEXT); },
         [&] { return AllText(0, RETRIEVE_TEXT); }, "257 [no buffer]"},
        {"the digest at widths of 65,535", [&] { Store({Join({cdbytes::Text("a")})}); },
         [&] { return Digest(65535, 65535); }, "0 size=196605 12,506,2133"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        // A failed ASSERT in Store or Load leaves only that helper. Without this check the read
        // would run on an item that was not set up.
        if (HasFatalFailure()) return;
        EXPECT_EQ(c.run(), c.expected);
    }
}

// A record whose length cannot be trusted ends the read with a status:
// no buffer is handed out and nothing stays allocated.
TEST_F(RetrievalTest, BadLengthsEndRetrieveAllText) {
    // Stepping on by a length of 0 would read the same record for ever. "ab" comes before it, so
    // text has already been found when the read fails, and it must still not be handed out.
    const Bytes zeroLength = Join({cdbytes::Text("ab"), cdbytes::WordRecordClaiming(0xFF85, 0, {'c', 'd'})});
    struct Case {
        const char* what;
        Bytes value;
        DWORD mode;
        // Only a record that claims more bytes than its value still has is ERR_CD_TRUNCATED.
        // Lengths that contradict each other or a fixed part are ERR_CD_BAD_LENGTH, such as
        // segments of 4 + 4 bytes under a total of 6. A total of 0xFFFFFFFF belongs here too: one
        // more byte for the NUL would wrap a DWORD to 0.
        STATUS expected;
    } cases[] = {
        {"a record of length 0", zeroLength, RETRIEVE_TEXT, ERR_CD_BAD_LENGTH},
        {"a record of length 0 in file mode", zeroLength, RETRIEVE_FILE_DATA, ERR_CD_BAD_LENGTH},
        {"a header past its value",
         Join({cdbytes::Text("ab"), cdbytes::WordRecordClaiming(0xFF85, 40, {0, 0, 0, 0, 'c', 'd'})}),
         RETRIEVE_TEXT, ERR_CD_TRUNCATED},
        {"a text shorter than its fixed part", Join({cdbytes::WordRecordClaiming(0xFF85, 6, {0, 0})}),
         RETRIEVE_TEXT, ERR_CD_BAD_LENGTH},
        {"a segment longer than its record",
         Join({cdbytes::FileHeader(100), cdbytes::FileSegmentClaiming(50, "abcd")}), RETRIEVE_FILE_DATA,
         ERR_CD_BAD_LENGTH},
        {"a segment longer than the header's total",
         Join({cdbytes::FileHeader(3), cdbytes::FileSegment("hello")}), RETRIEVE_FILE_DATA, ERR_CD_BAD_LENGTH},
        {"a second segment past the header's total",
         Join({cdbytes::FileHeader(6), cdbytes::FileSegment("abcd"), cdbytes::FileSegment("efgh")}),
         RETRIEVE_FILE_DATA, ERR_CD_BAD_LENGTH},
        {"segments without a header", Join({cdbytes::FileSegment("abcd")}), RETRIEVE_FILE_DATA,
         ERR_CD_BAD_LENGTH},
        {"a header total larger than the item", Join({cdbytes::FileHeader(1000000), cdbytes::FileSegment("ab")}),
         RETRIEVE_FILE_DATA, ERR_CD_BAD_LENGTH},
        {"a header total that leaves no room for the NUL",
         Join({cdbytes::FileHeader(0xFFFFFFFFu), cdbytes::FileSegment("ab")}), RETRIEVE_FILE_DATA,
         ERR_CD_BAD_LENGTH},
        {"a header shorter than its fixed part",
         Join({cdbytes::LongRecord(0x0061, {4, 0, 0, 0}), cdbytes::FileSegment("ab")}), RETRIEVE_FILE_DATA,
         ERR_CD_BAD_LENGTH},
        {"a segment shorter than its fixed part",
         Join({cdbytes::FileHeader(2), cdbytes::LongRecord(0x0060, {2, 0, 2, 0, 'a', 'b'})}), RETRIEVE_FILE_DATA,
         ERR_CD_BAD_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, c.value.data(),
                                static_cast<DWORD>(c.value.size())),
                  NOERROR);
        // Counted after the item is stored, so that only handles the read itself leaves open make
        // a difference.
        const int handles = PlatformTestLiveHandleCount();
        // The pointer and the length start with values the read must replace. Had they started as
        // null and 0, the checks below would pass even if a failing read never touched them.
        char* buffer = reinterpret_cast<char*>(&buffer);
        DWORD length = 99;
        EXPECT_EQ(RetrieveAllText(note_, "Body", &buffer, &length, 1, c.mode), c.expected);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    }
}

// Zero padding after the last record ends a value; a missing item is an
// empty text; missing out arguments are refused.
TEST_F(RetrievalTest, EndsOfTheItem) {
    Bytes padded = Join({cdbytes::Text("ab")});
    // Six zero bytes look like a record with signature 0 and length 0. That ends the value
    // quietly, while a length of 0 under a real signature is an error.
    padded.insert(padded.end(), 6, 0);
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, padded.data(), static_cast<DWORD>(padded.size())),
              NOERROR);
    char* buffer = nullptr;
    DWORD length = 0;
    ASSERT_EQ(RetrieveAllText(note_, "Body", &buffer, &length, 0, RETRIEVE_TEXT), NOERROR);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, length), "ab");
    delete[] buffer;

    // The first buffer has just been freed. Clearing the pointer keeps the check after the next
    // read from passing on the old address.
    buffer = nullptr;
    // A missing item is no failure: it yields a real buffer holding only the NUL, which the caller
    // still has to free.
    ASSERT_EQ(RetrieveAllText(note_, "Missing", &buffer, &length, 0, RETRIEVE_TEXT), NOERROR);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], '\0');
    delete[] buffer;

    // Either out pointer being null is refused with STATUS_OUT_OF_MEMORY, not with the
    // STATUS_BAD_ARGUMENT that the record builders return for null arguments.
    EXPECT_EQ(RetrieveAllText(note_, "Body", nullptr, &length, 0, RETRIEVE_TEXT), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(RetrieveAllText(note_, "Body", &buffer, nullptr, 0, RETRIEVE_TEXT), STATUS_OUT_OF_MEMORY);
}

}  // namespace
