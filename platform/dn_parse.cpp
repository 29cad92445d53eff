// Splitting a distinguished name into its components.
#include <cstring>
#include <strings.h>

#include "platform/names.h"
#include "platform/status.h"

namespace {

// A slice of the caller's name, not NUL-terminated: text points into the input, so it is valid
// only as long as that string is.
struct Part {
    const char* text;
    WORD length;
};

// The component without blanks around it.
Part Trim(const char* begin, const char* end) {
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    return Part{begin, static_cast<WORD>(end - begin)};
}

bool HasKey(const Part& part, const char* key, Part* value) {
    size_t n = std::strlen(key);
    // The length test comes first because the slice has no terminator of its own; case is ignored,
    // so "cn=" matches too.
    if (part.length < n || strncasecmp(part.text, key, n) != 0) return false;
    *value = Trim(part.text + n, part.text + part.length);
    return true;
}

}  // namespace

STATUS DNParse(DWORD flags, const char* templateName, const char* inName, DN_COMPONENTS* comp, WORD compSize) {
    (void)flags;
    (void)templateName;
    if (!comp || compSize < sizeof(DN_COMPONENTS)) return ERR_BAD_PARAMETER;
    std::memset(comp, 0, sizeof(DN_COMPONENTS));
    if (!inName) return ERR_BAD_PARAMETER;
    // Room for a CN, DN_MAX_OU units, an O and a C.
    Part parts[DN_MAX_OU + 3];
    size_t count = 0;
    for (const char* start = inName;;) {
        const char* end = std::strchr(start, '/');
        if (!end) end = start + std::strlen(start);
        if (count == sizeof parts / sizeof parts[0]) return ERR_NAME_TOO_LONG;
        parts[count++] = Trim(start, end);
        // Leaving only after a part is stored means count is at least 1, even for an empty name,
        // so count - 1 below cannot wrap.
        if (!*end) break;
        start = end + 1;
    }
    DN_COMPONENTS out;
    std::memset(&out, 0, sizeof out);
    // One '=' anywhere selects the labelled form: parts may come in any order, those without a
    // known key are skipped, and a repeated CN, O or C keeps the last.
    if (std::strchr(inName, '=')) {
        for (size_t i = 0; i < count; ++i) {
            Part value;
            if (HasKey(parts[i], "CN=", &value)) {
                out.CN = value.text, out.CNLength = value.length;
            } else if (HasKey(parts[i], "OU=", &value)) {
                if (out.OUCount == DN_MAX_OU) return ERR_NAME_TOO_LONG;
                out.OU[out.OUCount] = value.text, out.OULength[out.OUCount++] = value.length;
            } else if (HasKey(parts[i], "O=", &value)) {
                out.O = value.text, out.OLength = value.length;
            } else if (HasKey(parts[i], "C=", &value)) {
                out.C = value.text, out.CLength = value.length;
            }
        }
    } else {
        size_t last = count - 1;
        out.CN = parts[0].text, out.CNLength = parts[0].length;
        // A two-character last part is a country only with three or more parts: "A/B/US" gives O
        // "B" and C "US", but "A/US" gives O "US".
        if (count >= 3 && parts[last].length == 2) {
            out.C = parts[last].text, out.CLength = parts[last].length;
            --last;
        }
        if (last >= 1) {
            out.O = parts[last].text, out.OLength = parts[last].length;
            // Without a country, a full parts array would leave DN_MAX_OU + 1 units, one more than
            // OU holds.
            if (last - 1 > DN_MAX_OU) return ERR_NAME_TOO_LONG;
            for (size_t i = 1; i < last; ++i) {
                out.OU[out.OUCount] = parts[i].text, out.OULength[out.OUCount++] = parts[i].length;
            }
        }
    }
    *comp = out;
    return NOERROR;
}
