// The text-file import: files against the records they give, a comparison
// with Python's own line reading on random files, and a file appended to a
// note's item that survives saving and reloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "htmlimport/text_file_import.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Bytes;

// kText is a whole signature word. The other two are compared with a record's first byte alone, as
// Described does.
enum : WORD { kText = 0xFF85, kParagraph = 0x81, kPabReference = 0x83 };

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // import finds the whole file. Binary mode keeps CR LF, lone CR and NUL bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

class TextFileImportTest : public ItemOnNoteFixture {
protected:
    // The item's output records, native.
    std::vector<Bytes> Records() {
        std::vector<Bytes> out;
        body_context* output = item_->internal->output;
        // A null node asks for the first record and a null result ends the walk. The bytes are
        // copied out, so the list stays valid after NewAction deletes the output.
        for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node))
            out.emplace_back(node->data, node->data + node->length);
        return out;
    }
    // The records as the Python script describes them.
    std::string Described() {
        std::string out;
        for (const Bytes& record : Records()) {
            // The signature is read low byte first. A record under two bytes gets 0 and cannot
            // pass for text, while the P and R tests need just one byte.
            const WORD signature = record.size() >= 2 ? WORD(record[0] | (record[1] << 8)) : 0;
            if (record.size() >= 1 && record[0] == kParagraph) {
                out += "P\n";
            } else if (record.size() >= 1 && record[0] == kPabReference) {
                out += "R\n";
            } else if (signature == kText && record.size() >= 8) {
                out += "T ";
                char hex[3];
                // The characters follow 8 bytes of record header. Hex keeps a NUL or an E9 byte
                // comparable as text: "ab" gives "T 6162", and an empty line gives "T " with
                // nothing after it.
                for (size_t i = 8; i < record.size(); ++i) {
                    std::snprintf(hex, sizeof hex, "%02x", record[i]);
                    out += hex;
                }
                out += "\n";
            } else {
                out += "?\n";
            }
        }
        return out;
    }
    // Lets one test import many files: the records of the last import are deleted, and the engine
    // state goes back to zero so that paragraph references are numbered from 1 again, as Break()
    // expects.
    void NewAction() {
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
        *process_ = chunk_process_state();
        // The reset above cleared these pointers too, so they are set again before the next import
        // can write through the sink.
        process_->session = session_;
        process_->sink.session = session_;
        process_->sink.item = item_;
        previous_record_type = 0;
    }
};

// A paragraph break as the import writes it on a zeroed engine state (the
// sink gives a reference without an id the first one).
std::vector<Bytes> Break() { return {cdbytes::Paragraph(), cdbytes::PabReference(1)}; }
// Flattens the parts in order, so a case can be written line by line although a paragraph break is
// two records.
std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
    std::vector<Bytes> out;
    for (const std::vector<Bytes>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
std::vector<Bytes> T(const std::string& text) { return {cdbytes::Text(text)}; }

TEST_F(TextFileImportTest, FilesGiveTheirRecords) {
    // The length is given because a string built from the literal alone would end at the NUL.
    const std::string nul("a\0b", 3);
    struct Case {
        const char* what;
        std::string bytes;
        // A record holds at most this many characters less one: with 4, "abcdefg" is cut into
        // "abc", "def" and "g". A line length of 1 still takes one character at a time.
        WORD lineLength;
        // Each line end or cut gives a Break(), but the end of the file gives none, so "ab\ncd"
        // ends with the text of "cd". "abc\r\n" at length 4 fills a record exactly and its line
        // end adds no empty line.
        std::vector<Bytes> records;
    } cases[] = {
        {"LF", "ab\ncd\n", 132, Join({T("ab"), Break(), T("cd"), Break()})},
        {"CR LF", "ab\r\ncd\r\n", 132, Join({T("ab"), Break(), T("cd"), Break()})},
        {"lone CR", "ab\rcd\ref", 132, Join({T("ab"), Break(), T("cd"), Break(), T("ef")})},
        {"CR, then CR LF", "ab\r\r\ncd", 132, Join({T("ab"), Break(), T(""), Break(), T("cd")})},
        {"last line without a line end", "ab\ncd", 132, Join({T("ab"), Break(), T("cd")})},
        {"empty lines", "\n\n", 132, Join({T(""), Break(), T(""), Break()})},
        {"longer than the line length", "abcdefg\n", 4, Join({T("abc"), Break(), T("def"), Break(), T("g"), Break()})},
        {"as long as the line length allows", "abc\r\ndef", 4, Join({T("abc"), Break(), T("def")})},
        {"a NUL keeps the rest of its line", nul + "\n", 132, Join({T(nul), Break()})},
        {"line length 1", "ab", 1, Join({T("a"), Break(), T("b")})},
        {"empty file", "", 132, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the records of earlier cases would still be in the item and in the
        // comparison.
        NewAction();
        const std::string path = dir_.File("in.txt");
        WriteFile(path, c.bytes);
        EXPECT_EQ(GenerateCDRecordsFromTextFile(path.c_str(), c.lineLength, process_), NOERROR);
        EXPECT_EQ(Records(), c.records);
    }
}

TEST_F(TextFileImportTest, RefusalsWriteNothing) {
    TarvoRTChunk chunk(session_, item_);
    // The import reports its extended error through the chunk, so the test lends the state one of
    // its own.
    process_->chunk = &chunk;
    const std::string missing = dir_.File("missing.txt");
    EXPECT_EQ(GenerateCDRecordsFromTextFile(missing.c_str(), 132, process_), STATUS_NOT_OPENED);
    EXPECT_EQ(chunk.extended_error, IMPORT_EXTENDED_NOT_OPENED);
    EXPECT_EQ(item_->internal->output, nullptr);

    // Cleared so that the check below shows the argument refusals leave it alone. The file now
    // exists, which leaves the bad argument as the one reason to refuse.
    chunk.extended_error = 0;
    const std::string path = dir_.File("in.txt");
    WriteFile(path, "ab\n");
    EXPECT_EQ(GenerateCDRecordsFromTextFile(nullptr, 132, process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDRecordsFromTextFile(path.c_str(), 0, process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDRecordsFromTextFile(path.c_str(), 132, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk.extended_error, 0);
    EXPECT_EQ(item_->internal->output, nullptr);
    // The state belongs to the fixture and outlives the local chunk, so the pointer must not stay
    // behind.
    process_->chunk = nullptr;
}

// A failure of the sink ends the import with its status; the lines before
// it stay written, in order. Here the item's record limit stops it.
TEST_F(TextFileImportTest, AFailingSinkKeepsTheLinesBeforeIt) {
    const std::string path = dir_.File("in.txt");
    std::string lines;
    for (int i = 0; i < 22000; ++i) lines += "x\n";  // three records a line
    WriteFile(path, lines);
    EXPECT_EQ(GenerateCDRecordsFromTextFile(path.c_str(), 132, process_), ERR_ITEM_TOO_BIG);
    const std::vector<Bytes> written = Records();
    // 22,000 lines would need 66,000 records. The limit of 65,535 is 3 times 21,845, so the import
    // stops exactly between two lines.
    ASSERT_EQ(written.size(), 65535u);
    const std::vector<Bytes> line = Join({T("x"), Break()});
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], line[i % 3]) << i;
}

// Random files of line ends, NULs and text against Python's line reading
// (open with newline=''), cut at the line length less one.
TEST_F(TextFileImportTest, LinesAsPythonReadsThem) {
    const std::string script = "python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/text_file_lines.py ";
    // A fixed seed gives the same files on every run, so a failing round can be repeated.
    std::mt19937 random(49);
    const char alphabet[] = {'a', 'b', ' ', '\xE9', '\0', '\t', '\r', '\n'};
    std::string arguments;
    std::string described;
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        const int size = static_cast<int>(random() % 200);
        for (int i = 0; i < size; ++i) {
            const unsigned pick = random() % 16;
            // Picks 8 to 15 fall back on the first four characters. Those come up 3 times in 16
            // each, and NUL, tab, CR and LF once in 16 each, which leaves lines long enough to be
            // cut.
            bytes += pick < 8 ? alphabet[pick] : alphabet[pick % 4];
            // Random picks seldom put CR and LF side by side, so every fifth round adds the pair
            // after characters 37, 74 and so on.
            if (round % 5 == 0 && i % 37 == 36) bytes += "\r\n";
        }
        if (round % 3 == 0) bytes += round % 2 ? "\r" : "\r\n";
        // Every fourth round uses 132; the others use 2 to 13, where most cuts happen.
        const WORD lineLength = static_cast<WORD>(round % 4 == 0 ? 132 : 2 + random() % 12);
        SCOPED_TRACE("round " + std::to_string(round));
        NewAction();
        // Each round keeps a file of its own, because the script reads them all after the loop.
        const std::string path = dir_.File("random" + std::to_string(round) + ".txt");
        WriteFile(path, bytes);
        ASSERT_EQ(GenerateCDRecordsFromTextFile(path.c_str(), lineLength, process_), NOERROR);
        arguments += " " + path + " " + std::to_string(lineLength);
        // The path heads each file's lines, so a difference in the one long comparison can be
        // traced to its round.
        described += "file " + path + "\n" + Described();
    }
    // One run of the script for every file: starting a process under
    // emulation costs more than the import.
    int status = 0;
    const std::string expected = RunCommand(script + arguments, &status);
    ASSERT_EQ(status, 0) << "python3 is needed: scripts/install-deps";
    EXPECT_EQ(described, expected);
}

class TextFileAppendTest : public EditFixture {};

// AppendImportFile with ".txt": the lines land in the item and come back
// from the saved note.
TEST_F(TextFileAppendTest, TextFileSurvivesSaveAndReload) {
    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("before")}, "Everything");
    const std::string path = dir_.File("lines.txt");
    WriteFile(path, "first line\r\nsecond\rthird");
    // LineLength=8 leaves 7 characters a record, so "first line" comes back as "first l" and
    // "ine". The file has a CR LF, a lone CR and an unfinished last line.
    EXPECT_EQ(chunk_->AppendImportFile(const_cast<char*>(path.c_str()), const_cast<char*>("Tarvo.txt LineLength=8")),
              NOERROR);
    EXPECT_EQ(chunk_->extended_error, 0);
    ASSERT_NO_FATAL_FAILURE(SaveAndReload());

    std::vector<std::string> texts;
    // Text records with nothing after the 8-byte header are passed over; the rest are compared by
    // their characters alone.
    for (const Record& record : Output())
        if (record.signature == kText && record.bytes.size() > 8)
            texts.emplace_back(record.bytes.begin() + 8, record.bytes.end());
    const std::vector<std::string> want = {"before", "first l", "ine", "second", "third"};
    EXPECT_EQ(texts, want);
    ExpectStoredItemWalks();
}

}  // namespace
