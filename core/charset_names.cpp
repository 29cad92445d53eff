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

// The registered names and aliases of the sets the platform's converter
// reads, with the forms mail programs and pages write (x- prefixes, Python's
// and Windows' names), as Key() writes them.
constexpr CharsetName kAliases[] = {
    {"utf8", 171},
    {"csutf8", 171},
    {"utf7", 170},
    {"csutf7", 170},
    {"unicode11utf7", 170},
    {"csunicode11utf7", 170},
    {"utf16le", 160},
    {"csutf16le", 160},
    {"usascii", 31},
    {"us", 31},
    {"ansix341968", 31},
    {"ansix341986", 31},
    {"iso646irv1991", 31},
    {"iso646us", 31},
    {"isoir6", 31},
    {"csascii", 31},
    {"iso88591", 32},
    {"iso885911987", 32},
    {"isoir100", 32},
    {"latin1", 32},
    {"l1", 32},
    {"csisolatin1", 32},
    {"iso88592", 33},
    {"iso885921987", 33},
    {"isoir101", 33},
    {"latin2", 33},
    {"l2", 33},
    {"csisolatin2", 33},
    {"iso88593", 34},
    {"iso885931988", 34},
    {"isoir109", 34},
    {"latin3", 34},
    {"l3", 34},
    {"csisolatin3", 34},
    {"iso88594", 35},
    {"iso885941988", 35},
    {"isoir110", 35},
    {"latin4", 35},
    {"l4", 35},
    {"csisolatin4", 35},
    {"iso88595", 36},
    {"iso885951988", 36},
    {"isoir144", 36},
    {"cyrillic", 36},
    {"csisolatincyrillic", 36},
    {"iso88596", 37},
    {"iso885961987", 37},
    {"isoir127", 37},
    {"ecma114", 37},
    {"asmo708", 37},
    {"arabic", 37},
    {"csisolatinarabic", 37},
    // Visual and implicit Arabic are the same bytes.
    {"iso88596e", 37},
    {"csiso88596e", 37},
    {"iso88596i", 37},
    {"csiso88596i", 37},
    {"iso88597", 38},
    {"iso885971987", 38},
    {"isoir126", 38},
    {"elot928", 38},
    {"ecma118", 38},
    {"greek", 38},
    {"greek8", 38},
    {"csisolatingreek", 38},
    {"iso88598", 39},
    {"iso885981988", 39},
    {"isoir138", 39},
    {"hebrew", 39},
    {"csisolatinhebrew", 39},
    {"iso88598i", 3356},
    {"csiso88598i", 3356},
    {"iso88598e", 3357},
    {"csiso88598e", 3357},
    {"iso88599", 40},
    {"iso885991989", 40},
    {"isoir148", 40},
    {"latin5", 40},
    {"l5", 40},
    {"csisolatin5", 40},
    {"iso885910", 3311},
    {"iso8859101992", 3311},
    {"isoir157", 3311},
    {"latin6", 3311},
    {"l6", 3311},
    {"csisolatin6", 3311},
    // IBM code page 921 is ISO-8859-13, byte for byte.
    {"iso885913", 3306},
    {"csiso885913", 3306},
    {"latin7", 3306},
    {"l7", 3306},
    {"cswindows1258", 3310},
    {"ebcdiccpus", 64},
    {"ebcdiccpca", 64},
    {"ebcdiccpwt", 64},
    {"ebcdiccpnl", 64},
    {"csibm037", 64},
    {"tis620", 144},
    {"cstis620", 144},
    {"koi8r", 3308},
    {"cskoi8r", 3308},
    {"csviscii", 3314},
    {"csbig5", 26},
    {"shiftjis", 28},
    {"sjis", 28},
    {"mskanji", 28},
    {"csshiftjis", 28},
    {"eucjp", 3301},
    {"extendedunixcodepackedformatforjapanese", 3301},
    {"cseucpkdfmtjapanese", 3301},
    {"euctw", 3302},
    // The platform's simplified Chinese set is GBK, which holds GB2312.
    {"gb2312", 27},
    {"csgb2312", 27},
    {"gbk", 27},
    {"csgbk", 27},
    {"euccn", 3304},
    // Its Korean set is Unified Hangul (code page 949), which holds EUC-KR;
    // mail names it after KS C 5601.
    {"euckr", 3303},
    {"cseuckr", 3303},
    {"ksc56011987", 3303},
    {"ksc56011989", 3303},
    {"ksc5601", 3303},
    {"csksc56011987", 3303},
    {"korean", 3303},
    {"isoir149", 3303},
    {"uhc", 3303},
    {"iso2022jp", 3276},
    {"csiso2022jp", 3276},
};

// Code pages written as cp856, windows-1258, ibm-037, ms936 or the bare
// number (1250 to 1252 are found by their digits before).
constexpr struct {
    unsigned number;
    WORD csid;
} kCodePages[] = {
    {37, 64}, {367, 31}, {819, 32}, {856, 3072}, {921, 3306}, {922, 3307}, {936, 27}, {949, 3303}, {1258, 3310},
};
constexpr const char* kCodePagePrefixes[] = {"windows", "win", "cp", "ibm", "ms", ""};

template <size_t N>
const CharsetName* FindWhole(const CharsetName (&table)[N], const char* name) {
    for (const CharsetName& row : table)
        if (strcasecmp(name, row.name) == 0) return &row;
    return nullptr;
}

// Longer than any name of a set.
constexpr size_t kKeyMax = 48;

// The name in lower case without '-', '_', '.' and ':', which names write
// in any mix (ISO_8859-2:1987, iso8859_2); false when it is too long.
bool Key(const char* name, char (&key)[kKeyMax + 1]) {
    size_t n = 0;
    for (; *name; ++name) {
        const char c = *name;
        if (c == '-' || c == '_' || c == '.' || c == ':') continue;
        if (n == kKeyMax) return false;
        key[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key[n] = '\0';
    return n > 0;
}

WORD CodePage(const char* key) {
    for (const char* prefix : kCodePagePrefixes) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(key, prefix, length) != 0) continue;
        const char* digits = key + length;
        if (!*digits || std::strlen(digits) > 5) continue;
        unsigned number = 0;
        for (const char* d = digits; *d; ++d) {
            if (*d < '0' || *d > '9') return 0;
            number = number * 10 + static_cast<unsigned>(*d - '0');
        }
        for (const auto& page : kCodePages)
            if (page.number == number) return page.csid;
        return 0;
    }
    return 0;
}

WORD Alias(const char* name) {
    char key[kKeyMax + 1];
    if (!Key(name, key)) return 0;
    for (const CharsetName& row : kAliases)
        if (std::strcmp(key, row.name) == 0) return row.csid;
    return CodePage(key);
}

}  // namespace

extern "C" WORD CSIDFromString(const char* name, WORD defaultCsid) {
    if (!name || !*name) return defaultCsid;
    if (const CharsetName* row = FindWhole(kCommonNames, name)) return row->csid;
    if (std::strlen(name) > 3)
        for (const CharsetName& row : kCodePageDigits)
            if (std::strstr(name, row.name)) return row.csid;
    if (const CharsetName* row = FindWhole(kOtherNames, name)) return row->csid;
    if (const WORD csid = Alias(name)) return csid;
    // Names not yet registered when they came into use: x-sjis, x-euc-jp.
    if ((name[0] == 'x' || name[0] == 'X') && (name[1] == '-' || name[1] == '_'))
        if (const WORD csid = Alias(name + 2)) return csid;
    return defaultCsid;
}
