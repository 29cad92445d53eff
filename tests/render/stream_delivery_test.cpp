// A 1 MB item rendered through the stream writer in full to ActOnText, a
// caller's FILE and the MP file; into memory it stops with 263.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "tests/support/act_on_text.h"
#include "tests/support/chunk_fixture.h"

namespace {

// Stores an item of about 1 MB, renders it through the chunk, and compares what arrives at each
// target with text the fixture escaped itself while building the records. With an event target the
// result comes in two parts: pieces passed to Collect gather in g_events, and GenerateHTML returns
// the rest, so both must be joined. g_events refers to the one string shared by the tests, so it
// has to be cleared before a rendering that collects. StoreMegabyte has to run first, because it
// sets chunk_ and expected_.
std::string& g_events = CollectedText();
constexpr auto Collect = CollectText;

class StreamDelivery : public ChunkOnNoteFixture {
protected:
    // About 1 MB of text in values of at most 48 KB, and its rendering.
    void StoreMegabyte() {
        // The fixture's own Body goes first, so the item holds just the generated values and
        // expected_ covers all of its text.
        NSFItemDelete(note_, "Body", 4);
        cdbytes::Bytes value;
        size_t total = 0;
        // The count runs over record bytes, so the loop ends with the first record that takes the
        // total to 1,048,576 or more. Line numbers make the records differ, so a lost or repeated
        // block shows in the comparison.
        for (int i = 0; total < (1u << 20); ++i) {
            std::string text = "Line " + std::to_string(i) + " a<b & c ";
            while (text.size() < 900) text += "word" + std::to_string(text.size()) + " ";
            // Only these two characters of the generated text need escaping. No paragraph records
            // are stored, so expected_ is one unbroken string without break tags.
            for (char c : text) expected_ += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
            const cdbytes::Bytes record = cdbytes::Text(text);
            total += record.size();
            // A value is stored before the record that would take it past 48,000 bytes, so no
            // record is split between two values. Each value becomes a further item named Body.
            if (value.size() + record.size() > 48000) {
                ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                        static_cast<DWORD>(value.size())),
                          NOERROR);
                value.clear();
            }
            cdbytes::AppendRecord(value, record);
        }
        // The loop adds a record after every clear, so a last, partly filled value is left to
        // store here.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
    }
    std::string expected_;
};

TEST_F(StreamDelivery, MegabyteToActOnText) {
    StoreMegabyte();
    g_events.clear();
    char* tail = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                      const_cast<char*>("Generation=Fragment OutputToEvent=Yes"), 0, Collect, nullptr);
    // The tail is read by return_text_length rather than up to a NUL.
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of a megabyte each.
    EXPECT_TRUE(g_events + std::string(tail, session_->return_text_length) == expected_);
}

TEST_F(StreamDelivery, MegabyteToACallerFile) {
    StoreMegabyte();
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    char properties[] = "Generation=Fragment";
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "";
    chunk_->GenerateHTMLToMime(0, 0, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr, &size,
                               2, name, file, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    // The stream was just written, so it must be repositioned before it can be read from the
    // start.
    std::rewind(file);
    std::string written;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
    std::fclose(file);
    EXPECT_TRUE(written == expected_) << written.size() << " of " << expected_.size();
}

TEST_F(StreamDelivery, MegabyteToTheMPFile) {
    StoreMegabyte();
    char properties[] = "Generation=Fragment";
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "";
    chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr, &size,
                               2, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    BLOCKID item;
    // The rendering is found again as the note's $FILE item and extracted to disk, so the test
    // reads what was attached.
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    const std::string path = dir_.File("mp.html");
    ASSERT_EQ(NSFNoteExtractFile(note_, item, path.c_str(), nullptr), NOERROR);
    std::string written;
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
    std::fclose(file);
    EXPECT_TRUE(WithoutLineEnds(written) == expected_) << written.size() << " of " << expected_.size();
}

TEST_F(StreamDelivery, MegabyteIntoMemoryStopsWith263) {
    StoreMegabyte();
    for (const char* properties : {"Generation=Fragment", "Generation=Fragment OutputToEvent=No"}) {
        char* out = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                         const_cast<char*>(properties), 0, nullptr, nullptr);
        ASSERT_NE(out, nullptr);
        // The failure still returns a buffer: it must hold an exact beginning of the expected
        // text, shorter than GENERATION_BUFFER_SIZE.
        EXPECT_EQ(chunk_->last_error, STATUS_OUT_OF_MEMORY) << properties;
        EXPECT_LT(session_->return_text_length, GENERATION_BUFFER_SIZE);
        EXPECT_EQ(expected_.compare(0, session_->return_text_length, out, session_->return_text_length), 0);
    }
}

// Auto-URLs over many small flushes: every anchor that opens closes, and
// the text outside the tags is the item's text.
TEST_F(StreamDelivery, UrlsAcrossFlushesStayWhole) {
    std::vector<cdbytes::Bytes> records;
    std::string text;
    // Each line holds two addresses, so 400 lines offer 800 links. The check for more than 700
    // leaves a margin below that.
    for (int i = 0; i < 400; ++i) {
        const std::string line = "see http://host" + std::to_string(i) + ".example/path?a=1&b=" + std::to_string(i) +
                                 " and mailto:user" + std::to_string(i) + "@example.org then ";
        records.push_back(cdbytes::Text(line));
        text += line;
    }
    StoreBody(records, "Everything");
    g_events.clear();
    char* tail = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                      const_cast<char*>("Generation=Fragment MakeURLHotspots=Yes OutputToEvent=100"),
                                      0, Collect, nullptr);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    const std::string out = g_events + std::string(tail, session_->return_text_length);
    size_t opened = 0, closed = 0;
    for (size_t at = 0; (at = out.find("<a href=\"", at)) != std::string::npos; ++at) ++opened;
    for (size_t at = 0; (at = out.find("</a>", at)) != std::string::npos; ++at) ++closed;
    EXPECT_EQ(opened, closed);
    EXPECT_GT(opened, 700u);
    // Outside the tags stands the item's text: an address is in its href
    // and once more as the link text.
    std::string outside;
    bool inTag = false;
    for (char c : out) {
        // The flag is set before the character is tested and cleared after it, so both angle
        // brackets are left out along with the tag between them.
        if (c == '<') inTag = true;
        if (!inTag) outside += c;
        if (c == '>') inTag = false;
    }
    std::string escaped;
    for (char c : text) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    EXPECT_TRUE(outside == escaped);
}

}  // namespace
