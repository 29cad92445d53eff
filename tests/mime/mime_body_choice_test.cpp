// Messages of the shapes a mail reader's choice of body depends on (built
// by tests/mime/mime_attachment_messages.py) stored as part items and
// connected: the Body holds the text of the body Python's email package
// chooses (get_body(('html', 'plain'))) and the pictures its "cid:"
// sources name; every other part is a file of the note, by the name and
// with the bytes the package reads; a plain body leaves the note as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "generation/retrieval.h"
#include "core/graphic_files.h"
#include "mime/mime_import.h"
#include "platform/nls.h"
#include "platform/status.h"
#include "tests/support/mime_message_fixture.h"
#include "tests/support/run_command.h"

namespace {

const std::string kScript = "/usr/bin/python3 " DOVRA_SOURCE_DIR "/tests/mime/mime_attachment_messages.py";

class MimeBodyChoiceTest : public MimeMessageFixture {
protected:
    // The shapes' messages split into folders of their own, by name.
    std::vector<std::string> Shapes() {
        int status = -1;
        const std::string list = RunCommand(kScript + " shapes '" + dir_.File("shapes") + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << list;
        std::vector<std::string> names;
        for (size_t at = 0, end; at < list.size(); at = end + 1) {
            end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
        }
        return names;
    }
    // The shape's message stored as the note's Body; its folder.
    std::string StoreShape(const std::string& name) {
        const std::string folder = dir_.File("shapes/" + name);
        StoreParts(folder);
        return folder;
    }
    // The Body's text as UTF-8 (by the platform's converter).
    std::string BodyText() {
        char* text = nullptr;
        DWORD length = 0;
        EXPECT_EQ(RetrieveAllText(note_, "Body", &text, &length, 1, RETRIEVE_TEXT), NOERROR);
        std::string lmbcs(text ? text : "", length);
        delete[] text;
        std::vector<char> utf8(lmbcs.size() * 3 + 1);
        const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), static_cast<WORD>(lmbcs.size()),
                                   utf8.data(), static_cast<WORD>(utf8.size()));
        return std::string(utf8.data(), n);
    }
    // The Body's pictures, in order, as the graphic export writes them.
    std::vector<std::string> Pictures(const std::string& folder) {
        std::vector<std::string> pictures;
        body_context* records = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        EXPECT_NE(records, nullptr);
        if (!records) return pictures;
        for (const record_storage* node = records->records; node; node = node->next) {
            if (node->signature != SIG_CD_IMAGEHEADER) continue;
            const std::string file = folder + "/shown-" + std::to_string(pictures.size()) + ".bin";
            EXPECT_EQ(WriteImageGroupToFile(node, file.c_str()), NOERROR);
            pictures.push_back(ReadFile(file));
        }
        DeleteBodyContext(session_, records);
        return pictures;
    }
    static std::vector<std::string> ExpectedPictures(const std::string& folder) {
        std::vector<std::string> pictures;
        for (;;) {
            const std::string file = folder + "/picture-" + std::to_string(pictures.size()) + ".bin";
            std::FILE* f = std::fopen(file.c_str(), "rb");
            if (!f) return pictures;
            std::fclose(f);
            pictures.push_back(ReadFile(file));
        }
    }
};

// Collapses white space runs into one blank and trims the ends, as the
// expected text is.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST_F(MimeBodyChoiceTest, TheBodyAReaderShowsIsImportedAndEveryOtherPartKept) {
    const std::vector<std::string> shapes = Shapes();
    ASSERT_FALSE(shapes.empty());
    for (const std::string& name : shapes) {
        SCOPED_TRACE(name);
        FreshNote();
        const std::string folder = StoreShape(name);
        Files expected;
        if (!Expected(folder, &expected)) {
            const auto before = NoteItems(note_);
            EXPECT_EQ(Connect(), NOERROR);
            EXPECT_FALSE(item_->IsConnected);
            EXPECT_EQ(NoteItems(note_), before);
            continue;
        }
        const STATUS connected = Connect();
        EXPECT_EQ(connected, NOERROR);
        if (connected != NOERROR) continue;
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
        EXPECT_EQ(Collapsed(BodyText()), ReadFile(folder + "/text.txt"));
        const Files held = NoteFiles();
        EXPECT_EQ(held, expected) << "note: " << Listed(held) << "\nemail package: " << Listed(expected);
        const std::vector<std::string> pictures = Pictures(folder), shown = ExpectedPictures(folder);
        EXPECT_EQ(pictures.size(), shown.size());
        for (size_t i = 0; i < pictures.size() && i < shown.size(); ++i)
            EXPECT_EQ(pictures[i], shown[i]) << "picture " << i;
    }
}

// Which body is taken, without the note changing: the HTML body a reader
// shows, or none (546) when that body is plain text.
TEST_F(MimeBodyChoiceTest, TheExtractedTextIsTheChosenBody) {
    const struct {
        const char* shape;
        STATUS status;
        const char* holds;  // a part of the text taken
    } cases[] = {
        {"html-attachment-before-the-body", NOERROR, "REAL BODY"},
        {"plain-body-with-an-html-attachment", STATUS_NOT_FOUND, ""},
        {"plain-body-before-an-inline-html-part", NOERROR, "REAL BODY"},
        {"alternative-around-a-related-body", NOERROR, "REAL BODY"},
        {"related-whose-start-names-the-page", NOERROR, "REAL BODY"},
        {"related-beginning-with-an-image", STATUS_NOT_FOUND, ""},
    };
    Shapes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        FreshNote();
        StoreShape(c.shape);
        char* text = nullptr;
        DWORD length = 0;
        EXPECT_EQ(ExtractMimeBody(note_, "Body", &text, &length), c.status);
        const std::string got(text ? text : "", length);
        std::free(text);
        EXPECT_NE(got.find(c.holds), std::string::npos) << got;
    }
    FreshNote();
    char* text = nullptr;
    DWORD length = 7;
    EXPECT_EQ(ExtractMimeBody(note_, "Body", &text, &length), NOERROR);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
}

}  // namespace
