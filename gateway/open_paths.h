// The open, create and update events, which the hook table does not
// register: routed here by the event handler.
#ifndef GATEWAY_OPEN_PATHS_H
#define GATEWAY_OPEN_PATHS_H

#include "platform/extension_manager.h"

struct zn_context;

// Each returns 0 when the handler is to answer 725, else another value (the
// handler then answers force_rc). Nothing is rendered on these paths yet:
// each returns 0.
int RouteCreateEvent(EMRECORD* record, const char* label, zn_context* ctx);
int RouteOpenEvent(EMRECORD* record, const char* label, zn_context* ctx);
int RouteUpdateEvent(EMRECORD* record, const char* label, zn_context* ctx);

#endif
