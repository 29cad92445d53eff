#include "core/charset_names.h"

#include <cstring>

#include "core/strings.h"

namespace {

struct CharsetName {
    const char* name;
    WORD csid;
};

// Tried before the code-page digits.
constexpr CharsetName kCommonNames[] = {
    {"UTF8", 171},   {"UTF-8", 171}, {"ISO88591", 32}, {"ISO-8859-1", 32}, {"ISO646", 31},
    {"ASCII", 31},   {"UTF7", 170},  {"UTF-7", 170},   {"BASE64", 3299},   {"ISOKR", 3303},
    {"EUCK", 3303},  {"EUC-KR", 3303},
};

// Windows code pages named by their digits anywhere in a longer name
// (windows-1252, cp1251), tried in this order.
constexpr CharsetName kCodePageDigits[] = {
    {"1252", 82},
    {"1251", 81},
    {"1250", 80},
};

constexpr CharsetName kOtherNames[] = {
    {"EUC", 23},         {"TCA", 25},         {"BIG5", 26},        {"GB", 27},          {"NECESJIS", 28},
    {"ISO88592", 33},    {"ISO88593", 34},    {"ISO88594", 35},    {"ISO88595", 36},    {"ISO88596", 37},
    {"ISO88597", 38},    {"IBMCP813", 38},    {"ISO88598", 39},    {"ISO88599", 40},    {"IBMCP37", 64},
    {"ANSI", 82},        {"THAI", 144},       {"UNICODE", 160},    {"ISO10646", 160},   {"LMBCS10", 256},
    {"LMBCS", 256},      {"LMBCS11", 257},    {"LMBCS12", 258},    {"T61", 2816},       {"T50", 2817},
    {"ASN1", 2832},      {"IBMCP856", 3072},  {"EACC", 3275},      {"ISO2022JP", 3276}, {"JIS", 3277},
    {"CCCII", 3278},     {"JIS2", 3300},      {"EUCJ", 3301},      {"EUCT", 3302},      {"EUCC", 3304},
    {"IA5JIS", 3305},    {"IBMCP921", 3306},  {"IBMCP922", 3307},  {"KOI8", 3308},      {"IBMCP720", 3309},
    {"IBMCP1258", 3310}, {"ISO885910", 3311}, {"JP1TEXT", 3312},   {"VIQRI", 3313},     {"VISCII", 3314},
    {"VISCII1", 3315},   {"VISCII2", 3316},   {"VISCII3", 3338},   {"TCVN3", 3338},     {"ISO88598i", 3356},
    {"ISO88598e", 3357}, {"ISCII", 3358},
};

template <size_t N>
const CharsetName* FindWhole(const CharsetName (&table)[N], const char* name) {
    for (const CharsetName& row : table)
        if (strcasecmp(name, row.name) == 0) return &row;
    return nullptr;
}

}  // namespace

extern "C" WORD CSIDFromString(const char* name, WORD defaultCsid) {
    if (!name || !*name) return defaultCsid;
    if (const CharsetName* row = FindWhole(kCommonNames, name)) return row->csid;
    if (std::strlen(name) > 3)
        for (const CharsetName& row : kCodePageDigits)
            if (std::strstr(name, row.name)) return row.csid;
    if (const CharsetName* row = FindWhole(kOtherNames, name)) return row->csid;
    return defaultCsid;
}
