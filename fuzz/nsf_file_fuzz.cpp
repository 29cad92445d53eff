// A database file from outside: opening it, walking its notes, reading,
// storing and deleting them never crashes or over-reads, whatever the bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

// Bounds the walk, so a file that yields very many note ids cannot make one input run long.
const int kMostNotes = 16;

// Made on the first call and shared by later ones. The string is never freed, so the exit handler
// can still read it. NOTES_DATA lets the bare name fuzz.nsf reach the file written under this
// directory.
const std::string& ScratchDirectory() {
    static std::string* dir = nullptr;
    if (!dir) {
        char templ[] = "/tmp/nsf-file-fuzz-XXXXXX";
        dir = new std::string(mkdtemp(templ) ? templ : "/tmp");
        setenv("NOTES_DATA", dir->c_str(), 1);
        atexit([] {
            NSFDbDelete("fuzz.nsf");
            std::remove((ScratchDirectory() + "/out.bin").c_str());
            rmdir(ScratchDirectory().c_str());
        });
    }
    return *dir;
}

// Callback for NSFItemScan; parameter points to the handle of the note being scanned. The getters'
// results are ignored, since here only a crash or an over-read counts.
STATUS ReadValue(WORD, WORD, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) {
    NOTEHANDLE note = *static_cast<NOTEHANDLE*>(parameter);
    // The getters below take the name as a C string, so its terminator must sit exactly at
    // nameLength.
    if (name[nameLength] != '\0') std::abort();
    char text[300];
    NSFItemConvertToText(note, name, text, sizeof text, ';');
    NSFItemGetTextListEntry(note, name, 2, text, sizeof text);
    TIMEDATE time;
    NSFItemGetTime(note, name, &time);
    volatile unsigned char sink = 0;
    // Touches one byte in every 512, such as offsets 0, 512 and 1024 of a 1300-byte value;
    // volatile keeps the compiler from dropping the reads.
    for (DWORD i = 0; i < valueLength; i += 512) sink = sink + static_cast<unsigned char*>(value)[i];
    (void)sink;
    return NOERROR;
}

void WalkNote(DBHANDLE db, NOTEID id, const std::string& out) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return;
    NSFItemScan(note, ReadValue, &note);
    BLOCKID item;
    // Handles at most one $FILE item per note, extracting it before the detach takes it away.
    if (NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr) == NOERROR) {
        NSFNoteExtractFile(note, item, out.c_str(), nullptr);
        NSFNoteDetachFile(note, item);
    }
    NSFItemSetText(note, "Touched", "yes", 0xFFFF);
    NSFNoteUpdate(note, UPDATE_FORCE);
    NSFNoteClose(note);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDirectory();
    NSFDbDelete("fuzz.nsf");
    FILE* file = std::fopen((dir + "/fuzz.nsf").c_str(), "wb");
    if (!file) return 0;
    bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;

    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen("fuzz.nsf", &db) != NOERROR) return 0;
    char title[NSF_INFO_SIZE];
    NSFDbInfoGet(db, title);
    NOTEID found = 0;
    NIFFindDesignNote(db, "Memo", NOTE_CLASS_FORM, &found);
    NOTEHANDLE view = NULLHANDLE;
    if (NSFNoteOpen(db, NOTE_ID_SPECIAL | NOTE_CLASS_VIEW, 0, &view) == NOERROR) NSFNoteClose(view);
    NOTEID id = 0, last = 0;
    // id is both the position and the result, starting from 0; last keeps the latest id found, or
    // 0 if there was none.
    for (int n = 0; n < kMostNotes && PlatformTestNextNoteId(db, id, &id) == NOERROR; ++n) {
        WalkNote(db, id, dir + "/out.bin");
        last = id;
    }
    if (last) NSFNoteDelete(db, last, 0);
    NSFDbClose(db);
    // Each note opened above must have been closed again, including on inputs that fail partway.
    if (PlatformTestOpenNoteCount() != 0) std::abort();
    return 0;
}
