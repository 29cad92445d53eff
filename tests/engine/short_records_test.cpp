// Records that claim more than they hold, or stop inside their fixed part,
// handed to the per-record worker: each reader stays inside the record and
// reads a field it cannot find as absent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/record_worker.h"
#include "engine/table_operations.h"
#include "generation/process_state.h"
#include "generation/table_properties.h"
#include "tests/support/short_record_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using shortbytes::Bytes;

class ShortRecordsTest : public SinkFixture {
protected:
    // The record at its own length, each in a fresh block so that a read
    // past it is one past the block.
    WORD Call(const Bytes& record, WORD signature) {
        std::vector<BYTE> block(record.begin(), record.end());
        return ProcessChunkRecord(block.data(), signature, static_cast<DWORD>(block.size()), process_);
    }
    std::string Answer() const { return session_->return_text; }
};

// GetTableProperties on an ID/NAME inside the table's BEGIN: the texts are
// placed by the record's length word, so one that claims more than the
// record holds answers nothing.
TEST_F(ShortRecordsTest, TableIdNameAnswersOnlyWhatItHolds) {
    const uint16_t idOnly[6] = {3, 0, 0, 0, 0, 0};
    const uint16_t longId[6] = {200, 0, 0, 0, 0, 0};
    const struct Case {
        const char* what;
        Bytes record;
        const char* answer;
    } cases[] = {
        {"sound", shortbytes::IdName(29, idOnly, "abc"), "TableHTMLId='abc' "},
        {"length word past the record", shortbytes::IdName(226, longId, "abc"), ""},
        {"cut inside the fixed part", shortbytes::Cut(shortbytes::IdName(29, idOnly, "abc"), 20), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        session_->return_text[0] = '\0';
        process_->action = TABLE_ACTION_TABLE_PROPERTIES;
        process_->p1 = TABLE_PROPERTY_ALL;
        process_->record_number = 1;
        process_->begin_depth = 1;
        process_->begin_stack[1] = SIG_CD_PRETABLEBEGIN;
        EXPECT_EQ(Call(c.record, SIG_CD_IDNAME), NOERROR);
        EXPECT_EQ(Answer(), c.answer);
    }
}

}  // namespace
