// The NLS calls of the stand-in: loading sets, translation, measuring,
// character classes, collation and OSTranslate.
#include "platform/nls.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/charset.h"
#include "platform/lmbcs.h"
#include "platform/status.h"

struct NLS_INFO {
    const charset::Set* set;
};

namespace {

const size_t kWordLimit = 0xFFFF;
// Bytes of the longest character of any set (EUC-TW, UTF-8).
const size_t kLongestCharacter = 4;

const charset::Set& SetOf(NLS_PINFO info) {
    static const charset::Set* lmbcs_set = charset::Find(NLS_CS_LMBCS);
    return info != nullptr ? *info->set : *lmbcs_set;
}

// Appends one converted character when it fits in the room left.
bool AppendWhole(std::string& out, const std::string& piece, size_t room) {
    if (out.size() + piece.size() > room) return false;
    out += piece;
    return true;
}

// Appends the LMBCS form of the code points while whole characters fit;
// false when one did not.
bool AppendLmbcs(std::string& out, const std::u32string& codes, size_t room) {
    std::string piece;
    for (uint32_t code : codes) {
        piece.clear();
        lmbcs::Encode(code, piece);
        if (!AppendWhole(out, piece, room)) return false;
    }
    return true;
}

// Appends LMBCS text written in the writer's set while whole characters
// fit; false when one did not.
// asciiAsIs: the target writes printable ASCII as the same bytes and keeps
// no shift state, so such runs are copied without decoding.
bool AppendFromLmbcs(std::string& out, charset::Writer& writer, const BYTE* text, size_t length, size_t room,
                     bool asciiAsIs = false) {
    std::string piece;
    lmbcs::Reader reader(text, length);
    while (!reader.AtEnd()) {
        if (asciiAsIs) {
            const size_t start = reader.Position();
            size_t end = start;
            while (end < length && text[end] >= 0x20 && text[end] < 0x80) ++end;
            if (end > start) {
                const size_t fits = out.size() + (end - start) > room ? room - std::min(room, out.size()) : end - start;
                out.append(reinterpret_cast<const char*>(text + start), fits);
                if (fits < end - start) return false;
                reader = lmbcs::Reader(text + end, length - end);
                text += end;
                length -= end;
                continue;
            }
        }
        piece.clear();
        writer.Put(reader.Next().code, piece);
        if (!AppendWhole(out, piece, room)) return false;
    }
    return true;
}

// Sets in which every byte below 0x80 is that character on its own, never
// part of a longer one.
bool AsciiStandsAlone(const charset::Set& set) {
    return set.kind == charset::Kind::Ascii || set.kind == charset::Kind::Latin1 || set.kind == charset::Kind::Utf8;
}

// Bytes whose LMBCS form is the same single byte.
bool SameInLmbcs(BYTE byte) {
    return (byte >= 0x20 && byte < 0x80) || byte == 0 || byte == '\t' || byte == '\n' || byte == '\r';
}

// To LMBCS from a set where ASCII stands alone: runs of bytes that LMBCS
// writes the same are copied, only the stretches between them are decoded.
bool AppendLmbcsByRuns(std::string& out, const charset::Set& set, const BYTE* text, size_t length, size_t room) {
    std::u32string codes;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && SameInLmbcs(text[end])) ++end;
        if (end > at) {
            const size_t fits = std::min(end - at, room - std::min(room, out.size()));
            out.append(reinterpret_cast<const char*>(text + at), fits);
            if (fits < end - at) return false;
            at = end;
            continue;
        }
        while (end < length && !SameInLmbcs(text[end])) ++end;
        codes.clear();
        charset::ToUnicode(set, text + at, end - at, codes);
        if (!AppendLmbcs(out, codes, room)) return false;
        at = end;
    }
    return true;
}

bool IsNulCharacter(const charset::Set& set, const BYTE* text, size_t length) {
    if (set.kind == charset::Kind::Unicode) return length == 2 && text[0] == 0 && text[1] == 0;
    return text[0] == 0;
}

// Whether a lead byte begins a longer character: measured against trail
// bytes that every set accepts.
bool BeginsLongerCharacter(const charset::Set& set, BYTE byte) {
    const BYTE probe[4] = {byte, 0xA1, 0xA1, 0xA1};
    return charset::CharLength(set, probe, sizeof(probe)) > 1;
}

// Collation weight of a character at one level.
uint32_t Weight(uint32_t code, int level) {
    switch (level) {
        case 0: return charset::BaseOf(code);
        case 1: return charset::AccentOf(code);
        default: return charset::ToLower(code) != code ? 1 : 0;
    }
}

int CompareLevel(const BYTE* a, size_t a_length, const BYTE* b, size_t b_length, int level) {
    lmbcs::Reader ra(a, a_length), rb(b, b_length);
    while (!ra.AtEnd() && !rb.AtEnd()) {
        uint32_t wa = Weight(ra.Next().code, level), wb = Weight(rb.Next().code, level);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (ra.AtEnd() && rb.AtEnd()) return 0;
    return ra.AtEnd() ? -1 : 1;
}

}  // namespace

extern "C" STATUS NLS_load_charset(WORD csid, NLS_PINFO* info) {
    if (info == nullptr) return ERR_NLS_BAD_ARGUMENT;
    *info = nullptr;
    const charset::Set* set = charset::Find(csid);
    if (set == nullptr) return ERR_NLS_UNKNOWN_CHARSET;
    if (!charset::Available(*set)) return ERR_NLS_UNKNOWN_CHARSET;
    NLS_INFO* made = new (std::nothrow) NLS_INFO{set};
    if (made == nullptr) return ERR_MEMORY;
    *info = made;
    return NOERROR;
}

extern "C" STATUS NLS_unload_charset(NLS_PINFO info) {
    delete info;
    return NOERROR;
}

extern "C" STATUS NLS_translate(const BYTE* source, WORD source_length, BYTE* target, WORD* target_size, WORD flags,
                                NLS_PINFO info) {
    if (target_size == nullptr || info == nullptr || (source == nullptr && source_length != 0) ||
        (target == nullptr && *target_size != 0))
        return ERR_NLS_BAD_ARGUMENT;
    bool to_lmbcs = (flags & NLS_TARGETISLMBCS) != 0;
    bool from_lmbcs = (flags & (NLS_SOURCEISLMBCS | NLS_TARGETISLOADED)) != 0;
    if (to_lmbcs == from_lmbcs) return ERR_NLS_BAD_ARGUMENT;
    const charset::Set& set = *info->set;
    size_t room = *target_size;
    std::string out;
    bool complete;
    if (to_lmbcs && AsciiStandsAlone(set)) {
        // Most text is plain ASCII: straight into the target.
        size_t plain = 0;
        while (plain < source_length && SameInLmbcs(source[plain])) ++plain;
        if (plain == source_length) {
            const size_t fits = std::min(room, plain);
            if (fits) std::memcpy(target, source, fits);
            *target_size = static_cast<WORD>(fits);
            return fits == plain ? NOERROR : ERR_NLS_BUFFER_SMALL;
        }
        complete = AppendLmbcsByRuns(out, set, source, source_length, room);
    } else if (to_lmbcs) {
        std::u32string codes;
        if (!charset::ToUnicode(set, source, source_length, codes)) return ERR_NLS_UNKNOWN_CHARSET;
        complete = AppendLmbcs(out, codes, room);
    } else {
        charset::Writer writer(set);
        if (!writer.Ready()) return ERR_NLS_UNKNOWN_CHARSET;
        complete = AppendFromLmbcs(out, writer, source, source_length, room);
        if (complete) {
            std::string piece;
            writer.Finish(piece);
            complete = AppendWhole(out, piece, room);
        }
    }
    if (!out.empty()) std::memcpy(target, out.data(), out.size());
    *target_size = static_cast<WORD>(out.size());
    return complete ? NOERROR : ERR_NLS_BUFFER_SMALL;
}

extern "C" STATUS NLS_string_bytes(const BYTE* text, WORD chars, WORD* bytes, NLS_PINFO info) {
    if (bytes == nullptr) return ERR_NLS_BAD_ARGUMENT;
    *bytes = 0;
    if (text == nullptr) return chars == 0 ? NOERROR : ERR_NLS_BAD_ARGUMENT;
    const charset::Set& set = SetOf(info);
    bool to_nul = chars == NLS_NULLTERM;
    size_t position = 0;
    for (WORD counted = 0; to_nul || counted < chars; ++counted) {
        // Read as far as the character goes (a NUL ends it), so that one
        // crossing the 16-bit limit is seen whole and left out.
        size_t length = charset::CharLength(set, text + position, kLongestCharacter);
        bool nul = IsNulCharacter(set, text + position, length);
        // A text measured by its characters ends before its NUL; a single
        // character may be the NUL of a line mark.
        if (nul && !to_nul && chars != 1) break;
        if (position + length > kWordLimit) {
            *bytes = static_cast<WORD>(position);
            return ERR_NLS_STRING_TOO_LONG;
        }
        position += length;
        if (nul) break;
    }
    *bytes = static_cast<WORD>(position);
    return NOERROR;
}

extern "C" STATUS NLS_string_chars(const BYTE* text, WORD bytes, WORD* chars, NLS_PINFO info) {
    if (chars == nullptr) return ERR_NLS_BAD_ARGUMENT;
    *chars = 0;
    if (text == nullptr) return bytes == 0 ? NOERROR : ERR_NLS_BAD_ARGUMENT;
    const charset::Set& set = SetOf(info);
    bool to_nul = bytes == NLS_NULLTERM;
    size_t limit = to_nul ? kWordLimit : bytes;
    size_t position = 0;
    WORD counted = 0;
    while (position < limit) {
        size_t length = charset::CharLength(set, text + position, limit - position);
        // The terminating NUL is the end of the text, not one of its characters.
        if (to_nul && IsNulCharacter(set, text + position, length)) break;
        position += length;
        ++counted;
        if (to_nul && position >= limit) {
            *chars = counted;
            return ERR_NLS_STRING_TOO_LONG;
        }
    }
    *chars = counted;
    return NOERROR;
}

extern "C" STATUS NLS_isleadbyte(BYTE byte, NLS_PINFO info) {
    return BeginsLongerCharacter(SetOf(info), byte) ? NOERROR : ERR_NLS_NOT_LEADBYTE;
}

extern "C" STATUS NLS_isalpha(const BYTE* character, NLS_PINFO info) {
    if (character == nullptr) return ERR_NLS_BAD_ARGUMENT;
    const charset::Set& set = SetOf(info);
    size_t length = charset::CharLength(set, character, 4);
    std::u32string codes;
    if (!charset::ToUnicode(set, character, length, codes) || codes.empty()) return ERR_NLS_NOT_ALPHA;
    return charset::IsLetter(codes[0]) ? NOERROR : ERR_NLS_NOT_ALPHA;
}

extern "C" int IntlTextCompare(const void* text1, WORD length1, const void* text2, WORD length2, DWORD flags) {
    const BYTE* a = static_cast<const BYTE*>(text1);
    const BYTE* b = static_cast<const BYTE*>(text2);
    if (a == nullptr) length1 = 0;
    if (b == nullptr) length2 = 0;
    int result = CompareLevel(a, length1, b, length2, 0);
    if (result == 0 && (flags & INTL_ACCENT_SENSITIVE)) result = CompareLevel(a, length1, b, length2, 1);
    if (result == 0 && (flags & INTL_CASE_SENSITIVE)) result = CompareLevel(a, length1, b, length2, 2);
    return result;
}

extern "C" WORD OSTranslate(WORD mode, const char* in, WORD in_length, char* out, WORD out_length) {
    if (out == nullptr || out_length == 0) return 0;
    out[0] = '\0';
    if (in == nullptr) return 0;
    const BYTE* text = reinterpret_cast<const BYTE*>(in);
    size_t length = in_length == NLS_NULLTERM ? strnlen(in, kWordLimit) : in_length;
    std::string result, piece;
    switch (mode) {
        case OS_TRANSLATE_NATIVE_TO_LMBCS: {
            std::u32string codes;
            charset::ToUnicode(*charset::Find(NLS_CS_UTF8), text, length, codes);
            AppendLmbcs(result, codes, out_length);
            break;
        }
        case OS_TRANSLATE_LMBCS_TO_NATIVE: {
            charset::Writer writer(*charset::Find(NLS_CS_UTF8));
            AppendFromLmbcs(result, writer, text, length, out_length, true);
            break;
        }
        case OS_TRANSLATE_LOWER_TO_UPPER:
        case OS_TRANSLATE_UPPER_TO_LOWER: {
            lmbcs::Reader reader(text, length);
            while (!reader.AtEnd()) {
                size_t start = reader.Position();
                lmbcs::Char c = reader.Next();
                uint32_t mapped = mode == OS_TRANSLATE_UPPER_TO_LOWER ? charset::ToLower(c.code) : charset::ToUpper(c.code);
                piece.clear();
                // Characters that do not change keep their own bytes.
                if (c.valid && mapped != c.code)
                    lmbcs::Encode(mapped, piece);
                else
                    piece.assign(in + start, c.length);
                if (!AppendWhole(result, piece, out_length)) break;
            }
            break;
        }
        default: return 0;
    }
    std::memcpy(out, result.data(), result.size());
    if (result.size() < out_length) out[result.size()] = '\0';
    return static_cast<WORD>(result.size());
}
