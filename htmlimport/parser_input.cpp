#include "htmlimport/parser_input.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/legacy_charsets.h"
#include "htmlimport/tree_copy.h"

namespace {

constexpr WORD kSignatureTextRightToLeft = 0xFFE4;
constexpr DWORD kTextHeaderLength = 8;  // signature, length, FONTID

int input_encoding = HTML_INPUT_UTF8;

html_input_stream* NewStream() {
    html_input_stream* in = static_cast<html_input_stream*>(MemAlloc(sizeof(html_input_stream)));
    if (!in) return nullptr;
    memset(in, 0, sizeof *in);
    in->column = 1;
    in->last_column = 1;
    in->line = 1;
    in->encoding = input_encoding;
    return in;
}

// The text of a text record, or false for any other record. A record of only
// its header holds no text, and neither does one shorter than its header.
bool RecordText(const record_storage* node, const BYTE** text, DWORD* length) {
    if (node->signature != SIG_CD_TEXT && node->signature != kSignatureTextRightToLeft) return false;
    if (node->length <= kTextHeaderLength) return false;
    *text = nullptr;
    *length = 0;
    if (node->side_data) {
        const record_text_info* info = static_cast<const record_text_info*>(node->side_data);
        if (info->text) {
            *text = reinterpret_cast<const BYTE*>(info->text);
            *length = info->length;
        }
    } else if (node->data) {
        *text = node->data + kTextHeaderLength;
        *length = node->length - kTextHeaderLength;
    }
    return true;
}

int ReadBodyByte(html_input_stream* in) {
    body_context* body = in->body;
    for (;;) {
        record_storage* node = body->current_record;
        const BYTE* text;
        DWORD length;
        if (node && RecordText(node, &text, &length) && body->text_position < length)
            return text[body->text_position++];
        record_storage* next = GetNextCDRecord(body, node);
        if (!next) return HTML_END_OF_STREAM;  // stays at the end of the last
        body->current_record = next;
        body->text_position = 0;
        // A record holds whole characters: one cut short ends with it.
        in->group_left = 0;
        if (next->signature == SIG_CD_PARAGRAPH) return ' ';
    }
}

int ReadSourceByte(html_input_stream* in) {
    if (in->file) {
        int c = getc_unlocked(in->file);
        return c == EOF ? HTML_END_OF_STREAM : c;
    }
    if (in->body) return ReadBodyByte(in);
    if (!in->text || in->text_position >= in->text_length) return HTML_END_OF_STREAM;
    return in->text[in->text_position++];
}

int ReadByte(html_input_stream* in) {
    if (in->held_next < in->held_count) {
        int c = in->held_bytes[in->held_next++];
        if (in->held_next == in->held_count) in->held_next = in->held_count = 0;
        return c;
    }
    return ReadSourceByte(in);
}

// Puts bytes back before any still held, to be read again one by one. Only
// the last byte held can start a sequence, so nothing is held when a
// sequence breaks; the bound is kept all the same.
void HoldBytes(html_input_stream* in, const BYTE* bytes, int count) {
    if (count <= 0) return;
    BYTE rest[sizeof in->held_bytes];
    int left = in->held_count - in->held_next;
    if (left > static_cast<int>(sizeof in->held_bytes) - count) left = static_cast<int>(sizeof in->held_bytes) - count;
    memcpy(rest, in->held_bytes + in->held_next, left);
    memcpy(in->held_bytes, bytes, count);
    memcpy(in->held_bytes + count, rest, left);
    in->held_next = 0;
    in->held_count = count + left;
}

constexpr int kReplacement = 0xFFFD;

// The whole sequences libtidy's decoder takes: the shortest form of each
// code point up to U+10FFFF (no 5- or 6-byte forms). It keeps surrogates
// (and so does the import).
bool ShortestForm(int lead, BYTE second, int follow) {
    switch (follow) {
        case 1:
            return lead >= 0xC2;
        case 2:
            return lead != 0xE0 || second >= 0xA0;
        case 3:
            if (lead == 0xF0) return second >= 0x90;
            if (lead == 0xF4) return second <= 0x8F;
            return lead < 0xF4;
        default:
            return false;
    }
}

// A UTF-8 sequence from its lead byte. A following byte is taken only when it
// is a continuation byte; otherwise (or at the end of the stream) the lead
// byte stands alone and the bytes after it are read again, so that a page in
// Latin-1 read as UTF-8 keeps its letters (such bytes are above 127: never
// markup). A whole sequence that libtidy's decoder refuses (an overlong
// form, a value past U+10FFFF, a 5- or 6-byte form, U+FFFE, U+FFFF) gives
// U+FFFD and a warning, as libtidy reads it: "\xC0\xBC" is no '<'.
int DecodeUtf8(html_input_stream* in, int lead) {
    int follow;
    int code;
    if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3;
        code = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        follow = 4;
        code = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        follow = 5;
        code = lead & 0x01;
    } else {
        return lead;
    }
    BYTE read[5];
    int count = 0;
    while (count < follow) {
        int c = ReadByte(in);
        if (c == HTML_END_OF_STREAM) break;
        read[count++] = static_cast<BYTE>(c);
        if ((c & 0xC0) != 0x80) break;
        code = (code << 6) | (c & 0x3F);
    }
    if (count < follow || (read[count - 1] & 0xC0) != 0x80) {
        HoldBytes(in, read, count);
        return lead;
    }
    if (ShortestForm(lead, read[0], follow) && code != 0xFFFE && code != 0xFFFF) return code;
    if (in->lexer) in->lexer->warnings++;
    return kReplacement;
}

// Bytes after a multi-byte designation (ESC $ ...) come back with bit 7 set
// until ESC ( ... shifts back.
int TrackIso2022(html_input_stream* in, int c) {
    if (c == 27) {
        in->iso2022_state = ISO2022_ESC;
        return c;
    }
    switch (in->iso2022_state) {
        case ISO2022_ESC:
            in->iso2022_state = c == '$' ? ISO2022_ESC_D : c == '(' ? ISO2022_ESC_P : ISO2022_ASCII;
            break;
        case ISO2022_ESC_D:
            in->iso2022_state = c == '(' ? ISO2022_ESC_D_P : ISO2022_NONASCII;
            break;
        case ISO2022_ESC_D_P:
            in->iso2022_state = ISO2022_NONASCII;
            break;
        case ISO2022_ESC_P:
            in->iso2022_state = ISO2022_ASCII;
            break;
        case ISO2022_NONASCII:
            c |= 0x80;
            break;
        default:
            break;
    }
    return c;
}

// Platform text: the bytes after a group byte are the group's. The
// character sets a page may name for raw bytes have no group bytes (they
// are control characters there), so their text reads as before.
int TrackPlatformGroup(html_input_stream* in, int c) {
    if (in->group_left > 0) {
        if (c != 0) {
            in->group_left--;
            return static_cast<int>(RawByteCodePoint(static_cast<BYTE>(c)));
        }
        in->group_left = 0;  // no group holds a NUL: it ends one cut short
        return c;
    }
    if (c < 0x20) in->group_left = static_cast<int>(LmbcsCharacterBytesFromLead(static_cast<BYTE>(c))) - 1;
    return c;
}

}  // namespace

int InputEncoding() {
    return input_encoding;
}

void SetInputEncoding(int encoding) {
    if (encoding >= HTML_INPUT_RAW && encoding <= HTML_INPUT_MACROMAN) input_encoding = encoding;
}

int SetInputEncodingFromName(const char* name) {
    static const struct {
        const char* name;
        int encoding;
    } kNames[] = {
        {"raw", HTML_INPUT_RAW},     {"ascii", HTML_INPUT_ASCII},     {"latin1", HTML_INPUT_LATIN1},
        {"utf8", HTML_INPUT_UTF8},   {"utf-8", HTML_INPUT_UTF8},      {"iso2022", HTML_INPUT_ISO2022},
        {"mac", HTML_INPUT_MACROMAN},
    };
    if (!name) return 0;
    for (const auto& entry : kNames) {
        if (strcasecmp(name, entry.name) == 0) {
            input_encoding = entry.encoding;
            return 1;
        }
    }
    return 0;
}

html_input_stream* OpenInput(FILE* file) {
    html_input_stream* in = NewStream();
    if (in) in->file = file;
    return in;
}

html_input_stream* OpenInputFromText(const BYTE* text, DWORD length) {
    html_input_stream* in = NewStream();
    if (!in) return nullptr;
    in->text = text;
    in->text_length = text && length == 0 ? static_cast<DWORD>(strlen(reinterpret_cast<const char*>(text))) : length;
    return in;
}

html_input_stream* OpenInputFromBodyContext(body_context* body, DWORD companion) {
    html_input_stream* in = NewStream();
    if (!in) return nullptr;
    in->companion = companion;
    if (!body) return in;  // no source: reads as empty
    in->body = body;
    record_storage* node = GetNextCDRecord(body, body->current_record);
    while (node) {
        const BYTE* text;
        DWORD length;
        if (node->signature == SIG_CD_PARAGRAPH || RecordText(node, &text, &length)) break;
        body->current_record = node;  // passed: reading goes on after it
        node = GetNextCDRecord(body, node);
    }
    const BYTE* text;
    DWORD length;
    if (node) {
        body->current_record = node;
        body->text_position = 0;
    } else {
        // Nothing left to read: stand at the end of the last record.
        record_storage* last = body->current_record;
        body->text_position = last && RecordText(last, &text, &length) ? length : 0;
    }
    return in;
}

void FreeInputStream(html_input_stream* in) {
    if (!in) return;
    if (in->lexer && in->lexer->in == in) in->lexer->in = nullptr;
    MemFree(in);
}

int ReadCharFromStream(html_input_stream* in) {
    if (!in) return HTML_END_OF_STREAM;
    if (in->has_peeked) {
        in->has_peeked = 0;
        return in->peeked;
    }
    int c = ReadByte(in);
    if (c == HTML_END_OF_STREAM) return c;
    if (in->encoding == HTML_INPUT_UTF8) return DecodeUtf8(in, c);
    if (in->encoding == HTML_INPUT_ISO2022) return TrackIso2022(in, c);
    if (in->encoding == HTML_INPUT_RAW) return TrackPlatformGroup(in, c);
    return c;
}

int ReadChar(html_input_stream* in) {
    if (!in) return HTML_END_OF_STREAM;
    if (in->pushed) {
        in->pushed = 0;
        int c = in->pushed_char;
        if (c == '\n') {
            in->column = 1;
            in->line++;
        } else {
            in->column++;
        }
        return c;
    }
    in->last_column = in->column;
    if (in->tabs > 0) {
        in->column++;
        in->tabs--;
        return ' ';
    }
    for (;;) {
        int c = ReadCharFromStream(in);
        if (c == HTML_END_OF_STREAM) return c;
        if (c == '\r') {
            // CR LF and a lone CR both end a line: look at what follows.
            int next = ReadCharFromStream(in);
            if (next != '\n') {
                in->peeked = next;
                in->has_peeked = 1;
            }
            c = '\n';
        }
        if (c == '\n') {
            in->column = 1;
            in->line++;
            return c;
        }
        if (c == '\t') {
            in->tabs = HTML_TAB_SIZE - ((in->column - 1) % HTML_TAB_SIZE) - 1;
            in->column++;
            return ' ';
        }
        if (c > 0 && c < 32 && c != 27 && in->encoding != HTML_INPUT_RAW) continue;
        if (in->encoding == HTML_INPUT_MACROMAN && c < 256) c = static_cast<int>(MacRomanToUnicode(static_cast<BYTE>(c)));
        if (c >= 128 && c <= 159 && in->encoding != HTML_INPUT_RAW && in->encoding != HTML_INPUT_ISO2022) {
            // Smart quotes and the like of pages written on Windows.
            if (in->lexer) in->lexer->warnings++;
            c = static_cast<int>(Windows1252ToUnicode(static_cast<DWORD>(c)));
            if (c == 0) continue;
        }
        in->column++;
        return c;
    }
}

void UngetChar(int c, html_input_stream* in) {
    if (!in) return;
    in->pushed = 1;
    in->pushed_char = c;
    if (c == '\n') in->line--;
    in->column = in->last_column;
}

namespace {

// How many of the bytes from the start are plain (printable ASCII and LF),
// with the stream's place moved as ReadChar moves it: the column before
// each character is the last one's, and LF starts a line.
DWORD ScanPlain(const BYTE* bytes, DWORD n, int* column, int* lastColumn, int* line) {
    DWORD i = 0;
    int col = *column;
    int last = *lastColumn;
    int lines = *line;
    while (i < n) {
        const DWORD start = i;
        // Four bytes at a time while all are printable: a byte below 0x20
        // sets its high bit in the first term, 0x7F in the second, one past
        // ASCII in the third (the first word with one goes bytewise below).
        while (n - i >= 4) {
            uint32_t word;
            memcpy(&word, bytes + i, 4);
            if (((word - 0x20202020u) | (word + 0x01010101u) | word) & 0x80808080u) break;
            i += 4;
        }
        while (i < n && static_cast<BYTE>(bytes[i] - 0x20) < 0x5F) ++i;
        if (i > start) {
            col += static_cast<int>(i - start);
            last = col - 1;
        }
        if (i == n || bytes[i] != '\n') break;
        last = col;
        col = 1;
        ++lines;
        ++i;
    }
    *column = col;
    *lastColumn = last;
    *line = lines;
    return i;
}

// The bytes the file holds read ahead, where getc_unlocked takes them
// from; none where the C library does not show them.
DWORD ReadAhead(FILE* file, const BYTE** at) {
#ifdef __GLIBC__
    *at = reinterpret_cast<const BYTE*>(file->_IO_read_ptr);
    return *at && file->_IO_read_end > file->_IO_read_ptr
               ? static_cast<DWORD>(file->_IO_read_end - file->_IO_read_ptr)
               : 0;
#else
    *at = nullptr;
    return 0;
#endif
}

void TakeAhead(FILE* file, DWORD count) {
#ifdef __GLIBC__
    file->_IO_read_ptr += count;
#else
    (void)file;
    (void)count;
#endif
}

}  // namespace

DWORD ReadPlainRun(html_input_stream* in, BYTE* out, DWORD room) {
    if (!in || !out || in->pushed || in->tabs || in->has_peeked || in->held_next < in->held_count ||
        in->group_left || in->encoding == HTML_INPUT_ISO2022 || in->body)
        return 0;
    DWORD count = 0;
    if (in->file) {
        FILE* file = in->file;
        while (count < room) {
            // The bytes read ahead are scanned where they lie.
            const BYTE* ahead = nullptr;
            const DWORD held = ReadAhead(file, &ahead);
            if (held == 0) {
                // Nothing read ahead: one byte through getc, which reads more.
                const int c = getc_unlocked(file);
                if (c == EOF) break;
                const BYTE byte = static_cast<BYTE>(c);
                if (ScanPlain(&byte, 1, &in->column, &in->last_column, &in->line) == 0) {
                    ungetc(c, file);
                    break;
                }
                out[count++] = byte;
                continue;
            }
            const DWORD n = held < room - count ? held : room - count;
            const DWORD taken = ScanPlain(ahead, n, &in->column, &in->last_column, &in->line);
            memcpy(out + count, ahead, taken);
            count += taken;
            TakeAhead(file, taken);
            if (taken < n) break;
        }
    } else if (in->text) {
        const DWORD left = in->text_position < in->text_length ? in->text_length - in->text_position : 0;
        const DWORD n = left < room ? left : room;
        const BYTE* from = in->text + in->text_position;
        count = ScanPlain(from, n, &in->column, &in->last_column, &in->line);
        memcpy(out, from, count);
        in->text_position += count;
    }
    return count;
}

html_lexer* NewLexer(html_input_stream* in) {
    html_lexer* lexer = static_cast<html_lexer*>(MemAlloc(sizeof(html_lexer)));
    if (!lexer) return nullptr;
    memset(lexer, 0, sizeof *lexer);
    lexer->in = in;
    lexer->encoding = in ? in->encoding : input_encoding;
    if (in) in->lexer = lexer;
    return lexer;
}

void FreeLexer(html_lexer* lexer) {
    if (!lexer) return;
    if (lexer->in && lexer->in->lexer == lexer) lexer->in->lexer = nullptr;
    MemFree(lexer->text);
    MemFree(lexer);
}

STATUS AddCharToLexer(html_lexer* lexer, DWORD c) {
    if (!lexer || c > 0x7FFFFFFF) return STATUS_BAD_ARGUMENT;
    BYTE bytes[6];
    DWORD count;
    if (lexer->encoding == HTML_INPUT_RAW || c < 0x80) {
        bytes[0] = static_cast<BYTE>(c & 0xFF);
        count = 1;
    } else {
        // Lead byte marks and payload bits of the 2- to 6-byte forms.
        count = c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : c <= 0x1FFFFF ? 4 : c <= 0x3FFFFFF ? 5 : 6;
        static const BYTE kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (DWORD i = count - 1; i > 0; i--) {
            bytes[i] = static_cast<BYTE>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        bytes[0] = static_cast<BYTE>(kLeadMark[count] | c);
    }
    if (lexer->capacity - lexer->length < count) {
        if (lexer->length > 0x7FFFFFFF) return STATUS_OUT_OF_MEMORY;
        DWORD capacity = lexer->capacity < 128 ? 256 : lexer->capacity * 2;
        BYTE* grown = static_cast<BYTE*>(MemRealloc(lexer->text, capacity));
        if (!grown) return STATUS_OUT_OF_MEMORY;
        lexer->text = grown;
        lexer->capacity = capacity;
    }
    memcpy(lexer->text + lexer->length, bytes, count);
    lexer->length += count;
    return NOERROR;
}
