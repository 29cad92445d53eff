// A note with a rich text Body written byte by byte, a session and an item
// connected to it, for the MIME writer's entry points; the note's items by
// name (in process and through the nsf tool), and the checker.
#ifndef TESTS_SUPPORT_MIME_WRITER_FIXTURE_H
#define TESTS_SUPPORT_MIME_WRITER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/note_items.h"

class MimeWriterFixture : public AttachmentFixture {
protected:
    using ItemsByName = std::map<std::string, std::vector<std::string>>;

    void SetUp() override {
        AttachmentFixture::SetUp();
        session_ = new LSXLsiSession();
    }
    void TearDown() override {
        delete item_;
        delete session_;
        AttachmentFixture::TearDown();
    }

    // A body of one paragraph of text.
    static cdbytes::Bytes TextBody(const std::string& text) {
        return cdbytes::Records(
            {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text(text)});
    }
    // Bodies whose load stops early, with the load's status: a record
    // running past its value, and lost bytes after a zero header (the
    // list's partial mark).
    struct DamagedBody {
        const char* what;
        cdbytes::Bytes records;
        STATUS status;
    };
    static std::vector<DamagedBody> DamagedBodies() {
        cdbytes::Bytes past = TextBody("Hello");
        cdbytes::AppendRecord(past, cdbytes::WordRecordClaiming(0xFF85, 200, {0, 0, 0, 0, 'a', 'b'}));
        cdbytes::Bytes after = TextBody("Hello");
        for (int i = 0; i < 4; ++i) after.push_back(0);
        for (int i = 0; i < 8; ++i) after.push_back('x');
        return {{"record past its value", past, ERR_CD_TRUNCATED},
                {"bytes after a zero header", after, STATUS_PARTIAL_ITEM}};
    }
    void AppendBody(const char* name, const cdbytes::Bytes& records) {
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(std::strlen(name)), TYPE_COMPOSITE, records.data(),
                                static_cast<DWORD>(records.size())),
                  NOERROR);
    }
    void Connect(const char* name = "Body") {
        delete item_;
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, name, 0), NOERROR);
        ASSERT_EQ(item_->IsConnected, 1);
    }

    STATUS Convert(const char* target, const std::string& options) {
        std::string copy = options;
        char flavour[] = "HTML";
        return item_->ConvertToMIME(const_cast<char*>(target), nullptr, nullptr, flavour, &copy[0], 0, &copy[0], 0,
                                    nullptr);
    }
    STATUS Export(const std::string& path, const std::string& options) {
        std::string copy = options;
        std::string target = path;
        char flavour[] = "HTML";
        return item_->ExportToMIME(target.empty() ? nullptr : &target[0], nullptr, nullptr, flavour, &copy[0], 0,
                                   &copy[0], 0, nullptr);
    }

    // Every item of the note by name: per name its values in order, each as
    // "type flags bytes" (hex).
    static ItemsByName ByName(NOTEHANDLE note) {
        ItemsByName out;
        NSFItemScan(
            note,
            [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
                ItemsByName* items = static_cast<ItemsByName*>(parameter);
                std::string text = "flags " + std::to_string(flags) + " ";
                const unsigned char* p = static_cast<const unsigned char*>(value);
                static const char kHex[] = "0123456789ABCDEF";
                for (DWORD i = 0; i < length; ++i) {
                    text += kHex[p[i] >> 4];
                    text += kHex[p[i] & 15];
                }
                (*items)[std::string(name, nameLength)].push_back(text);
                return NOERROR;
            },
            &out);
        return out;
    }

    // The stored note's id, after saving it.
    std::string Save() {
        EXPECT_EQ(NSFNoteUpdate(note_, UPDATE_FORCE), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        return std::to_string(id);
    }
    static std::string Nsf() { return std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/nsf"; }

    // The stored note's items by name as the nsf tool shows them: per name
    // the values in order, each its type, flags and dump.
    ItemsByName StoredByName(const std::string& id) {
        ItemsByName out;
        int status = -1;
        std::string list = RunCommand(Nsf() + " items test.nsf " + id, &status);
        EXPECT_EQ(status, 0) << list;
        std::istringstream lines(list);
        std::string line;
        while (std::getline(lines, line)) {
            int index = 0;
            char name[300] = "";
            unsigned type = 0, flags = 0;
            unsigned long bytes = 0;
            if (std::sscanf(line.c_str(), "%d %299s type 0x%X flags 0x%X %lu bytes", &index, name, &type, &flags,
                            &bytes) != 5)
                continue;
            std::vector<std::string>& values = out[name];
            std::string dump = RunCommand(Nsf() + " dump test.nsf " + id + " '" + name + "' " +
                                              std::to_string(values.size()),
                                          &status);
            EXPECT_EQ(status, 0) << dump;
            values.push_back("type " + std::to_string(type) + " flags " + std::to_string(flags) + "\n" + dump);
        }
        return out;
    }

    std::string Python(const std::string& arguments, int* status) {
        return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py " + arguments + " 2>&1", status);
    }
    // The message reassembled from the stored part items of the name.
    std::string Reassemble(const std::string& name, const std::string& out) {
        const std::string id = Save();
        int status = -1;
        std::string said =
            Python("reassemble test.nsf " + id + " '" + name + "' '" + out + "' --nsf '" + Nsf() + "'", &status);
        EXPECT_EQ(status, 0) << said;
        return said;
    }
    std::string Check(const std::string& message, const std::string& options, int* status) {
        return Python("check '" + message + "' " + options, status);
    }

    // Live platform handles other than the session pool's blocks: the pool
    // keeps released blocks for reuse, so its own count says nothing of a
    // call that leaks.
    int HandlesOutsideThePool() {
        int pool = 0;
        for (tarvo_allocation* block = session_->internal->pool; block; block = block->next)
            if (block->platform_memory && block->handle) ++pool;
        return PlatformTestLiveHandleCount() - pool;
    }

    size_t ItemCount(const char* name) { return ::ItemCount(note_, name); }
    std::string ItemText(const char* name) {
        char text[1024] = "";
        NSFItemGetText(note_, name, text, sizeof text);
        return text;
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

#endif
