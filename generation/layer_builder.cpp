/*
 * Writes a layer as a bracketed run of records, and turns positioning and box-size records back
 * into property text. GenerateLayer hands over to LayerWriter::Write, which sends identity,
 * position, size, background, paragraph and text in that order. Its steps share the sink, one work
 * buffer and a status holder, and mostly carry on after a failure; only a failed paragraph
 * reference holds back the text and the closing END. The text writers share a table of flags
 * through which each property is reported once, even when a caller passes several records.
 */
#include "generation/layer_builder.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/item.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/builder_status.h"
#include "generation/colour_values.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/font_strings.h"
#include "generation/hex_ids.h"
#include "generation/length_values.h"
#include "generation/link_builders.h"
#include "generation/link_data.h"
#include "generation/paragraph_definitions.h"
#include "generation/property_value.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"

namespace {

constexpr WORD SIG_LAYER = 0x006C;
constexpr WORD SIG_BACKGROUND = 0x0063;
constexpr WORD SIG_PARAGRAPH_FORMULA = 0xFFBB;
constexpr WORD LAYER_BRACKET_VERSION = 2;
constexpr WORD BACKGROUND_BRACKET_VERSION = 1;
constexpr BYTE LAYER_RECORD_LENGTH = 20;
constexpr BYTE BACKGROUND_RECORD_LENGTH = 52;
constexpr DWORD PARAGRAPH_FORMULA_FIXED = 14;
constexpr WORD PABDEF_FLAG2_HIDE_FORMULA = 0x0800;
constexpr DWORD CODE_TYPE_FORMULA = 1;
constexpr DWORD IMAGE_LINK_FLAGS_PATH = 0x0C;
constexpr WORD IMAGE_LINK_KIND = 3;
constexpr WORD IMAGE_LINK_CLASS = 19;
constexpr BYTE REPEAT_TILE = 4;

// The values are stored in the record and also index the word table in
// CalculateLayerAttributesPOSITIONINGString, so both must keep the same order.
enum : BYTE { SCHEME_STATIC = 0, SCHEME_ABSOLUTE = 1, SCHEME_RELATIVE = 2, SCHEME_FIXED = 3 };

using Value = PropertyValue;

// The first of the two keys that is present.
const Value* Either(const Value& first, const Value& second) {
    // The result points at one of the arguments, so both must be named objects that outlive its
    // use. A key that is present but empty still wins over the second.
    return first.present ? &first : second.present ? &second : nullptr;
}

// Field index (from 0) of the ';'-separated position string.
std::string PositionField(const char* position, int index) {
    // For "10px;20px;300px;200px" index 2 gives "300px". A string with too few fields gives an
    // empty result, the same as an empty field, and LengthFrom then leaves its value alone. The
    // callers read the fields as top, left, width and height.
    if (!position) return std::string();
    const char* at = position;
    for (int i = 0; i < index; ++i) {
        at = strchr(at, ';');
        if (!at) return std::string();
        ++at;
    }
    return std::string(at, strcspn(at, ";"));
}

void LengthFrom(LENGTH_VALUE* value, const std::string& text) {
    // Empty text keeps what the value already holds, so defaults and earlier sources survive.
    if (!text.empty()) ParseLengthValue(value, text.c_str(), 0);
}

void LengthFromKey(LENGTH_VALUE* value, const char* properties, const char* key) {
    // A present key overwrites the value, so the last source applied wins; callers therefore go
    // from the weakest source to the strongest.
    Value v(properties, key);
    if (v.present) ParseLengthValue(value, v.text, 0);
}

BYTE SchemeOf(const char* properties) {
    // Scheme= takes precedence over position=. The whole word must match in any case; an absent or
    // unknown word means absolute.
    Value scheme(properties, "Scheme="), position(properties, "position=");
    const Value* v = Either(scheme, position);
    if (!v) return SCHEME_ABSOLUTE;
    if (strcasecmp(v->text, "static") == 0) return SCHEME_STATIC;
    if (strcasecmp(v->text, "relative") == 0) return SCHEME_RELATIVE;
    if (strcasecmp(v->text, "fixed") == 0) return SCHEME_FIXED;
    return SCHEME_ABSOLUTE;
}

BYTE RepeatOf(const char* properties) {
    // "once" and "tile" must match in full, the others by their first letters, so "vertical" and
    // "vertically" both give 2 and "center" and "centered" both give 6. An absent or unknown word
    // tiles.
    Value repeat(properties, "BackgroundRepeat=");
    if (!repeat.present) return REPEAT_TILE;
    const char* v = repeat.text;
    if (strcasecmp(v, "once") == 0) return 1;
    if (strcasecmp(v, "tile") == 0) return 4;
    if (strncasecmp(v, "vert", 4) == 0) return 2;
    if (strncasecmp(v, "horiz", 5) == 0) return 3;
    if (strncasecmp(v, "cente", 5) == 0) return 6;
    if (strncasecmp(v, "size", 4) == 0) return 5;
    return REPEAT_TILE;
}

// Holds the state of one layer while it is written. IdName, Background and Paragraph each build
// records in the work buffer, so each must send its record before the buffer is used again. Ok
// must be checked before Write.
class LayerWriter {
public:
    LayerWriter(chunk_process_state* context, const char* properties)
        : context_(context), sink_(&context->sink), properties_(properties), work_(context->session) {}
    bool Ok() const { return work_.Ok(); }
    STATUS Write(WORD zIndex, const char* position);

private:
    // Each status of a step passes through here into result_, whose first member is what Write
    // returns; the return value lets a step test its own outcome.
    STATUS Note(STATUS status) { return BuilderNote(&result_, status); }
    STATUS Send(const void* record, WORD signature, DWORD length) {
        return Note(CopyCDUpdated(record, signature, length, sink_));
    }
    void IdName();
    void Positioning(WORD zIndex, const char* position);
    void BoxSize(const char* position);
    void Background();
    STATUS Paragraph();
    void Text();

    chunk_process_state* context_;
    record_sink_state* sink_;
    const char* properties_;
    LinkWork work_;
    builder_status result_ = {};
};

void LayerWriter::IdName() {
    // The ID/NAME record is written only if "LayerHTML" occurs somewhere in the properties, in any
    // case.
    if (!properties_ || !stristr(properties_, "LayerHTML")) return;
    BYTE* data = work_.buffer.data;
    memset(data, 0, sizeof(CDIDNAME));
    CDIDNAME* record = reinterpret_cast<CDIDNAME*>(data);
    record->Header.Signature = SIG_CD_IDNAME;
    record->Header.Length = sizeof(CDIDNAME);
    STATUS status = NOERROR;
    // One byte below the sink's maximum is allowed, which leaves room for the padding byte added
    // below to an odd record.
    DWORD changed = ApplyPropertiesToIDNAMERecord(context_->session, record, SINK_MAX_RECORD_LENGTH - 1, nullptr,
                                                  "Layer", properties_, nullptr, &status);
    // Nothing is sent when the properties could not be applied or when none of them changed the
    // record.
    if (Note(status) || !changed) return;
    DWORD length = record->Header.Length;
    if (length & 1) {
        data[length] = 0;
        // The header's length is raised with the padding so that it agrees with the length sent.
        record->Header.Length = static_cast<uint16_t>(++length);
    }
    Send(data, SIG_CD_IDNAME, length);
}

void LayerWriter::Positioning(WORD zIndex, const char* position) {
    CDPOSITIONING record = {};
    // This header holds the signature's low byte and then a one-byte length, which is the byte
    // RecordLength reads back.
    record.Header.Signature = static_cast<BYTE>(SIG_CD_POSITIONING);
    record.Header.Length = sizeof record;
    record.Scheme = SchemeOf(properties_);
    record.ZIndex = zIndex;
    // Position fields come first and the named keys after them, so keys win: "10px;20px" together
    // with left=5px gives a top of 10px and a left of 5px. Bottom and right can come from keys
    // only.
    LengthFrom(&record.Top, PositionField(position, 0));
    LengthFrom(&record.Left, PositionField(position, 1));
    LengthFromKey(&record.Top, properties_, "top=");
    LengthFromKey(&record.Left, properties_, "left=");
    LengthFromKey(&record.Bottom, properties_, "bottom=");
    LengthFromKey(&record.Right, properties_, "right=");
    Value left(properties_, "BrowserLeftOffset="), right(properties_, "BrowserRightOffset=");
    // Stored as doubles, fractions included; the text writer rounds them. An absent key leaves 0.
    if (left.present) record.BrowserLeftOffset = atof(left.text);
    if (right.present) record.BrowserRightOffset = atof(right.text);
    Send(&record, SIG_CD_POSITIONING, sizeof record);
}

void LayerWriter::BoxSize(const char* position) {
    CDBOXSIZE record = {};
    record.Header.Signature = static_cast<BYTE>(SIG_CD_BOXSIZE);
    record.Header.Length = sizeof record;
    // Three layers of sources: 100px by default, then fields 2 and 3 of the position string, then
    // width= and height=. With "0;0;300px" and height=50px the box becomes 300px by 50px.
    ParseLengthValue(&record.Width, "100px", 0);
    ParseLengthValue(&record.Height, "100px", 0);
    LengthFrom(&record.Width, PositionField(position, 2));
    LengthFrom(&record.Height, PositionField(position, 3));
    LengthFromKey(&record.Width, properties_, "width=");
    LengthFromKey(&record.Height, properties_, "height=");
    Send(&record, SIG_CD_BOXSIZE, sizeof record);
}

// With an image the records are BEGIN, optional colour, link data, background and END; with a
// colour alone just the colour record is sent, without a bracket.
void LayerWriter::Background() {
    Value image(properties_, "BackgroundImage="), imageCss(properties_, "background-image=");
    Value colour(properties_, "BackgroundColor="), colourCss(properties_, "background-color=");
    const Value* imageValue = Either(image, imageCss);
    const Value* colourValue = Either(colour, colourCss);
    // The bracket has to open before the colour is sent, so that the colour lies inside it when
    // there is an image.
    if (imageValue) Note(GenerateCDBegin(SIG_BACKGROUND, BACKGROUND_BRACKET_VERSION, sink_));
    WORD index = 0;
    DWORD rgb = 0;
    // A colour that cannot be parsed is left out and does not count as a failure of the layer.
    if (colourValue && ParseColorString(colourValue->text, &index, &rgb) == 0)
        Note(GenerateCDColorValue(static_cast<BYTE>(SIG_CD_LAYERBACKGROUNDCOLOR), rgb, 0, sink_));
    if (!imageValue) return;

    Value server(properties_, "BackgroundServer="), path(properties_, "BackgroundFilePath=");
    Value replicaText(properties_, "BackgroundReplica="), option(properties_, "TempOption=");
    DWORD replica[2] = {0, 0};
    // Without a replica key the id stays zero, but its slot is still asked for below.
    if (replicaText.present) ParseReplicaIdHex(replicaText.text, strlen(replicaText.text), HEX_ID_EXACT, replica);
    link_data_parts parts = {};
    parts.signature = SIG_CD_LINKDATA;
    // The path flags are set only for a non-empty path. TempOption= then replaces them altogether
    // with its low 16 bits, so 65548 gives 12.
    parts.flags = path.present && path.text[0] ? IMAGE_LINK_FLAGS_PATH : 0;
    if (option.present) parts.flags = strtoul(option.text, nullptr, 10) & 0xFFFF;
    parts.kind = IMAGE_LINK_KIND;
    parts.link_class = IMAGE_LINK_CLASS;
    // The parts only point at the texts and at the replica id, so those locals must live until the
    // record has been built.
    parts.server = server.text;
    parts.server_length = strlen(server.text);
    parts.path = path.text;
    parts.path_length = strlen(path.text);
    parts.name = imageValue->text;
    parts.name_length = strlen(imageValue->text);
    parts.replica_slot = TRUE;
    parts.replica_id = replica;
    // If building or sending the link data fails, the background record and the END still follow,
    // which keeps the bracket closed.
    if (!Note(BuildLinkDataRecord(&parts, &work_.buffer))) Send(work_.buffer.data, SIG_CD_LINKDATA, work_.buffer.length);
    // Signature, length and repeat mode fill the first three bytes; the other 49 are zero.
    BYTE record[BACKGROUND_RECORD_LENGTH] = {static_cast<BYTE>(SIG_BACKGROUND), BACKGROUND_RECORD_LENGTH,
                                             RepeatOf(properties_)};
    Send(record, SIG_BACKGROUND, sizeof record);
    Note(GenerateCDEnd(SIG_BACKGROUND, BACKGROUND_BRACKET_VERSION, sink_));
}

// The layer's own paragraph; the PABREFERENCE's status.
STATUS LayerWriter::Paragraph() {
    CDPARAGRAPH paragraph = {};
    paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
    paragraph.Header.Length = sizeof paragraph;
    Send(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph);

    chunk_process_state* c = context_;
    // A copy, so that the context's default definition stays as it is for later paragraphs.
    _CDPABDEFEXT copy = c->default_pabdef;
    // Raised before use, so the layer's paragraph gets a number one above the highest so far: 7
    // gives 8. The definition, the formula record and the reference below must all carry this
    // number.
    WORD id = ++c->highest_pab_id;
    copy.Pab.PABID = id;
    UpdateParagraph(&copy, &c->pattern_pabdef[0], c->flags_add, c->flags_remove, c->flags2_add, c->flags2_remove,
                    c->flags3_add, c->flags3_remove, c->lists_wanted[0], c->lists_refused[0], c->shift_left_offset,
                    c->shift_right_offset, c->shift_left_percent, c->shift_right_percent, c->pattern_mask[0],
                    c->set_implied_properties, 0);
    // Set again after the update, which works on the whole copy, so that the definition is sure to
    // go out under the new number.
    copy.Pab.PABID = id;
    TarvoRTItem* item = sink_->item;
    if (item) item->Modified = 1;
    _internal_SESS* session = c->session ? c->session->internal : nullptr;
    // Decided before the definition is sent, because the definition must already carry the flag
    // that announces the formula. Empty code, or code longer than the session's slot, counts as no
    // formula.
    bool formula = session && session->hotspot_code_type == CODE_TYPE_FORMULA && session->hotspot_code_length != 0 &&
                   session->hotspot_code_length <= HOTSPOT_CODE_SLOT_SIZE;
    if (formula) copy.Pab.Flags2 |= PABDEF_FLAG2_HIDE_FORMULA;
    Send(&copy, SIG_CD_PABDEFINITION, copy.Pab.Header.Length);
    if (formula) {
        record_buffer* b = &work_.buffer;
        RecordBufferStart(b, SIG_PARAGRAPH_FORMULA, RECORD_HEADER_WORD, PARAGRAPH_FORMULA_FIXED);
        // The paragraph's number follows the 4-byte header, and the code is appended behind the 14
        // fixed bytes.
        memcpy(RecordBufferAt(b, 4, 2), &id, 2);
        RecordBufferAppend(b, session->hotspot_code, session->hotspot_code_length);
        if (!Note(RecordBufferFinish(b))) Send(b->data, SIG_PARAGRAPH_FORMULA, b->length);
        sink_->pending_paragraph_id = id;
    }
    CDPABREFERENCE reference = c->default_pabref;
    reference.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    reference.Header.Length = sizeof reference;
    // The default reference serves as the pattern; its number is replaced so that the text after
    // it uses the definition sent above.
    reference.PABID = id;
    // Only this status decides whether Write goes on to the text. Failures of the earlier records
    // are noted but do not stop it.
    return Send(&reference, SIG_CD_PABREFERENCE, sizeof reference);
}

void LayerWriter::Text() {
    // Starts from the default link font, which is replaced as a whole when TextFont= is present.
    CDTEXT font = LinkTextFont(context_, nullptr, nullptr);
    Value fontText(properties_, "TextFont=");
    if (fontText.present) font = LinkTextFont(context_, fontText.text, nullptr);
    Value text(properties_, "Text=");
    Note(GenerateCDText(reinterpret_cast<const BYTE*>(text.text), static_cast<LONG>(strlen(text.text)), &font, sink_));
}

STATUS LayerWriter::Write(WORD zIndex, const char* position) {
    Note(GenerateCDBegin(SIG_LAYER, LAYER_BRACKET_VERSION, sink_));
    // The bytes after signature and length are zero.
    BYTE layer[LAYER_RECORD_LENGTH] = {static_cast<BYTE>(SIG_LAYER), LAYER_RECORD_LENGTH};
    Send(layer, SIG_LAYER, sizeof layer);
    IdName();
    Positioning(zIndex, position);
    BoxSize(position);
    Background();
    // Without a working reference neither the text nor the layer's END is sent, and the noted
    // status is returned.
    if (Paragraph() == NOERROR) {
        Text();
        Note(GenerateCDEnd(SIG_LAYER, LAYER_BRACKET_VERSION, sink_));
    }
    return result_.first;
}

// Appends the piece when it fits with the NUL.
void Append(char* text, size_t size, const std::string& piece) {
    // Pieces go in whole or not at all: with 16 bytes and 10 characters used, 5 more fit and 6 do
    // not, because the NUL needs the last byte.
    size_t used = strnlen(text, size);
    if (used >= size || piece.size() >= size - used) return;
    memcpy(text + used, piece.c_str(), piece.size() + 1);
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    // Longer output would be cut at 127 characters. The longest piece printed here, a browser
    // offset with an 11-character number, takes 31.
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// Asked and not yet answered; the flag is set by the caller once written.
bool Asked(WORD code, WORD property, const DWORD* done) {
    // The property doubles as the index into the flags, so the caller's table must reach the
    // highest property asked for. A record too short for a property leaves its flag at 0, and a
    // later record can still supply it.
    return (code == property || code == LAYER_PROPERTY_ALL) && done[property] == 0;
}

// The record's own length, never past the bytes given.
DWORD RecordLength(const BYTE* record, DWORD length) {
    // Takes the smaller of the record's length byte and the bytes given: a length byte of 52 with
    // 40 bytes at hand gives 40. Below 2 bytes there is no length byte to read, and the result 0
    // makes every field check fail.
    if (length < 2) return 0;
    return record[1] < length ? record[1] : length;
}

// Must be checked before a field is read, as LengthText and Rounded do no checking of their own.
bool Holds(DWORD length, size_t offset, size_t size) { return offset + size <= length; }

std::string LengthText(const BYTE* record, size_t offset) {
    LENGTH_VALUE value;
    // Copied out because a field inside a byte record need not be aligned for its type.
    memcpy(&value, record + offset, sizeof value);
    char text[LENGTH_TEXT_SIZE] = "";
    FormatLengthValue(&value, text);
    return text;
}

long Rounded(const BYTE* record, size_t offset) {
    double value;
    memcpy(&value, record + offset, sizeof value);
    // Written as a negated range test so that NaN, for which both comparisons are false, also ends
    // up as 0. Values outside the 32-bit range give 0 as well.
    if (!(value > -2147483648.0 && value < 2147483647.0)) return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return lround(value);
}

bool WriterArguments(const BYTE* record, const char* text, size_t textSize, const DWORD* done) {
    // The flags are required even when a single property is asked for, since Asked reads them in
    // either case.
    return record != nullptr && text != nullptr && textSize != 0 && done != nullptr;
}

}  // namespace

extern "C" {

STATUS GenerateLayer(WORD zIndex, chunk_process_state* context, const char* properties, const char* position) {
    // The position string may be null; its fields then count as empty, and keys or defaults
    // decide.
    if (!context) return STATUS_BAD_ARGUMENT;
    LayerWriter writer(context, properties);
    if (!writer.Ok()) return STATUS_OUT_OF_MEMORY;
    return writer.Write(zIndex, position);
}

STATUS CalculateLayerAttributesPOSITIONINGString(const BYTE* record, DWORD length, char* text, size_t textSize,
                                                 WORD code, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    DWORD own = RecordLength(record, length);
    // Each block below follows one pattern: the property must be asked for and not yet answered,
    // and the field must lie within the record. Only then is text added and the flag set. With
    // LAYER_PROPERTY_ALL the order of the blocks is the order of the text.
    if (Asked(code, LAYER_PROPERTY_ZINDEX, done) && Holds(own, offsetof(CDPOSITIONING, ZIndex), 4)) {
        int32_t z;
        memcpy(&z, record + offsetof(CDPOSITIONING, ZIndex), 4);
        Append(text, textSize, Printed("ZIndex=%d ", static_cast<int>(z)));
        done[LAYER_PROPERTY_ZINDEX] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_SCHEME, done) && Holds(own, offsetof(CDPOSITIONING, Scheme), 1)) {
        static const char* const kSchemes[] = {"static", "absolute", "relative", "fixed"};
        BYTE scheme = record[offsetof(CDPOSITIONING, Scheme)];
        // An unknown scheme value is reported as absolute, the same fallback SchemeOf uses when
        // writing.
        Append(text, textSize, std::string("Scheme=") + (scheme < 4 ? kSchemes[scheme] : "absolute") + " ");
        done[LAYER_PROPERTY_SCHEME] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_BROWSER_LEFT, done) &&
        Holds(own, offsetof(CDPOSITIONING, BrowserLeftOffset), 8)) {
        Append(text, textSize,
               Printed("BrowserLeftOffset=%ld ", Rounded(record, offsetof(CDPOSITIONING, BrowserLeftOffset))));
        done[LAYER_PROPERTY_BROWSER_LEFT] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_BROWSER_RIGHT, done) &&
        Holds(own, offsetof(CDPOSITIONING, BrowserRightOffset), 8)) {
        Append(text, textSize,
               Printed("BrowserRightOffset=%ld ", Rounded(record, offsetof(CDPOSITIONING, BrowserRightOffset))));
        done[LAYER_PROPERTY_BROWSER_RIGHT] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_TOP, done) && Holds(own, offsetof(CDPOSITIONING, Top), sizeof(LENGTH_VALUE))) {
        // Lengths are put in quotes, while the numbers and the scheme word above are not.
        Append(text, textSize, "Top='" + LengthText(record, offsetof(CDPOSITIONING, Top)) + "' ");
        done[LAYER_PROPERTY_TOP] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_LEFT, done) && Holds(own, offsetof(CDPOSITIONING, Left), sizeof(LENGTH_VALUE))) {
        Append(text, textSize, "Left='" + LengthText(record, offsetof(CDPOSITIONING, Left)) + "' ");
        done[LAYER_PROPERTY_LEFT] = 1;
    }
    return NOERROR;
}

STATUS CalculateLayerAttributesBOXSIZEString(const BYTE* record, DWORD length, char* text, size_t textSize,
                                             WORD code, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    // Width and height are checked separately, so a record cut short can still yield the one that
    // lies fully inside it.
    DWORD own = RecordLength(record, length);
    if (Asked(code, LAYER_PROPERTY_WIDTH, done) && Holds(own, offsetof(CDBOXSIZE, Width), sizeof(LENGTH_VALUE))) {
        Append(text, textSize, "Width='" + LengthText(record, offsetof(CDBOXSIZE, Width)) + "' ");
        done[LAYER_PROPERTY_WIDTH] = 1;
    }
    if (Asked(code, LAYER_PROPERTY_HEIGHT, done) && Holds(own, offsetof(CDBOXSIZE, Height), sizeof(LENGTH_VALUE))) {
        Append(text, textSize, "Height='" + LengthText(record, offsetof(CDBOXSIZE, Height)) + "' ");
        done[LAYER_PROPERTY_HEIGHT] = 1;
    }
    return NOERROR;
}

STATUS CalculateLayerAttributesBACKGROUNDPROPERTIESString(const BYTE* /*record*/, DWORD /*length*/, char* /*text*/,
                                                          size_t /*textSize*/, WORD /*code*/, DWORD* /*done*/) {
    return NOERROR;
}

}  // extern "C"
