/*
 * Checks the helpers that read and write 16- and 32-bit values in byte buffers. Plain reads and
 * writes are compared with literal byte patterns first. One table of lengths and offsets then
 * drives the bounds test, the reads that report success and the reads that fall back to zero, so
 * all three must agree on what is inside.
 */
#include "core/little_endian.h"

#include <gtest/gtest.h>

namespace {

// Low byte first, read from any alignment.
TEST(LittleEndianTest, ReadsLowByteFirst) {
    const BYTE bytes[] = {0x34, 0x12, 0x78, 0x56, 0x9A};
    EXPECT_EQ(WordAt(bytes), 0x1234);
    EXPECT_EQ(DwordAt(bytes), 0x56781234u);
    // Offset 1 takes 0x12 and 0x78, giving 0x7812; the double word there ends exactly at the fifth
    // byte.
    EXPECT_EQ(WordAt(bytes, 1), 0x7812);
    EXPECT_EQ(DwordAt(bytes, 1), 0x9A567812u);
    EXPECT_EQ(WordAt(bytes + 3), 0x9A56);
}

TEST(LittleEndianTest, WritesLowByteFirst) {
    BYTE bytes[8] = {};
    PutWord(bytes, 0xA1B2);
    // The three writes cover bytes 0-1, 2-5 and 6-7, so a misplaced one overwrites a neighbour or
    // leaves a zero.
    PutDword(bytes, 2, 0xC1D2E3F4u);
    PutWord(bytes, 6, 0x0102);
    const BYTE expected[8] = {0xB2, 0xA1, 0xF4, 0xE3, 0xD2, 0xC1, 0x02, 0x01};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    BYTE odd[5] = {};
    PutDword(odd + 1, 0x01020304u);
    EXPECT_EQ(DwordAt(odd + 1), 0x01020304u);
    // The byte before an unaligned write must stay untouched.
    EXPECT_EQ(odd[0], 0);
}

// A read of size bytes at offset from length bytes: inside only when the
// whole value is, and never by an offset so large that offset + size wraps.
struct BoundCase {
    const char* what;
    DWORD length;
    DWORD offset;
    bool word_inside;
    bool dword_inside;
};

const BoundCase kBoundCases[] = {
    {"at the start", 8, 0, true, true},
    {"word ends exactly at the end", 8, 6, true, false},
    {"double word ends exactly at the end", 8, 4, true, true},
    {"one byte left", 8, 7, false, false},
    {"offset at the end", 8, 8, false, false},
    {"offset past the end", 8, 9, false, false},
    {"empty record", 0, 0, false, false},
    {"offset + 2 wraps to 1", 8, 0xFFFFFFFFu, false, false},
    {"offset + 2 wraps to 0", 8, 0xFFFFFFFEu, false, false},
    {"offset + 4 wraps to 1", 8, 0xFFFFFFFDu, false, false},
    {"offset + 4 wraps to 0", 8, 0xFFFFFFFCu, false, false},
    {"largest length, word at its end", 0xFFFFFFFFu, 0xFFFFFFFDu, true, false},
};

TEST(LittleEndianTest, BoundedReadsStayInside) {
    for (const BoundCase& c : kBoundCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BytesWithin(c.length, c.offset, 2), c.word_inside);
        EXPECT_EQ(BytesWithin(c.length, c.offset, 4), c.dword_inside);
        // The record itself only where a read may really happen.
        if (c.length > 8) continue;
        const BYTE record[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
        // Fill values show that a refused read leaves its output alone.
        WORD word = 0xEEEE;
        DWORD dword = 0xEEEEEEEEu;
        EXPECT_EQ(ReadWord(record, c.length, c.offset, &word), c.word_inside);
        EXPECT_EQ(ReadDword(record, c.length, c.offset, &dword), c.dword_inside);
        // The conditional calls WordAt only for offsets inside, so the expectation itself stays
        // within the record.
        EXPECT_EQ(word, c.word_inside ? WordAt(record + c.offset) : 0xEEEE);
        EXPECT_EQ(dword, c.dword_inside ? DwordAt(record + c.offset) : 0xEEEEEEEEu);
        EXPECT_EQ(WordOrZero(record, c.length, c.offset), c.word_inside ? WordAt(record + c.offset) : 0);
        EXPECT_EQ(DwordOrZero(record, c.length, c.offset), c.dword_inside ? DwordAt(record + c.offset) : 0u);
    }
}

TEST(LittleEndianTest, NoRecordReadsNothing) {
    WORD word = 7;
    DWORD dword = 7;
    // Length 8 and offset 0 would pass the bounds test, so only the null record can cause the
    // refusal.
    EXPECT_FALSE(ReadWord(nullptr, 8, 0, &word));
    EXPECT_FALSE(ReadDword(nullptr, 8, 0, &dword));
    EXPECT_EQ(word, 7);
    EXPECT_EQ(dword, 7u);
    EXPECT_EQ(WordOrZero(nullptr, 8, 0), 0);
    EXPECT_EQ(DwordOrZero(nullptr, 8, 0), 0u);
}

}  // namespace
