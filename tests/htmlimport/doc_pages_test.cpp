// Every HTML page installed under the machine's documentation folders, found
// when the test runs, imported as memory text: the records hold the text a
// browser shows, in its blocks and table cells, as import_check.py's page
// check reads the page with Python's html.parser. The pages are split into
// parts, each imported in turn into one item and checked in one run of the
// checker, so that gtest's sharding spreads them over the program's shards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/session.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "tests/support/import_check.h"
#include "tests/support/note_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOC_PAGES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOC_PAGES_ASAN 1
#endif
#endif

namespace {

// Under AddressSanitizer in a 32-bit process run by qemu-i386, the
// sanitizer's own allocator fails a check (its mmap answers no address)
// while the import of a page of several megabytes builds its tree; the
// plain build imports and checks those pages.
#ifdef DOC_PAGES_ASAN
constexpr long long kLargestPage = 4 << 20;
#else
constexpr long long kLargestPage = 1LL << 62;
#endif

const char* const kFolders[] = {"/usr/share/doc", "/usr/share/gtk-doc", "/usr/local/share/doc"};

// Pages a reader's view cannot be compared with, each for a reason checked
// on the page; a page named here must still differ (or still be refused),
// so that a stale entry shows.
struct exception_page {
    const char* path;
    WORD status;  // the import's status when the page is refused, else 0
    const char* reason;
};
const exception_page kNotComparable[] = {
    // "<%= data.answer %>" in a pre: libtidy reads it as an ASP section, not
    // text (tidy writes it back as it stands); a browser shows the text.
    {"/usr/share/doc/libjs-underscore/index.html", 0, "libtidy reads <%= %> as an ASP section"},
    // "operator<<<!>(ostream &os, ..." in a pre: libtidy reads "<!>" as the
    // start of a declaration running to a later ">", and the text between
    // is gone from its tree (tidy writes "operator&lt;&lt;run(app);").
    {"/usr/share/doc/opensp/generic.htm", 0, "libtidy reads <!> as a declaration that takes the text after it"},
    // All of Node.js's API pages in one, 8.4 MB: more records than an item
    // holds (with its one unknown element, <string>, written as text, the
    // import answers 3116).
    {"/usr/share/doc/nodejs/api/all.html", ERR_ITEM_TOO_BIG, "past the 65,535 records an item holds"},
};

struct doc_page {
    std::string path;
    off_t size;
};

bool IsPageName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "html" || extension == "htm";
}

// The pages under the folder, symbolic links followed; each file and folder
// once however many links lead to it.
void FindPages(const std::string& folder, std::set<std::pair<dev_t, ino_t>>* seen, std::vector<doc_page>* pages) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !seen->insert({info.st_dev, info.st_ino}).second) continue;
        if (S_ISDIR(info.st_mode))
            FindPages(path, seen, pages);
        else if (S_ISREG(info.st_mode) && IsPageName(name) && info.st_size <= kLargestPage)
            pages->push_back({path, info.st_size});
    }
}

std::vector<doc_page> DocPages() {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<doc_page> pages;
    for (const char* folder : kFolders) FindPages(folder, &seen, &pages);
    return pages;
}

constexpr int kParts = 12;

// The pages of one part: the largest first, each to the part with the
// fewest bytes so far, so that the parts take about the same time.
std::vector<doc_page> PartOf(const std::vector<doc_page>& all, int part) {
    std::vector<doc_page> pages = all;
    std::stable_sort(pages.begin(), pages.end(), [](const doc_page& a, const doc_page& b) { return a.size > b.size; });
    std::vector<long long> bytes(kParts, 0);
    std::vector<doc_page> mine;
    for (const doc_page& page : pages) {
        const int to = static_cast<int>(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
        bytes[to] += page.size;
        if (to == part) mine.push_back(page);
    }
    return mine;
}

const exception_page* ExceptionFor(const std::string& path) {
    for (const exception_page& page : kNotComparable)
        if (path == page.path) return &page;
    return nullptr;
}

class DocPagesTest : public NoteFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }
    LSXLsiSession session_;
};

TEST_P(DocPagesTest, ImportAsAReaderSeesThem) {
    const std::vector<doc_page> all = DocPages();
    if (all.empty()) GTEST_SKIP() << "no HTML pages under the documentation folders";
    std::string list;
    std::vector<std::string> checked;
    for (const doc_page& page : PartOf(all, GetParam())) {
        std::ifstream in(page.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const exception_page* exception = ExceptionFor(page.path);
        const WORD status = importcheck::ImportPage(&session_, note_, "Imported", text.str());
        if (exception && exception->status) {
            EXPECT_EQ(status, exception->status) << page.path << ": " << exception->reason;
            continue;
        }
        EXPECT_EQ(status, NOERROR) << page.path;
        if (status != NOERROR) continue;
        const cdbytes::Bytes records = importcheck::StoredRecords(note_, "Imported");
        const std::string name = "records" + std::to_string(checked.size());
        std::ofstream(dir_.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
        list += page.path + "\t" + page.path + "\t" + name + "\t\n";
        checked.push_back(page.path);
    }
    if (checked.empty()) return;
    const std::string out = importcheck::RunCheck(dir_.path(), {{"list", list}}, "pages list");
    for (const std::string& path : checked) {
        const bool passed = ("\n" + out).find("\n" + path + ": ok\n") != std::string::npos;
        std::string said;
        for (size_t at = ("\n" + out).find("\n" + path + ": "); at != std::string::npos;
             at = ("\n" + out).find("\n" + path + ": ", at + 1))
            said += out.substr(at, out.find('\n', at) - at + 1);
        if (const exception_page* exception = ExceptionFor(path))
            EXPECT_FALSE(passed) << path << " is named as not comparable (" << exception->reason
                                 << ") but passes the check";
        else
            EXPECT_TRUE(passed) << (said.empty() ? out : said);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, DocPagesTest, ::testing::Range(0, kParts));

}  // namespace
