// The in-memory zip storage: its file functions' growth, seek and read
// rules, entry records, writing, reading, rezipping and extracting, and
// archives checked both ways with Python's zipfile, unzip and zip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "mime/zip_storage.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/run_command.h"

namespace {

// minizip's open modes and seek origins.
const int ZLIB_FILEFUNC_MODE_READ = 1, ZLIB_FILEFUNC_MODE_WRITE = 2, ZLIB_FILEFUNC_MODE_EXISTING = 4,
          ZLIB_FILEFUNC_MODE_CREATE = 8;
const int ZLIB_FILEFUNC_SEEK_CUR = 1, ZLIB_FILEFUNC_SEEK_END = 2, ZLIB_FILEFUNC_SEEK_SET = 0;

// DOVRA_SOURCE_DIR must be a string literal, since it is joined to the next literal at compile
// time. The script is called with list, extract or make as its first argument.
const std::string kScript = DOVRA_SOURCE_DIR "/tests/mime/zip_python_check.py";

// Byte i is (i * 31 + seed) % 253, so with seed 1 the text starts 1, 32, 63. 31 and 253 share no
// factor, so the pattern repeats only after 253 bytes, and a chunk put at the wrong offset shows
// up unless it is off by a multiple of 253.
std::string Bytes(size_t size, int seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed) % 253);
    return out;
}

// The pointer borrows the string's own bytes. Passing a temporary, as the rezip test does, works
// only because the temporary lives until the call returns.
const BYTE* Data(const std::string& text) { return reinterpret_cast<const BYTE*>(text.data()); }

// Gives each test an empty storage on a new session, on top of the base fixture's scratch
// directory and note. During writing the bytes are in the storage's output buffer; after
// TarvoStopZip the tests read the finished archive from its archive buffer.
class ZipStorageTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        session_ = new LSXLsiSession();
        storage_ = new zipstorage(session_);
    }
    // Frees in the reverse order of SetUp, as the storage was built on the session. A test may
    // replace storage_, so this deletes whichever object the pointer holds at the end.
    void TearDown() override {
        delete storage_;
        delete session_;
        AttachmentFixture::TearDown();
    }

    // Writes entries (name, bytes) into a new archive; each in one call.
    void Zip(const std::vector<std::pair<std::string, std::string>>& entries, int store = 0) {
        // Mode 0 starts a new archive; mode 2, used further down, adds to the loaded one. A failed
        // ASSERT here leaves only this helper, and the calling test runs on.
        ASSERT_EQ(TarvoStartZip(storage_, 0), 0);
        for (const auto& entry : entries)
            ASSERT_EQ(TarvoAddToZipFile(storage_, entry.first.c_str(), Data(entry.second),
                                        static_cast<DWORD>(entry.second.size()), 1, 1, store),
                      0)
                << entry.first;
        ASSERT_EQ(TarvoStopZip(storage_), 0);
    }
    // Lists the storage's archive: one record per entry, kept by the storage.
    void List() {
        // The unzip handle stays open on return, so a test can extract the listed entries right
        // away.
        ASSERT_EQ(TarvoStartUnzip(storage_), 0);
        storage_->items = TarvoCreateZipItemStorage(storage_);
    }
    // Follows the next links, so the names come in list order; a null list gives an empty vector.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (zip_item_storage* item = storage_->items; item; item = item->next) names.push_back(item->name);
        return names;
    }
    // What Python lists of a saved archive (empty when it is not valid).
    std::string PythonListing(const std::string& path) {
        int status = 0;
        // Error output is merged into the text so that a failure message shows what Python
        // printed.
        std::string out = RunCommand("python3 " + kScript + " list '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        // An empty listing makes the callers' searches for an entry fail too, so a rejected
        // archive cannot pass unnoticed.
        return status == 0 ? out : std::string();
    }
    // Uses EXPECT because ASSERT needs a void function; the path is returned even when the save
    // failed.
    std::string Save(const std::string& name) {
        std::string path = dir_.File(name);
        EXPECT_EQ(SaveZipFileToDisk(storage_, path.c_str()), NOERROR);
        return path;
    }

    LSXLsiSession* session_ = nullptr;
    zipstorage* storage_ = nullptr;
};

// The buffer starts at 16,384 bytes. The second write needs 20,000, which is 3,616 too many, and
// growing by half (8,192) covers that, giving 24,576. A single write of 40,000 is 23,616 too many,
// more than half the capacity, so the buffer grows by the full write: 16,384 + 40,000 = 56,384.
TEST_F(ZipStorageTest, WriterGrowsByTheRulesOfTheFileFunctions) {
    ASSERT_EQ(TarvoStartZip(storage_, 0), 0);
    void* stream = fopen_file_func(storage_, "x", ZLIB_FILEFUNC_MODE_CREATE | ZLIB_FILEFUNC_MODE_WRITE |
                                                       ZLIB_FILEFUNC_MODE_READ);
    ASSERT_NE(stream, nullptr);
    const std::string block = Bytes(40000, 1);
    EXPECT_EQ(storage_->output.capacity, ZIP_START_CAPACITY);
    EXPECT_EQ(fwrite_file_func(storage_, stream, block.data(), 10000), 10000u);
    EXPECT_EQ(storage_->output.capacity, 16384u);
    EXPECT_EQ(fwrite_file_func(storage_, stream, block.data(), 10000), 10000u);
    EXPECT_EQ(storage_->output.capacity, 24576u);  // half the capacity
    EXPECT_EQ(storage_->output.used, 20000u);
    // The second block must follow the first directly, which also shows that the cursor came
    // through the growth.
    EXPECT_EQ(0, std::memcmp(storage_->output.base + 10000, block.data(), 10000));

    // A second storage is needed because the first has already grown, and the sum below relies on
    // the starting capacity.
    zipstorage fresh(session_);
    ASSERT_EQ(TarvoStartZip(&fresh, 0), 0);
    void* other = fopen_file_func(&fresh, "x", ZLIB_FILEFUNC_MODE_CREATE | ZLIB_FILEFUNC_MODE_WRITE);
    EXPECT_EQ(fwrite_file_func(&fresh, other, block.data(), 40000), 40000u);
    EXPECT_EQ(fresh.output.capacity, 56384u);  // the whole write
}

// The steps build on each other: each check relies on the cursor and the used size left by the
// calls before it.
TEST_F(ZipStorageTest, SeeksAndReadsKeepTheCursorInBounds) {
    ASSERT_EQ(TarvoStartZip(storage_, 0), 0);
    void* stream = fopen_file_func(storage_, "x", ZLIB_FILEFUNC_MODE_CREATE | ZLIB_FILEFUNC_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    // Seeking past the end of a writer extends it: used becomes 20,000 though nothing was written,
    // and the capacity grows by just the missing bytes.
    EXPECT_EQ(fseek_file_func(storage_, stream, 20000, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(storage_->output.capacity, 20000u);  // grown by 3,616
    EXPECT_EQ(storage_->output.used, 20000u);
    EXPECT_EQ(ftell_file_func(storage_, stream), 20000);
    EXPECT_EQ(fseek_file_func(storage_, stream, 10, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(ftell_file_func(storage_, stream), 10);
    EXPECT_EQ(storage_->output.capacity, 20000u);

    // A short read copies nothing and keeps the cursor.
    char buffer[64];
    // From 19,990 only 10 bytes remain before used. Asking for 11 returns 0 instead of a partial
    // count, while asking for 10 succeeds and leaves the cursor at 20,000.
    EXPECT_EQ(fseek_file_func(storage_, stream, 19990, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(fread_file_func(storage_, stream, buffer, 11), 0u);
    EXPECT_EQ(ftell_file_func(storage_, stream), 19990);
    EXPECT_EQ(fread_file_func(storage_, stream, buffer, 10), 10u);
    // 7 is none of the three seek origins, so the call fails and the cursor does not move.
    EXPECT_EQ(fseek_file_func(storage_, stream, 0, 7), -1);

    // A writer's growth is bounded: the cursor stays where it was.
    EXPECT_EQ(fseek_file_func(storage_, stream, 0xF0000000UL, ZLIB_FILEFUNC_SEEK_SET), -1);
    EXPECT_EQ(ftell_file_func(storage_, stream), 20000);
    // The target is 20,000 + 5 = 20,005, five bytes over the capacity. So small a shortage still
    // adds 1,024 bytes, giving 21,024, unlike the earlier seek, which added exactly its 3,616.
    EXPECT_EQ(fseek_file_func(storage_, stream, 5, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(storage_->output.used, 20005u);
    EXPECT_EQ(storage_->output.capacity, 21024u);
}

// A reader is bounded by the archive's used size. Positions up to and including used are valid,
// one past it is refused, and a refused seek changes neither cursor nor capacity.
TEST_F(ZipStorageTest, ReaderNeverGrowsOnSeeks) {
    Zip({{"a.txt", "alpha"}});
    const DWORD used = storage_->archive.used;
    const DWORD capacity = storage_->archive.capacity;
    // Opening with the existing flag instead of create gives a stream over the loaded archive.
    void* stream = fopen_file_func(storage_, "x", ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(stream, nullptr);
    // A damaged central-directory offset must not grow the buffer by gigabytes.
    EXPECT_EQ(fseek_file_func(storage_, stream, 0x7FFFFFF0UL, ZLIB_FILEFUNC_SEEK_SET), -1);
    EXPECT_EQ(fseek_file_func(storage_, stream, used + 1, ZLIB_FILEFUNC_SEEK_SET), -1);
    EXPECT_EQ(fseek_file_func(storage_, stream, 1, ZLIB_FILEFUNC_SEEK_END), -1);
    EXPECT_EQ(ftell_file_func(storage_, stream), 0);
    EXPECT_EQ(storage_->archive.capacity, capacity);
    // The end itself is a valid position, but a read there returns 0 bytes, and a write through a
    // read stream is refused even where it would append.
    EXPECT_EQ(fseek_file_func(storage_, stream, used, ZLIB_FILEFUNC_SEEK_SET), 0);
    char byte;
    EXPECT_EQ(fread_file_func(storage_, stream, &byte, 1), 0u);
    EXPECT_EQ(fwrite_file_func(storage_, stream, "x", 1), 0u);
}

// Names are compared without regard to case, so adding "A" after "a" returns 0 but makes no record
// and drops its bytes. The list ends up with two records, numbered 1 and 2; the duplicate uses up
// no number.
TEST_F(ZipStorageTest, EntryRecordsKeepTheirFirstData) {
    EXPECT_EQ(TarvoAddToZipItems(nullptr, "a", nullptr, 0), -1);
    EXPECT_EQ(TarvoAddToZipItems(storage_, "a", Data("first"), 5), 0);
    EXPECT_EQ(TarvoAddToZipItems(storage_, "A", Data("second"), 6), 0);
    // With no data the record is only marked as added, which is the state extraction expects; a
    // record with data carries ZIP_ITEM_DATA instead.
    EXPECT_EQ(TarvoAddToZipItems(storage_, "b", nullptr, 0), 0);
    zip_item_storage* a = storage_->items;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a->GetBData()), a->length), "first");
    // A zero byte follows the data and is not counted in length, so text can be read as a C
    // string.
    EXPECT_EQ(a->GetBData()[a->length], 0);
    EXPECT_EQ(a->flags, ZIP_ITEM_DATA);
    EXPECT_EQ(a->sequence, 1);
    ASSERT_NE(a->next, nullptr);
    EXPECT_EQ(a->next->sequence, 2);
    EXPECT_EQ(a->next->flags, ZIP_ITEM_ADDED);
    EXPECT_EQ(a->next->previous, a);
    EXPECT_EQ(a->next->next, nullptr);
}

TEST_F(ZipStorageTest, SavedArchivePassesPythonAndUnzip) {
    // Far larger than the starting buffer, so reading and writing it goes well past a single small
    // block.
    const std::string big = Bytes(300000, 5);
    // A name ending in a slash is a folder entry; its data is empty and it comes before the file
    // inside it.
    Zip({{"a.txt", "alpha"}, {"folder/", ""}, {"folder/b.bin", big}, {"empty.txt", ""}});
    const std::string path = Save("ours.zip");
    const std::string listing = PythonListing(path);
    // A listing line starts with name, size and attributes, so this reads as a.txt, 5 bytes,
    // attributes 0. The trailing space stops a longer number from matching.
    EXPECT_NE(listing.find("a.txt 5 0 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("folder/ 0 16 "), std::string::npos) << listing;  // a folder's attributes
    EXPECT_NE(listing.find("folder/b.bin 300000 0 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("empty.txt 0 0 "), std::string::npos) << listing;
    int status = 0;
    std::string out = RunCommand("unzip -t '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;

    // Python's extraction and ours hold the same files and bytes.
    const std::string ours = dir_.File("ours"), python = dir_.File("python");
    out = RunCommand("python3 " + kScript + " extract '" + path + "' '" + python + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_EQ(mkdir(ours.c_str(), 0700), 0);
    {
        zipstorage loaded(session_);
        // The order matters: load the bytes, open them with TarvoStartUnzip, build the records,
        // then extract, as the extraction works through the record list.
        ASSERT_EQ(ReadZipFileFromDisk(&loaded, path.c_str()), NOERROR);
        ASSERT_EQ(TarvoStartUnzip(&loaded), 0);
        loaded.items = TarvoCreateZipItemStorage(&loaded);
        EXPECT_EQ(TarvoUnzipAllFiles(&loaded, 0, 0, 0, (ours + "/").c_str()), 0);
    }
    // diff exits with 0 only when both trees hold the same names and bytes, so a missing, extra or
    // altered file fails here.
    out = RunCommand("diff -r '" + python + "' '" + ours + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;

    // The same bytes back through our reader.
    List();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "folder/", "folder/b.bin", "empty.txt"}));
    // Two steps along the list from a.txt pass folder/ and reach folder/b.bin.
    zip_item_storage* b = storage_->items->next->next;
    EXPECT_EQ(TarvoUnzipFile(storage_, b, 0, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->GetBData()), b->length), big);
    EXPECT_EQ(b->flags, ZIP_ITEM_DATA);
    EXPECT_EQ(TarvoUnzipFile(storage_, b, 0, 0), 1);  // holds data: left alone
    // The last argument 1 forces a new extraction into a record that already holds data; with 0
    // the same call returned 1.
    EXPECT_EQ(TarvoUnzipFile(storage_, b, 0, 1), 0);
    // Closing may report a non-zero status when no entry is open, yet the handle is cleared either
    // way. That is why the handle, not the status, decides.
    EXPECT_EQ(TarvoStopUnzip(storage_) == 0 || storage_->unzip_handle == nullptr, true);
    EXPECT_EQ(storage_->unzip_handle, nullptr);
}

TEST_F(ZipStorageTest, StoredEntriesArePlainInTheArchive) {
    Zip({{"plain.txt", "stored and readable"}}, 1);
    // Takes used bytes, not capacity, as the buffer can be larger than the archive.
    std::string archive(reinterpret_cast<char*>(storage_->archive.base), storage_->archive.used);
    EXPECT_NE(archive.find("stored and readable"), std::string::npos);
    EXPECT_NE(PythonListing(Save("stored.zip")).find("plain.txt 19 0 "), std::string::npos);
}

// For each archive, the .py folder holds the reference extraction and the .ours folder holds this
// reader's; the two trees must match.
TEST_F(ZipStorageTest, ArchivesOfPythonAndZipExtractAsPythonDoes) {
    const std::string root = dir_.File("made");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    int status = 0;
    std::string out = RunCommand("python3 " + kScript + " make '" + root + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // Python makes the first six archives in the list below; zipcmd is the seventh, built by the
    // zip command.
    ASSERT_NE(out.find("made 6"), std::string::npos);
    // One more made by the zip command from Python's extraction of folders.
    out = RunCommand("cd '" + root + "/folders.py' && zip -q -r ../zipcmd.zip . && cd .. && mkdir zipcmd.py && "
                     "cd zipcmd.py && unzip -q ../zipcmd.zip 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;

    for (const char* name : {"stored", "deflated", "folders", "empty", "content", "utf8", "zipcmd"}) {
        SCOPED_TRACE(name);
        zipstorage storage(session_);
        const std::string base = root + "/" + name;
        ASSERT_EQ(ReadZipFileFromDisk(&storage, (base + ".zip").c_str()), NOERROR);
        // The second word of a TIMEDATE holds the date, so a non-zero value means the load
        // recorded a file time.
        EXPECT_NE(storage.modified.Innards[1], 0u);
        ASSERT_EQ(TarvoStartUnzip(&storage), 0);
        storage.items = TarvoCreateZipItemStorage(&storage);
        ASSERT_EQ(mkdir((base + ".ours").c_str(), 0700), 0);
        EXPECT_EQ(TarvoUnzipAllFiles(&storage, 0, 0, 0, (base + ".ours/").c_str()), 0);
        out = RunCommand("diff -r '" + base + ".py' '" + base + ".ours' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
    }
}

TEST_F(ZipStorageTest, RezipCopiesAroundContentXml) {
    // The flag selects which side of content.xml is copied: 1 keeps the entries before it ("a"), 0
    // those after it ("b"). content.xml itself is left out both times.
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        zipstorage storage(session_);
        ASSERT_EQ(TarvoStartZip(&storage, 0), 0);
        // The length is the name plus the five characters of " data", so the entry "a" holds 6
        // bytes.
        for (const char* name : {"a", "content.xml", "b"})
            ASSERT_EQ(TarvoAddToZipFile(&storage, name, Data(std::string(name) + " data"),
                                        static_cast<DWORD>(std::strlen(name) + 5), 1, 1, 0),
                      0);
        ASSERT_EQ(TarvoStopZip(&storage), 0);
        // Read and write through the one storage.
        ASSERT_EQ(TarvoStartUnzip(&storage), 0);
        // Started while the old archive is still open for reading: entries are read from the
        // archive buffer and written to the output buffer. The writer is closed first, and the
        // save below then holds the rezipped archive.
        ASSERT_EQ(TarvoStartZip(&storage, 0), 0);
        EXPECT_EQ(TarvoUnzipandRezip(&storage, flag), 0);
        EXPECT_EQ(TarvoStopZip(&storage), 0);
        TarvoStopUnzip(&storage);
        std::string path = dir_.File("rezip.zip");
        ASSERT_EQ(SaveZipFileToDisk(&storage, path.c_str()), NOERROR);
        std::string listing = PythonListing(path);
        const char* kept = flag ? "a " : "b ";
        const char* dropped = flag ? "b " : "a ";
        // Position 0 means the kept entry is the first line of the listing.
        EXPECT_EQ(listing.find(kept), 0u) << listing;
        EXPECT_EQ(listing.find(dropped), std::string::npos) << listing;
        EXPECT_EQ(listing.find("content.xml"), std::string::npos) << listing;
    }
}

TEST_F(ZipStorageTest, AddingToALoadedArchiveKeepsItsEntries) {
    Zip({{"old.txt", "old entry"}});
    // Mode 2 needs an archive already in the storage; on an empty storage it returns -1.
    ASSERT_EQ(TarvoStartZip(storage_, 2), 0);
    ASSERT_EQ(TarvoAddToZipFile(storage_, "new.txt", Data("new entry"), 9, 1, 1, 0), 0);
    ASSERT_EQ(TarvoStopZip(storage_), 0);
    const std::string listing = PythonListing(Save("added.zip"));
    EXPECT_NE(listing.find("old.txt 9 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("new.txt 9 "), std::string::npos) << listing;
}

TEST_F(ZipStorageTest, CompressedAttachmentLoadsAsAnArchive) {
    Zip({{"inside.txt", Bytes(5000, 2)}});
    const std::string archive(reinterpret_cast<char*>(storage_->archive.base), storage_->archive.used);
    Attach(note_, "packed.zip", archive, 0x0900);
    zipstorage loaded(session_);
    // The attachment was stored as packed.zip, so this also shows that the name is matched without
    // regard to case.
    EXPECT_EQ(ReadZipFileFromAttachment(&loaded, note_, "PACKED.zip"), NOERROR);
    // The sizes must match before the comparison, or memcmp could read past the shorter buffer.
    ASSERT_EQ(loaded.archive.used, archive.size());
    EXPECT_EQ(0, std::memcmp(loaded.archive.base, archive.data(), archive.size()));
    EXPECT_EQ(ReadZipFileFromAttachment(&loaded, note_, "missing.zip"), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(ReadZipFileFromAttachment(&loaded, note_, nullptr), 257);
    // The two failed loads just above leave the earlier archive in place, so it can still be saved
    // and listed.
    std::string path = dir_.File("loaded.zip");
    ASSERT_EQ(SaveZipFileToDisk(&loaded, path.c_str()), NOERROR);
    EXPECT_NE(PythonListing(path).find("inside.txt 5000 0 "), std::string::npos);
}

// One unacceptable name stops the whole extraction with result 1. The names climb out of the
// target directly, climb out after a leading folder, are absolute, or use a backslash.
TEST_F(ZipStorageTest, HostileNamesWriteNothing) {
    const std::string root = dir_.File("out");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    for (const char* name : {"../escape.txt", "a/../../escape.txt", "/tmp/absolute.txt", "..\\escape.txt"}) {
        SCOPED_TRACE(name);
        zipstorage storage(session_);
        ASSERT_EQ(TarvoStartZip(&storage, 0), 0);
        // This entry is harmless and comes first, yet it must not appear on disk either: the names
        // have to be checked before the first file is written.
        ASSERT_EQ(TarvoAddToZipFile(&storage, "fine.txt", Data("ok"), 2, 1, 1, 0), 0);
        ASSERT_EQ(TarvoAddToZipFile(&storage, name, Data("bad"), 3, 1, 1, 0), 0);
        ASSERT_EQ(TarvoStopZip(&storage), 0);
        ASSERT_EQ(TarvoStartUnzip(&storage), 0);
        storage.items = TarvoCreateZipItemStorage(&storage);
        EXPECT_EQ(TarvoUnzipAllFiles(&storage, 0, 0, 0, (root + "/").c_str()), 1);
        // grep -c prints the number of matching lines and exits with 1 when there are none, so the
        // test compares the printed 0 and not the status.
        EXPECT_EQ(RunCommand("ls -A '" + root + "' '" + dir_.path() + "' | grep -c escape"), "0\n");
        struct stat info;
        EXPECT_NE(stat((root + "/fine.txt").c_str(), &info), 0);
    }
}

TEST_F(ZipStorageTest, NestedFilesGetTheirFoldersAndKeepSlashes) {
    // The archive has no entries for a/ or a/b/, so the extraction has to create both folders
    // itself.
    Zip({{"a/b/c.txt", "deep"}});
    List();
    const std::string root = dir_.File("nested");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    EXPECT_EQ(TarvoUnzipAllFiles(storage_, 0, 0, 0, (root + "/").c_str()), 0);
    EXPECT_EQ(ReadFile(root + "/a/b/c.txt"), "deep");
}

// Extracting all finds each entry as the one-entry extraction does: the
// records in an order other than the archive's, a name the archive holds
// twice (the first counts), a name in another case, and one it lacks.
TEST_F(ZipStorageTest, ExtractingAllFindsEachEntryAsLocatingDoes) {
    const std::string root = dir_.File("order");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    struct Case {
        std::vector<const char*> names;  // the records, in list order
        int result;
        std::vector<std::pair<const char*, const char*>> files;  // written
    };
    // The first case lists the records in reverse, the second expects "2" and not "second two",
    // and the third meets a name the archive lacks and returns 2, with only one.txt listed as
    // written.
    const Case cases[] = {
        {{"Three.txt", "two.txt", "one.txt"}, 0, {{"Three.txt", "3"}, {"two.txt", "2"}, {"one.txt", "1"}}},
        {{"two.txt"}, 0, {{"two.txt", "2"}}},
        {{"one.txt", "missing.txt", "two.txt"}, 2, {{"one.txt", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        // Each case needs an empty record list, so the storage is replaced. TearDown frees the
        // last one.
        delete storage_;
        storage_ = new zipstorage(session_);
        Zip({{"one.txt", "1"}, {"two.txt", "2"}, {"two.txt", "second two"}, {"Three.txt", "3"}});
        ASSERT_EQ(TarvoStartUnzip(storage_), 0);
        // The records are added by hand, without data, because TarvoCreateZipItemStorage would
        // follow the archive's order.
        for (const char* name : c.names) ASSERT_EQ(TarvoAddToZipItems(storage_, name, nullptr, 0), 0);
        // The one-entry extraction of each record agrees.
        zipstorage single(session_);
        ASSERT_EQ(ReadZipFileFromBuffer(&single, storage_->archive.base, storage_->archive.used), NOERROR);
        ASSERT_EQ(TarvoStartUnzip(&single), 0);
        for (const char* name : c.names) {
            // This record belongs to the test and is not linked into any storage; extraction finds
            // the entry by the record's name alone.
            zip_item_storage item(session_, name);
            int one = TarvoUnzipFile(&single, &item, 0, 0);
            const bool listed = std::string(name) != "missing.txt";
            EXPECT_EQ(one, listed ? 0 : 2) << name;
        }
        TarvoStopUnzip(&single);

        // The loop variable refers into the array, so the subtraction gives the case's index.
        // Separate folders 0, 1 and 2 keep one case's files from satisfying the next.
        const std::string out = root + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        EXPECT_EQ(TarvoUnzipAllFiles(storage_, 0, 0, 0, (out + "/").c_str()), c.result);
        for (const auto& file : c.files) EXPECT_EQ(ReadFile(out + "/" + file.first), file.second) << file.first;
        TarvoStopUnzip(storage_);
    }
}

// Extracting every entry takes time in proportion to the entries: a
// locate per entry walks the directory from its start each time, which
// for 2,000 entries against 200 costs about 100 times as much, not 10.
TEST_F(ZipStorageTest, NamesThatDoNotFitAreSkipped) {
    // ZIP_NAME_MAX characters is the longest name that is kept; one more and the entry is left out
    // of the list.
    const std::string fits(ZIP_NAME_MAX, 'f');
    const std::string tooLong(ZIP_NAME_MAX + 1, 'l');
    Zip({{fits, "1"}, {tooLong, "2"}, {"short", "3"}});
    // Cleared just before listing, so that a matching line can only come from the skipped name.
    PlatformTestClearLog();
    List();
    EXPECT_EQ(Names(), (std::vector<std::string>{fits, "short"}));
    // "short" is the third entry in the archive but gets number 2, because skipped entries are not
    // counted.
    EXPECT_EQ(storage_->items->next->sequence, 2);
    bool logged = false;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i)
        logged = logged || std::string(PlatformTestLogLine(i)).find("256") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(TarvoStopUnzip(storage_), -102);  // no entry was open
    EXPECT_EQ(storage_->unzip_handle, nullptr);
    EXPECT_EQ(TarvoStartUnzip(storage_), 0);  // the closed handle is gone
}

TEST_F(ZipStorageTest, DamagedArchivesGiveAStatus) {
    // Stored without compression, so the data bytes lie in the archive as they are and can be
    // damaged at a known place.
    Zip({{"a.txt", Bytes(3000, 3)}, {"b.txt", Bytes(3000, 4)}}, 1);
    const std::string good(reinterpret_cast<char*>(storage_->archive.base), storage_->archive.used);
    // A byte of the stored data changed: the CRC check at close fails.
    std::string crc = good;
    // A local header takes 30 bytes plus the 5 of the name, so offset 100 lies well inside a.txt's
    // 3,000 bytes. XOR with a non-zero value is sure to change the byte.
    crc[100] = static_cast<char>(crc[100] ^ 0x55);
    // The central directory's offset moved past the end.
    std::string offset = good;
    // The closing record is 22 bytes without a comment, and its directory offset is a
    // little-endian number starting 6 bytes from the end. Setting the two low bytes to 0xFF gives
    // 65,535, far beyond this archive of about 6 KB.
    offset[offset.size() - 6] = static_cast<char>(0xFF);
    offset[offset.size() - 5] = static_cast<char>(0xFF);
    // The central directory claims 2 GiB for the first entry: refused
    // before anything is allocated or read.
    std::string huge = good;
    const size_t central = huge.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size is 24 bytes into a central header; 00 00 00 80 in little-endian order
    // is 2,147,483,648. The explicit length 4 is needed because the literal starts with a zero
    // byte.
    huge.replace(central + 24, 4, std::string("\x00\x00\x00\x80", 4));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"huge", huge},
        {"crc", crc}, {"offset", offset}, {"half", good.substr(0, good.size() / 2)}, {"end only", std::string("PK\x05\x06", 4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string& bytes = c.second;
        zipstorage storage(session_);
        // Loading succeeds even for damaged bytes, since the structure is not examined until
        // TarvoStartUnzip.
        ASSERT_EQ(ReadZipFileFromBuffer(&storage, Data(bytes), static_cast<DWORD>(bytes.size())), NOERROR);
        // Refusing to open is an accepted outcome for a damaged archive, and there is nothing more
        // to extract.
        if (TarvoStartUnzip(&storage) != 0) continue;
        storage.items = TarvoCreateZipItemStorage(&storage);
        std::string results;
        for (zip_item_storage* item = storage.items; item; item = item->next) {
            int result = TarvoUnzipFile(&storage, item, 0, 0);
            results += std::string(item->name) + "=" + std::to_string(result) + " ";
            // A failed extraction keeps no data.
            if (result != 0) {
                EXPECT_EQ(item->GetBData(), nullptr) << item->name;
            }
        }
        // Only the first entry is damaged in these two cases, so it fails with 1 while the second
        // still extracts with 0.
        if (c.first == "crc" || c.first == "huge") {
            EXPECT_EQ(results, "a.txt=1 b.txt=0 ");
        }
        // The buffer is exactly as large as the input and stays so: no damaged offset or size made
        // it grow.
        EXPECT_EQ(storage.archive.capacity, bytes.size());
    }
}

// The calls that need an empty storage come first; Zip then fills it, which also shows that the
// failed calls left it usable.
TEST_F(ZipStorageTest, BadArgumentsGiveTheirStatuses) {
    EXPECT_EQ(ReadZipFileFromBuffer(nullptr, Data("x"), 1), 257);
    EXPECT_EQ(ReadZipFileFromBuffer(storage_, nullptr, 1), 257);
    EXPECT_EQ(ReadZipFileFromDisk(storage_, dir_.File("none.zip").c_str()), 257);
    EXPECT_EQ(SaveZipFileToDisk(storage_, dir_.File("x.zip").c_str()), 257);  // nothing loaded
    EXPECT_EQ(TarvoAddToZipFile(storage_, nullptr, Data("x"), 1, 1, 1, 0), -104);
    EXPECT_EQ(TarvoAddToZipFile(storage_, "x", nullptr, 1, 1, 1, 0), -104);
    EXPECT_EQ(TarvoStartZip(storage_, 2), -1);  // nothing to add to
    EXPECT_EQ(TarvoStartUnzip(storage_), -1);
    EXPECT_EQ(TarvoUnzipFile(storage_, nullptr, 0, 0), 2);
    EXPECT_EQ(TarvoUnzipAllFiles(storage_, 0, 0, 0, nullptr), 2);
    // No archive is open at this point, so there is nothing to list and the result is null.
    EXPECT_EQ(TarvoCreateZipItemStorage(storage_), nullptr);
    Zip({{"a.txt", "alpha"}});
    List();
    // A record whose name the archive does not hold gives 2, the same status as a null record.
    zip_item_storage stranger(session_, "missing.txt");
    EXPECT_EQ(TarvoUnzipFile(storage_, &stranger, 0, 0), 2);
}

TEST_F(ZipStorageTest, FileTimesComeThroughTheZone) {
    // One year of 365 days after the epoch, the start of 1971 in UTC. Only a non-zero date word is
    // checked, so the result does not depend on the host's zone.
    time_t seconds = 86400 * 365;
    TIMEDATE result = {{0, 0}};
    GetFileT(&seconds, &result);
    EXPECT_NE(result.Innards[1], 0u);
    EXPECT_EQ(mymkdir(dir_.File("made_dir").c_str()), 0);
    struct stat info;
    ASSERT_EQ(stat(dir_.File("made_dir").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
