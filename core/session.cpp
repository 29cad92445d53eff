#include "core/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "core/design_element.h"
#include "core/item.h"
#include "core/kept_memory.h"
#include "core/link_matching_info.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/view.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOVRA_POISON_KEPT_RECORD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVRA_POISON_KEPT_RECORD 1
#endif
#endif
#ifdef DOVRA_POISON_KEPT_RECORD
#include <sanitizer/asan_interface.h>
#endif

double Version = 0;
double compiledVersion = 0;
char version_string_brief[128];
char version_string_long[128];
char temp_directory[TEMP_DIRECTORY_MAX + 2];
int temp_directory_len = 0;
int debug_level = 0;

namespace {

constexpr const char* PRODUCT_NAME = "Dovra";
constexpr const char* DEFAULT_TEMP_DIRECTORY = "/tmp/";

// An environment variable usable as a directory name: set, not empty and
// short enough to keep whole (a longer one counts as unset, never cut).
const char* UsableVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || std::strlen(value) > TEMP_DIRECTORY_MAX) return nullptr;
    return value;
}

// $DovraTempDirectory, else TEMP, else TMP, else "/tmp/"; always ends in '/'.
// scratch holds a whole setting so that a long one is seen as long, not cut.
void EstablishTempDirectory(char* scratch, WORD scratchSize) {
    const char* chosen = nullptr;
    scratch[0] = '\0';
    if (OSGetEnvironmentString("$DovraTempDirectory", scratch, scratchSize) &&
        std::strlen(scratch) <= TEMP_DIRECTORY_MAX)
        chosen = scratch;
    if (!chosen) chosen = UsableVariable("TEMP");
    if (!chosen) chosen = UsableVariable("TMP");
    if (!chosen) chosen = DEFAULT_TEMP_DIRECTORY;

    size_t length = std::strlen(chosen);
    std::memcpy(temp_directory, chosen, length);
    if (length == 0 || temp_directory[length - 1] != '/') temp_directory[length++] = '/';
    temp_directory[length] = '\0';
    temp_directory_len = static_cast<int>(length);
}

// No valid cache is left behind: its texts, keyword total, originator and
// build time.
void ClearLinkMatchingKey(_internal_SESS* internal) {
    std::memset(internal->link_server, 0, sizeof internal->link_server);
    std::memset(internal->link_database, 0, sizeof internal->link_database);
    std::memset(internal->link_view, 0, sizeof internal->link_view);
    std::memset(internal->link_reference_field, 0, sizeof internal->link_reference_field);
    std::memset(internal->link_result_field, 0, sizeof internal->link_result_field);
    internal->link_keyword_total = 0;
    std::memset(internal->link_view_originator, 0, sizeof internal->link_view_originator);
    internal->link_build_time = 0;
}

// Sessions alive, and the private record of an ended session kept for the
// next one while others live: the record is a quarter megabyte, and a host
// that opens a session per request would otherwise take it from the system
// and give it back each time. The last session to end frees what is kept.
struct session_records {
    std::mutex mutex;
    size_t live = 0;
    _internal_SESS* kept = nullptr;
};

session_records& Records() {
    static session_records* records = new session_records;
    return *records;
}

static_assert(std::is_trivially_destructible<_internal_SESS>::value, "a kept record is reused without its destructor");

_internal_SESS* TakeSessionRecord() {
    session_records& records = Records();
    _internal_SESS* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(records.mutex);
        ++records.live;
        record = records.kept;
        records.kept = nullptr;
    }
    if (!record) return new (std::nothrow) _internal_SESS();
#ifdef DOVRA_POISON_KEPT_RECORD
    ASAN_UNPOISON_MEMORY_REGION(record, sizeof *record);
#endif
    return new (record) _internal_SESS();
}

// Keeps record (which may be null) for the next session, or frees it; the
// last session frees every kept record and list block.
void GiveSessionRecord(_internal_SESS* record) {
    session_records& records = Records();
    _internal_SESS* spare = nullptr;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(records.mutex);
        if (records.live) --records.live;
        last = records.live == 0;
        if (last) {
            spare = records.kept;
            records.kept = nullptr;
        } else if (record && !records.kept) {
#ifdef DOVRA_POISON_KEPT_RECORD
            // A use of the ended session's record is seen at once.
            ASAN_POISON_MEMORY_REGION(record, sizeof *record);
#endif
            records.kept = record;
            record = nullptr;
        }
    }
    delete record;
    if (spare) {
#ifdef DOVRA_POISON_KEPT_RECORD
        ASAN_UNPOISON_MEMORY_REGION(spare, sizeof *spare);
#endif
        delete spare;
    }
    if (last) ReleaseKeptNodeBlocks();
}

}  // namespace

size_t KeptSessionRecords() {
    session_records& records = Records();
    std::lock_guard<std::mutex> guard(records.mutex);
    return records.kept ? 1 : 0;
}

LSXLsiSession::LSXLsiSession()
    : compiled_version(DOVRA_VERSION), return_text_length(0), return_text{}, error_text{}, main_scratch{},
      message_text{}, property_text{}, product_name{}, rtitem_list(nullptr), rtchunk_list(nullptr),
      internal(TakeSessionRecord()) {
    if (!internal) DOVRA_OUT_OF_MEMORY();

    long debug = OSGetEnvironmentLong("DovraDebug");
    Version = DOVRA_VERSION;

    std::snprintf(product_name, sizeof product_name, "%s", PRODUCT_NAME);
    // Printed in single precision, as the version texts always were.
    double shown = static_cast<float>(Version);
    std::snprintf(version_string_brief, sizeof version_string_brief, "Dovra LSX Version %4.2f (Release Candidate)",
                  shown);
    std::snprintf(version_string_long, sizeof version_string_long,
                  "Dovra Rich Text LSX Version %4.2f (Release Candidate)", shown);
    if (debug > 0) AddInLogMessageText("DovraDebug: Product name='%s'", 0, product_name);

    compiledVersion = Version;

    EstablishTempDirectory(main_scratch, sizeof main_scratch);
    main_scratch[0] = '\0';
    if (debug > 0) AddInLogMessageText("DovraDebug: Temp directory='%s'", 0, temp_directory);
}

LSXLsiSession::~LSXLsiSession() {
    // Each item takes its own chunks with it.
    while (TarvoRTItem* item = rtitem_list) {
        rtitem_list = item->next;
        delete item;
    }
    while (TarvoRTChunk* chunk = rtchunk_list) {
        rtchunk_list = chunk->next;
        delete chunk;
    }
    if (!internal) {
        GiveSessionRecord(nullptr);
        return;
    }

    // The view collection that view selection kept open.
    if (internal->open_view_collection) NIFCloseCollection(internal->open_view_collection);
    internal->open_view_collection = 0;

    // The link-matching cache frees its lists, index and blocks itself.
    delete internal->link_matching;
    internal->link_matching = nullptr;
    ClearLinkMatchingKey(internal);

    CleanUpCachedStuff();
    TarvoDeallocateAndFreeAll(this, 0);
    GiveSessionRecord(internal);
    internal = nullptr;
}

void LSXLsiSession::AddToRTITEMList(TarvoRTItem* item) {
    if (!item) return;
    item->next = rtitem_list;
    rtitem_list = item;
}

void LSXLsiSession::RemoveFromRTITEMList(TarvoRTItem* item) {
    for (TarvoRTItem** link = &rtitem_list; *link; link = &(*link)->next) {
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            return;
        }
    }
}

void LSXLsiSession::AddToRTCHUNKList(TarvoRTChunk* chunk) {
    if (!chunk) return;
    chunk->next = rtchunk_list;
    rtchunk_list = chunk;
}

void LSXLsiSession::RemoveFromRTCHUNKList(TarvoRTChunk* chunk) {
    for (TarvoRTChunk** link = &rtchunk_list; *link; link = &(*link)->next) {
        if (*link == chunk) {
            *link = chunk->next;
            chunk->next = nullptr;
            return;
        }
    }
}

STATUS LSXLsiSession::CreateCachedStuff() {
    if (!internal) return STATUS_OUT_OF_MEMORY;
    cached_stuff* node = new (std::nothrow) cached_stuff();
    DHANDLE handle = NULLHANDLE;
    void* data = nullptr;
    if (node && OSMemoryAllocate(0x8000, CACHED_STUFF_CAPACITY, &handle) == NOERROR) {
        data = OSLockObject(handle);
        if (!data) OSMemFree(handle);
    }
    if (!data) {
        DOVRA_OUT_OF_MEMORY();
        delete node;
        return STATUS_OUT_OF_MEMORY;
    }
    std::memset(data, 0, CACHED_STUFF_CAPACITY);
    node->capacity = CACHED_STUFF_CAPACITY;
    node->used = 0;
    node->data = static_cast<BYTE*>(data);
    node->handle = handle;
    node->next = nullptr;

    cached_stuff** tail = &internal->cached;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return NOERROR;
}

void LSXLsiSession::CleanUpCachedStuff() {
    if (!internal) return;
    while (cached_stuff* node = internal->cached) {
        internal->cached = node->next;
        OSUnlockObject(node->handle);
        OSMemFree(node->handle);
        delete node;
    }
}

TarvoRTItem* LSXLsiSession::CreateDesignElement(char* kind, char* server, char* database, char* name,
                                                char* properties) {
    return MakeDesignElement(this, kind, server, database, name, properties);
}
