/*
 * Writes the record sequences of hotspots, buttons, popups, embedded controls and file attachments
 * to the sink of a chunk context. GenerateHotspot sorts kind and code type into one form of begin,
 * checks the lengths, then writes bracket, action, begin, visible content, target, control, name
 * and end records in that order. GenerateFileHotspot attaches the file first, then writes begin,
 * picture, text and end. Both send their records through a HotspotWriter, which gathers the
 * statuses. The code of a hotspot is no parameter: it is taken from the session's hotspot_code
 * slot, which has to be filled before the call.
 */
#include "generation/hotspot_builders.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/builder_status.h"
#include "generation/emit_brackets.h"
#include "generation/emit_text.h"
#include "generation/event_records.h"
#include "generation/file_hotspot_icon.h"
#include "generation/font_strings.h"
#include "generation/hex_ids.h"
#include "generation/property_value.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"
#include "generation/twips.h"
#include "generation/filter_libraries.h"
#include "platform/database.h"

namespace {

constexpr WORD SIG_CD_BUTTON = 0xFFAB;
constexpr WORD SIG_CD_ACTION_LINK = 0xFF71;
constexpr WORD SIG_CD_TARGET = 0xFFF2;
constexpr WORD SIG_CD_EMBEDDEDCTL = 0xFFEA;
constexpr WORD SIG_CD_EMBEDDED_ACTION_END = 0xFFED;
constexpr WORD SIG_CD_EMBEDDED_LINK = 0xFFFF;
constexpr WORD SIG_CD_HOTSPOTEND = 0x00AA;
constexpr WORD SIG_CD_V4HOTSPOTEND = 0x00AE;
constexpr WORD HOTSPOT_BRACKET_VERSION = 0;

// Bytes of the fixed part of each record, header included. Where a record has variable data, such
// as code, a label or a name, it starts right at this offset.
constexpr DWORD HOTSPOT_HEAD_LENGTH = 16;
constexpr DWORD BUTTON_HEAD_LENGTH = 16;
constexpr DWORD ACTION_HEAD_LENGTH = 36;
constexpr DWORD ACTION_LINK_LENGTH = 68;
constexpr DWORD ACTION_LINK_NOTELINK = 28;
constexpr DWORD TARGET_HEAD_LENGTH = 12;
constexpr DWORD EMBEDDEDCTL_LENGTH = 64;
constexpr DWORD EMBEDDED_LINK_HEAD_LENGTH = 64;
constexpr DWORD EMBEDDED_ACTION_END_LENGTH = 32;

// Bits that GenerateHotspot ORs into the code type for the flags of the begin record: 0x8 for the
// embedded, subform and upload kinds, 0xC for action hotspots, buttons and popups.
constexpr DWORD HOTSPOT_FLAGS_V4 = 0x8;
constexpr DWORD HOTSPOT_FLAGS_OTHER = 0xC;
constexpr DWORD FILE_HOTSPOT_FLAGS = 0x8;

constexpr WORD BUTTON_DEFAULT_WIDTH = 2880;
constexpr WORD BUTTON_FLAG_WRAP = 0x0002;
// Mask that clears the bits 0x4E00, the three fit bits below among them, and keeps the wrap bit.
constexpr WORD BUTTON_FIT_KEEP = 0xB1FF;
constexpr WORD BUTTON_FIT_MIN = 0x0400;
constexpr WORD BUTTON_FIT_FIT = 0x0800;
constexpr WORD BUTTON_FIT_FIX = 0x0200;

// The default contains CONTROL_FLAG_NO_SCROLLBARS, so a control gets scrollbars only when
// Scrollbars=yes clears that bit and leaves 0x4400.
constexpr DWORD CONTROL_FLAGS = 0x4408;
constexpr DWORD CONTROL_FLAG_NO_SCROLLBARS = 0x00000008;
constexpr WORD CONTROL_WIDTH = 5040;
constexpr WORD CONTROL_HEIGHT = 2880;
constexpr WORD CONTROL_COLOR_FLAGS = 5;
constexpr DWORD EMBEDDED_LINK_FLAG_TEXT = 1;
constexpr DWORD EMBEDDED_LINK_FLAG_ACTION_BAR = 4;

// Limits in inches. WIDTH_MAX also caps the height of an embedded control.
constexpr double WIDTH_MIN = 0.25;
constexpr double WIDTH_MAX = 22.75;
constexpr double HEIGHT_MIN = 0.167;

constexpr BYTE GRAPHIC_VERSION = 2;
constexpr WORD IMAGE_TYPE_GIF = 1;


// Whether a record of this length, padded to even, is one the sink takes.
bool RecordFits(DWORD length) { return length <= SINK_MAX_RECORD_LENGTH && length + (length & 1) <= SINK_MAX_RECORD_LENGTH; }

using Value = PropertyValue;

// A substring test, not a key lookup: the word counts wherever it stands in the properties, even
// within the value of another key.
bool Contains(const char* properties, const char* word) { return stristr(properties, word) != nullptr; }

// Kinds whose end is the V4HOTSPOTEND byte record. BeginOf gives each of them a V4 begin, or
// GenerateHotspot refuses the call, so the end record has its partner. A kind added here needs a
// begin there too.
bool IsV4Kind(WORD kind) {
    switch (kind) {
        case HOTSPOT_KIND_ACTION:
        case HOTSPOT_KIND_BUTTON:
        case HOTSPOT_KIND_SUBFORM:
        case HOTSPOT_KIND_EMBEDDED_ACTION:
        case HOTSPOT_KIND_FILE_UPLOAD:
        case HOTSPOT_KIND_EMBEDDED_LINK:
            return true;
        default:
            return false;
    }
}
bool IsPopupKind(WORD kind) { return kind == HOTSPOT_KIND_POPUP || kind == HOTSPOT_KIND_MOUSEOVER; }
bool IsEmbedded(WORD kind) { return kind == HOTSPOT_KIND_EMBEDDED_ACTION || kind == HOTSPOT_KIND_EMBEDDED_LINK; }
bool HasCompiledCode(DWORD codeType) { return (codeType & (HOTSPOT_CODE_FORMULA | HOTSPOT_CODE_LOTUSSCRIPT)) != 0; }

// A block of the session's pool for one record, returned on every exit.
class Block {
public:
    // A failed allocation leaves the buffer with a size of zero; callers test Ok() before they use
    // it.
    Block(LSXLsiSession* session, DWORD size) : session_(session) {
        data_ = static_cast<BYTE*>(POOL_ALLOC(session, size, 1));
        RecordBufferInit(&buffer, data_, data_ ? size : 0);
    }
    ~Block() {
        if (data_) TarvoDeallocatePtr(session_, data_);
    }
    // A copy would give the same block back to the pool a second time.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    bool Ok() const { return data_ != nullptr; }
    record_buffer buffer;

private:
    LSXLsiSession* session_;
    BYTE* data_;
};

// Inches from a key, clamped, in twips; the message of the limit used goes
// to the handler (if any).
WORD ClampedTwips(const char* value, double minimum, double maximum, const char* minimumMessage,
                  const char* maximumMessage) {
    // atof gives 0 for text that holds no number, so such a value ends at the minimum, with its
    // message.
    double inches = atof(value);
    // The negated comparison also catches NaN, which atof can return for the text "nan"; a plain
    // less-than would let it pass both tests.
    if (!(inches >= minimum)) {
        SendToMessageHandler(minimumMessage);
        inches = minimum;
    } else if (inches > maximum) {
        SendToMessageHandler(maximumMessage);
        inches = maximum;
    }
    // With 1440 twips to the inch, 2 inches make 2880, the default button width, and the upper
    // limit of 22.75 makes 32760, which still fits a word.
    return InchesToTwipsWord(inches);
}

// One writer serves one call. It borrows the context, its sink and its session, and passes the
// status of each write to BuilderNote together with result_. A caller may therefore ignore the
// status of a single write and return First() at the end.
class HotspotWriter {
public:
    explicit HotspotWriter(chunk_process_state* context)
        : context_(context), sink_(&context->sink), session_(context->session) {}

    STATUS Note(STATUS status) { return BuilderNote(&result_, status); }
    STATUS First() const { return result_.first; }
    record_sink_state* Sink() { return sink_; }
    LSXLsiSession* Session() { return session_; }
    chunk_process_state* Context() { return context_; }

    // The item's text font with the operation's font override applied.
    CDTEXT TextTemplate() {
        CDTEXT font = {};
        font.Header.Signature = SIG_CD_TEXT;
        font.Header.Length = sizeof font;
        font.FontID = EMIT_DEFAULT_FONTID;
        TarvoRTItem* item = sink_->item;
        // EMIT_DEFAULT_FONTID stays in place when there is no item or the item has no internal
        // part.
        if (item && item->internal) font.FontID = item->internal->cdtext_template.FontID;
        // The override has two sources, the colour kept in the session and entry 0 of the fonts
        // parsed into the context. Button parses its TextFont= into that same array, so the
        // label's font also reaches texts written later while the array is unchanged.
        DWORD* rgb = session_->internal ? &session_->internal->generation.font_override_rgb : nullptr;
        ApplyFontOverride(&font.FontID, rgb, nullptr, &context_->parsed_font[0], context_->parsed_font_flags[0]);
        return font;
    }

    STATUS Text(const char* text, size_t length) {
        // The font is worked out anew for each text, so a change to the context's parsed font
        // takes effect at the next call.
        CDTEXT font = TextTemplate();
        return Note(GenerateCDText(reinterpret_cast<const BYTE*>(text), static_cast<LONG>(length), &font, sink_));
    }

    // For records that are already whole in memory with their header set by the caller; SendBuilt
    // is for those with variable data behind a fixed head.
    STATUS Send(const void* record, WORD signature, DWORD length) {
        return Note(CopyCDUpdated(record, signature, length, sink_));
    }

    // A record of fixed part head (its bytes zero but for what fill sets)
    // and then data; built in a block of its own size.
    template <typename Fill>
    STATUS SendBuilt(WORD signature, DWORD head, const void* data, DWORD dataLength, Fill fill) {
        // One byte more than the record, which leaves an odd length room for a pad byte: a head of
        // 16 and a label of 5 make 21 bytes, and the block has 22.
        Block block(session_, head + dataLength + 1);
        if (!block.Ok()) return Note(STATUS_OUT_OF_MEMORY);
        record_buffer* b = &block.buffer;
        STATUS status = RecordBufferStart(b, signature, RECORD_HEADER_WORD, head);
        if (!status) {
            // The head exists only after a successful start, so fill has to run here. Its offsets
            // count from the start of the record; the first four bytes are the signature and
            // length that RecordBufferStart was asked for, so fill must begin at offset 4.
            fill(b->data);
            status = RecordBufferAppend(b, data, dataLength);
        }
        // A record whose data could not be appended is not sent.
        if (!status) status = RecordBufferEmit(b, sink_);
        return Note(status);
    }

    // Kind goes to offset 4, flags to 8 and the data length to 12; the data starts at 16. The
    // length is cut to a word, so callers check that the whole record fits before they come here.
    STATUS HotspotBegin(WORD signature, WORD kind, DWORD flags, const void* data, DWORD dataLength) {
        return SendBuilt(signature, HOTSPOT_HEAD_LENGTH, data, dataLength, [&](BYTE* r) {
            PutWord(r + 4, kind);
            PutDword(r + 8, flags);
            PutWord(r + 12, static_cast<WORD>(dataLength));
        });
    }

    STATUS ByteRecord(WORD signature) {
        // Byte records have no word header: the low byte of the signature is followed by the total
        // length. SIG_CD_HOTSPOTEND becomes AA 02 and SIG_CD_V4HOTSPOTEND becomes AE 02.
        BYTE record[2] = {static_cast<BYTE>(signature), 2};
        return Send(record, signature, sizeof record);
    }

private:
    chunk_process_state* context_;
    record_sink_state* sink_;
    LSXLsiSession* session_;
    builder_status result_ = {};
};

// Both slot readers follow session and internal without a test, so GenerateHotspot checks these
// pointers before it calls them.
const BYTE* SlotCode(chunk_process_state* context) { return context->session->internal->hotspot_code; }
WORD SlotLength(chunk_process_state* context) { return context->session->internal->hotspot_code_length; }

// The button: label and the button keys (read when keys is set).
STATUS Button(HotspotWriter& w, const char* label, WORD labelLength, const char* properties, bool keys) {
    WORD flags = 0;
    WORD width = BUTTON_DEFAULT_WIDTH;
    // Read before TextFont= is parsed, so the button starts from the item's font with the override
    // in force until now.
    FONTID font = w.TextTemplate().FontID;
    // The JavaScript branch of GenerateHotspot leaves keys off: such a button keeps the default
    // width, flags of zero and the template font, whatever its properties say.
    if (keys) {
        Value widthValue(properties, "ButtonWidth=");
        // ButtonWidth= goes before Width=, which is looked up only when the first key is missing.
        if (!widthValue.present) widthValue = Value(properties, "Width=");
        if (widthValue.present)
            width = ClampedTwips(widthValue.text, WIDTH_MIN, WIDTH_MAX, "DOVRA: Minimum button width of 0.25 used.",
                                 "DOVRA: Maximum button width of 22.75 used.");
        Value wrap(properties, "ButtonWrap=");
        // The bit stands for no wrapping: it is set when the key is given with a value other than
        // YES and stays clear when the key is missing.
        if (wrap.present && !wrap.Is("YES")) flags |= BUTTON_FLAG_WRAP;
        Value fit(properties, "ButtonFit=");
        if (fit.present) {
            // Three letters decide, in either case, so "max" and "Maximum" are the same. At this
            // point flags holds at most the wrap bit, so Max and an unknown word both end without
            // a fit bit, while ButtonWrap=No with ButtonFit=Min gives 0x0402.
            if (strncasecmp(fit.text, "Max", 3) == 0) {
                flags &= BUTTON_FIT_KEEP;
            } else if (strncasecmp(fit.text, "Min", 3) == 0) {
                flags = static_cast<WORD>((flags & BUTTON_FIT_KEEP) | BUTTON_FIT_MIN);
            } else if (strncasecmp(fit.text, "Fit", 3) == 0) {
                flags |= BUTTON_FIT_FIT;
            } else if (strncasecmp(fit.text, "Fix", 3) == 0) {
                flags |= BUTTON_FIT_FIX;
            } else {
                flags &= BUTTON_FIT_KEEP;
            }
        }
        Value fontText(properties, "TextFont=");
        if (fontText.present) {
            chunk_process_state* c = w.Context();
            // The button's font replaces the operation's override.
            if (ParseFontString(fontText.text, nullptr, w.Sink()->item, c->parsed_font, c->parsed_font_flags) == 0)
                ApplyFontOverride(&font, nullptr, nullptr, &c->parsed_font[0], c->parsed_font_flags[0]);
        }
    }
    // The record stores no count for the label; its end follows from the record length alone.
    return w.SendBuilt(SIG_CD_BUTTON, BUTTON_HEAD_LENGTH, label, labelLength, [&](BYTE* r) {
        PutWord(r + 4, flags);
        PutWord(r + 6, width);
        PutDword(r + 12, font);
    });
}

// Reads the font id at fontAt, changes it by the value of the key and writes it back. A missing
// key or a value that does not parse leaves the id as it was. The parsed parts go to local arrays,
// so the context's own override is not disturbed, unlike in Button.
void ApplyFontKey(const char* properties, const char* key, TarvoRTItem* item, BYTE* fontAt) {
    Value text(properties, key);
    if (!text.present) return;
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    if (ParseFontString(text.text, nullptr, item, overrides, flags) != 0) return;
    FONTID font = DwordAt(fontAt);
    ApplyFontOverride(&font, nullptr, nullptr, &overrides[0], flags[0]);
    PutDword(fontAt, font);
}

STATUS EmbeddedControl(HotspotWriter& w, WORD kind, const char* properties) {
    BYTE r[EMBEDDEDCTL_LENGTH] = {};
    PutWord(r, SIG_CD_EMBEDDEDCTL);
    PutWord(r + 2, EMBEDDEDCTL_LENGTH);
    PutWord(r + 4, kind);
    DWORD flags = CONTROL_FLAGS;
    WORD width = CONTROL_WIDTH;
    WORD height = CONTROL_HEIGHT;
    PutDword(r + 16, 0x0A000001);  // face 1, 10 points
    // Two entries of the same form, at 38 and 44: a word of flags, then three bytes of 255.
    for (DWORD at : {38u, 44u}) {
        PutWord(r + at, CONTROL_COLOR_FLAGS);
        r[at + 2] = r[at + 3] = r[at + 4] = 255;
    }
    Value widthValue(properties, "Width=");
    if (widthValue.present)
        width = ClampedTwips(widthValue.text, WIDTH_MIN, WIDTH_MAX,
                             "DOVRA: Minimum embedded control width of 0.25 used.",
                             "DOVRA: Maximum embedded control width of 22.75 used.");
    Value heightValue(properties, "Height=");
    if (heightValue.present)
        height = ClampedTwips(heightValue.text, HEIGHT_MIN, WIDTH_MAX,
                              "DOVRA: Minimum embedded control height of 0.167 used.",
                              "DOVRA: Maximum embedded control height of 22.75 used.");
    if (Value(properties, "Scrollbars=").Is("yes")) flags &= ~CONTROL_FLAG_NO_SCROLLBARS;
    PutDword(r + 8, flags);
    PutWord(r + 12, width);
    PutWord(r + 14, height);
    TarvoRTItem* item = w.Sink()->item;
    // The order counts, because each font starts as a copy of the one before it and its key then
    // changes that copy. TextFont= alone therefore sets all three fonts, and Sub1Font= without
    // Sub2Font= sets the second and the third.
    ApplyFontKey(properties, "TextFont=", item, r + 16);
    memcpy(r + 28, r + 16, sizeof(FONTID));
    ApplyFontKey(properties, "Sub1Font=", item, r + 28);
    memcpy(r + 32, r + 28, sizeof(FONTID));
    ApplyFontKey(properties, "Sub2Font=", item, r + 32);
    return w.Send(r, SIG_CD_EMBEDDEDCTL, EMBEDDEDCTL_LENGTH);
}

// The note link of kind 34's action record: the three ids, each left zero
// unless given with exactly its digits.
void NoteLinkFromKeys(const char* properties, BYTE* at) {
    DWORD replica[2], view[4], note[4];
    Value rep(properties, "REPID=");
    Value viewId(properties, "VIEWID=");
    Value unid(properties, "UNID=");
    // The parsers write their words on failure too, as zeros, so the arrays need no starting
    // values and one malformed id does not affect the other two.
    ParseReplicaIdHex(rep.text, strlen(rep.text), HEX_ID_EXACT, replica);
    ParseUnidHex(viewId.text, strlen(viewId.text), HEX_ID_EXACT, view);
    ParseUnidHex(unid.text, strlen(unid.text), HEX_ID_EXACT, note);
    // Replica id at 0, view id at 8 and note id at 24 make 40 bytes. From ACTION_LINK_NOTELINK
    // they end at 28 + 40 = 68, exactly the length of the record.
    for (int i = 0; i < 2; ++i) PutDword(at + 4 * i, replica[i]);
    for (int i = 0; i < 4; ++i) PutDword(at + 8 + 4 * i, view[i]);
    for (int i = 0; i < 4; ++i) PutDword(at + 24 + 4 * i, note[i]);
}

STATUS IdName(HotspotWriter& w, const char* properties) {
    // The final length is not known beforehand, so the block has the size of the largest record
    // the sink takes.
    Block block(w.Session(), SINK_MAX_RECORD_LENGTH);
    if (!block.Ok()) return w.Note(STATUS_OUT_OF_MEMORY);
    BYTE* data = block.buffer.data;
    CDIDNAME* record = reinterpret_cast<CDIDNAME*>(data);
    record->Header.Signature = SIG_CD_IDNAME;
    record->Header.Length = sizeof(CDIDNAME);
    STATUS status = NOERROR;
    // Room for the padding byte.
    DWORD changed = ApplyPropertiesToIDNAMERecord(w.Session(), record, SINK_MAX_RECORD_LENGTH - 1, nullptr, "Hotspot",
                                                  properties, nullptr, &status);
    if (status) return w.Note(status);
    // Zero means that the properties changed nothing in the record. A bare CDIDNAME is not
    // written, and this is no error.
    if (!changed) return NOERROR;
    DWORD length = record->Header.Length;
    // An odd length is padded with a zero byte, 21 becoming 22, and the header is brought into
    // line before sending. The limit of SINK_MAX_RECORD_LENGTH - 1 given above keeps data[length]
    // inside the block.
    if (length & 1) {
        data[length] = 0;
        record->Header.Length = static_cast<uint16_t>(++length);
    }
    return w.Send(data, SIG_CD_IDNAME, length);
}

// Which hotspot begin step 3 writes.
enum class Begin { None, V4WithCode, JavaScript, PopupWithFormula, PopupWithText, V4Empty, V4WithCodeAndNul };

// The order of the tests decides. Compiled code wins over JavaScript when an action hotspot or
// button has both bits, and an embedded link, subform or upload gets its fallback form only
// without compiled code. None is left for an action hotspot or button without code, and for kinds
// not known here.
Begin BeginOf(WORD kind, DWORD codeType) {
    if (IsV4Kind(kind) && HasCompiledCode(codeType)) return Begin::V4WithCode;
    if ((kind == HOTSPOT_KIND_ACTION || kind == HOTSPOT_KIND_BUTTON) && (codeType & HOTSPOT_CODE_JAVASCRIPT))
        return Begin::JavaScript;
    if (IsPopupKind(kind)) return (codeType & HOTSPOT_CODE_FORMULA) ? Begin::PopupWithFormula : Begin::PopupWithText;
    if (kind == HOTSPOT_KIND_FILE_UPLOAD || kind == HOTSPOT_KIND_EMBEDDED_LINK) return Begin::V4Empty;
    if (kind == HOTSPOT_KIND_EMBEDDED_ACTION || kind == HOTSPOT_KIND_SUBFORM) return Begin::V4WithCodeAndNul;
    return Begin::None;
}

// Every record the call would write fits the sink: checked before the
// first is written, so no length word wraps and nothing is half-written.
bool RecordsFit(WORD kind, Begin begin, DWORD code, DWORD textLength) {
    switch (begin) {
        case Begin::V4WithCode:
        case Begin::PopupWithFormula:
        case Begin::PopupWithText:
            if (!RecordFits(HOTSPOT_HEAD_LENGTH + code)) return false;
            break;
        case Begin::JavaScript:
            // JavaScript is not part of the begin record but goes into event records, so their own
            // test applies.
            if (!EventRecordsFit(code)) return false;
            break;
        case Begin::V4WithCodeAndNul:
            // The extra byte is the NUL that GenerateHotspot puts behind the code for this form.
            if (!RecordFits(HOTSPOT_HEAD_LENGTH + code + 1)) return false;
            break;
        default:
            break;
    }
    // Records that come on top of the begin. The code of an embedded action is written twice, in
    // the action record and in the hotspot begin, so it has to fit behind the 36-byte head here as
    // well as behind the 16-byte head above.
    if (kind == HOTSPOT_KIND_BUTTON && !RecordFits(BUTTON_HEAD_LENGTH + textLength)) return false;
    if (kind == HOTSPOT_KIND_EMBEDDED_ACTION && !RecordFits(ACTION_HEAD_LENGTH + code)) return false;
    if (kind == HOTSPOT_KIND_EMBEDDED_LINK && !RecordFits(EMBEDDED_LINK_HEAD_LENGTH + textLength)) return false;
    return true;
}

}  // namespace

extern "C" {

STATUS GenerateHotspot(WORD kind, DWORD codeType, const char* text, WORD textLength, const char* properties, WORD,
                       chunk_process_state* context) {
    // A null text is accepted only with a length of zero; it is then replaced by an empty string,
    // as null properties are.
    if (!context || !context->session || !context->session->internal || (!text && textLength))
        return STATUS_BAD_ARGUMENT;
    if (!text) text = "";
    if (!properties) properties = "";
    const WORD codeLength = SlotLength(context);
    // A greater length would make the builders read past the end of the slot.
    if (codeLength > HOTSPOT_CODE_SLOT_SIZE) return STATUS_BAD_ARGUMENT;
    const BYTE* code = SlotCode(context);
    const Begin begin = BeginOf(kind, codeType);
    // An action hotspot or button with no code it can run: nothing to
    // begin, so nothing is written.
    if ((kind == HOTSPOT_KIND_ACTION || kind == HOTSPOT_KIND_BUTTON) && begin == Begin::None) {
        BuilderSetExtendedError(context, HOTSPOT_EXTENDED_BAD_ARGUMENT);
        return STATUS_BAD_ARGUMENT;
    }
    if (!RecordsFit(kind, begin, codeLength, textLength)) return STATUS_BAD_ARGUMENT;

    HotspotWriter w(context);
    record_sink_state* sink = w.Sink();
    Value target(properties, "Target=");
    const bool html = Contains(properties, "HotspotHTML");
    const bool known = IsV4Kind(kind) || IsPopupKind(kind);
    // A kind not known here still gets the bracket when a target or the HTML word is given. Steps
    // 1 and 8 test this same flag, so a bracket that was opened is the one that gets closed.
    const bool wrapped = known || target.present || html;

    // 1. BEGIN.
    if (wrapped) w.Note(GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, HOTSPOT_BRACKET_VERSION, sink));

    // 2. The embedded controls' action record.
    if (kind == HOTSPOT_KIND_EMBEDDED_ACTION) {
        // The code length is stored at offset 12 and the code follows the 36-byte head.
        STATUS status = w.SendBuilt(SIG_CD_ACTION_LINK, ACTION_HEAD_LENGTH, code, codeLength, [&](BYTE* r) {
            PutWord(r + 8, 3);
            PutWord(r + 10, 2);
            PutWord(r + 12, codeLength);
        });
        // A failure in the action, target or control records ends the call at once. Failures in
        // the begin, the content and the name record are noted, and the sequence goes on to its
        // end records.
        if (status) return w.First();
    } else if (kind == HOTSPOT_KIND_EMBEDDED_LINK && Value(properties, "UNID=").present) {
        // An embedded link gets this record only when the UNID= key is present. The array starts
        // zeroed, so the offsets not set here stay zero.
        BYTE r[ACTION_LINK_LENGTH] = {};
        PutWord(r, SIG_CD_ACTION_LINK);
        PutWord(r + 2, ACTION_LINK_LENGTH);
        PutDword(r + 4, 2);
        PutWord(r + 8, 2);
        PutWord(r + 10, 1);
        NoteLinkFromKeys(properties, r + ACTION_LINK_NOTELINK);
        if (w.Send(r, SIG_CD_ACTION_LINK, ACTION_LINK_LENGTH)) return w.First();
    }

    // 3. The hotspot begin and what shows.
    static const BYTE kNul = 0;
    switch (begin) {
        case Begin::V4WithCode: {
            DWORD flags = codeType | (kind == HOTSPOT_KIND_ACTION || kind == HOTSPOT_KIND_BUTTON ? HOTSPOT_FLAGS_OTHER
                                                                                                  : HOTSPOT_FLAGS_V4);
            w.HotspotBegin(SIG_CD_V4HOTSPOTBEGIN, kind, flags, code, codeLength);
            if (kind == HOTSPOT_KIND_ACTION) w.Text(text, textLength);
            if (kind == HOTSPOT_KIND_BUTTON) Button(w, text, textLength, properties, true);
            break;
        }
        case Begin::JavaScript: {
            // The begin carries no code of its own here; the script follows in the event records.
            w.HotspotBegin(SIG_CD_V4HOTSPOTBEGIN, kind, codeType | HOTSPOT_FLAGS_OTHER, nullptr, 0);
            event_record_pair pair = {SIG_CD_EVENT, SIG_CD_BLOBPART, EVENT_ONCLICK, BLOBPART_MAXIMUM_HOTSPOT};
            w.Note(GenerateEventRecords(&pair, code, codeLength, sink));
            // The same code is then written a second time under the common signatures. The pair is
            // reused, so the event and the size limit of the parts stay as they were.
            if (Value(properties, "CommonJavaScript=").Is("Yes")) {
                pair.event_signature = SIG_CD_EVENT_COMMON;
                pair.blobpart_signature = SIG_CD_BLOBPART_COMMON;
                w.Note(GenerateEventRecords(&pair, code, codeLength, sink));
            }
            if (kind == HOTSPOT_KIND_ACTION) w.Text(text, textLength);
            if (kind == HOTSPOT_KIND_BUTTON) Button(w, text, textLength, properties, false);
            break;
        }
        case Begin::PopupWithFormula:
        case Begin::PopupWithText: {
            w.HotspotBegin(SIG_CD_HOTSPOTBEGIN, kind, codeType | HOTSPOT_FLAGS_OTHER, code, codeLength);
            // The text of a computed popup is not sent: the call is still made, but with a length
            // of zero. The computed bit counts only together with a formula.
            bool computed = begin == Begin::PopupWithFormula && (codeType & HOTSPOT_CODE_COMPUTED);
            w.Text(text, computed ? 0 : textLength);
            break;
        }
        case Begin::V4Empty:
            w.HotspotBegin(SIG_CD_V4HOTSPOTBEGIN, kind, codeType | HOTSPOT_FLAGS_V4, nullptr, 0);
            break;
        case Begin::V4WithCodeAndNul: {
            // Copied because the slot's code is not the place to add the NUL. With an empty slot
            // the begin still carries one data byte, 00.
            std::string data(reinterpret_cast<const char*>(code), codeLength);
            data.push_back(static_cast<char>(kNul));
            w.HotspotBegin(SIG_CD_V4HOTSPOTBEGIN, kind, codeType | HOTSPOT_FLAGS_V4, data.data(),
                           static_cast<DWORD>(data.size()));
            break;
        }
        case Begin::None:
            break;
    }

    // 4. The target frame of kind 19.
    if (kind == HOTSPOT_KIND_EMBEDDED_ACTION && target.text[0] != '\0') {
        DWORD nameLength = static_cast<DWORD>(strlen(target.text));
        STATUS status = w.SendBuilt(SIG_CD_TARGET, TARGET_HEAD_LENGTH, target.text, nameLength,
                                    [&](BYTE* r) { PutWord(r + 4, static_cast<WORD>(nameLength)); });
        if (status) return w.First();
    }

    // 5 and 6. The embedded control and its closing record.
    if (IsEmbedded(kind)) {
        if (EmbeddedControl(w, kind, properties)) return w.First();
        STATUS status;
        if (kind == HOTSPOT_KIND_EMBEDDED_LINK) {
            // Tells whether any text follows the 64-byte head; the length itself goes to offset 8.
            DWORD flags = textLength ? EMBEDDED_LINK_FLAG_TEXT : 0;
            Value actionBar(properties, "HideActionBar=");
            // The bit is set when the key is given with a value other than Yes. A missing key
            // leaves it clear, just as Yes does.
            if (actionBar.present && !actionBar.Is("Yes")) flags |= EMBEDDED_LINK_FLAG_ACTION_BAR;
            status = w.SendBuilt(SIG_CD_EMBEDDED_LINK, EMBEDDED_LINK_HEAD_LENGTH, text, textLength, [&](BYTE* r) {
                PutDword(r + 4, flags);
                PutWord(r + 8, textLength);
            });
        } else {
            BYTE r[EMBEDDED_ACTION_END_LENGTH] = {};
            PutWord(r, SIG_CD_EMBEDDED_ACTION_END);
            PutWord(r + 2, EMBEDDED_ACTION_END_LENGTH);
            PutDword(r + 4, 2);
            status = w.Send(r, SIG_CD_EMBEDDED_ACTION_END, EMBEDDED_ACTION_END_LENGTH);
        }
        if (status) return w.First();
    }

    // 7. ID/NAME.
    if (html) IdName(w, properties);

    // 8. The end records.
    if (IsV4Kind(kind)) {
        w.ByteRecord(SIG_CD_V4HOTSPOTEND);
    } else if (IsPopupKind(kind)) {
        w.ByteRecord(SIG_CD_HOTSPOTEND);
    }
    // The bracket is closed with the V4 end signature for popups too, although the byte record
    // just written for them is SIG_CD_HOTSPOTEND.
    if (wrapped) w.Note(GenerateCDEnd(SIG_CD_V4HOTSPOTEND, HOTSPOT_BRACKET_VERSION, sink));
    return w.First();
}

STATUS GenerateFileHotspot(const char* filePath, const char* attachmentName, const char* displayName, DWORD,
                           const char* properties, chunk_process_state* context) {
    if (!context || !context->session || !context->session->internal || !attachmentName) return STATUS_BAD_ARGUMENT;
    if (!properties) properties = "";
    // Attaching is the default; only AlreadyAttached=Yes turns it off, and attachmentName then
    // names a file the note is taken to hold.
    const bool attach = !Value(properties, "AlreadyAttached=").Is("Yes");
    // The path may be missing only when nothing is to be attached and a display name is given,
    // because the name is otherwise cut from the path.
    if (!filePath && (attach || !displayName)) return STATUS_BAD_ARGUMENT;
    if (!displayName) {
        // "docs/plan.txt" shows as "plan.txt", and a path without a slash is shown whole.
        const char* slash = strrchr(filePath, '/');
        displayName = slash ? slash + 1 : filePath;
    }
    const size_t attachmentLength = strlen(attachmentName);
    // Each length is tested alone before the sum is narrowed to DWORD, so a huge value cannot wrap
    // into one that fits. The 2 stands for the NUL after each name: "a.gif" and "plan" need 16 + 5
    // + 4 + 2 = 27 bytes.
    const size_t displayLength = strlen(displayName);
    // The hotspot's record holds both names: refused before the note is
    // touched when they would not fit it.
    if (attachmentLength > SINK_MAX_RECORD_LENGTH || displayLength > SINK_MAX_RECORD_LENGTH ||
        !RecordFits(static_cast<DWORD>(HOTSPOT_HEAD_LENGTH + attachmentLength + displayLength + 2)))
        return STATUS_BAD_ARGUMENT;

    if (attach) {
        // The context's own note goes first, and the item's note is used when that handle is zero.
        // Attaching comes before the first record, so a failure returns with nothing written by
        // this call.
        NOTEHANDLE note = context->note_handle;
        if (!note && context->sink.item) note = context->sink.item->note_handle;
        STATUS status = NSFNoteAttachFile(note, "$FILE", 5, filePath, attachmentName, 0);
        if (status) return status;
    }

    HotspotWriter w(context);
    record_sink_state* sink = w.Sink();
    w.Note(GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, HOTSPOT_BRACKET_VERSION, sink));
    // The data of the begin is the attachment name, a NUL, the display name and a NUL; the order
    // has to stay, since no separate lengths are stored.
    std::string names(attachmentName, attachmentLength);
    names.push_back('\0');
    names.append(displayName, displayLength);
    names.push_back('\0');
    w.HotspotBegin(SIG_CD_HOTSPOTBEGIN, HOTSPOT_KIND_FILE, FILE_HOTSPOT_FLAGS, names.data(),
                   static_cast<DWORD>(names.size()));

    Value graphic(properties, "UseGraphic=");
    // Without the key the built-in icon is written, with a value that file is imported, and with
    // an empty value the hotspot has no picture at all.
    if (!graphic.present) {
        BYTE picture[sizeof(CDGRAPHIC)] = {};
        PutWord(picture, SIG_CD_GRAPHIC);
        // The picture records have a long header, so their length is written as a DWORD and not as
        // a word.
        PutDword(picture + offsetof(LSIG, Length), sizeof(CDGRAPHIC));
        picture[offsetof(CDGRAPHIC, Version)] = GRAPHIC_VERSION;
        w.Send(picture, SIG_CD_GRAPHIC, sizeof picture);

        CDIMAGEHEADER header = {};
        header.Header.Signature = SIG_CD_IMAGEHEADER;
        header.Header.Length = sizeof header;
        header.ImageType = IMAGE_TYPE_GIF;
        header.Width = FILE_HOTSPOT_ICON_WIDTH;
        header.Height = FILE_HOTSPOT_ICON_HEIGHT;
        header.ImageDataSize = FILE_HOTSPOT_ICON_SIZE;
        // The whole icon goes into a single segment, so this count is 1 and the data size here
        // must equal the sizes stored in the segment below.
        header.SegCount = 1;
        w.Send(&header, SIG_CD_IMAGEHEADER, sizeof header);

        BYTE segment[sizeof(CDIMAGESEGMENT) + FILE_HOTSPOT_ICON_SIZE] = {};
        PutWord(segment, SIG_CD_IMAGESEGMENT);
        PutDword(segment + offsetof(LSIG, Length), sizeof segment);
        PutWord(segment + offsetof(CDIMAGESEGMENT, DataSize), FILE_HOTSPOT_ICON_SIZE);
        PutWord(segment + offsetof(CDIMAGESEGMENT, SegSize), FILE_HOTSPOT_ICON_SIZE);
        memcpy(segment + sizeof(CDIMAGESEGMENT), FILE_HOTSPOT_ICON, FILE_HOTSPOT_ICON_SIZE);
        w.Send(segment, SIG_CD_IMAGESEGMENT, sizeof segment);

        // The display name is shown only beside the built-in icon. With UseGraphic= the visible
        // text has to come from UseText=.
        std::string label = " - ";
        label.append(displayName, displayLength);
        w.Text(label.data(), label.size());
    } else if (graphic.text[0] != '\0') {
        LSXLsiSession* session = w.Session();
        char library[FILTER_FILE_NAME_SIZE];
        char argument[FILTER_FILE_NAME_SIZE];
        // When this returns zero the picture is left out and the hotspot goes on; that is no
        // error.
        if (DetermineImportExportDLL(session, graphic.text, library, sizeof library, argument, sizeof argument, 1,
                                     0)) {
            char output[FILTER_FILE_NAME_SIZE] = "";
            TarvoRTItem* item = sink->item;
            STATUS status = ImportFile(context, graphic.text, library, argument, output,
                                       item ? item->ImportNativeImages : 0, item ? item->ImportExportFile : nullptr);
            if (!status) status = AppendImportFile(output, context);
            // Runs after a failure too, and has to come after AppendImportFile, which is given the
            // file by name. output starts empty, so nothing is removed when the import named no
            // file.
            if (output[0]) remove(output);
            if (status) {
                // An extended error already in the sink is kept; the general import code is set
                // only where there is none.
                if (!sink->extended_error) BuilderSetExtendedError(context, HOTSPOT_EXTENDED_IMPORT_FAILED);
                w.Note(status);
                return w.First();
            }
        }
    }

    Value useText(properties, "UseText=");
    // Adds to what was written before: with the built-in icon this text follows the " - " label
    // and does not replace it.
    if (useText.text[0] != '\0') w.Text(useText.text, strlen(useText.text));

    w.ByteRecord(SIG_CD_HOTSPOTEND);
    w.Note(GenerateCDEnd(SIG_CD_V4HOTSPOTEND, HOTSPOT_BRACKET_VERSION, sink));
    return w.First();
}
}
