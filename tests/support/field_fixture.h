// A chunk of the item fixture with its five field buffers made, the
// operation's context pointing at it and at the note, and helpers to fill
// the buffers from the fixture script's records and to read them back.
#ifndef TESTS_SUPPORT_FIELD_FIXTURE_H
#define TESTS_SUPPORT_FIELD_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/chunk.h"
#include "platform/testing.h"
#include "tests/support/field_fixtures.h"
#include "tests/support/sink_fixture.h"

class FieldFixture : public SinkFixture {
protected:
    using Bytes = std::vector<BYTE>;

    void SetUp() override {
        SinkFixture::SetUp();
        chunk_ = new TarvoRTChunk(session_, item_);
        AllocateChunkFieldBuffers(chunk_->internal);
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) ASSERT_NE(Buffer(i), nullptr);
        Prepare();
    }
    void TearDown() override {
        PlatformTestResetFailures();
        delete chunk_;
        SinkFixture::TearDown();
    }

    // A new action: no output, the context on the chunk and note, the
    // buffers zeroed and no event slots.
    void Prepare() {
        NewAction();
        process_->chunk = chunk_;
        process_->note_handle = note_;
        item_->internal->cdtext_template.FontID = 0x0A000001;
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i)
            if (Buffer(i)) memset(Buffer(i), 0, CHUNK_FIELD_BUFFER_SIZE);
        SetSlots({});
    }

    BYTE* Buffer(int index) { return chunk_->internal->field_buffers[index]; }

    // Each record of the fixture into its buffer, in buffer order.
    void Load(const char* fixture) {
        std::vector<Bytes> records = FieldRecords(fixture);
        ASSERT_EQ(records.size(), size_t(CHUNK_FIELD_BUFFERS));
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) memcpy(Buffer(i), records[i].data(), records[i].size());
    }
    // Whether each buffer starts with the fixture's record.
    void ExpectBuffers(const char* fixture) {
        std::vector<Bytes> records = FieldRecords(fixture);
        ASSERT_EQ(records.size(), size_t(CHUNK_FIELD_BUFFERS));
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i)
            EXPECT_EQ(Bytes(Buffer(i), Buffer(i) + records[i].size()), records[i]) << "buffer " << i + 1;
    }
    std::vector<Bytes> Snapshot() {
        std::vector<Bytes> copy;
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i)
            copy.emplace_back(Buffer(i), Buffer(i) ? Buffer(i) + CHUNK_FIELD_BUFFER_SIZE : Buffer(i));
        return copy;
    }

    void SetSlots(const std::vector<std::string>& texts) {
        for (int i = 0; i < CHUNK_EVENT_SLOTS; ++i) {
            free(chunk_->event_slots[i]);
            chunk_->event_slots[i] = nullptr;
        }
        for (size_t i = 0; i < texts.size() && i < size_t(CHUNK_EVENT_SLOTS); ++i)
            chunk_->event_slots[i] = strdup(texts[i].c_str());
        chunk_->event_data_kind = static_cast<WORD>(texts.size());
    }

    std::vector<Bytes> Written() { return Output() ? Records() : std::vector<Bytes>(); }
    void ExpectOutput(const char* fixture) {
        std::vector<Bytes> got = Written();
        std::vector<Bytes> want = FieldRecords(fixture);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i;
    }

    static WORD Word(const BYTE* at) { return WORD(at[0] | at[1] << 8); }
    static DWORD Dword(const BYTE* at) { return DWORD(Word(at)) | DWORD(Word(at + 2)) << 16; }

    TarvoRTChunk* chunk_ = nullptr;
};

#endif
