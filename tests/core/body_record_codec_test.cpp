// Whole-list conversion agrees with the record codec on every fixture, in
// both directions, whether it copies a record or converts it.
#include <gtest/gtest.h>
#include <string.h>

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
    for (int pass = 0; pass < 2; ++pass) {  // the second pass uses what the first learned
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

}  // namespace
