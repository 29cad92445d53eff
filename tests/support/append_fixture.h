// A target note with a Body and a chunk of it (EditFixture), a stored
// source note in the same database, a temporary directory of the test's
// own, and the direct run of AppendChunk with a context as the engine makes
// it.
#ifndef TESTS_SUPPORT_APPEND_FIXTURE_H
#define TESTS_SUPPORT_APPEND_FIXTURE_H

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/append_chunk.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/sink_output.h"
#include "platform/database.h"
#include "tests/support/edit_fixture.h"

// Prepares a target item and chunk, builds source notes beside them in db_, and calls AppendChunk
// directly on the result. SetUp points the global temp_directory at the test's own directory and
// TearDown restores it. A test makes a note with SourceNote, may add Links or Attach, writes it
// with Store, reaches it through ItemOf and ChunkOf, and passes that chunk to RunAppend, which
// returns copies of the records written. The fixture owns the notes, items and chunks these
// helpers make, so a test must not release them.
class AppendFixture : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        // Saves the whole buffer, not just the string, since TearDown copies the same number of
        // bytes back.
        std::memcpy(saved_temp_, temp_directory, sizeof saved_temp_);
        saved_temp_len_ = temp_directory_len;
        temp_ = dir_.File("tmp") + "/";
        mkdir(temp_.c_str(), 0700);
        std::snprintf(temp_directory, sizeof temp_directory, "%s", temp_.c_str());
        temp_directory_len = static_cast<int>(temp_.size());
    }
    void TearDown() override {
        // Chunks are defined on items and items are connected to notes, so the dependent objects
        // go first.
        for (TarvoRTChunk* c : chunks_) delete c;
        for (TarvoRTItem* i : items_) delete i;
        for (NOTEHANDLE n : notes_) NSFNoteClose(n);
        std::memcpy(temp_directory, saved_temp_, sizeof saved_temp_);
        temp_directory_len = saved_temp_len_;
        EditFixture::TearDown();
    }

    static std::set<std::string> Files(const std::string& directory) {
        std::set<std::string> names;
        // readdir also reports "." and "..", so an existing empty directory gives two names, while
        // one that cannot be opened gives an empty set.
        if (DIR* d = opendir(directory.c_str())) {
            while (dirent* e = readdir(d)) names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }

    static cdbytes::Bytes Value(const std::vector<cdbytes::Bytes>& records) {
        cdbytes::Bytes value;
        for (const cdbytes::Bytes& r : records) cdbytes::AppendRecord(value, r);
        return value;
    }

    // A new note of the database with Body (and the class), stored; open.
    NOTEHANDLE SourceNote(const std::vector<cdbytes::Bytes>& records, WORD noteClass = 1, const char* title = nullptr,
                          const char* itemName = "Body") {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        if (title) NSFItemSetText(note, "$TITLE", title, 0xFFFF);
        cdbytes::Bytes value = Value(records);
        EXPECT_EQ(NSFItemAppend(note, 0, itemName, static_cast<WORD>(std::strlen(itemName)), TYPE_COMPOSITE,
                                value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        notes_.push_back(note);
        return note;
    }
    // SourceNote does not update the note, so this writes it along with the items added so far.
    // The id is read afterwards because a new note gets one when it is first written.
    NOTEID Store(NOTEHANDLE note) {
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        return id;
    }
    // A file of the scratch directory attached to the note under name.
    void Attach(NOTEHANDLE note, const std::string& name, const std::string& bytes) {
        // The counter gives each call its own scratch file, whatever name the attachment has.
        std::string path = dir_.File("attach-" + std::to_string(attached_++));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closed before attaching so that buffered bytes have reached the file.
        std::fclose(f);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR);
    }
    // The $Links value: type word, count, 40-byte note links (entry i
    // filled with byte 0x10 + i); entries may be fewer than the count.
    void Links(NOTEHANDLE note, uint16_t count, int entries, const char* name = "$Links") {
        cdbytes::Bytes value;
        // The type goes to NSFItemAppend as 0x0007, so the buffer starts at the count. A count of
        // 3 with 1 entry gives 2 + 40 = 42 bytes that still claim three links.
        cdbytes::PutWord(value, count);
        for (int i = 0; i < entries; ++i) value.insert(value.end(), 40, static_cast<uint8_t>(0x10 + i));
        ASSERT_EQ(NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), 0x0007, value.data(),
                                static_cast<DWORD>(value.size())),
                  NOERROR);
    }

    TarvoRTItem* ItemOf(NOTEHANDLE note, const char* name = "Body") {
        TarvoRTItem* item = new TarvoRTItem(session_);
        // Recorded before connecting, so TearDown frees the item even if the connection fails.
        items_.push_back(item);
        EXPECT_EQ(item->ConnectBackend(note, name, 0), NOERROR);
        return item;
    }
    TarvoRTChunk* ChunkOf(TarvoRTItem* item) {
        TarvoRTChunk* chunk = item->DefineChunk("Everything");
        chunks_.push_back(chunk);
        return chunk;
    }

    // AppendChunk run as the start step runs it, the records it wrote.
    std::vector<Record> RunAppend(WORD action, WORD highest, TarvoRTChunk* other, STATUS* status, WORD p3 = 1,
                                  const char* text1 = nullptr, WORD first = 0, WORD last = 0) {
        if (!item_->internal->pending)
            item_->internal->pending = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        chunk_process_state* c = new chunk_process_state();
        c->session = session_;
        c->sink.session = session_;
        c->sink.item = item_;
        c->chunk_item = item_;
        c->chunk = chunk_;
        c->other_chunk = other;
        c->action = action;
        c->p3 = p3;
        c->text1 = text1;
        c->note_handle = note_;
        c->item_name = "Body";
        c->rewrites = 1;
        if (open_table_) {
            // The target's table the row goes into.
            c->sink.table_level = 1;
            // in_table is indexed by nesting level, so level 1 goes with slot 1.
            c->sink.in_table[1] = 1;
        }
        c->record_range[0] = first;
        c->record_range[1] = last;
        *status = AppendChunk(chunk_, c, highest);
        // Copied out because the context is deleted before this method returns.
        extended_ = c->sink.extended_error;
        std::vector<Record> out;
        body_context* output = item_->internal->output;
        // With no output context the result is an empty vector.
        if (output) {
            StoreBodyItem(&c->sink);
            for (record_storage* n = output->records; n; n = n->next)
                out.push_back({n->signature, std::vector<BYTE>(n->data, n->data + n->length)});
            // The loop above copied the bytes, so the result outlives the context; the pointer is
            // then cleared so the item does not keep a dead one.
            DeleteBodyContext(session_, output);
            item_->internal->output = nullptr;
        }
        delete c;
        return out;
    }

    static std::vector<WORD> SignaturesOf(const std::vector<Record>& records) {
        std::vector<WORD> out;
        for (const Record& r : records) out.push_back(r.signature);
        return out;
    }
    static std::string TextOf(const Record& r) {
        // Drops the eight fixed bytes before the text: a 13-byte record gives 5 characters, and
        // one of 8 bytes or fewer gives an empty string.
        return r.bytes.size() > 8 ? std::string(r.bytes.begin() + 8, r.bytes.end()) : std::string();
    }

    std::string temp_;
    WORD extended_ = 0;
    bool open_table_ = false;
    std::vector<NOTEHANDLE> notes_;
    std::vector<TarvoRTItem*> items_;
    std::vector<TarvoRTChunk*> chunks_;

private:
    char saved_temp_[TEMP_DIRECTORY_MAX + 2];
    int saved_temp_len_ = 0;
    int attached_ = 0;
};

#endif
