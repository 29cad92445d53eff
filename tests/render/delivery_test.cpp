// Renderings delivered to the host's ActOnText, a caller's FILE, an MP file
// attached to the note, or kept in memory: nothing lost, nothing overrun,
// every failure reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "render/generation_context.h"
#include "tests/support/act_on_text.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"

namespace {

// Stores a note body whose rendering is known in advance, sends it through GenerateHTML or
// GenerateHTMLToMime, and compares what arrives with that expected text. Text delivered by
// callback gathers in the shared string referred to here, and the tail the call returns must be
// appended to it to get the whole rendering. Html empties that string before it renders, so pieces
// and tail have to be read before the next call. Several tests set up a platform failure or a file
// in the shared temporary directory and undo it themselves.
std::string& g_events = CollectedText();
constexpr auto Collect = CollectText;

// Predicts the renderer's escaping independently. Working one source character at a time keeps the
// ampersands it adds from being escaped again: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare with text that is not empty.
std::string ReadFile(const std::string& path) {
    std::string data;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return data;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) data.append(block, n);
    std::fclose(file);
    return data;
}

// Only StoreLargeBody fills body_; a test that calls StoreBody directly has to state its expected
// text itself.
class Delivery : public ChunkOnNoteFixture {
protected:
    // A body of records records of about 1 KB each; body_ is its rendering.
    void StoreLargeBody(int records) {
        std::vector<cdbytes::Bytes> list;
        body_.clear();
        for (int i = 0; i < records; ++i) {
            // The opening words hold four characters that need escaping, so each record's
            // rendering is 17 characters longer than its text: 3 for "<", 4 for "&" and 5 for each
            // quote.
            std::string text = "Record " + std::to_string(i) + " says a<b & \"c\"; ";
            while (text.size() < 1000) text += "word=" + std::to_string(text.size()) + " ";
            list.push_back(cdbytes::Text(text));
            body_ += Escaped(text);
        }
        StoreBody(list, "Everything");
    }
    std::string Html(const char* properties, ACTONTEXTPROC callback = nullptr) {
        g_events.clear();
        char* out = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                         const_cast<char*>(properties), 0, callback, nullptr);
        EXPECT_NE(out, nullptr);
        // The copy goes by the stored length and not up to a NUL, because renderings with
        // AddNewlines=Yes contain NULs. A null result fails the test here but still returns an
        // empty string; last_error is left for the caller to check.
        return out ? std::string(out, session_->return_text_length) : std::string();
    }
    std::string body_;
};

TEST_F(Delivery, ActOnTextPiecesAndTheReturnedTailMakeTheWholeRendering) {
    StoreLargeBody(30);
    // Without a callback the whole rendering comes back in one piece, which makes it the reference
    // for both callback runs below.
    const std::string single = Html("Generation=Fragment Postscript=END");
    ASSERT_EQ(chunk_->last_error, 0);
    ASSERT_EQ(single, body_ + "END");
    for (const char* properties : {"Generation=Fragment Postscript=END OutputToEvent=100",
                                   "Generation=Fragment Postscript=END OutputToEvent=Yes"}) {
        const std::string tail = Html(properties, Collect);
        EXPECT_EQ(chunk_->last_error, 0);
        // At least one piece must have gone through the callback; otherwise a rendering returned
        // whole as the tail would also satisfy the comparison.
        EXPECT_FALSE(g_events.empty());
        EXPECT_EQ(g_events + tail, single) << properties;
    }
}

TEST_F(Delivery, LargeRenderingToActOnTextCompletes) {
    StoreLargeBody(120);
    // Makes sure the body is well beyond the 65405 characters that the in-memory tests allow, so
    // it can arrive complete only if it is passed on in pieces.
    ASSERT_GT(body_.size(), 100000u);
    const std::string tail = Html("Generation=Fragment Postscript=END OutputToEvent=Yes", Collect);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(g_events + tail, body_ + "END");
}

TEST_F(Delivery, LargeRenderingToACallerFileCompletes) {
    StoreLargeBody(120);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    char properties[] = "Generation=Fragment Postscript=END";
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "x";
    chunk_->GenerateHTMLToMime(0, 0, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr, &size,
                               2, name, file, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(size, 0u);
    // The stream is still positioned after the written text, and C requires a repositioning call
    // between writing and reading the same stream.
    std::rewind(file);
    std::string written;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
    std::fclose(file);
    EXPECT_EQ(written, body_ + "END");
}

TEST_F(Delivery, AFileThatCannotBeWrittenIsReported) {
    StoreLargeBody(5);
    const std::string path = dir_.File("readonly.html");
    std::fclose(std::fopen(path.c_str(), "w"));
    // A stream opened for reading refuses writes whatever the user's rights are, so the failure
    // also occurs when the tests run as root.
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char properties[] = "Generation=Fragment";
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "";
    chunk_->GenerateHTMLToMime(0, 0, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr, &size,
                               2, name, file, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::fclose(file);
    EXPECT_NE(chunk_->last_error, 0);
}

// MIME mode without a FILE: the text goes to an MP file that is attached
// to the note, tail included.
TEST_F(Delivery, TheAttachedMPFileHoldsTheWholeRendering) {
    StoreLargeBody(120);
    char properties[] = "Postscript=END";
    auto render = [&](char* name) {
        unsigned long size = 0;
        chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr,
                                   &size, 2, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(size, 0u);
    };
    // A failed attach keeps the file on disk, as written.
    MessageCapture capture;
    capture.Start();
    // Makes the attachment fail while the rendering itself succeeds: last_error stays 0, and the
    // failure shows only as a captured message and as the file left on disk.
    PlatformTestFailObjectWrite(1);
    char keptName[GENERATION_TEMP_NAME] = "";
    render(keptName);
    PlatformTestResetFailures();
    EXPECT_EQ(chunk_->last_error, 0);
    ASSERT_STREQ(keptName, "MP2_0.html");
    EXPECT_FALSE(CapturedMessages().empty());
    const std::string kept = dir_.File("kept.html");
    // Moving the kept file away frees its name. If it stayed, the second rendering would find
    // MP2_0.html taken and use the next number, as the test below shows.
    ASSERT_EQ(std::rename((std::string(temp_directory) + keptName).c_str(), kept.c_str()), 0);

    char name[GENERATION_TEMP_NAME] = "";
    render(name);
    EXPECT_EQ(chunk_->last_error, 0);
    ASSERT_STREQ(name, "MP2_0.html");
    // After a successful attach the temporary file is gone, and the note holds the only copy.
    EXPECT_NE(access((std::string(temp_directory) + name).c_str(), F_OK), 0);
    BLOCKID item;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    const std::string extracted = dir_.File("extracted.html");
    ASSERT_EQ(NSFNoteExtractFile(note_, item, extracted.c_str(), nullptr), NOERROR);
    int status = -1;
    // The two renderings must match byte for byte. The status starts at -1, so a command that
    // reports nothing cannot pass as a match.
    RunCommand("cmp -s '" + kept + "' '" + extracted + "'", &status);
    EXPECT_EQ(status, 0);
    const std::string text = ReadFile(extracted);
    EXPECT_EQ(WithoutLineEnds(text), WithoutLineEnds(body_) + "END");
    // Measures each line up to its CR LF, then skips those two characters. Lines may be at most
    // 144 characters long; text after the last line end is not measured.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 2u * 72u);
}

// Another process's MP file of the same name in the shared directory is
// left alone: this rendering takes the next number.
TEST_F(Delivery, AnotherProcesssMPFileIsNeverReplaced) {
    StoreLargeBody(40);
    char properties[] = "Postscript=END";
    // The 3 passed to the call below becomes the first number in the file name. The second number
    // counts up from 0 until a name is free, hence MP3_1.html.
    const std::string theirs = std::string(temp_directory) + "MP3_0.html";
    {
        FILE* file = std::fopen(theirs.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("their rendering", file);
        std::fclose(file);
    }
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "";
    chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr, &size, 3,
                               name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_STREQ(name, "MP3_1.html");
    EXPECT_EQ(ReadFile(theirs), "their rendering");
    std::remove(theirs.c_str());
    BLOCKID item;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    const std::string extracted = dir_.File("extracted.html");
    ASSERT_EQ(NSFNoteExtractFile(note_, item, extracted.c_str(), nullptr), NOERROR);
    EXPECT_EQ(WithoutLineEnds(ReadFile(extracted)), WithoutLineEnds(body_) + "END");
}

TEST_F(Delivery, MimeOutputThatNeverFlushedStaysInTheCallersBuffer) {
    StoreBody({cdbytes::Text("short")}, "Everything");
    std::vector<char> buffer(1000, '#');
    // Goes in as the room available, 900, and comes back as the length written, here 10: "short",
    // CR LF and "END".
    unsigned long size = 900;
    char name[GENERATION_TEMP_NAME];
    // Filling the name with x shows that the call itself clears it; an empty name tells the caller
    // that no file was made.
    std::memset(name, 'x', sizeof name);
    char properties[] = "Postscript=END";
    chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), properties, sizeof properties - 1, buffer.data(),
                               &size, 2, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(std::string(buffer.data(), size), "short\r\nEND");
    EXPECT_EQ(std::memcmp(name, "\0\0\0\0", 4), 0);
}

TEST_F(Delivery, ARenderingThatDoesNotFitInMemoryStopsWith263) {
    // Eighty records render to at least 81360 characters, more than memory delivery holds. What is
    // returned must still be an unbroken beginning of the body.
    StoreLargeBody(80);
    const std::string out = Html("Generation=Fragment");
    EXPECT_EQ(chunk_->last_error, STATUS_OUT_OF_MEMORY);
    EXPECT_LE(out.size(), 65405u);
    EXPECT_EQ(body_.compare(0, out.size(), out), 0);

    // A caller's buffer: never written past its size.
    std::vector<char> buffer(3000, '#');
    unsigned long size = 2000;
    char name[GENERATION_TEMP_NAME] = "";
    char properties[] = "Generation=Fragment";
    chunk_->GenerateHTMLToMime(0, 0, const_cast<char*>("HTML"), properties, sizeof properties - 1, buffer.data(),
                               &size, 2, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk_->last_error, STATUS_OUT_OF_MEMORY);
    EXPECT_LT(size, 2000u);
    for (size_t i = 2000; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
}

TEST_F(Delivery, FrameKeysLongerThanTheRoomLeftAreNeverWrittenPastIt) {
    StoreLargeBody(10);
    // The preface alone is below the 65405 limit, but with the body's 10170 or more characters the
    // total passes it.
    const std::string preface(60000, 'p');
    const std::string properties = "Generation=Fragment Preface=" + preface + " Postscript=END";
    // Into memory: the frame and the body do not fit.
    const std::string kept = Html(properties.c_str());
    EXPECT_EQ(chunk_->last_error, STATUS_OUT_OF_MEMORY);
    EXPECT_LE(kept.size(), 65405u);
    // To the host: everything arrives.
    const std::string tail = Html((properties + " OutputToEvent=Yes").c_str(), Collect);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(g_events + tail, preface + body_ + "END");
}

TEST_F(Delivery, AFailedAllocationIsReportedNeverAnEmptySuccess) {
    StoreBody({cdbytes::Text("text")}, "Everything");
    const char* properties =
        "AttachmentGraphic=a CSSBulletGraphic=b BrokenLinkURL=c ExpandGraphic=d OpenViewString=e "
        "BlankAltString=f FileNamesFld=g Postscript=END";
    const std::string whole = Html(properties);
    ASSERT_EQ(chunk_->last_error, 0);
    bool failedSome = false;
    // Moves the failure from one allocation to the next. Each run must either report the error or
    // return the complete text; once n exceeds the allocations made, the rendering simply
    // succeeds.
    for (int n = 1; n <= 60; ++n) {
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const std::string out = Html(properties);
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (chunk_->last_error == 0) {
            EXPECT_EQ(out, whole) << n;
        } else {
            EXPECT_EQ(chunk_->last_error, STATUS_OUT_OF_MEMORY) << n;
            failedSome = failedSome || fired;
        }
    }
    // Without this check the loop would prove nothing if no failure had ever fired and been
    // reported.
    EXPECT_TRUE(failedSome);
}

TEST_F(Delivery, NothingIsLostAfterALineMark) {
    StoreLargeBody(3);
    const std::string plain = Html("Generation=Fragment");
    const std::string lines = Html("Generation=Fragment AddNewlines=Yes");
    EXPECT_EQ(chunk_->last_error, 0);
    // Line marks arrive as NULs inside the text, so three records must give at least four of them.
    // Taking them out must leave exactly the plain rendering.
    EXPECT_GT(std::count(lines.begin(), lines.end(), '\0'), 3);
    EXPECT_EQ(WithoutLineEnds(lines), plain);

    // Quoted-printable escapes of multi-byte characters carry NULs while
    // they are encoded. HTML writes the euro as an entity; plain text keeps
    // its bytes.
    StoreBody({cdbytes::Text("euro \x14\x20\xAC sign, then more text after it"), cdbytes::Text(" and more")},
              "Everything");
    char* text = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("Plain Text"),
                                      const_cast<char*>("ContentTransferEncoding=quoted-printable"), 0, nullptr,
                                      nullptr);
    ASSERT_NE(text, nullptr);
    const std::string encoded(text, session_->return_text_length);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(encoded.find('\0'), std::string::npos);
    // The middle byte of the euro, 0x20, equals a blank but is escaped with its neighbours, so the
    // character's three bytes stay together.
    EXPECT_NE(encoded.find("=14=20=AC"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("more"), std::string::npos) << encoded;
}

}  // namespace
