/*
 * Runs GenerateResource, GenerateStorageLink and GeneratePassthruText and checks the records they
 * write. The table-driven tests call Prepare, run one builder on process_ and compare the whole
 * output with the stored fixture of the case's name. The other tests read single records by byte
 * offset, where a rule concerns one field, or check what a call leaves behind. A builder's status
 * and its records are checked separately, since a class it does not handle gives success with no
 * output. The last test ties the stored fixtures to the script that makes them.
 */
#include "generation/resource_builders.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"
#include "tests/support/builder_fixtures.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/script_output.h"
#include "tests/support/builder_records.h"

namespace {

using Bytes = std::vector<BYTE>;

std::vector<Bytes> Expected(const char* name) { return BuilderRecords(name); }

class ResourceBuildersTest : public GenerationFixture {
protected:
    // The loops call this before each case, so that every case starts from the same state and its
    // records can be compared from the first one on.
    void Prepare() override {
        NewAction();
        UseTextTemplate();
    }
    // Fixes the first two arguments at 3 and 19 and leaves every optional string null, so only the
    // name and the property text shape the output.
    STATUS Resource(const char* name, const char* properties) {
        return GenerateResource(3, 19, name, properties, 0, process_, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    }
    void ExpectOutput(const char* fixture) { ExpectRecords(Expected(fixture)); }
};

struct Case {
    const char* fixture;
    // The state is a parameter, not a capture: the loop reads process_ after Prepare has run, so a
    // case never holds a pointer taken before it.
    std::function<STATUS(ResourceBuildersTest*, chunk_process_state*)> run;
};

TEST_F(ResourceBuildersTest, WritesTheRecordSequences) {
    const std::vector<Case> cases = {
        {"resource_graphic",
         [](ResourceBuildersTest*, chunk_process_state* c) {
             return GenerateResource(3, 19, "logo.gif?open", "ImageType=jpeg ImageWidth=30 GraphicHeight=40 "
                                     "AltText=Logo ReplicaID=0123456789ABCDEF",
                                     0, c, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"resource_graphic_arguments",
         [](ResourceBuildersTest*, chunk_process_state* c) {
             // The alternate text comes both as a property and as an argument, and the fixture
             // settles which one is written. The replica id has 4 digits, fewer than the 16 an id
             // needs.
             return GenerateResource(3, 19, "pic.gif", "AltText=Ignored Caption=Cap CaptionPosition=Center "
                                     "CaptionFont='Bold Red' FilePath=dir ReplicaID=0123 ImageHTMLID='i1'",
                                     0, c, 64, 32, "Alt", "left", "4", "5", "2");
         }},
        {"resource_background_storage",
         [](ResourceBuildersTest*, chunk_process_state* c) {
             return GenerateResource(3, 19, "bg.gif", "BackgroundStorage=Yes FilePath=files Repeat=repeat_h", 1, c,
                                     0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"storage_link",
         [](ResourceBuildersTest*, chunk_process_state* c) {
             return GenerateStorageLink(2, "http://h/a.gif", "LoadType=Deferred ImageWidth=20 ImageHeight=30 "
                                        "AltText=A WrapText=WRAP_FLOAT_RIGHT ImageHTMLName='n1'", c);
         }},
        {"passthru_closed",
         [](ResourceBuildersTest*, chunk_process_state* c) { return GeneratePassthruText("<b>x</b>", 0, c); }},
        {"passthru_open",
         [](ResourceBuildersTest*, chunk_process_state* c) {
             // The flag has to be set here, after the loop's Prepare and before the call. The
             // length 3 takes in just "<i>" of the six characters, while the closed case passes 0
             // for its length.
             c->sink.in_passthru = 1;
             return GeneratePassthruText("<i>xyz", 3, c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        // EXPECT, not ASSERT, lets the later cases run after one fails; the trace names the
        // fixture that did.
        EXPECT_EQ(c.run(this, process_), NOERROR);
        ExpectOutput(c.fixture);
    }
}

TEST_F(ResourceBuildersTest, EveryWrapAndAlignmentRow) {
    struct Row {
        const char* fixture;
        const char* value;
    };
    // Each value has a fixture of its own. The spellings mix upper and lower case, as in
    // WRAP_FLOAT_LEFT and wrap_float_right, so a change to how values are matched shows up here.
    const Row rows[] = {
        {"resource_wrap_left", "left"},
        {"resource_wrap_wrap_float_left", "WRAP_FLOAT_LEFT"},
        {"resource_wrap_right", "right"},
        {"resource_wrap_wrap_float_right", "wrap_float_right"},
        {"resource_wrap_wrap_other", "WRAP_INLINE"},
        {"resource_wrap_align_top", "ALIGN_TOP"},
        {"resource_wrap_wrap_around", "WRAP_AROUND"},
        {"resource_wrap_top", "texttop"},
        {"resource_wrap_align_center", "ALIGN_CENTER"},
        {"resource_wrap_middle", "absmiddle"},
        {"resource_wrap_align_bottom", "ALIGN_BOTTOM"},
        {"resource_wrap_bottom", "baseline bottom"},
        {"resource_wrap_align_other", "ALIGN_BASELINE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        Prepare();
        // The property text is empty, so the wrap value can only come from the argument.
        EXPECT_EQ(GenerateResource(3, 19, "a.gif", "", 0, process_, 0, 0, nullptr, row.value, nullptr, nullptr,
                                   nullptr),
                  NOERROR);
        ExpectOutput(row.fixture);
    }
}

// The name is cut at its query by length: the caller's text, here on a
// read-only page, is never written.
TEST_F(ResourceBuildersTest, NameIsCutWithoutWritingTheCallersText) {
    // mprotect works on whole pages, so the text gets a page to itself and nothing else becomes
    // read-only with it.
    long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap(nullptr, static_cast<size_t>(pageSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    // The text must be copied in while the page is still writable; after mprotect this same strcpy
    // would fault.
    strcpy(static_cast<char*>(page), "a.gif?open!x");
    // Without the protection the call below would prove nothing, so a failure here ends the test.
    // With it, any write to the name stops the process at once.
    ASSERT_EQ(mprotect(page, static_cast<size_t>(pageSize), PROT_READ), 0);
    EXPECT_EQ(Resource(static_cast<const char*>(page), ""), NOERROR);
    EXPECT_STREQ(static_cast<const char*>(page), "a.gif?open!x");
    munmap(page, static_cast<size_t>(pageSize));
    // The link names "a.gif?open", the part before the last '!'.
    bool seen = false;
    for (const Bytes& record : Records())
        if (record[0] == 0xF6 && record[1] == 0xFF) {
            // The name's length is a little-endian word at byte 12. "a.gif" is 5 characters and
            // "?open" another 5, giving 10, and the name itself fills bytes 36 to 45.
            EXPECT_EQ(record[12] | record[13] << 8, 10);
            EXPECT_EQ(std::string(record.begin() + 36, record.begin() + 46), "a.gif?open");
            seen = true;
        }
    // The checks sit inside a condition, so without this flag the test would pass when no link
    // record was written at all.
    EXPECT_TRUE(seen);
}

// An image HTML value whose quote never closes stops at the end of the
// value.
TEST_F(ResourceBuildersTest, ImageHtmlValueStopsAtItsEnd) {
    ASSERT_EQ(Resource("a.gif", "ImageHTMLTitle='open ended"), NOERROR);
    bool seen = false;
    for (const Bytes& record : Records())
        if (record[0] == 0x7A && record[1] == 0xFF) {
            // The opening quote is not part of the value: "open ended" is 4 + 1 + 5 = 10
            // characters, held in bytes 26 to 35. A longer length would mean the scan ran past the
            // end of the property text.
            EXPECT_EQ(record[10] | record[11] << 8, 10);
            EXPECT_EQ(std::string(record.begin() + 26, record.begin() + 36), "open ended");
            seen = true;
        }
    EXPECT_TRUE(seen);
}

// A replica id of fewer than 16 digits leaves the id zero.
TEST_F(ResourceBuildersTest, ShortReplicaIdIsAbsent) {
    ASSERT_EQ(Resource("a.gif", "ReplicaID=0123"), NOERROR);
    for (const Bytes& record : Records()) {
        if (record[0] == 0xF6 && record[1] == 0xFF) {
            // The id is the 8 bytes from 28 up to the name at 36. All of them stay zero: the four
            // digits given are not stored as a partial id.
            EXPECT_EQ(Bytes(record.begin() + 28, record.begin() + 36), Bytes(8, 0));
        }
    }
}

TEST_F(ResourceBuildersTest, NothingForOtherClassesOrEmptyAltText) {
    // Class 18 instead of 19 is no error: the call returns NOERROR and writes nothing, so the next
    // call needs no new Prepare.
    EXPECT_EQ(GenerateResource(3, 18, "a.gif", "", 0, process_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Resource("a.gif", "AltText="), NOERROR);
    // An empty AltText counts as no text, so no record starting with CA FF may appear, not even
    // one of length zero.
    for (const Bytes& record : Records()) EXPECT_FALSE(record[0] == 0xCA && record[1] == 0xFF);
}

// The image copied in takes the operation's size for the copy only: the
// sink's preset lengths and the operation's properties are back after it.
TEST_F(ResourceBuildersTest, MakeInLineRestoresTheOperation) {
    EXPECT_EQ(Resource("a.gif", "MakeInLine=Yes ImageWidth=5"), NOERROR);
    EXPECT_EQ(sink()->preset_popup_length, 0);
    // GenerateSectionBegin takes its properties from this same session field, so a value left
    // behind would leak into whatever is built next.
    EXPECT_EQ(session_->internal->operation_properties, nullptr);
}

// A null state or a null text is answered with a status before it is used. The text case passes a
// length of 3 with a valid state, so the pointer alone is at fault.
TEST_F(ResourceBuildersTest, NullArguments) {
    EXPECT_EQ(GenerateResource(3, 19, "a", "", 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateStorageLink(2, "a", "", nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GeneratePassthruText(nullptr, 3, process_), STATUS_BAD_ARGUMENT);
}

// A failing record write returns its failure: for every allocation made to
// fail, a failure that fired is never reported as success.
TEST_F(ResourceBuildersTest, ReturnsTheFirstFailure) {
    // n picks the allocation that fails. If the call makes 7 allocations, runs 1 to 7 each lose
    // one, and run 8 fires nothing, must succeed and ends the loop.
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        // A failed run can leave part of its records behind, so each n starts from fresh state.
        Prepare();
        bool fired = false;
        STATUS status =
            WithFailingAllocation(n, [&] { return Resource("a.gif", "AltText=x Caption=c ImageHTMLID=i"); }, &fired);
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        EXPECT_NE(status, NOERROR);
    }
}

// The fixtures are the packing script's output, not edited by hand.
TEST(BuilderFixtures, AreTheScriptsOutput) {
    // Changing the script without the stored file, or the stored file without the script, fails
    // here; the two have to be updated together.
    ExpectStoredFileIsScriptOutput("tests/support/make_builder_fixtures.py", "tests/support/builder_fixtures.cpp");
}

}  // namespace
