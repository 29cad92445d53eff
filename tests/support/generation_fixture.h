// The setting the builder tests share: each operation starts as the engine
// starts it, with the item's text template and the engine's default
// paragraph that the fixture scripts assume, and the output is compared
// record by record with a fixture sequence.
#ifndef TESTS_SUPPORT_GENERATION_FIXTURE_H
#define TESTS_SUPPORT_GENERATION_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "platform/testing.h"
#include "tests/support/sink_fixture.h"

class GenerationFixture : public SinkFixture {
protected:
    void SetUp() override {
        SinkFixture::SetUp();
        Prepare();
    }
    void TearDown() override {
        PlatformTestResetFailures();
        SinkFixture::TearDown();
    }

    // The next operation; a test's own setting goes on top of NewAction.
    virtual void Prepare() { NewAction(); }

    // The item's text template: face 1 at 10 points.
    void UseTextTemplate() {
        item_->internal->cdtext_template.Header.Signature = SIG_CD_TEXT;
        item_->internal->cdtext_template.Header.Length = 8;
        item_->internal->cdtext_template.FontID = 0x0A000001;
    }

    // The engine's default paragraph definition (id 1, margins 1440, one
    // tab at 720, Flags 0x0100, Flags2 0x0494, length 84) and its reference.
    void UseDefaultParagraph() {
        _CDPABDEFEXT& pab = process_->default_pabdef;
        pab = _CDPABDEFEXT{};
        pab.Pab.Header.Signature = SIG_CD_PABDEFINITION;
        pab.Pab.Header.Length = 84;
        pab.Pab.PABID = 1;
        pab.Pab.LeftMargin = 1440;
        pab.Pab.FirstLineLeftMargin = 1440;
        pab.Pab.Tab[0] = 720;
        pab.Pab.Flags = 0x0100;
        pab.Pab.Flags2 = 0x0494;
        process_->default_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
        process_->default_pabref.Header.Length = 4;
        process_->default_pabref.PABID = 1;
    }

    // The output (none counts as no records) is want, record by record.
    void ExpectRecords(const std::vector<Bytes>& want) {
        std::vector<Bytes> got = Records();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i;
    }

    // The status of run with the n-th allocation from now made to fail;
    // fired tells whether run came that far.
    static STATUS WithFailingAllocation(int n, const std::function<STATUS()>& run, bool* fired) {
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        STATUS status = run();
        *fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        return status;
    }
};

#endif
