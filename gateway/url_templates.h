// Expansion of a URL template (OstrelMapDBTo...) for one doc link.
#ifndef GATEWAY_URL_TEMPLATES_H
#define GATEWAY_URL_TEMPLATES_H

#include "core/cd_records.h"
#include "platform/types.h"

struct zn_context;

// A URL must leave room for the hotspot begin record's fixed part and its
// three zero bytes in the largest block the gateway allocator hands out.
constexpr DWORD ZN_HOTSPOT_FIXED_LENGTH = 12;
constexpr DWORD ZN_MAX_URL_LENGTH = 65374 - ZN_HOTSPOT_FIXED_LENGTH - 3;

enum zn_expand_result { ZN_EXPAND_OK = 0, ZN_EXPAND_TOO_LONG = 1, ZN_EXPAND_NO_MEMORY = 2 };

// Expands the template for a link mapped by the map entry `entry`. On
// ZN_EXPAND_OK *url is a NUL-terminated heap text of *length bytes (at most
// ZN_MAX_URL_LENGTH) that the caller frees with std::free; otherwise *url is
// null.
zn_expand_result ExpandURLTemplateZN(const zn_context* ctx, const char* url_template, int entry, const char* server,
                                     const NOTELINK* link, const char* link_text, char** url, DWORD* length);

#endif
