#include "gateway/mail_transaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_files.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_items.h"
#include "tests/support/scratch_dir.h"

namespace {

// What a run of the steps does: the mail is changed (the Body replaced, the
// stamp and the marker set, a file attached and listed), then appends are
// made to fail for the take-back, and the run answers its status.
struct Script {
    NOTEHANDLE note = NULLHANDLE;
    zn_attached_files* files = nullptr;
    std::string attachment;
    std::vector<MailStepsRun> answers;  // per run; the last one repeats
    int failing_appends = 0;            // armed for the take-back of the first run
    int runs = 0;
};

MailStepsRun Steps(void* data) {
    Script* script = static_cast<Script*>(data);
    const MailStepsRun answer =
        script->answers[std::min<size_t>(script->runs, script->answers.size() - 1)];
    ++script->runs;
    NOTEHANDLE note = script->note;
    NSFItemDelete(note, "Body", 4);
    const cdbytes::Bytes changed = cdbytes::Records({cdbytes::Paragraph(), cdbytes::Text("changed")});
    NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, changed.data(), static_cast<DWORD>(changed.size()));
    TIMEDATE now{};
    NSFItemSetTime(note, gStampDate, &now);
    NSFItemSetTime(note, gLinksDone, &now);
    if (NSFNoteAttachFile(note, "$FILE", 5, script->attachment.c_str(), "Link1.ndl", 0) == NOERROR) {
        BLOCKID item{};
        BLOCKID next{};
        for (STATUS s = NSFItemInfo(note, "$FILE", 5, &next, nullptr, nullptr, nullptr); s == NOERROR;
             s = NSFItemInfoNext(note, item, "$FILE", 5, &next, nullptr, nullptr, nullptr))
            item = next;
        script->files->items[script->files->count++] = item;
    }
    if (script->runs == 1 && script->failing_appends) PlatformTestFailItemAppends(1, script->failing_appends);
    return answer;
}

class MailTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestClearLog();
        PlatformTestResetFailures();
        const STATUS made = NSFDbCreate("mail.box", 0, FALSE);
        ASSERT_TRUE(made == NOERROR || made == ERR_DB_EXISTS) << made;
        ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Form", "Memo", 0xFFFF), NOERROR);
        // A Body of two values, as a long mail has it.
        for (const char* text : {"Quarterly figures", "are attached"}) {
            const cdbytes::Bytes value = cdbytes::Records({cdbytes::Paragraph(), cdbytes::Text(text)});
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                      NOERROR);
        }
        script_ = Script();
        script_.note = note_;
        script_.files = &files_;
        script_.attachment = dir_.File("link.ndl");
        std::ofstream(script_.attachment, std::ios::binary) << "<NDL>\n</NDL>\n";
        files_.count = 0;
        before_ = NoteItems(note_);
    }
    void TearDown() override {
        PlatformTestResetFailures();
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
    }

    MailEnd Run(STATUS* why) {
        MailTransaction change(note_, &files_);
        return change.Run(Steps, &script_, why);
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    zn_attached_files files_{};
    Script script_;
    std::vector<std::string> before_;
};

TEST_F(MailTransactionTest, StepsThatDoTheirWorkLeaveTheMailChanged) {
    script_.answers = {{NOERROR, false}};
    STATUS why = 1;
    EXPECT_EQ(Run(&why), ZN_MAIL_CHANGED);
    EXPECT_EQ(why, NOERROR);
    EXPECT_EQ(script_.runs, 1);
    EXPECT_NE(NoteItems(note_), before_);
    EXPECT_EQ(ItemCount(note_, "$FILE"), 1u);
}

// A failure is taken back whole and the steps run again: a passing one up
// to three times, one that lies in the mail once. The mail then is as it
// came: no stamp, no marker, no link file.
TEST_F(MailTransactionTest, FailedRunsAreTakenBackAndRunAgain) {
    const struct Case {
        const char* what;
        std::vector<MailStepsRun> answers;
        MailEnd end;
        int runs;
        STATUS why;
    } cases[] = {
        {"passing, then done", {{ERR_MEMORY, false}, {NOERROR, false}}, ZN_MAIL_CHANGED, 2, NOERROR},
        {"passing every time", {{ERR_MEMORY, false}}, ZN_MAIL_AS_IT_CAME, ZN_STEP_RUNS, ERR_MEMORY},
        {"in the mail", {{STATUS_INTERRUPTED, true}}, ZN_MAIL_AS_IT_CAME, 1, STATUS_INTERRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        script_.answers = c.answers;
        STATUS why = 1;
        EXPECT_EQ(Run(&why), c.end);
        EXPECT_EQ(script_.runs, c.runs);
        if (c.end == ZN_MAIL_AS_IT_CAME) {
            EXPECT_EQ(why, c.why);
            EXPECT_EQ(NoteItems(note_), before_);
        }
    }
}

// The marker a mail came with stays when a run is taken back.
TEST_F(MailTransactionTest, AMarkerTheMailCameWithStays) {
    TIMEDATE earlier{};
    ASSERT_EQ(NSFItemSetTime(note_, gLinksDone, &earlier), NOERROR);
    before_ = NoteItems(note_);
    script_.answers = {{ERR_MEMORY, false}};
    STATUS why = NOERROR;
    EXPECT_EQ(Run(&why), ZN_MAIL_AS_IT_CAME);
    EXPECT_TRUE(NSFItemIsPresent(note_, gLinksDone, static_cast<WORD>(std::strlen(gLinksDone))));
    EXPECT_EQ(ItemCount(note_, "$FILE"), 0u);
    EXPECT_FALSE(NSFItemIsPresent(note_, gStampDate, static_cast<WORD>(std::strlen(gStampDate))));
}

// Appends that keep failing meet the put-back of the Body: each append is
// tried three times and the put-back three times, so a run of up to eight
// failed appends still puts the Body back whole (the run of steps after it
// then passes); a run of nine leaves it not whole, with the failure.
TEST_F(MailTransactionTest, PutBacksAreTriedAgainBeforeTheBodyCountsAsLost) {
    const struct Case {
        int failing;
        MailEnd end;
    } cases[] = {{1, ZN_MAIL_CHANGED}, {3, ZN_MAIL_CHANGED}, {4, ZN_MAIL_CHANGED},
                 {8, ZN_MAIL_CHANGED}, {9, ZN_MAIL_NOT_WHOLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failing) + " failed appends");
        TearDown();
        SetUp();
        script_.answers = {{ERR_MEMORY, false}, {NOERROR, false}};
        script_.failing_appends = c.failing;
        STATUS why = NOERROR;
        EXPECT_EQ(Run(&why), c.end);
        if (c.end == ZN_MAIL_NOT_WHOLE) {
            EXPECT_EQ(why, ERR_MEMORY);
            EXPECT_EQ(script_.runs, 1);
        } else {
            EXPECT_EQ(why, NOERROR);
            EXPECT_EQ(script_.runs, 2);
        }
    }
}

}  // namespace
