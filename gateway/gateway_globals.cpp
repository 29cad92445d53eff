/*
 * Gives the process-wide state its storage and the item names their text; every variable starts
 * zero, null or empty, force_rc too, so its default of 725 has to be stored before events are
 * handled.
 */
#include "gateway/gateway_globals.h"

DWORD gHooksRegistered = 0;
char gPathSeparator = 0;
WORD debug = 0;
LONG force_rc = 0;
char stored_zarnclient[ZN_CLIENT_KIND_SIZE] = "";
LONG signal_level = 0;
DWORD valid_time = 0;
zn_context* GlobalCtx_ = nullptr;
EMHANDLER gHandlerProc = nullptr;
WORD gRecursionID = 0;
DWORD web_server = 0;
LSXLsiSession* gSession_ = nullptr;
LONG filter_mode = 0;
DWORD mime_rendering = 0;

const char gProgramName[] = "Ostrel Gateway";
const char gStampDate[] = "OstrelStamp";
const char gLinksDone[] = "OstrelLinksDone";
const char gConvert[] = "OstrelConvert";
const char gAttachmentNames[] = "OstrelAttachments";
