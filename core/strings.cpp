#include "core/strings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/nls.h"

DWORD global_IntlFlags = 0;

extern "C" DOVRA_EXPORT int strcasecmp(const char* a, const char* b) noexcept {
    size_t i = 0;
    for (;; ++i) {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

extern "C" char* stristr(const char* haystack, const char* needle) {
    if (!haystack || !needle) return nullptr;
    size_t length = std::strlen(needle);
    for (const char* p = haystack; *p; ++p)
        if (strncasecmp(p, needle, length) == 0) return const_cast<char*>(p);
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
