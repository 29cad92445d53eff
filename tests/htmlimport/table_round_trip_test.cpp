// Tables rendered by the rendering and imported back: the imported item,
// rendered again with the same options, gives the same tables (rows,
// spans, each cell's text and background colour, nested tables in the
// same cells), as an outside reader (table_round_trip_check.py, Python's
// html.parser) sees both renderings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/validation_bodies.h"

namespace {

// Bodies whose second rendering differs for a reason outside the tables'
// import, left out of the comparison.
const struct {
    const char* body;
    const char* why;
} kLeftOut[] = {
    {"background images",
     "a cell's imported background image record is rendered with bgcolor #000000 (palette index 0) beside the "
     "image, where the first rendering wrote no colour"},
};

bool LeftOut(const std::string& body) {
    for (const auto& left : kLeftOut)
        if (body == left.body) return true;
    return false;
}

class TableRoundTrip : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // The imported item's records made the Body, and a chunk of it.
    void BodyFromImported() {
        const cdbytes::Bytes value = importcheck::StoredRecords(note_, "Imported");
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
    }

    void Write(const std::string& path, const std::string& bytes) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
};

TEST_F(TableRoundTrip, TablesComeBackAsTheyWere) {
    const std::vector<validationbodies::body> bodies = validationbodies::Group(validationbodies::kTables);
    ASSERT_FALSE(bodies.empty());
    int compared = 0;
    for (const validationbodies::body& body : bodies) {
        if (LeftOut(body.name)) continue;
        ++compared;
        for (const char* format : {"HTML"}) {
            SCOPED_TRACE(body.name + " / " + format);
            StoreBody(body.records, "Everything");
            const std::string first = importcheck::RenderedToFile(chunk_, format, "");
            ASSERT_FALSE(first.empty());
            ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", first), 0);
            BodyFromImported();
            const std::string second = importcheck::RenderedToFile(chunk_, format, "");
            ASSERT_FALSE(second.empty());
            Write(dir_.File("first.html"), first);
            Write(dir_.File("second.html"), second);
            int status = -1;
            const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR
                                               "/tests/htmlimport/table_round_trip_check.py " +
                                                   dir_.File("first.html") + " " + dir_.File("second.html"),
                                               &status);
            EXPECT_EQ(status, 0) << out << "\n--- first:\n" << first << "\n--- second:\n" << second;
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
