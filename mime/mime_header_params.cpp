/*
 * Turns raw mail header bytes into UTF-8 values in layers. MimeHeaderField finds a field in the
 * header area and unfolds it; its value then goes to MimeHeaderToken for the leading token, or to
 * MimeHeaderParameter, which splits it at semicolons and picks among the plain, extended and
 * numbered forms of a name. Percent escapes and encoded words are first undone to bytes, and only
 * then does MimeTextToUtf8 read those bytes in the named character set. No state is kept between
 * calls, so the functions depend on each other only through the strings passed along.
 */
#include "mime/mime_header_params.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/charset_names.h"
#include "mime/base64_decoder.h"
#include "mime/iconv_text.h"
#include "platform/nls.h"

namespace {

// A piece of text the platform translates at once.
constexpr size_t kTranslatePiece = 4096;

// Folds ASCII letters only, whatever the locale, so bytes of 0x80 and above pass unchanged.
char Lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

std::string LowerText(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = Lower(c);
    return out;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && Blank(text[begin])) ++begin;
    while (end > begin && Blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// %XX bytes decoded; a '%' without two digits kept.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, hence i + 2 < size. "%E4" gives high 14 and low 4,
        // so 14 * 16 + 4 = 0xE4. When high is -1, low stays -1 too, and one test below covers both
        // failures.
        const int high = text[i] == '%' && i + 2 < text.size() ? Hex(text[i + 1]) : -1;
        const int low = high >= 0 ? Hex(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Expects a name already in lower case. ASCII is a subset of UTF-8, so such text needs no
// conversion; a missing set name counts as UTF-8 as well.
bool Utf8Set(const std::string& lower) {
    return lower.empty() || lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii";
}

// One encoded word's text: Q (underscores are blanks) or B.
bool DecodeWord(char encoding, const std::string& text, std::string* bytes) {
    bytes->clear();
    if (encoding == 'b' || encoding == 'B') {
        // Four base64 characters carry three bytes; the extra byte keeps the buffer non-empty for
        // an empty word.
        std::vector<unsigned char> out(text.size() * 3 / 4 + 1);
        // The decoder takes a non-const pointer, so it gets a copy rather than the caller's text.
        std::string in = text;
        const DWORD n = B64ToBinaryL(reinterpret_cast<BYTE*>(&in[0]), out.data(), static_cast<DWORD>(in.size()));
        bytes->assign(reinterpret_cast<const char*>(out.data()), n);
        return true;
    }
    // An unknown encoding letter is the one failure; the caller then leaves the word's characters
    // in the text as they are.
    if (encoding != 'q' && encoding != 'Q') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int high = c == '=' && i + 2 < text.size() ? Hex(text[i + 1]) : -1;
        const int low = high >= 0 ? Hex(text[i + 2]) : -1;
        if (low >= 0) {
            *bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            *bytes += c == '_' ? ' ' : c;
        }
    }
    return true;
}

// The parameters of a field value in order: lower-case name and value
// (quotes and escapes taken off).
std::vector<std::pair<std::string, std::string>> Parameters(const std::string& value) {
    std::vector<std::pair<std::string, std::string>> out;
    // Whatever stands before the first ';' is the main value and is skipped. Without a ';' the
    // position is npos, which is past the size, so the loop does not run and the list is empty.
    size_t i = value.find(';');
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ';' || Blank(value[i]))) ++i;
        const size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
        const std::string name = LowerText(Trimmed(value.substr(nameStart, i - nameStart)));
        // A name without '=' is dropped; the next round steps over the ';'.
        if (i >= value.size() || value[i] == ';') continue;
        ++i;  // '='
        while (i < value.size() && Blank(value[i])) ++i;
        std::string text;
        if (i < value.size() && value[i] == '"') {
            // A ';' inside the quotes belongs to the value, and a backslash makes the next
            // character literal, so \" does not end the string.
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                text += value[i];
            }
            // Anything between the closing quote and the next ';' is ignored.
            if (i < value.size()) ++i;  // the closing quote
            while (i < value.size() && value[i] != ';') ++i;
        } else {
            const size_t start = i;
            while (i < value.size() && value[i] != ';') ++i;
            text = Trimmed(value.substr(start, i - start));
        }
        if (!name.empty()) out.emplace_back(name, text);
    }
    return out;
}

// "charset'language'text": the set into *charset, the rest returned.
std::string AfterCharset(const std::string& text, std::string* charset) {
    const size_t first = text.find('\'');
    // Both apostrophes are needed; with fewer, the whole text is the value and the set is left
    // empty, which reads as UTF-8.
    const size_t second = first == std::string::npos ? first : text.find('\'', first + 1);
    if (second == std::string::npos) {
        charset->clear();
        return text;
    }
    *charset = text.substr(0, first);
    return text.substr(second + 1);
}

}  // namespace

bool MimeHeaderField(const unsigned char* headers, size_t length, const char* name, std::string* value) {
    const size_t n = std::strlen(name);
    size_t line = 0;
    while (line < length) {
        size_t end = line;
        while (end < length && headers[end] != '\n') ++end;
        // Strictly less than end, because at least the colon must follow the name on the same
        // line.
        bool match = n > 0 && line + n < end;
        for (size_t k = 0; match && k < n; ++k)
            match = Lower(static_cast<char>(headers[line + k])) == Lower(name[k]);
        // Blanks before the colon are accepted. Requiring the colon next also keeps a longer field
        // name that merely begins with this one from matching.
        size_t colon = line + n;
        while (match && colon < end && (headers[colon] == ' ' || headers[colon] == '\t')) ++colon;
        if (match && colon < end && headers[colon] == ':') {
            std::string text(reinterpret_cast<const char*>(headers + colon + 1), end - colon - 1);
            // Folded lines go on with a blank.
            while (end + 1 < length && (headers[end + 1] == ' ' || headers[end + 1] == '\t')) {
                size_t next = end + 1;
                while (next < length && headers[next] != '\n') ++next;
                // The copy includes the blank that starts the continuation line, so the words on
                // either side of the fold stay apart. The CR left at each line's end is taken out
                // below.
                text += std::string(reinterpret_cast<const char*>(headers + end + 1), next - end - 1);
                end = next;
            }
            std::string joined;
            for (char c : text)
                if (c != '\r' && c != '\n') joined += c;
            *value = Trimmed(joined);
            return true;
        }
        line = end + 1;
    }
    return false;
}

std::string MimeHeaderToken(const std::string& value) {
    return LowerText(Trimmed(value.substr(0, value.find(';'))));
}

std::string MimeTextToUtf8(const std::string& bytes, const std::string& charset) {
    const std::string lower = LowerText(Trimmed(charset));
    if (Utf8Set(lower) || bytes.empty()) return bytes;
    const WORD csid = CSIDFromString(lower.c_str(), 0);
    // Catches other names of UTF-8 that Utf8Set does not list.
    if (csid == NLS_CS_UTF8) return bytes;
    NLS_PINFO info = nullptr;
    if (csid == 0 || NLS_load_charset(csid, &info) != NOERROR) {
        // A set only iconv reads; one nobody reads keeps its bytes.
        std::string utf8;
        if (IconvTextToUtf8(lower, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &utf8) ==
            NOERROR)
            return utf8;
        return bytes;
    }
    std::string out;
    const size_t most = bytes.size() < kTranslatePiece ? bytes.size() : kTranslatePiece;
    // Room for three LMBCS bytes per source byte and three output bytes for each of those. At the
    // full piece of 4096 that is 12289 and 36865, both within the 16-bit sizes the calls take.
    std::vector<char> lmbcs(most * 3 + 1), utf8(most * 9 + 1);
    for (size_t done = 0; done < bytes.size();) {
        size_t piece = bytes.size() - done;
        if (piece > kTranslatePiece) piece = kTranslatePiece;
        // Goes in as the room and comes back as the bytes written, so it is set afresh for each
        // piece.
        WORD size = static_cast<WORD>(lmbcs.size() - 1);
        if (NLS_translate(reinterpret_cast<const BYTE*>(bytes.data() + done), static_cast<WORD>(piece),
                          reinterpret_cast<BYTE*>(lmbcs.data()), &size, NLS_TARGETISLMBCS, info) != NOERROR)
            break;
        const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), size, utf8.data(),
                                   static_cast<WORD>(utf8.size() - 1));
        out.append(utf8.data(), n);
        done += piece;
    }
    NLS_unload_charset(info);
    return out;
}

std::string MimeDecodeEncodedWords(const std::string& text) {
    std::string out;
    size_t i = 0;
    bool lastWasWord = false;
    size_t blanksAt = std::string::npos;  // blanks after a word, kept unless a word follows
    // The next "?=" from where it was last looked for (none left: npos), so
    // that words that never end do not make the reading quadratic.
    size_t endAt = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "=?") == 0) {
            const size_t q1 = text.find('?', i + 2);
            const size_t q2 = q1 == std::string::npos ? q1 : text.find('?', q1 + 1);
            // Searching starts after the third '?', so that a Q text beginning with '=' is not
            // taken for the end mark. In "=?utf-8?Q?a_b?=" q1 is 7, q2 is 9 and the end is 13,
            // which leaves "a_b".
            if (q2 != std::string::npos && endAt != std::string::npos && endAt < q2 + 1)
                endAt = text.find("?=", q2 + 1);
            const size_t end = q2 == std::string::npos ? q2 : endAt;
            std::string bytes;
            // q2 == q1 + 2 means exactly one encoding letter. If the check fails, the '=' is
            // copied below as an ordinary character.
            if (end != std::string::npos && q2 == q1 + 2 &&
                DecodeWord(text[q1 + 1], text.substr(q2 + 1, end - q2 - 1), &bytes)) {
                std::string charset = text.substr(i + 2, q1 - i - 2);
                // A language may follow the set after a '*', as in "utf-8*en"; only the set is
                // wanted.
                charset = charset.substr(0, charset.find('*'));
                // Blanks between two adjacent encoded words only separate them, so those already
                // copied are cut off again.
                if (lastWasWord && blanksAt != std::string::npos) out.erase(blanksAt);
                out += MimeTextToUtf8(bytes, charset);
                i = end + 2;
                lastWasWord = true;
                blanksAt = std::string::npos;
                continue;
            }
        }
        if (Blank(text[i])) {
            // Marks where the run of blanks begins in the output; later blanks of the run must not
            // move it.
            if (lastWasWord && blanksAt == std::string::npos) blanksAt = out.size();
        } else {
            lastWasWord = false;
            blanksAt = std::string::npos;
        }
        out += text[i++];
    }
    return out;
}

bool MimeHeaderParameter(const std::string& value, const char* name, std::string* utf8) {
    const std::string wanted = LowerText(name);
    const auto parameters = Parameters(value);
    // Ordered by number, so sections may arrive in any order; emplace keeps the first of two with
    // the same number.
    std::map<unsigned long, std::pair<bool, std::string>> sections;  // number: encoded, text
    // These point into parameters, which must stay unchanged while they are used.
    const std::string* plain = nullptr;
    const std::string* extended = nullptr;
    for (const auto& p : parameters) {
        if (p.first == wanted) {
            if (!plain) plain = &p.second;
            continue;
        }
        // The name must be followed directly by '*'. For "name", the parameter "name*0*" leaves
        // "0*": section 0, percent-encoded.
        if (p.first.compare(0, wanted.size(), wanted) != 0 || p.first.size() <= wanted.size() ||
            p.first[wanted.size()] != '*')
            continue;
        const std::string rest = p.first.substr(wanted.size() + 1);
        if (rest.empty()) {
            if (!extended) extended = &p.second;
            continue;
        }
        const bool encoded = rest.back() == '*';
        const std::string digits = encoded ? rest.substr(0, rest.size() - 1) : rest;
        // Six digits at most keep the number well within range of strtoul.
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        sections.emplace(std::strtoul(digits.c_str(), nullptr, 10), std::make_pair(encoded, p.second));
    }
    // The order of preference is the extended form, then the numbered sections, then the plain
    // value, wherever each stands in the field.
    if (extended) {
        std::string charset;
        const std::string text = AfterCharset(*extended, &charset);
        *utf8 = MimeTextToUtf8(PercentDecoded(text), charset);
        return true;
    }
    if (!sections.empty() && sections.begin()->first == 0) {
        std::string charset, bytes;
        unsigned long next = 0;
        for (const auto& s : sections) {
            // A gap ends the value: of sections 0, 1 and 3, only 0 and 1 are used.
            if (s.first != next) break;
            std::string text = s.second.second;
            if (s.second.first) {
                // Only the first section carries the set and language; an apostrophe in a later
                // one is plain text.
                if (next == 0) text = AfterCharset(text, &charset);
                text = PercentDecoded(text);
            }
            // Sections are joined as bytes and converted once afterwards, so a multibyte character
            // split between two sections comes out whole.
            bytes += text;
            ++next;
        }
        *utf8 = MimeTextToUtf8(bytes, charset);
        return true;
    }
    if (plain) {
        *utf8 = MimeDecodeEncodedWords(*plain);
        return true;
    }
    return false;
}
