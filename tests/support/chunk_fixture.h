// A note whose Body holds records written by the tests, a rich text item
// connected to it and one chunk of it.
#ifndef TESTS_SUPPORT_CHUNK_FIXTURE_H
#define TESTS_SUPPORT_CHUNK_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

class ChunkOnNoteFixture : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
    }
    void TearDown() override {
        delete chunk_;
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    // Stores the records as Body (replacing it), connects the item and
    // makes a chunk of the definition in place of the last one.
    void StoreBody(const std::vector<cdbytes::Bytes>& records, const char* definition) {
        cdbytes::Bytes value;
        for (const cdbytes::Bytes& record : records) cdbytes::AppendRecord(value, record);
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>(definition));
        ASSERT_NE(chunk_, nullptr);
    }

    // The chunk rendered by GenerateHTML: the session's return text, empty
    // (and a test failure) when the call returns none.
    std::string Rendered(const char* format, const std::string& properties, const char* subDefinition = "",
                         QUERYLINKDATAPROC queryLinkData = nullptr) {
        char* out = chunk_->GenerateHTML(const_cast<char*>(subDefinition), const_cast<char*>(format),
                                         const_cast<char*>(properties.c_str()), 0, nullptr, queryLinkData);
        EXPECT_NE(out, nullptr) << format << " " << properties;
        return out ? std::string(out, session_->return_text_length) : std::string();
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    TarvoRTChunk* chunk_ = nullptr;
};

#endif
