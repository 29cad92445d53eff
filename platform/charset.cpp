// Character-set table and conversions of the sets other than LMBCS.
#include "platform/charset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <vector>

#include "platform/lmbcs.h"
#include "platform/lmbcs_tables.h"

namespace charset {
namespace {

// Converts text between numbered character sets and Unicode code points, and answers letter, case
// and collation questions about single code points. Find picks a row of kSets, and the kind in
// that row decides whether the work is done by code here or by an iconv converter. ToUnicode
// decodes a whole buffer in one call, while Writer encodes one code point at a time and needs
// Finish after the last Put. The letter and case functions treat ASCII directly and look up the
// rest in one shared fold table.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Identifiers as the callers name them; iconv names as glibc knows them.
const Set kSets[] = {
    {256, Kind::Lmbcs, nullptr, 0, 0},
    {257, Kind::Lmbcs, nullptr, 0, 0},
    {258, Kind::Lmbcs, nullptr, 0, 0},
    {31, Kind::Ascii, nullptr, 0, 0},
    {32, Kind::Latin1, nullptr, 0, 0},
    {171, Kind::Utf8, nullptr, 0, 0},
    {160, Kind::Unicode, nullptr, 0, 0},
    {170, Kind::Stateful, "UTF-7", 0, 0},
    {33, Kind::SingleByte, "ISO-8859-2", 0, 0},
    {34, Kind::SingleByte, "ISO-8859-3", 0, 0},
    {35, Kind::SingleByte, "ISO-8859-4", 0, 0},
    {36, Kind::SingleByte, "ISO-8859-5", 0, 0},
    {37, Kind::SingleByte, "ISO-8859-6", 0, 0},
    {38, Kind::SingleByte, "ISO-8859-7", 0, 0},
    {39, Kind::SingleByte, "ISO-8859-8", 0, 0},
    {40, Kind::SingleByte, "ISO-8859-9", 0, 0},
    {3311, Kind::SingleByte, "ISO-8859-10", 0, 0},
    {3356, Kind::SingleByte, "ISO-8859-8", 0, 0},
    {3357, Kind::SingleByte, "ISO-8859-8", 0, 0},
    {80, Kind::SingleByte, "CP1250", 0, 0},
    {81, Kind::SingleByte, "CP1251", 0, 0},
    {82, Kind::SingleByte, "CP1252", 0, 0},
    {3310, Kind::SingleByte, "CP1258", 0, 0},
    {64, Kind::SingleByte, "IBM037", 0, 0},
    {144, Kind::SingleByte, "TIS-620", 0, 0},
    {3072, Kind::SingleByte, "IBM856", 0, 0},
    {3306, Kind::SingleByte, "IBM921", 0, 0},
    {3307, Kind::SingleByte, "IBM922", 0, 0},
    {3308, Kind::SingleByte, "KOI8-R", 0, 0},
    {3314, Kind::SingleByte, "VISCII", 0, 0},
    {3315, Kind::SingleByte, "VISCII", 0, 0},
    {26, Kind::DoubleByte, "BIG5", 0xA1, 0xFE},
    {28, Kind::DoubleByte, "SJIS", 0x81, 0xFC},
    {3277, Kind::DoubleByte, "SJIS", 0x81, 0xFC},
    // GBK and Unified Hangul: the sets of the LMBCS groups, which hold
    // EUC-CN and EUC-KR.
    {27, Kind::DoubleByte, "GBK", 0x81, 0xFE},
    {3304, Kind::DoubleByte, "EUC-CN", 0xA1, 0xFE},
    {3303, Kind::DoubleByte, "UHC", 0x81, 0xFE},
    {23, Kind::EucJapan, "EUC-JP", 0, 0},
    {3301, Kind::EucJapan, "EUC-JP", 0, 0},
    {25, Kind::EucTaiwan, "EUC-TW", 0, 0},
    {3302, Kind::EucTaiwan, "EUC-TW", 0, 0},
    {3276, Kind::Stateful, "ISO-2022-JP", 0, 0},
};

// Letters of scripts without case, as ranges of code points.
const uint32_t kLetterRanges[][2] = {
    {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x05D0, 0x05EA}, {0x0620, 0x064A},
    {0x0671, 0x06D3}, {0x0E01, 0x0E30}, {0x0E40, 0x0E46}, {0x3041, 0x3096}, {0x30A1, 0x30FA},
    {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
};

// Binary search, so kFoldTable has to stay in ascending order of code. An entry out of order would
// make some letters lose their case and accent without any error.
const lmbcs_tables::FoldEntry* FindFold(uint32_t code) {
    using lmbcs_tables::kFoldTable;
    const lmbcs_tables::FoldEntry* end = kFoldTable + lmbcs_tables::kFoldTableSize;
    const lmbcs_tables::FoldEntry* it = std::lower_bound(
        kFoldTable, end, code, [](const lmbcs_tables::FoldEntry& e, uint32_t c) { return e.code < c; });
    // lower_bound stops at the first entry not below code, which is a neighbour or the end when
    // code has no entry, so both tests are needed.
    return it != end && it->code == code ? it : nullptr;
}

// Lower case to upper case, from the fold table.
std::vector<std::pair<uint16_t, uint16_t>> BuildUpperMap() {
    std::vector<std::pair<uint16_t, uint16_t>> map;
    for (size_t i = 0; i < lmbcs_tables::kFoldTableSize; ++i) {
        const lmbcs_tables::FoldEntry& e = lmbcs_tables::kFoldTable[i];
        // Entries that are their own lower case carry no upper-case form and would only map a
        // letter to itself.
        if (e.lower != e.code) map.emplace_back(e.lower, e.code);
    }
    // ToUpper searches by the lower-case code, so the pairs are put in that order. When several
    // codes share one lower case, the stable sort keeps them in table order and ToUpper gets the
    // first.
    std::stable_sort(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return map;
}

// A result of 1 stands for ASCII and also for bytes that cannot lead: continuation bytes, 0xC0 and
// 0xC1, which could only start overlong forms, and 0xF5 upwards, which would pass 0x10FFFF.
// DecodeUtf8 tells the two apart by testing lead < 0x80.
size_t Utf8Length(BYTE lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 1;
}

// Bytes present of a character that wants the given length.
size_t Present(const BYTE* text, size_t available, size_t wanted) {
    // Starts at 1 even if the first byte is NUL, so a caller stepping by this length moves on.
    // Trail bytes are tested for NUL only, not for being valid in the set.
    size_t length = 1;
    while (length < wanted && length < available && text[length] != 0) ++length;
    return length;
}

void DecodeUtf8(const BYTE* text, size_t length, std::u32string& out) {
    size_t i = 0;
    while (i < length) {
        BYTE lead = text[i];
        size_t wanted = Utf8Length(lead);
        if (wanted == 1) {
            out.push_back(lead < 0x80 ? lead : lmbcs::kReplacement);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead. For E2 82 AC, wanted is 3 and the mask is 0x0F, so
        // code goes 0x2, 0x82, 0x20AC.
        uint32_t code = lead & (0xFF >> (wanted + 1));
        size_t n = 1;
        for (; n < wanted && i + n < length && (text[i + n] & 0xC0) == 0x80; ++n) code = (code << 6) | (text[i + n] & 0x3F);
        // Two-byte forms need no test because Utf8Length already refuses the leads 0xC0 and 0xC1.
        // E0 80 80 comes out as 0 here, below 0x800, and is rejected.
        bool overlong = (wanted == 3 && code < 0x800) || (wanted == 4 && code < 0x10000);
        if (n < wanted || overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            out.push_back(lmbcs::kReplacement);
        else
            out.push_back(code);
        // Steps over the accepted bytes alone, so the byte that broke a sequence is read again as
        // a lead: E2 41 gives one replacement and then 'A'.
        i += n;
    }
}

void DecodeUtf16le(const BYTE* text, size_t length, std::u32string& out) {
    size_t i = 0;
    while (i + 1 < length) {
        uint32_t unit = text[i] | (text[i + 1] << 8);
        i += 2;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
            uint32_t low = text[i] | (text[i + 1] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half gives ten bits. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200,
                // which is 0x1F600.
                out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner costs only its own two bytes; the unit after it is
        // decoded on its own in the next round.
        out.push_back(unit >= 0xD800 && unit < 0xE000 ? lmbcs::kReplacement : unit);
    }
    if (i < length) out.push_back(lmbcs::kReplacement);
}

// Returns false only when the converter does not open. Malformed input still returns true and
// shows up as replacements in out.
bool DecodeIconv(const char* name, const BYTE* text, size_t length, std::u32string& out) {
    // The byte order is part of the name, so iconv writes no byte order mark that would end up in
    // out as a character.
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == kNoConverter) return false;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
    size_t in_left = length;
    unsigned char buffer[1024];
    while (in_left > 0) {
        char* out_ptr = reinterpret_cast<char*>(buffer);
        size_t out_left = sizeof(buffer);
        size_t result = iconv(cd, &in, &in_left, &out_ptr, &out_left);
        // errno is saved at once, before push_back can allocate and change it.
        int error = result == static_cast<size_t>(-1) ? errno : 0;
        // What was converted before an error is taken over first, so a replacement lands after the
        // characters that precede the bad byte.
        for (size_t k = 0; k + 4 <= sizeof(buffer) - out_left; k += 4)
            out.push_back(buffer[k] | (buffer[k + 1] << 8) | (buffer[k + 2] << 16) |
                          (static_cast<uint32_t>(buffer[k + 3]) << 24));
        // iconv stops with in at the offending byte. Skipping that one byte makes the loop
        // advance, and decoding resumes right behind it.
        if (error == EILSEQ) {
            out.push_back(lmbcs::kReplacement);
            ++in;
            --in_left;
        } else if (error == EINVAL) {
            // The input ends inside a character; the whole tail becomes one replacement, as no
            // more bytes will come.
            out.push_back(lmbcs::kReplacement);
            break;
        } else if (error != 0 && error != E2BIG) {
            // E2BIG is let through because it only means the buffer is full: the next round goes
            // on with an empty one.
            break;
        }
    }
    iconv_close(cd);
    return true;
}

// One open converter of each set that has been asked for, kept to the end.
class KeptConverters {
public:
    ~KeptConverters() {
        for (auto& entry : kept_) iconv_close(entry.second);
    }
    // Rows may share a name, as the three ISO-8859-8 rows do, so names are compared and one
    // converter serves them all. The lock covers both search and opening, which keeps two threads
    // from opening the same set twice. A failed open is not remembered and is tried again next
    // time.
    bool Keep(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : kept_)
            if (std::strcmp(entry.first, name) == 0) return true;
        iconv_t cd = iconv_open("UTF-32LE", name);
        if (cd == kNoConverter) return false;
        kept_.emplace_back(name, cd);
        return true;
    }

private:
    std::mutex mutex_;
    // Holds the name pointers themselves, so names must outlive this object, as the literals in
    // kSets do. No text is converted with these converters: an iconv_t carries state, so
    // DecodeIconv and Writer open their own.
    std::vector<std::pair<const char*, iconv_t>> kept_;
};

}  // namespace

bool Available(const Set& set) {
    static KeptConverters kept;
    return set.iconv_name == nullptr || kept.Keep(set.iconv_name);
}

// The result points into the static table and stays valid for the process, which Writer relies on
// when it keeps a reference.
const Set* Find(WORD csid) {
    for (const Set& set : kSets)
        if (set.csid == csid) return &set;
    return nullptr;
}

size_t CharLength(const Set& set, const BYTE* text, size_t available) {
    BYTE lead = text[0];
    switch (set.kind) {
        case Kind::Lmbcs: return lmbcs::CharLength(text, available);
        case Kind::Utf8: return Present(text, available, Utf8Length(lead));
        // Counts 16-bit units, so a surrogate pair measures as two characters of two bytes. A
        // single leftover byte has length 1.
        case Kind::Unicode: return available >= 2 ? 2 : available;
        case Kind::DoubleByte:
            return Present(text, available, lead >= set.lead_low && lead <= set.lead_high ? 2 : 1);
        case Kind::EucJapan:
            return Present(text, available, lead == 0x8F ? 3 : (lead == 0x8E || lead >= 0xA1) && lead != 0xFF ? 2 : 1);
        case Kind::EucTaiwan:
            return Present(text, available, lead == 0x8E ? 4 : lead >= 0xA1 && lead != 0xFF ? 2 : 1);
        default: return 1;
    }
}

// Appends to out without clearing it, so a caller can gather several pieces in one string.
bool ToUnicode(const Set& set, const BYTE* text, size_t length, std::u32string& out) {
    switch (set.kind) {
        case Kind::Lmbcs: {
            lmbcs::Reader reader(text, length);
            while (!reader.AtEnd()) out.push_back(reader.Next().code);
            return true;
        }
        case Kind::Ascii:
            for (size_t i = 0; i < length; ++i) out.push_back(text[i] < 0x80 ? text[i] : lmbcs::kReplacement);
            return true;
        case Kind::Latin1:
            // ISO-8859-1 bytes equal the first 256 code points, so no byte needs a replacement.
            for (size_t i = 0; i < length; ++i) out.push_back(text[i]);
            return true;
        case Kind::Utf8: DecodeUtf8(text, length, out); return true;
        case Kind::Unicode: DecodeUtf16le(text, length, out); return true;
        default: return DecodeIconv(set.iconv_name, text, length, out);
    }
}

// Keeps a reference to set, which must outlive the writer. A converter that does not open is not
// reported here; Ready tells, and without it Put writes '?' for each code point.
Writer::Writer(const Set& set) : set_(set), converter_(nullptr) {
    if (set.iconv_name != nullptr) {
        iconv_t cd = iconv_open(set.iconv_name, "UTF-32LE");
        if (cd != kNoConverter) converter_ = cd;
    }
}

// Closing writes nothing, so the bytes that end a shifted state are lost unless Finish was called
// before.
Writer::~Writer() {
    if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool Writer::Ready() const { return set_.iconv_name == nullptr || converter_ != nullptr; }

void Writer::Put(uint32_t code, std::string& out) {
    switch (set_.kind) {
        case Kind::Lmbcs: lmbcs::Encode(code, out); return;
        case Kind::Ascii: out.push_back(static_cast<char>(code < 0x80 ? code : '?')); return;
        case Kind::Latin1: out.push_back(static_cast<char>(code < 0x100 ? code : '?')); return;
        case Kind::Utf8:
            if (code < 0x80) {
                out.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
                // For 0xE9 the upper bits are 3 and the lower six 0x29, giving C3 A9.
                out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (code >> 18)));
                out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
            return;
        case Kind::Unicode:
            if (code > 0xFFFF) {
                uint32_t v = code - 0x10000;
                // Each half is below 0x10000, so the call goes one level deep. For 0x1F600, v is
                // 0xF600 and the halves are D83D and DE00, written as 3D D8 00 DE.
                Put(0xD800 + (v >> 10), out);
                code = 0xDC00 + (v & 0x3FF);
            }
            out.push_back(static_cast<char>(code & 0xFF));
            out.push_back(static_cast<char>(code >> 8));
            return;
        default: break;
    }
    if (converter_ == nullptr) {
        out.push_back('?');
        return;
    }
    // The substitute goes through the converter too, so it comes out in the set's own bytes and
    // shift state: in IBM037 '?' is 0x6F, not 0x3F.
    for (uint32_t attempt : {code, static_cast<uint32_t>('?')}) {
        // Shifts put the low byte first, as UTF-32LE wants, whatever the byte order of the
        // machine.
        unsigned char in[4] = {static_cast<unsigned char>(attempt), static_cast<unsigned char>(attempt >> 8),
                               static_cast<unsigned char>(attempt >> 16), static_cast<unsigned char>(attempt >> 24)};
        char* in_ptr = reinterpret_cast<char*>(in);
        size_t in_left = sizeof(in);
        char buffer[16];
        char* out_ptr = buffer;
        size_t out_left = sizeof(buffer);
        if (iconv(static_cast<iconv_t>(converter_), &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) {
            out.append(buffer, sizeof(buffer) - out_left);
            return;
        }
    }
    out.push_back('?');
}

// With no input, iconv writes the sequence back to the initial state and resets the converter, so
// the writer can then start another text. For ISO-2022-JP after Japanese characters this is the
// escape to ASCII.
void Writer::Finish(std::string& out) {
    if (converter_ == nullptr) return;
    char buffer[16];
    char* out_ptr = buffer;
    size_t out_left = sizeof(buffer);
    if (iconv(static_cast<iconv_t>(converter_), nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1))
        out.append(buffer, sizeof(buffer) - out_left);
}

bool IsLetter(uint32_t code) {
    // Setting bit 0x20 folds capitals onto small letters without letting neighbours in: '@'
    // becomes 0x60, just below 'a', and '[' becomes 0x7B, just above 'z'.
    if ((code | 0x20) >= 'a' && (code | 0x20) <= 'z') return true;
    if (code < 0x80) return false;
    // Having an entry in the fold table is enough to count as a letter, so adding a code there
    // changes this test as well.
    if (FindFold(code) != nullptr) return true;
    for (const auto& range : kLetterRanges)
        if (code >= range[0] && code <= range[1]) return true;
    return false;
}

uint32_t ToLower(uint32_t code) {
    if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 0x20 : code;
    const lmbcs_tables::FoldEntry* e = FindFold(code);
    return e != nullptr ? e->lower : code;
}

uint32_t ToUpper(uint32_t code) {
    if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 0x20 : code;
    // Built on the first call with a code outside ASCII and then shared; C++ runs this
    // initialisation once even when threads race for it.
    static const std::vector<std::pair<uint16_t, uint16_t>> map = BuildUpperMap();
    auto it = std::lower_bound(map.begin(), map.end(), code,
                               [](const std::pair<uint16_t, uint16_t>& e, uint32_t c) { return e.first < c; });
    return it != map.end() && it->first == code ? it->second : code;
}

// Works with AccentOf as a pair: a code without a fold entry is its own base with accent 0, and
// ASCII capitals share the base of their small letters.
uint32_t BaseOf(uint32_t code) {
    if (code < 0x80) return ToLower(code);
    const lmbcs_tables::FoldEntry* e = FindFold(code);
    return e != nullptr ? e->base : code;
}

uint32_t AccentOf(uint32_t code) {
    if (code < 0x80) return 0;
    const lmbcs_tables::FoldEntry* e = FindFold(code);
    return e != nullptr ? e->accent : 0;
}

}  // namespace charset
