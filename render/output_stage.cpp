#include "render/output_stage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/nls.h"
#include "render/generation_context.h"

namespace {

// How far a wrapping scan may look ahead of the line it breaks.
constexpr size_t kLookAhead = 1000;
constexpr size_t kNone = static_cast<size_t>(-1);
// A line a pass keeps back for the next may be this long whatever the
// flush size: longer than the 998 bytes a message's line may hold.
constexpr size_t kKeepAtLeast = 1000;
// Input bytes translated at a time: their UTF-8 form fits the 65,406-byte
// translation block.
constexpr size_t kTranslatePiece = 16000;
constexpr size_t kTranslateBlock = 65406;
constexpr int kTempFileTries = 100;
constexpr size_t kLargestEvent = 65535;  // ActOnText takes a 16-bit length

const char kHex[] = "0123456789ABCDEF";

bool AppendEscape(output_bytes* out, unsigned char byte) {
    const char escape[3] = {'=', kHex[byte >> 4], kHex[byte & 15]};
    return OutputBytesAppend(out, escape, 3) == NOERROR;
}

bool PutByte(output_bytes* out, char byte) { return OutputBytesAppend(out, &byte, 1) == NOERROR; }

size_t CharacterBytes(const char* text, size_t left, void* charsetInfo) {
    WORD bytes = 0;
    NLS_string_bytes(reinterpret_cast<const BYTE*>(text), 1, &bytes, static_cast<NLS_PINFO>(charsetInfo));
    if (bytes == 0) bytes = 1;
    return bytes > left ? left : bytes;
}

// The next unit of encoded text that a hard break may not split: an escape
// with the NUL that may follow it, or one byte. *width is what it takes on
// the line.
size_t EncodedUnit(const char* text, size_t left, size_t* width) {
    if (text[0] == 0) {
        *width = 0;
        return 1;
    }
    if (text[0] == '=' && left >= 3) {
        *width = 3;
        return left > 3 && text[3] == 0 ? 4 : 3;
    }
    *width = 1;
    return 1;
}

STATUS EndLine(output_bytes* line, const wrap_settings& settings) {
    STATUS status = NOERROR;
    if (settings.crlf)
        status = settings.to_file ? OutputBytesAppend(line, "\n", 1) : OutputBytesAppend(line, "\r\n", 2);
    else if (settings.nul_lines)
        status = OutputBytesAppend(line, "", 1);
    return status == NOERROR ? STATUS(NOERROR) : STATUS(STATUS_OUT_OF_MEMORY);
}

// Quoted-printable line from pos up to end (exclusive), appended to out
// where the line starts at begin: NULs dropped, a NUL at the very end
// becoming the soft break.
STATUS SoftLineQP(const char* text, size_t length, size_t pos, size_t end, output_bytes* out, size_t begin) {
    for (size_t k = pos; k < end;) {
        const void* nul = std::memchr(text + k, 0, end - k);
        const size_t stop = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : end;
        if (stop > k && OutputBytesAppend(out, text + k, stop - k) != NOERROR) return STATUS_OUT_OF_MEMORY;
        if (stop + 1 == end && !PutByte(out, '=')) return STATUS_OUT_OF_MEMORY;
        k = stop + 1;
    }
    if (out->length > begin && out->data[out->length - 1] == ' ') {
        --out->length;
        return OutputBytesAppend(out, "=20=", 4);
    }
    const bool endsSoft = out->length > begin && out->data[out->length - 1] == '=';
    // Before a blank the line simply ends: the blank starts the next line.
    if (!endsSoft && !(end < length && text[end] == ' ') && !PutByte(out, '=')) return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

// Quoted-printable hard break: whole escapes only, the soft break counted.
size_t HardLineQP(const char* text, size_t length, size_t pos, size_t lineLength, output_bytes* out,
                  STATUS* status) {
    size_t k = pos, used = 0;
    while (k < length) {
        size_t width = 0;
        const size_t bytes = EncodedUnit(text + k, length - k, &width);
        if (used + width + 1 > lineLength && k > pos) break;
        for (size_t b = 0; b < bytes; ++b)
            if (text[k + b] != 0 && !PutByte(out, text[k + b])) *status = STATUS_OUT_OF_MEMORY;
        used += width;
        k += bytes;
    }
    if (!PutByte(out, '=')) *status = STATUS_OUT_OF_MEMORY;
    return k;
}

void DropEncoded(html_generation_context* context) {
    std::free(context->encoded_text);
    context->encoded_text = nullptr;
    context->encoded_length = 0;
}

void EmptyBuffer(html_generation_context* context) {
    context->buffer_used = 0;
    context->buffer_processed = 0;
    if (context->buffer && context->buffer_size) context->buffer[0] = 0;
    context->write_ptr = context->buffer;
}

STATUS WriteAll(FILE* file, const char* text, size_t length) {
    if (length && std::fwrite(text, 1, length, file) != length) return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

// Bytes that are the same character in the platform's text and in the
// native text: printable ASCII and the line ends wrapping puts in.
inline bool SameInNative(unsigned char byte) { return (byte >= 0x20 && byte < 0x80) || byte == '\r' || byte == '\n'; }

// Whether the four bytes at text are all printable ASCII (0x20 to 0x7F),
// tested at once: no high bit, and no byte below 0x20 (whose borrow would
// set its high bit in w - 0x20202020).
inline bool FourPrintable(const char* text) {
    uint32_t w;
    std::memcpy(&w, text, 4);
    return ((w | ((w - 0x20202020u) & ~w)) & 0x80808080u) == 0;
}

// The end of the stretch from pos of bytes that are the same in native text.
size_t SameStretch(const char* text, size_t pos, size_t length) {
    for (;;) {
        while (length - pos >= 4 && FourPrintable(text + pos)) pos += 4;
        if (pos < length && SameInNative(static_cast<unsigned char>(text[pos]))) {
            ++pos;
            continue;
        }
        return pos;
    }
}

// Caller FILE with wrapping: the platform text goes out as native text,
// translated a whole-character piece at a time; stretches that read the
// same in both go out as they are.
STATUS WriteTranslated(html_generation_context* context, const char* text, size_t length) {
    void* info = context->session && context->session->internal ? context->session->internal->charset_info : nullptr;
    // Printable ASCII is one byte in LMBCS and in every set the session
    // may use; measured once, it needs no call per character.
    const bool asciiSingle = CharacterBytes("AA", 2, info) == 1;
    char* block = nullptr;
    STATUS status = NOERROR;
    size_t pos = 0;
    while (pos < length && status == NOERROR) {
        const size_t same = asciiSingle ? SameStretch(text, pos, length) : pos;
        if (same > pos) {
            status = WriteAll(context->out_file, text + pos, same - pos);
            pos = same;
            continue;
        }
        if (!block && !(block = static_cast<char*>(std::malloc(kTranslateBlock)))) return STATUS_OUT_OF_MEMORY;
        // Up to the next stretch that needs no translation.
        size_t piece = 0;
        while (pos + piece < length && piece < kTranslatePiece) {
            const unsigned char byte = static_cast<unsigned char>(text[pos + piece]);
            if (asciiSingle && piece && SameInNative(byte)) break;
            piece += asciiSingle && byte >= 0x20 && byte < 0x80 ? 1
                                                                : CharacterBytes(text + pos + piece, length - pos - piece, info);
        }
        const WORD written = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text + pos, static_cast<WORD>(piece), block,
                                         static_cast<WORD>(kTranslateBlock - 1));
        status = WriteAll(context->out_file, block, written);
        pos += piece;
    }
    std::free(block);
    return status;
}

void OpenTempFile(html_generation_context* context) {
    for (int i = 0; i < kTempFileTries; ++i) {
        const unsigned number = static_cast<unsigned>(context->temp_file_count) + static_cast<unsigned>(i);
        std::snprintf(context->temp_file_name, sizeof context->temp_file_name, "MP%u_%u.html",
                      static_cast<unsigned>(context->mime_part_number), number);
        const int written = std::snprintf(context->temp_file_path, sizeof context->temp_file_path, "%s%s",
                                          temp_directory, context->temp_file_name);
        if (written < 0 || static_cast<size_t>(written) >= sizeof context->temp_file_path) break;
        // A file of that name may be another process's rendering (the
        // router and the server share the directory): never replace it,
        // take the next number.
        const int fd = open(context->temp_file_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        context->temp_file = fdopen(fd, "w");
        if (context->temp_file) {
            std::setvbuf(context->temp_file, nullptr, _IOFBF, 1 << 16);
            ++context->temp_file_count;
            return;
        }
        close(fd);
        unlink(context->temp_file_path);
        break;
    }
    context->temp_file_name[0] = 0;
    context->temp_file_path[0] = 0;
}

// Hands text to whoever takes it; false when nobody does.
bool Deliver(html_generation_context* context, const char* text, size_t length, bool wrapped, DWORD final,
             STATUS* status) {
    if (context->out_file) {
        *status = wrapped ? WriteTranslated(context, text, length) : WriteAll(context->out_file, text, length);
        return true;
    }
    if (context->temp_file) {
        *status = WriteAll(context->temp_file, text, length);
        return true;
    }
    if ((context->options1 & OPT1_OUTPUT_TO_EVENT) && !final) {
        while (length && context->chunk) {
            const size_t piece = length < kLargestEvent ? length : kLargestEvent;
            context->chunk->RaiseActOnText(const_cast<char*>(text), static_cast<WORD>(piece));
            text += piece;
            length -= piece;
        }
        *status = NOERROR;
        return true;
    }
    return false;
}

}  // namespace

STATUS OutputBytesAppend(output_bytes* run, const char* text, size_t length) {
    if (run->length + length + 1 > run->capacity) {
        size_t capacity = run->capacity ? run->capacity : 256;
        while (capacity < run->length + length + 1) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(run->data, capacity));
        if (!grown) return STATUS_OUT_OF_MEMORY;
        run->data = grown;
        run->capacity = capacity;
    }
    if (length) std::memcpy(run->data + run->length, text, length);
    run->length += length;
    run->data[run->length] = 0;
    return NOERROR;
}

void OutputBytesFree(output_bytes* run) {
    std::free(run->data);
    *run = output_bytes{nullptr, 0, 0};
}

STATUS EncodeQuotedPrintable(const char* text, size_t length, bool toFile, void* charsetInfo, output_bytes* out) {
    bool ok = true;
    size_t pos = 0;
    // Printable ASCII that stands as it is and that the character set takes
    // as one byte (measured once a byte value) goes out a stretch at a time.
    BYTE width[0x80] = {0};
    auto literal = [&](unsigned char byte) {
        if (byte < 0x20 || byte > 0x7E || byte == '=') return false;
        if (width[byte] == 0) {
            const char probe[3] = {static_cast<char>(byte), 'A', 'A'};
            width[byte] = CharacterBytes(probe, 3, charsetInfo) == 1 ? 1 : 2;
        }
        return width[byte] == 1;
    };
    while (ok && pos < length) {
        size_t stretch = pos;
        while (stretch < length && literal(static_cast<unsigned char>(text[stretch]))) ++stretch;
        if (stretch > pos) {
            ok = OutputBytesAppend(out, text + pos, stretch - pos) == NOERROR;
            pos = stretch;
            continue;
        }
        const size_t bytes = CharacterBytes(text + pos, length - pos, charsetInfo);
        if (bytes == 1) {
            const unsigned char byte = static_cast<unsigned char>(text[pos]);
            if ((byte >= 33 && byte <= 126 && byte != '=') || byte == 9 || byte == 32)
                ok = PutByte(out, static_cast<char>(byte));
            else if (byte == 0)
                ok = toFile ? AppendEscape(out, 0x0A) : AppendEscape(out, 0x0D) && AppendEscape(out, 0x0A);
            else
                ok = AppendEscape(out, byte);
        } else {
            for (size_t b = 0; ok && b < bytes; ++b)
                ok = AppendEscape(out, static_cast<unsigned char>(text[pos + b])) && PutByte(out, 0);
        }
        pos += bytes;
    }
    return ok ? STATUS(NOERROR) : STATUS(STATUS_OUT_OF_MEMORY);
}

// The longest stretch between line marks (LF or NUL) of text, the first
// one carried bytes longer (the part of its line written before).
static size_t LongestLine(const char* text, size_t length, size_t carried) {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n' && text[i] != 0) continue;
        const size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
        longest = std::max(longest, end - start + carried);
        carried = 0;
        start = i + 1;
    }
    return longest;
}

// The bytes the wrapping scan acts on; every other byte it passes over.
// (a table: the scan passes over most bytes of the text with it).
struct WrapSpecialTable {
    bool special[256] = {};
    constexpr WrapSpecialTable() {
        for (const char* k = "\n /;<>\"'"; *k; ++k) special[static_cast<unsigned char>(*k)] = true;
        special[0] = true;
    }
};
constexpr WrapSpecialTable kWrapSpecial;
inline bool WrapSpecial(char byte) { return kWrapSpecial.special[static_cast<unsigned char>(byte)]; }

// How far a look for the text beside a tag goes past the tags between.
constexpr size_t kTagLook = 256;

inline bool Blank(char byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == 0; }

// Whether the text after at, past any tags, starts with a blank or a line
// end: 1 it does, 0 it does not, -1 the text ends first. *decided is where
// the answer was found (the text's length for -1), kNone when the look
// stopped at its bound: from any tag start or tag end between at and
// there, the look gives the same answer.
int BlankAfter(const char* text, size_t at, size_t length, size_t* decided) {
    size_t k = at, seen = 0;
    for (; k < length && seen < kTagLook; ++seen) {
        if (text[k] != '<') {
            *decided = k;
            return Blank(text[k]) ? 1 : 0;
        }
        // To the tag's end, within the look's bound.
        const size_t room = std::min(length - k, kTagLook - seen);
        const void* end = std::memchr(text + k, '>', room);
        const size_t step = end ? static_cast<size_t>(static_cast<const char*>(end) - (text + k)) : room;
        k += step;
        seen += step;
        if (k < length) ++k;
    }
    *decided = seen < kTagLook ? length : kNone;
    return k >= length ? -1 : 0;
}

// A quote mark inside a tag opens or closes an attribute's value.
inline void Quote(wrap_tag_state* state, char mark) {
    if (!state->in_tag) return;
    if (state->quote == 0) state->quote = mark;
    else if (state->quote == mark) state->quote = 0;
}

// The tag state after text[from, to), from state, as the wrapping scan of
// a line starting at from follows it.
wrap_tag_state TagStateAfter(const char* text, size_t from, size_t to, wrap_tag_state state) {
    for (size_t k = from; k < to; ++k) {
        switch (text[k]) {
        case '<': state.in_tag = true; state.quote = 0; break;
        case '>': state.in_tag = false; state.quote = 0; state.closing = false; break;
        case '"': case '\'': Quote(&state, text[k]); break;
        case '/': if (k > from && text[k - 1] == '<') state.closing = true; break;
        case ' ': state.closing = false; break;
        default: break;
        }
    }
    return state;
}

// Bytes a line written in part keeps back for the next pass: the looks
// for a blank beside a tag (kTagLook back, at most twice that ahead) never
// pass them.
constexpr size_t kContinueTail = 2 * kTagLook + 88;

// Where a line that offers no break from its start to the end of the text
// may be written up to, from from to to at most: a byte the scan passes
// over, not after a CR (a CR LF stays in one piece), where no look back
// over tags from a later place reaches before it: the first angle bracket
// after it, if one is near enough for such a look, opens a tag. kNone when
// there is none.
static size_t ContinuePoint(const char* text, size_t length, size_t from, size_t to) {
    if (from == 0 || from > to || to >= length) return kNone;
    // The first angle bracket after the place looked at, and where.
    size_t nextAt = kNone;
    char next = 0;
    for (size_t k = to + 1; k < length && k <= to + kTagLook + 1 && nextAt == kNone; ++k)
        if (text[k] == '<' || text[k] == '>') nextAt = k, next = text[k];
    for (size_t x = to;; --x) {
        if (text[x] == '<' || text[x] == '>') {
            nextAt = x;
            next = text[x];
        } else if (!WrapSpecial(text[x]) && text[x - 1] != '\r' &&
                   (nextAt == kNone || nextAt - x > kTagLook || next == '<')) {
            return x;
        }
        if (x == from) return kNone;
    }
}

STATUS WrapOutputLines(const char* text, size_t length, const wrap_settings& settings, output_bytes* out,
                       size_t* longest, size_t* taken) {
    if (taken) *taken = 0;
    const size_t L = settings.max_line_length ? settings.max_line_length : 1;
    const bool qp = settings.quoted_printable;
    // The tag state where the line being made starts.
    wrap_tag_state lineState = settings.tags ? *settings.tags : wrap_tag_state{false, 0};
    if (qp) lineState.continues = false;
    // The last answer of a look past tags, for the stretch it holds for.
    size_t afterFrom = kNone, afterTo = 0;
    int afterValue = 0;
    STATUS status = NOERROR;
    // Room for the text and its line ends at once, so that the lines are
    // not copied again as the run grows (a longer result still grows it).
    const size_t room = out->length + length + (length / (L < 8 ? 1 : L / 4) + 2) * 4 + 1;
    if (room > out->capacity) {
        char* grown = static_cast<char*>(std::realloc(out->data, room));
        if (!grown) return STATUS_OUT_OF_MEMORY;
        out->data = grown;
        out->capacity = room;
        out->data[out->length] = 0;
    }
    size_t pos = 0;
    while (pos < length && status == NOERROR) {
        // kNone: no such place found (a break may lie at the text's first byte).
        size_t lineStart = pos, cut = kNone, tagCut = kNone, blank = kNone, i = pos;
        // A line an earlier pass began and wrote in part started past the
        // reach of a look for a break: its first place to break ends it.
        const bool far = lineState.continues;
        const size_t carried = lineState.written;
        lineState.continues = false;
        lineState.written = 0;
        // The scan's tag state, and the state after each place found.
        const wrap_tag_state startState = lineState;
        wrap_tag_state tag = lineState, cutState{false, 0}, blankState{false, 0};
        // Without quoted-printable a hard break would put a line end inside
        // a word: the scan goes on to the first place that allows a break.
        auto seeking = [&]() { return !qp && cut == kNone && blank == kNone; };
        auto inReach = [&](size_t p) {
            return (far || p > pos) && (seeking() || (!far && p - pos + 1 < L + kLookAhead));
        };
        auto spent = [&](size_t candidate) { return candidate != kNone && i - lineStart + 1 > L; };
        // Without quoted-printable a line end is a blank to the reader: at
        // a tag's edge it may stand only where a blank or a line end is
        // beside it already (past other tags), never between two letters
        // of a word in two styles. A look that meets the text's end
        // leaves the line to wait for more text.
        //
        // What stands before a place past the tags that end there is
        // followed as the scan goes: the last "<" since the line's start,
        // and for it and for the last ">" the start of the run of tags
        // that runs into them back to back (kNone: a tag begun before the
        // line). Looking back over those tags from the place finds the
        // byte before that start, unless the look passes kTagLook bytes;
        // a run that starts with the line has a line end before it.
        size_t lastOpen = kNone, openRun = kNone, closeRun = kNone;
        auto runBlank = [&](size_t run, size_t at) {
            if (run == kNone) return false;
            if (run == pos) return at - pos <= kTagLook;
            return at - run < kTagLook && Blank(text[run - 1]);
        };
        bool lookedToEnd = false;
        auto besideBlank = [&](size_t at) {
            if (qp || (text[at - 1] == '>' ? runBlank(closeRun, at) : Blank(text[at - 1]))) return true;
            int after;
            if (afterFrom != kNone && at >= afterFrom && at <= afterTo) {
                after = afterValue;
            } else {
                size_t decided = kNone;
                after = BlankAfter(text, at, length, &decided);
                if (decided != kNone) {
                    afterFrom = at;
                    afterTo = decided;
                    afterValue = after;
                }
            }
            if (after < 0) lookedToEnd = true;
            return after > 0;
        };
        for (;;) {
            if (i >= length) break;
            if (!seeking()) {
                if (i - lineStart >= 2 * L) break;
                if (far || i - pos >= L + kLookAhead) break;
            }
            if (cut != kNone && cut >= lineStart && cut - lineStart + 1 >= L) break;
            if (!WrapSpecial(text[i])) {
                // Bytes that offer no break are skipped in one stretch, up
                // to the first of the tests above or below that would stop.
                size_t stop =
                    seeking() ? length : std::min(length, std::min(pos + L + kLookAhead, lineStart + 2 * L));
                const bool cutStop = cut != kNone && lineStart + L - 1 < stop;
                if (cutStop) stop = lineStart + L - 1;
                while (i < stop && !WrapSpecial(text[i])) ++i;
                if (i == stop && cutStop) break;
                continue;
            }
            switch (text[i]) {
            case 0:
                if (qp && !spent(cut) && inReach(i)) {
                    cut = i;
                    cutState = tag;
                }
                break;
            case '\n':
                lineStart = i;
                break;
            case ' ':
                tag.closing = false;
                if (!tag.in_tag) {
                    if (!spent(cut) && inReach(i)) {
                        cut = i - 1;
                        cutState = tag;
                    }
                    if (!spent(tagCut) && inReach(i) &&
                        ((i > pos && text[i - 1] == '>') || (i + 1 < length && text[i + 1] == '<')))
                        tagCut = i;
                }
                // A blank that starts the line offers no break there, nor
                // one inside an attribute's value (a font's name, say),
                // which a line end would change.
                if ((qp || i > pos) && tag.quote == 0) {
                    blank = i;
                    blankState = tag;
                }
                break;
            case '"':
            case '\'':
                Quote(&tag, text[i]);
                break;
            case '/':
                if (i > pos && text[i - 1] == '<') tag.closing = true;
                break;
            case ';':
                // An entity's end may fall inside a word: only a soft break
                // may follow it.
                if (qp && !tag.in_tag && !spent(cut) && inReach(i)) {
                    cut = i;
                    cutState = tag;
                }
                break;
            case '<': {
                const wrap_tag_state before = tag;
                tag.in_tag = true;
                tag.quote = 0;
                openRun = i > pos && text[i - 1] == '>' ? closeRun : i;
                lastOpen = i;
                if (i > pos && !spent(cut) && inReach(i) && besideBlank(i)) {
                    cut = i - 1;
                    cutState = before;
                }
                break;
            }
            case '>': {
                closeRun = lastOpen == kNone ? kNone : openRun;
                const bool tagEdge =
                    tag.closing || (i + 2 < length && text[i + 1] == '<' && text[i + 2] != '/');
                tag = {false, 0};
                const bool takeTagCut = tagEdge && !spent(tagCut) && inReach(i);
                const bool takeCut = !spent(cut) && inReach(i);
                if ((takeTagCut || takeCut) && besideBlank(i + 1)) {
                    if (takeTagCut) tagCut = i;
                    if (takeCut) {
                        cut = i;
                        cutState = tag;
                    }
                }
                break;
            }
            default:
                break;
            }
            if (cut != kNone && i - lineStart + 1 >= L) break;
            ++i;
        }
        // A scan that met the end of the text (or looked past it for what
        // follows a blank or a tag) may choose otherwise with the text that
        // comes after: the line waits for it.
        if (!qp && (i + 2 >= length || lookedToEnd) && length - pos <= settings.keep_last_line) {
            lineState.continues = far;
            lineState.written = carried;
            break;
        }
        // Too long to keep, with no place to break up to the text's end:
        // what no more text can change is written without a line end, and
        // the line goes on in the next pass.
        if (!qp && settings.keep_last_line && seeking()) {
            const size_t from = far ? pos + 1 : pos + L + kLookAhead;
            const size_t x = length > kContinueTail ? ContinuePoint(text, length, from, length - kContinueTail) : kNone;
            if (x != kNone) {
                const size_t begin = out->length;
                status = OutputBytesAppend(out, text + pos, x - pos);
                if (status != NOERROR) break;
                if (longest) *longest = std::max(*longest, LongestLine(out->data + begin, out->length - begin, carried));
                size_t mark = x;
                while (mark > pos && text[mark - 1] != '\n' && text[mark - 1] != 0) --mark;
                if (settings.nul_lines)
                    for (char* k = out->data + begin; (k = static_cast<char*>(std::memchr(k, '\n', out->data + out->length - k)));)
                        *k++ = 0;
                lineState = TagStateAfter(text, pos, x, startState);
                lineState.continues = true;
                lineState.written = x - mark + (mark == pos ? carried : 0);
                pos = x;
                break;
            }
        }

        // The line goes straight into out; begin marks its start, so a
        // quoted-printable line that came out too long can be taken back.
        const size_t begin = out->length;
        const size_t remaining = length - pos;
        bool hard = cut == kNone && (blank == kNone || (!far && remaining <= L));
        size_t end = pos;
        if (!hard) {
            size_t last = cut != kNone ? cut : blank;
            lineState = cut != kNone ? cutState : blankState;
            if (cut != kNone && tagCut != kNone && (tagCut <= cut || tagCut - lineStart + 1 <= L)) {
                last = tagCut;
                lineState = {false, 0};
            }
            end = last + 1;
            if (qp) {
                status = SoftLineQP(text, length, pos, end, out, begin);
                // A break the text offers too late still may not pass L.
                if (status == NOERROR && out->length - begin > L) {
                    hard = true;
                    out->length = begin;
                    out->data[begin] = 0;
                }
            } else {
                status = OutputBytesAppend(out, text + pos, end - pos);
            }
        }
        if (hard && status == NOERROR) {
            if (qp) {
                end = HardLineQP(text, length, pos, L, out, &status);
            } else {
                // Nothing allows a break up to the end: the rest is one line.
                end = length;
                status = OutputBytesAppend(out, text + pos, end - pos);
            }
            lineState = TagStateAfter(text, pos, end, startState);
        }
        if (longest && status == NOERROR && out->length - begin + carried > *longest)
            *longest = std::max(*longest, LongestLine(out->data + begin, out->length - begin, carried));
        if (status == NOERROR) status = EndLine(out, settings);
        if (status == NOERROR && settings.nul_lines && !qp)
            for (char* k = out->data + begin; (k = static_cast<char*>(std::memchr(k, '\n', out->data + out->length - k)));)
                *k++ = 0;
        pos = end;
    }
    if (taken && status == NOERROR) *taken = pos;
    if (settings.tags && status == NOERROR) *settings.tags = lineState;
    return status;
}

bool OutputHasDestination(const html_generation_context* context) {
    return context->out_file || context->temp_file || context->mime_mode ||
           (context->options1 & OPT1_OUTPUT_TO_EVENT);
}

WORD ProcessHTMLTranslation(html_generation_context*) { return NOERROR; }

WORD ProcessHTMLEncoding(html_generation_context* context) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    DropEncoded(context);
    void* info = context->session && context->session->internal ? context->session->internal->charset_info : nullptr;
    context->charset_handle = 0;
    output_bytes encoded{nullptr, 0, 0};
    const STATUS status =
        EncodeQuotedPrintable(context->buffer + context->buffer_processed,
                              context->buffer_used - context->buffer_processed, context->out_file != nullptr, info,
                              &encoded);
    if (status != NOERROR) {
        OutputBytesFree(&encoded);
        return status;
    }
    context->encoded_text = encoded.data;
    context->encoded_length = static_cast<DWORD>(encoded.length);
    return NOERROR;
}

WORD ProcessHTMLOutput(html_generation_context* context, DWORD final) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    if (context->mime_mode && !context->temp_file && !final && !context->out_file) OpenTempFile(context);

    const char* text = context->encoded_text ? context->encoded_text : context->buffer + context->buffer_processed;
    const size_t length = context->encoded_text ? context->encoded_length
                                                : context->buffer_used - context->buffer_processed;
    output_bytes wrapped{nullptr, 0, 0};
    const bool wrap = context->max_line_length != 0 && length != 0;
    STATUS status = NOERROR;
    // Bytes of unencoded text at the end that wait for the next pass.
    size_t kept = 0;
    if (wrap) {
        wrap_settings settings{context->max_line_length, (context->encoding & ENCODING_QUOTED_PRINTABLE) != 0,
                               (context->options1 & OPT1_CRLF_LINES) != 0, (context->options1 & OPT1_NUL_LINES) != 0,
                               context->out_file != nullptr};
        // An unfinished last line waits for the next pass, so that a pass's
        // end does not break the word it falls in: up to a line longer than
        // a message carries unencoded (a longer one makes a MIME part
        // quoted-printable anyway), or half a pass when that is more, and
        // always as much as a line's look for a break reaches and the tail
        // a longer line keeps back. Only new text brings on the next pass
        // (PendingOutput), so a kept line is wrapped again at most once per
        // flush size of new text. At most half the buffer, so that a pass
        // for room gains room; never while a URL's address is open, whose
        // start the buffer holds.
        if (!final && !context->last_pass && !context->encoded_text && !settings.quoted_printable &&
            !context->open_url_start) {
            const size_t pass = context->flush_size && context->flush_size < context->buffer_size
                                    ? context->flush_size
                                    : context->buffer_size;
            const size_t reach = size_t{context->max_line_length} + kLookAhead + kContinueTail + 2;
            settings.keep_last_line =
                std::min<size_t>(std::max({pass / 2, kKeepAtLeast, reach}), context->buffer_size / 2);
        }
        wrap_tag_state tags{context->wrap_in_tag != 0, static_cast<char>(context->wrap_quote)};
        tags.closing = context->wrap_closing != 0;
        tags.continues = context->wrap_continues != 0;
        tags.written = context->wrap_line_written;
        settings.tags = &tags;
        size_t longest = context->longest_line, taken = length;
        status = WrapOutputLines(text, length, settings, &wrapped, &longest, &taken);
        context->longest_line = static_cast<DWORD>(longest);
        context->wrap_in_tag = tags.in_tag ? 1 : 0;
        context->wrap_quote = static_cast<unsigned char>(tags.quote);
        context->wrap_closing = tags.closing ? 1 : 0;
        context->wrap_continues = tags.continues ? 1 : 0;
        context->wrap_line_written = static_cast<DWORD>(tags.written);
        if (status == NOERROR) kept = length - taken;
    }
    if (status == NOERROR) {
        const char* outText = wrap ? wrapped.data : text;
        size_t outLength = wrap ? wrapped.length : length;
        // Text an earlier pass kept goes out first.
        const bool held = context->buffer_processed != 0;
        bool delivered = false;
        if (held) delivered = Deliver(context, context->buffer, context->buffer_processed, false, final, &status);
        if (!held || delivered) {
            if (status == NOERROR && outLength) delivered = Deliver(context, outText, outLength, wrap, final, &status);
        }
        if (status == NOERROR && delivered) {
            // The kept line moves to the front, still to be wrapped.
            const DWORD from = context->buffer_used - static_cast<DWORD>(kept);
            EmptyBuffer(context);
            if (kept) {
                std::memmove(context->buffer, context->buffer + from, kept);
                context->buffer_used = static_cast<DWORD>(kept);
                context->buffer[context->buffer_used] = 0;
            }
        } else if (status == NOERROR && !delivered) {
            // The line mark that ends the rendering is dropped; one that
            // ends a pass stands between its text and the next pass's.
            if (final && wrap && (context->options1 & OPT1_NUL_LINES) && outLength && outText[outLength - 1] == 0)
                --outLength;
            if (context->buffer_processed + outLength + kept + 1 > context->buffer_size) {
                status = STATUS_OUT_OF_MEMORY;
            } else {
                // The kept line first, to its place after the wrapped text
                // (never before where it stands: wrapping only adds bytes).
                const DWORD processed = context->buffer_processed + static_cast<DWORD>(outLength);
                std::memmove(context->buffer + processed, context->buffer + context->buffer_used - kept, kept);
                // memmove: without encoding or wrapping the text is already there.
                std::memmove(context->buffer + context->buffer_processed, outText, outLength);
                context->buffer_processed = processed;
                context->buffer_used = processed + static_cast<DWORD>(kept);
                context->buffer[context->buffer_used] = 0;
            }
        }
    }
    OutputBytesFree(&wrapped);
    DropEncoded(context);
    context->kept_line = status == NOERROR ? static_cast<DWORD>(kept) : 0;
    context->write_ptr = context->buffer + context->buffer_used;
    return status;
}

WORD FlushOutput(html_generation_context* context, DWORD final) {
    if (!context) return STATUS_BAD_ARGUMENT;
    WORD status = NOERROR;
    if (context->options1 & OPT1_TRANSLATION) status = ProcessHTMLTranslation(context);
    if (status == NOERROR && (context->encoding & ENCODING_ANY)) status = ProcessHTMLEncoding(context);
    if (status == NOERROR) status = ProcessHTMLOutput(context, final);
    DropEncoded(context);
    return status;
}
