/*
 * Collects link keywords from the documents of a view, keeps them in the session and decides
 * whether a later request may use them again. A caller asks KeywordCacheReusable first; if it
 * declines, KeywordCacheBuild drops the old data, splits each document's text into keywords and
 * fills up to LINK_KEYWORD_LISTS lists. KeywordCacheStore must come after the build, because the
 * build clears the key and the time that Store records. Keywords are numbered straight through the
 * lists, and that number finds the source document in the index and the initial in first_letters.
 * LockedKeywordLists then holds the memory locked for reading.
 */
#include "engine/keyword_cache.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "core/link_matching_info.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/view_selection.h"
#include "engine/formula_value_text.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/text_list.h"

namespace {

constexpr size_t kOriginatorSize = 28;
static_assert(sizeof(ORIGINATORID) == kOriginatorSize, "the cached originator is an ORIGINATORID");

// Strictly less, which leaves room for the terminator: a place of 4 takes "abc" but not "abcd".
// Null fits because it is stored as an empty string.
bool Fits(const char* text, size_t place) { return !text || strnlen(text, place) < place; }

// A null given text equals an empty cached one, matching the way CopyKey stores null.
bool SameText(const char* cached, const char* given) {
    return strcasecmp(cached, given ? given : "") == 0;
}

void CopyKey(char* place, size_t size, const char* text) {
    // KeywordCacheKeyFits has been asked: the text fits whole.
    std::snprintf(place, size, "%s", text ? text : "");
}

// ASCII letters only, whatever the locale; digits and bytes above 0x7F do not count.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The build in progress: the lists, their counts and the index.
struct list_builder {
    // While building, kept equals total_before plus counts[current], which is also the number the
    // next keyword gets.
    link_matching_info* info;
    WORD counts[LINK_KEYWORD_LISTS];
    WORD sizes[LINK_KEYWORD_LISTS];
    int current;
    WORD kept;
    WORD total_before;  // keywords of the lists before the current one
};

// Adds one keyword; a keyword that fits in none of the ten lists is dropped.
STATUS AddKeyword(list_builder& b, const char* text, WORD length, NOTEID note) {
    link_matching_info* info = b.info;
    STATUS status = ListAddEntry(info->keyword_lists[b.current], TRUE, &b.sizes[b.current], b.counts[b.current], text,
                                 length);
    // A full list is closed for good and the keyword goes to a new one. In the last list it is
    // dropped without an error, so the build goes on and a shorter keyword may still fit.
    if (status == ERR_LIST_FULL) {
        if (b.current + 1 >= LINK_KEYWORD_LISTS) return NOERROR;
        void* locked = nullptr;
        DHANDLE next = NULLHANDLE;
        WORD size = 0;
        status = ListAllocate(0, 0, TRUE, &next, &locked, &size);
        if (status != NOERROR) return status;
        // Must happen before current moves on, while counts[current] is still the full list's. If
        // list 0 closed with 300 keywords, entry 0 of list 1 gets number 300.
        b.total_before = static_cast<WORD>(b.total_before + b.counts[b.current]);
        ++b.current;
        info->keyword_lists[b.current] = next;
        b.sizes[b.current] = size;
        status = ListAddEntry(next, TRUE, &b.sizes[b.current], 0, text, length);
    }
    if (status != NOERROR) return status;
    const WORD number = static_cast<WORD>(b.total_before + b.counts[b.current]);
    ++b.counts[b.current];
    ++b.kept;
    // The number stays below KEYWORD_MAX, the size of first_letters, because SplitKeywords checks
    // kept before each call.
    info->index[number] = note;
    // Zero marks a keyword that does not begin with an ASCII letter; otherwise the initial is
    // stored in lower case.
    info->first_letters[number] = IsLetter(text[0]) ? static_cast<BYTE>(Lower(text[0])) : 0;
    // Zero means no keyword yet. It cannot be a real length, since empty keywords are never added.
    if (info->shortest == 0 || length < info->shortest) info->shortest = length;
    return NOERROR;
}

// Splits one document's reference text and keeps its keywords.
STATUS SplitKeywords(list_builder& b, const char* text, size_t length, NOTEID note,
                     const keyword_build_options& options) {
    size_t start = 0;
    // After a trailing separator start equals length; that pass finds an empty keyword, skips it
    // and leaves the loop. With "|" as the separator, "ab||cd" yields "ab" from 0 to 2, an empty
    // piece at 3 and "cd" from 4 to 6.
    while (start <= length && b.kept < KEYWORD_MAX) {
        const char* end = static_cast<const char*>(std::memchr(text + start, KEYWORD_SEPARATOR, length - start));
        const size_t stop = end ? static_cast<size_t>(end - text) : length;
        size_t keywordLength = stop - start;
        // A long keyword is cut, not refused. The tests below see the cut text, so the boundary
        // check looks at the last byte kept.
        if (keywordLength > KEYWORD_LENGTH_MAX) keywordLength = KEYWORD_LENGTH_MAX;
        const char* keyword = text + start;
        bool keep = keywordLength > 0 && keywordLength >= options.min_length;
        if (keep && options.word_boundaries) keep = IsLetter(keyword[0]) && IsLetter(keyword[keywordLength - 1]);
        if (keep) {
            STATUS status = AddKeyword(b, keyword, static_cast<WORD>(keywordLength), note);
            if (status != NOERROR) return status;
        }
        if (!end) break;
        start = stop + 1;
    }
    return NOERROR;
}

}  // namespace

bool KeywordCacheKeyFits(const keyword_cache_key& key) {
    // Serves only as an operand of sizeof, which does not evaluate it, so the null pointer is
    // never followed.
    const _internal_SESS* s = nullptr;
    return Fits(key.server, sizeof s->link_server) && Fits(key.database, sizeof s->link_database) &&
           Fits(key.view, sizeof s->link_view) && Fits(key.reference_field, sizeof s->link_reference_field) &&
           Fits(key.result_field, sizeof s->link_result_field);
}

// Compares the local clock hour, not an age of sixty minutes: 10:00 and 10:59 match, while 10:59
// and 11:01 do not.
bool SameCacheHour(time_t built, time_t now) {
    struct tm a = {}, b = {};
    if (!localtime_r(&built, &a) || !localtime_r(&now, &b)) return false;
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour;
}

bool KeywordCacheReusable(const LSXLsiSession* session, const keyword_cache_key& key, bool cacheOn, time_t now) {
    if (!cacheOn || !session || !session->internal) return false;
    const _internal_SESS* s = session->internal;
    const link_matching_info* info = s->link_matching;
    // A build time of 0 marks the cache as unusable even when its lists are still there.
    if (!info || !info->keyword_lists[0] || !info->index_handle || !s->link_build_time) return false;
    if (!KeywordCacheKeyFits(key)) return false;
    // An empty database, view or reference field never matches, not even an equally empty key. The
    // server may be empty.
    if (!s->link_database[0] || !s->link_view[0] || !s->link_reference_field[0]) return false;
    if (!SameText(s->link_server, key.server) || !SameText(s->link_database, key.database) ||
        !SameText(s->link_view, key.view) || !SameText(s->link_reference_field, key.reference_field))
        return false;
    // The result field counts only when the caller names one; without it, a cache stored under any
    // result field is accepted.
    if (key.result_field && *key.result_field && !SameText(s->link_result_field, key.result_field)) return false;
    return SameCacheHour(s->link_build_time, now);
}

// Only the time is reset. The lists and the key stay in memory until KeywordCacheDelete, so
// keywords already in use remain readable.
void KeywordCacheInvalidate(LSXLsiSession* session) {
    if (session && session->internal) session->internal->link_build_time = 0;
}

void KeywordCacheDelete(LSXLsiSession* session) {
    if (!session || !session->internal) return;
    _internal_SESS* s = session->internal;
    // Frees the lists' owner, so no LockedKeywordLists over it may still be alive: its destructor
    // reads the same object.
    delete s->link_matching;
    s->link_matching = nullptr;
    s->link_server[0] = s->link_database[0] = s->link_view[0] = '\0';
    s->link_reference_field[0] = s->link_result_field[0] = '\0';
    s->link_keyword_total = 0;
    std::memset(s->link_view_originator, 0, sizeof s->link_view_originator);
    s->link_build_time = 0;
}

void KeywordCacheStore(LSXLsiSession* session, const keyword_cache_key& key, const void* originator, time_t now) {
    if (!session || !session->internal) return;
    _internal_SESS* s = session->internal;
    // A key that would have to be cut could later match a different one, so it is not stored. The
    // lists remain usable now, but the zero time rules out reuse.
    if (!KeywordCacheKeyFits(key)) {
        s->link_build_time = 0;
        return;
    }
    CopyKey(s->link_server, sizeof s->link_server, key.server);
    CopyKey(s->link_database, sizeof s->link_database, key.database);
    CopyKey(s->link_view, sizeof s->link_view, key.view);
    CopyKey(s->link_reference_field, sizeof s->link_reference_field, key.reference_field);
    CopyKey(s->link_result_field, sizeof s->link_result_field, key.result_field);
    if (originator)
        std::memcpy(s->link_view_originator, originator, sizeof s->link_view_originator);
    else
        std::memset(s->link_view_originator, 0, sizeof s->link_view_originator);
    s->link_build_time = now;
}

STATUS FormulaResultText(HCOMPUTE compute, NOTEHANDLE note, char* out, DWORD size, WORD* length) {
    if (length) *length = 0;
    if (!out || !size) return STATUS_BAD_ARGUMENT;
    // From here on a failed evaluation leaves the caller an empty string and length 0.
    out[0] = '\0';
    DHANDLE result = NULLHANDLE;
    WORD resultLength = 0;
    STATUS status = NSFComputeEvaluate(compute, note, &result, &resultLength, nullptr, nullptr, nullptr);
    if (status != NOERROR) return status;
    const BYTE* value = result ? static_cast<const BYTE*>(OSLockObject(result)) : nullptr;
    // Limited to size - 1 so that the terminator written below always has room. A missing result
    // goes in as null with length 0.
    const std::string text = FormulaValueText(value, value ? resultLength : 0, size - 1);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    if (value) OSUnlockObject(result);
    if (result) OSMemFree(result);
    // The length is a WORD, so a longer text reports 65,535 although out holds all of it.
    if (length) *length = static_cast<WORD>(text.size() > 0xFFFF ? 0xFFFF : text.size());
    return NOERROR;
}

STATUS KeywordCacheBuild(LSXLsiSession* session, DBHANDLE db, const char* view, const keyword_build_options& options) {
    if (!session || !session->internal || !view) return STATUS_BAD_ARGUMENT;
    // Done before the selection, so a failure further down leaves the session without a cache
    // instead of with an old one.
    KeywordCacheDelete(session);
    DHANDLE table = NULLHANDLE;
    STATUS status = ViewSelection(session, db, view, nullptr, &table, 1);
    if (table) OSMemFree(table);
    // ViewSelection leaves the ids in a global array. Taking it over and clearing the global makes
    // this function its one owner, which is why every path below deletes ids.
    NOTEID* ids = sorted_IdList;
    const DWORD idCount = sorted_IdList_count;
    sorted_IdList = nullptr;
    sorted_IdList_count = 0;
    if (status != NOERROR) {
        delete[] ids;
        return status;
    }

    link_matching_info* info = new (std::nothrow) link_matching_info(session);
    if (!info) {
        delete[] ids;
        return STATUS_OUT_OF_MEMORY;
    }
    // Attached to the session at once, so that the KeywordCacheDelete at the end can free a
    // half-finished build.
    session->internal->link_matching = info;
    info->first_letters = static_cast<BYTE*>(POOL_ALLOC(session, KEYWORD_MAX, 1));
    // From here errors are only noted in status. Later steps are skipped, and control still
    // reaches the shared unlocking and deletion below.
    if (!info->first_letters) status = STATUS_OUT_OF_MEMORY;
    if (status == NOERROR) status = OSMemAlloc(KEYWORD_INDEX_TYPE, KEYWORD_INDEX_SIZE, &info->index_handle);
    if (status == NOERROR) {
        info->index = static_cast<DWORD*>(OSLockObject(info->index_handle));
        if (!info->index) status = STATUS_OUT_OF_MEMORY;
        else std::memset(info->index, 0, KEYWORD_INDEX_SIZE);
    }
    list_builder b = {};
    b.info = info;
    if (status == NOERROR) {
        void* locked = nullptr;
        status = ListAllocate(0, 0, TRUE, &info->keyword_lists[0], &locked, &b.sizes[0]);
    }
    info->shortest = 0;
    session->internal->link_keyword_total = 0;

    std::set<NOTEID> seen;
    // Each document examined uses up one of these places, even a repeated id or a document that
    // yields no keyword.
    const DWORD documents = idCount < KEYWORD_MAX ? idCount : KEYWORD_MAX;
    // The session's return buffer serves as scratch space for each document's text, so whatever it
    // held before is lost; it is emptied after the loop.
    char* text = session->return_text;
    const WORD textSize = SESSION_RETURN_TEXT_SIZE;
    for (DWORD i = 0; status == NOERROR && i < documents && b.kept < KEYWORD_MAX; ++i) {
        const NOTEID id = ids[i];
        // A document can appear in a view more than once; only its first appearance adds keywords.
        if (!seen.insert(id).second) continue;
        NOTEHANDLE note = NULLHANDLE;
        // A document that cannot be opened is passed over and does not fail the build. A failing
        // formula is treated likewise, as empty text.
        if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
        WORD length = 0;
        if (options.reference) {
            if (FormulaResultText(options.reference, note, text, textSize, &length) != NOERROR) length = 0;
        } else {
            // Joins the field's values with the same separator that SplitKeywords cuts at, so each
            // value becomes a keyword of its own.
            length = NSFItemConvertToText(note, options.reference_field, text, textSize, KEYWORD_SEPARATOR);
        }
        // If the whole text is shorter than the minimum, no piece of it can be long enough.
        if (length && length >= options.min_length) status = SplitKeywords(b, text, length, id, options);
        NSFNoteClose(note);
    }
    text[0] = '\0';
    delete[] ids;

    // ListAllocate hands its lists over locked, and they stay so during the build; this is the
    // matching unlock.
    for (int l = 0; l < LINK_KEYWORD_LISTS; ++l)
        if (info->keyword_lists[l]) OSUnlockObject(info->keyword_lists[l]);
    if (info->index_handle && info->index) OSUnlockObject(info->index_handle);
    // The address is no longer valid once unlocked. Null also tells LockedKeywordLists that it has
    // to lock the index itself.
    info->index = nullptr;
    if (status != NOERROR) {
        KeywordCacheDelete(session);
        return status;
    }
    session->internal->link_keyword_total = b.kept;
    return NOERROR;
}

// The info must outlive this object, whose entries point into the locked lists. Keep one alive at
// a time for an info, because the first to be destroyed releases the shared index lock.
LockedKeywordLists::LockedKeywordLists(link_matching_info* info) : info_(info), locked_{}, lists_(0) {
    if (!info) return;
    if (info->index_handle && !info->index) info->index = static_cast<DWORD*>(OSLockObject(info->index_handle));
    // Lists are filled in order, so the first null handle ends them. If a lock fails, the lists
    // before it remain readable.
    for (int l = 0; l < LINK_KEYWORD_LISTS && info->keyword_lists[l]; ++l) {
        locked_[l] = OSLockObject(info->keyword_lists[l]);
        if (!locked_[l]) break;
        lists_ = l + 1;
        // The type word, the count, the lengths, then the texts: one pass
        // instead of a search from the start for every entry.
        const BYTE* list = static_cast<const BYTE*>(locked_[l]);
        const WORD count = WordAt(list + sizeof(WORD));
        const BYTE* lengths = list + 2 * sizeof(WORD);
        const char* text = reinterpret_cast<const char*>(lengths + DWORD(count) * sizeof(WORD));
        // Counts bytes from the start of the list. With the two texts "ab" and "cde" the lengths
        // start at 4 and the texts at 8, and used goes from 8 to 10 to 13.
        DWORD used = 2 * sizeof(WORD) + DWORD(count) * sizeof(WORD);
        entries_[l].reserve(count);
        for (WORD e = 0; e < count; ++e) {
            const WORD length = WordAt(lengths + DWORD(e) * sizeof(WORD));
            // A list never passes 65,535 bytes with its type word.
            if (used + length > 0xFFFF) break;
            entries_[l].push_back({text, length});
            text += length;
            used += length;
        }
    }
}

LockedKeywordLists::~LockedKeywordLists() {
    // lists_ counts successful locks only, so each of them gets exactly one unlock. With a null
    // info it is 0 and info_ is not followed.
    for (int l = 0; l < lists_; ++l) OSUnlockObject(info_->keyword_lists[l]);
    if (info_ && info_->index_handle && info_->index) {
        OSUnlockObject(info_->index_handle);
        info_->index = nullptr;
    }
}

// Gives the entries actually read, which can be fewer than the list's own count if the size limit
// stopped the pass.
WORD LockedKeywordLists::count(int list) const {
    if (list < 0 || list >= lists_) return 0;
    return static_cast<WORD>(entries_[list].size());
}

// On false the outputs are left untouched. The text has no terminator, so use it with its length
// and only while this object lives. Its number in the index is the entries of the earlier lists
// plus entry.
bool LockedKeywordLists::text(int list, WORD entry, const char** text, WORD* length) const {
    if (list < 0 || list >= lists_ || entry >= entries_[list].size()) return false;
    *text = entries_[list][entry].text;
    *length = entries_[list][entry].length;
    return true;
}
