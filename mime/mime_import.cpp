#include "mime/mime_import.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/charset_names.h"
#include "core/entities.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/attachment_backend.h"
#include "core/attachment_extract.h"
#include "mime/base64_decoder.h"
#include "mime/content_locations.h"
#include "mime/iconv_text.h"
#include "mime/mime_header_params.h"
#include "mime/mime_part_attachments.h"
#include "mime/mime_part_items.h"
#include "mime/mime_part_tree.h"
#include "mime/mime_part_walk.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/status.h"

char replacementproperties[REPLACEMENT_PROPERTIES_SIZE];

namespace {

// Registered names run to 45 characters; a value longer than this names no
// set.
constexpr size_t kCharsetValueMax = 80;
constexpr DWORD kWholePiece = 1537;  // a remainder under this is translated at once
constexpr WORD kPieceCharacters = 1024;
constexpr WORD kIso2022Jp = 3276;

// An area of a part value: never read past its length.
struct Area {
    const unsigned char* bytes;
    size_t length;
};

char Lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool StartsWith(const unsigned char* at, size_t left, const char* word) {
    const size_t n = std::strlen(word);
    if (left < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(at[i]) != Lower(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

// Offset of the word in the area from offset on (case ignored), or
// area.length.
size_t Find(const Area& area, const char* word, size_t from = 0) {
    const size_t n = std::strlen(word);
    if (n == 0 || area.length < n) return area.length;
    const char first = Lower(static_cast<unsigned char>(word[0]));
    for (size_t i = from; i + n <= area.length; ++i)
        if (Lower(area.bytes[i]) == first && StartsWith(area.bytes + i, area.length - i, word)) return i;
    return area.length;
}

bool Holds(const Area& area, const char* word) { return Find(area, word) < area.length; }

// A growing output block; a NUL always fits after the bytes.
class Output {
public:
    ~Output() { std::free(bytes_); }
    bool Reserve(size_t more) {
        if (length_ + more + 1 <= capacity_) return true;
        size_t wanted = capacity_ ? capacity_ : 64;
        while (wanted < length_ + more + 1) {
            if (wanted > (static_cast<size_t>(-1) >> 2)) return failed_ = true, false;
            wanted *= 2;
        }
        char* grown = static_cast<char*>(std::realloc(bytes_, wanted));
        if (!grown) return failed_ = true, false;
        bytes_ = grown;
        capacity_ = wanted;
        return true;
    }
    void Put(unsigned char c) {
        if (Reserve(1)) bytes_[length_++] = static_cast<char>(c);
    }
    void Put(const char* text, size_t n) {
        if (!Reserve(n)) return;
        std::memcpy(bytes_ + length_, text, n);
        length_ += n;
    }
    char Last() const { return length_ ? bytes_[length_ - 1] : '\0'; }
    size_t length() const { return length_; }
    bool failed() const { return failed_; }
    // The block with its NUL; the caller frees it.
    char* Take(DWORD* length) {
        if (!Reserve(0)) return nullptr;
        bytes_[length_] = '\0';
        *length = static_cast<DWORD>(length_);
        char* taken = bytes_;
        bytes_ = nullptr;
        length_ = capacity_ = 0;
        return taken;
    }

private:
    char* bytes_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

enum class Encoding { raw, quoted_printable, base64, binary };

int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What a quoted-printable '=' at text[at] starts: a soft line break (the
// lines join), an escape of two hex digits, or neither (the '=' stands).
struct QpEscape {
    enum Kind { soft_break, escape, literal } kind;
    size_t last;         // the last byte it spans
    unsigned char byte;  // what it stands for: the escaped byte, or '='
};

QpEscape ReadQpEscape(const Area& text, size_t at) {
    if (at + 1 < text.length && (text.bytes[at + 1] == '\r' || text.bytes[at + 1] == '\n')) {
        size_t last = at + 1;
        if (text.bytes[last] == '\r' && last + 1 < text.length && text.bytes[last + 1] == '\n') ++last;
        return {QpEscape::soft_break, last, 0};
    }
    const int high = at + 2 < text.length ? Hex(text.bytes[at + 1]) : -1;
    const int low = high >= 0 ? Hex(text.bytes[at + 2]) : -1;
    if (low < 0) return {QpEscape::literal, at, '='};
    return {QpEscape::escape, at + 2, static_cast<unsigned char>(high * 16 + low)};
}

// How the HTML part's bytes are turned into text.
class TextDecoder {
public:
    TextDecoder(NOTEHANDLE note, bool multibyte, const MimeLocatedImages* located = nullptr)
        : note_(note), multibyte_(multibyte), located_(located) {}

    // The decoded text of body in out; 5081 when an image source is not
    // allowed, 263 when memory runs out.
    STATUS Decode(Encoding encoding, const Area& body, Output* out) {
        out_ = out;
        // Most text decodes to about its own length: grow only past that.
        out->Reserve(body.length + body.length / 8);
        switch (encoding) {
        case Encoding::binary:
            for (size_t i = 0; i < body.length; ++i) {
                if (body.bytes[i] == '\r') {
                    if (i + 1 < body.length && body.bytes[i + 1] == '\n') ++i;
                    continue;
                }
                out->Put(body.bytes[i]);
            }
            break;
        case Encoding::quoted_printable:
            DecodeQuotedPrintable(body);
            break;
        case Encoding::base64: {
            unsigned char* decoded = static_cast<unsigned char*>(std::malloc(body.length * 3 / 4 + 1));
            if (!decoded) return OutOfMemory(__LINE__);
            const DWORD n = B64ToBinaryL(const_cast<BYTE*>(body.bytes), decoded, static_cast<DWORD>(body.length));
            DecodeRaw(Area{decoded, n});
            std::free(decoded);
            break;
        }
        case Encoding::raw:
            DecodeRaw(body);
            break;
        }
        if (refused_) return STATUS_MIME_PART_REFUSED;
        if (out->failed()) return OutOfMemory(__LINE__);
        return NOERROR;
    }

private:
    STATUS OutOfMemory(int line) {
        LogOutOfMemory(line, DOVRA_SOURCE_FILE);
        return STATUS_OUT_OF_MEMORY;
    }

    // A source that is not "cid:" needs the note's permission, asked once.
    void CheckImage(const Area& text, size_t at, const char* prefix) {
        if (checked_ || refused_) return;
        if (text.length - at < 12 || !StartsWith(text.bytes + at, text.length - at, prefix)) return;
        size_t value = at + std::strlen(prefix);
        if (value < text.length && (text.bytes[value] == '"' || text.bytes[value] == '\'')) ++value;
        if (StartsWith(text.bytes + value, text.length - value, "cid:")) return;
        // A part of the message named by its location is no web image.
        if (located_ && !located_->parts.empty()) {
            size_t end = value;
            while (end < text.length && text.bytes[end] != '"' && text.bytes[end] != '\'' && text.bytes[end] != '>' &&
                   text.bytes[end] != ' ' && text.bytes[end] != '\t' && text.bytes[end] != '\r' &&
                   text.bytes[end] != '\n')
                ++end;
            std::string source(reinterpret_cast<const char*>(text.bytes + value), end - value);
            for (size_t amp = source.find("&amp;"); amp != std::string::npos; amp = source.find("&amp;", amp + 1))
                source.erase(amp + 1, 4);
            if (located_->Named(source) >= 0) return;
        }
        char answer[3] = {0, 0, 0};
        NSFItemGetText(note_, "$DelayedImagesOK", answer, sizeof answer);
        if (strcasecmp(answer, "ok") == 0)
            checked_ = true;
        else
            refused_ = true;
    }

    void Reference(unsigned char c) {
        const char* name = EntityName(c);
        char text[16];
        const int n = name ? std::snprintf(text, sizeof text, "&%s;", name) : std::snprintf(text, sizeof text, "&#%u;", c);
        if (n > 0 && static_cast<size_t>(n) < sizeof text) out_->Put(text, static_cast<size_t>(n));
    }

    // One decoded byte: UTF-8 sequences pass whole, stray high bytes become
    // references when the text is UTF-8 or ASCII.
    void Character(unsigned char c) {
        if (!multibyte_ || c < 0x80) {
            following_ = 0;
            out_->Put(c);
            return;
        }
        if (following_ && c <= 0xBF) {
            --following_;
            out_->Put(c);
            return;
        }
        following_ = 0;
        if (c >= 0xC2 && c <= 0xDF) following_ = 1;
        else if (c >= 0xE0 && c <= 0xEF) following_ = 2;
        else if (c >= 0xF0 && c <= 0xF4) following_ = 3;
        if (following_) out_->Put(c);
        else Reference(c);
    }

    // A line end is a blank unless a tag just ended.
    void Blank() {
        following_ = 0;
        if (out_->Last() != '>') out_->Put(' ');
    }

    // A CR and a following LF.
    size_t LineEnd(const Area& text, size_t i) {
        if (i + 1 < text.length && text.bytes[i + 1] == '\n') ++i;
        Blank();
        return i;
    }

    // The bytes from i on that every decoding copies as they are: ASCII
    // other than the ones a rule looks at.
    static size_t PlainRun(const Area& text, size_t i, bool quoted) {
        size_t end = i;
        while (end < text.length) {
            const unsigned char c = text.bytes[end];
            if (c >= 0x80 || c == '\r' || c == 's' || c == 'S' || (quoted && c == '=')) break;
            ++end;
        }
        return end - i;
    }

    // Copies the run of plain bytes at i, if there is one, and leaves i on
    // its last byte.
    bool CopiedPlainRun(const Area& text, size_t& i, bool quoted) {
        const size_t run = PlainRun(text, i, quoted);
        if (!run) return false;
        following_ = 0;
        out_->Put(reinterpret_cast<const char*>(text.bytes + i), run);
        i += run - 1;
        return true;
    }

    void DecodeRaw(const Area& text) {
        size_t i = 0;
        if (multibyte_ && text.length >= 3 && text.bytes[0] == 0xEF && text.bytes[1] == 0xBB && text.bytes[2] == 0xBF)
            i = 3;
        for (; i < text.length && !out_->failed(); ++i) {
            if (CopiedPlainRun(text, i, false)) continue;
            const unsigned char c = text.bytes[i];
            if (c == 's' || c == 'S') CheckImage(text, i, "src=");
            if (c == '\r') i = LineEnd(text, i);
            else Character(c);
        }
    }

    void DecodeQuotedPrintable(const Area& text) {
        size_t i = 0;
        if (text.length > 9 && StartsWith(text.bytes, text.length, "=EF=BB=BF")) i = 9;
        for (; i < text.length && !out_->failed(); ++i) {
            if (CopiedPlainRun(text, i, true)) continue;
            const unsigned char c = text.bytes[i];
            if (c == 's' || c == 'S') CheckImage(text, i, "src=3D");
            if (c == '\r') {
                i = LineEnd(text, i);
                continue;
            }
            if (c != '=') {
                Character(c);
                continue;
            }
            const QpEscape escape = ReadQpEscape(text, i);
            i = escape.last;
            if (escape.kind == QpEscape::soft_break) continue;
            if (escape.kind == QpEscape::literal) {
                Character(c);
                continue;
            }
            const unsigned char decoded = escape.byte;
            // An encoded CR LF is a line end as a literal one is.
            if (decoded == '\r' && i + 3 < text.length && text.bytes[i + 1] == '=' && text.bytes[i + 2] == '0' &&
                (text.bytes[i + 3] == 'A' || text.bytes[i + 3] == 'a')) {
                i += 3;
                Blank();
                continue;
            }
            Character(decoded);
        }
    }

    NOTEHANDLE note_;
    bool multibyte_;
    const MimeLocatedImages* located_;
    Output* out_ = nullptr;
    int following_ = 0;
    bool checked_ = false;
    bool refused_ = false;
};

void RemoveNuls(char* text, DWORD* length) {
    DWORD kept = 0;
    for (DWORD i = 0; i < *length; ++i)
        if (text[i]) text[kept++] = text[i];
    text[kept] = '\0';
    *length = kept;
}

// ISO-2022-JP's bytes mean what its last escape sequence says, and a piece
// is read from the first state: a piece that is not the last ends before
// its last escape, so that the next begins with one. A piece that holds no
// escape but the one it begins with runs on to the next.
DWORD Iso2022Piece(const char* text, DWORD left, DWORD piece) {
    constexpr char kEscape = 0x1B;
    constexpr DWORD kMost = 0x4000;  // the translation of so much fits a call
    for (DWORD i = piece; i-- > 1;)
        if (text[i] == kEscape) return i;
    if (text[0] != kEscape) return piece;  // all in the first state
    DWORD end = piece;
    while (end < left && end < kMost && text[end] != kEscape) ++end;
    return end;
}

// The text, translated from the loaded set into the platform's; a new
// block, or null with the status.
char* Translate(char* text, DWORD length, WORD csid, DWORD* translatedLength, STATUS* status) {
    NLS_PINFO info = nullptr;
    const STATUS loaded = NLS_load_charset(csid, &info);
    if (loaded != NOERROR) {
        *status = loaded;
        return nullptr;
    }
    RemoveNuls(text, &length);
    // One source byte gives at most three bytes of the platform's set.
    const size_t room = static_cast<size_t>(length) * 3 + 1;
    char* target = static_cast<char*>(std::malloc(room));
    if (!target) {
        NLS_unload_charset(info);
        DOVRA_OUT_OF_MEMORY();
        *status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    DWORD done = 0, written = 0;
    *status = NOERROR;
    while (done < length) {
        DWORD piece = length - done;
        if (piece >= kWholePiece) {
            WORD bytes = 0;
            NLS_string_bytes(reinterpret_cast<const BYTE*>(text + done), kPieceCharacters, &bytes, info);
            piece = bytes ? bytes : kPieceCharacters;
            if (piece > length - done) piece = length - done;
            if (csid == kIso2022Jp) piece = Iso2022Piece(text + done, length - done, piece);
        }
        const size_t left = room - 1 - written;
        WORD size = static_cast<WORD>(left > 0xFFFF ? 0xFFFF : left);
        const STATUS translated = NLS_translate(reinterpret_cast<const BYTE*>(text + done), static_cast<WORD>(piece),
                                                reinterpret_cast<BYTE*>(target + written), &size, NLS_TARGETISLMBCS,
                                                info);
        if (translated != NOERROR) {
            *status = STATUS_INTERRUPTED;
            break;
        }
        written += size;
        done += piece;
    }
    NLS_unload_charset(info);
    if (*status != NOERROR) {
        std::free(target);
        return nullptr;
    }
    target[written] = '\0';
    *translatedLength = written;
    return target;
}

// The value after "charset=" (quote skipped), within the headers; whole,
// for a value cut short may be another set's name: a value longer than any
// name sets *tooLong.
std::string CharsetValue(const Area& headers, bool* found, bool* tooLong) {
    const size_t at = Find(headers, "charset=");
    *found = at < headers.length;
    *tooLong = false;
    std::string value;
    if (!*found) return value;
    size_t i = at + 8;
    bool quoted = false;
    if (i < headers.length && (headers.bytes[i] == '"' || headers.bytes[i] == '\'')) {
        quoted = true;
        ++i;
    }
    for (; i < headers.length; ++i) {
        const unsigned char c = headers.bytes[i];
        if (c == '\r' || c == '\n' || c == '\'' || c == '"' || c == '>' || c == '<' || c == ';' || c == '\0') break;
        if (!quoted && (c == ' ' || c == '\t')) break;
        if (value.size() == kCharsetValueMax) {
            *tooLong = true;
            break;
        }
        value += static_cast<char>(c);
    }
    return value;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The first token of the header's value (name in any case, at the start of
// a line; folded lines joined), up to a ';', a blank or a comment; empty
// without the header. Another header merely holding the name or a token is
// not read.
std::string HeaderToken(const Area& headers, const char* name) {
    const size_t n = std::strlen(name);
    for (size_t line = 0; line < headers.length;) {
        size_t at = line;
        if (StartsWith(headers.bytes + at, headers.length - at, name)) {
            at += n;
            while (at < headers.length && IsBlank(headers.bytes[at])) ++at;
            if (at < headers.length && headers.bytes[at] == ':') {
                ++at;
                // Blanks, and line ends followed by a blank (a fold).
                for (;;) {
                    if (at < headers.length && IsBlank(headers.bytes[at])) {
                        ++at;
                        continue;
                    }
                    size_t fold = at;
                    if (fold < headers.length && headers.bytes[fold] == '\r') ++fold;
                    if (fold < headers.length && headers.bytes[fold] == '\n' && fold + 1 < headers.length &&
                        IsBlank(headers.bytes[fold + 1])) {
                        at = fold + 1;
                        continue;
                    }
                    break;
                }
                std::string token;
                // Longer than any encoding's name: unknown anyway.
                for (; at < headers.length && token.size() < 32; ++at) {
                    const unsigned char c = headers.bytes[at];
                    if (c == ';' || c == '(' || c == '\r' || c == '\n' || c == '\0' || IsBlank(c)) break;
                    token += Lower(c);
                }
                return token;
            }
        }
        const void* next = std::memchr(headers.bytes + line, '\n', headers.length - line);
        if (!next) break;
        line = static_cast<size_t>(static_cast<const unsigned char*>(next) - headers.bytes) + 1;
    }
    return std::string();
}

// The part's Content-Transfer-Encoding; 7bit, 8bit and anything unknown
// are raw.
Encoding TransferEncoding(const Area& headers) {
    const std::string token = HeaderToken(headers, "Content-Transfer-Encoding");
    if (token == "quoted-printable") return Encoding::quoted_printable;
    if (token == "base64") return Encoding::base64;
    if (token == "binary") return Encoding::binary;
    return Encoding::raw;
}

// The attachment name a flag-4 body holds: up to a NUL or the area's end.
// 257 when it is empty or too long for a name.
STATUS AttachmentName(const mime_part_view& part, std::string* name) {
    const unsigned char* end =
        static_cast<const unsigned char*>(std::memchr(part.body, '\0', part.body_length));
    const size_t length = end ? static_cast<size_t>(end - part.body) : part.body_length;
    if (length == 0 || length > MIME_ATTACHMENT_NAME_MAX) return STATUS_INTERRUPTED;
    name->assign(reinterpret_cast<const char*>(part.body), length);
    return NOERROR;
}

// A value of the note: locked for the reader, unlocked on every path.
class LockedPart {
public:
    LockedPart(BLOCKID value, DWORD valueLength) : value_(value) {
        const void* locked = OSLockBlock(value);
        if (!locked) {
            status_ = ERR_BAD_HANDLE;
            return;
        }
        locked_ = true;
        status_ = ReadMimePartValue(locked, valueLength, &part_);
    }
    ~LockedPart() {
        if (locked_) OSUnlockBlock(value_);
    }
    LockedPart(const LockedPart&) = delete;
    LockedPart& operator=(const LockedPart&) = delete;
    STATUS status() const { return status_; }
    const mime_part_view& part() const { return part_; }
    Area headers() const { return Area{part_.headers, part_.headers_length}; }
    Area body() const { return Area{part_.body, part_.body_length}; }
    bool BodyWithHeaders() const {
        return part_.record.cPartType == MIME_PART_BODY && (part_.record.dwFlags & MIME_PART_HAS_HEADERS);
    }
    bool InFile() const { return (part_.record.dwFlags & MIME_PART_BODY_IN_DBOBJECT) != 0; }

private:
    BLOCKID value_;
    bool locked_ = false;
    STATUS status_ = NOERROR;
    mime_part_view part_{};
};

// How a part's text is UTF-16: by its byte-order mark, or in the order its
// set names.
enum class Utf16 { none, by_mark, little, big };

Utf16 Utf16Named(const std::string& lowerCharset) {
    if (lowerCharset == "utf-16") return Utf16::by_mark;
    if (lowerCharset == "utf-16le") return Utf16::little;
    if (lowerCharset == "utf-16be") return Utf16::big;
    return Utf16::none;
}

// The body with the transfer encoding alone undone, into out (room for
// body.length bytes); the bytes written.
size_t UndoTransfer(Encoding encoding, const Area& body, unsigned char* out) {
    if (encoding == Encoding::base64)
        return B64ToBinaryL(const_cast<BYTE*>(body.bytes), out, static_cast<DWORD>(body.length));
    size_t n = 0;
    for (size_t i = 0; i < body.length; ++i) {
        unsigned char c = body.bytes[i];
        if (encoding == Encoding::quoted_printable && c == '=') {
            const QpEscape escape = ReadQpEscape(body, i);
            i = escape.last;
            if (escape.kind == QpEscape::soft_break) continue;
            c = escape.byte;
        }
        out[n++] = c;
    }
    return n;
}

bool StartsWithUtf16Mark(Encoding encoding, const Area& body) {
    // Eight bytes of any encoding hold the first two decoded ones.
    unsigned char start[8];
    const size_t n = UndoTransfer(encoding, Area{body.bytes, body.length < 8 ? body.length : 8}, start);
    return n >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF));
}

void PutUtf8(Output* out, unsigned code) {
    if (code < 0x80) {
        out->Put(static_cast<unsigned char>(code));
    } else if (code < 0x800) {
        out->Put(static_cast<unsigned char>(0xC0 | (code >> 6)));
        out->Put(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->Put(static_cast<unsigned char>(0xE0 | (code >> 12)));
        out->Put(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
        out->Put(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else {
        out->Put(static_cast<unsigned char>(0xF0 | (code >> 18)));
        out->Put(static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F)));
        out->Put(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
        out->Put(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 text as UTF-8. Without a mark, a NUL after the first byte (the
// "<" of a page) tells little-endian; big-endian otherwise. NULs are
// dropped; a lone surrogate or byte becomes U+FFFD.
void Utf16ToUtf8(const unsigned char* bytes, size_t length, Utf16 form, Output* out) {
    const bool markLittle = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool markBig = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool little = form == Utf16::little;
    if (form == Utf16::by_mark)
        little = markLittle || (!markBig && length >= 2 && bytes[0] != 0 && bytes[1] == 0);
    size_t i = (little ? markLittle : markBig) ? 2 : 0;
    out->Reserve(length + length / 2);
    unsigned high = 0;  // a high surrogate waiting for its pair
    for (; i + 1 < length && !out->failed(); i += 2) {
        const unsigned unit = little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (high) PutUtf8(out, 0xFFFD);
            high = unit;
            continue;
        }
        unsigned code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            code = high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
        } else if (high) {
            PutUtf8(out, 0xFFFD);
        }
        high = 0;
        if (code) PutUtf8(out, code);
    }
    if (high || i < length) PutUtf8(out, 0xFFFD);
}

// The part's bytes with the transfer encoding undone, without the line end
// before the next boundary, which is the boundary's: a block the caller
// frees, *length its bytes; null when memory runs out.
unsigned char* TransferUndone(Encoding encoding, Area body, size_t* length) {
    if (body.length >= 2 && body.bytes[body.length - 2] == '\r' && body.bytes[body.length - 1] == '\n')
        body.length -= 2;
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(body.length + 1));
    if (!bytes) {
        DOVRA_OUT_OF_MEMORY();
        return nullptr;
    }
    *length = UndoTransfer(encoding, body, bytes);
    return bytes;
}

// A UTF-16 part's text (no UTF-16 character ends in CR LF): the transfer
// encoding undone, the characters made UTF-8, and that read as a UTF-8
// part is.
STATUS DecodeUtf16(NOTEHANDLE note, Encoding encoding, Area body, Utf16 form, const MimeLocatedImages* located,
                   Output* out) {
    size_t undone = 0;
    unsigned char* bytes = TransferUndone(encoding, body, &undone);
    if (!bytes) return STATUS_OUT_OF_MEMORY;
    Output utf8;
    Utf16ToUtf8(bytes, undone, form, &utf8);
    std::free(bytes);
    DWORD length = 0;
    char* text = utf8.failed() ? nullptr : utf8.Take(&length);
    if (!text) {
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    TextDecoder decoder(note, true, located);
    const STATUS status = decoder.Decode(Encoding::raw, Area{reinterpret_cast<unsigned char*>(text), length}, out);
    std::free(text);
    return status;
}

// Whether the platform's converter reads the set of that id.
bool PlatformReads(WORD csid) {
    if (csid == 0) return false;
    if (csid == NLS_CS_UTF8 || csid == NLS_CS_ASCII) return true;
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(csid, &info) != NOERROR) return false;
    NLS_unload_charset(info);
    return true;
}

// A part in a set only iconv reads: the transfer encoding undone, the text
// made UTF-8 by iconv, and that read as a UTF-8 part is.
STATUS DecodeIconv(NOTEHANDLE note, const std::string& charset, Encoding encoding, Area body,
                   const MimeLocatedImages* located, Output* out) {
    size_t undone = 0;
    unsigned char* bytes = TransferUndone(encoding, body, &undone);
    if (!bytes) return STATUS_OUT_OF_MEMORY;
    std::string utf8;
    STATUS status = IconvTextToUtf8(charset, bytes, undone, &utf8);
    std::free(bytes);
    if (status != NOERROR) return status;
    TextDecoder decoder(note, true, located);
    return decoder.Decode(Encoding::raw, Area{reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()},
                          out);
}

// The decoded text with every img source that names a picture of the
// message by its location made the "cid:" source the image list gives it;
// a new block, or null when memory runs out.
char* WithLocatedSources(char* text, DWORD* length, const MimeLocatedImages& located) {
    std::string html(text, *length);
    const std::vector<MimeImageSource> sources = MimeHtmlImageSources(html);
    std::string out;
    size_t copied = 0;
    for (const MimeImageSource& source : sources) {
        const int part = located.Named(source.value);
        if (part < 0) continue;
        out.append(html, copied, source.at - copied);
        out += "cid:" + MimeLocationContentId(part);
        copied = source.at + source.length;
    }
    if (!copied) return text;
    out.append(html, copied, std::string::npos);
    char* rewritten = static_cast<char*>(std::malloc(out.size() + 1));
    if (!rewritten) return nullptr;
    std::memcpy(rewritten, out.data(), out.size());
    rewritten[out.size()] = '\0';
    std::free(text);
    *length = static_cast<DWORD>(out.size());
    return rewritten;
}

// ExtractMIMEPart_OneItem, with the pictures of the message its body may
// name by location (or null).
STATUS ExtractPart(NOTEHANDLE note, BLOCKID value, DWORD valueLength, const char* contentType,
                   const MimeLocatedImages* located, char** text, DWORD* length) {
    if (!text || !length) return STATUS_BAD_ARGUMENT;
    *text = nullptr;
    *length = 0;
    LockedPart locked(value, valueLength);
    if (locked.status() != NOERROR) return locked.status();
    if (!locked.BodyWithHeaders()) return STATUS_NOT_FOUND;
    const Area headers = locked.headers();
    if (contentType && *contentType && !Holds(headers, contentType)) return STATUS_NOT_FOUND;

    const Encoding encoding = TransferEncoding(headers);
    bool named = false, tooLong = false;
    const std::string charset = CharsetValue(headers, &named, &tooLong);
    // A set no name this long names: the message stays as it came.
    if (tooLong) return ERR_NLS_UNKNOWN_CHARSET;
    bool multibyte = !named;  // no set named: taken as UTF-8
    replacementproperties[0] = '\0';
    std::string lower = charset;
    for (char& c : lower) c = Lower(static_cast<unsigned char>(c));
    if (named) {
        std::snprintf(replacementproperties, sizeof replacementproperties, "Charset='%s", charset.c_str());
        const bool ascii = lower.find("ascii") != std::string::npos;
        const bool utf8 = lower.find("utf") != std::string::npos && lower.find("16") == std::string::npos;
        multibyte = ascii || utf8;
        // An ASCII part keeps its UTF-8 sequences and its references are
        // ASCII: the import reads it as UTF-8.
        if (ascii) std::snprintf(replacementproperties, sizeof replacementproperties, "Charset='utf-8");
    }

    char* file = nullptr;
    Area body = locked.body();
    if (locked.InFile()) {
        std::string name;
        STATUS status = AttachmentName(locked.part(), &name);
        if (status != NOERROR) return status;
        DWORD fileLength = 0;
        status = ExtractFileToBuffer(note, name.c_str(), &file, &fileLength);
        // The part names a file the note lacks: damaged. A part without its
        // text is no message to import.
        if (status == ERR_ITEM_NOT_FOUND) status = STATUS_INTERRUPTED;
        if (status != NOERROR) {
            std::free(file);
            return status;
        }
        body = Area{reinterpret_cast<const unsigned char*>(file), fileLength};
    }

    Output out;
    STATUS status = NOERROR;
    // UTF-16 cannot go through the byte-wise decoding: made UTF-8 first.
    const Utf16 utf16 =
        named ? Utf16Named(lower) : StartsWithUtf16Mark(encoding, body) ? Utf16::by_mark : Utf16::none;
    // A set the platform's converter cannot read but iconv can: made UTF-8
    // by iconv rather than left to stay MIME.
    const bool viaIconv = utf16 == Utf16::none && named && !multibyte && !charset.empty() &&
                          encoding != Encoding::binary && !PlatformReads(CSIDFromString(charset.c_str(), 0)) &&
                          IconvReadsCharset(charset);
    if (utf16 != Utf16::none) {
        status = DecodeUtf16(note, encoding, body, utf16, located, &out);
        multibyte = true;
        std::snprintf(replacementproperties, sizeof replacementproperties, "Charset='utf-8");
    } else if (viaIconv) {
        status = DecodeIconv(note, charset, encoding, body, located, &out);
        multibyte = true;
        std::snprintf(replacementproperties, sizeof replacementproperties, "Charset='utf-8");
    } else {
        TextDecoder decoder(note, multibyte, located);
        status = decoder.Decode(encoding, body, &out);
    }
    std::free(file);
    if (status != NOERROR) return status;
    DWORD decodedLength = 0;
    char* decoded = out.Take(&decodedLength);
    if (decoded && located && !located->parts.empty()) decoded = WithLocatedSources(decoded, &decodedLength, *located);
    if (!decoded) {
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }

    if (encoding != Encoding::binary && named && !multibyte) {
        // A set the converter does not read: the message stays as it came
        // rather than have its bytes imported as garbled text.
        const WORD csid = charset.empty() ? NLS_CS_UTF8 : CSIDFromString(charset.c_str(), 0);
        if (csid == 0) {
            std::free(decoded);
            return ERR_NLS_UNKNOWN_CHARSET;
        }
        if (csid != NLS_CS_UTF8 && csid != NLS_CS_ASCII) {
            DWORD translatedLength = 0;
            char* translated = Translate(decoded, decodedLength, csid, &translatedLength, &status);
            std::free(decoded);
            if (!translated) return status;
            decoded = translated;
            decodedLength = translatedLength;
            std::snprintf(replacementproperties, sizeof replacementproperties, "CharEncoding='raw' ");
        }
    }
    *text = decoded;
    *length = decodedLength;
    return NOERROR;
}

// The image once more after it, under the content id of its location.
STATUS ListedUnderLocation(mime_image_storage* image, int index) {
    const std::string id = MimeLocationContentId(index);
    unsigned char* data = static_cast<unsigned char*>(std::malloc(image->length));
    char* copiedId = static_cast<char*>(std::malloc(id.size() + 1));
    mime_image_storage* copy =
        data && copiedId ? new (std::nothrow) mime_image_storage{data, image->length, image->image_type, copiedId,
                                                                 image->next}
                         : nullptr;
    if (!copy) {
        std::free(data);
        std::free(copiedId);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    std::memcpy(data, image->data, image->length);
    std::memcpy(copiedId, id.c_str(), id.size() + 1);
    image->next = copy;
    return NOERROR;
}

}  // namespace

STATUS ExtractMIMEPart_OneItem(NOTEHANDLE note, BLOCKID /*item*/, BLOCKID value, DWORD valueLength,
                               const char* contentType, char** text, DWORD* length) {
    return ExtractPart(note, value, valueLength, contentType, nullptr, text, length);
}

STATUS ExtractMimePart(NOTEHANDLE note, const char* itemName, const char* contentType, char** text, DWORD* length) {
    if (!text || !length) return STATUS_BAD_ARGUMENT;
    *text = nullptr;
    *length = 0;
    bool ranOut = false;
    const STATUS status = WalkPartItems(
        note, itemName,
        [&](BLOCKID item, BLOCKID value, DWORD valueLength) {
            return ExtractMIMEPart_OneItem(note, item, value, valueLength, contentType, text, length);
        },
        [](STATUS result) { return result == STATUS_NOT_FOUND; }, &ranOut);
    // The same number: no item of that name, or no part that matched.
    if (status == ERR_ITEM_NOT_FOUND && !ranOut) return NOERROR;
    return status;
}

STATUS ExtractMimeBody(NOTEHANDLE note, const char* itemName, char** text, DWORD* length) {
    if (!text || !length) return STATUS_BAD_ARGUMENT;
    *text = nullptr;
    *length = 0;
    if (!itemName || !*itemName) return STATUS_BAD_ARGUMENT;
    if (NSFItemInfo(note, itemName, static_cast<WORD>(std::strlen(itemName)), nullptr, nullptr, nullptr, nullptr) ==
        ERR_ITEM_NOT_FOUND)
        return NOERROR;
    std::vector<MimeTreePart> parts;
    const STATUS read = ReadMimePartTree(note, itemName, false, &parts);
    if (read != NOERROR) return read;
    const int body = MimeChosenBody(parts);
    if (body < 0 || parts[static_cast<size_t>(body)].media != "text/html") return STATUS_NOT_FOUND;
    const MimeLocatedImages located = MimeImageLocations(parts, body);
    int index = 0;
    bool ranOut = false;
    return WalkPartItems(
        note, itemName,
        [&](BLOCKID /*item*/, BLOCKID value, DWORD valueLength) -> STATUS {
            if (index++ != body) return STATUS_NOT_FOUND;
            return ExtractPart(note, value, valueLength, nullptr, &located, text, length);
        },
        [](STATUS result) { return result == STATUS_NOT_FOUND; }, &ranOut);
}

STATUS ExtractMIMEImages_OneItem(NOTEHANDLE note, BLOCKID /*item*/, BLOCKID value, DWORD valueLength,
                                 mime_image_extraction* extraction) {
    if (!extraction) return STATUS_BAD_ARGUMENT;
    LockedPart locked(value, valueLength);
    if (locked.status() != NOERROR) return locked.status();
    const Area headers = locked.headers();
    if (!locked.BodyWithHeaders() || locked.part().body_length > MIME_INLINE_BODY_MAX) return STATUS_NOT_FOUND;
    std::string contentType;
    MimeHeaderField(headers.bytes, headers.length, "Content-Type", &contentType);
    // An image sent as an attachment is a file of the note, not a picture,
    // unless it names a file the note holds: the picture stands for that.
    std::string standsFor;
    if (MimeHeaderToken(contentType).compare(0, 6, "image/") != 0) return STATUS_NOT_FOUND;
    bool shown = true;
    const STATUS named = MimeImagePartIsShown(note, headers.bytes, headers.length, &standsFor, &shown);
    if (named != NOERROR) return named;
    if (!shown) return STATUS_NOT_FOUND;
    // PNG, SVG and the like are no pictures of the record format: the
    // file keeping keeps them as files.
    const std::string media = MimeHeaderToken(contentType);
    if (!MimePictureMedia(media)) return STATUS_NOT_FOUND;
    if (extraction->filter && *extraction->filter && !Holds(headers, extraction->filter)) return STATUS_NOT_FOUND;
    std::string transfer;
    MimeHeaderField(headers.bytes, headers.length, "Content-Transfer-Encoding", &transfer);

    // The bytes as the part's leaf keeps them: the line end before the next
    // boundary is that boundary's.
    std::string bytes;
    if (locked.InFile()) {
        std::string name;
        STATUS status = AttachmentName(locked.part(), &name);
        if (status != NOERROR) return status;
        char* file = nullptr;
        DWORD fileLength = 0;
        status = ExtractFileToBuffer(note, name.c_str(), &file, &fileLength);
        // The part names a file the note lacks: damaged.
        if (status == ERR_ITEM_NOT_FOUND) status = STATUS_INTERRUPTED;
        if (status == NOERROR) bytes.assign(file, fileLength);
        std::free(file);
        if (status != NOERROR) return status;
    } else {
        const Area body = locked.body();
        bytes.assign(reinterpret_cast<const char*>(body.bytes), body.length);
        if (locked.part().record.dwFlags & MIME_PART_HAS_BOUNDARY) {
            if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) bytes.resize(bytes.size() - 2);
            else if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        }
    }
    bytes = MimeTransferDecoded(MimeHeaderToken(transfer), std::move(bytes));
    if (bytes.empty()) return NOERROR;
    DWORD dataLength = static_cast<DWORD>(bytes.size());
    unsigned char* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (!data) {
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    std::memcpy(data, bytes.data(), bytes.size());

    const WORD imageType = media == "image/gif" ? MIME_IMAGE_GIF : MIME_IMAGE_JPEG;

    std::string contentId;
    const bool haveId = MimePartContentId(headers.bytes, headers.length, &contentId);
    if (!standsFor.empty()) {
        char* attached = nullptr;
        DWORD attachedLength = 0;
        const STATUS status = ExtractFileToBuffer(note, standsFor.c_str(), &attached, &attachedLength);
        if (status != NOERROR || attachedLength == 0) {
            std::free(attached);
            std::free(data);
            return status != NOERROR ? status : STATUS(STATUS_INTERRUPTED);
        }
        std::free(data);
        data = reinterpret_cast<unsigned char*>(attached);
        dataLength = attachedLength;
    }

    char* id = nullptr;
    if (haveId) {
        id = static_cast<char*>(std::malloc(contentId.size() + 1));
        if (id) std::memcpy(id, contentId.c_str(), contentId.size() + 1);
    }
    mime_image_storage* image = new (std::nothrow) mime_image_storage{data, dataLength, imageType, id, nullptr};
    if (!image || (haveId && !id)) {
        delete image;
        std::free(id);
        std::free(data);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    mime_image_storage** tail = &extraction->head;
    while (*tail) tail = &(*tail)->next;
    *tail = image;
    return NOERROR;
}

mime_image_storage* ExtractMimeImages(NOTEHANDLE note, const char* itemName, const char* filter, STATUS* status,
                                      LSXLsiSession* session) {
    mime_image_extraction extraction{session, nullptr, filter};
    // The pictures the body may name by location: listed once more under
    // the id its sources were given.
    MimeLocatedImages located;
    std::vector<MimeTreePart> parts;
    if (ReadMimePartTree(note, itemName, false, &parts) == NOERROR)
        located = MimeImageLocations(parts, MimeChosenBody(parts));
    int index = 0;
    bool ranOut = false;
    STATUS result = WalkPartItems(
        note, itemName,
        [&](BLOCKID item, BLOCKID value, DWORD valueLength) {
            const int at = index++;
            mime_image_storage** tail = &extraction.head;
            while (*tail) tail = &(*tail)->next;
            const STATUS one = ExtractMIMEImages_OneItem(note, item, value, valueLength, &extraction);
            if (one != NOERROR || !*tail || !located.Holds(at)) return one;
            return ListedUnderLocation(*tail, at);
        },
        [](STATUS one) { return one == NOERROR || one == STATUS_NOT_FOUND; }, &ranOut);
    if (result == STATUS_NOT_FOUND || result == ERR_ITEM_NOT_FOUND) result = NOERROR;
    if (status) *status = result;
    if (result != NOERROR) {
        FreeMimeImages(extraction.head);
        return nullptr;
    }
    return extraction.head;
}

STATUS ExtractMimeAttachments(NOTEHANDLE note, const char* itemName, LSXLsiSession* /*session*/,
                              std::vector<std::string>* attached, std::vector<BLOCKID>* holders) {
    return AttachMimeLeaves(note, itemName, attached, holders);
}
