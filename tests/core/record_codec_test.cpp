/*
 * Exercises the codec that turns composite records from their packed canonical bytes into the
 * padded native structures and back. Two helpers wrap the codec calls, and stored fixtures supply
 * pairs of canonical and native bytes to compare against. A hand-kept signature table cross-checks
 * the codec's sizes with those of the platform layer and of the shared structures. Other tests
 * probe the limits: overlong records, small or overlapping results, and length bytes that
 * overflow. The last tests drive the same conversions through an item, which returns a pointer to
 * its own buffer instead of filling the caller's.
 */
#include "core/record_codec.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "platform/composite.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"
#include "tests/support/cd_fixtures.h"
#include "tests/support/script_output.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Converts one canonical record to native form. The length is both input and output for the codec:
// it goes in as the size of the record and comes back as the size of the result, so whatever the
// caller stored there is overwritten.
Bytes FromCanonical(const Bytes& in, WORD signature, DWORD* length, STATUS* status = nullptr) {
    // The 0xEE fill makes skipped bytes visible: a padding byte the codec did not write would come
    // back as 0xEE and fail a comparison with a fixture.
    Bytes out(codec::kCodecBufferSize, 0xEE);
    *length = static_cast<DWORD>(in.size());
    STATUS st = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(in.data()), signature,
                                                length, reinterpret_cast<char*>(out.data()),
                                                static_cast<DWORD>(out.size()));
    // Handed over before the check and the resize, so a caller that asks for the status gets it on
    // failure too.
    if (status) *status = st;
    EXPECT_EQ(st, NOERROR);
    // A failed conversion yields an empty vector, because the length may still hold the input size
    // and would expose filler bytes as a result. On success the buffer shrinks to the converted
    // record.
    out.resize(st ? 0 : *length);
    return out;
}

// The reverse of FromCanonical, with the same contract: the length is set from the input, the
// buffer is prefilled, and a failure gives an empty vector along with a failed expectation.
Bytes ToCanonical(const Bytes& in, WORD signature, DWORD* length) {
    Bytes out(codec::kCodecBufferSize, 0xEE);
    *length = static_cast<DWORD>(in.size());
    STATUS st = codec::ConvertToCanonicalData(reinterpret_cast<const char*>(in.data()), signature,
                                              length, reinterpret_cast<char*>(out.data()),
                                              static_cast<DWORD>(out.size()));
    EXPECT_EQ(st, NOERROR);
    out.resize(st ? 0 : *length);
    return out;
}

// Each fixture converts to its native form and back to the same bytes.
TEST(RecordCodec, FixturesConvertBothWays) {
    for (size_t i = 0; i < kCdFixtureCount; ++i) {
        const CdFixture& f = kCdFixtures[i];
        SCOPED_TRACE(f.name);
        Bytes canonical(f.canonical, f.canonical + f.canonicalLength);
        // The expected native bytes include the padding, so the comparison below also fixes the
        // value of each padding byte, not just the fields.
        Bytes native(f.native, f.native + f.nativeLength);
        DWORD length = 0;
        EXPECT_EQ(FromCanonical(canonical, f.signature, &length), native);
        EXPECT_EQ(length, f.nativeLength);
        EXPECT_EQ(ToCanonical(native, f.signature, &length), canonical);
        EXPECT_EQ(length, f.canonicalLength);
        // Measured without converting: the same length.
        length = f.nativeLength;
        // The length goes in as the native size and comes back as the canonical size, which is why
        // it is reset just before the call.
        EXPECT_EQ(codec::CanonicalRecordLength(reinterpret_cast<const char*>(f.native), f.signature, &length),
                  NOERROR);
        EXPECT_EQ(length, f.canonicalLength);
    }
}

// The fixtures are the packing script's output, not edited by hand.
TEST(RecordCodec, FixturesAreTheScriptsOutput) {
    ExpectStoredFileIsScriptOutput("tests/support/make_cd_fixtures.py", "tests/support/cd_fixtures.cpp");
}

// The independent copy of the signature table: signature, ODS type, native
// size (0 where none is given).
struct TableRow {
    WORD signature, odsType, nativeSize;
};
// Each signature appears once, but types repeat: 631, for example, serves 0xFF5A, 0xFF5B, 0xFF71,
// 0xFF78 and 0xFFF6. Just two rows, 0xFF87 and 0xFF88, have no native size. Adding or removing a
// row means changing the counts checked in SignatureTableMatchesTheLayouts.
const TableRow kTable[] = {
    {0x0059, 912, 32}, {0x0060, 836, 20}, {0x0061, 835, 28}, {0x0062, 834, 12},
    {0x0063, 822, 52}, {0x006A, 810, 116}, {0x006B, 809, 88}, {0x006C, 808, 20},
    {0x006E, 766, 8},  {0x006F, 766, 8},  {0x0072, 645, 8},  {0x007C, 706, 12},
    {0x007D, 705, 32}, {0x007F, 231, 2},  {0x0080, 114, 24}, {0x0081, 109, 2},
    {0x0083, 111, 4},  {0x0086, 114, 24}, {0x008C, 72, 6},   {0x008D, 97, 44},
    {0x0095, 162, 40}, {0x0096, 163, 20}, {0x0097, 164, 8},  {0x0098, 165, 8},
    {0x0099, 166, 32}, {0x009A, 171, 12}, {0x009B, 172, 12}, {0x009C, 173, 12},
    {0x009D, 170, 20}, {0x009E, 167, 28}, {0x009F, 168, 28}, {0x00A0, 169, 20},
    {0x00A3, 176, 14}, {0x00A4, 177, 18}, {0x00A5, 178, 8},  {0x00A6, 188, 48},
    {0x00AA, 231, 2},  {0x00AE, 231, 2},  {0x00B7, 343, 28}, {0x00B8, 344, 44},
    {0x00B9, 345, 18}, {0x00BA, 346, 44}, {0x00BC, 359, 6},  {0x00BD, 360, 28},
    {0x00C0, 407, 44}, {0x00C2, 466, 44}, {0x00C5, 541, 12}, {0x00C7, 555, 8},
    {0x00CF, 176, 14}, {0x00D0, 177, 18}, {0x00D1, 178, 8},  {0x00D2, 645, 8},
    {0x00D3, 645, 8},  {0x00DD, 577, 6},  {0x00DE, 578, 6},  {0x00DF, 579, 4},
    {0x00E0, 580, 4},  {0x00E1, 581, 16}, {0x00E2, 582, 4},  {0xFF5A, 631, 28},
    {0xFF5B, 631, 28}, {0xFF5C, 857, 48}, {0xFF5D, 849, 64}, {0xFF5E, 848, 28},
    {0xFF5F, 847, 16}, {0xFF65, 695, 18}, {0xFF66, 637, 32}, {0xFF68, 909, 16},
    {0xFF69, 818, 160}, {0xFF6D, 767, 28}, {0xFF70, 765, 6}, {0xFF71, 631, 28},
    {0xFF73, 756, 28}, {0xFF74, 230, 16}, {0xFF75, 629, 12}, {0xFF76, 728, 32},
    {0xFF77, 722, 44}, {0xFF78, 631, 28}, {0xFF79, 719, 112}, {0xFF7A, 708, 26},
    {0xFF7B, 708, 26}, {0xFF7E, 230, 16}, {0xFF80, 833, 156}, {0xFF82, 110, 72},
    {0xFF84, 112, 36}, {0xFF85, 113, 8},  {0xFF87, 115, 0},  {0xFF88, 116, 0},
    {0xFF8A, 118, 40}, {0xFF8B, 119, 6},  {0xFF8E, 117, 48}, {0xFF8F, 68, 12},
    {0xFF91, 72, 6},   {0xFF92, 97, 44},  {0xFFA1, 174, 288}, {0xFFA2, 175, 8},
    {0xFFA7, 218, 20}, {0xFFA8, 219, 8},  {0xFFA9, 230, 16}, {0xFFAB, 237, 16},
    {0xFFAC, 308, 12}, {0xFFAD, 230, 16}, {0xFFB0, 342, 20}, {0xFFB1, 482, 12},
    {0xFFB2, 492, 6},  {0xFFB3, 493, 6},  {0xFFBB, 358, 14}, {0xFFBE, 340, 24},
    {0xFFBF, 350, 52}, {0xFFC1, 379, 48}, {0xFFC3, 508, 8},  {0xFFC4, 515, 24},
    {0xFFC6, 554, 20}, {0xFFC8, 556, 8},  {0xFFC9, 560, 16}, {0xFFCA, 561, 12},
    {0xFFCB, 559, 12}, {0xFFCC, 564, 8},  {0xFFCD, 565, 8},  {0xFFCE, 566, 12},
    {0xFFDC, 695, 18}, {0xFFE3, 583, 140}, {0xFFE4, 113, 8}, {0xFFE5, 508, 8},
    {0xFFE6, 621, 46}, {0xFFE7, 622, 42}, {0xFFE8, 610, 14}, {0xFFE9, 742, 16},
    {0xFFEA, 611, 64}, {0xFFEC, 620, 272}, {0xFFED, 615, 32}, {0xFFEE, 623, 12},
    {0xFFEF, 626, 24}, {0xFFF0, 627, 52}, {0xFFF1, 628, 40}, {0xFFF2, 629, 12},
    {0xFFF4, 632, 36}, {0xFFF5, 633, 32}, {0xFFF6, 631, 28}, {0xFFF7, 636, 36},
    {0xFFF8, 561, 12}, {0xFFF9, 637, 32}, {0xFFFB, 640, 48}, {0xFFFC, 646, 60},
    {0xFFFD, 674, 116}, {0xFFFE, 672, 88}, {0xFFFF, 816, 64},
};

// The first word of a record of the signature in its usual form.
WORD UsualFirstWord(const codec::SignatureRow& row) {
    // In a byte header the high byte of the first word is the record length, so it needs a value
    // other than 0x00 and 0xFF, which mark the long and word forms. 0x02 serves: signature 0x0081
    // gives 0x0281. For the other forms the signature already carries its marker, as in 0x0099 or
    // 0xFF82.
    if (row.headerForm == ODS_HEADER_BYTE || row.headerForm == codec::kHeaderOpen)
        return static_cast<WORD>(0x0200 | row.signature);
    return row.signature;
}

// Looks up each row of kTable in the codec's table and compares type and sizes, then asks the
// platform layer for the same sizes. After that it converts an otherwise empty record of each
// signature under several header forms.
TEST(RecordCodec, SignatureTableMatchesTheLayouts) {
    ASSERT_EQ(sizeof(kTable) / sizeof(kTable[0]), 147u);
    // Equal counts catch a signature that was added to one table only; the lookups in the loop
    // catch one that differs.
    ASSERT_EQ(codec::kSignatureCount, 147u);
    int withSize = 0;
    for (const TableRow& t : kTable) {
        SCOPED_TRACE(t.signature);
        const codec::SignatureRow* row = codec::FindSignature(t.signature);
        // Must be an ASSERT, since the next line reads through the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->odsType, t.odsType);
        if (t.nativeSize == 0) {
            // No native size: unknown to the native side, but the canonical
            // size of its type is known.
            EXPECT_EQ(codec::NonCanonicalLength(t.signature, 77), 77);
            EXPECT_NE(ODSLength(t.odsType), 0);
            EXPECT_EQ(codec::CanonicalLength(t.signature, 77), ODSLength(t.odsType));
            continue;
        }
        ++withSize;
        EXPECT_EQ(codec::NonCanonicalLength(t.signature, 77), t.nativeSize);
        // The stand-in's layout of the type gives the same native size.
        WORD native = 0;
        // One call yields both sizes: the canonical one is returned and the native one is stored
        // through the pointer. It needs the first word because the header form affects the layout.
        WORD canonical = ODSRecordLength(t.odsType, UsualFirstWord(*row), &native);
        EXPECT_NE(canonical, 0);
        EXPECT_EQ(native, t.nativeSize);
        EXPECT_EQ(codec::CanonicalLength(t.signature, 77), ODSLength(t.odsType));

        // A record of the bare fixed part in any header form either passes
        // through or comes out with the table's native size.
        const WORD firstWords[] = {static_cast<WORD>(0x0200 | (t.signature & 0xFF)), t.signature,
                                   static_cast<WORD>(0xFF00 | t.signature)};
        // The three words stand for the byte, plain and word forms. Signature 0x0099 gives 0x0299,
        // 0x0099 and 0xFF99. For a signature that already starts with 0xFF, the last two are the
        // same.
        for (WORD first : firstWords) {
            SCOPED_TRACE(first);
            WORD canonicalSize = ODSRecordLength(t.odsType, first, nullptr);
            // Six bytes is the size of a canonical long header, two for the signature and four for
            // the length, so a smaller record could not hold each header form.
            if (canonicalSize < 6) continue;
            Bytes record(canonicalSize, 0);
            record[0] = static_cast<unsigned char>(first);
            record[1] = static_cast<unsigned char>(first >> 8);
            // A byte header keeps its length in byte 1, replacing the 0x02 placed there from the
            // first word. The other forms keep it from byte 2 on, lowest byte first, and their
            // remaining length bytes stay zero from the vector's fill.
            if (ODSHeaderForm(first) == ODS_HEADER_BYTE)
                record[1] = static_cast<unsigned char>(canonicalSize);
            else
                record[2] = static_cast<unsigned char>(canonicalSize);
            DWORD length = 0;
            Bytes out = FromCanonical(record, t.signature, &length);
            // Equal output covers a header form the codec leaves alone as well as a type whose two
            // layouts are the same; there is no size change to check in either case.
            if (out != record) {
                EXPECT_EQ(length, t.nativeSize);
            }
        }
    }
    // 147 rows less the two without a native size.
    EXPECT_EQ(withSize, 145);
}

TEST(RecordCodec, CanonicalLengthsOfPaddedStructures) {
    struct Case {
        WORD signature, canonical;
    } cases[] = {
        {0xFF85, 8},   // text: no padding
        {0xFF82, 70},  // paragraph definition: trailing padding
        {0x0099, 30},  // graphic: long header
        {0x00E1, 14},  // timer: u32 after a byte header
        {0x006B, 67},  // positioning: length values and doubles
        {0xFFA9, 12},  // hotspot begin
        {0xFF8E, 43},  // header: FONTID after a byte and a face name
        {0xFF8A, 36},  // field: FONTID after two 4-byte formats
        {0x007D, 28},  // image header: long header, doublewords after three words
        {0x0081, 2},
        {0x1234, 99},  // unknown: the given length
    };
    // The fallback of 99 differs from each known size in the list, so only the unknown signature
    // can return it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(codec::CanonicalLength(c.signature, 99), c.canonical);
    }
    EXPECT_EQ(codec::NonCanonicalLength(0x1234, 99), 99);
}

// A native timer record saved next to a text record: the length byte is
// rewritten and the interval is not clobbered, so the next record parses.
TEST(RecordCodec, NativeByteHeaderRecordSavesAndParses) {
    // Natively the interval is aligned to byte 4, leaving two padding bytes after the two-byte
    // header. The canonical form drops them, which takes the record from 16 bytes to 14.
    CDTIMERINFO timer = {};
    timer.Header.Signature = 0xE1;
    timer.Header.Length = sizeof timer;
    timer.Interval = 0x11223344;
    DWORD length = sizeof timer;
    Bytes out(codec::kCodecBufferSize);
    ASSERT_EQ(codec::ConvertToCanonicalData(reinterpret_cast<const char*>(&timer), 0xE1, &length,
                                            reinterpret_cast<char*>(out.data()), out.size()),
              NOERROR);
    ASSERT_EQ(length, 14u);
    EXPECT_EQ(out[1], 14);
    // The interval now starts at byte 2, lowest byte first: 0x11223344 is stored as 44 33 22 11,
    // so byte 5 holds 0x11.
    EXPECT_EQ(out[2], 0x44);
    EXPECT_EQ(out[5], 0x11);

    // The records follow a two-byte prefix. The timer takes bytes 2 to 15 and the text record
    // starts at 16, with its own length of 10 stored as a word at its byte 2.
    Bytes value = {1, 0};
    value.insert(value.end(), out.begin(), out.begin() + length);
    const unsigned char text[] = {0x85, 0xFF, 10, 0, 1, 0, 0, 0, 'h', 'i'};
    value.insert(value.end(), text, text + sizeof text);
    DHANDLE handle = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, value.size(), &handle), NOERROR);
    memcpy(OSLockObject(handle), value.data(), value.size());
    OSUnlockObject(handle);
    std::vector<std::pair<WORD, DWORD>> seen;
    // The lambda captures nothing, so it can be passed as a plain callback; the vector travels
    // through the context pointer instead.
    auto collect = [](char*, WORD type, DWORD len, void* ctx) -> STATUS {
        static_cast<std::vector<std::pair<WORD, DWORD>>*>(ctx)->push_back({type, len});
        return NOERROR;
    };
    BLOCKID block = {handle, 0};
    // The walk finds the next record by the stored length. Had the timer kept its native length of
    // 16, the walk would go on at byte 18, two bytes into the text record.
    EXPECT_EQ(EnumCompositeBuffer(block, value.size(), collect, &seen), NOERROR);
    // Freed before the ASSERT below, which would leave the test early on failure. The collected
    // pairs are copies and do not point into the block.
    OSMemFree(handle);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<WORD, DWORD>(0xE1, 14)));
    EXPECT_EQ(seen[1], (std::pair<WORD, DWORD>(0xFF85, 10)));
}

TEST(RecordCodec, RefusesBadArgumentsAndOverlongRecords) {
    // One byte over the limit, and zero apart from the signature. The record's own length field is
    // therefore 0, and the length passed as an argument decides the outcome.
    Bytes in(codec::kMaxRecordLength + 1, 0);
    in[0] = 0x85;
    in[1] = 0xFF;
    Bytes out(codec::kCodecBufferSize);
    char* result = reinterpret_cast<char*>(out.data());
    const char* record = reinterpret_cast<const char*>(in.data());
    EXPECT_EQ(codec::ConvertFromCanonicalData(record, 0xFF85, nullptr, result, out.size()),
              ERR_BAD_PARAMETER);
    DWORD length = codec::kMaxRecordLength + 1;
    EXPECT_EQ(codec::ConvertFromCanonicalData(record, 0xFF85, &length, result, out.size()),
              ERR_CD_TOO_LONG);
    EXPECT_EQ(codec::ConvertToCanonicalData(record, 0xFF85, &length, result, out.size()),
              ERR_CD_TOO_LONG);
    // Neither refusal changed the length, so a caller can still rely on it after an error.
    EXPECT_EQ(length, codec::kMaxRecordLength + 1);
    // The limit itself is accepted. A text record has the same size in both forms, so its length
    // comes back unchanged.
    length = codec::kMaxRecordLength;
    EXPECT_EQ(codec::ConvertFromCanonicalData(record, 0xFF85, &length, result, out.size()), NOERROR);
    EXPECT_EQ(length, codec::kMaxRecordLength);

    // A result buffer too small for the native record.
    const CdFixture* timer = nullptr;
    for (size_t i = 0; i < kCdFixtureCount; ++i)
        if (std::string(kCdFixtures[i].name) == "timerinfo") timer = &kCdFixtures[i];
    // Stops the test if no fixture has that name, before the pointer is used.
    ASSERT_NE(timer, nullptr);
    length = timer->canonicalLength;
    // One byte short of the native size is the tightest buffer that must be refused.
    EXPECT_EQ(codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(timer->canonical), 0xE1,
                                              &length, result, timer->nativeLength - 1),
              ERR_CD_TOO_LONG);
}

// A byte-header record whose native length would not fit its length byte.
TEST(RecordCodec, ByteHeaderLengthOverflowIsRefused) {
    Bytes timer(254, 0);
    timer[0] = 0xE1;
    timer[1] = 254;
    Bytes out(codec::kCodecBufferSize);
    DWORD length = timer.size();
    STATUS status = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(timer.data()), 0xE1,
                                             &length, reinterpret_cast<char*>(out.data()), out.size());
    // The native timer is two bytes longer than the canonical one: 254 + 2 = 256, which does not
    // fit a byte.
    EXPECT_EQ(status, ERR_CD_TOO_LONG);
    EXPECT_EQ(length, 254u);
    // 255 in the length byte would read as a word header.
    timer.resize(253);
    timer[1] = 253;
    length = timer.size();
    // Here 253 + 2 = 255 would fit the byte, but it would turn the first word into 0xFFE1 and
    // change the header form.
    EXPECT_EQ(codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(timer.data()), 0xE1,
                                              &length, reinterpret_cast<char*>(out.data()), out.size()),
              ERR_CD_TOO_LONG);
    timer.resize(252);
    timer[1] = 252;
    // The largest timer that converts: 252 + 2 = 254, one below the word header marker.
    Bytes native = FromCanonical(timer, 0xE1, &length);
    EXPECT_EQ(length, 254u);
    EXPECT_EQ(native[1], 254);

    // A longer record of a kind whose size does not change keeps its header:
    // nothing is written into the byte.
    Bytes cell(300, 0x50);
    cell[0] = 0xA5;
    cell[1] = 8;
    EXPECT_EQ(FromCanonical(cell, 0xA5, &length), cell);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(ToCanonical(cell, 0xA5, &length), cell);
}

TEST(RecordCodec, SecondConversionReusesTheBuffer) {
    Bytes out(codec::kCodecBufferSize);
    char* result = reinterpret_cast<char*>(out.data());
    const unsigned char a[] = {0x85, 0xFF, 9, 0, 1, 0, 0, 0, 'a'};
    const unsigned char b[] = {0x81, 2};
    DWORD length = sizeof a;
    ASSERT_EQ(codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(a), 0xFF85, &length,
                                              result, out.size()),
              NOERROR);
    // The length must be set again for each call, since the first conversion left its result size
    // there.
    length = sizeof b;
    ASSERT_EQ(codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(b), 0x81, &length,
                                              result, out.size()),
              NOERROR);
    // The second record is shorter than the first, and both of its bytes must replace the 0x85 and
    // 0xFF left by the first.
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], 2);
}

// Native structures of the shared header read what the codec produced.
TEST(RecordCodec, NativeStructuresReadConvertedRecords) {
    for (size_t i = 0; i < kCdFixtureCount; ++i) {
        const CdFixture& f = kCdFixtures[i];
        // The name selects the field checks below and must match the fixture's spelling exactly. A
        // fixture not named here is still converted, but its fields are not read.
        std::string name = f.name;
        Bytes canonical(f.canonical, f.canonical + f.canonicalLength);
        DWORD length = 0;
        Bytes native = FromCanonical(canonical, f.signature, &length);
        if (name == "positioning") {
            CDPOSITIONING p;
            // Copying into a real structure avoids reading the byte vector through a pointer of
            // another type. Only the fixed part is copied; variable data stays behind it in the
            // vector.
            memcpy(&p, native.data(), sizeof p);
            // The stored length must be the native 88, not the canonical 67, and the doubles must
            // land on their aligned offsets for the fields below to read correctly.
            EXPECT_EQ(p.Header.Length, 88);
            EXPECT_EQ(p.ZIndex, 7);
            EXPECT_EQ(p.Left.Length, 50.5);
            EXPECT_EQ(p.Left.Units, 3);
            EXPECT_EQ(p.BrowserRightOffset, -2.25);
        } else if (name == "pabdef_two_dwords") {
            _CDPABDEFEXT d;
            memcpy(&d, native.data(), sizeof d);
            // 72 bytes of definition, six words and two doublewords: 72 + 12 + 8 = 92.
            EXPECT_EQ(d.Pab.Header.Length, 92);
            EXPECT_EQ(d.Pab.LeftMargin, 1440);
            EXPECT_EQ(d.Pab.TabTypes, 0x24u);
            EXPECT_EQ(d.Pab.Flags2, 0x0494);
            EXPECT_EQ(d.RightMarginPercent, 100);
            EXPECT_EQ(d.ExtensionMarker, 1u);
            EXPECT_EQ(d.Flags3, 6u);
        } else if (name == "graphic_long") {
            CDGRAPHIC g;
            memcpy(&g, native.data(), sizeof g);
            // The fixed part is 32 bytes natively, so four more bytes follow it in this record.
            EXPECT_EQ(g.Header.Length, 36u);
            EXPECT_EQ(g.DestWidth, 100);
            EXPECT_EQ(g.Version, 2);
            EXPECT_EQ(g.Flags, 1);
        } else if (name == "hotspot_begin") {
            CDHOTSPOTBEGIN h;
            memcpy(&h, native.data(), sizeof h);
            EXPECT_EQ(h.Type, 4);
            EXPECT_EQ(h.Flags, 0x10u);
            EXPECT_EQ(h.DataLength, 9);
        } else if (name == "timerinfo") {
            CDTIMERINFO t;
            memcpy(&t, native.data(), sizeof t);
            EXPECT_EQ(t.Header.Length, 16);
            EXPECT_EQ(t.Interval, 0x11223344u);
        } else if (name == "header_footer") {
            CDHEADER h;
            memcpy(&h, native.data(), sizeof h);
            // The fixed part of 48 bytes plus the 7 of the text behind it, which are "Page 1" and
            // its terminating zero.
            EXPECT_EQ(h.Header.Length, 55);
            EXPECT_EQ(h.Flags, 0x20);
            EXPECT_STREQ(h.FaceName, "Arial");
            EXPECT_EQ(h.Font, 0x0A000001u);
            EXPECT_EQ(h.HeadLength, 7);
            EXPECT_STREQ(reinterpret_cast<const char*>(native.data()) + sizeof h, "Page 1");
        } else if (name == "field") {
            CDFIELD d;
            memcpy(&d, native.data(), sizeof d);
            EXPECT_EQ(d.Header.Length, 47);
            EXPECT_EQ(d.ListDelim, 0x3006);
            EXPECT_EQ(d.TimeFormat[1], 2);
            EXPECT_EQ(d.FontID, 0x0B000001u);
            EXPECT_EQ(d.TabOrder, 3);
            EXPECT_EQ(d.NameLength, 7);
            // The name has no terminator counted in its length of 7, so the string is built with
            // an explicit size. With the 40-byte fixed part this makes the 47 checked above.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(native.data()) + sizeof d, 7), "Subject");
        } else if (name == "image_header") {
            CDIMAGEHEADER h;
            memcpy(&h, native.data(), sizeof h);
            EXPECT_EQ(h.Header.Length, 32u);
            EXPECT_EQ(h.ImageType, 2);
            EXPECT_EQ(h.Height, 480);
            EXPECT_EQ(h.ImageDataSize, 20481u);
            EXPECT_EQ(h.SegCount, 3u);
        } else if (name == "idname") {
            CDIDNAME d;
            memcpy(&d, native.data(), sizeof d);
            EXPECT_EQ(d.IDLength, 2);
            EXPECT_EQ(d.ClassLength, 3);
            EXPECT_EQ(d.ExtraLength, 4);
        } else if (name == "document") {
            CDDOCUMENT d;
            memcpy(&d, native.data(), sizeof d);
            EXPECT_EQ(d.Words[0], 1);
            EXPECT_EQ(d.Words[1], 0x80);
            EXPECT_EQ(d.Words[5], 1);
        }
    }
}

// The shared structures are as large as the table says the native fixed
// part of their signatures is.
TEST(RecordCodec, NativeStructuresHaveTheTableSizes) {
    struct Case {
        WORD signature;
        size_t size;
    } cases[] = {
        {SIG_CD_PARAGRAPH, sizeof(CDPARAGRAPH)},
        {SIG_CD_PABDEFINITION, sizeof(CDPABDEFINITION)},
        {SIG_CD_PABREFERENCE, sizeof(CDPABREFERENCE)},
        {SIG_CD_TEXT, sizeof(CDTEXT)},
        {SIG_CD_FONTTABLE, sizeof(CDFONTTABLE)},
        {SIG_CD_GRAPHIC, sizeof(CDGRAPHIC)},
        {SIG_CD_TABLEBEGIN, sizeof(CDTABLEBEGIN)},
        {SIG_CD_TABLECELL, sizeof(CDTABLECELL)},
        {SIG_CD_TABLEEND, sizeof(CDTABLEEND)},
        {SIG_CD_NESTEDTABLEBEGIN, sizeof(CDTABLEBEGIN)},
        {SIG_CD_NESTEDTABLECELL, sizeof(CDTABLECELL)},
        {SIG_CD_NESTEDTABLEEND, sizeof(CDTABLEEND)},
        {SIG_CD_BEGIN, sizeof(CDBEGINRECORD)},
        {SIG_CD_END, sizeof(CDENDRECORD)},
        {SIG_CD_TIMERINFO, sizeof(CDTIMERINFO)},
        {SIG_CD_POSITIONING, sizeof(CDPOSITIONING)},
        {SIG_CD_BOXSIZE, sizeof(CDBOXSIZE)},
        {SIG_CD_HOTSPOTBEGIN, sizeof(CDHOTSPOTBEGIN)},
        {SIG_CD_V4HOTSPOTBEGIN, sizeof(CDHOTSPOTBEGIN)},
        {SIG_CD_ANCHOR, sizeof(CDANCHOR)},
        {SIG_CD_PRETABLEBEGIN, sizeof(CDPRETABLEBEGIN)},
        {SIG_CD_LINKDATA, sizeof(CDLINKDATA)},
        {0xFF5A, sizeof(CDLINKDATA)},
        {0xFF5B, sizeof(CDLINKDATA)},
        {0xFF71, sizeof(CDLINKDATA)},
        {0xFF78, sizeof(CDLINKDATA)},
        {SIG_CD_DOCUMENT, sizeof(CDDOCUMENT)},
        {SIG_CD_HEADER, sizeof(CDHEADER)},
        {SIG_CD_FIELD, sizeof(CDFIELD)},
        {SIG_CD_IDNAME, sizeof(CDIDNAME)},
        {SIG_CD_TABLECELL_IDNAME, sizeof(CDIDNAME)},
        {SIG_CD_IMAGEHEADER, sizeof(CDIMAGEHEADER)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // The fallback of 0 equals no structure's size, so a signature missing from the codec's
        // table fails here.
        EXPECT_EQ(codec::NonCanonicalLength(c.signature, 0), c.size);
    }
    // The paragraph definition as the library keeps it: the definition, six
    // words and two doublewords, which the codec converts as its tail.
    EXPECT_EQ(sizeof(CDPABDEFINITION) + 6 * 2 + 2 * 4, sizeof(_CDPABDEFEXT));
}

// A record overlapping the result would be overwritten as it is read.
TEST(RecordCodec, RefusesAResultOverTheRecord) {
    Bytes buffer(200, 0);
    const CdFixture* graphic = nullptr;
    for (size_t i = 0; i < kCdFixtureCount; ++i)
        if (std::string(kCdFixtures[i].name) == "graphic_long") graphic = &kCdFixtures[i];
    ASSERT_NE(graphic, nullptr);
    memcpy(buffer.data() + 4, graphic->canonical, graphic->canonicalLength);
    char* base = reinterpret_cast<char*>(buffer.data());
    DWORD length = graphic->canonicalLength;
    // The result area covers bytes 0 to 99 and the record starts at 4, so the result begins before
    // the record and runs over it.
    EXPECT_EQ(codec::ConvertFromCanonicalData(base + 4, 0x99, &length, base, 100), ERR_BAD_PARAMETER);
    // Here the result begins inside the record, at byte 8. Checking only where the two areas start
    // would not be enough; their extents matter.
    EXPECT_EQ(codec::ConvertToCanonicalData(base + 4, 0x99, &length, base + 8, 100), ERR_BAD_PARAMETER);
    EXPECT_EQ(length, graphic->canonicalLength);
    // Bytes 100 to 199 lie past the record and end exactly at the end of the buffer, so sharing
    // one allocation is no reason to refuse.
    EXPECT_EQ(codec::ConvertFromCanonicalData(base + 4, 0x99, &length, base + 100, 100), NOERROR);
    EXPECT_EQ(length, graphic->nativeLength);
}

// A long-header record shorter than its native fixed part cannot be
// converted. Read from disk it has its canonical header (length at byte 2)
// and passes through both ways; made in native form it has its native
// header (length at byte 4), which written unchanged would read back as
// 20 << 16 bytes: refused. Unknown signatures pass through as they are.
TEST(RecordCodec, ShortLongRecordWithItsNativeHeaderIsRefused) {
    Bytes canonical(20, 0x5A);
    canonical[0] = 0x99;
    canonical[1] = 0x00;
    canonical[2] = 20;
    canonical[3] = canonical[4] = canonical[5] = 0;
    Bytes native(20, 0x5A);
    // Bytes 2 and 3 are the padding that aligns the native length to byte 4. Read as a canonical
    // header, bytes 2 to 5 are 0, 0, 20, 0, which is 1310720.
    native[0] = 0x99;
    native[1] = native[2] = native[3] = 0;
    native[4] = 20;
    native[5] = native[6] = native[7] = 0;
    // The same bytes under a signature the codec does not know, so only the lookup can explain the
    // different outcome.
    Bytes unknown = native;
    unknown[0] = 0x12;

    DWORD length = 0;
    EXPECT_EQ(FromCanonical(canonical, 0x99, &length), canonical);
    EXPECT_EQ(ToCanonical(canonical, 0x99, &length), canonical);
    EXPECT_EQ(ToCanonical(unknown, 0x12, &length), unknown);
    length = 20;
    EXPECT_EQ(codec::CanonicalRecordLength(reinterpret_cast<const char*>(canonical.data()), 0x99, &length), NOERROR);
    EXPECT_EQ(length, 20u);

    struct Case {
        const char* what;
        // The second record has only 4 bytes, fewer than the 6 of a canonical long header, so its
        // length field is cut off.
        Bytes record;
    } refused[] = {{"native header", native}, {"shorter than any long header", Bytes{0x99, 0x00, 4, 0}}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Bytes out(codec::kCodecBufferSize);
        const char* record = reinterpret_cast<const char*>(c.record.data());
        length = static_cast<DWORD>(c.record.size());
        EXPECT_EQ(codec::ConvertToCanonicalData(record, 0x99, &length, reinterpret_cast<char*>(out.data()), out.size()),
                  ERR_CD_BAD_LENGTH);
        EXPECT_EQ(length, c.record.size());
        // Measuring must refuse the same records as converting; otherwise a caller could reserve
        // space for a record that cannot then be written.
        EXPECT_EQ(codec::CanonicalRecordLength(record, 0x99, &length), ERR_CD_BAD_LENGTH);
        EXPECT_EQ(length, c.record.size());
    }
}

// The item's methods: one result buffer, reused by every conversion.
class ItemCodecTest : public ::testing::Test {
protected:
    // Declared before the item because members are initialized in order and the item is given the
    // session's address. Each test gets a fresh pair.
    LSXLsiSession session_;
    TarvoRTItem* item_ = new TarvoRTItem(&session_);  // the session deletes it
};

TEST_F(ItemCodecTest, ConvertsIntoItsOwnBuffer) {
    for (size_t i = 0; i < kCdFixtureCount; ++i) {
        const CdFixture& f = kCdFixtures[i];
        SCOPED_TRACE(f.name);
        DWORD length = f.canonicalLength;
        char* native =
            item_->ConvertFromCanonicalData(reinterpret_cast<const char*>(f.canonical), f.signature, &length);
        ASSERT_NE(native, nullptr);
        // An ASSERT, because this length bounds the memcmp below.
        ASSERT_EQ(length, f.nativeLength);
        EXPECT_EQ(memcmp(native, f.native, length), 0);
        // Converting the result itself back: it is read before it is replaced.
        char* canonical = item_->ConvertToCanonicalData(native, f.signature, &length);
        // The same address shows that the second call reused the buffer. The native bytes are gone
        // by now, so a caller that needs a result beyond the next conversion must copy it.
        ASSERT_EQ(canonical, native);
        ASSERT_EQ(length, f.canonicalLength);
        EXPECT_EQ(memcmp(canonical, f.canonical, length), 0);
    }
    EXPECT_EQ(item_->CanonicalLength(0xFF82, 90), 70);
    EXPECT_EQ(item_->NonCanonicalLength(0xFF82, 90), 72);
    EXPECT_EQ(item_->NonCanonicalLength(0x1234, 90), 90);
}

// The item's methods have no status to return: they report failure with a null pointer and, as in
// the codec, leave the length as it was.
TEST_F(ItemCodecTest, RefusesMissingLengthAndOverlongRecords) {
    Bytes record(codec::kMaxRecordLength + 1, 0);
    record[0] = 0x85;
    record[1] = 0xFF;
    const char* data = reinterpret_cast<const char*>(record.data());
    EXPECT_EQ(item_->ConvertFromCanonicalData(data, 0xFF85, nullptr), nullptr);
    EXPECT_EQ(item_->ConvertToCanonicalData(data, 0xFF85, nullptr), nullptr);
    DWORD length = codec::kMaxRecordLength + 1;
    EXPECT_EQ(item_->ConvertFromCanonicalData(data, 0xFF85, &length), nullptr);
    EXPECT_EQ(item_->ConvertToCanonicalData(data, 0xFF85, &length), nullptr);
    EXPECT_EQ(length, codec::kMaxRecordLength + 1);
    length = codec::kMaxRecordLength;
    // The longest allowed record must still convert, which also shows that the earlier refusals
    // did not leave the item unusable.
    EXPECT_NE(item_->ConvertFromCanonicalData(data, 0xFF85, &length), nullptr);
}

}  // namespace
