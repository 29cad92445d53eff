// The handler's graphic walk: every graphic kept as an attachment of the
// graphic storage comes back inline, wherever it stands among the others,
// and the walk leaves the records as they were before the storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "gateway/render_steps.h"
#include "gateway/storage_link_scan.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/property_bytes.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

constexpr WORD kStorageLinkSignature = 0xFFC4;
constexpr WORD kImageSegmentSignature = 0x7C;

Bytes Gif(uint8_t shade) {
    Bytes gif = pb::Text("GIF89a");
    gif.insert(gif.end(), {0x2C, 0x01, 0x14, 0x00, shade, 0x00, 0x00, 0x3B});
    return gif;
}

class StorageLinkWalkTest : public EditFixture {
protected:
    // Body: text, then each graphic inline (header and one segment) with
    // text after it.
    void StoreGraphics(size_t count) {
        std::vector<Bytes> records{cdbytes::Text("start")};
        for (size_t i = 0; i < count; ++i) {
            records.push_back(pb::Graphic(2880, 1440, 0, 0));
            records.push_back(pb::ImageHeader(1, 300, 20, 1));
            records.push_back(pb::ImageSegment(Gif(static_cast<uint8_t>(i))));
            records.push_back(cdbytes::Text("after " + std::to_string(i + 1)));
        }
        StoreBody(records, "Everything");
    }
    // Moves graphic n (from 1) to the graphic storage.
    void Store(size_t n) {
        delete chunk_;
        const std::string definition = "Graphic " + std::to_string(n);
        chunk_ = item_->DefineChunk(const_cast<char*>(definition.c_str()));
        ASSERT_NE(chunk_, nullptr);
        ASSERT_EQ(ProcessChunk(chunk_, item_->note_handle, item_->item_name, PROPERTY_ACTION_SET_GRAPHIC_STORAGE, 0,
                               0, 0, 0, const_cast<char*>("storage"), nullptr, 0, nullptr, nullptr),
                  NOERROR)
            << definition;
    }
    std::vector<Bytes> Kept() {
        std::vector<Bytes> out;
        for (const Record& r : Output()) out.push_back(r.bytes);
        if (!out.empty() && out.back().size() == 8 && out.back()[0] == 0x85 && out.back()[1] == 0xFF) out.pop_back();
        return out;
    }
};

struct WalkCase {
    const char* name;
    size_t graphics;
    std::vector<size_t> stored;
};

TEST_F(StorageLinkWalkTest, EveryStoredGraphicComesBackInline) {
    const WalkCase cases[] = {
        {"none stored", 3, {}},
        {"the only graphic", 1, {1}},
        {"the first of three", 3, {1}},
        {"the middle of three", 3, {2}},
        {"the last of three", 3, {3}},
        {"the first two of four", 4, {1, 2}},
        {"first and last of four", 4, {1, 4}},
        {"all three", 3, {1, 2, 3}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreGraphics(c.graphics);
        const std::vector<Bytes> original = Kept();
        for (size_t n : c.stored) Store(n);
        ASSERT_FALSE(HasFatalFailure());
        SaveAndReload();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Count(Signatures(), kStorageLinkSignature), c.stored.size());

        InlineStorageLinkGraphics(item_);
        const std::vector<WORD> after = Signatures();
        EXPECT_EQ(Count(after, kStorageLinkSignature), 0u);
        EXPECT_EQ(Count(after, kImageSegmentSignature), c.graphics);
        EXPECT_EQ(Kept(), original);
    }
}

// The look ahead answers as the GraphicStorage property does: only a
// storage link of type 1 that is the graphic's own (before any text) counts,
// and only from the record number asked; the answer for one record only
// when that record is a graphic.
TEST_F(StorageLinkWalkTest, LookAheadFindsOnlyAttachmentLinksOfGraphicsFromTheRecord) {
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        WORD from;
        bool found;
        int at;  // the answer for the record numbered from
    };
    const Case cases[] = {
        {"attachment link", {pb::Graphic(1, 1, 0, 0), pb::StorageLink(1, "Graphic")}, 1, true, 1},
        {"after the bitmap header", {pb::Graphic(1, 1, 0, 0), pb::BitmapHeader(1, 1), pb::StorageLink(1, "G")}, 1, true, 1},
        {"URL link", {pb::Graphic(1, 1, 0, 0), pb::StorageLink(4, "http://x/y.gif")}, 1, false, 0},
        {"other link", {pb::Graphic(1, 1, 0, 0), pb::StorageLink(2, "Graphic")}, 1, false, 0},
        {"inline image", {pb::Graphic(1, 1, 0, 0), pb::ImageSegment(Gif(0)), pb::StorageLink(1, "G")}, 1, false, 0},
        {"link past a text", {pb::Graphic(1, 1, 0, 0), cdbytes::Text("t"), pb::StorageLink(1, "G")}, 1, false, 0},
        {"no graphic", {cdbytes::Text("t"), pb::StorageLink(1, "G")}, 1, false, -1},
        {"graphic before the record", {cdbytes::Text("t"), pb::Graphic(1, 1, 0, 0), pb::StorageLink(1, "G")}, 3, false, -1},
        {"graphic at the record", {cdbytes::Text("t"), pb::Graphic(1, 1, 0, 0), pb::StorageLink(1, "G")}, 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreBody(c.records, "Everything");
        ASSERT_TRUE(chunk_->Exists());  // loads the records
        body_context* list = item_->internal->pending;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(StorageLinkGraphicFrom(list->records, c.from), c.found);
        EXPECT_EQ(ItemHasStorageLinkGraphicFrom(item_, c.from), c.found);
        EXPECT_EQ(ItemGraphicKeptAsAttachmentAt(item_, c.from), c.at);
        EXPECT_EQ(ItemGraphicKeptAsAttachmentAt(item_, 50), -1);  // past the last record
    }
    // Without records in memory or a record number it cannot tell.
    EXPECT_TRUE(ItemHasStorageLinkGraphicFrom(nullptr, 1));
    EXPECT_TRUE(ItemHasStorageLinkGraphicFrom(item_, 0));
    EXPECT_EQ(ItemGraphicKeptAsAttachmentAt(nullptr, 1), -1);
    EXPECT_EQ(ItemGraphicKeptAsAttachmentAt(item_, 0), -1);
}

}  // namespace
