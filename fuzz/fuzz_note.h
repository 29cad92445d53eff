// The one note that a fuzz target works on: a database in a fresh data
// directory, a new note in it, a session and an item, made on first use and
// removed when the process ends.
#ifndef FUZZ_FUZZ_NOTE_H
#define FUZZ_FUZZ_NOTE_H

#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "platform/database.h"

struct FuzzNote {
    std::string dir;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    LSXLsiSession* session = nullptr;
    TarvoRTItem* item = nullptr;
};

inline FuzzNote*& FuzzNoteInstance() {
    static FuzzNote* instance = nullptr;
    return instance;
}

inline int RemoveFuzzEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

inline void RemoveFuzzNote() {
    FuzzNote* w = FuzzNoteInstance();
    delete w->session;  // and its item
    NSFNoteClose(w->note);
    NSFDbClose(w->db);
    NSFDbDelete("fuzz.nsf");
    // With whatever else is there: the stand-in's log and settings, the
    // files the inputs were written to.
    nftw(w->dir.c_str(), RemoveFuzzEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// backendItem: when given, the item is connected to that item of the note.
inline FuzzNote& TheFuzzNote(const char* backendItem = nullptr) {
    FuzzNote*& w = FuzzNoteInstance();
    if (!w) {
        w = new FuzzNote();
        char templ[] = "/tmp/dovra_fuzz_XXXXXX";
        if (!mkdtemp(templ)) abort();
        w->dir = templ;
        setenv("NOTES_DATA", templ, 1);
        if (NSFDbCreate("fuzz.nsf", 0, TRUE) != 0 || NSFDbOpen("fuzz.nsf", &w->db) != 0 ||
            NSFNoteCreate(w->db, &w->note) != 0)
            abort();
        w->session = new LSXLsiSession();
        w->item = new TarvoRTItem(w->session);
        if (backendItem && w->item->ConnectBackend(w->note, backendItem, 1) != 0) abort();
        atexit(RemoveFuzzNote);
    }
    return *w;
}

// Attaches the bytes to the note, once for the process, as two files the
// inputs can name: deflated (flags 0x0900) and stored as they are.
inline void AttachFilesOnce(FuzzNote& w, const std::string& bytes, const char* deflated, const char* stored) {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string path = w.dir + "/attachment.bin";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    if (NSFNoteAttachFile(w.note, "$FILE", 5, path.c_str(), deflated, 0x0900) != 0 ||
        NSFNoteAttachFile(w.note, "$FILE", 5, path.c_str(), stored, 0) != 0)
        abort();
    unlink(path.c_str());
}

// The next value of an input that gives each value as a 16-bit
// little-endian length and its bytes (the last value takes what is left
// when the length passes the input); at moves past it.
inline const uint8_t* NextLengthPrefixedValue(const uint8_t* data, size_t size, size_t& at, size_t* length) {
    size_t n = size - at;
    if (n >= 2) {
        const size_t given = data[at] | (data[at + 1] << 8);
        at += 2;
        n = given < size - at ? given : size - at;
    } else {
        at = size;
        n = 0;
    }
    const uint8_t* value = data + at;
    at += n;
    *length = n;
    return value;
}

#endif
