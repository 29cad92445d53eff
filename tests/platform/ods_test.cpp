/*
 * Checks the conversion of records between their canonical form, packed with no gaps, and the
 * native structures, where padding aligns the doublewords. The length tests compare both sizes of
 * a type and show how a record's first word selects its header form. The type tables are then
 * checked for the order that lookup depends on. The remaining tests convert real bytes:
 * ODSReadMemory and ODSWriteMemory take the address of a canonical pointer and move it past what
 * they handled, while the native pointer is passed by value.
 */
#include "platform/ods.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/ods_fields.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Ods, LengthsOfTheNamedTypes) {
    // The high byte of a record's first word decides the form: 0xFF means a word header, 0 a long
    // one, and 0x0200, with 2 there, a byte header.
    const WORD byteWord = 0x0200, wordWord = 0xFF00;
    struct Case {
        // first is the word handed to ODSRecordLength as the start of the record; plain structures
        // such as _WORD have no header and pass 0.
        WORD type, canonical, native, first;
    } cases[] = {
        {_WORD, 2, 2, 0},          {_DWORD, 4, 4, 0},           {_TIMEDATE, 8, 8, 0},
        {_NOTELINK, 40, 40, 0},    {_FILEOBJECT, 36, 40, 0},    {_CDPABDEFINITION, 70, 72, wordWord},
        {_CDPABREFERENCE, 4, 4, byteWord}, {_CDTEXT, 8, 8, wordWord}, {114, 24, 24, byteWord},
        {_CDFONTTABLE, 6, 6, wordWord}, {_CDFACE, 34, 34, 0},   {_MIME_PART, 20, 24, 0},
        {_RFC822ITEMDESC, 14, 16, 0}, {_CDHOTSPOTBEGIN, 12, 16, wordWord}, {_CDLINKDATA, 28, 28, wordWord},
        {581, 14, 16, byteWord},   {809, 67, 88, byteWord},     {810, 104, 116, byteWord},
        {117, 43, 48, wordWord},   // header: a byte, a face name, then a FONTID on 4
        {118, 36, 40, wordWord},   // field: a FONTID after two 4-byte formats
        {705, 28, 32, 0x007D},     // image header: doublewords after three words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ODSLength(c.type), c.canonical);
        WORD native = 0;
        EXPECT_EQ(ODSRecordLength(c.type, c.first, &native), c.canonical);
        EXPECT_EQ(native, c.native);
    }
    EXPECT_EQ(ODSLength(9999), 0);
    // An unknown type gives 0, and the native length may be left out by passing null.
    EXPECT_EQ(ODSRecordLength(9999, 0, nullptr), 0);
}

// Types are found by a binary search over each list, and a number in both
// lists would have two layouts.
TEST(Ods, TypeListsAreSortedAndDisjoint) {
    std::vector<WORD> fielded, words;
    for (size_t i = 0; i < ods::kTypeCount; ++i) fielded.push_back(ods::kTypes[i].number);
    for (size_t i = 0; i < ods::kWordTypeCount; ++i) words.push_back(ods::kWordTypes[i].number);
    EXPECT_TRUE(std::is_sorted(fielded.begin(), fielded.end()));
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    // is_sorted accepts equal neighbours, so duplicates need their own check; in a sorted list
    // they are always adjacent.
    EXPECT_EQ(std::adjacent_find(fielded.begin(), fielded.end()), fielded.end());
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
    for (WORD number : words) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(std::binary_search(fielded.begin(), fielded.end(), number));
    }
}

TEST(Ods, HeaderFormComesFromTheData) {
    EXPECT_EQ(ODSHeaderForm(0xFF85), ODS_HEADER_WORD);
    EXPECT_EQ(ODSHeaderForm(0x0099), ODS_HEADER_LONG);
    EXPECT_EQ(ODSHeaderForm(0x0681), ODS_HEADER_BYTE);
    WORD native = 0;
    // A type that takes any form: the long form loses its header padding.
    EXPECT_EQ(ODSRecordLength(162, 0x0095, &native), 38);
    EXPECT_EQ(native, 40);
    EXPECT_EQ(ODSRecordLength(162, 0x2895, &native), 40);
    EXPECT_EQ(native, 40);
    // A fixed-form type refuses another form; a bare header cannot be long.
    EXPECT_EQ(ODSRecordLength(581, 0x00E1, &native), 0);
    // 0x00E1 has a zero high byte and so reads as the long form; the refusal also clears native,
    // which still held 40.
    EXPECT_EQ(native, 0);
    EXPECT_EQ(ODSRecordLength(579, 0x00DF, &native), 0);
}

// MIME part: version, flags, type, spare, four words, spare doubleword.
TEST(Ods, MimePartRoundTripZeroesPadding) {
    const unsigned char canonical[20] = {2, 0, 3, 0, 0, 0, 2, 0, 10, 0,
                                         3, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    // The 0xCC fill makes padding visible: bytes 2-3 and 18-19 come out zero only if the read
    // writes them.
    Bytes native(24, 0xCC);
    void* src = const_cast<unsigned char*>(canonical);
    ODSReadMemory(&src, _MIME_PART, native.data(), 1);
    // The pointer moves by the canonical 20 bytes, not the native 24.
    EXPECT_EQ(static_cast<unsigned char*>(src), canonical + 20);
    const Bytes expected = {2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 10, 0,
                            3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(native, expected);
    Bytes back(20, 0xCC);
    void* dest = back.data();
    ODSWriteMemory(&dest, _MIME_PART, native.data(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(dest), back.data() + 20);
    EXPECT_EQ(back, Bytes(canonical, canonical + 20));
}

// File object: u32 id after a word, u32 size after five words, two TIMEDATEs.
TEST(Ods, FileObjectLayout) {
    Bytes canonical;
    auto put = [&](unsigned value, int size) {
        // Low byte first: 0x01020304 is stored as 04 03 02 01, so a wrong offset or order changes
        // the value read back.
        for (int i = 0; i < size; ++i) canonical.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(0, 2);
    put(0x01020304, 4);
    put(8, 2);
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(12345, 4);
    for (int i = 0; i < 4; ++i) put(100 + i, 4);
    // Canonical offsets are 2 for the id and 16 for the size; alignment moves them to 4 and 20 in
    // the native form.
    ASSERT_EQ(canonical.size(), 36u);
    Bytes native(40, 0xCC);
    void* src = canonical.data();
    ODSReadMemory(&src, _FILEOBJECT, native.data(), 1);
    DWORD id, size, created0;
    WORD nameLength;
    memcpy(&id, &native[4], 4);
    memcpy(&nameLength, &native[8], 2);
    memcpy(&size, &native[20], 4);
    memcpy(&created0, &native[24], 4);
    EXPECT_EQ(id, 0x01020304u);
    EXPECT_EQ(nameLength, 8);
    EXPECT_EQ(size, 12345u);
    EXPECT_EQ(created0, 100u);
    // Bytes 2 and 18 each begin a two-byte gap before a doubleword.
    EXPECT_EQ(native[2], 0);
    EXPECT_EQ(native[18], 0);
}

TEST(Ods, IterationsAdvanceAndUnknownTypesMoveNothing) {
    unsigned char faces[68] = {5, 1, 'A', 'r', 'i', 'a', 'l'};
    // A face takes 34 bytes in both forms, so the second one starts at offset 34 on either side.
    faces[34] = 6;
    faces[36] = 'B';
    Bytes native(68, 0xCC);
    void* src = faces;
    ODSReadMemory(&src, _CDFACE, native.data(), 2);
    EXPECT_EQ(static_cast<unsigned char*>(src), faces + 68);
    EXPECT_EQ(native[34], 6);
    EXPECT_EQ(native[36], 'B');

    unsigned char out[4] = {9, 9, 9, 9};
    // The earlier read left src at the end of faces, so it is set back before the unknown type is
    // tried.
    src = faces;
    ODSReadMemory(&src, 9999, out, 1);
    EXPECT_EQ(static_cast<unsigned char*>(src), faces);
    EXPECT_EQ(out[0], 9);
    void* dest = out;
    ODSWriteMemory(&dest, 9999, faces, 1);
    EXPECT_EQ(dest, static_cast<void*>(out));
}

}  // namespace
