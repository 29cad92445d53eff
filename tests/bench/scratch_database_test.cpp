// The benchmarks' scratch folders go with everything the benchmarks wrote
// in them, so that runs leave nothing behind in /tmp.
#include "bench/scratch_database.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// lstat looks at the link itself, so a link left behind counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

void Write(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fputs("bytes", file);
    std::fclose(file);
}

// What the benchmarks leave beside the database: pictures, a log, a folder
// of pages, and a link that must be removed, not followed.
void WriteWhatABenchmarkLeaves(const std::string& folder, const std::string& outside) {
    Write(folder + "/picture0.jpg");
    Write(folder + "/log.txt");
    ASSERT_EQ(mkdir((folder + "/pages").c_str(), 0700), 0);
    Write(folder + "/pages/page.htm");
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/pages/outside").c_str()), 0);
}

// RunThatLeavesFiles takes no arguments, so the test passes the outside folder in, and gets the
// run's folder back, through these globals.
std::string gRunFolder;
std::string gOutside;

// Answers 7 rather than 0, so that the test can tell a result that was passed through from a
// default; -1 means NOTES_DATA was not set.
int RunThatLeavesFiles() {
    const char* folder = std::getenv("NOTES_DATA");
    if (!folder) return -1;
    gRunFolder = folder;
    WriteWhatABenchmarkLeaves(gRunFolder, gOutside);
    return 7;
}

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, which needs a writable array.
        char outside[] = "/tmp/scratch_outside_XXXXXX";
        ASSERT_NE(mkdtemp(outside), nullptr);
        outside_ = outside;
        Write(outside_ + "/kept");
    }
    void TearDown() override {
        // rmdir takes only an empty folder, so the file goes first.
        std::remove((outside_ + "/kept").c_str());
        rmdir(outside_.c_str());
    }
    std::string outside_;
};

TEST_F(ScratchFolderTest, ClosingTheDatabaseRemovesTheFolderWithAllItHolds) {
    std::string folder;
    {
        ScratchDatabase scratch("scratch_database_test");
        ASSERT_TRUE(scratch.Open());
        // Copied here because scratch is gone when the path is checked after the block.
        folder = scratch.Directory();
        WriteWhatABenchmarkLeaves(folder, outside_);
    }
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(outside_ + "/kept"));
}

TEST_F(ScratchFolderTest, RunInScratchFolderRemovesItAndAnswersWhatTheRunAnswered) {
    gOutside = outside_;
    EXPECT_EQ(RunInScratchFolder("scratch_folder_test", RunThatLeavesFiles), 7);
    // With an empty path the next check would pass even if the run had never happened.
    ASSERT_FALSE(gRunFolder.empty());
    EXPECT_FALSE(Exists(gRunFolder));
    EXPECT_TRUE(Exists(outside_ + "/kept"));
}

TEST_F(ScratchFolderTest, RemoveTreeSaysWhetherAnythingIsLeft) {
    char folder[] = "/tmp/scratch_tree_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    WriteWhatABenchmarkLeaves(folder, outside_);
    EXPECT_TRUE(RemoveTree(folder));
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(RemoveTree(folder));  // nothing there: nothing left
    EXPECT_TRUE(Exists(outside_ + "/kept"));
}

}  // namespace
