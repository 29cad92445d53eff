// A whole message stored in a note as part items (by
// tests/mime/mime_attachment_messages.py) and connected, with the files
// the note then holds beside those the email package reads in the message.
#ifndef TESTS_SUPPORT_MIME_MESSAGE_FIXTURE_H
#define TESTS_SUPPORT_MIME_MESSAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/attachment_extract.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/nls.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/run_command.h"

class MimeMessageFixture : public AttachmentFixture {
protected:
    // File name (UTF-8) to bytes.
    using Files = std::map<std::string, std::string>;

    void SetUp() override {
        AttachmentFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
    }
    void TearDown() override {
        delete item_;
        delete session_;
        AttachmentFixture::TearDown();
    }
    void FreshNote() {
        delete item_;
        if (note_) NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        item_ = new TarvoRTItem(session_);
    }

    // The message file split into part values in a folder of its own;
    // the folder.
    std::string Split(const std::string& message, const std::string& tag) {
        const std::string folder = dir_.File("msg-" + tag);
        int status = -1;
        RunCommand("mkdir -p '" + folder + "'", &status);
        const std::string said = RunCommand("/usr/bin/python3 " DOVRA_SOURCE_DIR
                                            "/tests/mime/mime_attachment_messages.py parts '" +
                                                message + "' '" + folder + "' 2>&1",
                                            &status);
        EXPECT_EQ(said, "ok\n") << message;
        return folder;
    }
    // The folder's part values appended to the note as its Body.
    void StoreParts(const std::string& folder) {
        for (int n = 0;; ++n) {
            char file[32];
            std::snprintf(file, sizeof file, "/part-%02d.value", n);
            std::FILE* f = std::fopen((folder + file).c_str(), "rb");
            if (!f) {
                EXPECT_GT(n, 0) << folder;
                return;
            }
            std::fclose(f);
            const std::string value = ReadFile(folder + file);
            ASSERT_GE(value.size(), 2u);
            const WORD type = static_cast<WORD>(static_cast<unsigned char>(value[0]) |
                                                (static_cast<unsigned char>(value[1]) << 8));
            ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, type, value.data() + 2, static_cast<DWORD>(value.size() - 2)),
                      NOERROR);
        }
    }
    // A message given as text (LF or CR LF lines) stored as the Body; the
    // folder of its parts.
    std::string StoreMessage(const std::string& text, const std::string& tag) {
        const std::string folder = Split(WriteFile(tag + ".eml", text), tag);
        StoreParts(folder);
        return folder;
    }
    // Whether the email package's reading has the message converted, and
    // the files it expects.
    static bool Expected(const std::string& folder, Files* files) {
        const std::string list = ReadFile(folder + "/expected.txt");
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = list.find('\n', at);
            lines.push_back(list.substr(at, end - at));
            at = end == std::string::npos ? list.size() : end + 1;
        }
        for (size_t i = 1; i < lines.size(); ++i)
            (*files)[lines[i]] = ReadFile(folder + "/expected-" + std::to_string(i - 1) + ".bin");
        return !lines.empty() && lines[0] == "convert";
    }
    // Every file attachment of the note by its name as UTF-8.
    Files NoteFiles() {
        Files files;
        BLOCKID item{}, value{};
        WORD type = 0;
        DWORD length = 0;
        STATUS status = NSFItemInfo(note_, "$FILE", 5, &item, &type, &value, &length);
        while (status == NOERROR) {
            const unsigned char* bytes = static_cast<const unsigned char*>(OSLockBlock(value));
            std::string lmbcs;
            // Type word, then the file object: its name length at 6, the
            // name after its 36 bytes.
            if (bytes && length >= 38) {
                const WORD nameLength = static_cast<WORD>(bytes[8] | (bytes[9] << 8));
                if (38u + nameLength <= length) lmbcs.assign(reinterpret_cast<const char*>(bytes + 38), nameLength);
            }
            if (bytes) OSUnlockBlock(value);
            char utf8[1024];
            const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), static_cast<WORD>(lmbcs.size()),
                                       utf8, sizeof utf8 - 1);
            char* data = nullptr;
            DWORD dataLength = 0;
            std::string content = "<unreadable>";
            if (ExtractFileToBuffer(note_, lmbcs.c_str(), &data, &dataLength) == NOERROR)
                content.assign(data, dataLength);
            std::free(data);
            const std::string name(utf8, n);
            EXPECT_EQ(files.count(name), 0u) << "two files named " << name;
            files[name] = content;
            const BLOCKID previous = item;
            status = NSFItemInfoNext(note_, previous, "$FILE", 5, &item, &type, &value, &length);
        }
        return files;
    }
    STATUS Connect() { return item_->ConnectBackend(note_, "Body", 0); }
    WORD BodyType() {
        WORD type = 0;
        NSFItemInfo(note_, "Body", 4, nullptr, &type, nullptr, nullptr);
        return type;
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

// The names and sizes of the files, for a failure's message.
inline std::string Listed(const std::map<std::string, std::string>& files) {
    std::string out;
    for (const auto& f : files) out += "[" + f.first + ": " + std::to_string(f.second.size()) + " bytes] ";
    return out;
}

#endif
