// The open, create and update events, which the hook table does not
// register: routed here by the event handler, which calls them with its
// process label.
#ifndef GATEWAY_OPEN_PATHS_H
#define GATEWAY_OPEN_PATHS_H

#include "platform/extension_manager.h"
#include "platform/types.h"

struct zn_context;

// Last value of OstrelInboundRendering, so that a change is logged once.
extern WORD inbound_rendering;

// The handler's routes. Each returns 0 when the handler is to answer 725,
// else another value (the handler then answers force_rc): a notification
// of the wrong kind or with a failed status is no event of these paths.
int RouteCreateEvent(EMRECORD* record, const char* label, zn_context* ctx);
int RouteOpenEvent(EMRECORD* record, const char* label, zn_context* ctx);
int RouteUpdateEvent(EMRECORD* record, const char* label, zn_context* ctx);

// A note opened: an inbound MIME Body ("Client" and "Server" labels) is
// connected as rich text, an outbound rich-text Body ("HTTP" labels) is
// rendered as MIME, in memory only. 0 when the handler answers 725.
int ProcessOpenEvent(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD web_flag);
// A note about to be saved: its rich-text Body is rendered as MIME. 0 when
// the handler answers 725.
int ProcessUpdateEvent(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD web_flag);

#endif
