/*
 * Finds the HTML entity name of an LMBCS character by translating the text to one Unicode code and
 * looking for a row of a constant table with that code. A second array, sorted by code during
 * compilation, lets a binary search find the row while the table keeps its own order. With a
 * loaded character set the table is walked row by row instead, comparing bytes first and decoded
 * codes second. Both paths share the decoder and the rule on which rows may be named. The only
 * state made at run time is the Unicode set, loaded at the first decoding and kept.
 */
#include "core/entities.h"

#include <cstring>

namespace {

// LMBCS column: the platform's NLS_translate of each row's character.
constexpr html_entity kEntities[] = {
    {"nbsp", 32, 0, {}},
    {"iexcl", 161, 1, {0xAD}},
    {"cent", 162, 1, {0xBD}},
    {"pound", 163, 1, {0x9C}},
    {"curren", 164, 1, {0xCF}},
    {"yen", 165, 1, {0xBE}},
    {"brvbar", 166, 1, {0xDD}},
    {"sect", 167, 1, {0xF5}},
    {"uml", 168, 1, {0xF9}},
    {"copy", 169, 1, {0xB8}},
    {"ordf", 170, 1, {0xA6}},
    {"laquo", 171, 1, {0xAE}},
    {"not", 172, 1, {0xAA}},
    {"shy", 173, 1, {0xF0}},
    {"reg", 174, 1, {0xA9}},
    {"macr", 175, 1, {0xEE}},
    {"deg", 176, 1, {0xF8}},
    {"plusmn", 177, 1, {0xF1}},
    {"sup2", 178, 1, {0xFD}},
    {"sup3", 179, 1, {0xFC}},
    {"acute", 180, 1, {0xEF}},
    {"micro", 181, 1, {0xE6}},
    {"para", 182, 1, {0xF4}},
    {"middot", 183, 1, {0xFA}},
    {"cedil", 184, 1, {0xF7}},
    {"sup1", 185, 1, {0xFB}},
    {"ordm", 186, 1, {0xA7}},
    {"raquo", 187, 1, {0xAF}},
    {"frac14", 188, 1, {0xAC}},
    {"frac12", 189, 1, {0xAB}},
    {"frac34", 190, 1, {0xF3}},
    {"iquest", 191, 1, {0xA8}},
    {"Agrave", 192, 1, {0xB7}},
    {"Aacute", 193, 1, {0xB5}},
    {"Acirc", 194, 1, {0xB6}},
    {"Atilde", 195, 1, {0xC7}},
    {"Auml", 196, 1, {0x8E}},
    {"Aring", 197, 1, {0x8F}},
    {"AElig", 198, 1, {0x92}},
    {"Ccedil", 199, 1, {0x80}},
    {"Egrave", 200, 1, {0xD4}},
    {"Eacute", 201, 1, {0x90}},
    {"Ecirc", 202, 1, {0xD2}},
    {"Euml", 203, 1, {0xD3}},
    {"Igrave", 204, 1, {0xDE}},
    {"Iacute", 205, 1, {0xD6}},
    {"Icirc", 206, 1, {0xD7}},
    {"Iuml", 207, 1, {0xD8}},
    {"ETH", 208, 1, {0xD1}},
    {"Ntilde", 209, 1, {0xA5}},
    {"Ograve", 210, 1, {0xE3}},
    {"Oacute", 211, 1, {0xE0}},
    {"Ocirc", 212, 1, {0xE2}},
    {"Otilde", 213, 1, {0xE5}},
    {"Ouml", 214, 1, {0x99}},
    {"times", 215, 1, {0x9E}},
    {"Oslash", 216, 1, {0x9D}},
    {"Ugrave", 217, 1, {0xEB}},
    {"Uacute", 218, 1, {0xE9}},
    {"Ucirc", 219, 1, {0xEA}},
    {"Uuml", 220, 1, {0x9A}},
    {"Yacute", 221, 1, {0xED}},
    {"THORN", 222, 1, {0xE8}},
    {"szlig", 223, 1, {0xE1}},
    {"agrave", 224, 1, {0x85}},
    {"aacute", 225, 1, {0xA0}},
    {"acirc", 226, 1, {0x83}},
    {"atilde", 227, 1, {0xC6}},
    {"auml", 228, 1, {0x84}},
    {"aring", 229, 1, {0x86}},
    {"aelig", 230, 1, {0x91}},
    {"ccedil", 231, 1, {0x87}},
    {"egrave", 232, 1, {0x8A}},
    {"eacute", 233, 1, {0x82}},
    {"ecirc", 234, 1, {0x88}},
    {"euml", 235, 1, {0x89}},
    {"igrave", 236, 1, {0x8D}},
    {"iacute", 237, 1, {0xA1}},
    {"icirc", 238, 1, {0x8C}},
    {"iuml", 239, 1, {0x8B}},
    {"eth", 240, 1, {0xD0}},
    {"ntilde", 241, 1, {0xA4}},
    {"ograve", 242, 1, {0x95}},
    {"oacute", 243, 1, {0xA2}},
    {"ocirc", 244, 1, {0x93}},
    {"otilde", 245, 1, {0xE4}},
    {"ouml", 246, 1, {0x94}},
    {"divide", 247, 1, {0xF6}},
    {"oslash", 248, 1, {0x9B}},
    {"ugrave", 249, 1, {0x97}},
    {"uacute", 250, 1, {0xA3}},
    {"ucirc", 251, 1, {0x96}},
    {"uuml", 252, 1, {0x81}},
    {"yacute", 253, 1, {0xEC}},
    {"thorn", 254, 1, {0xE7}},
    {"yuml", 255, 1, {0x98}},
    {"fnof", 402, 1, {0x9F}},
    {"Alpha", 913, 2, {0x02, 0xA4}},
    {"Beta", 914, 2, {0x02, 0xA5}},
    {"Gamma", 915, 2, {0x02, 0xA6}},
    {"Delta", 916, 2, {0x02, 0xA7}},
    {"Epsilon", 917, 2, {0x02, 0xA8}},
    {"Zeta", 918, 2, {0x02, 0xA9}},
    {"Eta", 919, 2, {0x02, 0xAA}},
    {"Theta", 920, 2, {0x02, 0xAC}},
    {"Iota", 921, 2, {0x02, 0xAD}},
    {"Kappa", 922, 2, {0x02, 0xB5}},
    {"Lambda", 923, 2, {0x02, 0xB6}},
    {"Mu", 924, 2, {0x02, 0xB7}},
    {"Nu", 925, 2, {0x02, 0xB8}},
    {"Xi", 926, 2, {0x02, 0xBD}},
    {"Omicron", 927, 2, {0x02, 0xBE}},
    {"Pi", 928, 2, {0x02, 0xC6}},
    {"Rho", 929, 2, {0x02, 0xC7}},
    {"Sigma", 931, 2, {0x02, 0xCF}},
    {"Tau", 932, 2, {0x02, 0xD0}},
    {"Upsilon", 933, 2, {0x02, 0xD1}},
    {"Phi", 934, 2, {0x02, 0xD2}},
    {"Chi", 935, 2, {0x02, 0xD3}},
    {"Psi", 936, 2, {0x02, 0xD4}},
    {"Omega", 937, 2, {0x02, 0xD5}},
    {"alpha", 945, 2, {0x02, 0xD6}},
    {"beta", 946, 2, {0x02, 0xD7}},
    {"gamma", 947, 2, {0x02, 0xD8}},
    {"delta", 948, 2, {0x02, 0xDD}},
    {"epsilon", 949, 2, {0x02, 0xDE}},
    {"zeta", 950, 2, {0x02, 0xE0}},
    {"eta", 951, 2, {0x02, 0xE1}},
    {"theta", 952, 2, {0x02, 0xE2}},
    {"iota", 953, 2, {0x02, 0xE3}},
    {"kappa", 954, 2, {0x02, 0xE4}},
    {"lambda", 955, 2, {0x02, 0xE5}},
    {"mu", 956, 2, {0x02, 0xE6}},
    {"nu", 957, 2, {0x02, 0xE7}},
    {"xi", 958, 2, {0x02, 0xE8}},
    {"omicron", 959, 2, {0x02, 0xE9}},
    {"pi", 960, 2, {0x02, 0xEA}},
    {"rho", 961, 2, {0x02, 0xEB}},
    {"sigmaf", 962, 2, {0x02, 0xED}},
    {"sigma", 963, 2, {0x02, 0xEC}},
    {"tau", 964, 2, {0x02, 0xEE}},
    {"upsilon", 965, 2, {0x02, 0xF2}},
    {"phi", 966, 2, {0x02, 0x6D}},
    {"chi", 967, 2, {0x02, 0xF4}},
    {"psi", 968, 2, {0x02, 0xF6}},
    {"omega", 969, 2, {0x02, 0xFA}},
    {"thetasym", 977, 3, {0x14, 0x03, 0xD1}},
    {"upsih", 978, 3, {0x14, 0x03, 0xD2}},
    {"piv", 982, 3, {0x14, 0x03, 0xD6}},
    {"bull", 8226, 2, {0x01, 0x07}},
    {"hellip", 8230, 2, {0x01, 0x28}},
    {"prime", 8242, 2, {0x02, 0x69}},
    {"Prime", 8243, 2, {0x02, 0x6A}},
    {"oline", 8254, 2, {0x02, 0x09}},
    {"frasl", 8260, 2, {0x02, 0x78}},
    {"weierp", 8472, 3, {0x14, 0x21, 0x18}},
    {"image", 8465, 2, {0x02, 0x52}},
    {"real", 8476, 2, {0x02, 0x53}},
    {"trade", 8482, 2, {0x01, 0x76}},
    {"alefsym", 8501, 2, {0x02, 0x51}},
    {"larr", 8592, 2, {0x01, 0x1B}},
    {"uarr", 8593, 2, {0x01, 0x18}},
    {"rarr", 8594, 2, {0x01, 0x1A}},
    {"darr", 8595, 2, {0x01, 0x19}},
    {"harr", 8596, 2, {0x01, 0x1D}},
    {"crarr", 8629, 3, {0x14, 0x21, 0xB5}},
    {"lArr", 8656, 2, {0x02, 0x1B}},
    {"uArr", 8657, 2, {0x02, 0x18}},
    {"rArr", 8658, 2, {0x02, 0x1A}},
    {"dArr", 8659, 2, {0x02, 0x19}},
    {"hArr", 8660, 2, {0x02, 0x1D}},
    {"forall", 8704, 2, {0x02, 0x66}},
    {"part", 8706, 2, {0x02, 0x50}},
    {"exist", 8707, 2, {0x02, 0x67}},
    {"empty", 8709, 2, {0x02, 0x7D}},
    {"nabla", 8711, 2, {0x02, 0x41}},
    {"isin", 8712, 2, {0x02, 0x5C}},
    {"notin", 8713, 2, {0x02, 0x5D}},
    {"ni", 8715, 2, {0x02, 0x5B}},
    {"prod", 8719, 3, {0x14, 0x22, 0x0F}},
    {"sum", 8721, 3, {0x14, 0x22, 0x11}},
    {"minus", 8722, 3, {0x14, 0x22, 0x12}},
    {"lowast", 8727, 3, {0x14, 0x22, 0x17}},
    {"radic", 8730, 2, {0x02, 0x7B}},
    {"prop", 8733, 2, {0x02, 0x6C}},
    {"infin", 8734, 2, {0x02, 0x6B}},
    {"ang", 8736, 2, {0x02, 0x40}},
    {"and", 8743, 3, {0x14, 0x22, 0x27}},
    {"or", 8744, 3, {0x14, 0x22, 0x28}},
    {"cap", 8745, 2, {0x02, 0x6F}},
    {"cup", 8746, 2, {0x02, 0x6E}},
    {"int", 8747, 2, {0x02, 0x65}},
    {"there4", 8756, 3, {0x14, 0x22, 0x34}},
    {"sim", 8764, 3, {0x14, 0x22, 0x3C}},
    {"cong", 8773, 2, {0x02, 0x71}},
    {"asymp", 8776, 2, {0x02, 0x77}},
    {"ne", 8800, 2, {0x02, 0x76}},
    {"equiv", 8801, 2, {0x02, 0x70}},
    {"le", 8804, 2, {0x02, 0x73}},
    {"ge", 8805, 2, {0x02, 0x72}},
    {"sub", 8834, 2, {0x02, 0x7E}},
    {"sup", 8835, 2, {0x02, 0x7F}},
    {"nsub", 8836, 3, {0x14, 0x22, 0x84}},
    {"sube", 8838, 2, {0x02, 0x5E}},
    {"supe", 8839, 2, {0x02, 0x5F}},
    {"oplus", 8853, 2, {0x02, 0x61}},
    {"otimes", 8855, 2, {0x02, 0x60}},
    {"perp", 8869, 3, {0x14, 0x22, 0xA5}},
    {"sdot", 8901, 3, {0x14, 0x22, 0xC5}},
    {"lceil", 8968, 3, {0x14, 0x23, 0x08}},
    {"rceil", 8969, 3, {0x14, 0x23, 0x09}},
    {"lfloor", 8970, 3, {0x14, 0x23, 0x0A}},
    {"rfloor", 8971, 3, {0x14, 0x23, 0x0B}},
    {"lang", 9001, 3, {0x14, 0x23, 0x29}},
    {"rang", 9002, 3, {0x14, 0x23, 0x2A}},
    {"loz", 9674, 2, {0x01, 0x4A}},
    {"spades", 9824, 2, {0x01, 0x06}},
    {"clubs", 9827, 2, {0x01, 0x05}},
    {"hearts", 9829, 2, {0x01, 0x03}},
    {"diams", 9830, 2, {0x01, 0x04}},
    {"quot", 34, 0, {}},
    {"amp", 38, 0, {}},
    {"lt", 60, 0, {}},
    {"gt", 62, 0, {}},
    {"OElig", 338, 2, {0x01, 0x40}},
    {"oelig", 339, 2, {0x01, 0x41}},
    {"Scaron", 352, 3, {0x14, 0x01, 0x60}},
    {"scaron", 353, 3, {0x14, 0x01, 0x61}},
    {"Yuml", 376, 2, {0x01, 0x42}},
    {"circ", 710, 3, {0x14, 0x02, 0xC6}},
    {"tilde", 732, 3, {0x14, 0x02, 0xDC}},
    {"ensp", 8194, 3, {0x14, 0x20, 0x02}},
    {"emsp", 8195, 3, {0x14, 0x20, 0x03}},
    {"thinsp", 8201, 3, {0x14, 0x20, 0x09}},
    {"zwnj", 8204, 3, {0x14, 0x20, 0x0C}},
    {"zwj", 8205, 3, {0x14, 0x20, 0x0D}},
    {"lrm", 8206, 3, {0x14, 0x20, 0x0E}},
    {"rlm", 8207, 3, {0x14, 0x20, 0x0F}},
    {"ndash", 8211, 2, {0x01, 0x29}},
    {"mdash", 8212, 2, {0x01, 0x2A}},
    {"lsquo", 8216, 2, {0x01, 0x2B}},
    {"rsquo", 8217, 2, {0x01, 0x2C}},
    {"sbquo", 8218, 2, {0x01, 0x37}},
    {"ldquo", 8220, 2, {0x01, 0x26}},
    {"rdquo", 8221, 2, {0x01, 0x38}},
    {"bdquo", 8222, 2, {0x01, 0x36}},
    {"dagger", 8224, 2, {0x01, 0x70}},
    {"Dagger", 8225, 2, {0x01, 0x71}},
    {"permil", 8240, 2, {0x02, 0x7A}},
    {"lsaquo", 8249, 2, {0x01, 0x2E}},
    {"rsaquo", 8250, 2, {0x01, 0x2F}},
    {"euro", 8364, 3, {0x14, 0x20, 0xAC}},
};

// Counted from the array, so a row added or dropped resizes the index and moves the loop bounds by
// itself; the check below then stops the build until its number is changed too.
constexpr DWORD kEntityCount = sizeof(kEntities) / sizeof(kEntities[0]);
static_assert(kEntityCount == 252, "HTML 4.01 has 252 entities");

// Row numbers run from 0 to 251, so this value is never one of them. Test for it before using a
// result as a subscript.
constexpr WORD kNone = 0xFFFF;
// The lookup of the table by code, made at compile time.
struct entity_index {
    // Maps a position in code order to a row of the table: position 0 holds row 0 (code 32), and
    // position 1 the row of "quot" (code 34), which stands far down the table.
    WORD by_code[kEntityCount] = {};
};

// Each row in turn is placed among those already sorted by moving the larger codes up one
// position. When "quot" (34) is reached, every code placed before it except 32 is larger, so all
// of those move and it lands at position 1; "amp" (38), "lt" (60) and "gt" (62) then follow at 2,
// 3 and 4.
constexpr entity_index BuildIndex() {
    entity_index index;
    // Insertion sort by code, stable, so the first row of a code comes first.
    for (DWORD row = 0; row < kEntityCount; ++row) {
        DWORD at = row;
        // The test of at comes first so that position -1 is never read. The comparison is strict:
        // with >= a later row of equal code would move ahead of the earlier one, and RowOfCode
        // would no longer find the first.
        while (at > 0 && kEntities[index.by_code[at - 1]].code > kEntities[row].code) {
            index.by_code[at] = index.by_code[at - 1];
            --at;
        }
        index.by_code[at] = static_cast<WORD>(row);
    }
    return index;
}

// Being constexpr, the index is complete before any code runs, so a lookup made from another
// static initializer already finds it filled. A subscript out of range in BuildIndex would be a
// compile error.
constexpr entity_index kIndex = BuildIndex();

// First row with the code, or kNone.
WORD RowOfCode(DWORD code) {
    // Narrows the half-open range [low, high) to the first position whose code is not below the
    // one sought. For 38, high falls through 126, 63, 31, 15 and 7 to 3; position 1 (34) then
    // raises low to 2, and position 2 (38) ends the search there.
    DWORD low = 0, high = kEntityCount;
    while (low < high) {
        DWORD middle = (low + high) / 2;
        if (kEntities[kIndex.by_code[middle]].code < code)
            low = middle + 1;
        else
            high = middle;
    }
    // low reaches kEntityCount when the code is above the largest in the table, 9830, so the bound
    // is tested before the subscript. A code in a gap stops at its next neighbour: 930 lands on
    // "Sigma" (931), fails the equality and gives kNone.
    return low < kEntityCount && kEntities[kIndex.by_code[low]].code == code ? kIndex.by_code[low] : kNone;
}

// Byte length of the first character of a row's column in the given set.
WORD ColumnBytes(const html_entity& e, NLS_PINFO info) {
    // A column that cannot be measured counts as 0 bytes. The scan refuses empty text, so that 0
    // never equals the length it compares with.
    WORD bytes = 0;
    if (NLS_string_bytes(e.lmbcs, 1, &bytes, info) != NOERROR) return 0;
    return bytes;
}

// The one BMP code point that the LMBCS text decodes to; false when it is
// not exactly one such character or cannot be decoded.
bool DecodeOneCharacter(const BYTE* text, WORD length, DWORD* code) {
    // Loaded once, on the first call, and shared by all later ones; nothing here unloads it. A
    // failed load is remembered as null and not tried again, so from then on every decoding
    // returns false.
    static const NLS_PINFO unicode = [] {
        NLS_PINFO info = nullptr;
        if (NLS_load_charset(NLS_CS_UNICODE, &info) != NOERROR) info = nullptr;
        return info;
    }();
    if (unicode == nullptr) return false;
    BYTE units[8];
    WORD size = sizeof(units);
    // size goes in as the room in units and comes back as the bytes written. Exactly two bytes are
    // one UTF-16 unit; two characters, or a surrogate pair with its four bytes, are refused. The
    // low byte comes first: 0xAC, 0x20 gives 0x20AC, the code of "euro". On failure *code keeps
    // its old value.
    if (NLS_translate(text, length, units, &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, unicode) != NOERROR ||
        size != 2)
        return false;
    *code = static_cast<DWORD>(units[0] | (units[1] << 8));
    return true;
}

// Whether the row's name is written for its character. HTML 4.01 reads
// "lang" and "rang" as U+2329 and U+232A, HTML5 as U+27E8 and U+27E9: a
// reader may take either, so those characters go as numbers.
bool WrittenByName(const html_entity& e) { return e.lmbcs_length != 0 && e.code != 0x2329 && e.code != 0x232A; }

// A name stands for exactly one character: a row answers only for the
// character its code is, whatever form of it the text holds. Collation
// would also take characters that merely sort alike (U+1EC5 with "ecirc").
const char* IndexedLookup(const BYTE* text, WORD length) {
    // The single byte 0x82, for example, decodes to 233, and the row with that code gives
    // "eacute".
    DWORD code = 0;
    if (!DecodeOneCharacter(text, length, &code)) return nullptr;
    const WORD row = RowOfCode(code);
    // Rows without a character of their own (nbsp's code is the blank's)
    // name nothing.
    return row != kNone && WrittenByName(kEntities[row]) ? kEntities[row].name : nullptr;
}

}  // namespace

const html_entity* EntityTable() { return kEntities; }

DWORD EntityTableSize() { return kEntityCount; }

// Goes by code alone and does not ask WrittenByName, unlike the two text lookups: 32 gives "nbsp"
// here, and 0x2329 gives "lang".
const char* EntityName(DWORD code) {
    WORD row = RowOfCode(code);
    return row == kNone ? nullptr : kEntities[row].name;
}

const char* lookupExtendedScan(NLS_PINFO info, const BYTE* text, WORD length) {
    // Empty text must stop here: a column measured as 0 bytes would equal its length, and
    // comparing no bytes counts as a match, so the first row that may be named would answer.
    if (text == nullptr || length == 0) return nullptr;
    DWORD code = 0;
    // The text is decoded once, ahead of the loop, and always as LMBCS: info only measures the
    // columns. When decoding fails, rows can still match by their bytes.
    const bool decoded = DecodeOneCharacter(text, length, &code);
    for (DWORD row = 0; row < kEntityCount; ++row) {
        const html_entity& e = kEntities[row];
        // Skipped before measuring, because a row without a character has no bytes in its column
        // to compare.
        if (!WrittenByName(e)) continue;
        const WORD bytes = ColumnBytes(e, info);
        // The lengths are compared first, so a column that merely begins with the same bytes is no
        // match and memcmp reads no further than the measured character.
        if (bytes == length && std::memcmp(e.lmbcs, text, length) == 0) return e.name;
        // Another form of the same character: both decode to one code.
        DWORD column = 0;
        if (decoded && DecodeOneCharacter(e.lmbcs, bytes, &column) && column == code) return e.name;
    }
    return nullptr;
}

const char* lookupExtended(NLS_PINFO info, const BYTE* text, WORD length) {
    // IndexedLookup does not check its arguments, so null or empty text has to be turned away
    // here.
    if (text == nullptr || length == 0) return nullptr;
    // The index knows the table's LMBCS lengths; a loaded set may measure
    // the column otherwise.
    if (info != nullptr) return lookupExtendedScan(info, text, length);
    return IndexedLookup(text, length);
}
