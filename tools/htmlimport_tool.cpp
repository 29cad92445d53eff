// htmlimport: imports a text file, an HTML file, HTML text or the HTML held
// in another item into a rich text item of a note, saves the note and prints
// the import's status and extended error. With cdrecords it shows what an
// import made.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tools/tool_support.h"

namespace {

// Appends one source to a rich text item, then saves the note. main checks the arguments, opens
// the database and the note, and connects the item; Import picks the chunk call that fits the
// source kind and prints what came of it. The save follows whatever the import returned, and the
// exit status combines both results. Objects are taken down from the inside out: chunk, item,
// session, note, database, so the item never outlives the note handle it is connected to.
const char kUsage[] =
    "usage: htmlimport DB NOTEID ITEM KIND SOURCE [PROPERTIES]\n"
    "       htmlimport help\n"
    "Imports SOURCE at the end of the rich text item ITEM of the note (the item\n"
    "is made when missing), saves the note and prints the import's status and\n"
    "extended error. KIND is one of:\n"
    "  text    SOURCE is a plain text file; LineLength=N in PROPERTIES sets the\n"
    "          longest line (132 by default)\n"
    "  html    SOURCE is an HTML file\n"
    "  inline  SOURCE is HTML text; '-' reads it from standard input\n"
    "  item    SOURCE names an item of the same note whose TEXT records hold HTML\n"
    "PROPERTIES is the import's property string (Key=Value words).\n"
    "HTML kinds import text, paragraphs, headings, lists, fonts and colours;\n"
    "tables and links bring their text only, and images are not imported yet.\n"
    "DB is relative to the data directory, $NOTES_DATA (when unset,\n"
    "/var/lib/dovra/notesdata, made on first use), unless it starts with '/';\n"
    "a SOURCE file is relative to the current directory. NOTEID is decimal or\n"
    "0x-hex. Exit status: 0 when the import succeeded, 1 when it or the save\n"
    "failed, 2 for wrong use.\n";

// none stands for a word that names no kind. main turns it away as wrong use before a database is
// opened, so its case in Import only completes the switch.
enum class Kind { text, html, inline_html, item, none };

// The match is exact and case-sensitive: "html" is a kind, "HTML" gives none.
Kind KindOf(const char* word) {
    if (std::strcmp(word, "text") == 0) return Kind::text;
    if (std::strcmp(word, "html") == 0) return Kind::html;
    if (std::strcmp(word, "inline") == 0) return Kind::inline_html;
    if (std::strcmp(word, "item") == 0) return Kind::item;
    return Kind::none;
}

int Fail(const char* what, STATUS status) { return ReportFailure("htmlimport", what, status); }

// The import through the chunk "Everything" of the item; its status.
WORD Import(LSXLsiSession* session, TarvoRTItem* item, NOTEHANDLE note, Kind kind, const std::string& source,
            const std::string& properties) {
    TarvoRTChunk* chunk = item->DefineChunk(const_cast<char*>("Everything"));
    if (!chunk) return STATUS_BAD_ARGUMENT;
    // The chunk calls take a writable char*, so they get a copy of the const properties. With no
    // properties given, &options[0] points at the terminating zero, which still makes a valid
    // empty C string.
    std::string options = properties;
    WORD status = 0;
    switch (kind) {
    case Kind::text:
        // The first word goes before the user's own: LineLength=80 is passed on as "Tarvo.txt
        // LineLength=80".
        options = "Tarvo.txt " + properties;
        status = chunk->AppendImportFile(const_cast<char*>(source.c_str()), &options[0]);
        break;
    case Kind::html:
        status = chunk->AppendHTML(const_cast<char*>("FILE"), const_cast<char*>(source.c_str()), &options[0]);
        break;
    case Kind::inline_html:
        status = chunk->AppendHTML(const_cast<char*>("Inline"), const_cast<char*>(source.c_str()), &options[0]);
        break;
    // The braces give reader a scope of its own; without them the jump to the next case label
    // would cross its initialization, which C++ rejects. They also keep it alive until both
    // contexts are deleted.
    case Kind::item: {
        // The source's records with their text side data, and the item's own.
        TarvoRTItem reader(session);
        // reader is never connected to the note, so each load names the note and the item itself.
        // The two loads differ in the item read and in the flag before the note handle.
        body_context* html = StoreItemsAndRecords(&reader, 0, 0, nullptr, 0, 1, note, source.c_str());
        body_context* own = StoreItemsAndRecords(&reader, 0, 0, nullptr, 0, 0, note, item->item_name);
        // AppendHTML gets no source argument for this kind. The records travel in these two fields
        // instead, so they must be set before the call.
        item->internal->html_body_context = html;
        item->internal->html_companion_context = own;
        status = chunk->AppendHTML(const_cast<char*>("BodyContext"), nullptr, &options[0]);
        // Both fields are cleared before the contexts are deleted, because the item lives on: main
        // still saves and deletes it, and it must not keep pointers to freed records.
        item->internal->html_body_context = nullptr;
        item->internal->html_companion_context = nullptr;
        DeleteBodyContext(session, html);
        DeleteBodyContext(session, own);
        break;
    }
    case Kind::none:
        break;
    }
    // Printed for success as well as failure. extended_error is a field of the chunk, so it has to
    // be read before the delete.
    std::printf("status %u\nextended error %u\n", status, chunk->extended_error);
    delete chunk;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    unsigned long noteId = 0;
    // argc counts the program name, so 6 means no PROPERTIES and 7 means they are given. The count
    // is tested first, which keeps argv[2] and argv[4] from being read when they are absent.
    if (argc < 6 || argc > 7 || !ParseNumber(argv[2], &noteId) || KindOf(argv[4]) == Kind::none) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Kind kind = KindOf(argv[4]);
    std::string source = argv[5];
    // Only the inline kind treats "-" specially; for the other kinds it stays an ordinary file or
    // item name.
    if (kind == Kind::inline_html && source == "-")
        source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    const std::string properties = argc == 7 ? argv[6] : "";

    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(argv[1], &db);
    if (status != NOERROR) return ReportDatabaseFailure("htmlimport", argv[1], status);
    NOTEHANDLE note = NULLHANDLE;
    status = NSFNoteOpen(db, static_cast<NOTEID>(noteId), 0, &note);
    if (status != NOERROR) {
        NSFDbClose(db);
        return Fail("cannot open the note", status);
    }
    int result = 0;
    {
        // The inner block ends the session's life before the note and the database are closed
        // below.
        LSXLsiSession session;
        TarvoRTItem* item = new TarvoRTItem(&session);
        status = item->ConnectBackend(note, argv[3], 1);
        // A good status alone does not prove a connection, so IsConnected is tested too; in that
        // case ERR_ITEM_NOT_FOUND is reported in place of the NOERROR status.
        if (status != NOERROR || !item->IsConnected) {
            result = Fail(argv[3], status != NOERROR ? status : STATUS(ERR_ITEM_NOT_FOUND));
        } else {
            const WORD imported = Import(&session, item, note, kind, source, properties);
            // Runs even after a failed import. A failed save decides the result first; a failed
            // import alone gives exit status 1.
            const STATUS saved = item->Save();
            if (saved != NOERROR) result = Fail("cannot save the note", saved);
            else if (imported != NOERROR) result = 1;
        }
        delete item;
    }
    NSFNoteClose(note);
    NSFDbClose(db);
    return result;
}
