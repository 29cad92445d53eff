// Quoted-printable renderings against Python's quopri module
// (tests/render/quopri_check.py does the comparing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/session.h"
#include "tests/support/act_on_text.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/run_command.h"

namespace {

// Renders one body plain and then quoted-printable under several line limits, and has a Python
// script judge whether the two agree. Html makes a rendering through GenerateHTML, Write puts it
// in the scratch directory, and the script must answer "OK".
class QuotedPrintablePython : public ChunkOnNoteFixture {
protected:
    // With a callback this returns just the tail; earlier pieces are in CollectedText. A null
    // result is recorded as a failure and becomes an empty string, so no string is built from
    // null.
    std::string Html(const std::string& properties, ACTONTEXTPROC callback = nullptr) {
        char* out = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                         const_cast<char*>(properties.c_str()), 0, callback, nullptr);
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(chunk_->last_error, 0);
        return out ? std::string(out, session_->return_text_length) : std::string();
    }
    // Binary mode keeps each CR LF as rendered. A failed ASSERT leaves only this helper, and the
    // test goes on.
    void Write(const std::string& path, const std::string& data) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
};

std::string& g_pieces = CollectedText();
constexpr auto Collect = CollectText;

TEST_F(QuotedPrintablePython, DecodesToTheUnencodedRendering) {
    // A machine without python3 fails the test; it is not skipped.
    ASSERT_EQ(0, std::system("command -v python3 >/dev/null 2>&1")) << "python3 is needed";
    std::vector<cdbytes::Bytes> records;
    // The growing run of w moves the break points from record to record, and the 200 x's leave no
    // blank to break at. Record 35, for example, gets 105 w's, the x's and a trailing blank.
    for (int i = 0; i < 60; ++i) {
        std::string text = "Line " + std::to_string(i) + ": a=b, tab\there, caf\xE9, euro \x14\x20\xAC; ";
        text += std::string(static_cast<size_t>(i * 3), 'w') + " <tag attr=\"v w\"> ";
        if (i % 7 == 0) text += std::string(200, 'x');
        if (i % 5 == 0) text += "trailing blank ";
        records.push_back(cdbytes::Text(text));
    }
    StoreBody(records, "Everything");
    const std::string plain = Html("Generation=Fragment");
    const std::string script = std::string(DOVRA_SOURCE_DIR) + "/tests/render/quopri_check.py";
    for (const char* extra : {"", " MaxLineLength=40", " MaxLineLength=200"}) {
        SCOPED_TRACE(extra);
        const std::string properties =
            std::string("Generation=Fragment ContentTransferEncoding=quoted-printable") + extra;
        // Once kept whole in memory, once handed out in pieces.
        const std::string kept = Html(properties);
        // Collect appends, so the pieces of the previous round must go first.
        g_pieces.clear();
        const std::string tail = Html(properties + " OutputToEvent=200", Collect);
        for (const std::string& encoded : {kept, g_pieces + tail}) {
            Write(dir_.File("encoded.txt"), encoded);
            Write(dir_.File("plain.txt"), plain);
            // 76 is the most a quoted-printable line may hold, so it is the limit passed even when
            // MaxLineLength asks for 200.
            const std::string most = std::string(extra) == " MaxLineLength=40" ? "40" : "76";
            int status = -1;
            const std::string answer = RunCommand("python3 '" + script + "' '" + dir_.File("encoded.txt") + "' '" +
                                                      dir_.File("plain.txt") + "' " + most,
                                                  &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(answer, "OK\n");
        }
    }
}

}  // namespace
