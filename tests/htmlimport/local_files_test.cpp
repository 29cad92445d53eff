// The files of this machine an imported page may name: its pictures and
// its linked style sheets are read by one rule. Each case imports a page
// naming a picture and a sheet through every driver (memory text and rich
// text with and without BasePathname=, a file named by an absolute path,
// by a relative path with a folder and by a bare name) and checks the
// item's records: the picture's bytes present or absent, the sheet's
// colour applied or not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/status.h"
#include "htmlimport/import_context.h"
#include "htmlimport/local_files.h"
#include "platform/settings.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/image_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr WORD kImageSegment = 0x7C;
constexpr WORD kColour = 0xD2;

enum class Driver { memory, memory_base, rich, rich_base, file_absolute, file_relative, file_bare };

const char* Name(Driver driver) {
    switch (driver) {
    case Driver::memory: return "memory text";
    case Driver::memory_base: return "memory text with BasePathname";
    case Driver::rich: return "rich text";
    case Driver::rich_base: return "rich text with BasePathname";
    case Driver::file_absolute: return "file by absolute path";
    case Driver::file_relative: return "file by relative path with a folder";
    case Driver::file_bare: return "file by bare name";
    }
    return "";
}

// Whether the driver has a folder to read from.
bool HasFolder(Driver driver) { return driver != Driver::memory && driver != Driver::rich; }

// Puts the current folder back when the test leaves.
class CurrentFolder {
public:
    CurrentFolder() : saved_(getcwd(nullptr, 0)) {}
    ~CurrentFolder() {
        if (saved_ && chdir(saved_) != 0) ADD_FAILURE() << "the current folder is not restored";
        std::free(saved_);
    }
    bool Enter(const std::string& folder) const { return saved_ && chdir(folder.c_str()) == 0; }

private:
    char* saved_;
};

class LocalFilesTest : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        // Memory text with pictures that are not the message's imports.
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        site_ = dir_.File("site");
        outside_ = dir_.File("outside");
        ASSERT_EQ(mkdir(site_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((site_ + "/sub").c_str(), 0700), 0);
        for (const std::string& folder : {site_, outside_}) {
            ASSERT_TRUE(imgbytes::WriteFile(folder + "/p.gif", picture_));
            std::ofstream(folder + "/p.css", std::ios::binary) << "h1 { color: #1F4E79 }";
        }
        for (const char* kind : {".gif", ".css"}) {
            const std::string in = site_ + "/";
            ASSERT_EQ(symlink((outside_ + "/p" + kind).c_str(), (in + "out-link" + kind).c_str()), 0);
            ASSERT_EQ(symlink((std::string("p") + kind).c_str(), (in + "in-link" + kind).c_str()), 0);
            ASSERT_EQ(symlink("/dev/zero", (in + "zero-link" + kind).c_str()), 0);
            ASSERT_EQ(mkfifo((in + "fifo" + kind).c_str(), 0600), 0);
            ASSERT_EQ(mkdir((in + "folder" + kind).c_str(), 0700), 0);
        }
        StoreBody(before_, "Everything");
    }
    void TearDown() override {
        if (item_ && item_->internal) item_->internal->html_body_context = nullptr;
        EditFixture::TearDown();
    }

    // The page through the driver; the import's status.
    WORD Import(Driver driver, const std::string& page) {
        StoreBody(before_, "Everything");
        const std::string base = "BasePathname=" + site_ + "/";
        const std::string properties = driver == Driver::memory_base || driver == Driver::rich_base ? base : "";
        switch (driver) {
        case Driver::memory:
        case Driver::memory_base:
            return chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                      const_cast<char*>(properties.c_str()));
        case Driver::rich:
        case Driver::rich_base: {
            // One TEXT record holding the page.
            const DWORD length = static_cast<DWORD>(8 + page.size());
            body_context list{};
            record_storage* node = NewListRecord(&list, 0xFF85, length);
            if (!node) return STATUS_OUT_OF_MEMORY;
            const BYTE head[8] = {0x85, 0xFF, static_cast<BYTE>(length), static_cast<BYTE>(length >> 8), 1, 0, 0, 10};
            std::memcpy(node->data, head, 8);
            std::memcpy(node->data + 8, page.data(), page.size());
            if (AppendBodyRecord(&list, node) != NOERROR) return STATUS_OUT_OF_MEMORY;
            item_->internal->html_body_context = &list;
            const WORD status = chunk_->AppendHTML(const_cast<char*>("BodyContext"), nullptr,
                                                   const_cast<char*>(properties.c_str()));
            item_->internal->html_body_context = nullptr;
            FreeListRecords(&list);
            return status;
        }
        case Driver::file_absolute:
        case Driver::file_relative:
        case Driver::file_bare: {
            std::ofstream(site_ + "/page.html", std::ios::binary) << page;
            CurrentFolder current;
            std::string path = site_ + "/page.html";
            if (driver == Driver::file_relative) {
                if (!current.Enter(dir_.path())) return 0xFFFF;
                path = "site/page.html";
            } else if (driver == Driver::file_bare) {
                if (!current.Enter(site_)) return 0xFFFF;
                path = "page.html";
            }
            return chunk_->AppendImportFile(const_cast<char*>(path.c_str()), const_cast<char*>("Tarvo.htm"));
        }
        }
        return 0xFFFF;
    }

    // The picture bytes the records carry, joined.
    Bytes PictureData() {
        Bytes data;
        for (const Record& record : Output()) {
            if (record.signature != kImageSegment || record.bytes.size() < 12) continue;
            const size_t size = Word(record, 8);
            if (12 + size > record.bytes.size()) continue;
            data.insert(data.end(), record.bytes.begin() + 12, record.bytes.begin() + 12 + size);
        }
        return data;
    }
    // Whether a text carries the sheet's colour.
    bool Coloured() {
        for (const Record& record : Output())
            if (record.signature == kColour && record.bytes.size() == 8 && record.bytes[4] == 0x1F &&
                record.bytes[5] == 0x4E && record.bytes[6] == 0x79)
                return true;
        return false;
    }
    bool HasText(const std::string& text) {
        for (const Record& record : Output())
            if (record.signature == 0xFF85 && record.bytes.size() >= 8 &&
                std::string(record.bytes.begin() + 8, record.bytes.end()) == text)
                return true;
        return false;
    }

    // "@site" and "@outside" stand for the folders' absolute paths.
    std::string Fill(std::string address) const {
        for (const auto& name : {std::make_pair(std::string("@site"), site_),
                                 std::make_pair(std::string("@outside"), outside_)}) {
            const size_t at = address.find(name.first);
            if (at != std::string::npos) address.replace(at, name.first.size(), name.second);
        }
        return address;
    }

    const std::vector<cdbytes::Bytes> before_ = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("before")};
    const Bytes picture_ = imgbytes::Gif(8, 4, 60);
    std::string site_;
    std::string outside_;
};

// What a page may name, and whether an import with a folder reads it; an
// import without one reads nothing. A stem names both the picture (stem
// and ".gif") and the sheet (stem and ".css").
TEST_F(LocalFilesTest, PicturesAndSheetsComeOnlyFromTheImportsFolder) {
    const struct {
        const char* name;
        const char* stem;
        bool read;  // with a folder
    } cases[] = {
        {"relative, inside", "p", true},
        {"relative through a subfolder, inside", "sub/../p", true},
        {"absolute, inside", "@site/p", true},
        {"file URL, inside", "file://@site/p", true},
        {"file URL of localhost, inside", "file://localhost@site/p", true},
        {"link inside the folder to a file inside", "in-link", true},
        {"absolute, outside", "@outside/p", false},
        {"escape by ..", "../outside/p", false},
        {"link inside the folder to a file outside", "out-link", false},
        {"link inside the folder to a device", "zero-link", false},
        {"file URL, outside", "file://@outside/p", false},
        {"file URL of another machine", "file://elsewhere@site/p", false},
        {"network path", "/@site/p", false},
        {"FIFO", "fifo", false},
        {"folder", "folder", false},
    };
    const Driver drivers[] = {Driver::memory,        Driver::memory_base,   Driver::rich,     Driver::rich_base,
                              Driver::file_absolute, Driver::file_relative, Driver::file_bare};
    for (const auto& c : cases) {
        for (Driver driver : drivers) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(driver));
            const std::string stem = Fill(c.stem);
            const std::string page = "<html><head><title>t</title><link rel=\"stylesheet\" href=\"" + stem +
                                     ".css\"></head><body><h1>Head</h1><p>x<img src=\"" + stem +
                                     ".gif\"></p></body></html>";
            ASSERT_EQ(Import(driver, page), NOERROR);
            EXPECT_TRUE(HasText("Head")) << "the page imports whole";
            const bool read = c.read && HasFolder(driver);
            EXPECT_EQ(PictureData(), read ? picture_ : Bytes());
            EXPECT_EQ(Coloured(), read);
        }
    }
}

// Files no page may name whatever its folder: devices and files of /proc,
// also with the folder they are in given as BasePathname=.
TEST_F(LocalFilesTest, DevicesAndProcessFilesAreNeverRead) {
    const struct {
        const char* address;
        const char* base;  // null: none
    } cases[] = {
        {"/dev/zero", nullptr},
        {"/dev/zero", "@site/"},
        {"zero", "/dev/"},
        {"urandom", "/dev/"},
        {"/proc/self/status", "@site/"},
        {"status", "/proc/self/"},
        {"file:///proc/self/status", "/proc/self/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " under " + (c.base ? c.base : "no folder"));
        const std::string properties = c.base ? "BasePathname=" + Fill(c.base) : "";
        const std::string page = std::string("<html><head><title>t</title><link rel=\"stylesheet\" href=\"") +
                                 c.address + "\"></head><body><h1>Head</h1><p>x<img src=\"" + c.address +
                                 "\"></p></body></html>";
        StoreBody(before_, "Everything");
        ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>(properties.c_str())),
                  NOERROR);
        EXPECT_TRUE(HasText("Head"));
        EXPECT_EQ(PictureData(), Bytes());
        EXPECT_FALSE(Coloured());
    }
}

// The rule itself, for the addresses a page may write: which open, and the
// cause told for those that are there but refused.
TEST(LocalFileRule, AddressesAndTheirCauses) {
    ScratchDataDir dir;
    const std::string site = dir.File("site");
    ASSERT_EQ(mkdir(site.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((site + "/a b").c_str(), 0700), 0);
    std::ofstream(site + "/a b/x.css", std::ios::binary) << "h1{a:b}";
    std::ofstream(site + "/big.css", std::ios::binary) << std::string(100, ' ');
    std::ofstream(dir.File("out.css"), std::ios::binary) << "h1{a:b}";
    ASSERT_EQ(mkfifo((site + "/fifo.css").c_str(), 0600), 0);
    html_import_context* context = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
    ASSERT_NE(context, nullptr);
    std::snprintf(context->base_pathname, sizeof context->base_pathname, "%s/", site.c_str());
    const std::string longName(PATH_MAX, 'a');
    const struct {
        std::string address;
        bool opens;
        const char* why;
    } cases[] = {
        {"a b/x.css", true, nullptr},
        {"file://" + site + "/a%20b/x.css", true, nullptr},
        {"file://" + site + "/a%20b/x.css?v=1#top", true, nullptr},
        {"file://LOCALHOST" + site + "/a%20b/x.css", true, nullptr},
        {"file:" + site + "/a%20b/x.css", true, nullptr},
        {"file://" + site + "/a%2", false, nullptr},
        {"file://" + site + "/a%00b/x.css", false, nullptr},
        {"file:a%20b/x.css", false, nullptr},
        {"http://host/a.css", false, nullptr},
        {"cid:part@host", false, nullptr},
        {"C:\\site\\a.css", false, nullptr},
        {"\\\\host\\share\\a.css", false, nullptr},
        {"//host/a.css", false, nullptr},
        {"", false, nullptr},
        {"missing.css", false, nullptr},
        {longName, false, nullptr},
        {"../out.css", false, LOCAL_FILE_OUTSIDE},
        {dir.File("out.css"), false, LOCAL_FILE_OUTSIDE},
        {"/etc/passwd", false, LOCAL_FILE_OUTSIDE},
        {"fifo.css", false, LOCAL_FILE_NOT_REGULAR},
        {"a b", false, LOCAL_FILE_NOT_REGULAR},
        {".", false, LOCAL_FILE_OUTSIDE},  // the folder itself
        {"big.css", false, LOCAL_FILE_TOO_LARGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.size() > 100 ? "a long name" : c.address);
        size_t size = 1;
        const char* why = "unset";
        const int file = OpenPageFile(context, c.address.c_str(), 50, &size, &why);
        EXPECT_EQ(file >= 0, c.opens);
        EXPECT_EQ(size, c.opens ? 7u : 0u);
        EXPECT_EQ(why ? std::string(why) : "(none)", c.why ? std::string(c.why) : "(none)");
        if (file >= 0) close(file);
    }
    // The folder's own path may hold a link: the files inside it are its.
    const std::string linked = dir.File("linked");
    ASSERT_EQ(symlink(site.c_str(), linked.c_str()), 0);
    std::snprintf(context->base_pathname, sizeof context->base_pathname, "%s/", linked.c_str());
    size_t size = 0;
    const char* why = nullptr;
    int file = OpenPageFile(context, (site + "/a b/x.css").c_str(), 50, &size, &why);
    EXPECT_GE(file, 0);
    if (file >= 0) close(file);
    // No folder: a relative BasePathname names none for memory text, nor
    // does a file named only by its path's folder that is not there.
    for (const char* base : {"", "site/", "C:\\site\\"}) {
        SCOPED_TRACE(base);
        std::snprintf(context->base_pathname, sizeof context->base_pathname, "%s", base);
        file = OpenPageFile(context, (site + "/a b/x.css").c_str(), 50, &size, &why);
        EXPECT_LT(file, 0);
        EXPECT_EQ(why, nullptr);
    }
    std::free(context);
}

}  // namespace
