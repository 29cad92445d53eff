/*
 * Runs GenerateEventRecords, which writes an EVENT record followed by a BLOBPART holding the
 * script, and compares the output with stored fixtures, with the length limit and with forced
 * allocation failures. A test describes the two records in an event_record_pair, hands over the
 * script with its length, and reads the sink back through Records(). NewAction() has to come
 * before each further call in a test, because the records are judged as a whole.
 */
#include "generation/event_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "platform/testing.h"
#include "tests/support/hotspot_fixtures.h"
#include "tests/support/script_output.h"
#include "tests/support/sink_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

class EventRecordsTest : public SinkFixture {
protected:
    void SetUp() override {
        SinkFixture::SetUp();
        NewAction();
    }
    // The reset comes first so that a failure still armed by a test that ended early cannot hit
    // the base class's cleanup.
    void TearDown() override {
        PlatformTestResetFailures();
        SinkFixture::TearDown();
    }
    STATUS Write(WORD type, const std::string& script) {
        event_record_pair pair = {SIG_CD_EVENT, SIG_CD_BLOBPART, type, BLOBPART_MAXIMUM_FIELD};
        // A field's action length counts the script's NUL.
        return GenerateEventRecords(&pair, reinterpret_cast<const BYTE*>(script.c_str()),
                                    static_cast<DWORD>(script.size() + 1), sink());
    }
    // Output() is tested first, so Records() is not asked when there is no output.
    bool NothingWritten() { return Output() == nullptr || Records().empty(); }
};

TEST_F(EventRecordsTest, WritesTheFieldsEventPair) {
    struct Case {
        const char* fixture;
        WORD type;
        const char* script;
    };
    // With the NUL the scripts are 2 and 9 bytes long, which covers an even and an odd length.
    const Case cases[] = {{"event_field_click", 1, "x"}, {"event_field_keydown", 9, "alert(1)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        NewAction();
        EXPECT_EQ(Write(c.type, c.script), NOERROR);
        EXPECT_EQ(Records(), HotspotRecords(c.fixture));
    }
}

// The BLOBPART's 16-bit lengths never wrap: a script whose even length
// passes the longest record is refused before the EVENT is written.
TEST_F(EventRecordsTest, RefusesWhatWouldNotFitOneRecord) {
    const DWORD longest = SINK_MAX_RECORD_LENGTH - BLOBPART_FIXED_LENGTH;
    // Longer than the largest length passed below, so all the lengths stay inside the buffer. Cut
    // to 16 bits, 65537 would be 1 and look harmless.
    std::vector<BYTE> script(70000, 'a');
    event_record_pair pair = {SIG_CD_EVENT, SIG_CD_BLOBPART, 1, BLOBPART_MAXIMUM_HOTSPOT};
    struct Case {
        const char* what;
        const event_record_pair* pair;
        const BYTE* action;
        DWORD length;
    };
    const Case refused[] = {
        {"no pair", nullptr, script.data(), 4},
        {"no script", &pair, nullptr, 4},
        {"odd length past the record", &pair, script.data(), longest + 1},
        {"past the record", &pair, script.data(), longest + 2},
        {"past 16 bits", &pair, script.data(), 65537},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        NewAction();
        EXPECT_EQ(GenerateEventRecords(c.pair, c.action, c.length, sink()), STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(NothingWritten());
    }
    // The limit itself must still pass: the BLOBPART then has exactly the longest record size, and
    // its length word at offset 6, low byte first, holds the unshortened script length.
    NewAction();
    ASSERT_EQ(GenerateEventRecords(&pair, script.data(), longest, sink()), NOERROR);
    std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].size(), SINK_MAX_RECORD_LENGTH);
    EXPECT_EQ(records[1][6] | records[1][7] << 8, static_cast<int>(longest));
}

// A failing EVENT leaves out its BLOBPART; the failure is returned.
TEST_F(EventRecordsTest, FailedEventSkipsItsScript) {
    bool sawFailure = false;
    // Fails the first allocation, then the second, and so on. The loop ends at the first n that no
    // allocation reaches, where the call must succeed.
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        NewAction();
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        STATUS status = Write(1, "x");
        bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        sawFailure = true;
        EXPECT_NE(status, NOERROR);
        std::vector<Bytes> records = Output() ? Records() : std::vector<Bytes>();
        if (records.empty()) continue;
        // If anything was written, the EVENT leads, so a BLOBPART does not stand without it.
        EXPECT_EQ(records[0][0] | records[0][1] << 8, SIG_CD_EVENT);
    }
    // Without this the test would pass even if no allocation had ever been made to fail.
    EXPECT_TRUE(sawFailure);
}

TEST_F(EventRecordsTest, StoredFixturesAreTheScriptsOutput) {
    ExpectStoredFileIsScriptOutput("tests/support/make_hotspot_fixtures.py", "tests/support/hotspot_fixtures.cpp");
}

}  // namespace
