// A rendering handed out in passes (to ActOnText at a flush size, or kept
// in memory pass by pass) is the rendering made in one piece, byte for
// byte: no pass end cuts an automatic link's address, breaks a word, splits
// a CR LF or drops a line end, whatever the pass size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "tests/support/act_on_text.h"
#include "tests/support/chunk_fixture.h"

namespace {

std::string& g_events = CollectedText();
constexpr auto Collect = CollectText;
constexpr uint32_t kBold = 0x0A000101;

// Where two renderings part, with what each has there.
std::string Difference(const std::string& expected, const std::string& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    auto show = [&](const std::string& text) {
        std::string shown;
        for (size_t k = at > 40 ? at - 40 : 0; k < text.size() && k < at + 40; ++k) {
            const char c = text[k];
            shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : c == 0 ? std::string("\\0")
                                                                                           : std::string(1, c);
        }
        return shown;
    };
    return "at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + "/" +
           std::to_string(actual.size()) + "\n  one piece: " + show(expected) + "\n  in passes: " + show(actual);
}

// Pages, each of about 40 KB of markup (more than one pass in memory, all
// of it in one pass without flushing).
std::vector<cdbytes::Bytes> LinksPage() {
    std::vector<cdbytes::Bytes> records;
    for (int i = 0; i < 60; ++i) {
        std::string path;
        for (int k = 0; k < i % 9; ++k) path += "/section" + std::to_string(k * i);
        std::string text = "see http://host" + std::to_string(i) + ".example" + path + "/page.html?a=" +
                           std::to_string(i) + "&b=c and mailto:someone" + std::to_string(i) +
                           "@example.org then https://example.com/" + std::string(i % 5 == 0 ? 700 : 20, 'q') +
                           " at last ";
        records.push_back(cdbytes::Text(text));
    }
    return records;
}

// Short lines of one word (line breaks, CR LF, one word in two styles)
// and long words: thousands of bytes with no blank.
std::vector<cdbytes::Bytes> UnbrokenPage() {
    std::vector<cdbytes::Bytes> records;
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "hello" + std::to_string(i % 10) + std::string(1, '\0');
    records.push_back(cdbytes::Text(lines));
    std::string crlf;
    for (int i = 0; i < 1200; ++i) crlf += "word" + std::to_string(i % 7) + "\r\n";
    records.push_back(cdbytes::Text(crlf));
    for (int i = 0; i < 500; ++i) {
        records.push_back(cdbytes::Text("S", kBold));
        records.push_back(cdbytes::Text("tyled" + std::to_string(i)));
    }
    records.push_back(cdbytes::Text(" then " + std::string(6000, 'w') + " and " + std::string(3000, 'x') + " end"));
    return records;
}

class PassedRendering : public ChunkOnNoteFixture {
protected:
    std::string Render(const std::string& properties, ACTONTEXTPROC callback) {
        g_events.clear();
        char* out = chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                         const_cast<char*>(properties.c_str()), 0, callback, nullptr);
        EXPECT_NE(out, nullptr) << properties;
        EXPECT_EQ(chunk_->last_error, 0) << properties;
        return g_events + (out ? std::string(out, session_->return_text_length) : std::string());
    }
};

// Every page, with automatic links, lines of CR LF or NUL line marks, or
// no wrapping at all, through passes of 80, 300 and 8,192 bytes to
// ActOnText and through passes kept in memory.
TEST_F(PassedRendering, PassesWriteWhatOnePieceWrites) {
    const struct {
        const char* name;
        std::vector<cdbytes::Bytes> records;
    } pages[] = {{"links", LinksPage()}, {"unbroken", UnbrokenPage()}};
    const char* const kOptions[] = {
        "Generation=Fragment MakeURLHotspots=Yes",
        "Generation=Fragment MakeURLHotspots=Yes AddNewlines=CRLF",
        "Generation=Fragment MakeURLHotspots=Yes AddNewlines=Yes",
        "Generation=Fragment MakeURLHotspots=Yes AddNewlines=CRLF MaxLineLength=40",
    };
    for (const auto& page : pages) {
        StoreBody(page.records, "Everything");
        for (const char* options : kOptions) {
            const std::string base = options;
            const std::string whole = Render(base + " OutputToEvent=No", nullptr);
            ASSERT_GT(whole.size(), 33000u) << page.name << ": " << options;
            ASSERT_LT(whole.size(), 60000u) << page.name << ": " << options;
            if (std::string(page.name) == "links") {
                ASSERT_NE(WithoutLineEnds(whole).find("\">https://example.com/" + std::string(700, 'q') + "</a>"),
                          std::string::npos);
            }
            // In memory the passes come at the default flush size.
            const std::string held = Render(base, nullptr);
            EXPECT_TRUE(held == whole) << page.name << ", in memory: " << options << "\n" << Difference(whole, held);
            for (int size : {80, 300, 8192}) {
                const std::string passes = Render(base + " OutputToEvent=" + std::to_string(size), Collect);
                EXPECT_TRUE(passes == whole) << page.name << ", passes of " << size << ": " << options << "\n"
                                             << Difference(whole, passes);
            }
        }
    }
}

}  // namespace
