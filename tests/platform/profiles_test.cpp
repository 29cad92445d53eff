// Profile documents of the stand-in: made by profile and user name, found
// and deleted without regard to case, one at a time.
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/profile_testing.h"
#include "platform/status.h"
#include "tests/support/scratch_dir.h"

namespace {

class ProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("profiles.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("profiles.nsf", &db_), NOERROR);
    }
    void TearDown() override {
        if (db_) NSFDbClose(db_);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
    }
    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
};

TEST_F(ProfilesTest, DeleteRemovesOnlyTheNamedProfile) {
    // Names that share a beginning, or that join to the same text.
    const struct {
        const char* profile;
        const char* user;
    } stored[] = {{"Settings", nullptr}, {"Set", nullptr}, {"Settings", "Anna"}, {"Settings_Anna", nullptr},
                  {"Sett", ""}};
    for (const auto& p : stored) {
        NOTEID id = 0;
        ASSERT_EQ(PlatformTestCreateProfile(db_, p.profile, p.user, &id), NOERROR) << p.profile;
        EXPECT_NE(id, 0u);
    }
    EXPECT_EQ(NSFProfileDelete(db_, "SETTINGS", 8, nullptr, 0), NOERROR);
    EXPECT_FALSE(PlatformTestProfileExists(db_, "Settings", nullptr));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Set", nullptr));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Sett", nullptr));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Settings", "Anna"));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Settings_Anna", nullptr));
    EXPECT_EQ(NSFProfileDelete(db_, "Settings", 8, "anna", 4), NOERROR);
    EXPECT_FALSE(PlatformTestProfileExists(db_, "Settings", "Anna"));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Settings_Anna", nullptr));
    // A length shorter than the text names the shorter profile.
    EXPECT_EQ(NSFProfileDelete(db_, "Settings", 3, nullptr, 0), NOERROR);
    EXPECT_FALSE(PlatformTestProfileExists(db_, "Set", nullptr));
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Sett", nullptr));
}

TEST_F(ProfilesTest, StatusWhenThereIsNone) {
    EXPECT_EQ(NSFProfileDelete(db_, "Missing", 7, nullptr, 0), ERR_NOTE_NOT_FOUND);
    ASSERT_EQ(PlatformTestCreateProfile(db_, "Once", nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSFProfileDelete(db_, "Once", 4, nullptr, 0), NOERROR);
    EXPECT_EQ(NSFProfileDelete(db_, "Once", 4, nullptr, 0), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(NSFProfileDelete(db_, "", 0, nullptr, 0), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(NSFProfileDelete(NULLHANDLE, "Once", 4, nullptr, 0), ERR_BAD_DB_HANDLE);
    EXPECT_EQ(PlatformTestCreateProfile(db_, "", nullptr, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(PlatformTestCreateProfile(db_, nullptr, nullptr, nullptr), ERR_BAD_PARAMETER);
    EXPECT_FALSE(PlatformTestProfileExists(NULLHANDLE, "Once", nullptr));
    // A profile is a document: deleting it by note id removes the profile.
    NOTEID id = 0;
    ASSERT_EQ(PlatformTestCreateProfile(db_, "Doc", "Bo", &id), NOERROR);
    EXPECT_EQ(NSFNoteDelete(db_, id, 0), NOERROR);
    EXPECT_FALSE(PlatformTestProfileExists(db_, "Doc", "Bo"));
}

}  // namespace
