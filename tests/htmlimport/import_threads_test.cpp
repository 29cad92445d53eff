// Two HTML imports on two threads at once: each gives exactly the records it
// gives alone. The pages differ in what the parse keeps for the process
// (the input encoding, the Word 2000 notes, the switches and totals) and in
// their style rules.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/process_state.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/parse_switches.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Page {
    const char* html;
    const char* properties;
};

// Latin-1 bytes, read as Latin-1; a style sheet and a list.
const Page kLatin1Page = {
    "<html><head><title>a</title><style type=\"text/css\">h2 { color: #800000 } .note { font-style: italic } "
    "li { color: #333333 }</style></head><body><h2>Caf\xe9</h2><p>Some <b>bold</b> and <span class=\"note\">"
    "noted</span> cr\xe8me &amp; more.</p><ul><li>first</li><li>second</li></ul><p>end</p></body></html>",
    "Charset=latin1"};

// A Word 2000 page in UTF-8: its list paragraphs are read from the notes
// the parse keeps; rules of its own.
const Page kWordPage = {
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:w=\"urn:schemas-microsoft-com:office:word\">"
    "<head><meta name=Generator content=\"Microsoft Word 9\"><style>p.MsoNormal {margin:0; color: blue} "
    "p.MsoListBullet {margin-left: 36pt}</style></head><body lang=EN-US><p class=MsoNormal>Hello "
    "caf\xc3\xa9<o:p></o:p></p><p class=MsoListBullet><![if !supportLists]><span style='font-family:Symbol'>"
    "\xC2\xB7<span style='font:7.0pt'>&nbsp;&nbsp; </span></span><![endif]>item one</p>"
    "<p class=MsoListBullet><![if !supportLists]><span style='font-family:Symbol'>\xC2\xB7<span "
    "style='font:7.0pt'>&nbsp;&nbsp; </span></span><![endif]>item two</p><p class=MsoNormal>after</p></body></html>",
    "Charset=utf-8"};

// The status of the import, then its records.
std::vector<std::string> Import(const Page& page) {
    auto session = std::make_unique<LSXLsiSession>();
    auto item = std::make_unique<TarvoRTItem>(session.get());
    auto state = std::make_unique<chunk_process_state>();
    state->session = session.get();
    state->sink.session = session.get();
    state->sink.item = item.get();
    const STATUS status = GenerateCDRecordsFromHTMLInline(page.html, 0, page.properties, state.get(), nullptr,
                                                          HTML_PHASE_IMPORT);
    std::vector<std::string> records = {std::to_string(status)};
    body_context* output = item->internal->output;
    for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node))
        records.emplace_back(reinterpret_cast<const char*>(node->data), node->length);
    DeleteBodyContext(session.get(), output);
    item->internal->output = nullptr;
    return records;
}

TEST(ImportThreads, TwoImportsAtOnceGiveWhatEachGivesAlone) {
    ScratchDataDir dir;
    ResetParseSwitchesForTests();
    const std::vector<std::string> latin1 = Import(kLatin1Page);
    const std::vector<std::string> word = Import(kWordPage);
    ASSERT_EQ(latin1.front(), "0");
    ASSERT_EQ(word.front(), "0");
    ASSERT_GT(latin1.size(), 5u);
    ASSERT_GT(word.size(), 5u);
    ASSERT_NE(latin1, word);

    // Each thread imports its page until the time is up; the first import
    // that differs is kept.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    struct Run {
        const Page* page;
        const std::vector<std::string>* alone;
        int imports = 0;
        int differing = 0;
        std::vector<std::string> first_difference;
    } runs[] = {{&kLatin1Page, &latin1, 0, 0, {}}, {&kWordPage, &word, 0, 0, {}}};
    auto work = [&until](Run* run) {
        while (std::chrono::steady_clock::now() < until && run->differing == 0) {
            std::vector<std::string> records = Import(*run->page);
            ++run->imports;
            if (records != *run->alone) {
                ++run->differing;
                run->first_difference = std::move(records);
            }
        }
    };
    std::thread first(work, &runs[0]);
    std::thread second(work, &runs[1]);
    first.join();
    second.join();
    for (const Run& run : runs) {
        EXPECT_EQ(run.differing, 0) << run.page->properties << ": after " << run.imports << " imports, "
                                    << run.first_difference.size() << " records (status "
                                    << (run.first_difference.empty() ? "?" : run.first_difference.front())
                                    << ") against " << run.alone->size();
        EXPECT_GT(run.imports, 3) << run.page->properties;
    }
    ResetParseSwitchesForTests();
}

}  // namespace
