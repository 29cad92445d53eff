// nsf: looks inside and builds the stand-in's databases from the command line.
// Database paths are relative to the data directory ($NOTES_DATA) unless
// absolute; file paths are relative to the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "tools/tool_support.h"

namespace {

// Carries out one command on a database for each run. Run checks the command word, opens the
// database through a Session, and handles first the commands that need no open note; the others
// open the note named by the fourth argument. Commands that only read return at once, while those
// that change items fall through to one shared update at the end. Session closes its handles on
// every way out of Run, so the branches can simply return.
const char kUsage[] =
    "usage: nsf COMMAND DB [ARGUMENTS]\n"
    "       nsf help\n"
    "Looks inside and builds the platform stand-in's databases.\n"
    "  create DB [TITLE]                  create an empty database\n"
    "  title DB [TITLE]                   show or set the title\n"
    "  note DB [CLASS]                    create a note (class 1 document, 4 form, 8 view); prints its id\n"
    "  delete DB NOTEID                   delete a note\n"
    "  notes DB                           list the notes: id, class, UNID, $TITLE\n"
    "  items DB NOTEID                    list the items of a note in order\n"
    "  put DB NOTEID NAME TYPE FILE       append an item: TYPE is the data type word, FILE the value\n"
    "  put-raw DB NOTEID NAME FILE        append an item whose FILE starts with its type word\n"
    "  text DB NOTEID NAME TEXT           replace the items of NAME by one text item\n"
    "  dump DB NOTEID NAME [INDEX]        the INDEX-th value of NAME (0 first) in hex, type word first\n"
    "  attach DB NOTEID FILE [NAME]       attach a file\n"
    "  extract DB NOTEID NAME OUTFILE     write the attachment NAME to OUTFILE\n"
    "DB is relative to the data directory, $NOTES_DATA (when unset,\n"
    "/var/lib/dovra/notesdata, made on first use), unless it starts with '/'.\n"
    "FILE and OUTFILE are relative to the current directory.\n"
    "NOTEID is decimal or 0x-hex; 0x8008 is the default view.\n";

int Fail(const char* what, STATUS status) { return ReportFailure("nsf", what, status); }

// Appends the file's bytes to the vector. An empty file is a success that adds nothing; after a
// read error the result is false, but the bytes read so far remain in the vector.
bool ReadFile(const char* path, std::vector<unsigned char>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. It must be asked before fclose ends the stream.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Opens the database and (with a note id argument) the note.
class Session {
public:
    // The note is closed before the database it came from. Handles still null are skipped, so a
    // Session whose open failed can be destroyed too. Pass it by reference: a copy would close the
    // same handles a second time.
    ~Session() {
        if (note) NSFNoteClose(note);
        if (db) NSFDbClose(db);
    }
    STATUS Open(const char* path) { return NSFDbOpen(path, &db); }
    // Needs an open database, so Open comes first. A text that is not a number gives
    // ERR_BAD_PARAMETER without a call to the database.
    STATUS OpenNote(const char* idText) {
        unsigned long id;
        if (!ParseNumber(idText, &id)) return ERR_BAD_PARAMETER;
        return NSFNoteOpen(db, static_cast<NOTEID>(id), 0, &note);
    }
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
};

// Prints 32 hex digits, the File half before the Note half, and in each half Innards[1] before
// Innards[0]. A value of 0x1A is padded to 0000001A, which keeps the columns fixed.
void PrintUnid(const ORIGINATORID& oid) {
    std::printf("%08lX%08lX%08lX%08lX", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
}

// The running item number, kept across the calls of PrintItem and handed through the scan's
// untyped parameter.
struct ListState {
    int index = 0;
};

// Called by NSFItemScan for the items of the note. The value begins with its type word, low byte
// first: bytes 00 05 give type 0x0500. The printed size includes those two bytes, and a value too
// short to hold them shows type 0.
STATUS PrintItem(WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) {
    ListState* state = static_cast<ListState*>(parameter);
    const unsigned char* p = static_cast<const unsigned char*>(value);
    WORD type = valueLength >= 2 ? static_cast<WORD>(p[0] | (p[1] << 8)) : 0;
    // The precision taken from nameLength bounds the name, so it needs no terminating zero. Short
    // names are padded to 32 columns, longer ones are printed whole.
    std::printf("%4d  %-32.*s  type 0x%04X  flags 0x%04X  %lu bytes\n", state->index++, nameLength, name, type, flags,
                static_cast<unsigned long>(valueLength));
    return NOERROR;
}

int ListNotes(Session& s) {
    // Zero asks for the first note; after that each call takes the previous id and overwrites it
    // with the next.
    NOTEID id = 0;
    STATUS status;
    while ((status = PlatformTestNextNoteId(s.db, id, &id)) == NOERROR) {
        ORIGINATORID oid;
        WORD noteClass = 0;
        if ((status = NSFDbGetNoteInfo(s.db, id, &oid, nullptr, &noteClass)) != NOERROR) return Fail("notes", status);
        NOTEHANDLE note = NULLHANDLE;
        // Starts empty so that a note that cannot be opened, or has no title text, is still listed
        // with a blank title.
        char title[256] = "";
        if (NSFNoteOpen(s.db, id, 0, &note) == NOERROR) {
            NSFItemGetText(note, "$TITLE", title, sizeof title);
            NSFNoteClose(note);
        }
        std::printf("0x%08lX  class %-2u  ", static_cast<unsigned long>(id), noteClass);
        PrintUnid(oid);
        std::printf("  %s\n", title);
    }
    // The loop ends on any status but NOERROR. ERR_ITEM_NOT_FOUND is the normal end of the list,
    // also for a database without notes; other statuses are failures.
    return status == ERR_ITEM_NOT_FOUND ? 0 : Fail("notes", status);
}

int Dump(Session& s, const char* name, int wanted) {
    BLOCKID item, value;
    DWORD length = 0;
    WORD type = 0;
    STATUS status = NSFItemInfo(s.note, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    // The first lookup already found value 0, so wanted further steps lead to the right one: for
    // 2, the loop runs twice. If the note has fewer values, the failing step's status ends the
    // loop and is reported.
    for (int i = 0; status == NOERROR && i < wanted; ++i)
        status = NSFItemInfoNext(s.note, item, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    if (status != NOERROR) return Fail(name, status);
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    // One row for 16 bytes: a length of 20 gives rows at offsets 0 and 16. The type word takes
    // offsets 0 and 1, so the data proper starts at 2.
    for (DWORD offset = 0; p && offset < length; offset += 16) {
        std::printf("%08lX ", static_cast<unsigned long>(offset));
        for (DWORD i = offset; i < offset + 16; ++i) {
            // Past the end, three blanks take the place of a byte, so the text column of a short
            // last row still lines up.
            if (i < length) std::printf(" %02X", p[i]); else std::printf("   ");
        }
        std::printf("  ");
        for (DWORD i = offset; i < offset + 16 && i < length; ++i) std::putchar(p[i] >= 32 && p[i] < 127 ? p[i] : '.');
        std::putchar('\n');
    }
    OSUnlockBlock(value);
    return 0;
}

// Walks the $FILE items until one holds the wanted name, then writes that attachment out. The name
// must match byte for byte, including case.
int Extract(Session& s, const char* name, const char* out) {
    BLOCKID item, value;
    DWORD length = 0;
    STATUS status = NSFItemInfo(s.note, "$FILE", 5, &item, nullptr, &value, &length);
    while (status == NOERROR) {
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        bool match = false;
        // The type word and the fixed-size structure must both be present before the name length
        // is read from bytes 8 and 9, low byte first.
        if (p && length >= 2 + FILEOBJECT_CANONICAL_SIZE) {
            size_t nameLength = p[2 + 6] | (p[2 + 7] << 8);
            // The name has to fit in what is left of the value before memcmp reads it. The
            // subtraction cannot wrap, because the check above ensured that length is large
            // enough.
            match = nameLength == std::strlen(name) && nameLength <= length - 2 - FILEOBJECT_CANONICAL_SIZE &&
                    std::memcmp(p + 2 + FILEOBJECT_CANONICAL_SIZE, name, nameLength) == 0;
        }
        // match was worked out while the block was locked, so the lock can go before the
        // extraction or the next lookup, and both outcomes share this one unlock.
        OSUnlockBlock(value);
        if (match) {
            status = NSFNoteExtractFile(s.note, item, out, nullptr);
            return status == NOERROR ? 0 : Fail("extract", status);
        }
        status = NSFItemInfoNext(s.note, item, "$FILE", 5, &item, nullptr, &value, &length);
    }
    return Fail(name, ERR_ATTACHMENT_NOT_FOUND);
}

int Run(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    const char* path = argv[2];
    static const char* const kCommands[] = {"create", "title", "note", "delete", "notes", "items", "put",
                                            "put-raw", "text", "dump", "attach", "extract"};
    // An unknown word is refused before any database is opened or created.
    bool known = false;
    for (const char* name : kCommands) known = known || command == name;
    if (!known) {
        std::fprintf(stderr, "nsf: unknown command '%s'\n%s", command.c_str(), kUsage);
        return 2;
    }
    STATUS status;
    // Handled ahead of the common open below, since the database does not exist yet. Only a given
    // title makes it necessary to open the new file.
    if (command == "create") {
        if ((status = NSFDbCreate(path, 0, FALSE)) != NOERROR) return ReportDatabaseFailure("nsf", path, status);
        if (argc > 3) {
            Session s;
            if ((status = s.Open(path)) != NOERROR) return ReportDatabaseFailure("nsf", path, status);
            if ((status = NSFDbInfoSet(s.db, argv[3])) != NOERROR) return Fail(path, status);
        }
        return 0;
    }
    Session s;
    if ((status = s.Open(path)) != NOERROR) return ReportDatabaseFailure("nsf", path, status);
    if (command == "title") {
        char title[NSF_INFO_SIZE];
        if (argc > 3) status = NSFDbInfoSet(s.db, argv[3]);
        else if ((status = NSFDbInfoGet(s.db, title)) == NOERROR) std::printf("%s\n", title);
        return status == NOERROR ? 0 : Fail("title", status);
    }
    if (command == "notes") return ListNotes(s);
    if (command == "note") {
        unsigned long noteClass = NOTE_CLASS_DOCUMENT;
        if (argc > 3 && !ParseNumber(argv[3], &noteClass)) return Fail("class", ERR_BAD_PARAMETER);
        WORD cls = static_cast<WORD>(noteClass);
        if ((status = NSFNoteCreate(s.db, &s.note)) != NOERROR) return Fail("note", status);
        // The class is set before the update so that it is saved with the note. The id is read
        // back only after the update has stored it.
        NSFNoteSetInfo(s.note, _NOTE_CLASS, &cls);
        if ((status = NSFNoteUpdate(s.note, 0)) != NOERROR) return Fail("note", status);
        NOTEID id = 0;
        NSFNoteGetInfo(s.note, _NOTE_ID, &id);
        std::printf("0x%08lX\n", static_cast<unsigned long>(id));
        return 0;
    }
    // The commands from here on need a note id, so argv[3] can be used freely below.
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Deletes by id through the database handle, so it comes before the step that opens the note.
    if (command == "delete") {
        unsigned long id;
        if (!ParseNumber(argv[3], &id)) return Fail("note id", ERR_BAD_PARAMETER);
        status = NSFNoteDelete(s.db, static_cast<NOTEID>(id), 0);
        return status == NOERROR ? 0 : Fail("delete", status);
    }
    if ((status = s.OpenNote(argv[3])) != NOERROR) return Fail(argv[3], status);
    if (command == "items") {
        ListState state;
        status = NSFItemScan(s.note, PrintItem, &state);
        return status == NOERROR ? 0 : Fail("items", status);
    }
    // A known command with too few arguments matches none of these branches and ends at the usage
    // text with exit status 2.
    if (command == "dump" && argc >= 5) {
        unsigned long index = 0;
        // The upper limit keeps the index within int for the cast in the call below.
        if (argc > 5 && (!ParseNumber(argv[5], &index) || index > 0xFFFF)) return Fail("index", ERR_BAD_PARAMETER);
        return Dump(s, argv[4], static_cast<int>(index));
    }
    if (command == "extract" && argc >= 6) return Extract(s, argv[4], argv[5]);
    if (command == "attach" && argc >= 5) {
        status = NSFNoteAttachFile(s.note, "$FILE", 5, argv[4], argc > 5 ? argv[5] : nullptr, 0);
    } else if (command == "text" && argc >= 6) {
        status = NSFItemSetText(s.note, argv[4], argv[5], 0xFFFF);
    } else if ((command == "put" && argc >= 7) || (command == "put-raw" && argc >= 6)) {
        // put has TYPE before FILE, so its file is argv[6]; put-raw has no TYPE and its file is
        // argv[5].
        bool raw = command == "put-raw";
        std::vector<unsigned char> bytes;
        const char* file = argv[raw ? 5 : 6];
        if (!ReadFile(file, &bytes)) return Fail(file, ERR_FILE_IO);
        unsigned long type = 0;
        if (raw) {
            if (bytes.size() < 2) return Fail(file, ERR_BAD_PARAMETER);
            // Same layout as dump shows: a file with bytes 00 05 41 gives type 0x0500 and a value
            // of the single byte 41. The first two bytes are then removed, because the type is
            // passed separately.
            type = bytes[0] | (bytes[1] << 8);
            bytes.erase(bytes.begin(), bytes.begin() + 2);
        } else if (!ParseNumber(argv[5], &type) || type > 0xFFFF) {
            return Fail("type", ERR_BAD_PARAMETER);
        }
        status = NSFItemAppend(s.note, 0, argv[4], static_cast<WORD>(std::strlen(argv[4])), static_cast<WORD>(type),
                               bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Only attach, text, put and put-raw come this far. If the change failed, the update is
    // skipped and its status is reported under the command's name.
    if (status == NOERROR) status = NSFNoteUpdate(s.note, UPDATE_FORCE);
    return status == NOERROR ? 0 : Fail(command.c_str(), status);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
