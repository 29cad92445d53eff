/*
 * Opens a collapsible section by sending its records, in order, to the sink held in the context.
 * CalculateSectionBarFlags turns the property string into flag bits, which GenerateSectionBegin
 * packs with font, colour and title into a bar record before it sends anything. It then writes the
 * leading paragraph and the hotspot, the bar inside its own bracket, and the paragraph of the
 * body. The post-reply style also adds a new paragraph definition, whose id is drawn from the
 * context's highest_pab_id. The hotspot's bracket is still open on return, so a GenerateSectionEnd
 * call has to follow the body.
 */
#include "generation/section_builder.h"

#include <string.h>
#include <strings.h>

#include "core/item.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/builder_status.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/link_builders.h"
#include "generation/paragraph_definitions.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"
#include "generation/retrieval.h"

namespace {

constexpr WORD SECTION_BRACKET_VERSION = 0;
constexpr WORD HOTSPOT_TYPE_SECTION = 12;
constexpr DWORD HOTSPOT_FLAG_SECTION = 8;
// Bit 0x10 is also the expand bit of ExpandReading, so a post-reply bar carries it even when that
// key is absent.
constexpr DWORD BAR_FLAG_POSTREPLY = 0x8000 | 0x10;
constexpr BYTE SIG_BORDER_STYLE = 0x62;
constexpr DWORD BORDER_STYLE_POSTREPLY = 19;
constexpr DWORD BORDER_STYLE_TAB = 1;
constexpr DWORD BORDER_STYLE_DIAGTAB = 2;
constexpr DWORD CDBAR_FIXED = 14;  // header, flags, FONTID, colour
constexpr const char* POSTREPLY_PARAGRAPH = "Justify='Left' ShiftLeftOffset='-0.25in' ";

// Types 0 to 7 fit the three bits of SECTION_BAR_BORDER_MASK: type 7 gives 0x70000000, while 8
// would spill into the top bit.
DWORD BorderType(int type) { return static_cast<DWORD>(type) << 28; }

bool Is(const char* value, const char* word) { return strcasecmp(value, word) == 0; }

// One expand key with the bits for its two values; in the table below each collapse bit is the
// expand bit shifted left by four.
struct Expand {
    const char* key;
    DWORD expand;
    DWORD collapse;
};

STATUS Send(const void* record, WORD signature, DWORD length, chunk_process_state* context) {
    return CopyCDUpdated(record, signature, length, &context->sink);
}

// Writes a text run of no characters that still carries the context's link font.
STATUS EmptyText(chunk_process_state* context) {
    CDTEXT font = LinkTextFont(context, nullptr, nullptr);
    return GenerateCDText(nullptr, 0, &font, &context->sink);
}

STATUS Paragraph(chunk_process_state* context) {
    CDPARAGRAPH paragraph = {};
    paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
    paragraph.Header.Length = sizeof paragraph;
    return Send(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph, context);
}

// Starts from the context's default reference so that its other fields carry over; only the header
// and the id are replaced.
STATUS Reference(chunk_process_state* context, WORD id) {
    CDPABREFERENCE reference = context->default_pabref;
    reference.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    reference.Header.Length = sizeof reference;
    reference.PABID = id;
    return Send(&reference, SIG_CD_PABREFERENCE, sizeof reference, context);
}

// The post-reply paragraph: the default definition shifted left, under the
// next paragraph id.
void PostReplyDefinition(chunk_process_state* context, _CDPABDEFEXT* copy) {
    TarvoRTItem* item = context->sink.item;
    // Without an item there is nothing to parse with, and the copy stays the default definition,
    // id included.
    if (!item) return;
    // The patterns live in the context and outlast this call, so flags left by earlier parsing are
    // cleared before the string is parsed.
    for (_CDPABDEFEXT& pattern : context->pattern_pabdef) {
        pattern.Pab.Flags = 0;
        pattern.Pab.Flags2 = 0;
    }
    item->ParseParagraphString(POSTREPLY_PARAGRAPH, nullptr, context->pattern_pabdef, &context->flags_add,
                               &context->flags_remove, &context->flags2_add, &context->flags2_remove,
                               &context->flags3_add, &context->flags3_remove, context->lists_wanted,
                               context->lists_refused, &context->shift_left_offset, &context->shift_right_offset,
                               &context->shift_left_percent, &context->shift_right_percent, context->pattern_mask);
    // Only slot 0 of the parsed patterns, lists and masks is applied to the copy.
    UpdateParagraph(copy, &context->pattern_pabdef[0], context->flags_add, context->flags_remove,
                    context->flags2_add, context->flags2_remove, context->flags3_add, context->flags3_remove,
                    context->lists_wanted[0], context->lists_refused[0], context->shift_left_offset,
                    context->shift_right_offset, context->shift_left_percent, context->shift_right_percent,
                    context->pattern_mask[0], context->set_implied_properties, 0);
    // Brings highest_pab_id up to the loaded records first, so the increment gives an id above
    // theirs: with 7 as the highest, the copy gets 8 and the context keeps 8 for the next caller.
    SetLastPABID(context);
    copy->Pab.PABID = ++context->highest_pab_id;
}

}  // namespace

// Without a BorderStyle key, or with a value not listed, the border type is 1.
// "BorderStyle=Double" selects type 3, so the result is 0x34000000 if no other key adds bits.
DWORD CalculateSectionBarFlags(const char* properties) {
    DWORD flags = SECTION_BAR_FLAGS_BASE | BorderType(1);
    if (!properties) return flags;
    char value[PROPERTY_BUFFER_SIZE];
    if (ExtractProperty(properties, "BorderStyle=", value)) {
        int type = 1;
        if (Is(value, "PostReply")) {
            type = 0;
            flags |= BAR_FLAG_POSTREPLY;
        } else if (Is(value, "Single")) {
            type = 2;
        } else if (Is(value, "Double")) {
            type = 3;
        } else if (Is(value, "Triple")) {
            type = 4;
        } else if (strncasecmp(value, "TWO", 3) == 0) {
            // Compares three characters only, so any value that begins with "two", in any case,
            // takes type 5.
            type = 5;
        } else if (Is(value, "Shadow") || Is(value, "Box")) {
            type = 0;
        } else if (Is(value, "Caption") || Is(value, "WindowCaption")) {
            type = 6;
        } else if (Is(value, "Gradient") || Is(value, "TAB") || Is(value, "DIAGTAB")) {
            type = 7;
        }
        // The initial type 1 must be cleared before the new one is merged: or-ing type 2 onto it
        // would give 3, the type of Double.
        flags = (flags & ~SECTION_BAR_BORDER_MASK) | BorderType(type);
    }
    static const Expand kExpand[] = {{"ExpandPreview=", 0x20, 0x200},
                                     {"ExpandEditing=", 0x40, 0x400},
                                     {"ExpandReading=", 0x10, 0x100},
                                     {"ExpandPrinting=", 0x80, 0x800}};
    // A value other than these two leaves both bits of its key as they were.
    for (const Expand& e : kExpand) {
        if (!ExtractProperty(properties, e.key, value)) continue;
        if (Is(value, "Auto-Expand")) flags |= e.expand;
        if (Is(value, "Auto-Collapse")) flags |= e.collapse;
    }
    static const struct {
        const char* key;
        DWORD flag;
    } kYes[] = {{"Expanded=", 0x2},
                {"BorderInvisible=", 0x1000},
                {"PreviewOnly=", 0x4},
                {"EditorsOnly=", 0x1},
                {"TitleHiddenExpanded=", 0x4000}};
    for (const auto& y : kYes)
        if (ExtractProperty(properties, y.key, value) && Is(value, "Yes")) flags |= y.flag;
    return flags;
}

extern "C" {

STATUS GenerateSectionBegin(chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const char* properties =
        context->session && context->session->internal ? context->session->internal->operation_properties : nullptr;
    const char* title = context->text1 ? context->text1 : "";
    // The limit leaves room for the 14 fixed bytes and two more, one of them the closing NUL. With
    // a longest record of 64,382 bytes, a title may have up to 64,366 characters.
    size_t titleLength = strlen(title);
    // A title whose bar the codec cannot store is refused before anything is
    // written (its length word would wrap).
    if (titleLength > SINK_MAX_RECORD_LENGTH - CDBAR_FIXED - 2) return STATUS_BAD_ARGUMENT;
    LinkWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;

    DWORD flags = CalculateSectionBarFlags(properties);
    // Starts empty so that, without properties, none of the style comparisons below matches.
    char style[PROPERTY_BUFFER_SIZE] = "";
    if (properties) ExtractProperty(properties, "BorderStyle=", style);
    bool postReply = Is(style, "PostReply");

    // The title bar is made first, so that one that cannot be made leaves
    // the output as it was.
    record_buffer* b = &work.buffer;
    STATUS status = RecordBufferStart(b, SIG_CD_BAR, RECORD_HEADER_WORD, CDBAR_FIXED);
    if (status) return status;
    DWORD rgb = 0;
    CDTEXT font = LinkTextFont(context, nullptr, nullptr);
    ApplyFontOverride(&font.FontID, &rgb, nullptr, &context->parsed_font[0], context->parsed_font_flags[0]);
    // Fills the fixed part behind the four header bytes: flags at 4, font at 8, colour at 12. The
    // title follows at 14, so these offsets and CDBAR_FIXED must change together. The colour comes
    // from section_title_colour, not from rgb.
    memcpy(b->data + 4, &flags, 4);
    memcpy(b->data + 8, &font.FontID, 4);
    memcpy(b->data + 12, &context->section_title_colour, 2);
    RecordBufferAppend(b, title, static_cast<DWORD>(titleLength));
    RecordBufferAppendZeros(b, 1);
    status = RecordBufferFinish(b);
    if (status) return status;

    _CDPABDEFEXT copy = context->default_pabdef;
    if (postReply) {
        PostReplyDefinition(context, &copy);
        status = Paragraph(context);
        // The new definition goes out before the reference that names its id.
        if (!status) status = Send(&copy, SIG_CD_PABDEFINITION, copy.Pab.Header.Length, context);
    } else {
        status = Paragraph(context);
    }
    // The copy's id is the new one for a post-reply section and the default definition's
    // otherwise.
    if (!status) status = Reference(context, copy.Pab.PABID);
    if (!status) status = EmptyText(context);
    if (!status) status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, SECTION_BRACKET_VERSION, &context->sink);
    if (!status) {
        CDHOTSPOTBEGIN hotspot = {};
        hotspot.Header.Signature = SIG_CD_V4HOTSPOTBEGIN;
        hotspot.Header.Length = sizeof hotspot;
        hotspot.Type = HOTSPOT_TYPE_SECTION;
        hotspot.Flags = HOTSPOT_FLAG_SECTION;
        status = Send(&hotspot, SIG_CD_HOTSPOTBEGIN, sizeof hotspot, context);
    }
    if (status) return status;

    // From the title bar on every record is written; the last status
    // decides whether the body's paragraph follows, the first is returned.
    builder_status result = {};
    STATUS last = BuilderNote(&result, GenerateCDBegin(SIG_CD_BAR, SECTION_BRACKET_VERSION, &context->sink));
    last = BuilderNote(&result, Send(b->data, SIG_CD_BAR, b->length, context));
    DWORD borderStyle = 0;
    // A Gradient bar shares border type 7 with TAB and DIAGTAB but gets no border style record, so
    // the style text has to tell them apart.
    if (postReply) borderStyle = BORDER_STYLE_POSTREPLY;
    else if ((flags & SECTION_BAR_BORDER_MASK) == BorderType(7) && Is(style, "TAB")) borderStyle = BORDER_STYLE_TAB;
    else if ((flags & SECTION_BAR_BORDER_MASK) == BorderType(7) && Is(style, "DIAGTAB"))
        borderStyle = BORDER_STYLE_DIAGTAB;
    if (borderStyle) {
        // The second byte is the record's length, 16, and the style value fills the last four
        // bytes.
        BYTE record[16] = {SIG_BORDER_STYLE, 16, 1, 0, 0x80, 0};
        memcpy(record + 12, &borderStyle, 4);
        last = BuilderNote(&result, Send(record, SIG_BORDER_STYLE, sizeof record, context));
    }
    last = BuilderNote(&result, GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), 0, 0, &context->sink));
    last = BuilderNote(&result, GenerateCDEnd(SIG_CD_BAR, SECTION_BRACKET_VERSION, &context->sink));
    // If the bar's opening bracket fails but its closing one succeeds, the body's paragraph is
    // still written and the earlier failure is returned.
    if (last) return result.first;

    status = EmptyText(context);
    if (!status) status = Paragraph(context);
    // The body goes back to the default reference's own id, so a post-reply definition applies to
    // the leading paragraph only.
    if (!status) status = Reference(context, context->default_pabref.PABID);
    const record_storage* current = context->current_record;
    // The extra empty run is written only when the context has a current record and that record is
    // not already text.
    if (!status && current && current->signature != SIG_CD_TEXT) status = EmptyText(context);
    // A failure among the bar's records takes precedence over one in the body's paragraph.
    return result.first ? result.first : status;
}

// Ends a section just as a link is ended, with the caller's signature passed on unchanged; the
// third argument is ignored.
STATUS GenerateSectionEnd(chunk_process_state* context, WORD signature, DWORD /*notRead*/) {
    return GenerateLinkEnd(context, signature);
}

}  // extern "C"
