#include "mime/iconv_text.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <new>

#include "core/status.h"
#include "platform/status.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr size_t kNameMax = 64;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Registered names and aliases glibc spells otherwise or lacks, by their
// key (lower case, without '-', '_', '.' and ':'), and the name glibc
// reads them by.
constexpr struct {
    const char* key;
    const char* glibc;
} kAliases[] = {
    {"l9", "ISO-8859-15"},          {"csisolatin9", "ISO-8859-15"},   {"csiso885915", "ISO-8859-15"},
    {"iso8859151998", "ISO-8859-15"}, {"csiso885913", "ISO-8859-13"}, {"csiso885914", "ISO-8859-14"},
    {"csiso885916", "ISO-8859-16"}, {"cskoi8u", "KOI8-U"},            {"cswindows874", "CP874"},
    {"cswindows1250", "CP1250"},    {"cswindows1251", "CP1251"},      {"cswindows1252", "CP1252"},
    {"cswindows1253", "CP1253"},    {"cswindows1254", "CP1254"},      {"cswindows1255", "CP1255"},
    {"cswindows1256", "CP1256"},    {"cswindows1257", "CP1257"},      {"cswindows1258", "CP1258"},
    {"macroman", "MACINTOSH"},      {"csmacintosh", "MACINTOSH"},     {"macce", "MAC-CENTRALEUROPE"},
    {"maccentraleurope", "MAC-CENTRALEUROPE"}, {"macicelandic", "MAC-IS"},
};

// glibc's own names that name no set of mail.
constexpr const char* kNotSets[] = {"wchart", "internal", "char"};

// A name as mail writes one: letters, digits and the punctuation of
// registered names; never iconv's "//" suffixes or lists.
bool Plain(const std::string& name) {
    if (name.empty() || name.size() > kNameMax) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
        if (!ok) return false;
    }
    return true;
}

std::string Key(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ':') continue;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

// glibc's converters that hold a character back to see whether a
// combining one follows (Hebrew and Vietnamese code pages, JIS X 0213,
// HKSCS), by a part of their key: before a replacement their held
// character must come out. Resetting any other converter would lose a
// shift state (ISO-2022) that the following bytes are read in.
constexpr const char* kHoldingBack[] = {"1255", "1258", "tcvn", "jisx0213", "hkscs"};

bool HoldsBack(const std::string& name) {
    const std::string key = Key(name);
    for (const char* part : kHoldingBack)
        if (key.find(part) != std::string::npos) return true;
    return false;
}

// A converter from the set to UTF-8, or kNoConverter; whether it holds
// characters back into *holding.
iconv_t Open(const std::string& charset, bool* holding = nullptr) {
    if (!Plain(charset)) return kNoConverter;
    std::string name = charset;
    std::string key = Key(name);
    for (const char* internal : kNotSets)
        if (key == internal) return kNoConverter;
    // Names from before they were registered: x-mac-cyrillic.
    const bool prefixed = key.size() > 1 && key[0] == 'x' && (name[1] == '-' || name[1] == '_');
    for (int round = 0; round < 2; ++round) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != kNoConverter) {
            if (holding) *holding = HoldsBack(name);
            return cd;
        }
        for (const auto& alias : kAliases)
            if (key == alias.key) {
                if (holding) *holding = HoldsBack(alias.glibc);
                return iconv_open("UTF-8", alias.glibc);
            }
        if (!prefixed) break;
        name.erase(0, 2);
        key.erase(0, 1);
    }
    return kNoConverter;
}

}  // namespace

bool IconvReadsCharset(const std::string& charset) {
    iconv_t cd = Open(charset);
    if (cd == kNoConverter) return false;
    iconv_close(cd);
    return true;
}

STATUS IconvTextToUtf8(const std::string& charset, const unsigned char* bytes, size_t length, std::string* utf8) {
    bool holding = false;
    iconv_t cd = Open(charset, &holding);
    if (cd == kNoConverter) return ERR_NLS_UNKNOWN_CHARSET;
    const size_t start = utf8->size();
    const size_t most = length * kIconvTextGrowth;
    try {
        utf8->reserve(start + length + length / 2 + 8);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        size_t inLeft = length;
        char buffer[4096];
        // The input, then the flush of a stateful set's pending state.
        for (bool flushed = false; !flushed;) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const bool flushing = inLeft == 0;
            const size_t result = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                           : iconv(cd, &in, &inLeft, &out, &outLeft);
            const int error = result == static_cast<size_t>(-1) ? errno : 0;
            if (flushing && error) break;
            if (utf8->size() - start + static_cast<size_t>(out - buffer) > most) break;
            utf8->append(buffer, static_cast<size_t>(out - buffer));
            if (error == E2BIG) continue;
            if (error == EILSEQ || error == EINVAL) {
                // A byte the set does not hold, or a sequence cut at the end:
                // one replacement after the character held back, and on from
                // the next byte.
                if (holding) {
                    out = buffer;
                    outLeft = sizeof buffer;
                    iconv(cd, nullptr, nullptr, &out, &outLeft);
                    if (utf8->size() - start + static_cast<size_t>(out - buffer) > most) break;
                    utf8->append(buffer, static_cast<size_t>(out - buffer));
                }
                if (utf8->size() - start + 3 > most) break;
                utf8->append(kReplacement, 3);
                if (inLeft) {
                    ++in;
                    --inLeft;
                }
                continue;
            }
            if (error) break;
            flushed = flushing;
        }
    } catch (const std::bad_alloc&) {
        iconv_close(cd);
        return STATUS_OUT_OF_MEMORY;
    }
    iconv_close(cd);
    return NOERROR;
}
