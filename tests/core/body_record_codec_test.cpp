// Whole-list conversion agrees with the record codec on every fixture, in
// both directions, whether it copies a record or converts it.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/body_record_codec.h"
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

}  // namespace
