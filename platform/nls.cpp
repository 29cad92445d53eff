// Placeholder collation until the LMBCS code lands: bytes folded to upper
// case unless case-sensitive.
#include "platform/nls.h"

#include <cctype>

extern "C" int IntlTextCompare(const void* text1, WORD length1, const void* text2, WORD length2, DWORD flags) {
    const unsigned char* a = static_cast<const unsigned char*>(text1);
    const unsigned char* b = static_cast<const unsigned char*>(text2);
    for (WORD i = 0; i < length1 && i < length2; ++i) {
        int ca = a[i], cb = b[i];
        if (!(flags & INTL_CASE_SENSITIVE)) {
            ca = std::toupper(ca);
            cb = std::toupper(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return length1 == length2 ? 0 : (length1 < length2 ? -1 : 1);
}
