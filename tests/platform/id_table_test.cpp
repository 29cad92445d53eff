// ID tables keep note ids sorted and unique in one memory handle, and walk
// them in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"

namespace {

// TRUE starts a walk at the lowest id and FALSE goes on from the last one given; the first FALSE
// answer ends the loop before its id is used. An empty table gives an empty vector.
std::vector<NOTEID> All(DHANDLE table) {
    std::vector<NOTEID> ids;
    NOTEID id;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) ids.push_back(id);
    return ids;
}

TEST(IdTableTest, IdsStaySortedAndUnique) {
    int handles = PlatformTestLiveHandleCount();
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &table), NOERROR);
    EXPECT_TRUE(All(table).empty());
    // Three ids come twice, so seven of the ten are new. The two with the top bit set sort last
    // only if ids are compared unsigned, and 0 is an id like the others.
    const NOTEID inserts[] = {40, 8, 0xFFFFFFFCUL, 8, 4, 40, 0x80000010UL, 12, 4, 0};
    std::set<NOTEID> expected;
    for (NOTEID id : inserts) {
        // 2 is neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check
        // below.
        BOOL inserted = 2;
        ASSERT_EQ(IDInsert(table, id, &inserted), NOERROR);
        EXPECT_EQ(inserted, expected.insert(id).second ? TRUE : FALSE) << id;
    }
    EXPECT_EQ(All(table), std::vector<NOTEID>(expected.begin(), expected.end()));
    // Many, in a scrambled order.
    for (NOTEID i = 0; i < 5000; ++i) {
        // 7919 and 5000 share no factor, so the remainder takes each value once: 5000 new ids from
        // 100000 to 119996 in steps of 4. For i = 1 it is 2919, which gives 111676.
        NOTEID id = (i * 7919u) % 5000u * 4u + 100000u;
        ASSERT_EQ(IDInsert(table, id, nullptr), NOERROR);
        expected.insert(id);
    }
    EXPECT_EQ(All(table), std::vector<NOTEID>(expected.begin(), expected.end()));
    EXPECT_EQ(OSMemFree(table), NOERROR);
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

TEST(IdTableTest, AWalkGoesOnAfterTheIdItGaveLast) {
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    for (NOTEID id : {10u, 20u, 30u}) ASSERT_EQ(IDInsert(table, id, nullptr), NOERROR);
    NOTEID id = 0;
    ASSERT_TRUE(IDScan(table, TRUE, &id));
    EXPECT_EQ(id, 10u);
    ASSERT_TRUE(IDScan(table, FALSE, &id));
    EXPECT_EQ(id, 20u);
    // Before the walk's place, and after it.
    ASSERT_EQ(IDInsert(table, 5, nullptr), NOERROR);
    ASSERT_EQ(IDInsert(table, 25, nullptr), NOERROR);
    // The table is now 5, 10, 20, 25, 30. A walk that kept an index of 2 would give 20 again; one
    // that goes on after the id 20 gives 25.
    ASSERT_TRUE(IDScan(table, FALSE, &id));
    EXPECT_EQ(id, 25u);
    ASSERT_TRUE(IDScan(table, FALSE, &id));
    EXPECT_EQ(id, 30u);
    EXPECT_FALSE(IDScan(table, FALSE, &id));
    EXPECT_FALSE(IDScan(table, FALSE, &id));
    ASSERT_TRUE(IDScan(table, TRUE, &id));
    EXPECT_EQ(id, 5u);
    EXPECT_FALSE(IDScan(table, TRUE, nullptr));
    OSMemFree(table);
}

TEST(IdTableTest, HandlesThatAreNoTableAreRefused) {
    EXPECT_EQ(IDCreateTable(4, nullptr), ERR_BAD_PARAMETER);
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    ASSERT_EQ(IDInsert(table, 8, nullptr), NOERROR);
    OSMemFree(table);
    NOTEID id = 0;
    BOOL inserted = 2;
    EXPECT_EQ(IDInsert(table, 4, &inserted), ERR_BAD_HANDLE);
    EXPECT_EQ(inserted, FALSE);
    EXPECT_FALSE(IDScan(table, TRUE, &id));

    // Plain blocks, one of them with a table's first word: not tables.
    for (DWORD size : {0u, 8u, 16u, 4096u}) {
        DHANDLE block = NULLHANDLE;
        ASSERT_EQ(OSMemAlloc(0, size, &block), NOERROR);
        if (size >= 16) {
            // The header needs 16 bytes, so the two smaller blocks go without it. Where the first
            // word matches, the refusal has to rest on more than that word.
            const DWORD header[4] = {0x49445442UL, 0xFFFFFFFFUL, 0xFFFFFFFFUL, 0};
            std::memcpy(OSLockObject(block), header, sizeof header);
            OSUnlockObject(block);
        }
        EXPECT_EQ(IDInsert(block, 4, nullptr), ERR_IDTABLE_BAD) << size;
        EXPECT_FALSE(IDScan(block, TRUE, &id)) << size;
        OSMemFree(block);
    }
}

TEST(IdTableTest, AFailedAllocationMakesNoTable) {
    int handles = PlatformTestLiveHandleCount();
    PlatformTestFailAllocation(1);
    // Starts non-null so that the check below sees the failed call clear it.
    DHANDLE table = 0x1234;
    EXPECT_EQ(IDCreateTable(4, &table), ERR_MEMORY);
    EXPECT_EQ(table, NULLHANDLE);
    PlatformTestResetFailures();
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

}  // namespace
