// A message the MIME writer made from a memo in item mode, with the
// gateway's arguments, connects again as rich text: its text comes back and
// its pictures (a GIF, and a JPEG past 32,704 base64 characters that the
// writer keeps in an attachment named by a flag-4 part) are listed byte for
// byte for the import's cid: sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/retrieval.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "tests/support/image_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/memo_pictures.h"
#include "tests/support/mime_writer_fixture.h"
#include "tests/support/uconv_text.h"

namespace {

using cdbytes::Bytes;

class MimeImportRoundTripTest : public MimeWriterFixture {};

// Whether a value of the name is a part whose body is held in an
// attachment.
bool HasFlag4Part(NOTEHANDLE note, const char* name) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    STATUS status = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
    bool found = false;
    while (status == NOERROR && !found) {
        const void* bytes = OSLockBlock(value);
        mime_part_view part;
        if (bytes && ReadMimePartValue(bytes, length, &part) == NOERROR &&
            (part.record.dwFlags & MIME_PART_BODY_IN_DBOBJECT))
            found = true;
        if (bytes) OSUnlockBlock(value);
        const BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, name, nameLength, &item, &type, &value, &length);
    }
    return found;
}

TEST_F(MimeImportRoundTripTest, WritersMessageConnectsWithItsTextAndPictures) {
    const std::string gif = dir_.File("picture.gif");
    const std::string jpeg = dir_.File("big.jpg");
    std::string gifBytes, jpegBytes;
    ASSERT_NO_FATAL_FAILURE(memopictures::Make(gif, jpeg, &gifBytes, &jpegBytes));

    const std::string text = "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac" "5";
    Bytes body = memopictures::Body(text, gifBytes, jpegBytes);
    AppendBody("Body", body);
    Connect();

    // Latin-1 has no euro sign; the text comes back whole in either set.
    const struct {
        const char* charset;
    } cases[] = {{"utf-8"}, {"iso-8859-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string target = std::string("Mime-") + c.charset;
        std::string options = std::string("Ostrel='Yes' charset='") + c.charset +
                              "' Overwrite='Yes' ForceSave='No'  ProcName='router' ";
        std::string header = std::string("Content-Type: text/html; charset=\"") + c.charset + "\"";
        char flavour[] = "HTML";
        std::string name = target;
        ASSERT_EQ(item_->ConvertToMIME(&name[0], &header[0], nullptr, flavour, &options[0], 0, &options[0], 0, nullptr),
                  0);
        const std::string message = dir_.File(target + ".eml");
        Reassemble(target, message);
        int checked = -1;
        const std::string said = Check(message, "", &checked);
        ASSERT_EQ(checked, 0) << said;
        ASSERT_TRUE(HasFlag4Part(note_, target.c_str())) << "the JPEG's part names its attachment";

        TarvoRTItem imported(session_);
        ASSERT_EQ(imported.ConnectBackend(note_, target.c_str(), 0), NOERROR);
        ASSERT_TRUE(imported.IsConnected);
        ASSERT_NE(imported.default_chunk, nullptr);
        std::vector<std::string> gifs, jpegs;
        for (mime_image_storage* image = imported.default_chunk->internal->mime_images; image; image = image->next) {
            ASSERT_NE(image->data, nullptr);
            const std::string bytes(reinterpret_cast<char*>(image->data), image->length);
            (image->image_type == MIME_IMAGE_GIF ? gifs : jpegs).push_back(bytes);
            EXPECT_NE(image->content_id, nullptr);
        }
        EXPECT_EQ(gifs, std::vector<std::string>{gifBytes});
        EXPECT_EQ(jpegs, std::vector<std::string>{jpegBytes});
        char* got = nullptr;
        DWORD length = 0;
        ASSERT_EQ(RetrieveAllText(note_, target.c_str(), &got, &length, 0, RETRIEVE_TEXT), NOERROR);
        const std::string importedText(got ? got : "", length);
        delete[] got;
        EXPECT_EQ(LmbcsDecodesTo(importedText, text), "ok");
    }
}

}  // namespace
