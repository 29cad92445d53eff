// Start-up and shut-down of the gateway in the platform's processes: the
// process gate, the process-wide switches, the hook table and its
// registrations, and the optional signal handler.
#ifndef GATEWAY_STARTUP_H
#define GATEWAY_STARTUP_H

#include "core/export.h"
#include "platform/types.h"

extern "C" {

// Called by the Extension Manager once per process when it loads the gateway.
DOVRA_EXPORT STATUS MainEntryPoint(void);
// Called when the gateway is unloaded: deregisters the hooks, deletes the session.
DOVRA_EXPORT void CleanUp(void);

}

// One row of the hook table; a row whose name is null ends it.
struct zn_hook_row {
    WORD event_id;
    WORD flags;         // 1: notify before the event
    DWORD handle;       // written by the registration
    DWORD unused;
    const char* name;
};
static_assert(sizeof(zn_hook_row) == 16, "hook rows are 16 bytes");

extern zn_hook_row ExtensionHookTable[];

// Register or deregister one row when this kind of process takes its event;
// 0 when it does not.
STATUS RegisterEntry(int row);
STATUS DeregisterEntry(int row);

// The path of the running program into buffer (at most size - 1 bytes, with
// its NUL): 1, or 0 with the buffer empty.
int ZNGetProcessName(char* buffer, int size);
int GetNameOfProcess(char* buffer, int size);
// The part of path after its last backslash, then after the last slash that
// follows it.
const char* ZNFindNameWithoutPath(const char* path);
// Installed for the signals that OstrelSignalHandling asks for.
void ZNSignalHandler(int signal_number);

#endif
