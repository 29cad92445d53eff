// The table methods of the chunk, run on record sequences written byte by
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"

namespace {

using cdbytes::Bytes;

// A cell whose border byte, flags and second border word are given.
Bytes BorderCell(uint8_t row, uint8_t column, uint8_t border, uint8_t flags, uint16_t wide) {
    Bytes cell = cdbytes::TableCell(row, column);
    cell[10] = border;
    cell[11] = flags;
    // The second border word is stored low byte first, so 0x9A51 puts 0x51 at offset 12 and 0x9A
    // at 13.
    cell[12] = static_cast<uint8_t>(wide & 0xFF);
    cell[13] = static_cast<uint8_t>(wide >> 8);
    return cell;
}

// The first length bytes of a record.
Bytes Cut(Bytes record, size_t length) {
    // Only the bytes go; the length inside the header keeps its old value. A caller that wants a
    // short record that is true to its header must write the new length into byte 1 itself.
    record.resize(length);
    return record;
}

// A byte-header record of the length with zeros after the header.
Bytes ShortRecord(uint8_t signature, uint8_t length) {
    Bytes out = cdbytes::ByteHeader(signature, length);
    out.resize(length, 0);
    return out;
}

// A timer record holding the interval straight after its header, with zeros up to the 16 bytes its
// header states.
Bytes Timer(uint32_t interval) {
    Bytes out = cdbytes::ByteHeader(0xE1, 16);
    cdbytes::PutDword(out, interval);
    out.resize(16, 0);
    return out;
}

// A table of rows with one text per cell, columns wide.
std::vector<Bytes> Table(const std::vector<std::vector<std::string>>& rows) {
    // The column count comes from the first row alone, so callers give rows of equal length. The
    // tests rely on this layout: 0 is the paragraph, 1 the pre-table record, 2 the table begin,
    // then a cell and a text by turns, and the table end and a paragraph last. With one column,
    // records[5] is therefore the second row's cell, and end() - 2 is the table end. The byte
    // casts keep the low eight bits of a count or index.
    std::vector<Bytes> out = {cdbytes::Paragraph(), cdbytes::PreTableBegin(uint8_t(rows.size()),
                                                                            uint8_t(rows.empty() ? 0 : rows[0].size())),
                              cdbytes::TableBegin()};
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            out.push_back(cdbytes::TableCell(uint8_t(r), uint8_t(c)));
            out.push_back(cdbytes::Text(rows[r][c]));
        }
    }
    out.push_back(cdbytes::TableEnd());
    out.push_back(cdbytes::Paragraph());
    return out;
}

// Tests in this fixture store a record sequence together with a chunk definition such as "Table
// 1", call a method of the chunk, and read the stored records back with Output() or Signatures().
// Tests on unchanged content take a copy of that before the call, since a return code alone would
// not show a half-done write.
class TableOperationsTest : public EditFixture {
protected:
    // The texts of the table in record order.
    std::vector<std::string> Texts() {
        // The characters of a 0xFF85 record begin after 8 fixed bytes. A record of just those 8
        // bytes has no characters and is left out, so cells with an empty text do not show in the
        // list.
        std::vector<std::string> out;
        for (const Record& record : Output())
            if (record.signature == 0xFF85 && record.bytes.size() > 8)
                out.emplace_back(record.bytes.begin() + 8, record.bytes.end());
        return out;
    }
    // Built from the stored length, not up to a NUL, so a comparison fails on a wrong
    // return_text_length as well as on wrong characters.
    std::string Answer() const { return std::string(session_->return_text, session_->return_text_length); }
};

// Cell borders: the first cell answers, by the border byte or, with flag
// 0x02, by the second word; short cells count as having no such field.
TEST_F(TableOperationsTest, CellBorderAnswers) {
    struct Case {
        const char* name;
        Bytes cell;
        const char* side;
        const char* answer;
    };
    // The border byte holds two bits a side, lowest first with left: 0xE4 is 11 10 01 00 in
    // binary, read from the right as 0,1,2,3. The wide word holds four bits a side, so 0x9A51
    // reads 1,5,10,9, and the 0xFF in the byte is then ignored. A cell cut to 12 bytes still has
    // the flag at offset 11 but not the word at 12, so the byte answers; one cut to 10 has neither
    // and answers zeros.
    const Case cases[] = {
        {"all four from the byte", BorderCell(0, 0, 0xE4, 0, 0), nullptr, "0,1,2,3"},
        {"left from the byte", BorderCell(0, 0, 0xE4, 0, 0), const_cast<char*>("left"), "0"},
        {"bottom from the byte", BorderCell(0, 0, 0xE4, 0, 0), const_cast<char*>("b"), "3"},
        {"wide word", BorderCell(0, 0, 0xFF, 0x02, 0x9A51), nullptr, "1,5,10,9"},
        {"wide flag, word cut off", Cut(BorderCell(0, 0, 0xE4, 0x02, 0x9A51), 12), nullptr, "0,1,2,3"},
        {"no border byte", Cut(BorderCell(0, 0, 0xE4, 0, 0), 10), nullptr, "0,0,0,0"},
    };
    for (const Case& c : cases) {
        Bytes cell = c.cell;
        // The header's length is set to the real size, because Cut leaves the old one there and
        // the method is meant to see a short cell, not one that claims too much.
        cell[1] = static_cast<uint8_t>(cell.size());
        StoreBody({cdbytes::Paragraph(), cdbytes::TableBegin(), cell, cdbytes::Text("a"), cdbytes::TableEnd()},
                  "Table 1");
        EXPECT_STREQ(chunk_->GetCellBorder(const_cast<char*>(c.side)), c.answer) << c.name;
        EXPECT_EQ(Answer(), c.answer) << c.name;
    }
}

// With no cell in the chunk the answer is an empty string, not a null pointer, and the session's
// length is 0 with it.
TEST_F(TableOperationsTest, CellBorderWithoutACellIsEmpty) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("plain")}, "Everything");
    EXPECT_STREQ(chunk_->GetCellBorder(nullptr), "");
    EXPECT_EQ(session_->return_text_length, 0);
}

// The table starts without a timer, so the setting has to create the 0xE1 record, and its place
// must be directly in front of the table end 0xA5, inside the table.
TEST_F(TableOperationsTest, ChangeTableAddsTimerBeforeTheEnd) {
    StoreBody(Table({{"a"}, {"b"}}), "Table 1");
    char change[] = "RowCycleMilliseconds=750";
    // sizeof counts the closing NUL, which is not part of the text, hence the minus one.
    ASSERT_EQ(chunk_->ChangeTable(change, sizeof change - 1), 0);
    const std::vector<Record> out = Output();
    size_t end = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].signature == 0xA5) end = i;
    // end is still 0 if no table end was found; stopping here keeps end - 1 below from wrapping to
    // a huge index.
    ASSERT_GE(end, 1u);
    ASSERT_EQ(out[end - 1].signature, 0xE1);
    EXPECT_EQ(Word(out[end - 1], 4), 750);
    EXPECT_EQ(Count(Signatures(), 0xE1), 1u);
    ExpectStoredItemWalks();
}

// A table that already has a timer must not get a second one: the interval goes from 100 to 900
// and the count of 0xE1 records stays at one.
TEST_F(TableOperationsTest, ChangeTableReplacesTheTimerAndSkipsShortOnes) {
    std::vector<Bytes> records = Table({{"a"}});
    // end() - 2 is the table end, so the timer lands inside the table as its last record.
    records.insert(records.end() - 2, Timer(100));
    StoreBody(records, "Table 1");
    char change[] = "RowCycleMilliseconds=900";
    ASSERT_EQ(chunk_->ChangeTable(change, sizeof change - 1), 0);
    EXPECT_EQ(Count(Signatures(), 0xE1), 1u);
    for (const Record& record : Output()) {
        if (record.signature == 0xE1) { EXPECT_EQ(Word(record, 4), 900); }
    }

    // A timer too short for its interval is passed over, not read past.
    records = Table({{"a"}});
    records.insert(records.end() - 2, ShortRecord(0xE1, 4));
    StoreBody(records, "Table 1");
    ASSERT_EQ(chunk_->ChangeTable(change, sizeof change - 1), 0);
    // Each timer left must still be the 4-byte one. This rules out both growing it to hold the
    // interval and adding a full one beside it.
    for (const Record& record : Output()) {
        if (record.signature == 0xE1) { EXPECT_EQ(record.bytes.size(), 4u); }
    }
}

// A changed top-level table begin stays 0xA3 (its cells and end are 0xA4
// and 0xA5).
TEST_F(TableOperationsTest, ChangeTableKeepsTheBeginSignature) {
    StoreBody(Table({{"a", "b"}}), "Table 1");
    char change[] = "RowCycleMilliseconds=10 TableName=\"abc\"";
    ASSERT_EQ(chunk_->ChangeTable(change, sizeof change - 1), 0);
    const std::vector<WORD> signatures = Signatures();
    // 0xCF is the begin of a nested table. Writing it here would leave a nested begin in front of
    // top-level cells and a top-level end.
    EXPECT_EQ(Count(signatures, 0xA3), 1u);
    EXPECT_EQ(Count(signatures, 0xCF), 0u);
    ExpectStoredItemWalks();
}

// A long table name grows the pre-table record well past 148 bytes.
TEST_F(TableOperationsTest, ChangeTableGrowsThePreTableRecordForALongName) {
    StoreBody(Table({{"a"}}), "Table 1");
    // The pre-table record has 48 fixed bytes and the name follows them, so 400 characters need at
    // least 448 bytes. The quotes belong to the setting's syntax and not to the name.
    std::string change = "TableName=\"" + std::string(400, 'n') + "\"";
    ASSERT_EQ(chunk_->ChangeTable(&change[0], WORD(change.size())), 0);
    bool seen = false;
    for (const Record& record : Output()) {
        if (record.signature != 0xFFFB) continue;
        seen = true;
        EXPECT_GE(record.bytes.size(), 448u);
        // The length word at offset 2 has to grow along with the record, or a reader stepping from
        // record to record would land in the middle of the name.
        EXPECT_EQ(Word(record, 2), record.bytes.size());
    }
    // Without this the test would pass with no pre-table record at all, as the loop would then
    // check nothing.
    EXPECT_TRUE(seen);
    ExpectStoredItemWalks();
}

// Null text with a length and real text with length 0 are both taken as nothing to change: the
// call succeeds with 0 and the records keep their kinds and order.
TEST_F(TableOperationsTest, ChangeTableWithoutTextDoesNothing) {
    StoreBody(Table({{"a"}}), "Table 1");
    const std::vector<WORD> before = Signatures();
    EXPECT_EQ(chunk_->ChangeTable(nullptr, 5), 0);
    char change[] = "RowCycleMilliseconds=10";
    EXPECT_EQ(chunk_->ChangeTable(change, 0), 0);
    EXPECT_EQ(Signatures(), before);
}

// A name that matches no property is answered like a request for the whole set, not with an error
// or an empty text. The timer is there so that the set has a property whose value can be looked
// for.
TEST_F(TableOperationsTest, TablePropertiesOfAnUnknownNameAnswerAll) {
    std::vector<Bytes> records = Table({{"a"}});
    records.insert(records.end() - 2, Timer(1234));
    StoreBody(records, "Table 1");
    const std::string all = chunk_->GetTableProperties(const_cast<char*>("NoSuchProperty"));
    EXPECT_NE(all.find("RowCycleMilliseconds"), std::string::npos) << all;
    const std::string one = chunk_->GetTableProperties(const_cast<char*>("RowCycleMilliseconds"));
    EXPECT_NE(one.find("1234"), std::string::npos) << one;
    EXPECT_LE(one.size(), all.size());
}

// Rows move as a whole: the second column follows its key, so "2" still stands behind "apple"
// after the sort.
TEST_F(TableOperationsTest, SortByRowOrdersTheRows) {
    StoreBody(Table({{"pear", "1"}, {"apple", "2"}, {"fig", "3"}}), "Table 1");
    // The arguments are the key column counted from 1, whether title rows are kept, numeric,
    // reverse, and the text with further settings, which may be null.
    ASSERT_EQ(chunk_->SortByRow(1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"apple", "2", "fig", "3", "pear", "1"}));
    ExpectStoredItemWalks();
}

// The two title rows hold "z" and "y", which would sort last and in the other order. Finding them
// unmoved at the top shows that they take no part in the sort, while c, a, b below become a, b, c.
TEST_F(TableOperationsTest, SortByRowKeepsTitleRows) {
    StoreBody(Table({{"z", "t1"}, {"y", "t2"}, {"c", "3"}, {"a", "4"}, {"b", "5"}}), "Table 1");
    char properties[] = "TitleRows=2";
    ASSERT_EQ(chunk_->SortByRow(1, 1, 0, 0, properties), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"z", "t1", "y", "t2", "a", "4", "b", "5", "c", "3"}));
}

// The main key is compared as text and reversed, so the b rows come first. Equal keys fall to
// column 2, compared as numbers and upwards: 2 before 10 and 9 before 30, where text order would
// give "10" before "2" and "30" before "9". The reverse of the main key does not carry over to the
// secondary one.
TEST_F(TableOperationsTest, SortByRowNumericReverseAndSecondary) {
    StoreBody(Table({{"b", "10"}, {"a", "9"}, {"b", "2"}, {"a", "30"}}), "Table 1");
    char properties[] = "SecondaryCol1=2 SecondaryNumeric1=Yes";
    ASSERT_EQ(chunk_->SortByRow(1, 0, 0, 1, properties), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"b", "2", "b", "10", "a", "9", "a", "30"}));
}

// Cells without text give the sort nothing to compare. That counts as success, and the sequence of
// records stays as it was.
TEST_F(TableOperationsTest, SortByRowWithEmptyKeysLeavesTheTable) {
    std::vector<Bytes> records = {cdbytes::Paragraph(), cdbytes::TableBegin()};
    for (uint8_t r = 0; r < 3; ++r) records.push_back(cdbytes::TableCell(r, 0));
    records.push_back(cdbytes::TableEnd());
    StoreBody(records, "Table 1");
    const std::vector<WORD> before = Signatures();
    EXPECT_EQ(chunk_->SortByRow(1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Signatures(), before);
}

// Without a table in the chunk the sort answers 20023 and the text outside stays in place.
TEST_F(TableOperationsTest, SortByRowOffATableIsRefused) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("plain")}, "Everything");
    EXPECT_EQ(chunk_->SortByRow(1, 0, 0, 0, nullptr), 20023);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"plain"}));
}

// The second action of the pair also writes the withheld rows back.
TEST_F(TableOperationsTest, SecondSortActionKeepsTheRows) {
    StoreBody(Table({{"b"}, {"a"}}), "Table 1");
    // Action 11 collects one key for each row into the chunk's sort entries. The next call, which
    // gets the chunk again as its last argument, puts the rows in order. AlterRichText's return
    // value is not used here, so the outcome is read from last_error.
    chunk_->AlterRichText(11, 0, 0, 1, 0, nullptr, const_cast<char*>("TEXT"), nullptr, nullptr);
    ASSERT_EQ(chunk_->last_error, 0);
    chunk_->AlterRichText(2397, 0, 0, 0, 0, nullptr, nullptr, "Row *", chunk_);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b"}));
}

// Each case has one size outside the range and one inside it: 0 or 256 rows, 0 or 65 columns. The
// refusal must come before a record is written, because the same stored body serves for the next
// case too.
TEST_F(TableOperationsTest, AppendTableRefusesOutOfRangeSizes) {
    struct Case {
        WORD rows, columns;
    };
    const Case cases[] = {{0, 2}, {256, 2}, {2, 0}, {2, 65}};
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("x")}, "Everything");
    const std::vector<WORD> before = Signatures();
    for (const Case& c : cases) {
        EXPECT_EQ(chunk_->AppendTable(c.rows, c.columns, 0, nullptr, nullptr), 20017) << c.rows << "x" << c.columns;
        EXPECT_EQ(Signatures(), before);
    }
}

// 1e300 is larger than an integer type can hold and nan has no integer value. Converting either to
// an integer without a check is undefined behaviour in C++, so the width has to be limited while
// it is still a floating-point number.
TEST_F(TableOperationsTest, AppendTableWritesATableWithClampedWidths) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("x")}, "Everything");
    item_->DefaultTableWidth = 7200;
    char huge[] = "Width=1e300";
    char nan[] = "Width=nan";
    char* columns[] = {huge, nan};
    // The widths are clamped, never cast out of range: the builder takes
    // the table or refuses it whole.
    const WORD status = chunk_->AppendTable(2, 2, 0, nullptr, columns);
    EXPECT_TRUE(status == 0 || status == 1028) << status;
    // Either the whole 2 by 2 table is there with four cells or none of it is; a partly written
    // table fails the count.
    const size_t cells = status == 0 ? 4u : 0u;
    EXPECT_EQ(Count(Signatures(), 0xA4), cells);
    char* plain[] = {nullptr, nullptr};
    ASSERT_EQ(chunk_->AppendTable(2, 3, 0, nullptr, plain), 0);
    // The body is not stored again in between, so the 2 by 3 table adds its six cells to those of
    // the first call.
    EXPECT_EQ(Count(Signatures(), 0xA4), cells + 6u);
    ExpectStoredItemWalks();
}

// A chunk without a table is refused with 20016, apart from the 20017 for a table whose row cannot
// be added.
TEST_F(TableOperationsTest, AppendRowOffATableIsRefused) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("plain")}, "Everything");
    const std::vector<WORD> before = Signatures();
    EXPECT_EQ(chunk_->AppendRow(1, 0, nullptr), 20016);
    EXPECT_EQ(Signatures(), before);
}

// In mode 1 the new row is a copy of the last one. Besides the third cell, the row count at offset
// 8 of the pre-table record must go from 2 to 3, or the table would hold more rows than it states.
TEST_F(TableOperationsTest, AppendRowCopiesTheRowAndCountsIt) {
    StoreBody(Table({{"a"}, {"b"}}), "Table 1");
    ASSERT_EQ(chunk_->AppendRow(1, 0, nullptr), 0);
    EXPECT_EQ(Count(Signatures(), 0xA4), 3u);
    for (const Record& record : Output()) {
        if (record.signature == 0xFFFB) { EXPECT_EQ(record.bytes[8], 3); }
    }
}

// A table of 255 rows takes no 256th: the count byte would wrap to 0.
TEST_F(TableOperationsTest, AppendRowRefusesThe256thRow) {
    std::vector<Bytes> records = {cdbytes::Paragraph(), cdbytes::PreTableBegin(255, 1), cdbytes::TableBegin()};
    // Row bytes run from 0 to 254 and the cells have no text, so the number of 0xA4 records is the
    // number of rows.
    for (int r = 0; r < 255; ++r) records.push_back(cdbytes::TableCell(uint8_t(r), 0));
    records.push_back(cdbytes::TableEnd());
    StoreBody(records, "Table 1");
    EXPECT_EQ(chunk_->AppendRow(1, 0, nullptr), 20017);
    EXPECT_EQ(Count(Signatures(), 0xA4), 255u);
    for (const Record& record : Output()) {
        if (record.signature == 0xFFFB) { EXPECT_EQ(record.bytes[8], 255); }
    }
}

// Only the designated table's row count goes up, not a nested table's.
TEST_F(TableOperationsTest, AppendRowCountsOnlyTheDesignatedTable) {
    // The nested table is made of the same records with the first byte replaced: 0xCF, 0xD0 and
    // 0xD1 stand for its begin, cell and end. It lies in the first row, so copying the last row
    // does not copy it.
    Bytes nestedBegin = cdbytes::TableBegin();
    nestedBegin[0] = 0xCF;
    Bytes nestedCell = cdbytes::TableCell(0, 0);
    nestedCell[0] = 0xD0;
    Bytes nestedEnd = cdbytes::TableEnd();
    nestedEnd[0] = 0xD1;
    StoreBody({cdbytes::Paragraph(), cdbytes::PreTableBegin(2, 1), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
               cdbytes::Text("a"), cdbytes::PreTableBegin(1, 1), nestedBegin, nestedCell, cdbytes::Text("n"),
               nestedEnd, cdbytes::TableCell(1, 0), cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph()},
              "Table 1");
    ASSERT_EQ(chunk_->AppendRow(1, 0, nullptr), 0);
    std::vector<int> counts;
    for (const Record& record : Output()) {
        if (record.signature == 0xFFFB) counts.push_back(record.bytes[8]);
    }
    ASSERT_GE(counts.size(), 2u);
    // The outer pre-table record comes first in the stored order, so counts[0] is the designated
    // table, going from 2 to 3. Later entries belong to nested tables and keep their 1.
    EXPECT_EQ(counts[0], 3);
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << i;
}

// More rows than the first room of the entry array sort as few do.
TEST_F(TableOperationsTest, SortByRowOfManyRows) {
    const int kRows = 300;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> expected;
    // Rows are stored from k299 down to k000, the full reverse of the expected order. The number
    // is padded to three digits so that text order and number order agree; without it "k10" would
    // come before "k9".
    for (int r = kRows - 1; r >= 0; --r) {
        char key[8];
        std::snprintf(key, sizeof key, "k%03d", r);
        rows.push_back({key});
    }
    for (int r = 0; r < kRows; ++r) expected.push_back(rows[kRows - 1 - r][0]);
    StoreBody(Table(rows), "Table 1");
    ASSERT_EQ(chunk_->SortByRow(1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Texts(), expected);
}

// Row labels as keys: a label without its NUL ends with its record.
TEST_F(TableOperationsTest, SortByRowLabelsWithoutTheirNul) {
    auto label = [](const std::string& text) {
        Bytes out;
        cdbytes::PutWord(out, 0xFFE3);
        // The length covers the 4-byte header and the characters only, 6 for "zz". No NUL follows,
        // so a reader looking for one would run on into the next record.
        cdbytes::PutWord(out, static_cast<uint16_t>(4 + text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    StoreBody({cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0), label("zz"),
               cdbytes::Text("first"), cdbytes::TableCell(1, 0), label("aa"), cdbytes::Text("second"),
               cdbytes::TableEnd(), cdbytes::Paragraph()},
              "Table 1");
    char properties[] = "SortBy=RowLabel";
    ASSERT_EQ(chunk_->SortByRow(1, 0, 0, 0, properties), 0);
    // The cell texts would sort as "first", "second". The opposite result shows that the labels
    // "aa" and "zz" were the keys.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"second", "first"}));
}

// The table properties stay within the return text whatever the name's
// length.
TEST_F(TableOperationsTest, TablePropertiesOfALongNameStayInTheAnswer) {
    const std::string name(60000, 'n');
    Bytes pre = cdbytes::PreTableBegin(1, 1);
    // The length word at offset 2 counts the 48 fixed bytes and the name: 60048 is 0xEA90, so 0x90
    // and then 0xEA. The word at 42 holds the name's length alone, 60000 or 0xEA60. Both must
    // agree with the bytes appended below, or the record would be a damaged one and not merely
    // long.
    pre[2] = static_cast<uint8_t>((48 + name.size()) & 0xFF);
    pre[3] = static_cast<uint8_t>((48 + name.size()) >> 8);
    pre[42] = static_cast<uint8_t>(name.size() & 0xFF);
    pre[43] = static_cast<uint8_t>(name.size() >> 8);
    pre.insert(pre.end(), name.begin(), name.end());
    StoreBody({cdbytes::Paragraph(), pre, cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("a"),
               Timer(5), cdbytes::TableEnd(), cdbytes::Paragraph()},
              "Table 1");
    const char* answer = chunk_->GetTableProperties(nullptr);
    // The search for the NUL is bounded by the buffer, so an answer lacking one shows up as the
    // full size and fails the next check without reading past the end.
    const size_t length = strnlen(answer, SESSION_RETURN_TEXT_SIZE);
    ASSERT_LT(length, size_t(SESSION_RETURN_TEXT_SIZE));
    EXPECT_EQ(length, session_->return_text_length);
    // The timer stands behind the long name in the table, and its property must still be reported:
    // the name may not use up the answer.
    EXPECT_NE(std::string(answer).find("RowCycleMilliseconds"), std::string::npos) << length;
}

// The row order of a sort against Python's stable sorted with the same
// key rules (tests/engine/table_sort_check.py).
TEST_F(TableOperationsTest, SortByRowMatchesAStableSort) {
    struct Case {
        const char* name;
        bool numbers;
        WORD column;
        // keep says whether title rows are held back and title is the number given as TitleRows.
        // The two vary apart from each other: the plain cases pass TitleRows=1 with keep 0, and
        // one case keeps titles with a count of 0.
        int keep, numeric, reverse, title;
        int secondaries;  // keys 1 to this many, on columns 2 on
    };
    const Case cases[] = {
        {"letters", false, 1, 0, 0, 0, 1, 0},
        {"letters reversed", false, 1, 0, 0, 1, 1, 0},
        {"numbers", true, 1, 0, 1, 0, 1, 0},
        {"numbers reversed", true, 2, 0, 1, 1, 1, 0},
        {"two title rows", false, 1, 1, 0, 0, 2, 0},
        {"no title rows", false, 1, 1, 0, 0, 0, 0},
        {"five secondary keys", false, 1, 0, 0, 0, 1, 5},
        {"secondary numbers", true, 1, 1, 1, 1, 3, 2},
    };
    // The values are picked for their awkward comparisons: letters that differ only in case, keys
    // that begin with another key, "10" against "9", and "9" against "9.0", which are equal as
    // numbers but not as text. With 14 rows and seven values, equal main keys are certain, so the
    // order among equals is tested too.
    const char* letters[] = {"a", "B", "ab", "Ab", "b", "c", "ba"};
    const char* numbers[] = {"10", "9", "2.5", "-1", "100", "0", "9.0"};
    unsigned seed = 7;
    for (const Case& c : cases) {
        const int keyColumns = 6;
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < 14; ++r) {
            std::vector<std::string> row;
            for (int k = 0; k < keyColumns; ++k) {
                // A fixed start value gives the same rows on every run. It is carried from case to
                // case, so the cases do not share one table. The pick uses the upper bits because
                // the low bits of such a generator repeat after a short cycle.
                seed = seed * 1103515245u + 12345u;
                const unsigned pick = (seed >> 16) % 7;
                row.push_back(c.numbers ? numbers[pick] : letters[pick]);
            }
            // The last column is no sort key. It carries the row's original number, which
            // identifies the row after the sort even if its keys equal another row's.
            row.push_back("id" + std::to_string(r));
            rows.push_back(row);
        }
        std::string properties = "TitleRows=" + std::to_string(c.title);
        // The same settings are written twice, as properties for the method and as JSON for the
        // script, so a new setting has to go into both. The values need no escaping, being only
        // letters, digits, points and minus signs, and hold no single quote that would end the
        // shell argument.
        std::string spec = "{\"rows\":[";
        for (size_t r = 0; r < rows.size(); ++r) {
            spec += r ? ",[" : "[";
            for (size_t k = 0; k < rows[r].size(); ++k) spec += (k ? ",\"" : "\"") + rows[r][k] + "\"";
            spec += "]";
        }
        spec += "],\"column\":" + std::to_string(c.column) + ",\"numeric\":" + std::to_string(c.numeric) +
                ",\"reverse\":" + std::to_string(c.reverse) + ",\"keep\":" + std::to_string(c.keep) +
                ",\"title\":" + std::to_string(c.title) + ",\"secondary\":[";
        for (int n = 1; n <= c.secondaries; ++n) {
            // Secondary key n sorts on column n + 1. In the number cases the odd keys are numeric,
            // and every third key is reversed. Five secondary keys thus use columns 2 to 6 with
            // key 3 on column 4 reversed, while the case with two has key 1 as numbers and key 2
            // as text.
            const int numeric = c.numbers && n % 2;
            const int reverse = n % 3 == 0;
            properties += " SecondaryCol" + std::to_string(n) + "=" + std::to_string(n + 1);
            if (numeric) properties += " SecondaryNumeric" + std::to_string(n) + "=Yes";
            if (reverse) properties += " SecondaryReverse" + std::to_string(n) + "=Yes";
            spec += (n > 1 ? ",[" : "[") + std::to_string(n + 1) + "," + std::to_string(numeric) + "," +
                    std::to_string(reverse) + "]";
        }
        spec += "]}";
        int status = 0;
        const std::string expected = RunCommand(
            "python3 " DOVRA_SOURCE_DIR "/tests/engine/table_sort_check.py '" + spec + "' 2>/dev/null", &status);
        // Empty output is taken as no interpreter, and the skip ends the whole test, not just this
        // case.
        if (expected.empty()) GTEST_SKIP() << "no python3";

        StoreBody(Table(rows), "Table 1");
        ASSERT_EQ(chunk_->SortByRow(c.column, c.keep, c.numeric, c.reverse, &properties[0]), 0) << c.name;
        std::string order;
        // Only the "id" texts are kept, cut to their numbers and joined by spaces. No key begins
        // with "id", so this yields the original row numbers in their new order, in the form the
        // script prints them.
        for (const std::string& text : Texts())
            if (text.compare(0, 2, "id") == 0) order += (order.empty() ? "" : " ") + text.substr(2);
        EXPECT_EQ(order + "\n", expected) << c.name;
    }
}

// Mode 0: the new row's cells take the column strings.
TEST_F(TableOperationsTest, AppendRowWithColumnStringsFillsTheCells) {
    StoreBody(Table({{"a", "b"}, {"c", "d"}}), "Table 1");
    char first[] = "one";
    char second[] = "two";
    char* strings[] = {first, second, nullptr};
    ASSERT_EQ(chunk_->AppendRow(0, 0, strings), 0);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 6u);
    // The new row is the table's last, so its two cells give the last two texts. The size check
    // before it ensures that end() - 2 exists and that the four old texts are still counted.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()), (std::vector<std::string>{"one", "two"}));
}

// A row whose cell spans two rows cannot be appended.
TEST_F(TableOperationsTest, AppendRowOfASpanningCellIsRefused) {
    Bytes spanning = cdbytes::TableCell(0, 0);
    spanning[14] = 2;  // RowSpan
    StoreBody({cdbytes::Paragraph(), cdbytes::PreTableBegin(2, 1), cdbytes::TableBegin(), spanning,
               cdbytes::Text("a"), cdbytes::TableCell(1, 0), cdbytes::TableEnd(), cdbytes::Paragraph()},
              "Table 1");
    const std::vector<WORD> before = Signatures();
    // The return value is only required to be non-zero here; the precise reason, 20017, is left in
    // extended_error.
    EXPECT_NE(chunk_->AppendRow(1, 0, nullptr), 0);
    EXPECT_EQ(chunk_->extended_error, 20017);
    EXPECT_EQ(Signatures(), before);
}

// Occurrence keys: an OLE name whose length word passes its record is an
// empty key; one that fits is taken.
TEST_F(TableOperationsTest, OccurrenceKeyOfAnOleNameStaysInItsRecord) {
    struct Case {
        const char* name;
        uint16_t nameLength;
        const char* key;
    };
    const Case cases[] = {{"fits", 4, "file"}, {"passes the record", 500, ""}};
    for (const Case& c : cases) {
        Bytes ole;
        cdbytes::PutWord(ole, 0xFFA7);
        // The stated length of 24 is 20 fixed bytes plus the four of "file". The name's own length
        // word stands at offset 14 and the name at 20, so a length of 4 ends exactly with the
        // record, while 500 would reach far beyond it.
        cdbytes::PutWord(ole, 24);
        ole.resize(14, 0);
        cdbytes::PutWord(ole, c.nameLength);
        ole.resize(20, 0);
        for (char ch : std::string("file")) ole.push_back(static_cast<uint8_t>(ch));
        StoreBody({cdbytes::Paragraph(), ole, cdbytes::Text("x")}, "Everything");
        chunk_->AlterRichText(2, 0, 0, 0, 0, nullptr, const_cast<char*>("OLEFileName"), nullptr, nullptr);
        ASSERT_EQ(chunk_->internal->sort_entry_count, 1u) << c.name;
        const sort_entry& entry = chunk_->internal->sort_entries[0];
        // The key is taken by its length, not up to a NUL. A null key is replaced first, because
        // building a std::string from a null pointer is not allowed.
        EXPECT_EQ(std::string(entry.key ? entry.key : "", entry.key ? entry.key_length : 0), c.key) << c.name;
    }
}

// A word-header record: the fixed part of zeros, then the text.
Bytes KeyRecord(uint16_t signature, size_t fixed, const std::string& text) {
    Bytes out;
    cdbytes::PutWord(out, signature);
    // The length word counts the fixed part and the text but not the padding byte added below:
    // "Title" after 14 bytes states 19 while 20 bytes are written. A key read up to the stated
    // length therefore has no stray zero at its end.
    cdbytes::PutWord(out, static_cast<uint16_t>(fixed + text.size()));
    out.resize(fixed, 0);
    for (char ch : text) out.push_back(static_cast<uint8_t>(ch));
    if (out.size() & 1) out.push_back(0);
    return out;
}

// A word-header record of the length, zeros after the header.
Bytes ShortWordRecord(uint16_t signature, uint16_t length) {
    Bytes out;
    cdbytes::PutWord(out, signature);
    cdbytes::PutWord(out, length);
    // The length has to be at least 4, since resizing to less would cut into the two header words
    // just written.
    out.resize(length, 0);
    return out;
}

// Occurrence keys of a section's title bar (after 14 bytes) and of a
// button (after 16); a record no longer than its fixed part has none.
TEST_F(TableOperationsTest, OccurrenceKeysOfSectionsAndButtons) {
    // The kind is given in capitals, mixed and small letters, so its case must not matter. The
    // lengths lie on both sides of the limit: a section of exactly 14 bytes or of 10 has no title,
    // and a button of 12 ends before its text could begin.
    struct Case {
        const char* kind;
        Bytes record;
        const char* key;
    } cases[] = {
        {"SECTION", KeyRecord(0xFFAC, 14, "Title"), "Title"},
        {"Section", KeyRecord(0xFFAC, 14, ""), ""},
        {"SECTION", ShortWordRecord(0xFFAC, 10), ""},
        {"BUTTON", KeyRecord(0xFFAB, 16, "Press"), "Press"},
        {"button", ShortWordRecord(0xFFAB, 12), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.key);
        StoreBody({cdbytes::Paragraph(), c.record, cdbytes::Text("x")}, "Everything");
        chunk_->AlterRichText(2, 0, 0, 0, 0, nullptr, const_cast<char*>(c.kind), nullptr, nullptr);
        // A record without a usable key still gets its entry, just with an empty key, so entries
        // and occurrences stay in step.
        ASSERT_EQ(chunk_->internal->sort_entry_count, 1u);
        const sort_entry& entry = chunk_->internal->sort_entries[0];
        EXPECT_EQ(std::string(entry.key ? entry.key : "", entry.key ? entry.key_length : 0), c.key);
    }
}

// Row keys taken from the rows' section title bars sort the rows.
TEST_F(TableOperationsTest, RowKeysOfSections) {
    std::vector<Bytes> records = {cdbytes::Paragraph(), cdbytes::PreTableBegin(3, 1), cdbytes::TableBegin()};
    const char* titles[] = {"pear", "apple", "fig"};
    for (uint8_t r = 0; r < 3; ++r) {
        records.push_back(cdbytes::TableCell(r, 0));
        records.push_back(KeyRecord(0xFFAC, 14, titles[r]));
        // The text differs from the title by a leading "t", so the result lists the rows by their
        // texts while the keys come from the section records.
        records.push_back(cdbytes::Text(std::string("t") + titles[r]));
    }
    records.push_back(cdbytes::TableEnd());
    records.push_back(cdbytes::Paragraph());
    StoreBody(records, "Table 1");
    chunk_->AlterRichText(11, 0, 0, 0, 0, nullptr, const_cast<char*>("SECTION"), nullptr, nullptr);
    ASSERT_EQ(chunk_->last_error, 0);
    ASSERT_EQ(chunk_->internal->sort_entry_count, 3u);
    // The keys are already collected, one for each of the three rows. This second call does the
    // reordering and is given the chunk itself as its last argument.
    chunk_->AlterRichText(2396, 0, 0, 0, 0, nullptr, nullptr, "Row *", chunk_);
    ASSERT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"tapple", "tfig", "tpear"}));
    ExpectStoredItemWalks();
}

// AppendRow on a row: the row again before it (insert side 0) or after it
// (at the next row's first cell, or before the table's end for the last
// row); with column strings the copy takes them.
TEST_F(TableOperationsTest, AppendRowOnARowTarget) {
    // With rows a, b, c, mode 1 repeats the target row, so after row 2 the result is a, b, b, c.
    // Mode 0 puts the given string into the copy, so before row 2 it is a, new, b, c. After row 3
    // there is no next row to insert in front of, which is the case that uses the table's end.
    struct Case {
        const char* definition;
        DWORD side;
        int mode;
        std::vector<std::string> texts;
    } cases[] = {
        {"Table 1; Row 2", CHUNK_INSERT_AFTER, 1, {"a", "b", "b", "c"}},
        {"Table 1; Row 3", CHUNK_INSERT_AFTER, 1, {"a", "b", "c", "c"}},
        {"Table 1; Row 1", CHUNK_INSERT_BEFORE, 1, {"a", "a", "b", "c"}},
        {"Table 1; Row 3", CHUNK_INSERT_AFTER, 0, {"a", "b", "c", "new"}},
        {"Table 1; Row 2", CHUNK_INSERT_BEFORE, 0, {"a", "new", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + (c.side ? " after" : " before") + " mode " + std::to_string(c.mode));
        StoreBody(Table({{"a"}, {"b"}, {"c"}}), c.definition);
        chunk_->insert_side = c.side;
        char value[] = "Text=new";
        char* strings[] = {value, nullptr};
        ASSERT_EQ(chunk_->AppendRow(c.mode, 0, c.mode == 0 ? strings : nullptr), 0);
        EXPECT_EQ(Texts(), c.texts);
        EXPECT_EQ(Count(Signatures(), 0xA4), 4u);
        ExpectStoredItemWalks();
    }
}

// A table put before a chunk at the item's first record gets a paragraph
// and an empty text first; after the chunk, or further in, it does not.
TEST_F(TableOperationsTest, TableAtTheFirstRecordFollowsAParagraph) {
    // rule says whether the paragraph and empty text are expected in front. Only inserting before
    // "Text 1" puts the table at the item's very start; before "Text 2" there is already a record
    // ahead of it. The first case has to stay a 2359, as the 2443 cases use the column set it
    // leaves.
    struct Case {
        WORD action;
        const char* definition;
        DWORD side;
        bool rule;
    } cases[] = {
        {2359, "Text 1", CHUNK_INSERT_BEFORE, true},  {2443, "Text 1", CHUNK_INSERT_BEFORE, true},
        {2443, "Text 2", CHUNK_INSERT_BEFORE, false}, {2443, "Text 1", CHUNK_INSERT_AFTER, false},
        {2359, "Text 1", CHUNK_INSERT_AFTER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " " + c.definition + (c.side ? " after" : " before"));
        // The body has no paragraph of its own, so a paragraph at the start can only come from the
        // insertion.
        StoreBody({cdbytes::Text("a"), cdbytes::Text("b")}, c.definition);
        chunk_->insert_side = c.side;
        char* columns[] = {nullptr, nullptr};
        if (c.action == 2359) {
            ASSERT_EQ(chunk_->AppendTable(2, 2, 0, nullptr, columns), 0);
        } else {
            // 2443 has no method: the column set AppendTable leaves is used.
            ASSERT_EQ(chunk_->AlterRichText(c.action, 2, 2, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
        }
        const std::vector<Record> out = Output();
        size_t table = 0;
        while (table < out.size() && out[table].signature != 0xFFFB && out[table].signature != 0xA3) ++table;
        ASSERT_LT(table, out.size());
        EXPECT_EQ(Count(Signatures(), 0xA4), 4u);
        // 0x81 is the paragraph, and a 0xFF85 record of exactly 8 bytes is a text without
        // characters. The stored text "a" is longer and cannot be mistaken for it.
        const bool ruled = out[0].signature == 0x81 && out[1].signature == 0xFF85 && out[1].bytes.size() == 8;
        EXPECT_EQ(ruled, c.rule);
        ExpectStoredItemWalks();
    }
}

// "TabsIndent" answers the tab indent alone; an unknown name answers it
// among all the others.
TEST_F(TableOperationsTest, TablePropertiesOfTabsIndentAnswerItAlone) {
    std::vector<Bytes> records = Table({{"a"}});
    Bytes extension;
    cdbytes::PutWord(extension, 0xFF5C);  // table data extension, 48 bytes
    cdbytes::PutWord(extension, 48);
    extension.resize(12, 0);
    cdbytes::PutWord(extension, 1);    // tabs equal
    cdbytes::PutWord(extension, 720);  // tab indent, twips
    extension.resize(48, 0);
    records.insert(records.begin() + 2, extension);  // after the pre-table record
    records.insert(records.end() - 2, Timer(1234));
    StoreBody(records, "Table 1");
    const std::string all = chunk_->GetTableProperties(const_cast<char*>("NoSuchProperty"));
    const std::string one = chunk_->GetTableProperties(const_cast<char*>("TabsIndent"));
    // 720 twips at 1440 to the inch are 0.50. The comparison is exact, so the tabs-equal setting
    // and the timer, both present in the table, must not appear here.
    EXPECT_EQ(one, "TabIndent=0.50 ");
    EXPECT_NE(all.find("TabIndent=0.50"), std::string::npos) << all;
    EXPECT_NE(all.find("TabsEqual=Yes"), std::string::npos) << all;
    EXPECT_NE(all.find("RowCycleMilliseconds"), std::string::npos) << all;
}

// A copied row's reference in a cell whose definition has not come names
// the column's definition, written before it as the sink writes its own
// cells'.
TEST_F(TableOperationsTest, AppendedRowNamesTheColumnsDefinition) {
    Bytes definition = cdbytes::PabDefinition(7);
    StoreBody({cdbytes::Paragraph(), cdbytes::PreTableBegin(2, 1), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
               definition, cdbytes::PabReference(7), cdbytes::Text("a"), cdbytes::TableCell(1, 0),
               cdbytes::PabReference(7), cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph()},
              "Table 1");
    // The body is stored once, so the second pass appends to the table the first one left and
    // copies a row that was itself a copy.
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        char value[] = "Text=c";
        char* strings[] = {value, nullptr};
        ASSERT_EQ(chunk_->AppendRow(mode, 0, mode == 0 ? strings : nullptr), 0);
        const std::vector<Record> out = Output();
        // The loop leaves the index of the last cell, which belongs to the appended row. Starting
        // from out.size() makes the next check fail if there is no cell.
        size_t cell = out.size();
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].signature == 0xA4) cell = i;
        ASSERT_LT(cell + 2, out.size());
        ASSERT_EQ(out[cell + 1].signature, 0xFF82) << "the column's definition first";
        ASSERT_EQ(out[cell + 2].signature, 0x83);
        // The reference's number at offset 2 is compared with the definition's at offset 4, not
        // with the 7 used above, so the definition may be renumbered as long as the two agree.
        EXPECT_EQ(Word(out[cell + 2], 2), Word(out[cell + 1], 4));
        ExpectStoredItemWalks();
    }
}

// Table records too short for a field count as not having it: a pre-table
// record without its row count byte gets no row counted, a cell without
// its row and column bytes opens no row of the sort.
TEST_F(TableOperationsTest, ShortTableRecordsCountAsWithoutTheirFields) {
    std::vector<Bytes> records = Table({{"b"}, {"a"}});
    // Eight bytes end just before the row count at offset 8. The row must still be appended, and
    // the record must not be lengthened to make room for a count.
    records[1] = ShortWordRecord(0xFFFB, 8);
    StoreBody(records, "Table 1");
    ASSERT_EQ(chunk_->AppendRow(1, 0, nullptr), 0);
    EXPECT_EQ(Count(Signatures(), 0xA4), 3u);
    for (const Record& record : Output()) {
        if (record.signature == 0xFFFB) { EXPECT_EQ(record.bytes.size(), 8u); }
    }

    records = Table({{"c"}, {"b"}, {"a"}});
    records[5] = Cut(records[5], 2);  // the second row's cell: header only
    // The header's length is brought down to the 2 bytes that are left, so the record is short but
    // consistent and the following text is still found.
    records[5][1] = 2;
    StoreBody(records, "Table 1");
    const std::vector<Record> before = Output();
    // The sink may refuse to write the short cell again: then nothing
    // changes; otherwise every row is still there.
    const WORD status = chunk_->SortByRow(1, 0, 0, 0, nullptr);
    EXPECT_TRUE(status == 0 || status == 1028) << status;
    std::vector<std::string> texts = Texts();
    // Sorted before the comparison because the order is left open here: the cell without its row
    // byte may keep its text with the row before. Only a lost or doubled text fails.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
    if (status != 0) {
        EXPECT_EQ(Output().size(), before.size());
    }
}

// A table name whose pre-table record would pass the longest record is
// refused whole.
TEST_F(TableOperationsTest, ChangeTableRefusesANamePastTheLongestRecord) {
    StoreBody(Table({{"a"}}), "Table 1");
    const std::vector<Record> before = Output();
    // With the 48 fixed bytes the record would take 64448 bytes. That still fits a 16-bit length
    // word, and so does the change text's own length of 64412, so the refusal has to come from the
    // limit on record size and not from a number wrapping.
    std::string change = "TableName=\"" + std::string(64400, 'n') + "\"";
    EXPECT_EQ(chunk_->ChangeTable(&change[0], WORD(change.size())), 1028);
    const std::vector<Record> after = Output();
    ASSERT_EQ(after.size(), before.size());
    // Whole records are compared byte by byte, so a name length or record length changed before
    // the refusal would show.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes) << i;
}

}  // namespace
