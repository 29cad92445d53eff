// Removing what records name: attachments by name, the attachments and OLE
// objects of a whole item or of a chunk's record range, and damaged records
// that leave the note as it was.
#include <gtest/gtest.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "generation/process_state.h"
#include "core/attachment_names.h"
#include "engine/attachment_removal.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/cd_bytes.h"

namespace {

using attbytes::FileHotspotData;
using attbytes::HotspotBegin;
using attbytes::OleBegin;
using cdbytes::Bytes;

class AttachmentRemovalTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        for (const char* name : {"a.txt", "b.txt", "ole.bin", "kept.txt"}) Attach(note_, name, name);
    }
    void TearDown() override {
        delete item_;
        delete session_;
        AttachmentFixture::TearDown();
    }
    void StoreBody(const Bytes& records, WORD type = TYPE_COMPOSITE) {
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, type, records.data(), static_cast<DWORD>(records.size())),
                  NOERROR);
    }
    void Connect() { ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR); }
    bool Has(const char* name) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", name);
        return FileAttachmentExistsFromInternal(note_, buffer, FALSE) == TRUE;
    }
    std::string Remaining() {
        std::string out;
        for (const char* name : {"a.txt", "b.txt", "ole.bin", "kept.txt"})
            if (Has(name)) out += std::string(out.empty() ? "" : " ") + name;
        return out;
    }
    // Text padding an item past the size below which nothing is looked at.
    static Bytes Filler() { return cdbytes::Text(std::string(120, 'x')); }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

TEST_F(AttachmentRemovalTest, ByNameRemovesOnlyTheWholeName) {
    Attach(note_, "photo.jpg", "j");
    Attach(note_, "photo", "p");
    EXPECT_EQ(RemoveAttachmentByName(note_, "PHOTO.JPG"), NOERROR);
    char buffer[256] = "photo";
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, FALSE), TRUE);
    std::snprintf(buffer, sizeof buffer, "photo.jpg");
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, FALSE), FALSE);
    EXPECT_EQ(RemoveAttachmentByName(note_, "photo.jpg"), ERR_ITEM_NOT_FOUND);
}

// Hotspots of either signature and OLE objects, across every item of the
// name; a URL hotspot that names no attachment does not end the work early.
TEST_F(AttachmentRemovalTest, ItemRemovesEverythingItsRecordsName) {
    StoreBody(cdbytes::Records({Filler(), HotspotBegin(0xFFAD, 1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'x', 0}),
                                HotspotBegin(0xFFAD, 4, FileHotspotData("A.TXT", "C:\\a.txt"))}));
    StoreBody(cdbytes::Records({OleBegin("ole.bin"), HotspotBegin(0xFFA9, 4, FileHotspotData("b.txt", "b.txt")),
                                HotspotBegin(0xFFA9, 4, FileHotspotData("b.txt", "again"))}));
    Connect();
    EXPECT_EQ(RemoveAttachmentsFromItem(item_), NOERROR);
    EXPECT_EQ(Remaining(), "kept.txt");
}

TEST_F(AttachmentRemovalTest, SmallItemRemovesNothing) {
    Bytes records = cdbytes::Records({HotspotBegin(0xFFAD, 4, FileHotspotData("a.txt", "a.txt"))});
    ASSERT_LE(records.size() + 2, 120u);
    StoreBody(records);
    Connect();
    EXPECT_EQ(RemoveAttachmentsFromItem(item_), NOERROR);
    EXPECT_EQ(Remaining(), "a.txt b.txt ole.bin kept.txt");
}

// Nothing is removed until every record was read: a damaged record, or an
// item of another type continuing the rich text, leaves every attachment.
TEST_F(AttachmentRemovalTest, DamagedRecordsLeaveTheNoteAsItWas) {
    const struct {
        const char* what;
        Bytes second;
        WORD type;
        WORD extended;
    } cases[] = {
        {"hotspot name without its end", cdbytes::Records({HotspotBegin(0xFFA9, 4, Bytes{'b', '.', 't'})}),
         TYPE_COMPOSITE, 0},
        {"OLE name passing the record", cdbytes::Records({OleBegin("ole.bin", 60)}), TYPE_COMPOSITE, 0},
        {"OLE name with a NUL", cdbytes::Records({OleBegin(std::string("ole\0bin", 7))}), TYPE_COMPOSITE, 0},
        {"text item after the rich text", Bytes{'t', 'e', 'x', 't'}, TYPE_TEXT, 20029},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        StoreBody(cdbytes::Records({Filler(), HotspotBegin(0xFFAD, 4, FileHotspotData("a.txt", "a.txt"))}));
        StoreBody(c.second, c.type);
        Connect();
        std::string before = NoteItems(note_);
        item_->extended_error = 0;
        EXPECT_EQ(RemoveAttachmentsFromItem(item_), STATUS_INTERRUPTED);
        EXPECT_EQ(item_->extended_error, c.extended);
        EXPECT_EQ(NoteItems(note_), before);
    }
}

// A chunk's removal looks only at the records of its range, counted over
// every item of the name from 1.
TEST_F(AttachmentRemovalTest, ChunkRemovesWhatItsRangeNames) {
    StoreBody(cdbytes::Records({Filler(), HotspotBegin(0xFFAD, 4, FileHotspotData("a.txt", "a.txt"))}));
    StoreBody(cdbytes::Records({cdbytes::Paragraph(), OleBegin("ole.bin"),
                                HotspotBegin(0xFFA9, 4, FileHotspotData("b.txt", "b.txt"))}));
    Connect();
    TarvoRTChunk* chunk = item_->DefineChunk("Everything");
    ASSERT_NE(chunk, nullptr);
    chunk_process_state* context = new chunk_process_state();
    context->session = session_;
    const struct {
        WORD first, last;
        const char* remaining;
    } cases[] = {{3, 4, "a.txt b.txt kept.txt"}, {5, 9, "a.txt kept.txt"}, {1, 2, "kept.txt"}};
    for (const auto& c : cases) {
        context->record_range[0] = c.first;
        context->record_range[1] = c.last;
        EXPECT_EQ(RemoveAttachmentsFromChunk(chunk, context), NOERROR);
        EXPECT_EQ(Remaining(), c.remaining) << c.first << ".." << c.last;
    }
    delete context;
    delete chunk;
}

// The engine's Remove of a located chunk takes the attachments its records
// name before the records go.
TEST_F(AttachmentRemovalTest, EngineRemoveTakesTheChunksAttachments) {
    StoreBody(cdbytes::Records({Filler(), cdbytes::Paragraph(),
                                HotspotBegin(0xFFAD, 4, FileHotspotData("b.txt", "b.txt")), cdbytes::Paragraph()}));
    Connect();
    TarvoRTChunk* chunk = item_->DefineChunk("Everything");
    ASSERT_NE(chunk, nullptr);
    session_->internal->generation.first_record = 3;
    session_->internal->generation.last_record = 3;
    EXPECT_EQ(ProcessChunk(chunk, item_->note_handle, item_->item_name, 2366, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr,
                           nullptr),
              NOERROR);
    EXPECT_EQ(Remaining(), "a.txt ole.bin kept.txt");
    delete chunk;
}

}  // namespace
