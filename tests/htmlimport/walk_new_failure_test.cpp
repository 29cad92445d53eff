// The tree walk's specialists keep some of their work in standard
// containers. Here the program's operator new fails on demand during the
// walk: the import then fails with 263 and adds nothing, or succeeds with
// the same records, and never lets an exception out to its caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "htmlimport/parse_interface.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/failing_new.h"
#include "tests/support/import_check.h"

namespace {

html_parse_entries real_entries;
int walk_fails_at = 0;

// The walk with the n-th operator new inside it failing.
void FailingWalk(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth) {
    failingnew::fail_at = walk_fails_at;
    struct Disarm {
        ~Disarm() { failingnew::fail_at = 0; }
    } disarm;
    real_entries.walk(state, context, node, depth);
}

class WalkNewFailureTest : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        real_entries = html_parse_entry_points;
    }
    void TearDown() override {
        html_parse_entry_points = real_entries;
        EditFixture::TearDown();
    }

    std::vector<std::vector<BYTE>> Records() {
        std::vector<std::vector<BYTE>> out;
        for (const Record& record : Output()) out.push_back(record.bytes);
        return out;
    }

    const std::vector<cdbytes::Bytes> before_ = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("before")};
};

STATUS Append(TarvoRTChunk* chunk, const std::string& page) {
    return chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), const_cast<char*>(""));
}

TEST_F(WalkNewFailureTest, AFailedBlockFailsTheImportAndLeavesTheItem) {
    const std::string page =
        "<html><head><style>p { color: red } td.c { background-color: #eeeeee }</style></head><body>"
        "<p>one <b>two</b> <img src=\"pic.gif\" alt=\"A\" hspace=\"3\" width=\"5\" height=\"5\"></p>"
        "<table border=\"1\"><tr><td rowspan=\"2\" class=\"c\">a</td><td>b</td></tr><tr><td>c</td></tr></table>"
        "<ul><li>x<ol><li>y</li></ol></li></ul><p><a href=\"http://e.com/\">link</a> <a name=\"n\">n</a></p>"
        "<div style=\"position:absolute; top:5px; left:5px; width:20px; height:20px\">layer</div>"
        "</body></html>";
    StoreBody(before_, "Everything");
    ASSERT_EQ(Append(chunk_, page), NOERROR);
    const std::vector<std::vector<BYTE>> imported = Records();

    html_parse_entry_points.walk = FailingWalk;
    int failures = 0;
    for (walk_fails_at = 1;; ++walk_fails_at) {
        SCOPED_TRACE("failing new " + std::to_string(walk_fails_at));
        StoreBody(before_, "Everything");
        const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Body");
        failingnew::failed = false;
        STATUS status = 0xFFFF;
        EXPECT_NO_THROW(status = Append(chunk_, page));
        if (!failingnew::failed) {
            EXPECT_EQ(status, NOERROR);
            EXPECT_EQ(Records(), imported);
            break;
        }
        if (status == NOERROR) {
            // A block that was not needed: the same records.
            EXPECT_EQ(Records(), imported);
            continue;
        }
        ++failures;
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(importcheck::StoredRecords(note_, "Body"), stored);
        // The item is as it was: the same import then lands as without
        // the failure.
        html_parse_entry_points.walk = real_entries.walk;
        EXPECT_EQ(Append(chunk_, page), NOERROR);
        EXPECT_EQ(Records(), imported);
        html_parse_entry_points.walk = FailingWalk;
        if (walk_fails_at > 20000) FAIL() << "the walk never ran without a failure";
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
