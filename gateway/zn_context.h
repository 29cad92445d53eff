// The gateway's per-event context: the doc-link settings read from notes.ini
// for one mail, and the scratch state of that one event.
#ifndef GATEWAY_ZN_CONTEXT_H
#define GATEWAY_ZN_CONTEXT_H

#include "gateway/link_files.h"
#include "platform/types.h"

class LSXLsiSession;
struct tarvo_zn_allocation;

constexpr int ZN_TEXT_SIZE = 512;
constexpr int ZN_NUMBERED_ENTRIES = 51;  // entry 0 unnumbered, then 1..50
constexpr int ZN_SERVER_NAME_SIZE = 80;
constexpr int ZN_VIEW_NAME_SIZE = 40;
constexpr int ZN_REPLICA_TEXT_SIZE = 18;
constexpr int ZN_MAP_TARGET_SIZE = 256;
constexpr int ZN_EXCLUDED_SERVERS = 30;
constexpr int ZN_INCLUDED_SERVERS = 10;
constexpr int ZN_INCLUDED_REPLICAS = 30;
constexpr int ZN_NDL_ENTRIES = 200;

// Doc-link type bits.
constexpr WORD ZN_LINK_DESCRIPTION = 1;
constexpr WORD ZN_LINK_ATTACH_NDL = 2;
constexpr WORD ZN_LINK_URL_TEXT = 4;
constexpr WORD ZN_LINK_URL_HOTSPOT = 8;
constexpr WORD ZN_LINK_NO_MARKER = 16;
constexpr WORD ZN_LINK_WEB_HOTSPOT = 32;

struct zn_ndl_entry {
    char* text;
    WORD length;
};

// Cleared at the start of every event.
struct zn_dynamic {
    char link_text[ZN_TEXT_SIZE];
    WORD link_skipped;
    WORD debug;
    zn_ndl_entry ndl[ZN_NDL_ENTRIES];
    WORD ndl_count;
    DWORD link_count;
    tarvo_zn_allocation* allocations;  // sorted by size, smallest first
    STATUS rewrite_status;  // the link rewrite's failure, 0 when it did its work
    // Link files the rewrite attached with the Body it wrote: taken off again
    // when the event takes its change back.
    zn_attached_files link_files;
};

struct zn_context {
    char doc_link_text[ZN_TEXT_SIZE];
    char attachment_text[ZN_TEXT_SIZE];
    char excluded_link_text[ZN_TEXT_SIZE];
    WORD doc_link_type;
    DWORD prepend;
    DWORD render_follows;
    WORD preserve;
    WORD excluded_preserve;
    DWORD doc_link_limit;
    DWORD skip_without_links_item;
    char hint_servers[ZN_NUMBERED_ENTRIES][ZN_SERVER_NAME_SIZE];
    char forced_views[ZN_NUMBERED_ENTRIES][ZN_VIEW_NAME_SIZE];
    WORD map_count;
    char map_sources[ZN_NUMBERED_ENTRIES][ZN_REPLICA_TEXT_SIZE];
    char map_targets[ZN_NUMBERED_ENTRIES][ZN_MAP_TARGET_SIZE];
    char* limit_usage_formula;  // compiled; nothing fills it yet
    char excluded_servers[ZN_EXCLUDED_SERVERS][ZN_SERVER_NAME_SIZE];
    WORD excluded_count;
    char included_servers[ZN_INCLUDED_SERVERS][ZN_SERVER_NAME_SIZE];
    WORD included_count;
    char included_replicas[ZN_INCLUDED_REPLICAS][ZN_REPLICA_TEXT_SIZE];
    WORD included_replica_count;
    LSXLsiSession* session;
    zn_dynamic dynamic;
};

#endif
