/*
 * Turns a resource name and a property string of Key= entries into composite records for image
 * references, storage-link graphics, backgrounds and pass-thru HTML. The two graphic builders open
 * a graphic bracket, send their records through the context's sink in a fixed order and close the
 * bracket last; a failing status skips whatever would follow. Fixed-size records are filled on the
 * stack, while those with trailing text are assembled in one pooled work block that each sender
 * restarts, so a record has to be sent before the next one is begun. Background records are built
 * apart from being sent, which lets one built pair be written repeatedly.
 */
#include "generation/resource_builders.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/chunk_access.h"
#include "generation/colour_tables.h"
#include "generation/emit_brackets.h"
#include "generation/emit_text.h"
#include "generation/font_strings.h"
#include "generation/hex_ids.h"
#include "generation/link_data.h"
#include "generation/property_value.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"
#include "generation/resource_internal.h"

namespace {

constexpr WORD GRAPHIC_BRACKET_VERSION = 1;
// Width and height of an image header when neither an argument nor a property key gives one.
constexpr WORD IMAGE_DEFAULT_SIZE = 100;
constexpr BYTE GRAPHIC_VERSION = 2;
constexpr BYTE GRAPHIC_FLAG_RESOURCE = 0x01;
constexpr BYTE GRAPHIC_FLAG_WRAPS = 0x02;
// This flag and LINK_CLASS_FILE_PATH go together in a resource link: a non-empty FilePath= sets
// both.
constexpr DWORD LINKDATA_FLAG_FILE_PATH = 0x08;
constexpr WORD LINK_CLASS_FILE_PATH = 8;
constexpr WORD BACKGROUND_STORAGE_KIND = 6;
constexpr BYTE REPEAT_TILE = 4;
constexpr BYTE CAPTION_POINT_SIZE = 10;
// A caption keeps the DEFAULT flag until its font text names a colour; SET goes with filled Red,
// Green and Blue bytes.
constexpr WORD CAPTION_COLOR_DEFAULT = 8;
constexpr WORD CAPTION_COLOR_SET = 1;
constexpr int CAPTION_PALETTE_COLOURS = 16;
constexpr WORD STORAGE_TYPE_ADDRESS = 4;
constexpr WORD STORAGE_TYPE_OTHER = 1;
constexpr WORD LOAD_TYPE_DEFERRED = 1;
constexpr WORD LOAD_TYPE_OTHER = 2;

// The comparison ignores case and covers just the length of word, so text may run on after it. A
// text shorter than word fails at its terminating NUL.
bool StartsWith(const char* text, const char* word) { return strncasecmp(text, word, strlen(word)) == 0; }
bool Contains(const char* text, const char* word) { return stristr(text, word) != nullptr; }

using Value = PropertyValue;

WORD DecimalWord(const char* text);

// A size from the first key's decimal value, else the other key's, else the
// fallback; a value that is not a positive number counts as absent.
WORD SizeFromKeys(const char* properties, const char* key, const char* otherKey, WORD fallback) {
    // The second key is read when the first is missing. Callers with a single key pass it twice,
    // which merely repeats the look-up.
    for (const char* k : {key, otherKey}) {
        Value value(properties, k);
        if (!value.present) continue;
        long number = strtol(value.text, nullptr, 10);
        // A key that is present settles the result: with ImageWidth=0 and GraphicWidth=50 the
        // fallback is returned, and GraphicWidth= is not looked at.
        if (number <= 0) return fallback;
        // Clamped before the cast, which would otherwise keep the low 16 bits: 70000 gives 65535,
        // not 4464.
        return static_cast<WORD>(number > 65535 ? 65535 : number);
    }
    return fallback;
}

// Text without leading digits gives 0, as does a negative number; trailing text is ignored, so
// "12px" gives 12, and 70000 is held at 65535.
WORD DecimalWord(const char* text) {
    long number = strtol(text, nullptr, 10);
    if (number < 0) return 0;
    return static_cast<WORD>(number > 65535 ? 65535 : number);
}

// The wrap or alignment record a value asks for.
struct Placement {
    WORD signature = 0;  // 0: none
    WORD value = 0;
};

// The tests run from specific to general, and the first match wins. With shortForms the HTML-style
// words count too: left and right must be the whole value, while top, middle and bottom may stand
// anywhere in it, so "absmiddle" gives vertical alignment 1.
Placement PlacementOf(const char* value, bool shortForms) {
    Placement p;
    auto is = [&](const char* word) { return shortForms && strcasecmp(value, word) == 0; };
    auto has = [&](const char* word) { return shortForms && Contains(value, word); };
    if (is("left") || StartsWith(value, "WRAP_FLOAT_LEFT")) return {SIG_CD_FLOATPOSITION, 1};
    if (is("right") || StartsWith(value, "WRAP_FLOAT_RIGHT")) return {SIG_CD_FLOATPOSITION, 2};
    // Has to follow the two float tests, whose words share this prefix. WRAP_AROUND is let through
    // because it asks for a vertical alignment, value 2, and not for a float.
    if (StartsWith(value, "WRAP") && !StartsWith(value, "WRAP_AROUND")) return {SIG_CD_FLOATPOSITION, 0};
    if (StartsWith(value, "ALIGN_TOP") || StartsWith(value, "WRAP_AROUND") || has("top"))
        return {SIG_CD_VERTICALALIGN, 2};
    if (StartsWith(value, "ALIGN_CENTER") || has("middle")) return {SIG_CD_VERTICALALIGN, 1};
    if (StartsWith(value, "ALIGN_BOTTOM") || has("bottom")) return {SIG_CD_VERTICALALIGN, 5};
    // Catches the ALIGN words left over by the tests above; placed earlier it would swallow
    // ALIGN_TOP, ALIGN_CENTER and ALIGN_BOTTOM.
    if (StartsWith(value, "ALIGN")) return {SIG_CD_VERTICALALIGN, 0};
    return p;
}

// Serves two purposes: a key right after one of these characters is taken as quoted text and
// skipped, and a value starting with one may contain blanks.
bool IsQuote(char c) { return c == '\'' || c == '"' || c == '|' || c == '~'; }

// Where the key's value begins in the text, found as the property readers
// find keys: not right after a letter, a digit or a quote.
const char* RawValue(const char* text, const char* key) {
    // A rejected match resumes one character further on. In "MyImageWidth=5 ImageWidth=7" the
    // first hit follows the letter y and is passed over, so the result points at the 7.
    for (const char* at = stristr(text, key); at; at = stristr(at + 1, key)) {
        if (at != text) {
            // isalnum is defined for unsigned char values and EOF, so a negative char from
            // non-ASCII text must be converted first.
            unsigned char before = static_cast<unsigned char>(at[-1]);
            if (isalnum(before) || IsQuote(static_cast<char>(before))) continue;
        }
        // The result points into the caller's text, and at its terminating NUL when the key is the
        // last thing there.
        return at + strlen(key);
    }
    return nullptr;
}

// An image HTML value: from after its first character to the next
// occurrence of that character, or to the end of the value when none
// follows. The value ends at its closing quote, or at a blank when it is
// not quoted.
bool ImageHtmlValue(const char* properties, const char* key, std::string* out) {
    const char* raw = RawValue(properties, key);
    // False means the key is absent; true with an empty string means it is present without a
    // value. SendImageIdName depends on that difference for the Other field.
    if (!raw) return false;
    out->clear();
    if (*raw == '\0') return true;
    char first = *raw;
    const char* begin = raw + 1;
    // A quoted value may hold blanks, so the search for its closing quote runs to the end of the
    // whole string. From 'big logo' Caption=x the result is: big logo.
    const char* end = IsQuote(first) ? strchr(begin, '\0') : begin + strcspn(begin, " ");
    const char* close = static_cast<const char*>(memchr(begin, first, static_cast<size_t>(end - begin)));
    out->assign(begin, close ? close : end);
    return true;
}

// A work block of the session's pool for records of variable length.
class RecordWork {
public:
    // A null session or a failed allocation leaves data_ null and the buffer with capacity 0;
    // callers test Ok() before they use it.
    explicit RecordWork(LSXLsiSession* session) : session_(session) {
        data_ = session ? static_cast<BYTE*>(POOL_ALLOC(session, SINK_MAX_RECORD_LENGTH, 0)) : nullptr;
        RecordBufferInit(&buffer, data_, data_ ? SINK_MAX_RECORD_LENGTH : 0);
    }
    // The block goes back to the pool it came from, so the session must outlive this object.
    ~RecordWork() {
        if (data_) TarvoDeallocatePtr(session_, data_);
    }
    // A copy would release the same pool block a second time.
    RecordWork(const RecordWork&) = delete;
    RecordWork& operator=(const RecordWork&) = delete;
    bool Ok() const { return data_ != nullptr; }
    record_buffer buffer;

private:
    LSXLsiSession* session_;
    BYTE* data_;
};

// The sink appends a copy, so the callers can pass records that live on their own stack.
STATUS Send(const void* record, WORD signature, DWORD length, chunk_process_state* context) {
    return CopyCDUpdated(record, signature, length, &context->sink);
}

// A record of fixed part fixedLength and one text after it, whose length
// goes into the word at lengthOffset.
STATUS SendWithText(RecordWork& work, WORD signature, const void* fixed, DWORD fixedLength, DWORD lengthOffset,
                    const char* text, size_t textLength, chunk_process_state* context) {
    record_buffer* b = &work.buffer;
    // The length is stored in a 16-bit word, so a longer text is refused instead of having its
    // length cut.
    if (textLength > 65535) return STATUS_BAD_ARGUMENT;
    STATUS status = RecordBufferStart(b, signature, RECORD_HEADER_WORD, fixedLength);
    if (status) return status;
    // The caller's header bytes are left out, so its fixed part can keep a zeroed header without
    // overwriting the one in the buffer.
    memcpy(b->data + sizeof(WSIG), static_cast<const BYTE*>(fixed) + sizeof(WSIG), fixedLength - sizeof(WSIG));
    WORD length = static_cast<WORD>(textLength);
    // Written after the fixed part has been copied, since that copy would put the caller's zero
    // back over it. For the text "Logo" the word is 4, and four bytes without a NUL follow the
    // fixed part.
    memcpy(RecordBufferAt(b, lengthOffset, 2), &length, 2);
    status = RecordBufferAppend(b, text, static_cast<DWORD>(textLength));
    if (status) return status;
    return RecordBufferEmit(b, &context->sink);
}

STATUS SendAltText(RecordWork& work, const char* text, chunk_process_state* context) {
    // No record is written for a null or empty text, and that counts as success.
    if (!text || !*text) return NOERROR;
    CDALTTEXT alt = {};
    return SendWithText(work, SIG_CD_ALTTEXT, &alt, sizeof alt, offsetof(CDALTTEXT, TextLength), text,
                        strlen(text), context);
}

STATUS SendCaption(RecordWork& work, const char* properties, chunk_process_state* context) {
    Value caption(properties, "Caption=");
    if (!caption.NonEmpty()) return NOERROR;
    CDCAPTION record = {};
    Value position(properties, "CaptionPosition=");
    // Six characters are compared, so "Center" and "Centered" both match. Any other value leaves
    // Position at its zeroed default.
    if (position.present && strncasecmp(position.text, "Center", 6) == 0)
        record.Position = CAPTION_POSITION_CENTERED;
    FONTID font = MakeFontID(0, 0, 0, CAPTION_POINT_SIZE);
    record.FontColor.Flags = CAPTION_COLOR_DEFAULT;
    Value fontText(properties, "CaptionFont=");
    if (fontText.present) {
        font_override overrides[2];
        DWORD flags[2][FONT_PART_COUNT];
        TarvoRTItem* item = context->sink.item;
        // A font text that does not parse leaves the caption's default font.
        if (ParseFontString(fontText.text, nullptr, item, overrides, flags) == 0) {
            DWORD rgb = 0;
            // The override is applied on top of the default caption font made above, so parts the
            // font text does not name keep their default. Of the two parsed overrides the first is
            // used.
            ApplyFontOverride(&font, &rgb, nullptr, &overrides[0], flags[0]);
            if (flags[0][FONT_PART_COLOR]) {
                // The colour can come as a palette number with rgb still 0; a number below 16 is
                // then looked up in RGB_TABLE. A larger number leaves rgb at 0.
                if (rgb == 0 && overrides[0].color < CAPTION_PALETTE_COLOURS) rgb = RGB_TABLE[overrides[0].color];
                record.FontColor.Flags = CAPTION_COLOR_SET;
                // Red sits in the lowest byte: an rgb of 0x00332211 gives Red 0x11, Green 0x22 and
                // Blue 0x33.
                record.FontColor.Red = static_cast<BYTE>(rgb);
                record.FontColor.Green = static_cast<BYTE>(rgb >> 8);
                record.FontColor.Blue = static_cast<BYTE>(rgb >> 16);
            }
        }
    }
    record.FontID = font;
    return SendWithText(work, SIG_CD_CAPTION, &record, sizeof record, offsetof(CDCAPTION, TextLength),
                        caption.text, strlen(caption.text), context);
}

STATUS SendPlacement(const char* value, bool shortForms, chunk_process_state* context) {
    if (!value) return NOERROR;
    Placement p = PlacementOf(value, shortForms);
    // A value that matches no known word produces no record and no error.
    if (!p.signature) return NOERROR;
    CDALIGNWORD record = {};
    // The header takes the low byte of the signature, while the sink is given the full word.
    record.Header.Signature = static_cast<uint8_t>(p.signature);
    record.Header.Length = sizeof record;
    record.Value = p.value;
    return Send(&record, p.signature, sizeof record, context);
}

// The graphic's ID/NAME record from the image HTML keys; Other, when its
// key is absent, from the hspace and vspace texts.
STATUS SendImageIdName(RecordWork& work, const char* properties, const char* hspace, const char* vspace,
                       chunk_process_state* context) {
    // The order is part of the record layout: entry i fills the i-th length word from IDLength on
    // and the i-th text, so it has to agree with the IDNAME_FIELD constants and CDIDNAME.
    static const char* const kKeys[IDNAME_FIELD_COUNT] = {"ImageHTMLID=",    "ImageHTMLClass=", "ImageHTMLStyle=",
                                                          "ImageHTMLTitle=", "ImageHTMLOther=", "ImageHTMLName="};
    std::string fields[IDNAME_FIELD_COUNT];
    for (int i = 0; i < IDNAME_FIELD_COUNT; ++i) {
        bool present = properties && ImageHtmlValue(properties, kKeys[i], &fields[i]);
        // An ImageHTMLOther= key that is present, even with an empty value, keeps hspace and
        // vspace out. Without it, hspace "5" and a null vspace give the text hspace='5' followed
        // by a blank.
        if (i == IDNAME_FIELD_OTHER && !present) {
            if (hspace) fields[i] += std::string("hspace='") + hspace + "' ";
            if (vspace) fields[i] += std::string("vspace='") + vspace + "' ";
        }
    }
    record_buffer* b = &work.buffer;
    STATUS status = RecordBufferStart(b, SIG_CD_IDNAME, RECORD_HEADER_WORD, sizeof(CDIDNAME));
    // The length words lie inside the fixed part, two bytes apart: field 3 is written 6 bytes
    // after IDLength. An absent field gets length 0.
    for (int i = 0; i < IDNAME_FIELD_COUNT && !status; ++i) {
        if (fields[i].size() > 65535) return STATUS_BAD_ARGUMENT;
        WORD length = static_cast<WORD>(fields[i].size());
        memcpy(RecordBufferAt(b, offsetof(CDIDNAME, IDLength) + 2 * i, 2), &length, 2);
    }
    // The texts follow one another without separators in the order of their length words; a reader
    // can find a text just by adding up the lengths before it.
    for (int i = 0; i < IDNAME_FIELD_COUNT && !status; ++i)
        status = RecordBufferAppend(b, fields[i].data(), static_cast<DWORD>(fields[i].size()));
    if (status) return status;
    return RecordBufferEmit(b, &context->sink);
}

// GenerateResource passes its width and height arguments as they come, 0 included; sizes from the
// property string go into the image header record instead.
STATUS SendGraphic(WORD width, WORD height, bool wraps, chunk_process_state* context) {
    CDGRAPHIC graphic = {};
    graphic.Header.Signature = SIG_CD_GRAPHIC;
    graphic.Header.Length = sizeof graphic;
    graphic.DestWidth = width;
    graphic.DestHeight = height;
    graphic.Version = GRAPHIC_VERSION;
    graphic.Flags = static_cast<BYTE>(GRAPHIC_FLAG_RESOURCE | (wraps ? GRAPHIC_FLAG_WRAPS : 0));
    return Send(&graphic, SIG_CD_GRAPHIC, sizeof graphic, context);
}

// Every value starting with WRAP sets the flag, WRAP_AROUND included, although PlacementOf turns
// that one into a vertical alignment.
bool WrapTextWraps(const char* properties) {
    Value wrapText(properties, "WrapText=");
    return wrapText.present && StartsWith(wrapText.text, "WRAP");
}

// The link record of a resource or background (flags, class and replica
// slot by the keys), built in the work block.
STATUS SendResourceLink(RecordWork& work, WORD signature, WORD kind, WORD resourceClass, const char* name,
                        size_t nameLength, const char* properties, bool replicaSlot,
                        chunk_process_state* context) {
    Value path(properties, "FilePath=");
    Value replica(properties, "ReplicaID=");
    // Stays zero when there is no ReplicaID= key; the slot itself depends on replicaSlot alone.
    DWORD replicaId[2] = {0, 0};
    if (replica.present) ParseReplicaIdHex(replica.text, strlen(replica.text), HEX_ID_PREFIX, replicaId);
    link_data_parts parts = {};
    parts.signature = signature;
    bool hasPath = path.NonEmpty();
    parts.flags = hasPath ? LINKDATA_FLAG_FILE_PATH : 0;
    parts.kind = kind;
    parts.link_class = hasPath ? LINK_CLASS_FILE_PATH : resourceClass;
    // The parts hold pointers to the texts, not copies, so path has to live until the record is
    // built. Its text is measured without a presence test and must therefore be a string even when
    // the key is absent.
    parts.path = path.text;
    parts.path_length = strlen(path.text);
    parts.name = name;
    parts.name_length = nameLength;
    parts.replica_slot = replicaSlot ? TRUE : FALSE;
    parts.replica_id = replicaId;
    STATUS status = BuildLinkDataRecord(&parts, &work.buffer);
    if (status) return status;
    // BuildLinkDataRecord puts the whole record into the work buffer, which goes out as it is with
    // the length the buffer reports.
    return Send(work.buffer.data, signature, work.buffer.length, context);
}

BYTE RepeatOf(const char* properties) {
    Value repeat(properties, "Repeat=");
    if (!repeat.present) return REPEAT_TILE;
    static const struct {
        const char* prefix;
        BYTE value;
    } kRepeats[] = {{"REPEAT_O", 1}, {"REPEAT_V", 2}, {"REPEAT_H", 3}, {"TILE", 4}, {"SIZE_TO", 5}, {"CENTER", 6}};
    // Prefixes are compared without regard to case, so "repeat_once" gives 1. A value that fits no
    // row is treated like a missing key and tiles.
    for (const auto& row : kRepeats)
        if (StartsWith(repeat.text, row.prefix)) return row.value;
    return REPEAT_TILE;
}

// The background link and repeat records, built into the caller's vector.
STATUS BuildBackground(WORD linkKind, WORD resourceClass, const char* name, const char* properties,
                       LSXLsiSession* session, std::vector<BYTE>* link, CDBACKGROUNDREPEAT* repeat) {
    Value storage(properties, "BackgroundStorage=");
    Value path(properties, "FilePath=");
    Value replica(properties, "ReplicaID=");
    DWORD replicaId[2] = {0, 0};
    if (replica.present) ParseReplicaIdHex(replica.text, strlen(replica.text), HEX_ID_PREFIX, replicaId);
    bool hasPath = path.NonEmpty();
    link_data_parts parts = {};
    parts.signature = SIG_CD_BACKGROUNDLINK;
    parts.flags = hasPath ? LINKDATA_FLAG_FILE_PATH : 0;
    // The mere presence of BackgroundStorage=, whatever its value, changes three things: this kind
    // replaces the caller's, the class becomes the file path class, and the replica slot is
    // dropped. The file path flag still depends on FilePath= alone.
    parts.kind = storage.present ? BACKGROUND_STORAGE_KIND : linkKind;
    parts.link_class = storage.present || hasPath ? LINK_CLASS_FILE_PATH : resourceClass;
    parts.path = path.text;
    parts.path_length = strlen(path.text);
    parts.name = name;
    parts.name_length = strlen(name);
    parts.replica_slot = storage.present ? FALSE : TRUE;
    parts.replica_id = replicaId;
    // Room for exactly this record.
    DWORD capacity = static_cast<DWORD>(LINK_DATA_HEAD_LENGTH + 8 + parts.path_length + 1) +
                     static_cast<DWORD>(parts.name_length > SINK_MAX_RECORD_LENGTH ? SINK_MAX_RECORD_LENGTH
                                                                                   : parts.name_length);
    // The name is capped before the sum, but head and path are added on top, so the total is cut
    // back to what the sink takes.
    if (capacity > SINK_MAX_RECORD_LENGTH) capacity = SINK_MAX_RECORD_LENGTH;
    BYTE* data = static_cast<BYTE*>(POOL_ALLOC(session, capacity, 0));
    if (!data) return STATUS_OUT_OF_MEMORY;
    record_buffer buffer;
    RecordBufferInit(&buffer, data, capacity);
    STATUS status = BuildLinkDataRecord(&parts, &buffer);
    // Copied out before the block is released, so the result does not depend on the pool. After a
    // failed build the caller's vector keeps its old content.
    if (!status) link->assign(data, data + buffer.length);
    // Comes before the status test so that the block is released on failure too.
    TarvoDeallocatePtr(session, data);
    if (status) return status;
    *repeat = CDBACKGROUNDREPEAT{};
    repeat->Header.Signature = SIG_CD_BACKGROUNDREPEAT;
    repeat->Header.Length = sizeof *repeat;
    repeat->Repeat = RepeatOf(properties);
    return NOERROR;
}

// The image records copied in by AppendChunk, with the operation's preset
// size and append properties set for the call and restored after it.
STATUS AppendInlineImage(WORD width, WORD height, const char* properties, chunk_process_state* context) {
    // The size travels in two sink fields whose names speak of popup and hint lengths; here they
    // carry the image's width and height.
    record_sink_state& sink = context->sink;
    WORD savedWidth = sink.preset_popup_length;
    WORD savedHeight = sink.preset_hint_length;
    // An argument other than 0 wins over the key; 0 is passed on when neither gives a size.
    sink.preset_popup_length = width ? width : SizeFromKeys(properties, "ImageWidth=", "ImageWidth=", 0);
    sink.preset_hint_length = height ? height : SizeFromKeys(properties, "ImageHeight=", "ImageHeight=", 0);
    _internal_SESS* internal = context->session ? context->session->internal : nullptr;
    const char* savedProperties = internal ? internal->operation_properties : nullptr;
    // The session borrows the caller's string for the duration of the call. Leaving the pointer in
    // place would outlast the caller's text.
    if (internal) internal->operation_properties = properties;
    STATUS status = AppendChunkRecords(context->chunk, context, 0);
    // The three values are restored before the status is returned, so a failed append leaves no
    // preset behind for the next operation.
    if (internal) internal->operation_properties = savedProperties;
    sink.preset_popup_length = savedWidth;
    sink.preset_hint_length = savedHeight;
    return status;
}

}  // namespace

STATUS PrepareBackground(WORD linkKind, WORD resourceClass, const char* name, const char* properties,
                         LSXLsiSession* session, std::vector<BYTE>* link, CDBACKGROUNDREPEAT* repeat) {
    if (!session || !link || !repeat) return STATUS_BAD_ARGUMENT;
    // Null name and properties become empty strings here because BuildBackground measures and
    // searches them without a test.
    return BuildBackground(linkKind, resourceClass, name ? name : "", properties ? properties : "", session, link,
                           repeat);
}

STATUS SendBackground(const std::vector<BYTE>& link, const CDBACKGROUNDREPEAT& repeat, record_sink_state* sink) {
    // The link goes first, and the repeat record is sent when the link was accepted. Neither
    // argument is changed, so the same pair can be sent again.
    STATUS status = CopyCDUpdated(link.data(), SIG_CD_BACKGROUNDLINK, static_cast<DWORD>(link.size()), sink);
    if (status) return status;
    return CopyCDUpdated(&repeat, SIG_CD_BACKGROUNDREPEAT, sizeof repeat, sink);
}

extern "C" {

STATUS GenerateResource(WORD linkKind, WORD resourceClass, const char* name, const char* properties,
                        DWORD background, chunk_process_state* context, WORD width, WORD height,
                        const char* altText, const char* wrap, const char* hspace, const char* vspace,
                        const char* border) {
    if (!context) return STATUS_BAD_ARGUMENT;
    // Any other class is accepted without writing anything, which a caller cannot tell from
    // success.
    if (resourceClass != RESOURCE_CLASS_IMAGE) return NOERROR;
    if (!name) name = "";
    if (!properties) properties = "";
    // Branches off before the name is measured, so a background keeps its full name, including
    // anything from a '?' or '!' on.
    if (background) {
        std::vector<BYTE> link;
        CDBACKGROUNDREPEAT repeat;
        STATUS status = BuildBackground(linkKind, resourceClass, name, properties, context->session, &link, &repeat);
        return status ? status : SendBackground(link, repeat, &context->sink);
    }

    // The name ends at its last '?' or '!': measured, never cut in the
    // caller's text.
    size_t nameLength = strlen(name);
    // Runs backwards, so the last mark decides: "logo.gif?v=1" is cut to 8 characters, and "a!b?c"
    // to 3, leaving "a!b". A name without a mark keeps its full length.
    for (size_t i = nameLength; i > 0; --i)
        if (name[i - 1] == '?' || name[i - 1] == '!') {
            nameLength = i - 1;
            break;
        }

    // Obtained before the bracket is opened, so running out of memory here leaves the output
    // untouched.
    RecordWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;
    Value makeInLine(properties, "MakeInLine=");
    bool inLine = makeInLine.present && strcasecmp(makeInLine.text, "Yes") == 0;
    Value wrapText(properties, "WrapText=");
    // The wrap argument takes precedence over WrapText=. A null result means that no placement
    // record is written.
    const char* placement = wrap ? wrap : (wrapText.present ? wrapText.text : nullptr);

    STATUS status = GenerateCDBegin(SIG_CD_GRAPHIC, GRAPHIC_BRACKET_VERSION, &context->sink);
    if (status) return status;
    if (inLine) {
        // The copied chunk supplies the image records, so this branch writes neither graphic nor
        // image header, and further down the resource link is left out as well.
        status = AppendInlineImage(width, height, properties, context);
    } else {
        // Either source can set the flag: a wrap argument of exactly left or right, or a WrapText=
        // value starting with WRAP, even where the argument decides the placement.
        bool wraps = (wrap && (strcasecmp(wrap, "left") == 0 || strcasecmp(wrap, "right") == 0)) ||
                     (wrapText.present && StartsWith(wrapText.text, "WRAP"));
        status = SendGraphic(width, height, wraps, context);
        if (!status) {
            CDIMAGEHEADER header = {};
            header.Header.Signature = SIG_CD_IMAGEHEADER;
            header.Header.Length = sizeof header;
            Value type(properties, "ImageType=");
            // Two letters are enough to match JPG and JPEG in any case; every other value, and a
            // missing key, gives type 1.
            header.ImageType = type.present && strncasecmp(type.text, "JP", 2) == 0 ? 2 : 1;
            // Sources in order: the argument, ImageWidth=, GraphicWidth=, then 100. The height
            // follows the same path with its own keys.
            header.Width = width ? width : SizeFromKeys(properties, "ImageWidth=", "GraphicWidth=", IMAGE_DEFAULT_SIZE);
            header.Height =
                height ? height : SizeFromKeys(properties, "ImageHeight=", "GraphicHeight=", IMAGE_DEFAULT_SIZE);
            status = Send(&header, SIG_CD_IMAGEHEADER, sizeof header, context);
        }
    }
    if (status) return status;

    // An argument that is not null hides AltText= even when it is empty, so passing "" suppresses
    // the record.
    if (altText) {
        status = SendAltText(work, altText, context);
    } else {
        Value alt(properties, "AltText=");
        status = SendAltText(work, alt.text, context);
    }
    if (status) return status;

    if (border) {
        CDBORDERINFO record = {};
        record.Header.Signature = SIG_CD_BORDERINFO;
        record.Header.Length = sizeof record;
        record.BorderStyle = 1;
        // One number serves all four sides: "2px" gives 2, and text without digits gives a width
        // of 0 in a record that is still written.
        WORD widthValue = DecimalWord(border);
        record.BorderWidthTop = record.BorderWidthLeft = widthValue;
        record.BorderWidthBottom = record.BorderWidthRight = widthValue;
        status = Send(&record, SIG_CD_BORDERINFO, sizeof record, context);
        if (status) return status;
    }

    status = SendCaption(work, properties, context);
    if (!status) status = SendPlacement(placement, true, context);
    if (!status && !inLine)
        status = SendResourceLink(work, SIG_CD_LINKDATA, linkKind, resourceClass, name, nameLength, properties, true,
                                  context);
    // Finding ImageHTML anywhere in the properties is enough to get the record, even if none of
    // its keys then yields a value.
    if (!status && (Contains(properties, "ImageHTML") || hspace || vspace))
        status = SendImageIdName(work, properties, hspace, vspace, context);
    if (status) return status;
    return GenerateCDEnd(SIG_CD_GRAPHIC, GRAPHIC_BRACKET_VERSION, &context->sink);
}

STATUS GenerateStorageLink(WORD linkKind, const char* name, const char* properties, chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (!name) name = "";
    if (!properties) properties = "";
    RecordWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;
    TarvoRTItem* item = context->sink.item;
    // The font is borrowed from the item's template; without an item or its internal data a null
    // pointer is passed on.
    const CDTEXT* font = item && item->internal ? &item->internal->cdtext_template : nullptr;
    STATUS status = GenerateCDText(nullptr, 0, font, &context->sink);
    if (!status) status = GenerateCDBegin(SIG_CD_GRAPHIC, GRAPHIC_BRACKET_VERSION, &context->sink);
    // The graphic carries size 0 by 0 here; the dimensions go into the bitmap header below.
    if (!status) status = SendGraphic(0, 0, WrapTextWraps(properties), context);
    if (!status) {
        CDSTORAGELINK link = {};
        link.StorageType = linkKind == 2 ? STORAGE_TYPE_ADDRESS : STORAGE_TYPE_OTHER;
        Value load(properties, "LoadType=");
        // A missing key leaves the zeroed LoadType, which differs from both constants; any value
        // other than Deferred gives LOAD_TYPE_OTHER.
        if (load.present) link.LoadType = strcasecmp(load.text, "Deferred") == 0 ? LOAD_TYPE_DEFERRED : LOAD_TYPE_OTHER;
        status = SendWithText(work, SIG_CD_STORAGELINK, &link, sizeof link, offsetof(CDSTORAGELINK, NameLength), name,
                              strlen(name), context);
    }
    if (!status) {
        CDBITMAPHEADER header = {};
        header.Header.Signature = SIG_CD_BITMAPHEADER;
        header.Header.Length = sizeof header;
        header.Width = SizeFromKeys(properties, "ImageWidth=", "ImageWidth=", IMAGE_DEFAULT_SIZE);
        header.Height = SizeFromKeys(properties, "ImageHeight=", "ImageHeight=", IMAGE_DEFAULT_SIZE);
        status = Send(&header, SIG_CD_BITMAPHEADER, sizeof header, context);
    }
    if (!status) {
        Value alt(properties, "AltText=");
        status = SendAltText(work, alt.text, context);
    }
    if (!status) status = SendCaption(work, properties, context);
    if (!status) {
        Value wrapText(properties, "WrapText=");
        // Short forms are off, so a bare "left" or "top" in WrapText= writes nothing here, while
        // GenerateResource would accept it.
        status = SendPlacement(wrapText.present ? wrapText.text : nullptr, false, context);
    }
    if (!status && Contains(properties, "ImageHTML")) status = SendImageIdName(work, properties, nullptr, nullptr, context);
    if (status) return status;
    return GenerateCDEnd(SIG_CD_GRAPHIC, GRAPHIC_BRACKET_VERSION, &context->sink);
}

STATUS GeneratePassthruText(const char* text, WORD length, chunk_process_state* context) {
    if (!context || (!text && length)) return STATUS_BAD_ARGUMENT;
    if (!text) text = "";
    // A length of 0 means measure the string, so a null text with length 0 ends up as an empty
    // TEXT record and not as an error.
    size_t textLength = length ? length : strlen(text);
    TarvoRTItem* item = context->sink.item;
    const CDTEXT* font = item && item->internal ? &item->internal->cdtext_template : nullptr;
    // Remembers whether this call opened the block. A call made inside an open block must not
    // write the end record, which belongs to whoever wrote the begin.
    bool opened = false;
    STATUS status = NOERROR;
    if (!context->sink.in_passthru) {
        CDHTMLBRACKET begin = {};
        begin.Header.Signature = SIG_CD_HTMLBEGIN;
        begin.Header.Length = sizeof begin;
        status = Send(&begin, SIG_CD_HTMLBEGIN, sizeof begin, context);
        if (status) return status;
        // Set once the begin record has been accepted, so a failure there leaves the state as it
        // was.
        context->sink.in_passthru = 1;
        opened = true;
    }
    status = GenerateCDText(reinterpret_cast<const BYTE*>(text), static_cast<LONG>(textLength), font, &context->sink);
    if (status || !opened) return status;
    CDHTMLBRACKET end = {};
    end.Header.Signature = SIG_CD_HTMLEND;
    end.Header.Length = sizeof end;
    status = Send(&end, SIG_CD_HTMLEND, sizeof end, context);
    // Cleared after the end record has been accepted, which keeps the flag in step with what the
    // output holds.
    if (!status) context->sink.in_passthru = 0;
    return status;
}
}
