// Records sent through the record sink of the item fixture's context and
// read back from the item's output record list, with the messages the sink
// showed. Expected records come from the byte writers of tests/support.
#ifndef TESTS_SUPPORT_SINK_FIXTURE_H
#define TESTS_SUPPORT_SINK_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/pool.h"
#include "core/status.h"
#include "generation/record_sink.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/pab_bytes.h"
#include "tests/support/sink_bytes.h"

class SinkFixture : public ItemOnNoteFixture {
protected:
    using Bytes = sinkbytes::Bytes;

    // A run of records in, what the output holds afterwards, the status of
    // the last record (every other one must give 0) and the messages shown.
    struct Sequence {
        const char* what;
        std::vector<Bytes> in;
        std::vector<Bytes> out;
        STATUS last = NOERROR;
        std::vector<std::string> messages = {};
    };

    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        capture_.Start();
    }
    void TearDown() override {
        ClearStore();
        capture_.Stop();
        ItemOnNoteFixture::TearDown();
    }

    STATUS Send(const Bytes& record) { return SendAs(sinkbytes::SignatureOf(record), record); }
    STATUS SendAs(WORD signature, const Bytes& record) {
        return CopyCDUpdated(record.data(), signature, static_cast<DWORD>(record.size()), sink());
    }

    // The next action on the item: no output yet, the context zeroed as the
    // engine makes it, nothing stored, no messages.
    void NewAction() {
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
        memset(process_, 0, sizeof *process_);
        process_->session = session_;
        process_->sink.session = session_;
        process_->sink.item = item_;
        previous_record_type = 0;
        ClearStore();
        CapturedMessages().clear();
    }

    body_context* Output() { return item_->internal->output; }
    std::vector<record_storage*> Nodes() {
        std::vector<record_storage*> nodes;
        for (record_storage* node = GetNextCDRecord(Output(), nullptr); node; node = GetNextCDRecord(Output(), node))
            nodes.push_back(node);
        return nodes;
    }
    std::vector<Bytes> Records() {
        std::vector<Bytes> records;
        for (record_storage* node : Nodes()) records.emplace_back(node->data, node->data + node->length);
        return records;
    }

    void RunSequences(const std::vector<Sequence>& cases) {
        for (const Sequence& c : cases) {
            SCOPED_TRACE(c.what);
            NewAction();
            for (size_t i = 0; i < c.in.size(); ++i)
                EXPECT_EQ(Send(c.in[i]), i + 1 == c.in.size() ? c.last : STATUS(NOERROR)) << "record " << i;
            EXPECT_EQ(Records(), c.out);
            EXPECT_EQ(CapturedMessages(), c.messages);
            EXPECT_EQ(sink()->extended_error, c.last == STATUS_STRUCTURE_ERROR ? SINK_EXTENDED_STRUCTURE_ERROR : 0);
        }
    }

    // A paragraph definition record of pab.length bytes.
    static Bytes Definition(const pabbytes::Pab& pab) {
        Bytes bytes = pabbytes::Native(pab);
        bytes.resize(pab.length);
        return bytes;
    }
    static Bytes Definition(WORD id) {
        pabbytes::Pab pab;
        pab.id = id;
        return Definition(pab);
    }

    // A copy of a replaced definition in the session's store: 92 bytes of
    // the tracked pool holding the first 92 bytes of the record.
    void Store(const Bytes& record) {
        BYTE* copy = static_cast<BYTE*>(POOL_ALLOC(session_, sizeof(_CDPABDEFEXT), 1));
        ASSERT_NE(copy, nullptr);
        memcpy(copy, record.data(), std::min(record.size(), sizeof(_CDPABDEFEXT)));
        engine_generation_state& store = session_->internal->generation;
        store.saved_definitions[store.saved_definition_count++] = copy;
    }
    WORD StoreCount() const { return session_->internal->generation.saved_definition_count; }
    void ClearStore() {
        engine_generation_state& store = session_->internal->generation;
        for (WORD i = 0; i < store.saved_definition_count; ++i) {
            if (store.saved_definitions[i]) POOL_FREE(session_, store.saved_definitions[i]);
            store.saved_definitions[i] = nullptr;
        }
        store.saved_definition_count = 0;
    }

    MessageCapture capture_;
};

#endif
