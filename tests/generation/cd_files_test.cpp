// CD files: an item written by CopyRTItemToFile and appended back through
// AppendImportFile, the face remap and paragraph-id shift of imported
// records, and damaged files that add nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/session.h"
#include "engine/chunk.h"
#include "generation/cd_files.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/cd_file_fixtures.h"
#include "tests/support/script_output.h"
#include "tests/support/sink_fixture.h"

namespace {

using cdbytes::Bytes;

// The leading word is the item type, 1 for the rich text files here, and the records follow it;
// DamagedFilesAddNothing sets it to 3 to be refused. An empty list gives a file of that word
// alone.
Bytes CdFile(const std::vector<Bytes>& records) {
    Bytes out;
    cdbytes::PutWord(out, 1);
    for (const Bytes& record : records) cdbytes::AppendRecord(out, record);
    return out;
}

// A file that cannot be opened reads as no bytes, so a missing output shows up as a failed
// comparison with the expected file.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes when the function returns, so the bytes are on file before Import hands the
// path to AppendImportFile.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The record is taken by value, so the caller's copy stays as the input side of a case. Word n
// fills bytes 2n and 2n+1, low byte first: word 4 set to 139 puts 0x8B in byte 8 and 0 in byte 9.
// The record must already reach that far.
Bytes WithWord(Bytes record, size_t word, uint16_t value) {
    record[word * 2] = static_cast<uint8_t>(value);
    record[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
    return record;
}

uint16_t WordOf(const Bytes& record, size_t word) {
    return static_cast<uint16_t>(record[word * 2] | (record[word * 2 + 1] << 8));
}

// A font table of one face (number, family, name): the canonical CDFONTTABLE.
Bytes FontTable(uint8_t face, const std::string& name) {
    Bytes out;
    cdbytes::PutWord(out, 0xFF8B);
    // Three header words make 6 bytes, and the one face adds 34: number, family and a 32-byte
    // name, 40 in all.
    cdbytes::PutWord(out, 6 + 34);
    cdbytes::PutWord(out, 1);  // faces
    out.push_back(face);
    out.push_back(0);  // family
    // The name must fit in 32 bytes, as the copy below has no limit of its own; bytes after it
    // stay zero.
    Bytes text(32, 0);
    std::copy(name.begin(), name.end(), text.begin());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// SetUp starts an action so that a test can import at once. A test with several imports calls
// NewAction before each one, so that Records() shows that import alone.
class CdFilesTest : public SinkFixture {
protected:
    void SetUp() override {
        SinkFixture::SetUp();
        NewAction();
    }
    std::string Path(const char* name) { return dir_.File(name); }
    // Each call overwrites the same in.cd, so only the latest bytes are imported.
    STATUS Import(const Bytes& file) {
        WriteBytes(Path("in.cd"), file);
        return AppendImportFile(Path("in.cd").c_str(), process_);
    }
    // All the records go into one item value. A second call with the same name adds another item
    // beside the first, which is how tests build a field split over two items. A failed assertion
    // leaves only this helper, not the test.
    void StoreItem(const char* name, WORD type, const std::vector<Bytes>& records) {
        Bytes value;
        for (const Bytes& record : records) cdbytes::AppendRecord(value, record);
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(strlen(name)), type, value.data(),
                                static_cast<DWORD>(value.size())),
                  NOERROR);
    }
};

TEST_F(CdFilesTest, ItemWrittenToAFileReadsBackToTheSameRecords) {
    const std::vector<Bytes> first = {cdbytes::Paragraph(), cdbytes::PabReference(3), cdbytes::Text("Hello")};
    const std::vector<Bytes> second = {cdbytes::Paragraph(), cdbytes::Text("odd length")};
    for (bool fonts : {false, true}) {
        SCOPED_TRACE(fonts);
        // NSFItemAppend adds and does not replace, so without these deletes the second pass would
        // find the first pass's Body items as well. On the first pass there is nothing to delete.
        NSFItemDelete(note_, "Body", 4);
        NSFItemDelete(note_, "$Fonts", 6);
        if (fonts) StoreItem("$Fonts", TYPE_COMPOSITE, {FontTable(5, "Arial")});
        StoreItem("Body", TYPE_COMPOSITE, first);
        StoreItem("Body", TYPE_COMPOSITE, second);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);

        ASSERT_EQ(CopyRTItemToFile(item_, Path("out.cd").c_str()), NOERROR);
        // The two Body items must come out as one unbroken run of records, in the order they were
        // stored.
        std::vector<Bytes> all = first;
        all.insert(all.end(), second.begin(), second.end());
        std::vector<Bytes> stored = all;
        // The font table goes in front of the body records, directly after the type word.
        if (fonts) stored.insert(stored.begin(), FontTable(5, "Arial"));
        EXPECT_EQ(ReadBytes(Path("out.cd")), CdFile(stored));

        NewAction();
        ASSERT_EQ(AppendImportFile(Path("out.cd").c_str(), process_), NOERROR);
        // Built from the body records without the font table: the import reads the table but does
        // not append it as a record.
        std::vector<Bytes> expected = all;
        // The reference is record 1, after the paragraph, and its id 3 becomes 128.
        expected[1] = cdbytes::PabReference(3 + 125);  // above the append base
        EXPECT_EQ(Records(), expected);
        item_->CleanupTraces();
    }
}

// Fails when the stored arrays and the script no longer agree, since the next test takes those
// arrays as its expected bytes.
TEST_F(CdFilesTest, FixturesAreTheScriptOutput) {
    ExpectStoredFileIsScriptOutput("tests/support/make_cd_file_fixtures.py", "tests/support/cd_file_fixtures.cpp");
}

// The script's item values in, its CD files out, and its records back.
TEST_F(CdFilesTest, ScriptItemMatchesTheScriptCdFile) {
    auto store = [this](const char* name, const unsigned char* bytes, unsigned size) {
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(strlen(name)), TYPE_COMPOSITE, bytes, size),
                  NOERROR);
    };
    store("Body", cdfile::kItemBodyValue1, cdfile::kItemBodyValue1_size);
    store("Body", cdfile::kItemBodyValue2, cdfile::kItemBodyValue2_size);
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    // No $Fonts item is stored yet, so this file must have no font table.
    ASSERT_EQ(CopyRTItemToFile(item_, Path("plain.cd").c_str()), NOERROR);
    EXPECT_EQ(ReadBytes(Path("plain.cd")),
              Bytes(cdfile::kItemCdFileNoFonts, cdfile::kItemCdFileNoFonts + cdfile::kItemCdFileNoFonts_size));
    store("$Fonts", cdfile::kItemFontsValue, cdfile::kItemFontsValue_size);
    // The item was connected before $Fonts was stored and is not connected again, so the fonts
    // must be looked up at the time of the copy.
    ASSERT_EQ(CopyRTItemToFile(item_, Path("fonts.cd").c_str()), NOERROR);
    const Bytes withFonts(cdfile::kItemCdFile, cdfile::kItemCdFile + cdfile::kItemCdFile_size);
    EXPECT_EQ(ReadBytes(Path("fonts.cd")), withFonts);

    NewAction();
    // The import reads the script's own bytes and not fonts.cd, so it does not depend on what the
    // copy wrote.
    ASSERT_EQ(Import(withFonts), NOERROR);
    EXPECT_EQ(Records(), cdfile::kAppendedRecords);
}

TEST_F(CdFilesTest, ItemThatIsNotRichTextWritesNoFile) {
    StoreItem("Body", TYPE_COMPOSITE, {cdbytes::Text("one")});
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    // Added after ConnectBackend, so the connection sees only rich text and the wrong type is
    // first met during the copy, in the second item of the name.
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_TEXT, "plain", 5), NOERROR);
    EXPECT_EQ(CopyRTItemToFile(item_, Path("out.cd").c_str()), 257);
    EXPECT_EQ(item_->extended_error, CD_ITEM_EXTENDED_ERROR);
    // The first Body item was good rich text, yet not even a partial file may stay behind.
    EXPECT_EQ(fopen(Path("out.cd").c_str(), "rb"), nullptr);
}

TEST_F(CdFilesTest, FileThatCannotBeMadeIsABadArgument) {
    StoreItem("Body", TYPE_COMPOSITE, {cdbytes::Text("one")});
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    // Not 0: the caller must not take a missing file for a written one.
    EXPECT_EQ(CopyRTItemToFile(item_, Path("no/such/dir/out.cd").c_str()), 1028);
    // The path is usable here, so the status comes from the null item.
    EXPECT_EQ(CopyRTItemToFile(nullptr, Path("out.cd").c_str()), 1028);
}

TEST_F(CdFilesTest, ParagraphIdsShiftAboveTheAppendBase) {
    // With a base of 10 the shift is 135, so id 2 becomes 137 and id 5 becomes 140.
    session_->internal->generation.append_pab_base = 10;
    struct Case {
        const char* what;
        Bytes in;
        Bytes out;
    };
    // Byte-header records: signature byte, length byte, then words.
    const Bytes byteBC = {0xBC, 8, 1, 0, 2, 0, 9, 0};
    // Words count from the record's start, so the signature and length bytes are word 0 and word 4
    // is bytes 8 and 9. The 9 in word 5 must stay as it is.
    const Bytes byteA6 = {0xA6, 12, 0, 0, 0, 0, 0, 0, 4, 0, 9, 0};
    const Bytes wordBB = cdbytes::WordRecordClaiming(0xFFBB, 8, Bytes{5, 0, 9, 0});
    const std::vector<Case> cases = {
        {"reference", cdbytes::PabReference(2), cdbytes::PabReference(137)},
        {"0xBC words 1 and 2", byteBC, Bytes{0xBC, 8, 136, 0, 137, 0, 9, 0}},
        {"0xFFBB word 2", wordBB, WithWord(wordBB, 2, 140)},
        {"0xA6 word 4", byteA6, WithWord(byteA6, 4, 139)},
        // Word 4 lies past a 4-byte record: nothing to shift.
        {"short 0xA6", Bytes{0xA6, 4, 7, 0}, Bytes{0xA6, 4, 7, 0}},
        {"text", cdbytes::Text("x"), cdbytes::Text("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        // The text record behind each case shows that the reader still steps to the right place
        // after changing a record.
        ASSERT_EQ(Import(CdFile({c.in, cdbytes::Text("after")})), NOERROR);
        EXPECT_EQ(Records(), (std::vector<Bytes>{c.out, cdbytes::Text("after")}));
        EXPECT_EQ(process_->import_pab_offset, 135);
        // None of these files holds a paragraph definition, yet import_pabdef must have its
        // default margin and tabs.
        EXPECT_EQ(process_->import_pabdef.Pab.LeftMargin, 1440);
        EXPECT_EQ(process_->import_pabdef.Pab.Tab[0], 720);
    }
}

TEST_F(CdFilesTest, DefinitionIdsShiftToo) {
    ASSERT_EQ(Import(CdFile({cdbytes::PabDefinition(4)})), NOERROR);
    ASSERT_EQ(Records().size(), 1u);
    // The base is not set here, and id 4 becomes 129, a shift of 125.
    EXPECT_EQ(WordOf(Records()[0], 2), 129);
}

TEST_F(CdFilesTest, TextFacesFollowTheSessionFontMap) {
    face_remap& remap = session_->internal->font_remap;
    // Only the first count rows are used. The face is the low byte of the font id: 0x0A000007
    // becomes 0x0A000014, 7 to 20, with the upper bytes kept.
    remap.count = 3;
    remap.from[0] = 7, remap.to[0] = 20;
    remap.from[1] = 9, remap.to[1] = 250;  // no target below 200
    remap.from[2] = 3, remap.to[2] = 21;   // a standard face stays
    struct Case {
        uint32_t in;
        uint32_t out;
    };
    for (const Case& c : {Case{0x0A000007, 0x0A000014}, Case{0x0A000009, 0x0A000009}, Case{0x0A000003, 0x0A000003},
                          Case{0x0A000008, 0x0A000008}}) {
        SCOPED_TRACE(c.in);
        NewAction();
        ASSERT_EQ(Import(CdFile({cdbytes::Text("face", c.in)})), NOERROR);
        EXPECT_EQ(Records(), (std::vector<Bytes>{cdbytes::Text("face", c.out)}));
    }
    // The row for face 7 is still filled in, so this shows that the count alone switches the map
    // off.
    remap.count = 0;
    NewAction();
    ASSERT_EQ(Import(CdFile({cdbytes::Text("face", 0x0A000007)})), NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{cdbytes::Text("face", 0x0A000007)}));
}

TEST_F(CdFilesTest, DamagedFilesAddNothing) {
    StoreItem("Body", TYPE_COMPOSITE, {cdbytes::Text("one")});
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    TarvoRTChunk* chunk = item_->DefineChunk(const_cast<char*>("Everything"));
    ASSERT_NE(chunk, nullptr);
    Bytes good = CdFile({cdbytes::Text("kept out")});
    // The last record claims 40 bytes but the file ends after its 4-byte header.
    Bytes truncated = good;
    cdbytes::PutWord(truncated, 0xFF85);
    cdbytes::PutWord(truncated, 40);
    Bytes badWord = good;
    badWord[0] = 3;
    // A length of 2 is less than the 4-byte header that holds it.
    Bytes shortRecord = good;
    cdbytes::PutWord(shortRecord, 0xFF85);
    cdbytes::PutWord(shortRecord, 2);
    const Bytes tooLong = CdFile({cdbytes::Text("kept out"), cdbytes::LongRecord(0x00BC, Bytes(65000, 1))});
    // Four bytes are just the signature and length, which leaves no room for the number of faces.
    const Bytes shortFonts = CdFile({cdbytes::Text("kept out"), Bytes{0x8B, 0xFF, 4, 0}});
    struct Case {
        const char* what;
        Bytes file;
        STATUS status;
    };
    for (const Case& c : {Case{"truncated", truncated, ERR_CD_TRUNCATED}, Case{"type word", badWord, ERR_BAD_ITEM_TYPE},
                          Case{"short", shortRecord, ERR_CD_BAD_LENGTH}, Case{"too long", tooLong, ERR_CD_TOO_LONG},
                          Case{"font table without its count", shortFonts, ERR_CD_BAD_LENGTH}}) {
        SCOPED_TRACE(c.what);
        NewAction();
        process_->chunk = chunk;
        // Cleared for each case, so that the code checked below comes from this import and not the
        // one before.
        chunk->extended_error = 0;
        EXPECT_EQ(Import(c.file), c.status);
        // Apart from the bad type word, each file has a whole text record before the damage, so
        // the import must add all or nothing.
        EXPECT_TRUE(Records().empty());
        EXPECT_EQ(chunk->extended_error, CD_FILE_EXTENDED_ERROR);
    }
    NewAction();
    process_->chunk = chunk;
    EXPECT_EQ(AppendImportFile(Path("missing.cd").c_str(), process_), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(AppendImportFile(nullptr, process_), 1028);
    // The test owns the chunk and frees it only after the last import that was given it.
    delete chunk;
}

}  // namespace
