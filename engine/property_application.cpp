// Action 2437: a property string applied to the records of a chunk, per
// record and at each occurrence's close.
#include "engine/property_application.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/target_properties.h"
#include "engine/target_types.h"
#include "generation/attribute_records.h"
#include "generation/colour_tables.h"
#include "generation/emit_brackets.h"
#include "generation/font_override.h"
#include "generation/font_strings.h"
#include "generation/length_values.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/table_properties.h"

namespace {

// Applies the key=value pairs of one property string, context->text1, to a chunk's records, with
// context->p1 choosing the kind of target. ApplyTargetPropertiesToRecord takes one record at a
// time and edits it, points the caller at a rebuilt copy held in temporary, or writes an extra
// record to the sink ahead of it. OpenTargetPropertyOccurrence clears the has_ marks, the record
// steps set them as matching records go by, and CloseTargetPropertyOccurrence adds what a graphic
// or layer still lacks, so the three must run in that order. Failures come back through leave and
// status, or as the close step's result.
enum : WORD {
    SIG_FRAME = 0xFFF2,
    SIG_LAYER_BACKGROUND = 0x0063,
    SIG_V4HOTSPOT_END = 0x00AE,
};

constexpr DWORD kAltTextFixed = sizeof(CDALTTEXT);
constexpr DWORD kCaptionFixed = sizeof(CDCAPTION);
constexpr DWORD kFrameFixed = 12;
constexpr DWORD kBorderLength = sizeof(CDBORDERINFO);
// A new border's shadow word.
constexpr DWORD kBorderShadowOffset = 26;
constexpr WORD kBorderShadowWidth = 12;
// The wrapped signature of a BEGIN or END.
constexpr DWORD kBracketSignatureOffset = 4;
constexpr DWORD kBracketLength = 6;

// The background image's link data: flags at 4, kind words at 8 and 10,
// the name, server and path lengths at 12, 14 and 16; the server, path,
// an 8-byte replica id and the name from 28.
constexpr DWORD kLinkFlagsOffset = 4;
constexpr DWORD kLinkKindOffset = 8;
constexpr DWORD kLinkSubKindOffset = 10;
constexpr DWORD kLinkNameLengthOffset = 12;
constexpr DWORD kLinkServerLengthOffset = 14;
constexpr DWORD kLinkPathLengthOffset = 16;
constexpr DWORD kLinkTextsOffset = 28;
constexpr DWORD kLinkReplicaLength = 8;
constexpr WORD kLinkKindImage = 3;
constexpr WORD kLinkSubKindImage = 19;

// Caption: position byte, FONTID and colour value.
constexpr DWORD kCaptionPositionOffset = offsetof(CDCAPTION, Position);
constexpr DWORD kCaptionFontOffset = offsetof(CDCAPTION, FontID);
constexpr DWORD kCaptionColourOffset = offsetof(CDCAPTION, FontColor);

// Keys of the six ID/NAME strings, in field order.
using IdNameKeys = const char* const[IDNAME_FIELD_COUNT];
// A key's index here is also the index of its length word, counted from IDLength, and of its
// string in idname_strings. Reordering a row would store one string under another's length.
IdNameKeys kGraphicKeys = {"GraphicHTMLID=",    "GraphicHTMLClass=", "GraphicHTMLStyle=",
                           "GraphicHTMLTitle=", "GraphicHTMLOther=", "GraphicHTMLName="};
IdNameKeys kLayerKeys = {"LayerHTMLID=",    "LayerHTMLClass=", "LayerHTMLStyle=",
                         "LayerHTMLTitle=", "LayerHTMLOther=", "LayerHTMLName="};
IdNameKeys kRuleKeys = {"HRHTMLID=", "HRHTMLClass=", "HRHTMLStyle=", "HRHTMLTitle=", "HRHTMLOther=", "HRHTMLName="};
IdNameKeys kLinkKeys = {"ID=", "Class=", "Style=", "Title=", "Other=", "Name="};

// A case-blind substring test that is false for a null text. Given a bare prefix such as
// GraphicHTML it answers for the whole family of keys at once.
bool Contains(const char* text, const char* word) { return text && stristr(text, word); }

// Matches both the BEGIN and the END that wrap the given signature. The length test comes before
// the word at offset 4 is read, so a bracket shorter than 6 bytes is no match.
bool IsBracketOf(const record_storage* node, WORD wrapped) {
    return node && (node->signature == SIG_CD_BEGIN || node->signature == SIG_CD_END) && node->data &&
           node->length >= kBracketLength && WordAt(node->data, kBracketSignatureOffset) == wrapped;
}

// The values of one property string. The buffer is as long as the string,
// so no value is ever cut.
class PropertyValues {
public:
    PropertyValues(LSXLsiSession* session, const char* text) : session_(session), text_(text) {
        // A value is a part of the string, so strlen + 1 bytes hold the longest one with its NUL.
        // A null text allocates nothing and still counts as ready.
        if (text_) buffer_ = static_cast<char*>(POOL_ALLOC(session_, std::strlen(text_) + 1, 1));
        size_ = text_ ? std::strlen(text_) + 1 : 0;
    }
    ~PropertyValues() {
        if (buffer_) POOL_FREE(session_, buffer_);
    }
    // The object owns buffer_ and frees it in the destructor; a copy would free the same buffer
    // twice.
    PropertyValues(const PropertyValues&) = delete;
    PropertyValues& operator=(const PropertyValues&) = delete;

    // False when the string is there but no buffer could be had.
    bool Ready() const { return !text_ || buffer_; }
    // True when the key occurs; Value and Length then give its value.
    bool Has(const char* key) {
        // Without a text no key occurs, so callers can ask for keys without testing text1 first.
        if (!text_ || !buffer_) return false;
        // All keys share the one buffer: the next call to Has may replace the value, so a caller
        // must use or copy Value before asking for another key. length_ changes only on a hit.
        if (!ExtractPropertySized(text_, key, buffer_, size_)) return false;
        length_ = std::strlen(buffer_);
        return true;
    }
    const char* Value() const { return buffer_; }
    size_t Length() const { return length_; }
    // Stops at the first key that occurs and leaves that key's value in the buffer. It only tells
    // whether there is work to do; BuildIdName extracts the values again.
    bool AnyOf(const IdNameKeys& keys) {
        for (const char* key : keys)
            if (Has(key)) return true;
        return false;
    }

private:
    LSXLsiSession* session_;
    const char* text_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t length_ = 0;
};

// A zeroed tracked block for a record of length bytes (rounded up to even).
// 1028 past the longest record, 263 without memory.
tarvo_allocation* RecordBlock(LSXLsiSession* session, DWORD length, WORD* status) {
    // Rounding up can wrap: a length of 0xFFFFFFFF gives padded 0. That is why length is tested as
    // well as padded; the padded test catches an odd length that only the pad byte pushes over the
    // limit.
    const DWORD padded = length + (length & 1);
    if (length > SINK_MAX_RECORD_LENGTH || padded > SINK_MAX_RECORD_LENGTH) {
        *status = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    tarvo_allocation* block = TarvoAllocate(session, __LINE__, DOVRA_SOURCE_FILE, padded, 1);
    // A block without data is given back here, so callers need to test only the pointer, and
    // status then tells the two failures apart.
    if (block && !block->data) {
        TarvoDeallocate(session, block);
        block = nullptr;
    }
    *status = block ? WORD(NOERROR) : WORD(STATUS_OUT_OF_MEMORY);
    return block;
}

// A record written ahead of the current one; the block is returned.
WORD WriteBlock(chunk_process_state* context, tarvo_allocation* block, WORD signature, DWORD length) {
    // The block is released whether or not the sink took the record, so the caller must not touch
    // it afterwards.
    const WORD status = CopyCDUpdated(block->data, signature, length, &context->sink);
    TarvoDeallocate(context->session, block);
    return status;
}

// An ID/NAME record: from the old record (or none) with the strings whose
// keys occur replaced. With paddedWord the length word counts the pad
// byte. *length is what goes to the sink (padded).
tarvo_allocation* BuildIdName(chunk_process_state* context, PropertyValues& values, const BYTE* old,
                              const idname_strings* oldStrings, const IdNameKeys& keys, bool paddedWord,
                              DWORD* length, WORD* status) {
    // Works in two passes: the first settles the six sizes and the total, the second copies the
    // strings into a block of just that size. A key that occurs wins over the old string; a field
    // with neither gets size 0.
    DWORD sizes[IDNAME_FIELD_COUNT];
    bool given[IDNAME_FIELD_COUNT];
    DWORD total = IDNAME_FIXED_LENGTH;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        given[field] = values.Has(keys[field]);
        sizes[field] = given[field] ? static_cast<DWORD>(values.Length()) : old ? oldStrings->length[field] : 0;
        // One past the limit is enough to make RecordBlock refuse the total, and it keeps the sum
        // of six huge sizes from wrapping round to a small number that would pass.
        if (sizes[field] > SINK_MAX_RECORD_LENGTH) sizes[field] = SINK_MAX_RECORD_LENGTH + 1;
        total += sizes[field];
    }
    tarvo_allocation* block = RecordBlock(context->session, total, status);
    if (!block) return nullptr;
    BYTE* out = static_cast<BYTE*>(block->data);
    // Copying the old fixed part keeps its signature and whatever else it holds; the length words
    // are overwritten below. A new record has only its signature set here, the rest being zero.
    if (old) std::memcpy(out, old, IDNAME_FIXED_LENGTH);
    else PutWord(out, 0, SIG_CD_IDNAME);
    DWORD at = IDNAME_FIXED_LENGTH;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        // The value is extracted again because the buffer holds just one at a time, and after the
        // first pass it has that of the last key found.
        if (given[field] && values.Has(keys[field])) std::memcpy(out + at, values.Value(), sizes[field]);
        else if (!given[field] && old) std::memcpy(out + at, old + oldStrings->offset[field], sizes[field]);
        PutWord(out, offsetof(CDIDNAME, IDLength) + 2 * field, static_cast<WORD>(sizes[field]));
        at += sizes[field];
    }
    const DWORD padded = total + (total & 1);
    // With a total of 45, both kinds hand 46 bytes to the sink, but the length word says 46 with
    // paddedWord and 45 without.
    PutWord(out, 2, static_cast<WORD>(paddedWord ? padded : total));
    *length = padded;
    return block;
}

// The current ID/NAME record rebuilt with the keys; a record whose strings
// do not fit it is passed over.
void RebuildIdName(chunk_process_state* context, PropertyValues& values, const IdNameKeys& keys, bool paddedWord,
                   const BYTE*& record, DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    idname_strings strings;
    // The record then goes on unchanged, with leave and status untouched, so a malformed ID/NAME
    // does not stop the run.
    if (!ReadIdNameStrings(record, length, &strings)) return;
    DWORD rebuilt = 0;
    WORD made = NOERROR;
    tarvo_allocation* block = BuildIdName(context, values, record, &strings, keys, paddedWord, &rebuilt, &made);
    if (!block) {
        leave = true;
        status = made;
        return;
    }
    // record is redirected only after the build, which still reads the old strings through it. The
    // block now belongs to temporary and must outlive the use of record.
    temporary = block;
    record = static_cast<const BYTE*>(block->data);
    length = rebuilt;
    MarkModified(context);
}

// A new ID/NAME holding only the keys that occur, written ahead.
WORD WriteNewIdName(chunk_process_state* context, PropertyValues& values, const IdNameKeys& keys) {
    // The null old record makes BuildIdName start from a zeroed block, so fields whose keys are
    // absent get length 0.
    DWORD length = 0;
    WORD status = NOERROR;
    tarvo_allocation* block = BuildIdName(context, values, nullptr, nullptr, keys, true, &length, &status);
    if (!block) return status;
    MarkModified(context);
    return WriteBlock(context, block, SIG_CD_IDNAME, length);
}

// A new border filled from the string as for a new construct.
WORD WriteNewBorder(chunk_process_state* context) {
    CDBORDERINFO border;
    // Fields the property string does not name stay zero, apart from the header and the shadow
    // word set below.
    std::memset(&border, 0, sizeof border);
    border.Header.Signature = SIG_CD_BORDERINFO;
    border.Header.Length = kBorderLength;
    BYTE* bytes = reinterpret_cast<BYTE*>(&border);
    PutWord(bytes, kBorderShadowOffset, kBorderShadowWidth);
    ApplyPropertiesToBorderRecord(context->session, SIG_CD_BORDERINFO, bytes, kBorderLength, kBorderLength,
                                  context->text1, 1);
    MarkModified(context);
    return CopyCDUpdated(bytes, SIG_CD_BORDERINFO, kBorderLength, &context->sink);
}

// BorderThickness is matched without an equals sign, so longer keys that begin with it count too.
bool NamesBorder(const char* text) {
    return Contains(text, "BorderStyle=") || Contains(text, "BorderColor=") || Contains(text, "BorderEffects=") ||
           Contains(text, "BorderThickness");
}

// Also used with NOERROR, where it ends the handling of the record without an error.
void Fail(bool& leave, WORD& status, WORD code) {
    leave = true;
    status = code;
}

// --- Paragraph and ParagraphList ---

void ApplyToParagraph(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD length,
                      tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const char* text = context->text1;
    // An existing border is edited at its own length and goes on in its place; only a paragraph
    // reference without a border beside it leads to a new one.
    if (signature == SIG_CD_BORDERINFO) {
        BYTE* border = EditableRecord(context, record, length, temporary, leave, status);
        if (!border) return;
        ApplyPropertiesToBorderRecord(context->session, SIG_CD_BORDERINFO, border, length, length, text, 0);
        MarkModified(context);
        return;
    }
    if (signature != SIG_CD_PABREFERENCE || !NamesBorder(text)) return;
    const record_storage* node = context->current_record;
    if (!node || !node->next || !node->next->length) return;  // the item's last record gets nothing
    // A border on either side of the reference is its border: new ones go
    // before it, so looking only after it would add one at every call.
    const record_storage* neighbours[] = {node->next, node->prev};
    for (const record_storage* other : neighbours)
        if (other && (other->signature == SIG_CD_BORDERINFO || IsBracketOf(other, SIG_CD_BORDERINFO))) return;
    // The new border reaches the sink now, ahead of the reference, which is still the current
    // record and is left as it was.
    const WORD written = WriteNewBorder(context);
    if (written != NOERROR) Fail(leave, status, written);
}

// --- Graphic ---

// CaptionPosition= and CaptionFont= on a caption's fixed part.
void ApplyCaptionLook(chunk_process_state* context, PropertyValues& values, BYTE* caption) {
    // Only the start of the word counts, in any case, so Centered works like Center. Any other
    // value leaves the position byte alone.
    if (values.Has("CaptionPosition=")) {
        if (strncasecmp(values.Value(), "Center", 6) == 0) caption[kCaptionPositionOffset] = CAPTION_POSITION_CENTERED;
        else if (strncasecmp(values.Value(), "Bottom", 6) == 0) caption[kCaptionPositionOffset] = CAPTION_POSITION_BELOW;
    }
    if (!values.Has("CaptionFont=")) return;
    MarkModified(context);
    // A font string that cannot be parsed leaves both the font and the colour value of the caption
    // as they were.
    if (ParseFontString(values.Value(), nullptr, context->chunk_item, context->parsed_font,
                        context->parsed_font_flags) != NOERROR)
        return;
    // The colour word starts clear for every caption: a font that names no
    // colour must not take one an earlier operation left.
    DWORD& rgb = context->session->internal->generation.font_override_rgb;
    rgb = 0;
    WORD highlight = 0;
    FONTID font;
    // The font is copied out and back because the caption is a byte buffer with no promise of
    // alignment for a FONTID.
    std::memcpy(&font, caption + kCaptionFontOffset, sizeof font);
    ApplyFontOverride(&font, &rgb, &highlight, &context->parsed_font[0], context->parsed_font_flags[0]);
    std::memcpy(caption + kCaptionFontOffset, &font, sizeof font);
    const BYTE index = FontColor(font);
    // When the override has put nothing in rgb, the colour comes from the font's own colour index,
    // provided that index lies inside the basic table.
    if (index < BASIC_COLOR_COUNT && rgb == 0) rgb = RGB_TABLE[index];
    // The colour value is a flags word followed by three bytes taken from rgb, lowest first:
    // 0x00332211 is stored as 11, 22, 33. The last byte is cleared.
    BYTE* colour = caption + kCaptionColourOffset;
    PutWord(colour, 0, COLOR_VALUE_FLAGS_ISRGB);
    colour[2] = static_cast<BYTE>(rgb);
    colour[3] = static_cast<BYTE>(rgb >> 8);
    colour[4] = static_cast<BYTE>(rgb >> 16);
    colour[5] = 0;
}

// Only the first alternative text of an occurrence is changed. The mark is set before the record
// is checked, so even one that is too short or gets no new text keeps CloseGraphic from adding
// another.
void ApplyToAltText(chunk_process_state* context, PropertyValues& values, const BYTE*& record, DWORD& length,
                    tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (context->has_alt_text) return;
    context->has_alt_text = 1;
    if (length < kAltTextFixed || !values.Has("AltText=")) return;
    // The fixed part is kept and only the text behind it replaced, so the record's length word and
    // TextLength must both be rewritten to match.
    const DWORD rebuilt = static_cast<DWORD>(kAltTextFixed + values.Length());
    WORD made = NOERROR;
    tarvo_allocation* block = RecordBlock(context->session, rebuilt, &made);
    if (!block) return Fail(leave, status, made);
    BYTE* out = static_cast<BYTE*>(block->data);
    std::memcpy(out, record, kAltTextFixed);
    PutWord(out, 2, static_cast<WORD>(rebuilt));
    PutWord(out, offsetof(CDALTTEXT, TextLength), static_cast<WORD>(values.Length()));
    std::memcpy(out + kAltTextFixed, values.Value(), values.Length());
    temporary = block;
    record = out;
    length = rebuilt;
    MarkModified(context);
}

// Only the first caption of an occurrence is handled. Its text is replaced when Caption= occurs,
// and position and font are applied in either case, so a string with CaptionFont= alone restyles a
// caption and keeps its words.
void ApplyToCaption(chunk_process_state* context, PropertyValues& values, const BYTE*& record, DWORD& length,
                    tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (context->has_caption) return;
    context->has_caption = 1;
    if (length < kCaptionFixed) return;
    const DWORD textLength = WordAt(record, offsetof(CDCAPTION, TextLength));
    if (kCaptionFixed + textLength > length) return;  // passed over
    BYTE* caption = nullptr;
    const bool text = values.Has("Caption=");
    // When the text stays or its replacement is equally long, the record can be edited at its
    // present size. Otherwise caption stays null, which sends the code below to the rebuild, so
    // temporary is filled by one way or the other.
    if (!text || values.Length() == textLength) {
        caption = EditableRecord(context, record, length, temporary, leave, status);
        if (!caption) return;
    }
    if (text) {
        if (caption) {
            std::memcpy(caption + kCaptionFixed, values.Value(), textLength);
        } else {
            const DWORD rebuilt = static_cast<DWORD>(kCaptionFixed + values.Length());
            WORD made = NOERROR;
            tarvo_allocation* block = RecordBlock(context->session, rebuilt, &made);
            if (!block) return Fail(leave, status, made);
            caption = static_cast<BYTE*>(block->data);
            std::memcpy(caption, record, kCaptionFixed);
            PutWord(caption, 2, static_cast<WORD>(rebuilt));
            PutWord(caption, offsetof(CDCAPTION, TextLength), static_cast<WORD>(values.Length()));
            std::memcpy(caption + kCaptionFixed, values.Value(), values.Length());
            temporary = block;
            record = caption;
            length = rebuilt;
        }
        MarkModified(context);
    }
    // Has to come after the text is copied: it asks for other keys and so overwrites the buffer
    // that held the Caption= value.
    ApplyCaptionLook(context, values, caption);
}

// Records that exist are changed here and marked as seen; the marks tell CloseGraphic which ones
// it must not add.
void ApplyToGraphic(chunk_process_state* context, PropertyValues& values, WORD signature, const BYTE*& record,
                    DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const char* text = context->text1;
    switch (signature) {
    case SIG_CD_ALTTEXT:
        ApplyToAltText(context, values, record, length, temporary, leave, status);
        return;
    case SIG_CD_CAPTION:
        ApplyToCaption(context, values, record, length, temporary, leave, status);
        return;
    case SIG_CD_IDNAME:
        // Set even when no GraphicHTML key occurs, since the mark says that the record exists, not
        // that it was changed.
        context->has_html_ids = 1;
        if (Contains(text, "GraphicHTML"))
            RebuildIdName(context, values, kGraphicKeys, true, record, length, temporary, leave, status);
        return;
    case SIG_CD_BORDERINFO: {
        context->has_border = 1;
        BYTE* border = EditableRecord(context, record, length, temporary, leave, status);
        if (!border) return;
        ApplyPropertiesToBorderRecord(context->session, SIG_CD_BORDERINFO, border, length, length, text, 0);
        MarkModified(context);
        return;
    }
    case SIG_CD_GRAPHIC: {
        // A graphic already directly inside a graphic BEGIN needs no second one, and a string
        // without an equals sign has nothing to set.
        if (!text || !std::strchr(text, '=') || InnermostBegin(context) == SIG_CD_GRAPHIC) return;
        const WORD begun = GenerateCDBegin(SIG_CD_GRAPHIC, 1, &context->sink);
        MarkModified(context);
        if (begun != NOERROR) return Fail(leave, status, begun);
        // Set only once the BEGIN has been written, so CloseGraphic never ends a bracket that did
        // not get into the sink.
        context->graphic_begin_open = 1;
        return;
    }
    default:
        return;
    }
}

// --- Layer ---

void ParseLengthAt(BYTE* record, DWORD length, DWORD offset, const char* text) {
    // A record too short to hold the whole value is left alone. The stored value is loaded first,
    // so any part the parser does not set is written back as it was.
    if (offset + sizeof(LENGTH_VALUE) > length) return;
    LENGTH_VALUE value;
    std::memcpy(&value, record + offset, sizeof value);
    ParseLengthValue(&value, text, 0);
    std::memcpy(record + offset, &value, sizeof value);
}

// Each value is consumed before the next key is asked for, and each field is written only if it
// lies wholly inside the record, so a short record gets just the fields it has.
void ApplyToPositioning(PropertyValues& values, BYTE* record, DWORD length) {
    if (values.Has("ZIndex=") && offsetof(CDPOSITIONING, ZIndex) + sizeof(int32_t) <= length) {
        // Text that does not start with a number gives 0 here, as atol does, and that 0 is stored.
        const int32_t z = static_cast<int32_t>(std::atol(values.Value()));
        std::memcpy(record + offsetof(CDPOSITIONING, ZIndex), &z, sizeof z);
    }
    if (values.Has("Top=")) ParseLengthAt(record, length, offsetof(CDPOSITIONING, Top), values.Value());
    if (values.Has("Left=")) ParseLengthAt(record, length, offsetof(CDPOSITIONING, Left), values.Value());
    if (values.Has("Scheme=") && length > offsetof(CDPOSITIONING, Scheme)) {
        static const struct {
            const char* word;
            BYTE scheme;
        } kSchemes[] = {{"absolute", 1}, {"static", 0}, {"relative", 2}, {"fixed", 3}};
        // The whole word must match, in any case. An unknown word matches no row and leaves the
        // stored scheme.
        for (const auto& row : kSchemes)
            if (strcasecmp(values.Value(), row.word) == 0) record[offsetof(CDPOSITIONING, Scheme)] = row.scheme;
    }
    const struct {
        const char* key;
        DWORD offset;
    } kOffsets[] = {{"BrowserLeftOffset=", offsetof(CDPOSITIONING, BrowserLeftOffset)},
                    {"BrowserRightOffset=", offsetof(CDPOSITIONING, BrowserRightOffset)}};
    for (const auto& row : kOffsets) {
        if (!values.Has(row.key) || row.offset + sizeof(double) > length) continue;
        const double number = std::atof(values.Value());
        std::memcpy(record + row.offset, &number, sizeof number);
    }
}

// The repeat byte is at offset 2, hence the least length of 3. The words once and tile must match
// in full, the others by their start: vertical gives 2, horizontal 3, centered 6. An unknown word
// leaves repeat at 0, which means the stored byte is kept.
void ApplyToBackgroundRepeat(PropertyValues& values, BYTE* record, DWORD length) {
    if (length < 3 || !values.Has("BackgroundRepeat=")) return;
    const char* value = values.Value();
    BYTE repeat = 0;
    if (strcasecmp(value, "once") == 0) repeat = 1;
    else if (strcasecmp(value, "tile") == 0) repeat = 4;
    else if (strncasecmp(value, "vert", 4) == 0) repeat = 2;
    else if (strncasecmp(value, "horiz", 5) == 0) repeat = 3;
    else if (strncasecmp(value, "cente", 5) == 0) repeat = 6;
    else if (strncasecmp(value, "size", 4) == 0) repeat = 5;
    if (repeat) record[2] = repeat;
}

// Takes only link data with flags 0 and the image kind words; other links go through untouched.
void ApplyToBackgroundImage(chunk_process_state* context, PropertyValues& values, const BYTE*& record,
                            DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (length < kLinkTextsOffset || WordAt(record, kLinkKindOffset) != kLinkKindImage ||
        WordAt(record, kLinkSubKindOffset) != kLinkSubKindImage || DwordAt(record, kLinkFlagsOffset) != 0)
        return;
    // The name follows the server, the path and the replica id. With a server of 4 bytes and a
    // path of 10 it starts at 28 + 4 + 10 + 8 = 50.
    const DWORD nameAt = kLinkTextsOffset + WordAt(record, kLinkServerLengthOffset) +
                         WordAt(record, kLinkPathLengthOffset) + kLinkReplicaLength;
    const DWORD nameLength = WordAt(record, kLinkNameLengthOffset);
    if (nameAt + nameLength > length) return;  // passed over
    if (!values.Has("BackgroundImage=")) return;
    // An equally long name needs no change to any length, so only its bytes are overwritten.
    if (values.Length() == nameLength) {
        BYTE* edited = EditableRecord(context, record, length, temporary, leave, status);
        if (edited) std::memcpy(edited + nameAt, values.Value(), nameLength);
        MarkModified(context);
        return;
    }
    const DWORD rebuilt = static_cast<DWORD>(nameAt + values.Length());
    WORD made = NOERROR;
    tarvo_allocation* block = RecordBlock(context->session, rebuilt, &made);
    if (!block) return Fail(leave, status, made);
    BYTE* out = static_cast<BYTE*>(block->data);
    // Everything before the name, server, path and replica id included, is carried over as it is;
    // the record then ends with the new name.
    std::memcpy(out, record, nameAt);
    std::memcpy(out + nameAt, values.Value(), values.Length());
    PutWord(out, kLinkNameLengthOffset, static_cast<WORD>(values.Length()));
    PutWord(out, 2, static_cast<WORD>(rebuilt));
    temporary = block;
    record = out;
    // The sink gets the padded length while the length word counts no pad: a 5-byte name at 36
    // gives a word of 41 and a length of 42. The block was rounded up, so the pad byte exists and
    // is zero.
    length = rebuilt + (rebuilt & 1);
    MarkModified(context);
}

void ApplyToLayer(chunk_process_state* context, PropertyValues& values, WORD signature, const BYTE*& record,
                  DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    // These three keep their size, so one editable copy is made up front for them. The link data
    // and ID/NAME may grow and make their own block instead.
    const bool inPlace = signature == SIG_CD_POSITIONING || signature == SIG_CD_BOXSIZE ||
                         signature == SIG_LAYER_BACKGROUND;
    BYTE* bytes = inPlace ? EditableRecord(context, record, length, temporary, leave, status) : nullptr;
    if (inPlace && !bytes) return;
    switch (signature) {
    case SIG_CD_POSITIONING:
        ApplyToPositioning(values, bytes, length);
        return;
    case SIG_CD_BOXSIZE:
        if (values.Has("Width=")) ParseLengthAt(bytes, length, offsetof(CDBOXSIZE, Width), values.Value());
        if (values.Has("Height=")) ParseLengthAt(bytes, length, offsetof(CDBOXSIZE, Height), values.Value());
        return;
    case SIG_CD_LINKDATA:
        // Link data occurs for other purposes too; only the one directly inside a layer
        // background's bracket names the background image.
        if (InnermostBegin(context) == SIG_LAYER_BACKGROUND)
            ApplyToBackgroundImage(context, values, record, length, temporary, leave, status);
        return;
    case SIG_LAYER_BACKGROUND:
        ApplyToBackgroundRepeat(values, bytes, length);
        return;
    case SIG_CD_IDNAME:
        // Tells CloseTargetPropertyOccurrence that the layer has an ID/NAME, so no second one is
        // written at its close.
        context->layer_has_html_ids = 1;
        if (Contains(context->text1, "LayerHTML"))
            RebuildIdName(context, values, kLayerKeys, false, record, length, temporary, leave, status);
        return;
    default:
        return;
    }
}

// --- HR ---

void ApplyToRule(chunk_process_state* context, PropertyValues& values, WORD signature, const BYTE*& record,
                 DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    // A rule's strings can be changed only where an ID/NAME record exists: the close step returns
    // at once for this target type and adds none.
    if (signature == SIG_CD_HORIZONTALRULE) {
        BYTE* rule = EditableRecord(context, record, length, temporary, leave, status);
        if (!rule) return;
        ApplyPropertiesToHRuleRecord(context->session, SIG_CD_HORIZONTALRULE, rule, length, context->text1, 0);
        MarkModified(context);
    } else if (signature == SIG_CD_IDNAME) {
        context->layer_has_html_ids = 1;
        if (Contains(context->text1, "HRHTML"))
            RebuildIdName(context, values, kRuleKeys, false, record, length, temporary, leave, status);
    }
}

// --- URLLink ---
// The graphic's ID/NAME mark serves as the link's: one action has one
// target type.

tarvo_allocation* NewFrame(chunk_process_state* context, PropertyValues& values, const BYTE* old, DWORD* length,
                           WORD* status) {
    // The Target= value must still be in the buffer when this is called. With an old frame its
    // fixed part is copied first, so the bytes from 6 to 11 survive; signature and both lengths
    // are then set anew.
    const DWORD frame = static_cast<DWORD>(kFrameFixed + values.Length());
    tarvo_allocation* block = RecordBlock(context->session, frame, status);
    if (!block) return nullptr;
    BYTE* out = static_cast<BYTE*>(block->data);
    if (old) std::memcpy(out, old, kFrameFixed);
    PutWord(out, 0, SIG_FRAME);
    PutWord(out, 2, static_cast<WORD>(frame));
    PutWord(out, 4, static_cast<WORD>(values.Length()));
    std::memcpy(out + kFrameFixed, values.Value(), values.Length());
    *length = frame;
    return block;
}

void ApplyToLink(chunk_process_state* context, PropertyValues& values, WORD signature, const BYTE*& record,
                 DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const record_storage* node = context->current_record;
    switch (signature) {
    case SIG_CD_V4HOTSPOTBEGIN: {
        // When a frame already follows, the begin passes unchanged and the new target is applied
        // once that frame becomes the current record.
        if (node && node->next && node->next->length && node->next->signature == SIG_FRAME) return;
        if (!values.Has("Target=")) return;
        MarkModified(context);
        // The hotspot begin goes now, its new frame right after it.
        WORD written = CopyCDUpdated(record, signature, length, &context->sink);
        if (written != NOERROR) return Fail(leave, status, written);
        DWORD frameLength = 0;
        tarvo_allocation* block = NewFrame(context, values, nullptr, &frameLength, &written);
        if (!block) return Fail(leave, status, written);
        // leave is set on success as well: the begin is already in the sink, and letting the
        // caller go on to write the current record would put it there twice.
        return Fail(leave, status, WriteBlock(context, block, SIG_FRAME, frameLength));
    }
    case SIG_FRAME: {
        if (length < kFrameFixed) return;
        const DWORD nameLength = WordAt(record, 4);
        if (kFrameFixed + nameLength > length || !values.Has("Target=")) return;
        MarkModified(context);
        // A target of the same length is overwritten in place. A 5-byte name ends at 17, so in an
        // 18-byte record the byte at 17 is cleared as padding.
        if (values.Length() == nameLength) {
            BYTE* bytes = EditableRecord(context, record, length, temporary, leave, status);
            if (!bytes) return;
            std::memcpy(bytes + kFrameFixed, values.Value(), nameLength);
            if (length > kFrameFixed + nameLength) bytes[kFrameFixed + nameLength] = 0;
            return;
        }
        DWORD frameLength = 0;
        WORD made = NOERROR;
        tarvo_allocation* block = NewFrame(context, values, record, &frameLength, &made);
        if (!block) return Fail(leave, status, made);
        temporary = block;
        record = static_cast<const BYTE*>(block->data);
        // The length word stays unpadded: a 7-byte name gives 19 there, and 20 bytes go to the
        // sink.
        length = frameLength + (frameLength & 1);
        return;
    }
    case SIG_CD_IDNAME:
        context->has_html_ids = 1;
        if (values.AnyOf(kLinkKeys))
            RebuildIdName(context, values, kLinkKeys, false, record, length, temporary, leave, status);
        return;
    case SIG_V4HOTSPOT_END: {
        // The mark is read before it is cleared, because one occurrence can hold several links and
        // each end decides for its own link alone.
        const bool had = context->has_html_ids != 0;
        // The next link starts without one.
        context->has_html_ids = 0;
        if (had || !values.AnyOf(kLinkKeys)) return;
        // Written ahead of the hotspot end, so the new ID/NAME still lies inside the link it
        // belongs to.
        const WORD written = WriteNewIdName(context, values, kLinkKeys);
        if (written != NOERROR) Fail(leave, status, written);
        return;
    }
    default:
        return;
    }
}

// --- The close of a graphic ---

WORD WriteNewAltText(chunk_process_state* context, PropertyValues& values) {
    // Relies on the caller having just found AltText=, whose value is still in the buffer. Fixed
    // fields not set here stay zero from the fresh block.
    const DWORD length = static_cast<DWORD>(kAltTextFixed + values.Length());
    WORD status = NOERROR;
    tarvo_allocation* block = RecordBlock(context->session, length, &status);
    if (!block) return status;
    BYTE* out = static_cast<BYTE*>(block->data);
    PutWord(out, 0, SIG_CD_ALTTEXT);
    PutWord(out, 2, static_cast<WORD>(length));
    PutWord(out, offsetof(CDALTTEXT, TextLength), static_cast<WORD>(values.Length()));
    std::memcpy(out + kAltTextFixed, values.Value(), values.Length());
    MarkModified(context);
    return WriteBlock(context, block, SIG_CD_ALTTEXT, length);
}

WORD WriteNewCaption(chunk_process_state* context, PropertyValues& values) {
    const DWORD length = static_cast<DWORD>(kCaptionFixed + values.Length());
    WORD status = NOERROR;
    tarvo_allocation* block = RecordBlock(context->session, length, &status);
    if (!block) return status;
    // The fixed part starts zero: nothing is taken from the closing record.
    BYTE* out = static_cast<BYTE*>(block->data);
    PutWord(out, 0, SIG_CD_CAPTION);
    PutWord(out, 2, static_cast<WORD>(length));
    PutWord(out, offsetof(CDCAPTION, TextLength), static_cast<WORD>(values.Length()));
    std::memcpy(out + kCaptionFixed, values.Value(), values.Length());
    // Runs after the text is in the block, since it reuses the value buffer. With no position or
    // font key the caption keeps zeros there.
    ApplyCaptionLook(context, values, out);
    MarkModified(context);
    return WriteBlock(context, block, SIG_CD_CAPTION, length);
}

// Adds the records the string asks for that did not go by since the occurrence was opened, and
// closes the bracket last, so that they fall inside a BEGIN written by ApplyToGraphic. The first
// failure ends it at once.
WORD CloseGraphic(chunk_process_state* context, PropertyValues& values) {
    const char* text = context->text1;
    WORD status = NOERROR;
    if (!context->has_alt_text && values.Has("AltText=")) {
        // Marked before writing, as with the three below, so a second close without a reopening
        // would not add the same record again.
        context->has_alt_text = 1;
        if ((status = WriteNewAltText(context, values)) != NOERROR) return status;
    }
    if (!context->has_caption && values.Has("Caption=")) {
        context->has_caption = 1;
        if ((status = WriteNewCaption(context, values)) != NOERROR) return status;
    }
    if (!context->has_html_ids && Contains(text, "GraphicHTML")) {
        context->has_html_ids = 1;
        if ((status = WriteNewIdName(context, values, kGraphicKeys)) != NOERROR) return status;
    }
    // A border that went by has been edited already; a new one is made only if the string names
    // some border property. The test for Outer, unlike the Contains tests, minds case.
    if (!context->has_border &&
        (values.Has("BorderColor=") || values.Has("BorderStyle=") || values.Has("BorderEffects=") ||
         (text && std::strstr(text, "Outer")) || Contains(text, "BorderThickness"))) {
        context->has_border = 1;
        if ((status = WriteNewBorder(context)) != NOERROR) return status;
    }
    // Only a bracket opened by ApplyToGraphic is ended here. Clearing the flag keeps the END from
    // being written for the next graphic as well.
    if (context->graphic_begin_open) {
        context->graphic_begin_open = 0;
        MarkModified(context);
        status = GenerateCDEnd(SIG_CD_GRAPHIC, 1, &context->sink);
    }
    return status;
}

}  // namespace

void ApplyTargetPropertiesToRecord(chunk_process_state* context, WORD signature, const BYTE*& record,
                                   DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (!context || !context->session || !record) return;
    // The value buffer lives only for this one record, so the steps copy the bytes they need into
    // records and keep no pointer to it.
    PropertyValues values(context->session, context->text1);
    if (!values.Ready()) return Fail(leave, status, STATUS_OUT_OF_MEMORY);
    switch (context->p1) {
    case TARGETTYPE_PARAGRAPH:
    case TARGETTYPE_PARAGRAPHLIST:
        ApplyToParagraph(context, signature, record, length, temporary, leave, status);
        break;
    case TARGETTYPE_GRAPHIC:
        ApplyToGraphic(context, values, signature, record, length, temporary, leave, status);
        break;
    case TARGETTYPE_LAYER:
        ApplyToLayer(context, values, signature, record, length, temporary, leave, status);
        break;
    case TARGETTYPE_HR:
        ApplyToRule(context, values, signature, record, length, temporary, leave, status);
        break;
    case TARGETTYPE_URLLINK:
        ApplyToLink(context, values, signature, record, length, temporary, leave, status);
        break;
    default:
        // Other target types pass the record through unchanged.
        break;
    }
}

// Must run before the first record of each occurrence. Marks left from the one before would keep
// CloseTargetPropertyOccurrence from adding records that the new one lacks.
void OpenTargetPropertyOccurrence(chunk_process_state* context) {
    if (!context) return;
    context->has_alt_text = 0;
    context->has_caption = 0;
    context->has_html_ids = 0;
    context->has_border = 0;
    context->layer_has_html_ids = 0;
    context->layer_has_background_image = 0;
    context->layer_has_background_color = 0;
}

WORD CloseTargetPropertyOccurrence(chunk_process_state* context) {
    if (!context || !context->session) return STATUS_BAD_ARGUMENT;
    // Only graphics and layers get records added at their close. Links do that at their hotspot
    // end, and paragraphs at the paragraph reference.
    if (context->p1 != TARGETTYPE_GRAPHIC && context->p1 != TARGETTYPE_LAYER) return NOERROR;
    PropertyValues values(context->session, context->text1);
    if (!values.Ready()) return STATUS_OUT_OF_MEMORY;
    if (context->p1 == TARGETTYPE_GRAPHIC) return CloseGraphic(context, values);
    // A layer gets a new ID/NAME only if none went by and the string has a LayerHTML key; nothing
    // else is added for a layer here.
    if (context->layer_has_html_ids || !Contains(context->text1, "LayerHTML")) return NOERROR;
    context->layer_has_html_ids = 1;
    return WriteNewIdName(context, values, kLayerKeys);
}
