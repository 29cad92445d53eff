// CPython's email test messages (Debian's libpython3.11-testsuite), each
// stored as part items and connected: a message with an HTML part becomes
// rich text holding every file the email package reads in it, by name and
// bytes; one without stays MIME, its note unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "platform/status.h"
#include "tests/support/mime_message_fixture.h"
#include "tests/support/run_command.h"

namespace {

const char kData[] = "/usr/lib/python3.11/test/test_email/data";

class CpythonMessagesTest : public MimeMessageFixture {
protected:
    // The messages of the data folder; empty (and the test skipped) when
    // it is absent.
    std::vector<std::string> Messages() {
        std::vector<std::string> names;
        struct stat info;
        if (stat(kData, &info) != 0) return names;
        int status = -1;
        const std::string list = RunCommand("/usr/bin/python3 " DOVRA_SOURCE_DIR
                                            "/tests/mime/mime_attachment_messages.py list " +
                                                std::string(kData),
                                            &status);
        EXPECT_EQ(status, 0) << list;
        for (size_t at = 0, end; at < list.size(); at = end + 1) {
            end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
        }
        EXPECT_FALSE(names.empty());
        return names;
    }
    // The message stored as the note's Body; whether the email package
    // finds an HTML part in it, and the files it reads.
    bool StoreCpythonMessage(const std::string& name, Files* expected) {
        FreshNote();
        const std::string folder = Split(std::string(kData) + "/" + name, name);
        StoreParts(folder);
        return Expected(folder, expected);
    }
};

TEST_F(CpythonMessagesTest, MessagesWithAnHtmlPartConnectWithTheirFiles) {
    const std::vector<std::string> names = Messages();
    if (names.empty()) GTEST_SKIP() << kData << " is absent (Debian's libpython3.11-testsuite)";
    size_t converted = 0, files = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Files expected;
        if (!StoreCpythonMessage(name, &expected)) continue;
        ++converted;
        files += expected.size();
        ASSERT_EQ(Connect(), NOERROR);
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
        const Files held = NoteFiles();
        EXPECT_EQ(held, expected) << "note: " << Listed(held) << "\nemail package: " << Listed(expected);
    }
    EXPECT_GT(converted, 0u);
    std::printf("%zu messages, %zu with an HTML part: %zu files compared\n", names.size(), converted, files);
}

// Without an HTML part a message stays MIME, its note byte for byte as it
// was.
TEST_F(CpythonMessagesTest, MessagesWithoutAnHtmlPartStayMime) {
    const std::vector<std::string> names = Messages();
    if (names.empty()) GTEST_SKIP() << kData << " is absent (Debian's libpython3.11-testsuite)";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Files expected;
        if (StoreCpythonMessage(name, &expected)) continue;
        const std::string before = NoteItems(note_);
        Connect();
        EXPECT_FALSE(item_->IsConnected);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(NoteFiles().size(), 0u);
    }
}

}  // namespace
