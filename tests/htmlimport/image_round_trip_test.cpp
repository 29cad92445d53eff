// Graphics stored in an item, rendered with the default options (and with
// the pictures written to disk) and imported back into a new item of the
// same saved note: every picture comes back as the same image, its
// IMAGEHEADER and IMAGESEGMENT records byte for byte (the GRAPHIC takes the
// img's size as pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_html;

WORD Collect(TarvoRTChunk*, char* text, WORD length) {
    g_html.append(text, length);
    return 0;
}

// The native records of the item of the signatures asked for, in order.
std::vector<Bytes> RecordsOf(LSXLsiSession* session, NOTEHANDLE note, const char* name,
                             const std::vector<WORD>& signatures) {
    TarvoRTItem item(session);
    std::vector<Bytes> out;
    if (item.ConnectBackend(note, name, 0) != NOERROR) return out;
    body_context* loaded = StoreItemsAndRecords(&item, 0, 0, nullptr, 0, 0, note, name);
    if (!loaded) return out;
    for (record_storage* node = GetNextCDRecord(loaded, nullptr); node; node = GetNextCDRecord(loaded, node))
        for (WORD signature : signatures)
            if (node->signature == signature) out.emplace_back(node->data, node->data + node->length);
    DeleteBodyContext(session, loaded);
    return out;
}

TEST(ImageRoundTrip, StoredGraphicsComeBackAsTheSameImages) {
    ScratchDataDir dir;
    ASSERT_EQ(NSFDbCreate("pictures.nsf", 0, FALSE), NOERROR);
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("pictures.nsf", &db), NOERROR);
    const int notes = PlatformTestOpenNoteCount();
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    // Three pictures of different sizes, each after a text.
    Bytes value;
    const std::vector<Bytes> pictures = {imgbytes::Gif(8, 4, 60), imgbytes::Gif(32, 16, 700),
                                         imgbytes::Jpeg(0xC0, 20, 10, 300)};
    for (size_t i = 0; i < pictures.size(); ++i) {
        imgbytes::Header header;
        header.type = i == 2 ? 2 : 1;
        header.width = i == 0 ? 8 : i == 1 ? 32 : 20;
        header.height = i == 0 ? 4 : i == 1 ? 16 : 10;
        header.size = static_cast<uint32_t>(pictures[i].size());
        header.segments = 1;
        for (const Bytes& record : {cdbytes::Text("Picture " + std::to_string(i) + " "),
                                    imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader(header),
                                    imgbytes::CanonicalSegment(pictures[i])})
            value.insert(value.end(), record.begin(), record.end());
    }
    ASSERT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);

    LSXLsiSession session;
    const std::string images = dir.File("images");
    struct Case {
        const char* name;
        std::string render;  // rendering options besides OutputToEvent=Yes
        std::string prefix;  // what each src begins with
        std::string base;    // the import's BasePathname=
    } cases[] = {
        // Addresses of the item's graphics, copied from the item.
        {"default", "", "/pictures.nsf/0/", "pictures.nsf"},
        // Files the rendering writes, read back from the disk: from the
        // folder the import's caller names.
        {"disk", "ImageHandling=DISK ImageDirectory=" + images + " ImageURLDirectory=" + images, images + "/",
         images + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TarvoRTItem item(&session);
            ASSERT_EQ(item.ConnectBackend(note, "Body", 0), NOERROR);
            TarvoRTChunk* chunk = item.DefineChunk("Everything");
            ASSERT_NE(chunk, nullptr);
            g_html.clear();
            const std::string options = "OutputToEvent=Yes " + c.render;
            const char* tail = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                                   const_cast<char*>(options.c_str()), 0, Collect, nullptr);
            ASSERT_NE(tail, nullptr);
            g_html.append(tail, session.return_text_length);
            delete chunk;
        }
        EXPECT_NE(g_html.find("src=\"" + c.prefix), std::string::npos) << g_html;
        const std::string name = std::string("Imported_") + c.name;
        {
            TarvoRTItem target(&session);
            ASSERT_EQ(target.CreateBackend(note, name.c_str(), 1), NOERROR);
            TarvoRTChunk* chunk = target.DefineChunk("Everything");
            ASSERT_NE(chunk, nullptr);
            const std::string properties = "BasePathname=" + c.base;
            EXPECT_EQ(chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(g_html.c_str()),
                                        const_cast<char*>(properties.c_str())),
                      NOERROR);
            delete chunk;
            ASSERT_EQ(target.Save(), NOERROR);
        }
        const std::vector<Bytes> before = RecordsOf(&session, note, "Body", {0x7D, 0x7C});
        const std::vector<Bytes> after = RecordsOf(&session, note, name.c_str(), {0x7D, 0x7C});
        ASSERT_EQ(before.size(), 6u);
        EXPECT_EQ(after, before);
        EXPECT_EQ(RecordsOf(&session, note, name.c_str(), {0x99}).size(), 3u);
    }
    NSFNoteClose(note);
    // Every note the import opened is closed again.
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    NSFDbClose(db);
}

}  // namespace
