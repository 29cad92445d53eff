// Size texts as pixels, and the image resource lookup with the size read
// from the resource's picture; the lookup closes every note it opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "htmlimport/import_context.h"
#include "htmlimport/pixel_sizes.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/import_element_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};

std::unique_ptr<html_import_context, ContextFree> NewContext() {
    std::unique_ptr<html_import_context, ContextFree> c(
        static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
    SetHtmlImportDefaults(c.get());
    return c;
}

TEST(CalculatedSizePixels, UnitsAndPlainNumbers) {
    auto c = NewContext();
    struct Case {
        const char* text;
        WORD zeroAllowed;  // allow_zero_size
        WORD want;
    } cases[] = {
        {"2in", 0, 192},
        {"72pt", 0, 96},
        {"1.5cm", 0, 56},  // 56.69 truncated
        {"25.4mm", 0, 96},
        {"40px", 0, 40},
        {"40.9px", 0, 40},
        {"2em", 0, 28},  // 2 x 0.15 x 1440 / 15 = 28.8
        {"2ex", 0, 28},  // an ex is a whole em
        {"120", 0, 120},
        {"100%", 0, 77},  // not ending in a digit: the default
        {"0", 0, 77},
        {"0", 1, 0},
        {"inherit", 0, 0},  // holds "in": 0 inches
        {"", 0, 77},
        {"x12", 0, 77},
        // The first unit found decides wherever it stands.
        {"3px in", 0, 288},
        // Values beyond 16 bits saturate instead of wrapping.
        {"70000", 0, 65535},
        {"70000px", 0, 65535},
        {"100in", 0, 9600},
        {"1000in", 0, 65535},
        {"99999999999999999999px", 0, 65535},
        {"-5pt", 0, 0},
        {"-5px", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c->allow_zero_size = k.zeroAllowed;
        EXPECT_EQ(CalculatedSizePixels(c.get(), k.text, 77), k.want);
    }
    EXPECT_EQ(CalculatedSizePixels(c.get(), nullptr, 77), 77);
}

// No import calls the two specialists; they take nothing and give 0.
TEST(ImportSpecialistsThatDoNothing, ReturnZero) {
    EXPECT_EQ(ImportHTMLStream(nullptr, nullptr, nullptr, 0), NOERROR);
    EXPECT_EQ(ImportHTMLTable(nullptr, nullptr, nullptr, 3), NOERROR);
}

class ImageResourceExistsTest : public ::testing::Test {
protected:
    void SetUp() override {
        notes_ = PlatformTestOpenNoteCount();
        ASSERT_EQ(NSFDbCreate("images.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("images.nsf", &db_), NOERROR);
        handles_ = LiveHandles();
    }
    void TearDown() override {
        EXPECT_EQ(PlatformTestOpenNoteCount(), notes_) << "a note left open";
        if (db_) NSFDbClose(db_);
    }

    void StoreResource(const char* name) { StoreImageResource(db_, name); }
    int LiveHandles() const { return LiveHandlesBesidesPool(session_); }

    LSXLsiSession session_;
    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    int notes_ = 0;
    int handles_ = 0;
};

TEST_F(ImageResourceExistsTest, FoundWithoutItsQueryAndTheNameRestored) {
    StoreResource("logo.gif");
    struct Case {
        const char* name;
        int want;
    } cases[] = {
        {"logo.gif", 1},
        {"logo.gif?OpenImageResource", 1},
        {"logo.gif!OpenImageResource", 1},
        {"logo.gif?a!b", 1},  // cut at the last '?' only
        {"other.gif", 0},
        {"other.gif?x", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string text = k.name;
        EXPECT_EQ(ImageResourceExists(&session_, db_, &text[0], nullptr, nullptr), k.want);
        EXPECT_EQ(text, k.name);
        EXPECT_EQ(std::strlen(text.c_str()), text.size());
    }
}

TEST_F(ImageResourceExistsTest, ReadsOnlyTheSizesThatAreZeroAndClosesTheNote) {
    StoreResource("logo.gif");
    char name[] = "logo.gif?OpenImageResource";
    WORD width = 0, height = 0;
    EXPECT_EQ(ImageResourceExists(&session_, db_, name, &width, &height), 1);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    EXPECT_STREQ(name, "logo.gif?OpenImageResource");
    width = 120;
    height = 0;
    EXPECT_EQ(ImageResourceExists(&session_, db_, name, &width, &height), 1);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 30);
    // One pointer alone reads nothing.
    width = 0;
    EXPECT_EQ(ImageResourceExists(&session_, db_, name, &width, nullptr), 1);
    EXPECT_EQ(width, 0);
    // The design note opened for the size is closed again.
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
    EXPECT_EQ(LiveHandles(), handles_);
}

}  // namespace
