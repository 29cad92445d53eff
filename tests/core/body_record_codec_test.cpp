// Whole-list conversion agrees with the record codec on every fixture, in
// both directions, whether it copies a record or converts it.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/body_record_codec.h"
#include "core/record_codec.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/cd_fixtures.h"

namespace {

WORD SignatureOf(const unsigned char* record) {
    return record[1] == 0xFF || record[1] == 0x00 ? static_cast<WORD>(record[0] | (record[1] << 8)) : record[0];
}

TEST(RecordConversionTest, MatchesTheFixturesBothWays) {
    record_conversion reading, writing;
    std::vector<BYTE> out(70000);
    // The second pass uses the kinds the first learned and learns the moves
    // of the kinds that convert; the third replays those moves.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < kCdFixtureCount; ++i) {
            const CdFixture& f = kCdFixtures[i];
            SCOPED_TRACE(f.name);
            WORD signature = SignatureOf(f.canonical);
            DWORD length = f.canonicalLength;
            ASSERT_EQ(reading.FromCanonical(f.canonical, signature, &length, out.data(), 65406), 0);
            ASSERT_EQ(length, f.nativeLength);
            EXPECT_EQ(memcmp(out.data(), f.native, length), 0);
            length = f.nativeLength;
            ASSERT_EQ(writing.ToCanonical(f.native, signature, &length, out.data(), 65406), 0);
            ASSERT_EQ(length, f.canonicalLength);
            EXPECT_EQ(memcmp(out.data(), f.canonical, length), 0);
        }
    }
}

TEST(RecordConversionTest, CopiedKindsAndConvertedKinds) {
    record_conversion reading;
    cdbytes::Bytes text = cdbytes::Text("abc");
    cdbytes::Bytes definition = cdbytes::PabDefinition(1);
    cdbytes::Bytes graphic = cdbytes::Graphic(1, 2);
    EXPECT_TRUE(reading.Identity(text.data(), 0xFF85, static_cast<DWORD>(text.size()), true));
    EXPECT_TRUE(reading.Identity(cdbytes::Paragraph().data(), 0x81, 2, true));
    EXPECT_FALSE(reading.Identity(definition.data(), 0xFF82, static_cast<DWORD>(definition.size()), true));
    EXPECT_FALSE(reading.Identity(graphic.data(), 0x99, static_cast<DWORD>(graphic.size()), true));
    // Too long for the codec: left to it to refuse.
    std::vector<BYTE> big(70000);
    DWORD length = 70000;
    EXPECT_NE(reading.FromCanonical(text.data(), 0xFF85, &length, big.data(), 70000), 0);
}

// A record whose header is not of its signature's form (a damaged record,
// or one read under another signature) is copied or converted as the codec
// does it, in both directions: the copied kinds are learned from a probe of
// the record's own form.
TEST(RecordConversionTest, HeadersOfAnotherFormAgreeWithTheCodec) {
    const struct {
        const char* what;
        WORD signature;
        std::vector<BYTE> record;
    } cases[] = {
        {"long header under a word signature, its length field not its own", 0xFFFE,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"long header under a word signature, its length its own", 0xFFFE,
         {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}},
        {"word header under a byte signature", 0x0085, {0x85, 0xFF, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04}},
        {"long header under a byte signature", 0x0085, {0x85, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool reading : {true, false}) {
            record_conversion list;
            std::vector<char> fromList(1024), fromCodec(1024);
            DWORD listLength = static_cast<DWORD>(c.record.size());
            DWORD codecLength = listLength;
            const STATUS listStatus =
                reading ? list.FromCanonical(c.record.data(), c.signature, &listLength,
                                             reinterpret_cast<BYTE*>(fromList.data()), 1024)
                        : list.ToCanonical(c.record.data(), c.signature, &listLength,
                                           reinterpret_cast<BYTE*>(fromList.data()), 1024);
            const char* in = reinterpret_cast<const char*>(c.record.data());
            const STATUS codecStatus =
                reading ? codec::ConvertFromCanonicalData(in, c.signature, &codecLength, fromCodec.data(), 1024)
                        : codec::ConvertToCanonicalData(in, c.signature, &codecLength, fromCodec.data(), 1024);
            EXPECT_EQ(listStatus, codecStatus) << (reading ? "reading" : "writing");
            if (listStatus != 0 || codecStatus != 0) continue;
            ASSERT_EQ(listLength, codecLength);
            EXPECT_EQ(memcmp(fromList.data(), fromCodec.data(), listLength), 0);
        }
    }
}

// Records that convert by moving bytes (a paragraph definition losing its
// padding, a cell, a record with a word tail) are converted by replaying the
// moves probes showed once the same kind, length and header came twice:
// records of other contents, lengths and headers, and kinds whose tail is
// laid out by their own fields, still come out as the codec makes them.
TEST(RecordConversionTest, ReplayedMovesAgreeWithTheCodec) {
    const struct {
        const char* what;
        WORD signature;
        std::vector<BYTE> header;
        DWORD length;
    } cases[] = {
        {"definition, fixed part only", 0xFF82, {0x82, 0xFF, 72, 0}, 72},
        {"definition with six words", 0xFF82, {0x82, 0xFF, 84, 0}, 84},
        {"definition with a doubleword and a half", 0xFF82, {0x82, 0xFF, 90, 0}, 90},
        {"definition with both doublewords", 0xFF82, {0x82, 0xFF, 92, 0}, 92},
        {"definition whose length word is not its own", 0xFF82, {0x82, 0xFF, 0x10, 0}, 90},
        {"definition longer than the moves are learned for", 0xFF82, {0x82, 0xFF, 0x2C, 0x01}, 300},
        {"cell", 0x00A4, {0xA4, 20}, 20},
        {"record with a word tail", 0x00A6, {0xA6, 0x00, 0, 0, 60, 0, 0, 0}, 60},
        {"link data, laid out by its own fields", 0xFF5A, {0x5A, 0xFF, 40, 0}, 40},
        {"shorter than its header", 0xFF82, {0x82, 0xFF, 3, 0}, 3},
    };
    DWORD seed = 12345;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool reading : {true, false}) {
            record_conversion list;
            for (int round = 0; round < 4; ++round) {
                std::vector<BYTE> record(c.length);
                for (DWORD i = 0; i < c.length; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    record[i] = static_cast<BYTE>(seed >> 16);
                }
                memcpy(record.data(), c.header.data(), std::min<size_t>(c.header.size(), c.length));
                std::vector<BYTE> fromList(1024), fromCodec(1024);
                DWORD listLength = c.length;
                DWORD codecLength = c.length;
                const STATUS listStatus =
                    reading ? list.FromCanonical(record.data(), c.signature, &listLength, fromList.data(), 1024)
                            : list.ToCanonical(record.data(), c.signature, &listLength, fromList.data(), 1024);
                const char* in = reinterpret_cast<const char*>(record.data());
                char* out = reinterpret_cast<char*>(fromCodec.data());
                const STATUS codecStatus =
                    reading ? codec::ConvertFromCanonicalData(in, c.signature, &codecLength, out, 1024)
                            : codec::ConvertToCanonicalData(in, c.signature, &codecLength, out, 1024);
                EXPECT_EQ(listStatus, codecStatus) << (reading ? "reading" : "writing") << " round " << round;
                if (listStatus != 0 || codecStatus != 0) continue;
                ASSERT_EQ(listLength, codecLength);
                EXPECT_EQ(memcmp(fromList.data(), fromCodec.data(), listLength), 0)
                    << (reading ? "reading" : "writing") << " round " << round;
                // A result too small for the converted record is refused as
                // the codec refuses it.
                const DWORD small = codecLength - 1;
                listLength = codecLength = c.length;
                EXPECT_EQ(reading ? list.FromCanonical(record.data(), c.signature, &listLength, fromList.data(), small)
                                  : list.ToCanonical(record.data(), c.signature, &listLength, fromList.data(), small),
                          reading ? codec::ConvertFromCanonicalData(in, c.signature, &codecLength, out, small)
                                  : codec::ConvertToCanonicalData(in, c.signature, &codecLength, out, small));
            }
        }
    }
}

}  // namespace
