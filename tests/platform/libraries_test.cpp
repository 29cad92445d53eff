// Libraries loaded by name: the name as dlopen takes it or lib<name>.so in
// the data directory, module handles of their own range, and a library's
// own status texts through OSLoadString.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/libraries.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kFilterPath[] = DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so";

struct Block {
    char file_name[256];
    uint32_t word;
};
typedef uint16_t (*Entry)(void*, uint16_t, uint32_t, const char*, const char*);

TEST(Libraries, LoadsByPathAndByNameInTheDataDirectory) {
    ScratchDataDir dir;
    ASSERT_EQ(symlink(kFilterPath, dir.File("libMYFILTER.so").c_str()), 0);
    for (const char* name : {kFilterPath, "MYFILTER"}) {
        SCOPED_TRACE(name);
        HMODULE module = NULLHANDLE;
        OSLIBRARYENTRY entry = nullptr;
        ASSERT_EQ(OSLoadLibrary(name, 0, &module, &entry), NOERROR);
        EXPECT_GE(module, 0xF0000000UL);  // not a memory, database or note handle
        EXPECT_NE(entry, nullptr);
        EXPECT_EQ(OSFreeLibrary(module), NOERROR);
        EXPECT_EQ(OSFreeLibrary(module), ERR_BAD_MODULE);
    }
}

TEST(Libraries, FailuresGiveTheirStatuses) {
    ScratchDataDir dir;
    HMODULE module = 1;
    OSLIBRARYENTRY entry = reinterpret_cast<OSLIBRARYENTRY>(1);
    EXPECT_EQ(OSLoadLibrary("NoSuchFilter", 0, &module, &entry), ERR_LIBRARY_NOT_FOUND);
    EXPECT_EQ(module, NULLHANDLE);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(OSLoadLibrary("libz.so.1", 0, &module, &entry), ERR_LIBRARY_ENTRY_NOT_FOUND);
    EXPECT_EQ(OSLoadLibrary("", 0, &module, &entry), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSLoadLibrary(kFilterPath, 0, nullptr, &entry), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSFreeLibrary(NULLHANDLE), ERR_BAD_MODULE);
    char text[64];
    OSLoadString(NULLHANDLE, ERR_LIBRARY_NOT_FOUND, text, sizeof text);
    EXPECT_STREQ(text, "Library cannot be loaded");
}

TEST(Libraries, StatusTextsComeFromTheLoadedLibrary) {
    HMODULE module = NULLHANDLE;
    OSLIBRARYENTRY entry = nullptr;
    ASSERT_EQ(OSLoadLibrary(kFilterPath, 0, &module, &entry), NOERROR);
    Block block = {};
    ASSERT_EQ(reinterpret_cast<Entry>(entry)(&block, 3, module, "fail=1700;text=Filter says no", "in"), 1700);
    char text[64];
    EXPECT_EQ(OSLoadString(module, 1700, text, sizeof text), 14);
    EXPECT_STREQ(text, "Filter says no");
    EXPECT_EQ(OSLoadString(module, 1700, text, 7), 6);  // cut with its NUL
    EXPECT_STREQ(text, "Filter");
    // A status it has no text for, or another module: the stand-in's table.
    OSLoadString(module, 546, text, sizeof text);
    EXPECT_STREQ(text, "Note item not found");
    ASSERT_EQ(OSFreeLibrary(module), NOERROR);
    OSLoadString(module, 1700, text, sizeof text);
    EXPECT_STREQ(text, "Unknown status 0x06A4");
}

}  // namespace
