#include "gateway/open_paths.h"

int RouteCreateEvent(EMRECORD*, const char*, zn_context*) { return 0; }

int RouteOpenEvent(EMRECORD*, const char*, zn_context*) { return 0; }

int RouteUpdateEvent(EMRECORD*, const char*, zn_context*) { return 0; }
