// demo: shows the system at work on the stand-in's databases.
//   demo                        the session's version texts
//   demo font DB NOTEID FACE    connects a rich text item to the note's Body,
//                               adds FACE to the note's font table, sets the
//                               last text record in it, commits and saves
//   demo render DB NOTEID DIR   renders the note's Body as XHTML, HTML and
//                               plain text into DIR/memo.xhtml, memo.html
//                               and memo.txt
// Paths are relative to the data directory ($NOTES_DATA) unless absolute.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "tools/tool_support.h"

namespace {

const char kUsage[] =
    "usage: demo                         print the version texts\n"
    "       demo font DB NOTEID FACE     set the last text of Body in FACE\n"
    "       demo render DB NOTEID DIR    render Body into DIR/memo.xhtml, .html, .txt\n";

int Fail(const char* what, STATUS status) { return ReportFailure("demo", what, status); }

int Versions() {
    LSXLsiSession* session = new LSXLsiSession();
    std::printf("%s\n", version_string_brief);
    std::printf("%s\n", version_string_long);
    std::printf("Product name: %s\n", session->product_name);
    std::printf("Temporary directory: %s (%d characters)\n", temp_directory, temp_directory_len);

    TarvoRTItem* item = new TarvoRTItem(session);
    new TarvoRTChunk(session, item);
    delete session;  // takes the item and its chunk with it
    std::printf("Session deleted.\n");
    return 0;
}

// Works on a note the demo holds: the item borrows it (a back-end connect).
int SetFace(LSXLsiSession* session, NOTEHANDLE note, const char* face) {
    TarvoRTItem* item = new TarvoRTItem(session);  // the session owns it
    STATUS status = item->ConnectBackend(note, "Body", 0);
    if (status != NOERROR) return Fail("connect", status);
    if (!item->IsConnected) return Fail("Body", ERR_ITEM_NOT_FOUND);
    std::printf("Connected to Body.\n");

    body_context* records = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    if (!records) return Fail("load", item->last_status);
    item->internal->pending = records;  // Commit writes these back
    int count = 0;
    record_storage* lastText = nullptr;
    for (record_storage* node = records->records; node; node = node->next) {
        ++count;
        if (node->signature == 0xFF85 && node->length >= 8) lastText = node;
    }
    std::printf("Loaded %d records.\n", count);

    BYTE number = item->AddToFontTable(face, 0);
    char name[FACE_NAME_SIZE] = "";
    if (!number || !item->FindFaceByID(number, name)) return Fail(face, ERR_BAD_PARAMETER);
    std::printf("Font table: face %u is \"%s\".\n", number, name);

    if (lastText) {
        lastText->data[4] = number;  // low byte of the text's FONTID
        std::printf("Last text record (record %u) now uses face %u.\n", lastText->count, number);
    }
    if ((status = item->Commit()) != NOERROR) return Fail("commit", status);
    std::printf("Committed.\n");
    if ((status = item->Save()) != NOERROR) return Fail("save", status);
    std::printf("Saved note 0x%08lX.\n", static_cast<unsigned long>(item->note_id));
    return 0;
}

int Font(const char* path, const char* idText, const char* face) {
    unsigned long id = 0;
    if (!ParseNumber(idText, &id)) return Fail(idText, ERR_BAD_PARAMETER);
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(path, &db);
    if (status != NOERROR) return Fail(path, status);
    NOTEHANDLE note = NULLHANDLE;
    if ((status = NSFNoteOpen(db, static_cast<NOTEID>(id), 0, &note)) != NOERROR) {
        NSFDbClose(db);
        return Fail(idText, status);
    }
    LSXLsiSession* session = new LSXLsiSession();
    int result = SetFace(session, note, face);
    delete session;  // takes the item with it
    std::printf("Session deleted.\n");
    NSFNoteClose(note);
    NSFDbClose(db);
    return result;
}

int RenderBody(LSXLsiSession* session, NOTEHANDLE note, const std::string& directory) {
    TarvoRTItem* item = new TarvoRTItem(session);  // the session owns it
    STATUS status = item->ConnectBackend(note, "Body", 0);
    if (status != NOERROR) return Fail("connect", status);
    if (!item->IsConnected) return Fail("Body", ERR_ITEM_NOT_FOUND);
    TarvoRTChunk* chunk = item->DefineChunk(const_cast<char*>("Everything"));
    if (!chunk) return Fail("chunk", item->last_status);
    // Pictures become files of the image directory, inside the data
    // directory; WAICompliant= gives pictures and link icons their alt
    // texts. Plain text ends a paragraph with a line end only when asked
    // to.
    // Attachments are extracted into the files directory and linked there.
    // Sections and tabbed tables switch by the head's scripts.
    const std::string images = "WAICompliant=Yes ImageHandling=DISK ImageDirectory=" + directory +
                               "/images AttachmentHandling=DISK AttachmentDirectory=" + directory +
                               "/files AttachmentURLDirectory=files SectionsInCSS=Yes TabbedTablesInCSS=Yes";
    const struct {
        const char* format;
        const char* file;
        const char* properties;
    } outputs[] = {{"xhtml", "memo.xhtml", images.c_str()}, {"HTML", "memo.html", images.c_str()},
                   {"Plain Text", "memo.txt", "NewlineOnParagraph=Yes"}};
    for (const auto& output : outputs) {
        char* text = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>(output.format),
                                         const_cast<char*>(output.properties), 0, nullptr, nullptr);
        if (!text || chunk->last_error) return Fail(output.format, chunk->last_error ? chunk->last_error : ERR_MEMORY);
        const std::string path = directory + "/" + output.file;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return Fail(path.c_str(), ERR_BAD_PARAMETER);
        const size_t length = session->return_text_length;
        const bool written = std::fwrite(text, 1, length, file) == length;
        if (std::fclose(file) != 0 || !written) return Fail(path.c_str(), ERR_BAD_PARAMETER);
        std::printf("%s: %zu bytes as %s.\n", path.c_str(), length, output.format);
    }
    return 0;
}

int Render(const char* path, const char* idText, const char* directory) {
    unsigned long id = 0;
    if (!ParseNumber(idText, &id)) return Fail(idText, ERR_BAD_PARAMETER);
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(path, &db);
    if (status != NOERROR) return Fail(path, status);
    NOTEHANDLE note = NULLHANDLE;
    if ((status = NSFNoteOpen(db, static_cast<NOTEID>(id), 0, &note)) != NOERROR) {
        NSFDbClose(db);
        return Fail(idText, status);
    }
    LSXLsiSession* session = new LSXLsiSession();
    int result = RenderBody(session, note, directory);
    delete session;  // takes the item and its chunk with it
    NSFNoteClose(note);
    NSFDbClose(db);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return Versions();
    if (argc == 5 && std::string_view(argv[1]) == "font") return Font(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string_view(argv[1]) == "render") return Render(argv[2], argv[3], argv[4]);
    std::fputs(kUsage, stderr);
    return 2;
}
