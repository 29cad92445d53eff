// The builders' shared support: bounded record buffers, hex ids, link-data
// records (compared with the packing script's), twips and the status rule.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/status.h"
#include "generation/builder_status.h"
#include "generation/hex_ids.h"
#include "generation/link_data.h"
#include "generation/record_buffer.h"
#include "generation/twips.h"
#include "tests/support/table_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Looks a packed record up by name. An unknown name is reported with ADD_FAILURE because the fatal
// macros cannot be used in a function that returns a value; the empty result then fails the
// caller's comparison too.
Bytes Fixture(const char* name) {
    for (size_t i = 0; i < kTableRecordFixtureCount; ++i)
        if (strcmp(kTableRecordFixtures[i].name, name) == 0)
            return Bytes(kTableRecordFixtures[i].bytes, kTableRecordFixtures[i].bytes + kTableRecordFixtures[i].length);
    ADD_FAILURE() << "no record " << name;
    return {};
}

TEST(RecordBuffer, PadsOddLengthsAndWritesTheHeader) {
    BYTE data[16];
    // The fill shows which bytes were really written, both the zeroed fixed part and the end of
    // the record.
    memset(data, 0xEE, sizeof data);
    record_buffer buffer;
    RecordBufferInit(&buffer, data, sizeof data);
    // A fixed part of 8 bytes and 3 appended ones make 11, padded to 12. The length in the header
    // counts the header, the data and the padding, and is stored low byte first.
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    ASSERT_EQ(RecordBufferAppend(&buffer, "abc", 3), 0);
    ASSERT_EQ(RecordBufferFinish(&buffer), 0);
    EXPECT_EQ(Bytes(data, data + buffer.length),
              (Bytes{0x85, 0xFF, 12, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0}));
    EXPECT_EQ(data[12], 0xEE);

    RecordBufferInit(&buffer, data, sizeof data);
    ASSERT_EQ(RecordBufferStart(&buffer, 0xA3, RECORD_HEADER_BYTE, 14), 0);
    ASSERT_EQ(RecordBufferFinish(&buffer), 0);
    EXPECT_EQ(data[0], 0xA3);
    EXPECT_EQ(data[1], 14);

    // A new start needs no new init and writes from the beginning of the buffer again. Nine bytes
    // are padded to 10, and with the long header that length stands at offset 4, after two zero
    // bytes.
    ASSERT_EQ(RecordBufferStart(&buffer, 0x99, RECORD_HEADER_LONG, 9), 0);
    ASSERT_EQ(RecordBufferFinish(&buffer), 0);
    EXPECT_EQ(Bytes(data, data + 10), (Bytes{0x99, 0, 0, 0, 10, 0, 0, 0, 0, 0}));
}

TEST(RecordBuffer, RefusesWhatPassesTheBufferOrTheLongestRecord) {
    BYTE data[10];
    memset(data, 0xEE, sizeof data);
    record_buffer buffer;
    RecordBufferInit(&buffer, data, sizeof data);
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    // 8 + 3 passes the 10 bytes of the buffer. The append is refused as a whole, not cut to the
    // two bytes that would fit.
    EXPECT_EQ(RecordBufferAppend(&buffer, "abc", 3), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(data[8], 0xEE);  // nothing written
    // The first failure stays, whatever comes after.
    EXPECT_EQ(RecordBufferAppend(&buffer, "a", 1), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RecordBufferFinish(&buffer), STATUS_BAD_ARGUMENT);

    // A 9-byte record in 9 bytes has no room for its padding byte.
    RecordBufferInit(&buffer, data, 9);
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    ASSERT_EQ(RecordBufferAppend(&buffer, "a", 1), 0);
    EXPECT_EQ(RecordBufferFinish(&buffer), STATUS_BAD_ARGUMENT);
    // Byte 9 lies in the array but outside the 9 bytes given to the buffer, so the padding must
    // not reach it.
    EXPECT_EQ(data[9], 0xEE);

    // Lengths past 64,382 bytes, or 255 with a byte header.
    std::vector<BYTE> big(70000);
    // The buffer is larger than the longest record, so the refusals below come from the record
    // limit. 8 + 64374 is exactly 64382 and passes; one byte more does not.
    RecordBufferInit(&buffer, big.data(), static_cast<DWORD>(big.size()));
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    EXPECT_EQ(RecordBufferAppendZeros(&buffer, 64382 - 8), 0);
    EXPECT_EQ(RecordBufferAppendZeros(&buffer, 1), STATUS_BAD_ARGUMENT);
    // Starting a record clears the failure kept from the one before.
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    // In 32 bits, 8 + 0xFFFFFFFF would wrap to 7 and seem to fit.
    EXPECT_EQ(RecordBufferAppendZeros(&buffer, 0xFFFFFFFFu), STATUS_BAD_ARGUMENT);  // no wrap
    ASSERT_EQ(RecordBufferStart(&buffer, 0xA4, RECORD_HEADER_BYTE, 2), 0);
    // 2 + 254 is 256, one more than a length byte can hold. The append still succeeds, and the
    // finish refuses the record.
    ASSERT_EQ(RecordBufferAppendZeros(&buffer, 254), 0);
    EXPECT_EQ(RecordBufferFinish(&buffer), STATUS_BAD_ARGUMENT);
    // A word header takes four bytes, so a fixed part of three cannot hold it.
    EXPECT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 3), STATUS_BAD_ARGUMENT);

    // A null block is refused at the start of a record, whatever size is claimed for it.
    RecordBufferInit(&buffer, nullptr, 100);
    EXPECT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), STATUS_BAD_ARGUMENT);
    RecordBufferInit(&buffer, data, sizeof data);
    ASSERT_EQ(RecordBufferStart(&buffer, 0xFF85, RECORD_HEADER_WORD, 8), 0);
    // The range is checked against the 8 bytes of the record, not the 10 of the buffer: 4 + 4
    // fits, 6 + 4 does not. The last offset would wrap to 1 if it were added in 32 bits.
    EXPECT_NE(RecordBufferAt(&buffer, 4, 4), nullptr);
    EXPECT_EQ(RecordBufferAt(&buffer, 6, 4), nullptr);
    EXPECT_EQ(RecordBufferAt(&buffer, 0xFFFFFFFFu, 2), nullptr);
}

TEST(HexIds, ReadTheDigitsIntoTheirWords) {
    struct Case {
        const char* text;
        hex_id_match match;
        int ok;
        DWORD first, second;
    };
    // The first eight digits go into the second word and the next eight into the first. An exact
    // match refuses a 17th character, a prefix match ignores it, and both need 16 digits.
    const Case cases[] = {
        {"0123456789ABCDEF", HEX_ID_EXACT, 1, 0x89ABCDEF, 0x01234567},
        {"0123456789abcdef", HEX_ID_EXACT, 1, 0x89ABCDEF, 0x01234567},
        {"0123456789ABCDEF0", HEX_ID_EXACT, 0, 0, 0},
        {"0123456789ABCDEF0", HEX_ID_PREFIX, 1, 0x89ABCDEF, 0x01234567},
        {"0123456789ABCDE", HEX_ID_PREFIX, 0, 0, 0},
        {"0123456789ABCDEG", HEX_ID_EXACT, 0, 0, 0},
        {"", HEX_ID_PREFIX, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as nonzero so that the zeros expected after a failure must come from the parser.
        DWORD id[2] = {7, 7};
        EXPECT_EQ(ParseReplicaIdHex(c.text, strlen(c.text), c.match, id), c.ok);
        EXPECT_EQ(id[0], c.first);
        EXPECT_EQ(id[1], c.second);
    }
    // A short value in a heap block of its own size is never read past.
    const std::string digits = "01234567";
    // Holds just the eight digits with no zero after them, so the parser has to go by the length
    // it is given.
    std::vector<char> shortValue(digits.begin(), digits.end());
    DWORD id[2] = {7, 7};
    EXPECT_EQ(ParseReplicaIdHex(shortValue.data(), shortValue.size(), HEX_ID_PREFIX, id), 0);
    EXPECT_EQ(ParseReplicaIdHex(nullptr, 16, HEX_ID_PREFIX, id), 0);

    DWORD unid[4];
    const char* text = "00112233445566778899AABBCCDDEEFF";
    // Each half of 16 digits is read like a replica id, high word first, so the text fills the
    // words in the order 1, 0, 3, 2. Formatting must undo exactly that.
    ASSERT_EQ(ParseUnidHex(text, 32, HEX_ID_EXACT, unid), 1);
    EXPECT_EQ(unid[0], 0x44556677u);
    EXPECT_EQ(unid[1], 0x00112233u);
    EXPECT_EQ(unid[2], 0xCCDDEEFFu);
    EXPECT_EQ(unid[3], 0x8899AABBu);
    char back[33];
    FormatUnidHex(unid, back);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(ParseUnidHex(text, 31, HEX_ID_PREFIX, unid), 0);
    // The OR is zero only if all four words were cleared, although they held a valid id before.
    EXPECT_EQ(unid[0] | unid[1] | unid[2] | unid[3], 0u);
    DWORD replica[2] = {0x89ABCDEF, 0x01234567};
    char replicaText[17];
    FormatReplicaIdHex(replica, replicaText);
    EXPECT_STREQ(replicaText, "0123456789ABCDEF");
}

TEST(LinkData, BuildsTheScriptsRecords) {
    BYTE data[128];
    record_buffer buffer;
    RecordBufferInit(&buffer, data, sizeof data);
    DWORD replica[2];
    ASSERT_EQ(ParseReplicaIdHex("0123456789ABCDEF", 16, HEX_ID_EXACT, replica), 1);
    // Each string is followed by its length, as the parts need not end in a zero. The replica id
    // is optional and null in the next record.
    link_data_parts image = {SIG_CD_BORDERIMAGELINK, 0x0C, 3, 19, "sv", 2, "a.gi", 4, "pic.gif", 7, 1, replica};
    ASSERT_EQ(BuildLinkDataRecord(&image, &buffer), 0);
    EXPECT_EQ(Bytes(data, data + buffer.length), Fixture("link_border_image"));

    // Built into the same buffer, where it replaces the first record; the comparison runs only up
    // to the new length.
    link_data_parts storage = {SIG_CD_BACKGROUNDLINK, 0, 6, 8, nullptr, 0, "a/b.gi", 6, "x.gi", 4, 0, nullptr};
    ASSERT_EQ(BuildLinkDataRecord(&storage, &buffer), 0);
    EXPECT_EQ(Bytes(data, data + buffer.length), Fixture("link_background_storage"));

    // A name that does not fit the buffer is refused.
    std::string name(200, 'n');
    link_data_parts tooLong = {SIG_CD_LINKDATA, 0, 3, 19, nullptr, 0, nullptr, 0, name.c_str(), name.size(), 1, nullptr};
    EXPECT_EQ(BuildLinkDataRecord(&tooLong, &buffer), STATUS_BAD_ARGUMENT);
    // A null string with a length of 5 is refused, while null with length 0 is accepted above.
    link_data_parts missing = {SIG_CD_LINKDATA, 0, 3, 19, nullptr, 5, nullptr, 0, nullptr, 0, 1, nullptr};
    EXPECT_EQ(BuildLinkDataRecord(&missing, &buffer), STATUS_BAD_ARGUMENT);
}

TEST(Twips, TruncateTowardZeroAndClampToTheField) {
    // An inch has 1440 twips. 0.0006 inch is 0.864 and becomes 0 from either side, and -1.0009
    // inch is -1441.296 and becomes -1441, where rounding down would give -1442.
    EXPECT_EQ(InchesToTwipsWord(0.5), 720);
    EXPECT_EQ(InchesToTwipsWord(0.0006), 0);
    EXPECT_EQ(InchesToTwipsShort(-0.0006), 0);
    EXPECT_EQ(InchesToTwipsShort(-1.0009), -1441);
    EXPECT_EQ(InchesToTwipsWord(-1), 0);
    // 46 inches are 66240 twips, more than a WORD holds, so the result stays at 65535 instead of
    // wrapping to 704.
    EXPECT_EQ(InchesToTwipsWord(46), 65535);
    EXPECT_EQ(InchesToTwipsWord(std::numeric_limits<double>::infinity()), 65535);
    EXPECT_EQ(InchesToTwipsShort(-std::numeric_limits<double>::infinity()), -32768);
    // NaN compares false with both bounds, so clamping alone would not catch it.
    EXPECT_EQ(InchesToTwipsWord(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(InchesToTwipsLong(1e300), 2147483647);
    EXPECT_EQ(InchesToTwipsDword(3e6), 4294967295u);
    // One inch is 1440 twips, raised here to the lower bound of 2000.
    EXPECT_EQ(InchesToTwipsClamped(1, 2000, 3000), 2000);
}

TEST(BuilderStatus, KeepsTheFirstFailure) {
    builder_status result = {};
    EXPECT_EQ(BuilderNote(&result, 0), 0);
    EXPECT_EQ(BuilderNote(&result, STATUS_STRUCTURE_ERROR), STATUS_STRUCTURE_ERROR);
    // The return value is the status just passed in, not the one kept, so a later success still
    // returns 0. Only result.first remembers the failure, and the out-of-memory status after it
    // does not replace it.
    EXPECT_EQ(BuilderNote(&result, 0), 0);
    EXPECT_EQ(BuilderNote(&result, STATUS_OUT_OF_MEMORY), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(result.first, STATUS_STRUCTURE_ERROR);
}

}  // namespace
