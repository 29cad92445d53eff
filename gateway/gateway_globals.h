// Process-wide state of the gateway: written at start-up (and a few by the
// event handler), read by every event. One event at a time per process, so
// nothing here is locked.
#ifndef GATEWAY_GATEWAY_GLOBALS_H
#define GATEWAY_GATEWAY_GLOBALS_H

#include "platform/extension_manager.h"
#include "platform/types.h"

class LSXLsiSession;
struct zn_context;

constexpr int ZN_CLIENT_KIND_SIZE = 256;

extern DWORD gHooksRegistered;   // 1 once MainEntryPoint has run
extern char gPathSeparator;
extern WORD debug;               // OstrelDebug
extern LONG force_rc;            // what the handler returns: OstrelForceRC, else 725
extern char stored_zarnclient[ZN_CLIENT_KIND_SIZE];  // "Router", "Server" or "Client"
extern LONG signal_level;        // OstrelSignalHandling
extern DWORD valid_time;         // 1 once start-up accepted the process
extern zn_context* GlobalCtx_;   // template context, freed by the first handled event
extern EMHANDLER gHandlerProc;   // EMHandlerProc, passed to every registration
extern WORD gRecursionID;
extern DWORD web_server;         // 0 in a client process, else 1
extern LSXLsiSession* gSession_;
extern LONG filter_mode;         // OstrelFilterMode
extern DWORD mime_rendering;     // last state of OstrelOutboundRendering

extern const char gProgramName[];  // "Ostrel Gateway"
extern const char gStampDate[];    // "OstrelStamp": converted, or with rendering off rewritten
extern const char gLinksDone[];    // "OstrelLinksDone": links rewritten, not to be rewritten again
extern const char gConvert[];      // "OstrelConvert"
extern const char gAttachmentNames[];  // "OstrelAttachments"

// The status the handler returns unless notes.ini says otherwise.
constexpr LONG ZN_DEFAULT_FORCE_RC = 725;  // STATUS_EM_CONTINUE

#endif
