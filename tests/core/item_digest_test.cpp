#include "core/item_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/note_fixture.h"

namespace {

// One stored value: its type word and the bytes after it.
struct Value {
    WORD type;
    std::vector<BYTE> bytes;
};

std::vector<BYTE> Repeated(BYTE byte, size_t count) { return std::vector<BYTE>(count, byte); }

struct DigestCase {
    const char* label;
    std::vector<Value> values;  // of the item "Body", in order
    WORD length_width;
    WORD sum_width;
    const char* digest;
};

// Expected digits worked out by hand: the type word counts as two bytes of
// the value (0x0500 is stored 00 05, 0x0001 as 01 00).
const DigestCase kCases[] = {
    // Length 4, bytes 0+5+65+66, weighted 5*1 + 65*2 + 66*3.
    {"one text value", {{TYPE_TEXT, {'A', 'B'}}}, 4, 3, "0004136333"},
    // The second value adds its length and bytes but no weighted sum.
    {"two values", {{TYPE_TEXT, {'A', 'B'}}, {TYPE_TEXT, {'C'}}}, 4, 3, "0007208333"},
    {"lengths only", {{TYPE_TEXT, {'A', 'B'}}}, 4, 0, "0004"},
    {"sums only", {{TYPE_TEXT, {'A', 'B'}}}, 0, 3, "136333"},
    // Weights run 0..127 and start again at index 128.
    {"weights wrap at 128", {{TYPE_COMPOSITE, Repeated(1, 128)}}, 3, 4, "1300129" "8128"},
    // A total of 123456 in four digits keeps the rightmost ones.
    {"rightmost digits", {{TYPE_COMPOSITE, Repeated(0, 123454)}}, 4, 2, "3456" "01" "00"},
    // Weighted sum 2,266,607,280: past 2^31.
    {"weighted sum past 2^31", {{TYPE_COMPOSITE, Repeated(0xFF, 140000)}}, 6, 10,
     "140002" "0035700001" "2266607280"},
    // Byte sum 2,295,000,001 past 2^31; the weighted sum 145,732,010,400
    // wraps at 2^32 to 3,998,089,632.
    {"byte sum past 2^31", {{TYPE_COMPOSITE, Repeated(0xFF, 9000000)}}, 7, 10,
     "9000002" "2295000001" "3998089632"},
};

class ItemDigestTest : public NoteFixture {
protected:
    void Append(const Value& value) {
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, value.type, value.bytes.data(),
                                static_cast<DWORD>(value.bytes.size())),
                  NOERROR);
    }

    // The digest in a buffer of exactly the size it needs.
    std::string Digest(const char* name, WORD lengthWidth, WORD sumWidth, STATUS* status) {
        std::vector<char> text(lengthWidth + 2 * static_cast<size_t>(sumWidth) + 1, 'x');
        *status = CalculateCRC(note_, name, text.data(), lengthWidth, sumWidth);
        EXPECT_EQ(text.back(), '\0');
        return std::string(text.data());
    }
};

TEST_F(ItemDigestTest, DigestsOfStoredValues) {
    for (const DigestCase& c : kCases) {
        SCOPED_TRACE(c.label);
        NSFItemDelete(note_, "Body", 4);  // 546 the first time
        for (const Value& value : c.values) Append(value);
        STATUS status = 0xFFFF;
        EXPECT_EQ(Digest("Body", c.length_width, c.sum_width, &status), c.digest);
        EXPECT_EQ(status, NOERROR);
    }
}

TEST_F(ItemDigestTest, NoWidthsGiveAnEmptyTextWithoutLookingUp) {
    STATUS status = 0xFFFF;
    EXPECT_EQ(Digest("Missing", 0, 0, &status), "");
    EXPECT_EQ(status, NOERROR);
}

TEST_F(ItemDigestTest, FailedLookUpAnswersItsStatusAndZeros) {
    const char* const names[] = {"Missing", "", nullptr};
    const std::string longName(ITEM_NAME_MAX + 1, 'B');
    Append({TYPE_TEXT, {'A'}});
    for (const char* name : names) {
        STATUS status = 0xFFFF;
        EXPECT_EQ(Digest(name, 4, 3, &status), "0000000000");
        EXPECT_EQ(status, ERR_ITEM_NOT_FOUND);
    }
    STATUS status = 0xFFFF;
    EXPECT_EQ(Digest(longName.c_str(), 2, 1, &status), "0000");
    EXPECT_EQ(status, ERR_ITEM_NOT_FOUND);
}

TEST_F(ItemDigestTest, WidestFieldsFitTheirText) {
    Append({TYPE_TEXT, {'A', 'B'}});
    STATUS status = 0xFFFF;
    std::string digest = Digest("Body", 65535, 65535, &status);
    EXPECT_EQ(status, NOERROR);
    ASSERT_EQ(digest.size(), 3u * 65535u);
    EXPECT_EQ(digest.find_first_not_of('0'), 65535u - 1);
    EXPECT_EQ(digest.substr(65535 - 1, 1), "4");
    EXPECT_EQ(digest.substr(2 * 65535 - 3, 3), "136");
    EXPECT_EQ(digest.substr(3 * 65535 - 3, 3), "333");
    EXPECT_EQ(digest.find_first_not_of('0', 65535), 2u * 65535u - 3);
    EXPECT_EQ(digest.find_first_not_of('0', 2 * 65535), 3u * 65535u - 3);
}

}  // namespace
