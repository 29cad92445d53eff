// router: runs the mail gateway as the platform's router does, over the
// stand-in's simulated router. It links only the platform library and loads
// the product library at run time, so the gateway starts as it would in the
// platform's own process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/router_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tools/tool_support.h"

namespace {

// Dispatches one command per run to a simulated mail router and turns its outcome into an exit
// code: 0 for success, 1 for a failed call, 2 for wrong usage. Deposit and send do their router
// work between Start and PlatformTestRouterStop, so the gateway library is loaded only for them.
// List starts no router and reads the mailbox and delivered databases directly. Results go to
// standard output, while errors and the log lines, printed once the command has returned, go to
// standard error.
const char kUsage[] =
    "usage: router COMMAND [ARGUMENTS]\n"
    "       router help\n"
    "Runs the mail gateway in a simulated mail router. The data directory\n"
    "($NOTES_DATA) holds the mailbox, " ROUTER_MAILBOX_FILE ", and the delivered mail, " ROUTER_DELIVERED_FILE
    ";\n"
    "both are made when missing.\n"
    "  deposit DB NOTEID   deposit a copy of the note in the mailbox, as mail arriving\n"
    "  send                send every mail of the mailbox that is not held\n"
    "  list                list both databases: note id, UNID, RoutingState, type of Body,\n"
    "                      OstrelStamp\n"
    "deposit and send load the gateway, $DOVRA_LIBRARY or else the libdovra.so of\n"
    "this build, and finish a delivery that a stopped router cut short.\n"
    "NOTEID is decimal or 0x-hex. Server log lines of the run go to standard error.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Fail(const char* what, STATUS status) { return ReportFailure("router", what, status); }

// The server log lines of this run, so that the gateway's lines are seen.
void ShowLog() {
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) std::fprintf(stderr, "log: %s\n", PlatformTestLogLine(i));
}

const char* LibraryPath() {
    const char* path = std::getenv("DOVRA_LIBRARY");
    // A variable that is set but empty counts as unset, so the path fixed at build time is used.
    return path && *path ? path : DOVRA_LIBRARY_PATH;
}

STATUS Start() {
    const char* library = LibraryPath();
    STATUS status = PlatformTestRouterStart(library);
    if (status != NOERROR) return status;
    // A gateway whose entry fails is reported but does not end the run: the 1 from Fail is dropped
    // and NOERROR returned. Callers therefore see an error only when the router itself could not
    // start, and must stop it in the other case.
    if (PlatformTestRouterEntryStatus() != NOERROR) Fail("the gateway did not start", PlatformTestRouterEntryStatus());
    return NOERROR;
}

int Deposit(const char* path, const char* idText) {
    unsigned long id = 0;
    // Parsed before anything is opened, so a malformed id can return at once with nothing to
    // release.
    if (!ParseNumber(idText, &id)) return Usage();
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(path, &db);
    if (status != NOERROR) return ReportDatabaseFailure("router", path, status);
    if ((status = Start()) != NOERROR) {
        NSFDbClose(db);
        return Fail("start", status);
    }
    NOTEID deposited = 0;
    status = PlatformTestRouterDepositCopy(db, static_cast<NOTEID>(id), &deposited);
    // Closing and stopping come before status is tested, so a failed deposit releases the database
    // and the router too.
    NSFDbClose(db);
    PlatformTestRouterStop();
    if (status != NOERROR) return Fail("deposit", status);
    std::printf("deposited as note 0x%08lX of %s\n", static_cast<unsigned long>(deposited), ROUTER_MAILBOX_FILE);
    return 0;
}

int Send() {
    STATUS status = Start();
    if (status != NOERROR) return Fail("start", status);
    DWORD delivered = 0;
    DWORD held = 0;
    status = PlatformTestRouterSendAll(&delivered, &held);
    PlatformTestRouterStop();
    // The counts are printed even when sending failed; both start at 0, so they are defined in
    // that case.
    std::printf("delivered %lu, held %lu\n", static_cast<unsigned long>(delivered), static_cast<unsigned long>(held));
    return status == NOERROR ? 0 : Fail("send", status);
}

// Returns either a literal or the caller's buffer, so the buffer must live as long as the result
// is used. The numeric form takes 7 bytes with its terminator: a type of 10 gives "0x000A".
const char* BodyType(NOTEHANDLE note, char* buffer, size_t size) {
    WORD type = 0;
    // The 4 is the length of "Body". Any failure of the lookup, not only a missing item, shows as
    // "none".
    if (NSFItemInfo(note, "Body", 4, nullptr, &type, nullptr, nullptr) != NOERROR) return "none";
    if (type == TYPE_COMPOSITE) return "rich-text";
    if (type == TYPE_MIME_PART) return "MIME";
    std::snprintf(buffer, size, "0x%04X", type);
    return buffer;
}

int ListDatabase(const char* file) {
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(file, &db);
    std::printf("%s\n", file);
    // A database that does not exist yet lists as empty, with only its name printed, and counts as
    // success.
    if (status == ERR_DB_NOT_FOUND) return 0;
    if (status != NOERROR) return ReportDatabaseFailure("router", file, status);
    NOTEID id = 0;
    // The id is both the position to continue from and the result, starting from 0. The loop ends
    // when a call fails, and status carries the reason to the final return, where
    // ERR_ITEM_NOT_FOUND means the notes ran out.
    while ((status = PlatformTestNextNoteId(db, id, &id)) == NOERROR) {
        NOTEHANDLE note = NULLHANDLE;
        if ((status = NSFNoteOpen(db, id, 0, &note)) != NOERROR) break;
        ORIGINATORID oid;
        NSFNoteGetInfo(note, _NOTE_OID, &oid);
        // Starts empty so that a note without the item prints as "-", which keeps the columns
        // filled.
        char state[64] = "";
        NSFItemGetText(note, "RoutingState", state, sizeof state);
        char stamp[80] = "";
        NSFItemGetText(note, "OstrelStamp", stamp, sizeof stamp);
        char typeText[16];
        // The UNID is the File half followed by the Note half, each with Innards[1] first. File
        // words of 1 and 2 at indexes 1 and 0 print as 0000000100000002, and all four words fill
        // the 32 columns of the heading.
        std::printf("  0x%08lX  %08lX%08lX%08lX%08lX  %-12s  %-9s  %s\n", static_cast<unsigned long>(id),
                    static_cast<unsigned long>(oid.File.Innards[1]), static_cast<unsigned long>(oid.File.Innards[0]),
                    static_cast<unsigned long>(oid.Note.Innards[1]), static_cast<unsigned long>(oid.Note.Innards[0]),
                    state[0] ? state : "-", BodyType(note, typeText, sizeof typeText), stamp[0] ? stamp : "-");
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    return status == ERR_ITEM_NOT_FOUND ? 0 : Fail(file, status);
}

int List() {
    std::printf("  %-10s  %-32s  %-12s  %-9s  %s\n", "note id", "UNID", "RoutingState", "Body", "OstrelStamp");
    // Both databases are listed even if the first fails; the first nonzero result becomes the exit
    // code.
    int result = ListDatabase(ROUTER_MAILBOX_FILE);
    int delivered = ListDatabase(ROUTER_DELIVERED_FILE);
    return result != 0 ? result : delivered;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the commands, so "router send --help" prints the usage to standard output and
    // sends nothing.
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return Usage();
    const char* command = argv[1];
    int result;
    // The argument count is part of the match: deposit needs 4 with the program name, and "send
    // extra" falls through to the usage text and 2.
    if (std::strcmp(command, "deposit") == 0 && argc == 4) result = Deposit(argv[2], argv[3]);
    else if (std::strcmp(command, "send") == 0 && argc == 2) result = Send();
    else if (std::strcmp(command, "list") == 0 && argc == 2) result = List();
    else return Usage();
    ShowLog();
    return result;
}
