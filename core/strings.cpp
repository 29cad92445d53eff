#include "core/strings.h"

#include <ctype.h>
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/nls.h"

DWORD global_IntlFlags = 0;

namespace {

// The lower (upper) case of a byte in the current locale, without a
// library call per byte: names and property strings are compared and
// searched many times on a large page.
#ifdef __GLIBC__
struct CaseFold {
    const int32_t* table;
    int operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
};
CaseFold LowerCase() { return {*__ctype_tolower_loc()}; }
CaseFold UpperCase() { return {*__ctype_toupper_loc()}; }
#else
struct CaseFold {
    int (*fold)(int);
    int operator()(char c) const { return fold(static_cast<unsigned char>(c)); }
};
CaseFold LowerCase() { return {::tolower}; }
CaseFold UpperCase() { return {::toupper}; }
#endif

}  // namespace

extern "C" DOVRA_EXPORT int strcasecmp(const char* a, const char* b) noexcept {
    // Equal bytes fold alike: the case table is read from the first that differ.
    size_t i = 0;
    for (; a[i] == b[i]; ++i)
        if (!a[i]) return 0;
    const CaseFold upper = UpperCase();
    for (;; ++i) {
        const int ca = upper(a[i]);
        const int cb = upper(b[i]);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

extern "C" char* stristr(const char* haystack, const char* needle) {
    if (!haystack || !needle) return nullptr;
    const size_t length = std::strlen(needle);
    if (length == 0) return *haystack ? const_cast<char*>(haystack) : nullptr;
    // Only where the needle still fits; the whole needle is compared only
    // where the first letters agree.
    const size_t room = std::strlen(haystack);
    if (room < length) return nullptr;
    const char* const last = haystack + (room - length);
    const CaseFold lower = LowerCase();
    const int first = lower(needle[0]);
    for (const char* p = haystack; p <= last; ++p)
        if (lower(*p) == first && strncasecmp(p, needle, length) == 0) return const_cast<char*>(p);
    return nullptr;
}

extern "C" char* strupr(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

extern "C" char* strlwr(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

namespace {

enum class KeyOrder { Text, Numeric };

// A row without a key reads as the empty text.
const char* KeyOf(const sort_entry* entry) { return entry->key ? entry->key : ""; }
WORD KeyLengthOf(const sort_entry* entry) { return entry->key ? entry->key_length : 0; }

// Pinned rows first in record order; then keys; equal keys keep record order,
// which also makes the result stable under qsort.
int CompareEntries(const void* pa, const void* pb, KeyOrder order, bool reverse) {
    const sort_entry* a = static_cast<const sort_entry*>(pa);
    const sort_entry* b = static_cast<const sort_entry*>(pb);
    if (a->pinned && !b->pinned) return -1;
    if (!a->pinned && b->pinned) return 1;
    if (!a->pinned) {
        int keys = 0;
        if (order == KeyOrder::Text) {
            keys = IntlTextCompare(KeyOf(a), KeyLengthOf(a), KeyOf(b), KeyLengthOf(b), global_IntlFlags);
        } else {
            double x = std::atof(KeyOf(a)), y = std::atof(KeyOf(b));
            keys = x < y ? -1 : (x > y ? 1 : 0);
        }
        if (keys != 0) {
            keys = keys < 0 ? -1 : 1;
            return reverse ? -keys : keys;
        }
    }
    return a->first_record < b->first_record ? -1 : (a->first_record > b->first_record ? 1 : 0);
}

}  // namespace

extern "C" int cmpsort(const void* a, const void* b) { return CompareEntries(a, b, KeyOrder::Text, false); }
extern "C" int cmpsortr(const void* a, const void* b) { return CompareEntries(a, b, KeyOrder::Text, true); }
extern "C" int cmpsortn(const void* a, const void* b) { return CompareEntries(a, b, KeyOrder::Numeric, false); }
extern "C" int cmpsortnr(const void* a, const void* b) { return CompareEntries(a, b, KeyOrder::Numeric, true); }
