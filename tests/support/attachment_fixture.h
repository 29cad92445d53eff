// A note in a fresh database with the means to attach files and to see
// everything a failed attachment call could have changed: the note's items,
// the database's objects (read from the file with Python's sqlite3) and the
// live memory handles.
#ifndef TESTS_SUPPORT_ATTACHMENT_FIXTURE_H
#define TESTS_SUPPORT_ATTACHMENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/note_fixture.h"

class AttachmentFixture : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        saved_temp_ = std::string(temp_directory, temp_directory_len);
        temp_ = dir_.File("tmp");
        ASSERT_EQ(std::system(("mkdir -p '" + temp_ + "'").c_str()), 0);
        std::snprintf(temp_directory, sizeof temp_directory, "%s/", temp_.c_str());
        temp_directory_len = static_cast<int>(std::strlen(temp_directory));
    }
    void TearDown() override {
        PlatformTestResetFailures();
        std::snprintf(temp_directory, sizeof temp_directory, "%s", saved_temp_.c_str());
        temp_directory_len = static_cast<int>(saved_temp_.size());
        NoteFixture::TearDown();
    }

    // Bytes that deflate well but are not all alike.
    static std::string Content(size_t size, int seed = 0) {
        std::string out(size, '\0');
        for (size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>("attachment body "[(i + seed) % 16] ^ ((i / 997) & 7));
        return out;
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir_.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Attaches bytes through the platform under the name.
    void Attach(NOTEHANDLE note, const std::string& name, const std::string& bytes, WORD encoding = 0) {
        std::string path = WriteFile("source.bin", bytes);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), name.c_str(), encoding), NOERROR) << name;
    }
    // Appends a $FILE value written byte by byte.
    void AppendFileValue(NOTEHANDLE note, const cdbytes::Bytes& value) {
        ASSERT_EQ(NSFItemAppend(note, ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, "$FILE", 5, TYPE_OBJECT, value.data() + 2,
                                static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
    }
    // Every item of the note: name, flags and value bytes, in order.
    static std::string NoteItems(NOTEHANDLE note) {
        std::string out;
        NSFItemScan(
            note,
            [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
                std::string* text = static_cast<std::string*>(parameter);
                text->append(name, nameLength).append(1, '/').append(std::to_string(flags)).append(1, '=');
                text->append(static_cast<const char*>(value), length).append(1, '\n');
                return NOERROR;
            },
            &out);
        return out;
    }
    // The rows of the objects table: id, class and a digest of the data.
    std::string ObjectRows() {
        std::string command = "python3 -c \"import sqlite3, zlib, sys; c = sqlite3.connect(sys.argv[1]); "
                              "print([(i, k, len(d), zlib.crc32(d)) for i, k, d in "
                              "c.execute('select id, class, data from objects order by id')])\" '" +
                              dir_.File("test.nsf") + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "popen failed";
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (pclose(pipe) != 0) out += "[python3 failed]";
        return out;
    }
    // Files left in the temporary directory.
    std::string TempFiles() {
        std::string out;
        FILE* pipe = popen(("ls -A '" + temp_ + "'").c_str(), "r");
        if (!pipe) return "popen failed";
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
        return out;
    }

    std::string temp_;
    std::string saved_temp_;
};

#endif
