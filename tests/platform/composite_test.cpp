/*
 * Feeds hand-built composite values to EnumCompositeBuffer and EnumCompositeFile and checks the
 * final status together with the records handed to the callback. Walk copies a byte vector into a
 * memory block of its own, runs the walk and frees the block; the context pointer carries the
 * results out, as a list for Collect and as a counter for StopAtSecond. The file tests write the
 * same kind of bytes into a scratch directory, so both entry points are held to one set of rules.
 */
#include "platform/composite.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/status.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Seen = std::vector<std::pair<WORD, DWORD>>;

STATUS Collect(char*, WORD type, DWORD length, void* context) {
    static_cast<Seen*>(context)->push_back({type, length});
    return NOERROR;
}

// The context counts the calls. Returning 1234 on the second one lets the test see that the
// callback's own status comes back from the walk.
STATUS StopAtSecond(char*, WORD, DWORD, void* context) {
    return ++*static_cast<int*>(context) == 2 ? 1234 : NOERROR;
}

// Runs a walk over the bytes held in a memory block of exactly their size.
STATUS Walk(const Bytes& value, ActionRoutinePtr action, void* context, DWORD extra = 0) {
    DHANDLE handle = NULLHANDLE;
    EXPECT_EQ(OSMemAlloc(0, value.size(), &handle), NOERROR);
    // data() of an empty vector may be null, which memcpy must not be given.
    if (!value.empty()) memcpy(OSLockObject(handle), value.data(), value.size());
    OSUnlockObject(handle);
    BLOCKID block = {handle, 0};
    // A non-zero extra states more bytes than the block holds.
    STATUS status = EnumCompositeBuffer(block, static_cast<DWORD>(value.size()) + extra, action, context);
    OSMemFree(handle);
    return status;
}

// Type word, an odd text record with its pad byte, a byte-header paragraph,
// a long-header graphic.
const Bytes kValue = {1, 0,
                      0x85, 0xFF, 9, 0, 1, 0, 0, 0, 'x', 0,
                      0x81, 2,
                      0x99, 0, 8, 0, 0, 0, 0xAA, 0xBB};

// In the text record the bytes 0x85 0xFF form the word 0xFF85, and its length 9 is the 4-byte
// header plus 5, without the pad byte. In the paragraph record the second byte is the length, so
// the type is 0x81 alone.
TEST(Composite, ReportsEachRecordClassified) {
    Seen seen;
    EXPECT_EQ(Walk(kValue, Collect, &seen), NOERROR);
    EXPECT_EQ(seen, (Seen{{0xFF85, 9}, {0x81, 2}, {0x99, 8}}));
}

TEST(Composite, NonZeroAnswerStopsTheWalk) {
    int calls = 0;
    EXPECT_EQ(Walk(kValue, StopAtSecond, &calls), 1234);
    EXPECT_EQ(calls, 2);
}

TEST(Composite, BadValuesStopWithAStatus) {
    struct Case {
        const char* name;
        Bytes value;
        STATUS status;
        // Records the callback must have had before the stop. In the first case 0x81 is whole,
        // then 3 bytes remain where a word header needs 4, so the count is 1.
        size_t records;
    } cases[] = {
        {"word header cut", {1, 0, 0x81, 2, 0x85, 0xFF, 8}, ERR_CD_TRUNCATED, 1},
        {"long header cut", {1, 0, 0x99, 0, 8, 0}, ERR_CD_TRUNCATED, 0},
        {"record past value", {1, 0, 0x85, 0xFF, 40, 0, 1, 0, 0, 0}, ERR_CD_TRUNCATED, 0},
        {"zero length", {1, 0, 0x85, 0xFF, 0, 0}, ERR_CD_BAD_LENGTH, 0},
        {"byte length 1", {1, 0, 0x81, 1}, ERR_CD_BAD_LENGTH, 0},
        {"long length below header", {1, 0, 0x99, 0, 4, 0, 0, 0}, ERR_CD_BAD_LENGTH, 0},
        {"not composite", {5, 0, 0x81, 2}, ERR_BAD_ITEM_TYPE, 0},
        {"no type word", {1}, ERR_CD_TRUNCATED, 0},
        {"type word only", {1, 0}, NOERROR, 0},
        {"one stray byte", {1, 0, 0x81, 2, 7}, NOERROR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        EXPECT_EQ(Walk(c.value, Collect, &seen), c.status);
        EXPECT_EQ(seen.size(), c.records);
    }
}

TEST(Composite, LengthBeyondTheBlockIsRefused) {
    Seen seen;
    // kValue has 22 bytes; a stated length of 32 must be refused before the first record is
    // reported.
    EXPECT_EQ(Walk(kValue, Collect, &seen, 10), ERR_CD_TRUNCATED);
    EXPECT_TRUE(seen.empty());
}

TEST(Composite, WalksACdFile) {
    ScratchDataDir dir;
    std::string path = dir.path() + "/walk.cd";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(kValue.data(), 1, kValue.size(), file);
    fclose(file);
    Seen seen;
    EXPECT_EQ(EnumCompositeFile(path.c_str(), Collect, &seen), NOERROR);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(EnumCompositeFile((dir.path() + "/missing.cd").c_str(), Collect, &seen),
              ERR_FILE_NOT_FOUND);
}

// A CD file is walked by the same rules as a value: damage stops the walk
// with a status after the records before it.
TEST(Composite, BadCdFilesStopWithAStatus) {
    ScratchDataDir dir;
    struct Case {
        const char* name;
        Bytes data;
        STATUS status;
        size_t records;
    } cases[] = {
        {"empty", {}, ERR_CD_TRUNCATED, 0},
        {"not a CD file", {2, 0, 0x81, 2}, ERR_BAD_ITEM_TYPE, 0},
        {"word header cut", {1, 0, 0x81, 2, 0x85, 0xFF, 8}, ERR_CD_TRUNCATED, 1},
        {"record past the end", {1, 0, 0x81, 2, 0x99, 0, 40, 0, 0, 0, 1, 2}, ERR_CD_TRUNCATED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path() + "/bad.cd";
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The skipped write leaves a file of no bytes, which lacks even the type word.
        if (!c.data.empty()) fwrite(c.data.data(), 1, c.data.size(), file);
        fclose(file);
        Seen seen;
        EXPECT_EQ(EnumCompositeFile(path.c_str(), Collect, &seen), c.status);
        EXPECT_EQ(seen.size(), c.records);
    }
}

}  // namespace
