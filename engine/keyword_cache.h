// The keyword cache of link matching: building the keyword lists from the
// documents of a view, the key that decides whether a later call reuses
// them, and the text a formula gives on a document.
#ifndef ENGINE_KEYWORD_CACHE_H
#define ENGINE_KEYWORD_CACHE_H

#include <time.h>

#include <vector>

#include "platform/database.h"
#include "platform/formula.h"
#include "platform/types.h"

class LSXLsiSession;
struct link_matching_info;

// Most keywords and documents one build takes.
constexpr WORD KEYWORD_MAX = 16350;
// A keyword is cut to this many characters.
constexpr WORD KEYWORD_LENGTH_MAX = 80;
// The keyword index block.
constexpr DWORD KEYWORD_INDEX_SIZE = 65406;
constexpr WORD KEYWORD_INDEX_TYPE = 0x8000;
// Entries of a reference field are joined with this before the split.
constexpr char KEYWORD_SEPARATOR = '`';

// The arguments that name a cache; result_field may be null or empty.
struct keyword_cache_key {
    const char* server;
    const char* database;
    const char* view;
    const char* reference_field;
    const char* result_field;
};

// Each text fits its fixed place in the session with its NUL. A key that
// does not fit is never cut (a cut key would match another call's) and
// never cached.
bool KeywordCacheKeyFits(const keyword_cache_key& key);

// Whether the two times lie in the same hour of the same day (local time,
// the year included).
bool SameCacheHour(time_t built, time_t now);

// The cache may be reused: caching is on, the session holds lists and an
// index, the build time is set, the key's texts equal the cached ones
// without regard to case (the result field only when given), and now lies
// in the build's hour.
bool KeywordCacheReusable(const LSXLsiSession* session, const keyword_cache_key& key, bool cacheOn, time_t now);

// Build time 0: no valid cache.
void KeywordCacheInvalidate(LSXLsiSession* session);
// Frees the cache and clears its key.
void KeywordCacheDelete(LSXLsiSession* session);
// Keeps the key, the view's originator id (28 bytes) and the build time.
void KeywordCacheStore(LSXLsiSession* session, const keyword_cache_key& key, const void* originator, time_t now);

// What a build reads from each document.
struct keyword_build_options {
    const char* reference_field;  // the item, when reference is 0
    HCOMPUTE reference;           // a running reference formula, or 0
    WORD min_length;              // shortest keyword kept
    bool word_boundaries;         // keywords must begin and end with a letter
};

// Builds a new cache in the session from the documents of the view (or
// selection): at most 16,350 documents in view order, each once, their
// reference texts split at '`' into keywords. The old cache is deleted
// first; on failure no cache is left. The session's keyword total is set.
// 0, the view's, the memory's (263) or a list's status.
STATUS KeywordCacheBuild(LSXLsiSession* session, DBHANDLE db, const char* view, const keyword_build_options& options);

// The text of a formula's result on a note into out (size bytes with its
// NUL): text as it is, a number "%g", a number range by its first number, a
// time as text, a time range's times and pairs joined by ";", a text list's
// entries joined by ";", anything else empty. 0 or the evaluation's status;
// *length (may be null) gets the bytes written.
STATUS FormulaResultText(HCOMPUTE compute, NOTEHANDLE note, char* out, DWORD size, WORD* length);

// The keywords of the cache, read in one pass over each list while they
// are locked (for the life of the object).
class LockedKeywordLists {
public:
    explicit LockedKeywordLists(link_matching_info* info);
    ~LockedKeywordLists();
    LockedKeywordLists(const LockedKeywordLists&) = delete;
    LockedKeywordLists& operator=(const LockedKeywordLists&) = delete;
    int lists() const { return lists_; }
    WORD count(int list) const;
    // One keyword by its list and entry (not NUL-terminated); false past
    // the lists.
    bool text(int list, WORD entry, const char** text, WORD* length) const;

private:
    struct keyword_text {
        const char* text;
        WORD length;
    };
    link_matching_info* info_;
    const void* locked_[10];
    std::vector<keyword_text> entries_[10];
    int lists_;
};

#endif
