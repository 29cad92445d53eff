/*
 * Turns the text records of a rich text body into escaped markup. ProcessXMLText finds the next
 * text record, has the font markup built for it, writes its characters and those of following
 * records in the same font, then pops the closing tags; the other entry points run the same
 * escaping or font steps for text given by a caller. State is shared through the generation
 * context: the writers' tag stack says what is open, current_font what the last markup described,
 * and open_url_start where an unfinished link address begins in the output buffer. A link must be
 * closed before other markup follows, because its visible text is copied back out of that buffer.
 * Character sets are loaded on first need and released when the outermost call ends.
 */
#include "render/text_runs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/entities.h"
#include "core/item.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/formula_value_text.h"
#include "generation/colour_values.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/style_mappings.h"
#include "render/surrogate_pairs.h"
#include "render/tag_stack.h"

namespace {

constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kParagraphRef = 0x83;
constexpr WORD kEnd = 0xDE;
constexpr WORD kBegin = 0xDD;
constexpr WORD kTextColor = 0xD2;
// The characters of a text record follow eight bytes of header, whose last four hold the font id.
// A record of just this length is an empty text.
constexpr DWORD kTextHeader = 8;
// Compared with the lowest byte of the font id. Where blanks are preserved, even a single blank in
// this face goes out as a hard one.
constexpr BYTE kMonospaceFace = 4;
// A character translated into one of these sets needs at most this room.
constexpr WORD kTranslateRoom = 10;
// With this little room left an open auto-URL is closed, so that a flush
// forced by a full buffer never cuts its address away from its anchor.
constexpr DWORD kURLRoom = 1024;

// The closing texts that end every run, in the order they are closed.
const char* const kRunClosers[] = {"</font>", "</b>", "</strong>", "</i>", "</em>",
                                   "</u>",    "</s>", "</sup>",    "</sub>"};

// Null counts as no text, so loops can walk off the end of the record chain without a test of
// their own.
bool IsText(const record_storage* node) { return node && (node->signature == kText || node->signature == kBidiText); }

// A record of 13 bytes holds 5 characters. One of 8 bytes or fewer gives 0, which also keeps the
// unsigned subtraction from wrapping round.
DWORD TextLength(const record_storage* node) {
    return node && node->data && node->length > kTextHeader ? node->length - kTextHeader : 0;
}

// The records' count is their order number. The last record itself still belongs to the range, and
// without a last record the range has no end.
bool InRange(const html_generation_context* context, const record_storage* node) {
    return node && (!context->last_record || node->count <= context->last_record->count);
}

// The record's FONTID bytes, or zeros for a record too short to carry one.
DWORD FontOf(const record_storage* node) {
    if (!node || !node->data || node->length < kTextHeader) return 0;
    DWORD font;
    // Copied bytewise because the id may lie at an address that is not aligned for a DWORD.
    std::memcpy(&font, node->data + 4, 4);
    return font;
}

// Index 0 is the face, 1 the attribute bits, 2 the colour index and 3 the point size. Font
// 0x0C010203 is therefore face 3, attributes 2, colour 1, 12 points.
BYTE FontByte(DWORD font, int index) { return static_cast<BYTE>(font >> (8 * index)); }

NLS_PINFO SessionCharset(const html_generation_context* context) {
    return context->session && context->session->internal
               ? static_cast<NLS_PINFO>(context->session->internal->charset_info)
               : nullptr;
}

// Loads a set on first use and keeps it in the context. Every id other than Unicode shares one
// slot, so a second id of that kind would get the set loaded first. A failed load leaves the slot
// empty, and the next call tries again.
NLS_PINFO LoadedCharset(html_generation_context* context, WORD csid) {
    void*& slot = csid == NLS_CS_UNICODE ? context->charset_unicode : context->charset_iso;
    if (!slot) {
        NLS_PINFO info = nullptr;
        if (NLS_load_charset(csid, &info) != NOERROR) return nullptr;
        slot = info;
        ++context->charset_loads;
    }
    return static_cast<NLS_PINFO>(slot);
}

// Outside a stream call nothing else releases the sets that a call loads.
class CharsetScope {
public:
    explicit CharsetScope(html_generation_context* context) : context_(context) {}
    ~CharsetScope() {
        // Scopes nest: the one in CalculateXMLFontString ends inside ProcessXMLText and releases
        // the sets there. The next character that needs one loads it again through LoadedCharset,
        // so no set pointer may be kept across such a call.
        if (context_ && context_->stream_calls == 0) ReleaseRenderCharsets(context_);
    }
    // A copy that ended early would release the sets while the first scope still needs them.
    CharsetScope(const CharsetScope&) = delete;
    CharsetScope& operator=(const CharsetScope&) = delete;

private:
    html_generation_context* context_;
};

// Where escaped text goes.
class Sink {
public:
    virtual ~Sink() = default;
    // Returns NOERROR or the reason the piece was not taken; the writers stop at the first failure
    // and hand it up.
    virtual STATUS Put(const char* text, size_t length) = 0;
    // Each sink repeats "using Sink::Put", since its override of the two-argument form would
    // otherwise hide these two.
    STATUS Put(const char* text) { return Put(text, std::strlen(text)); }
    STATUS Put(const std::string& text) { return Put(text.data(), text.size()); }
};

class OutputSink : public Sink {
public:
    explicit OutputSink(html_generation_context* context) : context_(context) {}
    using Sink::Put;
    STATUS Put(const char* text, size_t length) override {
        return AppendOutput(context_, text, static_cast<DWORD>(length));
    }

private:
    html_generation_context* context_;
};

// After the NUL-terminated text already in a caller's block; a piece that
// does not fit is refused whole, so no entity is ever cut.
class BlockSink : public Sink {
public:
    // Looks for the end of the text already there, reading no further than capacity. If no NUL is
    // found, used_ ends equal to capacity_ and Valid() is false.
    BlockSink(char* block, DWORD capacity) : block_(block), capacity_(capacity), used_(0) {
        while (used_ < capacity_ && block_[used_]) ++used_;
    }
    bool Valid() const { return used_ < capacity_; }
    using Sink::Put;
    STATUS Put(const char* text, size_t length) override {
        // One byte must stay free for the NUL. With capacity 10 and 4 used, 5 characters fit and
        // put the NUL at index 9, while 6 are refused.
        if (length >= capacity_ - used_) return STATUS_OUT_OF_MEMORY;
        std::memcpy(block_ + used_, text, length);
        used_ += static_cast<DWORD>(length);
        block_[used_] = 0;
        return NOERROR;
    }

private:
    char* block_;
    DWORD capacity_;
    DWORD used_;
};

// Put on this sink returns NOERROR whatever the text, which is why AppendRunCharacters can ignore
// the status of the characters it writes.
class StringSink : public Sink {
public:
    explicit StringSink(std::string* text) : text_(text) {}
    using Sink::Put;
    STATUS Put(const char* text, size_t length) override {
        text_->append(text, length);
        return NOERROR;
    }

private:
    std::string* text_;
};

STATUS PutReference(Sink& sink, unsigned long code) {
    // Two characters, at most 20 digits of a 64-bit number, the semicolon and the NUL make exactly
    // 24.
    char text[24];
    std::snprintf(text, sizeof text, "&#%lu;", code);
    return sink.Put(text);
}

// Byte length of the character at text (left bytes remain), as the platform
// measures it, never reading past them.
size_t CharacterBytes(const html_generation_context* context, const BYTE* text, size_t left) {
    // The zeros stand in for bytes beyond the text. The measured width can still be larger than
    // left, and WriteWideCharacter tests for that.
    BYTE piece[4] = {0, 0, 0, 0};
    const size_t take = left < 3 ? left : 3;
    std::memcpy(piece, text, take);
    WORD bytes = 1;
    // A failed measurement counts as one byte, so the callers' loops still move forward.
    if (NLS_string_bytes(piece, 1, &bytes, SessionCharset(context)) != NOERROR || bytes == 0) bytes = 1;
    return bytes;
}

// A character of more than one byte, or a single byte of 0x80 and above,
// as an entity or a numeric reference. *consumed receives the bytes used
// (two 0x14 groups holding a surrogate pair are one character).
STATUS WriteWideCharacter(html_generation_context* context, Sink& sink, const BYTE* text, size_t left,
                          size_t bytes, size_t* consumed) {
    *consumed = bytes;
    if (bytes > left) {
        *consumed = left;  // a character cut by the end of its text
        return sink.Put("&#65533;");
    }
    // Beyond the BMP: the pair's code point, which the translations below
    // would take as two lone halves. A lone half stands for no character.
    DWORD code = 0;
    *consumed = SurrogatePairBytes(text, static_cast<DWORD>(left), static_cast<DWORD>(bytes), &code);
    // For the halves D83D and DE00 this writes "&#128512;", and *consumed covers both groups, so
    // the caller does not meet the second half again.
    if (code) return PutReference(sink, code);

    // Named entities are left out in XML mode, because XML itself predefines only five names and a
    // parser would reject the others.
    if (!(context->options3 & OPT3_USE_XML_ENTITIES)) {
        const char* name = lookupExtended(SessionCharset(context), text, static_cast<WORD>(bytes));
        if (name) {
            STATUS status = sink.Put("&");
            if (status == NOERROR) status = sink.Put(name);
            return status == NOERROR ? sink.Put(";") : status;
        }
    }
    // Zeroed because the last line of the function reads out[0] even when no translation took
    // place.
    BYTE out[kTranslateRoom] = {0};
    WORD outSize = kTranslateRoom;
    NLS_PINFO iso = LoadedCharset(context, NLS_CS_ISO88591);
    // Without the ISO set the status is made a failure, so both NOERROR branches are passed over
    // and the fallbacks at the end decide.
    STATUS translated = iso ? NLS_translate(text, static_cast<WORD>(bytes), out, &outSize,
                                            NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, iso)
                            : STATUS(STATUS_BAD_ARGUMENT);
    // A single "?" is either a real question mark or the mark for a character that ISO 8859-1
    // lacks. Unicode is asked to tell the two apart.
    if (translated == NOERROR && outSize == 1 && out[0] == '?') {
        BYTE wide[kTranslateRoom] = {0};
        WORD wideSize = kTranslateRoom;
        NLS_PINFO unicode = LoadedCharset(context, NLS_CS_UNICODE);
        if (unicode &&
            NLS_translate(text, static_cast<WORD>(bytes), wide, &wideSize, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED,
                          unicode) == NOERROR &&
            wideSize == 2) {
            // The platform reads a character it does not know as "?".
            const unsigned long code = static_cast<unsigned long>(wide[1]) * 256 + wide[0];
            // The low byte comes first: 0x22, 0x21 gives 33 * 256 + 34 = 8482, the trade mark
            // sign. A "?" that came from more than one byte is an unknown character and becomes
            // U+FFFD.
            return PutReference(sink, code == '?' && bytes > 1 ? 0xFFFDul : code);
        }
        // Raw bytes could hold control characters that no markup allows.
        for (size_t i = 0; i < bytes; ++i)
            if (text[i] < 0x20) return sink.Put("&#65533;");
        // Reached when the Unicode set does not load, or its translation fails or gives something
        // other than one 16-bit unit.
        return sink.Put(reinterpret_cast<const char*>(text), bytes);
    }
    // ISO 8859-1 values equal the first 256 Unicode code points, so the byte is the reference's
    // number: 0xE9 becomes "&#233;".
    if (translated == NOERROR && outSize == 1) return PutReference(sink, out[0]);
    // The bytes after 0x14 are the 16-bit code 20AC. This and the next test matter only when the
    // ISO translation failed or did not give exactly one byte.
    if (bytes == 3 && text[0] == 0x14 && text[1] == 0x20 && text[2] == 0xAC) return sink.Put("&euro;");
    if (bytes == 2 && text[0] == 0x01 && text[1] == 0x76 && !(context->options2 & OPT2_NO_EXTENDED_SPECIALS))
        return sink.Put("&trade;");
    // Takes the first translated byte if there is one, else U+FFFD, so that some reference stands
    // for the character.
    return PutReference(sink, out[0] ? out[0] : 0xFFFDu);
}

// The other flavours need the element closed in itself, as XML syntax demands.
const char* LineBreak(const html_generation_context* context) {
    return context->flavour == FLAVOUR_HTML ? "<br>" : "<br />";
}

// Marks the block at the current nesting level as having content. Levels deeper than the array are
// not tracked, and the test keeps the write inside it.
void ClearBlockEmpty(html_generation_context* context) {
    if (context->block_level < GENERATION_BLOCK_LEVELS) context->block_empty[context->block_level] = 0;
}

STATUS PutBlanks(Sink& sink, size_t count) {
    STATUS status = NOERROR;
    for (size_t i = 0; i < count && status == NOERROR; ++i) status = sink.Put("&nbsp;");
    return status;
}

// Characters of LMBCS text as a run writes them (entities and numeric
// references for what is not ASCII), markup characters escaped, control
// characters and line breaks left out; the apostrophe is escaped on request.
void AppendRunCharacters(html_generation_context* context, const BYTE* bytes, size_t length, bool apostrophe,
                         std::string* out) {
    StringSink sink(out);
    for (size_t pos = 0; pos < length;) {
        const BYTE byte = bytes[pos];
        // A NUL is not handed to the platform's measuring; it counts as one byte and is dropped by
        // the default case below.
        const size_t n = byte ? CharacterBytes(context, bytes + pos, length - pos) : 1;
        if (n > 1 || byte >= 0x80) {
            size_t consumed = n;
            WriteWideCharacter(context, sink, bytes + pos, length - pos, n, &consumed);
            // Moves on by at least one byte, or a zero count would repeat this character for ever.
            pos += consumed ? consumed : 1;
            continue;
        }
        switch (byte) {
        case '&': out->append("&amp;"); break;
        case '<': out->append("&lt;"); break;
        case '>': out->append("&gt;"); break;
        case '"': out->append("&quot;"); break;
        case '\'':
            if (apostrophe)
                out->append("&#39;");
            else
                out->push_back('\'');
            break;
        default:
            // Tabs are dropped here too, not turned into blanks: "a", tab, "b" comes out as "ab".
            if (byte >= 0x20 && byte != 0x7F) out->push_back(static_cast<char>(byte));
            break;
        }
        ++pos;
    }
}

// The face name of a font for an attribute value.
void AppendAttributeText(html_generation_context* context, const char* text, std::string* out) {
    // With the apostrophe escaped as well as the double quote, the result fits both the
    // single-quoted face attribute and the double-quoted style attribute.
    AppendRunCharacters(context, reinterpret_cast<const BYTE*>(text), std::strlen(text), true, out);
}

// The face's name with the CSS font-list replacements (all matches in turn,
// or the first only).
std::string FaceName(html_generation_context* context, BYTE face, bool firstMatchOnly) {
    // Stays empty when the context has no item to look the face up in.
    char name[64] = {0};
    if (context->item) context->item->FindFaceByID(face, name);
    std::string result = name;
    for (int i = 0; i < GENERATION_FONT_NAMES && context->font_names[i][0]; ++i) {
        if (strcasecmp(result.c_str(), context->font_names[i]) != 0) continue;
        // Later names are compared with the replaced text, so replacements chain. With A mapped to
        // B and then B to C, face A gives C, or B when only the first match is wanted.
        result = context->css_font_lists[i];
        if (firstMatchOnly) break;
    }
    std::string escaped;
    AppendAttributeText(context, result.c_str(), &escaped);
    return escaped;
}

// Looks through the whole writers' stack, not just its top entry.
bool Stacked(const html_generation_context* context, const char* text) {
    return TagOnXMLStack(context, 0, text, 0) != 0;
}

// Opens a style tag unless its closing tag (or its alternative) is stacked.
void OpenStyle(html_generation_context* context, std::string* markup, const char* open, const char* close,
               const char* otherClose) {
    if (Stacked(context, close) || (otherClose && Stacked(context, otherClose))) return;
    // The closing tag is pushed first. If the push fails the opening tag is left out, so no
    // element is opened that nothing would close.
    if (PushXMLStack(context, 0, close)) markup->append(open);
}

// Bits 0x01 to 0x20 are bold, italic, underline, strike-through, superscript and subscript.
// Attributes 0x03 write "<b><i>" and leave "</i>" above "</b>" on the stack. Spans pass
// withDecorations false, because they state the two line styles in their CSS.
void OpenStyles(html_generation_context* context, std::string* markup, BYTE attributes, bool withDecorations) {
    const bool wai = (context->options1 & OPT1_WAI_COMPLIANT) != 0;
    if (attributes & 0x01) OpenStyle(context, markup, wai ? "<strong>" : "<b>", wai ? "</strong>" : "</b>",
                                     wai ? "</b>" : "</strong>");
    if (attributes & 0x02) OpenStyle(context, markup, wai ? "<em>" : "<i>", wai ? "</em>" : "</i>",
                                     wai ? "</i>" : "</em>");
    if (withDecorations && (attributes & 0x04)) OpenStyle(context, markup, "<u>", "</u>", nullptr);
    if (withDecorations && (attributes & 0x08)) OpenStyle(context, markup, "<s>", "</s>", nullptr);
    if (attributes & 0x10) OpenStyle(context, markup, "<sup>", "</sup>", nullptr);
    if (attributes & 0x20) OpenStyle(context, markup, "<sub>", "</sub>", nullptr);
}

// Pops down to text (when stacked), the popped closing texts into markup.
void PopInto(html_generation_context* context, std::string* markup, const char* text) {
    if (!Stacked(context, text)) return;
    // The popped texts are gathered here so that they land in the markup string, in front of
    // whatever is opened next. A text that no longer fits stops the pop and stays stacked.
    char popped[1024] = {0};
    // Everything above the wanted text is closed with it: with "</b>" on top of "</span>", a pop
    // to "</span>" yields "</b></span>". The caller has to open again whatever should go on.
    PopXMLStackToBuffer(context, 0, text, 1, 1, popped, sizeof popped, 0, 0, 0);
    markup->append(popped);
}

// BuildFontTag compares with the item's default font here, falling back to the base font without
// an item, while BuildSpan compares with the base font directly.
BYTE DefaultAttributes(const html_generation_context* context) {
    if (context->item) return FontByte(context->item->default_font, 1);
    return FontByte(context->base_font, 1);
}

// BuildFontTag passes style 0 for an attribute value, BuildSpan style 1 for a CSS value.
std::string ColorName(WORD index, LONG style) {
    char text[COLOR_STRING_SIZE] = {0};
    CalculateColorString(index, text, style);
    return text;
}

// The low byte is first: bytes 00 40 give 0x4000. The shift and the or are done in int, so the
// cast only narrows the result.
WORD ColorFlags(const BYTE* colorValue) { return static_cast<WORD>(colorValue[0] | colorValue[1] << 8); }

// The run's colour is not the base font's: its palette index differs, or
// its colour record gives other red, green and blue (a colour outside the
// palette leaves the index at black).
bool ColourDiffers(const html_generation_context* context, DWORD font, const BYTE* colorValue) {
    const BYTE base = FontByte(context->base_font, 2);
    if (context->force_font_color || FontByte(font, 2) != base) return true;
    // Without the RGB flag the record's three colour bytes are not compared, and the equal palette
    // index decides.
    if (!colorValue || !(ColorFlags(colorValue) & COLOR_FLAG_RGB)) return false;
    // Red goes into the lowest byte: red 0x10, green 0x20, blue 0x30 make 0x302010, the packing in
    // which the palette table is compared.
    const DWORD rgb = colorValue[2] | colorValue[3] << 8 | static_cast<DWORD>(colorValue[4]) << 16;
    // The range test stands first, so a base index outside the palette counts as different and the
    // table is not read with it.
    return base >= RGB_TABLE_SIZE || rgb != RGB_TABLE[base];
}

void BuildFontTag(html_generation_context* context, DWORD font, const BYTE* colorValue, DWORD forceSize,
                  DWORD rightToLeft, std::string* markup) {
    const DWORD base = context->base_font;
    const bool supFace = context->options3 & OPT3_SUPPRESS_FONT_FACE;
    const bool supSize = context->options3 & OPT3_SUPPRESS_FONT_SIZE;
    const bool supAttr = context->options3 & OPT3_SUPPRESS_FONT_ATTRIBUTES;
    const bool supColor = context->options3 & OPT3_SUPPRESS_FONT_COLOR;
    const bool colorDiffers = ColourDiffers(context, font, colorValue);
    const bool faceNeeded = (context->force_font_face || FontByte(font, 0) != FontByte(base, 0)) && !supFace;
    // Compares HTML sizes, not points: two point sizes that map to the same HTML size need no size
    // attribute.
    const bool sizeNeeded =
        (context->force_font_size || forceSize ||
         HTMLSizeFromPointSize(context, FontByte(font, 3)) != HTMLSizeFromPointSize(context, FontByte(base, 3))) &&
        !supSize;
    if (((colorDiffers || colorValue) && !supColor) || faceNeeded || sizeNeeded) {
        // The basefont element is empty and closes itself with "/>", so it pushes nothing on the
        // stack, unlike "<font".
        const bool basefont = (context->options1 & OPT1_STANDARD_FONT_TAGS) && !(context->options1 & OPT1_FRAGMENT) &&
                              context->basefont_mode;
        markup->append(basefont ? "<basefont" : "<font");
        char text[64];
        if (colorDiffers && !supColor) {
            markup->append(" color='");
            if (colorValue) {
                // The record's bytes 2 to 4 are red, green and blue: 255, 128, 0 becomes
                // "#ff8000".
                std::snprintf(text, sizeof text, "#%02x%02x%02x", colorValue[2], colorValue[3], colorValue[4]);
                markup->append(text);
            } else {
                markup->append(ColorName(FontByte(font, 2), 0));
            }
            markup->append("'");
        }
        if (sizeNeeded) {
            std::snprintf(text, sizeof text, " size='%d'", HTMLSizeFromPointSize(context, FontByte(font, 3)));
            markup->append(text);
        }
        if (faceNeeded) markup->append(" face='" + FaceName(context, FontByte(font, 0), false) + "'");
        if (rightToLeft) {
            markup->append(" dir='rtl'");
            // From here on a tag for left-to-right text names its direction, as it can no longer
            // be taken for granted.
            context->force_direction = 1;
        } else if (context->force_direction) {
            markup->append(" dir='ltr'");
        }
        if (basefont) {
            markup->append("/>");
        } else if (PushXMLStack(context, 0, "</font>")) {
            // The tag is finished only once its closing text is on the stack.
            markup->append(">");
        } else {
            markup->clear();  // nothing would close it
        }
    }
    // Style tags come after the font tag and so nest inside it; popping down to "</font>" closes
    // them as well.
    if (!supAttr && FontByte(font, 1) != DefaultAttributes(context)) OpenStyles(context, markup, FontByte(font, 1), true);
}

void BuildSpan(html_generation_context* context, DWORD font, const BYTE* colorValue, DWORD forceSize,
               DWORD rightToLeft, std::string* markup) {
    const DWORD base = context->base_font;
    const DWORD current = context->current_font;
    const bool supFace = context->options3 & OPT3_SUPPRESS_FONT_FACE;
    const bool supSize = context->options3 & OPT3_SUPPRESS_FONT_SIZE;
    const bool supAttr = context->options3 & OPT3_SUPPRESS_FONT_ATTRIBUTES;
    const bool supColor = context->options3 & OPT3_SUPPRESS_FONT_COLOR;

    // An open span describes the previous font. When face, colour or size changes it is closed
    // rather than nested, together with the styles opened inside it.
    if (Stacked(context, "</span>") &&
        ((!supFace && FontByte(font, 0) != FontByte(current, 0)) ||
         (!supColor && (FontByte(font, 2) != FontByte(current, 2) || colorValue)) ||
         (!supSize && FontByte(font, 3) != FontByte(current, 3))))
        PopInto(context, markup, "</span>");

    // A run that matches the base font needs no span, unless one of the force switches asks for
    // its properties to be spelled out.
    const bool asBase = font == base && !colorValue && !context->force_font_face && !context->force_font_size &&
                        !forceSize && !context->force_font_color;
    // The span on top of the stack already says what this run needs, so it is kept and no second
    // one is opened.
    const bool asOpen = TagOnXMLStack(context, 0, "</span>", 1) && font == current && !colorValue && !rightToLeft &&
                        !context->force_direction;
    if (!asBase && !asOpen) {
        std::string span = "<span style=\"";
        if (context->inline_style_open) span += context->inline_style_open;
        // Length of the span before any property. If nothing is added after this point, the span
        // is not written, even when inline_style_open supplied some text.
        const size_t bare = span.size();
        char text[64];
        // Here the points are compared themselves, since CSS can state them exactly: size byte 12
        // gives "font-size: 12pt; ".
        if (context->force_font_size || forceSize || FontByte(font, 3) != FontByte(base, 3)) {
            std::snprintf(text, sizeof text, "font-size: %dpt; ", FontByte(font, 3));
            span += text;
        }
        if (colorValue && (ColorFlags(colorValue) & 0xE000)) {
            const WORD flags = ColorFlags(colorValue);
            span += "background: ";
            // The highest flag bit wins: flags 0x6000 have 0x4000 and 0x2000 set and give
            // "#ffe0e6".
            span += (flags & 0x8000) ? "#ffffc2;" : (flags & 0x4000) ? "#ffe0e6;" : "#e0ffff;";
        }
        if (ColourDiffers(context, font, colorValue)) {
            span += "color: ";
            if (colorValue) {
                std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colorValue[2], colorValue[3], colorValue[4]);
                span += text;
            } else {
                span += ColorName(FontByte(font, 2), 1);
            }
            span += "; ";
        }
        const BYTE attributes = FontByte(font, 1);
        // Both line styles go into one declaration, because a second text-decoration would replace
        // the first instead of adding to it.
        if (attributes != FontByte(base, 1)) {
            if ((attributes & 0x0C) == 0x0C) span += "text-decoration: underline line-through; ";
            else if (attributes & 0x04) span += "text-decoration: underline; ";
            else if (attributes & 0x08) span += "text-decoration: line-through; ";
            else if (context->in_link) span += "text-decoration: none; ";
        } else if (context->in_link && !(attributes & 0x04)) {
            // Browsers underline links by default, so a run inside a link that is not underlined
            // has to say so.
            span += "text-decoration: none; ";
        }
        if ((context->force_font_face || FontByte(font, 0) != FontByte(base, 0)) && !supFace)
            span += "font-family: " + FaceName(context, FontByte(font, 0), true) + "; ";
        if (rightToLeft) {
            span += "direction: rtl;";
            context->force_direction = 1;
        } else if (context->force_direction) {
            span += "direction: ltr;";
        }
        // The push comes before the span is added to the markup. If it fails, the markup keeps
        // just the closing texts popped above.
        if (span.size() > bare && PushXMLStack(context, 0, "</span>")) {
            if (context->inline_style_close) span += context->inline_style_close;
            span += "\">";
            markup->append(span);
        }
    }

    const bool wai = (context->options1 & OPT1_WAI_COMPLIANT) != 0;
    const struct {
        BYTE bit;
        const char* close;
    } styles[] = {{0x01, wai ? "</strong>" : "</b>"}, {0x02, wai ? "</em>" : "</i>"}, {0x10, "</sup>"},
                  {0x20, "</sub>"}};
    // Closes styles the previous font had and this one lacks. Going from bold italic (0x03) to
    // italic (0x02) with "</i>" on top pops "</i></b>"; the call below then finds "</i>" gone and
    // opens italic again when the base font has no attributes.
    for (const auto& style : styles)
        if ((FontByte(current, 1) & style.bit) && !(FontByte(font, 1) & style.bit)) PopInto(context, markup, style.close);
    if (!supAttr && FontByte(font, 1) != FontByte(base, 1)) OpenStyles(context, markup, FontByte(font, 1), false);
}

// The formula's result as text into the session's return buffer; false when
// it does not compile or evaluate.
bool EvaluateFormula(html_generation_context* context, const char* text, WORD length, std::string* result,
                     STATUS* compileStatus = nullptr) {
    LSXLsiSession* session = context->session;
    if (!session) return false;
    // The buffer keeps its last byte for the NUL.
    const size_t room = sizeof session->return_text - 1;
    // A longer formula is cut to the buffer before it is compiled.
    const size_t take = length < room ? length : room;
    // The session buffer serves twice: it holds the NUL-terminated formula for the compiler, and
    // at the end the result. The formula is overwritten by then.
    std::memcpy(session->return_text, text, take);
    session->return_text[take] = 0;

    HCOMPUTE compute = NULLHANDLE;
    const STATUS started = NSFComputeStart(0, session->return_text, &compute);
    if (started != NOERROR) {
        // Set for a compile failure alone, so that a caller can tell it from a formula that
        // compiled but did not evaluate.
        if (compileStatus) *compileStatus = started;
        return false;
    }
    DHANDLE handle = NULLHANDLE;
    WORD resultLength = 0;
    const NOTEHANDLE note = context->item ? context->item->note_handle : NULLHANDLE;
    const STATUS evaluated =
        NSFComputeEvaluate(compute, note, &handle, &resultLength, nullptr, nullptr, nullptr);
    // Once started, the computation is stopped on every way out.
    if (evaluated != NOERROR || handle == NULLHANDLE) {
        NSFComputeStop(compute);
        return false;
    }
    // A failed lock gives null: the result is then built from length 0 and nothing is unlocked.
    // The result string has its own copy of the text, so the handle can be freed right after.
    const BYTE* value = static_cast<const BYTE*>(OSLockObject(handle));
    *result = FormulaValueText(value, value ? resultLength : 0, room);
    if (value) OSUnlockObject(handle);
    OSMemFree(handle);
    NSFComputeStop(compute);
    if (result->size() > room) result->resize(room);
    std::memcpy(session->return_text, result->data(), result->size());
    session->return_text[result->size()] = 0;
    return true;
}

// The escaper's rules, into any sink.
STATUS EscapeText(html_generation_context* context, const char* source, WORD sourceLength,
                  const style_mapping* mapping, Sink& sink, DWORD attributeMode, DWORD hardBlanks, DWORD formula) {
    // Lives as long as the loop, because text may point into it.
    std::string evaluated;
    const BYTE* text = reinterpret_cast<const BYTE*>(source);
    size_t length = source ? sourceLength : 0;
    // When the evaluation fails, the source text itself is written as if it were no formula.
    if (formula && length && EvaluateFormula(context, source, sourceLength, &evaluated)) {
        text = reinterpret_cast<const BYTE*>(evaluated.data());
        length = evaluated.size();
    }
    // The number of hard blanks that replace a tab; 0 lets the tab through unchanged.
    const WORD tabs = MappingTabWidth(mapping, context->preserve_tabs);
    const bool keepBlanks = !MappingTurnsOffBlanks(mapping) && (context->options1 & OPT1_PRESERVE_SPACES);
    const bool extended = !(context->options2 & OPT2_NO_EXTENDED_SPECIALS);

    STATUS status = NOERROR;
    for (size_t pos = 0; pos < length && status == NOERROR;) {
        const BYTE byte = text[pos];
        const size_t n = byte ? CharacterBytes(context, text + pos, length - pos) : 1;
        // Unlike in a run, a single byte of 0x80 and above does not go to WriteWideCharacter here;
        // it is handled by the XML branch or by the switch.
        if (n > 1) {
            size_t consumed = n;
            status = WriteWideCharacter(context, sink, text + pos, length - pos, n, &consumed);
            pos += consumed ? consumed : 1;
            continue;
        }
        ++pos;
        char piece[16];
        // This comes before the switch, so in XML mode none of the named entities for high bytes
        // is used: 0xFF goes out as "&#xff;", not "&nbsp;".
        if (byte >= 0x80 && (context->options3 & OPT3_USE_XML_ENTITIES)) {
            std::snprintf(piece, sizeof piece, "&#x%x;", byte);
            status = sink.Put(piece);
            continue;
        }
        switch (byte) {
        case 0xFF: status = sink.Put("&nbsp;"); break;
        case '"': status = sink.Put("&quot;"); break;
        case '<': status = sink.Put("&lt;"); break;
        case '>': status = sink.Put("&gt;"); break;
        case '&': status = sink.Put("&amp;"); break;
        case '\t':
            status = tabs ? PutBlanks(sink, tabs) : sink.Put("\t", 1);
            break;
        case 0:
            // A NUL is the text's line break. An attribute value cannot hold an element, so there
            // it is dropped.
            if (!attributeMode) {
                status = sink.Put(LineBreak(context));
                ClearBlockEmpty(context);
            }
            break;
        case ' ':
            // A blank at the very end is hardened even when blanks are not preserved, since markup
            // would swallow it. "a", two blanks, "b" gives two hard blanks with keepBlanks and two
            // plain ones without; with nothing after the two blanks and no keepBlanks, just the
            // second is hard.
            if (hardBlanks || (keepBlanks && pos < length && text[pos] == ' ') || pos == length) {
                size_t count = 1;
                while (pos < length && text[pos] == ' ') ++pos, ++count;
                status = PutBlanks(sink, count);
            } else {
                status = sink.Put(" ", 1);
            }
            break;
        case 0xAD: status = sink.Put("&iexcl;"); break;
        case 0xBD: status = sink.Put("&cent;"); break;
        case 0xBE: status = sink.Put("&yen;"); break;
        case 0xB8: status = sink.Put("&copy;"); break;
        case 0xA8: status = sink.Put("&iquest;"); break;
        case 0x9C: status = sink.Put("&pound;"); break;
        case 0xA9: status = extended ? sink.Put("&reg;") : sink.Put("\xA9", 1); break;
        default:
            // Printable ASCII that needs no escape, the apostrophe included, is copied as it is.
            if (byte >= 0x21 && byte <= 0x7E) {
                status = sink.Put(reinterpret_cast<const char*>(&byte), 1);
            } else if ((byte == '\r' || byte == '\n') && attributeMode) {
            } else {
                // What is left goes out percent-encoded: a carriage return outside attribute mode
                // becomes "%0D". In attribute mode the branch above drops line ends.
                std::snprintf(piece, sizeof piece, "%%%.2X", byte);
                status = sink.Put(piece);
            }
            break;
        }
    }
    return status;
}

// A run's writing state.
struct RunWriter {
    html_generation_context* context;
    OutputSink sink;
    // Also the limit of the run: a following record with another font id is not joined to it.
    DWORD font;
    bool keepBlanks;
};

bool URLCharacter(BYTE byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    // strchr also finds the string's own NUL, hence the second test. The ampersand is missing from
    // the list because the run's switch handles it before this test, and the colon of a prefix
    // goes out through OpenURL.
    return std::strchr("_-#,.?!=/\\%@';", byte) != nullptr && byte != 0;
}

// The auto-URL prefix at text[pos], or 0.
size_t URLPrefix(const BYTE* text, size_t pos, size_t length, bool* web) {
    auto matches = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        // The length test comes first, so the comparison does not read past the text.
        return pos + n <= length && strncasecmp(reinterpret_cast<const char*>(text + pos), prefix, n) == 0;
    };
    const BYTE byte = text[pos];
    *web = false;
    if ((byte == 'h' || byte == 'H') && pos + 9 < length) {
        *web = true;
        if (matches("http://")) return 7;
        if (matches("https://")) return 8;
        return 0;
    }
    if ((byte == 'm' || byte == 'M') && pos + 10 < length && matches("mailto:")) return 7;
    if ((byte == 's' || byte == 'S') && pos + 10 < length && matches("skype:")) return 6;
    return 0;
}

STATUS OpenURL(html_generation_context* context, const BYTE* prefix, size_t length, bool web) {
    // The anchor's address is copied back from the buffer when it closes, so
    // it starts with room enough that no forced flush falls inside it.
    if (OutputRoom(context) < kURLRoom && OutputHasDestination(context)) {
        // Done before any of the anchor is written, so the whole element starts in the freed
        // buffer.
        const STATUS flushed = FlushOutput(context, 0);
        if (flushed != NOERROR) return flushed;
    }
    STATUS status;
    char extra[PROPERTY_BUFFER_SIZE];
    // The extra attributes are added to http and https links; mail and skype links go without.
    if (web && context->properties && ExtractPropertySized(context->properties, "ExtraURLHotspotParams", extra,
                                                           sizeof extra)) {
        status = AppendOutputString(context, "<a ");
        if (status == NOERROR) status = AppendOutputString(context, extra);
        if (status == NOERROR) status = AppendOutputString(context, " href=\"");
    } else {
        status = AppendOutputString(context, "<a href=\"");
    }
    if (status != NOERROR) return status;
    // Taken after the opening markup, so that the text copied back begins with the prefix and not
    // with "<a href=".
    const DWORD start = context->buffer_used;
    status = AppendOutput(context, reinterpret_cast<const char*>(prefix), static_cast<DWORD>(length));
    // A flush inside the prefix leaves nothing to copy back: no anchor text.
    if (status == NOERROR && context->buffer_used >= start + length)
        context->open_url_start = context->buffer + start;
    return status;
}

STATUS FlushRun(html_generation_context* context) {
    // The link is closed first, because the flush may take away the bytes its address is copied
    // from. The flush runs even after a failed close, and the earlier failure is the one returned.
    STATUS status = CloseOpenURL(context);
    const STATUS flushed = FlushOutput(context, 0);
    return status != NOERROR ? status : flushed;
}

// Rule E, with the used length counted from the text the last pass kept.
// While an auto-URL is open the pass waits for it to close: the link's text
// is its address, copied from the buffer then, and a pass before would take
// the address's start away.
STATUS FlushTest(html_generation_context* context, bool breakPoint) {
    // A flush size of 0 switches this kind of flush off altogether.
    if (!context->flush_size || context->open_url_start) return NOERROR;
    const DWORD used = PendingOutput(context);
    // With a flush size of 1000 the output is flushed after a blank, tab or line break once more
    // than 993 bytes wait, and after other characters beyond 1040. The gap favours a flush between
    // words.
    const DWORD threshold = breakPoint ? (context->flush_size > 7 ? context->flush_size - 7 : 0)
                                       : context->flush_size + 40;
    if (used > threshold) return FlushRun(context);
    return NOERROR;
}

// True when the session's character set takes the printable ASCII byte as
// a character of its own (measured once per rendering).
bool SingleByte(html_generation_context* context, BYTE byte) {
    // 0 means not measured yet, 1 a character of its own, 2 the start of something wider. The mask
    // keeps the index below 128.
    BYTE& width = context->ascii_byte_width[byte & 0x7F];
    if (width == 0) {
        // The two letters give the measurement something to join the byte with, should it start a
        // wider character.
        const BYTE probe[3] = {byte, 'A', 'A'};
        width = CharacterBytes(context, probe, 3) == 1 ? 1 : 2;
    }
    return width == 1;
}

// Printable ASCII other than the blank and the bytes markup escapes.
struct PlainRunBytes {
    // All 256 byte values have an entry. Those from 0x80 are false, so a scan that tests this
    // table first does not go on to index the width table with them.
    bool plain[256] = {};
    constexpr PlainRunBytes() {
        for (int byte = 0x21; byte < 0x7F; ++byte) plain[byte] = byte != '&' && byte != '<' && byte != '>' && byte != '"';
    }
};
constexpr PlainRunBytes kPlainRunByte;

// How many bytes from text[pos] the loop below would copy as they are, one
// append giving the same result as one at a time: printable ASCII that is
// not markup and starts no auto-URL prefix, inside an open URL only bytes
// that keep it open, and blanks that go out as one blank (none in an open
// URL, which a blank closes); no room check of an open URL, no rule E flush
// and no flush for room falls inside them. 0 when none; *blankLast tells
// whether the last one is a blank (a break point).
size_t PlainRunLength(const RunWriter& run, const BYTE* text, size_t pos, size_t length, bool* blankLast) {
    html_generation_context* context = run.context;
    *blankLast = false;
    const DWORD room = OutputRoom(context);
    if (room == 0) return 0;
    size_t limit = room;
    if (context->open_url_start) {
        if (room < kURLRoom) return 0;
        // The slow path closes the link before a byte that finds less than 1024 bytes of room.
        // With 1030 left, 7 bytes may go: the last of them starts with exactly 1024.
        limit = room - kURLRoom + 1;
    }
    // Rule E: a blank may not pass the break-point threshold, other bytes
    // the plain one, except as the last byte, which is tested as usual (no
    // pass falls inside an open URL).
    size_t toBreakFlush = limit;
    if (context->flush_size && !context->open_url_start) {
        const DWORD used = PendingOutput(context);
        const DWORD threshold = context->flush_size + 40;
        const DWORD breakThreshold = context->flush_size > 7 ? context->flush_size - 7 : 0;
        // Counts up to and including the byte that triggers the flush. With flush size 1000 and
        // 1030 waiting this is 11, which brings the total to 1041, just past 1040.
        const size_t toFlush = used < threshold ? threshold - used + 1 : 1;
        if (toFlush < limit) limit = toFlush;
        // The same for blanks: with 990 waiting the fourth byte reaches 994, past 993. A blank may
        // be that byte or an earlier one, but none may come later.
        toBreakFlush = used < breakThreshold ? breakThreshold - used + 1 : 1;
    }
    const bool urls = (context->options1 & OPT1_MAKE_URL_HOTSPOTS) != 0;
    const bool monospace = FontByte(run.font, 0) == kMonospaceFace;
    // Outside URLs the printable bytes other than the blank and markup
    // need no test but their measured width: taken a stretch at a time.
    const bool plainOnly = !urls && !context->open_url_start;
    size_t end = pos;
    while (end < length && end - pos < limit) {
        if (plainOnly) {
            // This quick scan accepts only widths already measured as 1. A byte not measured yet
            // falls through to SingleByte below, which records its width for the next time.
            const size_t from = end;
            while (end < length && end - pos < limit && kPlainRunByte.plain[text[end]] &&
                   context->ascii_byte_width[text[end]] == 1)
                ++end;
            if (end > from) {
                *blankLast = false;
                continue;
            }
        }
        const BYTE byte = text[end];
        if (byte < 0x20 || byte >= 0x7F || byte == '&' || byte == '<' || byte == '>' || byte == '"') break;
        if (byte == ' ') {
            // Left to the slow path, which closes the link or, for a blank past the threshold,
            // tests for the flush right after it.
            if (context->open_url_start || end - pos + 1 > toBreakFlush) break;
            // These are the cases in which the slow path writes hard blanks, so the bytes would
            // not be copied unchanged.
            if (run.keepBlanks && (end + 1 == length || text[end + 1] == ' ' || monospace)) break;
        } else if (context->open_url_start) {
            if (!URLCharacter(byte)) break;
        } else if (urls && std::strchr("hHmMsS", byte)) {
            bool web = false;
            // Stops in front of the prefix so that WriteRunCharacters meets it as its next byte.
            // Inside an existing link that loop writes the letter alone and the fast path takes up
            // again behind it.
            if (URLPrefix(text, end, length, &web)) break;
        }
        if (!SingleByte(context, byte)) break;
        *blankLast = byte == ' ';
        ++end;
        // A blank that reaches the break-point threshold ends the stretch.
        if (byte == ' ' && end - pos == toBreakFlush) break;
    }
    return end - pos;
}

// Writes the characters of one record; *breakPoint tells rule E.
STATUS WriteRunCharacters(RunWriter& run, const BYTE* text, size_t length) {
    html_generation_context* context = run.context;
    STATUS status = NOERROR;
    for (size_t pos = 0; pos < length && status == NOERROR;) {
        bool blankLast = false;
        // Zero means the byte at pos needs one of the special cases below, not that the text has
        // ended.
        const size_t plain = PlainRunLength(run, text, pos, length, &blankLast);
        if (plain) {
            status = run.sink.Put(reinterpret_cast<const char*>(text + pos), plain);
            pos += plain;
            // One test stands for the whole stretch, because PlainRunLength ends it at the first
            // byte that could trigger a flush.
            if (status == NOERROR) status = FlushTest(context, blankLast);
            continue;
        }
        // Closing needs room for a second copy of the address, so a long link is ended early and
        // the rest of its characters follow as plain text.
        if (context->open_url_start && OutputRoom(context) < kURLRoom) status = CloseOpenURL(context);
        if (status != NOERROR) break;
        const BYTE byte = text[pos];
        const size_t n = byte ? CharacterBytes(context, text + pos, length - pos) : 1;
        bool breakPoint = false;
        if (n > 1 || byte >= 0x80) {
            size_t consumed = n;
            // Neither this nor the ampersand case closes an open link, so such characters become
            // part of its address, already escaped.
            status = WriteWideCharacter(context, run.sink, text + pos, length - pos, n, &consumed);
            pos += consumed ? consumed : 1;
        } else {
            ++pos;
            switch (byte) {
            case '&': status = run.sink.Put("&amp;"); break;
            case '<':
            case '>':
            case '"':
                // The character ends the address, so the anchor is closed before it is written;
                // otherwise it would land inside the href value.
                status = CloseOpenURL(context);
                if (status == NOERROR) status = run.sink.Put(byte == '<' ? "&lt;" : byte == '>' ? "&gt;" : "&quot;");
                break;
            case 0:
                status = CloseOpenURL(context);
                if (status == NOERROR) status = run.sink.Put(LineBreak(context));
                ClearBlockEmpty(context);
                breakPoint = true;
                break;
            case '\t':
                status = CloseOpenURL(context);
                if (status == NOERROR)
                    status = context->preserve_tabs ? PutBlanks(run.sink, context->preserve_tabs) : run.sink.Put(" ");
                breakPoint = true;
                break;
            case ' ':
                status = CloseOpenURL(context);
                if (status != NOERROR) break;
                // A lone blank between words stays breakable unless the face is the monospace one.
                // In a row of blanks, or at the end of a record, all of them are hardened and
                // counted here in one go.
                if (run.keepBlanks && ((pos < length && text[pos] == ' ') || pos == length ||
                                       FontByte(run.font, 0) == kMonospaceFace)) {
                    size_t count = 1;
                    while (pos < length && text[pos] == ' ') ++pos, ++count;
                    status = PutBlanks(run.sink, count);
                } else {
                    status = run.sink.Put(" ");
                }
                breakPoint = true;
                break;
            default: {
                bool web = false;
                // pos has already moved past the byte, hence pos - 1 for the place where the
                // prefix would start. While a link is open no second one is looked for.
                const size_t prefix = (context->options1 & OPT1_MAKE_URL_HOTSPOTS) && !context->open_url_start &&
                                              std::strchr("hHmMsS", byte)
                                          ? URLPrefix(text, pos - 1, length, &web)
                                          : 0;
                // Text inside a link's anchor is linked already: an anchor
                // inside it would nest.
                if (prefix && !TagOnXMLStack(context, 0, "</a>", 0)) {
                    status = OpenURL(context, text + pos - 1, prefix, web);
                    pos += prefix - 1;
                    break;
                }
                // The byte that cannot belong to an address is written after the closing tag, as
                // ordinary text.
                if (context->open_url_start && !URLCharacter(byte)) status = CloseOpenURL(context);
                if (status == NOERROR) status = run.sink.Put(reinterpret_cast<const char*>(&byte), 1);
                break;
            }
            }
        }
        if (status == NOERROR) status = FlushTest(context, breakPoint);
    }
    return status;
}

void LogTrace(const char* text) {
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    if (debug_level > 2) AddInLogMessageText("%s", 0, text);
}

}  // namespace

// On false, *result is left as it was. A *compileStatus other than NOERROR then means the formula
// did not compile; NOERROR means a missing argument or session, or a failed evaluation.
bool EvaluateFormulaText(html_generation_context* context, const char* text, WORD length, std::string* result,
                         STATUS* compileStatus) {
    if (compileStatus) *compileStatus = NOERROR;
    if (!context || !text || !result) return false;
    return EvaluateFormula(context, text, length, result, compileStatus);
}

void ReleaseRenderCharsets(html_generation_context* context) {
    if (!context) return;
    if (context->charset_iso) NLS_unload_charset(static_cast<NLS_PINFO>(context->charset_iso));
    if (context->charset_unicode) NLS_unload_charset(static_cast<NLS_PINFO>(context->charset_unicode));
    // Cleared so that a second call does nothing and LoadedCharset loads again when a set is
    // needed.
    context->charset_iso = nullptr;
    context->charset_unicode = nullptr;
}

// Completes the link that OpenURL began: the buffer ends in the opening markup and address A, and
// this adds the end of the tag, A once more as visible text, and "</a>". Without an open link it
// does nothing, so writers may call it before any markup.
STATUS CloseOpenURL(html_generation_context* context) {
    if (!context || !context->open_url_start) return NOERROR;
    const char* start = context->open_url_start;
    // Cleared before anything is appended, since appending may flush the buffer and leave the
    // pointer meaning nothing. After a failure the link is not closed a second time.
    context->open_url_start = nullptr;
    std::string address;
    if (start >= context->buffer && start <= context->buffer + context->buffer_used)
        address.assign(start, static_cast<size_t>(context->buffer + context->buffer_used - start));
    STATUS status = AppendOutputString(context, "\">");
    // The address was escaped when it was first written, so it is appended unchanged and not
    // escaped again.
    if (status == NOERROR) status = AppendOutput(context, address.data(), static_cast<DWORD>(address.size()));
    if (status == NOERROR) status = AppendOutputString(context, "</a>");
    return status;
}

STATUS CopyTranslatedTextToBuffer(html_generation_context* context, const char* text, WORD length,
                                  const style_mapping* mapping, char* output, DWORD capacity, DWORD attributeMode,
                                  DWORD hardBlanks, DWORD formula) {
    // The block must already hold NUL-terminated text, an empty one at least, since the new text
    // is added behind it. When space runs out, the pieces that did fit stay in the block.
    if (!context || !output || capacity == 0) return STATUS_BAD_ARGUMENT;
    BlockSink sink(output, capacity);
    if (!sink.Valid()) return STATUS_OUT_OF_MEMORY;
    CharsetScope scope(context);
    return EscapeText(context, text, length, mapping, sink, attributeMode, hardBlanks, formula);
}

STATUS CopyTranslatedText(html_generation_context* context, const char* text, WORD length,
                          const style_mapping* mapping, DWORD attributeMode, DWORD hardBlanks, DWORD formula) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    OutputSink sink(context);
    CharsetScope scope(context);
    return EscapeText(context, text, length, mapping, sink, attributeMode, hardBlanks, formula);
}

STATUS AppendRunText(html_generation_context* context, const char* text, DWORD length) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    if (!text || !length) return NOERROR;
    CharsetScope scope(context);
    std::string escaped;
    // Escaped as a whole first, so the output receives it in a single append. Control characters
    // vanish, and the apostrophe stays as it is because this is text, not an attribute value.
    AppendRunCharacters(context, reinterpret_cast<const BYTE*>(text), length, false, &escaped);
    return AppendOutput(context, escaped.data(), static_cast<DWORD>(escaped.size()));
}

STATUS CalculateXMLFontString(const BYTE* font, const BYTE* colorValue, html_generation_context* context,
                              DWORD buildOnly, DWORD forceSize, DWORD rightToLeft) {
    if (!context || !font) return STATUS_BAD_ARGUMENT;
    CharsetScope scope(context);
    DWORD fontId;
    std::memcpy(&fontId, font, 4);
    std::string markup;
    const DWORD allSuppressed = OPT3_SUPPRESS_FONT_FACE | OPT3_SUPPRESS_FONT_SIZE | OPT3_SUPPRESS_FONT_ATTRIBUTES |
                                OPT3_SUPPRESS_FONT_COLOR;
    // When all four kinds of font markup are suppressed nothing is built, but the current font is
    // still recorded below.
    if ((context->options3 & allSuppressed) != allSuppressed) {
        // The choice is per context: font elements with separate style tags, or one span with CSS
        // plus tags for bold, italic, superscript and subscript.
        if ((context->options1 & OPT1_STANDARD_FONT_TAGS) || (context->options4 & OPT4_HYBRID_FONT_TAGS))
            BuildFontTag(context, fontId, colorValue, forceSize, rightToLeft, &markup);
        else
            BuildSpan(context, fontId, colorValue, forceSize, rightToLeft, &markup);
    }
    STATUS status = NOERROR;
    if (context->session) {
        char* scratch = context->session->message_text;
        // The session's copy is how a caller with buildOnly gets the markup. It is cut to the
        // buffer if longer, while the output receives the full text.
        const size_t take = markup.size() < sizeof context->session->message_text - 1
                                ? markup.size()
                                : sizeof context->session->message_text - 1;
        std::memcpy(scratch, markup.data(), take);
        scratch[take] = 0;
    }
    if (!buildOnly && !markup.empty()) status = AppendOutput(context, markup.data(), static_cast<DWORD>(markup.size()));
    // Recorded even with buildOnly or after a failed append; the next span is decided against this
    // font. Closing texts pushed while building also stay on the stack with buildOnly.
    context->current_font = fontId;
    return status;
}

STATUS ProcessXMLText(html_generation_context* context, WORD enclosingSignature, DWORD emptyIsBreak) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    CharsetScope scope(context);
    LogTrace("ProcessXMLText - IN");

    // Tells whether an empty text is all its paragraph contains. Such a text is still written as a
    // run, with its font markup, while other empty texts are skipped. Standard font tags turn this
    // off.
    bool lone = !(context->options1 & OPT1_STANDARD_FONT_TAGS);
    record_storage* current = context->current_record;
    if (lone && current) {
        for (const record_storage* node = current->prev; node && node->signature != kParagraphRef; node = node->prev)
            if (IsText(node) && node->length > kTextHeader) {
                lone = false;
                break;
            }
    }
    // Moves on to the next text, stopping at an end record, past the range or at the last record.
    // If no text is found, the record where the search stopped stays current and is not stepped
    // over.
    while (current && !IsText(current) && current->signature != kEnd && InRange(context, current) && current->next)
        current = current->next;
    context->current_record = current;
    if (lone && current) {
        for (const record_storage* node = current->next; node && node->signature != kParagraphRef; node = node->next) {
            const WORD s = node->signature;
            // These signatures count as content of the paragraph just as text with characters
            // does.
            if ((IsText(node) && node->length > kTextHeader) || s == 0xA3 || s == 0xCF || s == 0xA4 || s == 0xD0 ||
                s == 0xA5 || s == 0xD1 || s == 0x7F || s == 0xAA || s == 0xAE || s == 0xFFC9) {
                lone = false;
                break;
            }
        }
    }

    STATUS status = NOERROR;
    if (IsText(current)) {
        if (TextLength(current) != 0 || lone) {
            RunWriter run{context, OutputSink(context), FontOf(current), false};
            status = ApplyTextRunStyleMappings(context, run.font);

            LogTrace("ProcessXMLText - About to check color value");
            const BYTE* colorValue = nullptr;
            // Steps back over the texts in front, to see whether a begin record opens the group
            // this run belongs to.
            const record_storage* back = current->prev;
            while (IsText(back)) back = back->prev;
            auto colorOf = [](const record_storage* node) -> const BYTE* {
                // The colour value follows the record's two header bytes, so its own bytes 0 and 1
                // are the flags and 2 to 4 red, green and blue. The length test makes sure all of
                // them are there.
                return node->signature == kTextColor && node->data && node->length >= sizeof(CDCOLOR) ? node->data + 2
                                                                                                       : nullptr;
            };
            if (back && back->signature == kBegin) {
                for (const record_storage* node = current->next;
                     node && (IsText(node) || node->signature == kTextColor); node = node->next)
                    if (colorOf(node)) colorValue = colorOf(node);
            } else if (current->next) {
                colorValue = colorOf(current->next);
            }

            if (status == NOERROR && !MappingSuppressesFonts(context->paragraph_style_mapping)) {
                // Remembered so that the markup written by the next call can be found in the
                // buffer and compared with what precedes it.
                const DWORD before = context->buffer_used;
                BYTE font[4];
                std::memcpy(font, &run.font, 4);
                status = CalculateXMLFontString(font, colorValue, context, 0, 0, current->signature == kBidiText);
                // Markup that repeats what stands right before it is dropped.
                const DWORD written = context->buffer_used >= before ? context->buffer_used - before : 0;
                // The earlier copy must lie wholly behind the processed part of the buffer: with
                // 30 bytes written, at least 30 unprocessed ones must come before them. This also
                // keeps the comparison from starting before the buffer.
                if (status == NOERROR && written && before >= context->buffer_processed + written &&
                    std::memcmp(context->buffer + before - written, context->buffer + before, written) == 0) {
                    // Asked before the text is cut off, because the search reads the very bytes
                    // that are about to go.
                    const bool font_tag = std::strstr(context->buffer + before, "<font") != nullptr;
                    TruncateOutput(context, written);
                    if (font_tag && TagOnXMLStack(context, 0, "</font>", 1))
                        PopXMLStack(context, 0, nullptr, 0, 0, 0, 0, 0);
                }
            }
            LogTrace("ProcessXMLText - #2");
            run.keepBlanks = (context->options1 & OPT1_PRESERVE_SPACES) != 0;

            // Following records in the same font are written under the markup already opened, so
            // text split over several records does not repeat its tags.
            while (status == NOERROR) {
                const DWORD length = TextLength(current);
                if (length) {
                    ClearBlockEmpty(context);
                    status = WriteRunCharacters(run, current->data + kTextHeader, length);
                } else if (emptyIsBreak) {
                    // A single NUL passed as text makes WriteRunCharacters write the line break,
                    // including the closing of a link and the flush test.
                    const BYTE lineBreak = 0;
                    ClearBlockEmpty(context);
                    status = WriteRunCharacters(run, &lineBreak, 1);
                }
                if (status != NOERROR) break;
                record_storage* next = current->next;
                // Empty texts of the same font do not interrupt a run. One in another font does,
                // even though it holds no characters.
                while (IsText(next) && TextLength(next) == 0 && FontOf(next) == run.font && InRange(context, next))
                    next = next->next;
                if (!IsText(next) || FontOf(next) != run.font || !InRange(context, next)) break;
                current = next;
                context->current_record = current;
                emptyIsBreak = 0;
            }
            // Done even when writing failed, so that no link stays open into the next run, and
            // before the tags below, which would otherwise become part of its address. The first
            // failure is kept.
            const STATUS closed = CloseOpenURL(context);
            if (status == NOERROR) status = closed;
            for (const char* closer : kRunClosers) {
                if (status != NOERROR || !Stacked(context, closer)) continue;
                // Popping down to an outer tag closes the inner ones too: with font, bold and
                // italic opened in that order, the first pass writes "</i></b></font>" and the
                // later names are no longer found.
                PopXMLStack(context, 0, closer, 1, 1, 0, 0, 0, &status);
            }
        }
        // Leaves the caller at the first record after the run, also when an empty text was
        // skipped.
        current = current->next;
        context->current_record = current;
    }
    if (enclosingSignature == kText || enclosingSignature == kBidiText) {
        while (current && current->signature != kEnd) current = current->next;
        context->current_record = current;
    }
    // Spans are not among the run closers, so the nearest one is closed here. It is tested outside
    // the text branch and so also applies when no text was found.
    if (status == NOERROR && Stacked(context, "</span>")) PopXMLStack(context, 0, "</span>", 1, 1, 0, 0, 0, &status);
    LogTrace("ProcessXMLText - OUT");
    return status;
}
