// The one note that a fuzz target works on: a database in a fresh data
// directory, a new note in it, a session and an item, made on first use and
// removed when the process ends.
#ifndef FUZZ_FUZZ_NOTE_H
#define FUZZ_FUZZ_NOTE_H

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

inline void RemoveFuzzNote() {
    FuzzNote* w = FuzzNoteInstance();
    delete w->session;  // and its item
    NSFNoteClose(w->note);
    NSFDbClose(w->db);
    NSFDbDelete("fuzz.nsf");
    // The stand-in's server log file is the only other file there.
    unlink((w->dir + "/log.txt").c_str());
    rmdir(w->dir.c_str());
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

#endif
