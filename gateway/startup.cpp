/*
 * Decides from the executable's name whether the gateway works in this process and, if so, hooks
 * it into the Extension Manager. MainEntryPoint reads the settings, creates the recursion id and
 * walks ExtensionHookTable through RegisterEntry, which leaves each handle in its row; CleanUp
 * walks the same table to undo this. The two are tied by valid_time: CleanUp acts only when it is
 * 1. gHandlerProc and gRecursionID must be set before a row is registered.
 */
#include "gateway/startup.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "core/session.h"
#include "gateway/event_handler.h"
#include "gateway/gateway_globals.h"
#include "gateway/utilities.h"
#include "gateway/zn_context.h"
#include "platform/extension_manager.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

constexpr int kProcessNameSize = 1024;
constexpr int kNumberTextSize = 5;       // numbers in notes.ini are read as at most 4 characters
constexpr int kDirectorySize = 256;      // OstrelDirectory: at most 255 characters
constexpr int kDataDirectorySize = 257;  // what OSGetDataDirectory may write
const char kVersion[] = "3.0b";
const char kNotice[] = "renders outgoing rich-text mail as MIME";

// The number in a notes.ini setting of at most 4 characters; fallback when
// the setting is absent.
LONG ReadShortNumber(const char* name, LONG fallback) {
    // A setting that is present but is not a number gives 0 through atoi, not the fallback.
    char text[kNumberTextSize] = "";
    if (!OSGetEnvironmentString(name, text, sizeof text)) return fallback;
    return atoi(text);
}

// The running program's own name, without its directory; empty when unknown.
void TakeProcessName(char* buffer) {
    if (!ZNGetProcessName(buffer, kProcessNameSize)) buffer[0] = '\0';
    const char* name = ZNFindNameWithoutPath(buffer);
    // The name lies inside the same buffer, so the two regions may overlap and memcpy would not
    // do. The + 1 moves the NUL along: "/opt/x/server" becomes "server".
    if (name != buffer) memmove(buffer, name, strlen(name) + 1);
}

// Walks up from row 0 instead of indexing straight to the row, so a number past the end stops at
// the row with the null name. With names in rows 0 and 1, row 5 fails at i = 2.
bool RowIsValid(int row) {
    if (row < 0) return false;
    for (int i = 0; i <= row; i++)
        if (!ExtensionHookTable[i].name) return false;
    return true;
}

// Whether this kind of process takes the event; sets web_server on the way.
bool ProcessTakesEvent(WORD event) {
    char name[kProcessNameSize];
    TakeProcessName(name);
    // Each list ends with 0, which stops the search below, so an event numbered 0 could not be
    // listed.
    static const WORD kClient[] = {7, 5, 10, 64, 47, 102, 83, 164, 0};
    static const WORD kWeb[] = {5, 10, 64, 47, 102, 83, 164, 0};
    static const WORD kServer[] = {5, 10, 64, 83, 164, 0};
    static const WORD kOther[] = {83, 164, 0};
    const WORD* events = kOther;
    // Stays 1 for all processes except those with "lnotes" in the name, not just for http. The
    // first matching name wins; a plain "router" matches none of the three and keeps kOther.
    web_server = 1;
    if (strstr(name, "lnotes")) {
        web_server = 0;
        events = kClient;
    } else if (strstr(name, "http")) {
        events = kWeb;
    } else if (strstr(name, "server")) {
        events = kServer;
    }
    for (; *events; events++)
        if (*events == event) return true;
    return false;
}

void ShowOnStatusLine(const char* text) {
    auto handler = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    if (handler) handler(text, MSG_TYPE_NOTICE);
}

// Async-signal-safe: only write.
void WriteSignalLine(int signal_number) {
    char line[96];
    size_t n = 0;
    // Text beyond 95 bytes is dropped. The line needs no NUL, since write is given the count.
    auto add = [&](const char* text) {
        while (*text && n < sizeof line - 1) line[n++] = *text++;
    };
    char digits[12];
    int d = 0;
    unsigned value = static_cast<unsigned>(signal_number);
    // Digits come out lowest first and are copied backwards below: 34 is stored as '4', '3'. The
    // do loop makes 0 print as one digit.
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < 11);
    add(gProgramName);
    add(": fatal signal ");
    while (d > 0 && n < sizeof line - 1) line[n++] = digits[--d];
    add(", default action restored\n");
    ssize_t ignored = write(STDERR_FILENO, line, n);
    (void)ignored;
}

}  // namespace

// The loops in MainEntryPoint and CleanUp stop at the null name, so new rows go before it. A new
// event must also be in the lists of ProcessTakesEvent, or RegisterEntry skips its row and still
// returns NOERROR.
zn_hook_row ExtensionHookTable[] = {
    {EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, 0, 0, "EM_NSFNOTEUPDATEMAILBOX"},
    {EM_MAILSENDNOTE, EM_REG_BEFORE, 0, 0, "EM_MAILSENDNOTE"},
    {0, 0, 0, 0, nullptr},
};

int ZNGetProcessName(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (size < 2) return 0;
    char link[32];
    snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    // readlink writes no NUL, so one byte is held back for it. A longer path is cut without notice
    // and still counts as success.
    ssize_t n = readlink(link, buffer, static_cast<size_t>(size) - 1);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    return 1;
}

int GetNameOfProcess(char* buffer, int size) { return ZNGetProcessName(buffer, size); }

// Returns a pointer into path, not a copy, so it lives only as long as path does. "a\b/c" gives
// "b/c" after the first step and "c" after the second; a path that ends in a separator gives an
// empty name.
const char* ZNFindNameWithoutPath(const char* path) {
    if (!path) return "";
    const char* name = path;
    const char* backslash = strrchr(name, '\\');
    if (backslash) name = backslash + 1;
    const char* slash = strrchr(name, '/');
    if (slash) name = slash + 1;
    return name;
}

void ZNSignalHandler(int signal_number) {
    switch (signal_number) {
    case SIGFPE:
    case SIGILL:
    case SIGSEGV:
        // Returning would run the faulting instruction again, forever: die
        // of the signal instead.
        WriteSignalLine(signal_number);
        // The default action must be back before the raise, or the signal would only enter this
        // handler again. If the signal is blocked while the handler runs, it stays pending and
        // ends the process on return.
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    default:
        // Arms the handler again, because some systems reset the action to the default on
        // delivery. Nothing else happens, so SIGINT and SIGTERM no longer end the process once
        // they are handled here.
        signal(signal_number, ZNSignalHandler);
        return;
    }
}

// NOERROR covers both a registered row and a skipped one; only a nonzero handle tells them apart.
STATUS RegisterEntry(int row) {
    if (!RowIsValid(row)) return NOERROR;
    zn_hook_row& hook = ExtensionHookTable[row];
    if (!ProcessTakesEvent(hook.event_id)) return NOERROR;
    HEMREGISTRATION handle = 0;
    STATUS status = EMRegister(hook.event_id, hook.flags, gHandlerProc, gRecursionID,
                               &handle);
    hook.handle = status == NOERROR ? handle : 0;
    return status;
}

STATUS DeregisterEntry(int row) {
    if (!RowIsValid(row)) return NOERROR;
    zn_hook_row& hook = ExtensionHookTable[row];
    if (!ProcessTakesEvent(hook.event_id) || hook.handle == 0) return NOERROR;
    STATUS status = EMDeregister(hook.handle);
    // Cleared even when EMDeregister fails, so a second call skips the row instead of handing in
    // the old handle again.
    hook.handle = 0;
    return status;
}

extern "C" STATUS MainEntryPoint(void) {
    // The flag is set before anything can fail and CleanUp does not reset it, so a later call
    // returns NOERROR at once, even if the first one failed or turned the process away.
    if (gHooksRegistered) return NOERROR;
    gHooksRegistered = 1;
    gPathSeparator = '/';

    debug = static_cast<WORD>(OSGetEnvironmentLong("OstrelDebug"));
    force_rc = ReadShortNumber("OstrelForceRC", ZN_DEFAULT_FORCE_RC);

    char name[kProcessNameSize];
    TakeProcessName(name);
    if (debug > 1) AddInLogMessageText("%s: Extension-Manager Init for '%s'...", 0, gProgramName, name);

    // This choice is separate from the one in ProcessTakesEvent: an http process gets an event
    // list there, but is excluded here unless its name also holds "router" or "server".
    if (strstr(name, "router")) {
        strdncpy(stored_zarnclient, "Router", sizeof stored_zarnclient);
    } else if (strstr(name, "server")) {
        strdncpy(stored_zarnclient, "Server", sizeof stored_zarnclient);
    } else if (strstr(name, "lnotes")) {
        strdncpy(stored_zarnclient, "Client", sizeof stored_zarnclient);
        AddInLogMessageText("%s: Product not intended for Notes client use!", 0, gProgramName);
        valid_time = 0;
        return NOERROR;
    } else {
        // Exclusion is not an error for the platform: NOERROR goes back, no row is registered, and
        // valid_time 0 makes CleanUp do nothing.
        valid_time = 0;
        if (debug >= 2) AddInLogMessageText("%s: Extension-Manager for '%s' excluded", 0, gProgramName, name);
        return NOERROR;
    }

    // Level 1 takes five signals; SIGSEGV is added from level 2 on. At 0, the fallback, the
    // process keeps its own handlers.
    signal_level = ReadShortNumber("OstrelSignalHandling", 0);
    if (signal_level > 0) {
        signal(SIGABRT, ZNSignalHandler);
        signal(SIGFPE, ZNSignalHandler);
        signal(SIGILL, ZNSignalHandler);
        signal(SIGINT, ZNSignalHandler);
        if (signal_level > 1) signal(SIGSEGV, ZNSignalHandler);
        signal(SIGTERM, ZNSignalHandler);
    }

    if (strstr(name, "server") || strstr(name, "lnotes") || debug > 1) {
        AddInLogMessageText("%s %s: %s", 0, gProgramName, kVersion, kNotice);
        if (strstr(name, "lnotes")) {
            char banner[128];
            snprintf(banner, sizeof banner, "%s %s: %s", gProgramName, kVersion, kNotice);
            ShowOnStatusLine(banner);
        }
    }

    // Set before the rows are registered, so that CleanUp also undoes a start-up that fails
    // halfway.
    valid_time = 1;
    char exists[2];
    // Only the presence of the setting counts, so two bytes are enough. The template starts
    // zeroed, and stays null if calloc fails.
    if (!OSGetEnvironmentString("OstrelUseConfigDB", exists, sizeof exists))
        GlobalCtx_ = static_cast<zn_context*>(calloc(1, sizeof(zn_context)));

    char directory[kDataDirectorySize] = "";
    OSGetEnvironmentString("OstrelDirectory", directory, kDirectorySize);
    // An empty setting is treated like an absent one. The directory is only tested for being
    // known; its text is not kept.
    if (!directory[0]) OSGetDataDirectory(directory);
    if (!directory[0]) {
        AddInLogMessageText("%s: Cannot read Notes directory location", 0, gProgramName);
        // Nothing is registered: the process is rejected, and nothing is
        // left for CleanUp to undo.
        valid_time = 0;
        free(GlobalCtx_);
        GlobalCtx_ = nullptr;
        return NOERROR;
    }

    gHandlerProc = &EMHandlerProc;
    STATUS status = EMCreateRecursionID(&gRecursionID);
    // Stops at the first failure. Rows registered before it keep their handles, which CleanUp uses
    // to take them off.
    for (int row = 0; status == NOERROR && ExtensionHookTable[row].name; row++) status = RegisterEntry(row);

    if (status == NOERROR) {
        if (debug > 1) {
            TakeProcessName(name);
            AddInLogMessageText("%s: Extension-Manager Init for '%s' successful", 0, gProgramName, name);
        }
        if (!gSession_) {
            // A session without its record cannot convert, and every event
            // would take it as it is: without one the first event makes it.
            LSXLsiSession* session = new (std::nothrow) LSXLsiSession();
            if (session && !session->internal) {
                delete session;
                session = nullptr;
            }
            gSession_ = session;
        }
    } else {
        AddInLogMessageText("%s: General Error Initializing Extension Manager", status, gProgramName);
    }
    return status;
}

// Hooks come off before the session and the template are freed, so that no event is still
// registered when they go. A failed row does not stop the loop. A second call finds zero handles
// and null pointers and has nothing to undo.
extern "C" void CleanUp(void) {
    if (valid_time != 1) return;
    for (int row = 0; ExtensionHookTable[row].name; row++) DeregisterEntry(row);
    delete gSession_;
    gSession_ = nullptr;
    // A template that no event used would otherwise outlive the library.
    free(GlobalCtx_);
    GlobalCtx_ = nullptr;
}
