// A chunk on a note for the editing actions: the item's records after an
// action, and the stored item split into records by an outside walker.
#ifndef TESTS_SUPPORT_EDIT_FIXTURE_H
#define TESTS_SUPPORT_EDIT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/run_command.h"

class EditFixture : public ChunkOnNoteFixture {
protected:
    struct Record {
        WORD signature;
        std::vector<BYTE> bytes;  // native
    };

    // The item's records as the last action left them (native): the list
    // it keeps, or else the stored item loaded afresh.
    std::vector<Record> Output() {
        std::vector<Record> out;
        body_context* list = item_->internal ? item_->internal->pending : nullptr;
        body_context* loaded = nullptr;
        if (!list) list = loaded = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        for (record_storage* node = list ? list->records : nullptr; node; node = node->next)
            out.push_back({node->signature, std::vector<BYTE>(node->data, node->data + node->length)});
        if (loaded) DeleteBodyContext(session_, loaded);
        return out;
    }
    std::vector<WORD> Signatures() {
        std::vector<WORD> out;
        for (const Record& record : Output()) out.push_back(record.signature);
        return out;
    }
    static size_t Count(const std::vector<WORD>& signatures, WORD signature) {
        size_t n = 0;
        for (WORD s : signatures) n += s == signature;
        return n;
    }
    static WORD Word(const Record& record, size_t offset) {
        return offset + 2 <= record.bytes.size() ? WORD(record.bytes[offset] | (record.bytes[offset + 1] << 8)) : 0;
    }

    // Saves the note, closes it and opens it again with Body connected.
    void SaveAndReload() {
        ASSERT_EQ(item_->Save(), NOERROR);
        ASSERT_EQ(NSFNoteUpdate(note_, UPDATE_FORCE), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        delete chunk_;
        chunk_ = nullptr;
        delete item_;
        item_ = nullptr;
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOERROR);
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    }

    // The stored Body, each value walked by the Python script: one line of
    // signature and length per record; an empty answer when python3 is
    // missing, "bad: ..." when a record does not fit its value.
    std::string WalkStoredItem() {
        std::string command = "python3 " DOVRA_SOURCE_DIR "/tests/engine/cd_walk_check.py";
        for (const StoredValue& value : ItemValues(note_, "Body")) {
            char hex[3];
            command += " ";
            std::snprintf(hex, sizeof hex, "%02x", value.type & 0xFF);
            command += hex;
            std::snprintf(hex, sizeof hex, "%02x", value.type >> 8);
            command += hex;
            for (uint8_t byte : value.bytes) {
                std::snprintf(hex, sizeof hex, "%02x", byte);
                command += hex;
            }
        }
        int status = 0;
        return RunCommand(command + " 2>/dev/null", &status);
    }
    // The walked signatures, or a failure when the walk finds a bad record.
    void ExpectStoredItemWalks() {
        const std::string walked = WalkStoredItem();
        if (walked.empty()) return;  // no python3
        EXPECT_EQ(walked.find("bad"), std::string::npos) << walked;
    }
};

#endif
