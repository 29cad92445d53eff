// The text-run rewriter.
#include "engine/text_stream.h"

#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/emit_brackets.h"
#include "generation/emit_text.h"
#include "generation/font_override.h"
#include "generation/font_strings.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/text_replace.h"
#include "generation/text_search.h"

namespace {

// A colour record (0xD2) carries its colour value after its 2-byte header;
// the value is 6 bytes, 12 with a gradient.
constexpr DWORD kColorValueOffset = 2;
constexpr DWORD kColorRecordShort = 8;
constexpr DWORD kColorRecordLong = 14;
constexpr WORD kColorHasGradient = 0x0010;
// A byte-header record: its length fits a byte.
constexpr DWORD kColorRecordMax = 255;
// A font record: word header and FONTID.
constexpr DWORD kFontRecordLength = 8;
constexpr DWORD kFontIdOffset = 4;

// Records of a run: font record, BEGIN, font record inside, colour record
// before and after the TEXT, TEXT, END.
constexpr int kRunRecordsMax = 7;

struct run_part {
    const BYTE* data;
    DWORD length;
    WORD signature;
};

enum class RunShape { Whole, NoText, Broken };

struct text_run {
    run_part records[kRunRecordsMax];
    int count;
    const run_part* font;   // 0xFFC3
    const run_part* begin;  // BEGIN naming TEXT
    const run_part* text;
    const run_part* color;  // 0xD2
    const run_part* end;
};

FONTID FontAt(const BYTE* data) { return DwordAt(data, kFontIdOffset); }

bool NamesText(const BYTE* data, DWORD length) {
    return length >= sizeof(CDBEGINRECORD) && WordAt(data, offsetof(CDBEGINRECORD, Signature)) == SIG_CD_TEXT;
}

// Reads the run from the entry record on through the nodes after the
// context's current record (when that node holds the entry).
RunShape ReadRun(const BYTE* data, WORD signature, DWORD length, const chunk_process_state* context, text_run& run) {
    std::memset(&run, 0, sizeof run);
    const record_storage* node = context->current_record;
    if (node && node->data != data) node = nullptr;
    run_part part{data, length, signature};
    bool done = false;
    bool broken = false;
    while (!done && run.count < kRunRecordsMax) {
        const run_part* slot = &run.records[run.count];
        bool take = false;
        switch (part.signature) {
        case SIG_CD_TEXT_FONT:
            take = !run.font && !run.text;
            if (take) run.font = slot;
            broken = broken || (take && part.length < kFontRecordLength);
            break;
        case SIG_CD_BEGIN:
            take = !run.begin && !run.text && NamesText(part.data, part.length);
            if (take) run.begin = slot;
            break;
        case SIG_CD_TEXT:
            take = !run.text;
            if (take) {
                run.text = slot;
                broken = broken || part.length < sizeof(CDTEXT);
                done = !run.begin;
            }
            break;
        case SIG_CD_TEXTCOLOR:
            take = run.begin && !run.color;
            if (take) run.color = slot;
            broken = broken || (take && (part.length < kColorRecordShort || part.length > kColorRecordMax));
            break;
        case SIG_CD_END:
            take = run.begin && run.text;
            if (take) {
                // An END of anything else leaves the envelope open.
                if (!NamesText(part.data, part.length)) {
                    take = false;
                    break;
                }
                run.end = slot;
                done = true;
            }
            break;
        default:
            break;
        }
        if (!take) break;
        run.records[run.count++] = part;
        if (done) break;
        node = node ? node->next : nullptr;
        if (!node || !node->length) break;
        part = run_part{node->data, node->length, node->signature};
    }
    if (!run.text) return RunShape::NoText;
    if (!done || broken) return RunShape::Broken;
    return RunShape::Whole;
}

TarvoRTItem* ItemOf(chunk_process_state* context) {
    return context->sink.item ? context->sink.item : context->chunk_item;
}

// The run's font and colour, and the same after the action's change.
// The colour records are filled before they are read (own_color when the
// run has one, changed_color by ChangeFonts): they are left uncleared, as a
// run is met for every record walked.
struct run_fonts {
    FONTID own{};
    BYTE own_color[kColorRecordMax];  // the run's colour record, when it has one
    FONTID changed{};
    BYTE changed_color[kColorRecordMax];
    bool has_color = false;
    bool font_record_needed = false;
    bool color_needed = false;
};

void OwnFont(const text_run& run, run_fonts& fonts) {
    fonts.own = FontAt(run.font ? run.font->data : run.text->data);
    fonts.has_color = run.color != nullptr;
    if (fonts.has_color) std::memcpy(fonts.own_color, run.color->data, run.color->length);
}

const BYTE* OwnColorValue(const run_fonts& fonts) {
    return fonts.has_color ? fonts.own_color + kColorValueOffset : nullptr;
}

bool PassesFilter(const chunk_process_state* context, const run_fonts& fonts) {
    return FontNotFilteredExt(&fonts.own, OwnColorValue(fonts), &context->parsed_font[1],
                              context->parsed_font_flags[1]) != 0;
}

// The font a change applies: the override and its enable words.
struct font_change {
    const font_override* font;
    const DWORD* flags;
};

font_change ActionChange(const chunk_process_state* context) {
    return font_change{&context->parsed_font[0], context->parsed_font_flags[0]};
}

// The change applied to a copy of the run's font and colour; the override
// itself is copied too, since applying it may fill its colour value.
void ChangeFonts(const font_change& how, const text_run& run, run_fonts& fonts) {
    font_override change = *how.font;
    fonts.changed = fonts.own;
    if (fonts.has_color) std::memcpy(fonts.changed_color, fonts.own_color, run.color->length);
    DWORD colorNeeded = 0;
    DWORD effectLeft = 0;
    ApplyFontOverrideExt(&fonts.changed, fonts.has_color ? fonts.changed_color + kColorValueOffset : nullptr,
                         &colorNeeded, &effectLeft, &change, how.flags);
    fonts.font_record_needed = effectLeft != 0;
    fonts.color_needed = colorNeeded != 0;
    if (fonts.color_needed && !fonts.has_color) {
        // A new colour record of the override's colour value.
        const bool gradient = (change.color_flags & kColorHasGradient) != 0;
        const BYTE size = static_cast<BYTE>(gradient ? kColorRecordLong : kColorRecordShort);
        fonts.changed_color[0] = static_cast<BYTE>(SIG_CD_TEXTCOLOR);
        fonts.changed_color[1] = size;
        std::memcpy(fonts.changed_color + kColorValueOffset, &change.color_flags, size - kColorValueOffset);
    }
}

class RunWriter {
public:
    RunWriter(chunk_process_state* context, const text_run& run, const run_fonts& fonts)
        : sink_(&context->sink), run_(run), fonts_(fonts) {}

    // A piece of text in the run's own font and wrapping.
    WORD Own(const BYTE* text, DWORD length) {
        WORD status = NOERROR;
        if (run_.font) status = Copy(*run_.font);
        if (status == NOERROR && run_.begin) status = Copy(*run_.begin);
        if (status == NOERROR) status = Text(text, length, FontAt(run_.text->data));
        if (status == NOERROR && run_.color) status = Copy(*run_.color);
        if (status == NOERROR && run_.end) status = Copy(*run_.end);
        return status;
    }

    // A piece in the changed font: a font record and the envelope with its
    // colour record only when the changed font needs them.
    WORD Changed(const BYTE* text, DWORD length) {
        WORD status = NOERROR;
        if (fonts_.font_record_needed) {
            BYTE record[kFontRecordLength];
            const WORD header[2] = {SIG_CD_TEXT_FONT, static_cast<WORD>(kFontRecordLength)};
            std::memcpy(record, header, sizeof header);
            PutDword(record, kFontIdOffset, fonts_.changed);
            status = CopyCDUpdated(record, SIG_CD_TEXT_FONT, kFontRecordLength, sink_);
        }
        if (status == NOERROR && fonts_.color_needed) status = GenerateCDBegin(SIG_CD_TEXT, 0, sink_);
        if (status == NOERROR) status = Text(text, length, fonts_.changed);
        if (status == NOERROR && fonts_.color_needed) {
            const DWORD size = fonts_.has_color ? run_.color->length : fonts_.changed_color[1];
            status = CopyCDUpdated(fonts_.changed_color, SIG_CD_TEXTCOLOR, size, sink_);
            if (status == NOERROR) status = GenerateCDEnd(SIG_CD_TEXT, 0, sink_);
        }
        return status;
    }

private:
    WORD Copy(const run_part& part) { return CopyCDUpdated(part.data, part.signature, part.length, sink_); }
    WORD Text(const BYTE* text, DWORD length, FONTID font) {
        CDTEXT header = {};
        header.Header.Signature = SIG_CD_TEXT;
        header.Header.Length = sizeof(CDTEXT);
        header.FontID = font;
        return GenerateCDText(text, static_cast<LONG>(length), &header, sink_);
    }

    record_sink_state* sink_;
    const text_run& run_;
    const run_fonts& fonts_;
};

struct run_text {
    const BYTE* bytes;
    WORD length;
};

run_text TextOf(const text_run& run) {
    return run_text{run.text->data + sizeof(CDTEXT), static_cast<WORD>(run.text->length - sizeof(CDTEXT))};
}

// False when the text cannot hold a match. Two printable ASCII characters
// compare equal, under any case and accent switch, only when they are equal
// ignoring case; so in printable ASCII text a printable ASCII pattern
// (without wildcards) can match only where its bytes stand in either case.
// Saves the collation search on the runs that cannot match.
// Plain ASCII folded to lower case; 0 for every other byte.
struct plain_folded_table {
    unsigned char folded[256];
    constexpr plain_folded_table() : folded() {
        for (int b = 0x20; b < 0x7F; ++b) folded[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
    }
    constexpr unsigned char operator[](unsigned char byte) const { return folded[byte]; }
};
constexpr plain_folded_table kPlainFolded;

bool MayMatch(const chunk_process_state* context, const run_text& text, WORD at) {
    const unsigned char* pattern = reinterpret_cast<const unsigned char*>(context->text2);
    const WORD length = context->p2;
    for (WORD j = 0; j < length; ++j) {
        if (!kPlainFolded[pattern[j]]) return true;
        if (context->text_wildcards && (pattern[j] == '?' || pattern[j] == '*')) return true;
    }
    // One pass: a byte outside plain ASCII may match otherwise, so the
    // full search decides; plain text is searched folded.
    const unsigned char first = length ? kPlainFolded[pattern[0]] : 0;
    for (WORD i = at; i < text.length; ++i) {
        const unsigned char folded = kPlainFolded[text.bytes[i]];
        if (!folded) return true;
        if (folded != first || !length || text.length - i < length) continue;
        WORD j = 1;
        while (j < length && kPlainFolded[text.bytes[i + j]] == kPlainFolded[pattern[j]]) ++j;
        if (j == length) return true;
    }
    return false;
}

// Offset of the next match of text2 from at, or -1; a match of no bytes
// counts as none.
LONG NextMatch(const chunk_process_state* context, const run_text& text, WORD at, WORD* matched) {
    if (at >= text.length || !MayMatch(context, text, at)) return -1;
    *matched = 0;
    const LONG found =
        SearchBuffer(text.bytes + at, static_cast<WORD>(text.length - at), reinterpret_cast<const BYTE*>(context->text2),
                     context->p2, static_cast<DWORD>(context->text_wildcards), context->case_sensitive,
                     context->accent_sensitive, context->search_word_boundaries, context->regular_expression, matched,
                     static_cast<NLS_PINFO>(context->session->internal->charset_info));
    if (found < 0 || *matched == 0) return -1;
    return found;
}

// What goes in place of a match: the match itself (highlighting), text1
// whole, or as many bytes of text1 as the match has.
run_text Replacement(const chunk_process_state* context, const run_text& match) {
    switch (context->action) {
    case TEXT_ACTION_REPLACE:
    case TEXT_ACTION_REPLACE_MATCH_LENGTH: {
        const char* text1 = context->text1 ? context->text1 : "";
        DWORD length = context->p1 ? context->p1 : std::strlen(text1);
        if (context->action == TEXT_ACTION_REPLACE_MATCH_LENGTH && match.length < length) length = match.length;
        if (length > 0xFFFF) length = 0xFFFF;
        return run_text{reinterpret_cast<const BYTE*>(text1), static_cast<WORD>(length)};
    }
    default:
        return match;
    }
}

// Splits the run at each match: the text between in the run's own font, each
// match (or its replacement) in the changed font. No match: nothing is
// written and *written stays false.
WORD SplitAtMatches(chunk_process_state* context, const text_run& run, run_fonts& fonts, const font_change& how,
                    bool* written) {
    const run_text text = TextOf(run);
    WORD matched = 0;
    LONG found = NextMatch(context, text, 0, &matched);
    if (found < 0) return NOERROR;
    ChangeFonts(how, run, fonts);
    RunWriter writer(context, run, fonts);
    *written = true;
    const bool replacing = context->action != TEXT_ACTION_HIGHLIGHT_TEXT;
    WORD at = 0;
    while (found >= 0) {
        const WORD start = static_cast<WORD>(at + found);
        if (start > at) {
            WORD status = writer.Own(text.bytes + at, start - at);
            if (status != NOERROR) return status;
        }
        const run_text middle = Replacement(context, run_text{text.bytes + start, matched});
        if (replacing) MarkModified(context);
        if (middle.length || !replacing) {
            WORD status = writer.Changed(middle.bytes, middle.length);
            if (status != NOERROR) return status;
        }
        at = static_cast<WORD>(start + matched);
        found = NextMatch(context, text, at, &matched);
    }
    return at < text.length ? writer.Own(text.bytes + at, text.length - at) : WORD(NOERROR);
}

// Replacement in the run's own font: the whole text replaced at once. A
// result the replace refuses (too long) leaves the run as it was.
WORD ReplaceInRun(chunk_process_state* context, const text_run& run, run_fonts& fonts, bool* written) {
    const run_text text = TextOf(run);
    if (!text.length || !MayMatch(context, text, 0)) return NOERROR;
    const WORD length =
        ReplaceTextInBuffer(const_cast<char*>(reinterpret_cast<const char*>(text.bytes)), text.length, context);
    if (context->replace_status == STATUS_OUT_OF_MEMORY) return STATUS_OUT_OF_MEMORY;
    if (context->replace_status != NOERROR || !context->replace_result) return NOERROR;
    // Nothing found (or each match put back as it was): the run is copied.
    if (length == text.length && std::memcmp(context->replace_result, text.bytes, length) == 0) return NOERROR;
    MarkModified(context);
    *written = true;
    RunWriter writer(context, run, fonts);
    return writer.Own(reinterpret_cast<const BYTE*>(context->replace_result), length);
}

WORD RunAction(chunk_process_state* context, const text_run& run, bool* written) {
    run_fonts fonts;
    OwnFont(run, fonts);
    LSXLsiSession* session = context->session;
    switch (context->action) {
    case TEXT_ACTION_CHANGE_FONT:
    case TEXT_ACTION_HIGHLIGHT: {
        if (!PassesFilter(context, fonts)) return NOERROR;
        ChangeFonts(ActionChange(context), run, fonts);
        const run_text text = TextOf(run);
        MarkModified(context);
        *written = true;
        return RunWriter(context, run, fonts).Changed(text.bytes, text.length);
    }
    case TEXT_ACTION_HIGHLIGHT_TEXT:
        if (!context->text2 || !context->p2) return NOERROR;
        return SplitAtMatches(context, run, fonts, ActionChange(context), written);
    case TEXT_ACTION_REPLACE:
    case TEXT_ACTION_REPLACE_MATCH_LENGTH: {
        if (!context->text2 || !context->p2) return NOERROR;
        const TarvoRTChunk* chunk = context->chunk;
        if (context->action == TEXT_ACTION_REPLACE_MATCH_LENGTH) {
            // The host's event data stands: the run is left as it is.
            if (chunk && chunk->event_data_kind) return NOERROR;
            // The host's font for the matches, in the second event slot.
            const char* hostFont = chunk ? chunk->event_slots[1] : nullptr;
            font_override host[2];
            DWORD hostFlags[2][FONT_PART_COUNT];
            if (hostFont && ParseFontString(hostFont, nullptr, ItemOf(context), host, hostFlags) == NOERROR)
                return SplitAtMatches(context, run, fonts, font_change{&host[0], hostFlags[0]}, written);
        }
        const TarvoRTItem* item = ItemOf(context);
        if (item && item->PermanentPen) return SplitAtMatches(context, run, fonts, ActionChange(context), written);
        return ReplaceInRun(context, run, fonts, written);
    }
    case TEXT_ACTION_FONT_IN_USE:
        if (PassesFilter(context, fonts)) {
            std::strcpy(session->main_scratch, "1");
            context->target_found = 1;
        }
        return NOERROR;
    case TEXT_ACTION_FONT_PROPERTY: {
        char* answer = session->property_text;
        CalculateFontStringInternal(&fonts.own, fonts.has_color ? fonts.own_color : nullptr, ItemOf(context), answer,
                                    static_cast<short>(context->p1));
        size_t length = std::strlen(answer);
        if (length && answer[length - 1] == ' ') answer[length - 1] = '\0';
        context->target_found = 1;
        return NOERROR;
    }
    default:
        return NOERROR;
    }
}

}  // namespace

bool IsTextRunRecord(const BYTE* data, WORD signature, DWORD length) {
    if (signature == SIG_CD_TEXT || signature == SIG_CD_TEXT_FONT) return true;
    return signature == SIG_CD_BEGIN && data && NamesText(data, length);
}

WORD ProcessTextStream(const BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    if (!data || !context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    text_run run;
    const RunShape shape = ReadRun(data, signature, length, context, run);
    if (shape == RunShape::NoText) return STATUS_INTERRUPTED;

    bool written = false;
    if (shape == RunShape::Whole) {
        WORD status = RunAction(context, run, &written);
        if (status != NOERROR) return status;
    }
    if (!written && context->rewrites) {
        for (int i = 0; i < run.count; ++i) {
            const run_part& part = run.records[i];
            WORD status = CopyCDUpdated(part.data, part.signature, part.length, &context->sink);
            if (status != NOERROR) return status;
        }
    }
    context->read_ahead_mark = static_cast<DWORD>(context->record_number) + static_cast<DWORD>(run.count) - 1;
    return NOERROR;
}
