/*
 * Adds one clickable area to an image map in a record stream, and describes map and area records
 * as property text. GenerateImageHotspot works out the shape, looks at the current record to
 * decide whether to join, copy or begin a map, then has MapWriter write the area. MapWriter sends
 * through the context's sink and builds records in one shared work buffer, so each must be sent
 * before the next is started. The map step has to precede the area step, and a new map is closed
 * only after its area. The first failing status ends the work.
 */
#include "generation/image_maps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/emit_brackets.h"
#include "generation/link_builders.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"

namespace {

constexpr WORD MAP_BRACKET_VERSION = 1;
constexpr BYTE SIG_BEGIN = 0xDD;
constexpr BYTE SIG_END = 0xDE;
constexpr DWORD BRACKET_SIGNATURE_OFFSET = 4;
constexpr DWORD MAP_NAME_LENGTH_OFFSET = 8;
constexpr DWORD MAP_COUNTER_OFFSET = 10;  // default, rectangle, circle, polygon
constexpr DWORD AREA_SHAPE_OFFSET = 8;
constexpr DWORD AREA_TAB_INDEX_OFFSET = 10;
constexpr DWORD EVENT_FIXED_LENGTH = 32;
constexpr DWORD CODE_TYPE_FORMULA = 1;
constexpr LONG COORD_DEFAULT_SIZE = 20;

// Limits the number to the signed 32-bit range, so that sums of two such values, as in
// ParseCoords, cannot overflow a long long. Text without leading digits gives 0.
long long Decimal(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    if (value > 0x7FFFFFFFLL) return 0x7FFFFFFFLL;
    if (value < -0x80000000LL) return -0x80000000LL;
    return value;
}

// A key's decimal value; false when the key is absent.
bool Key(const char* text, const char* key, long long* value) {
    char buffer[PROPERTY_BUFFER_SIZE];
    // The value is left untouched when the key is absent; ParseCoords relies on this for its
    // defaults.
    if (!ExtractProperty(text, key, buffer)) return false;
    *value = Decimal(buffer);
    return true;
}

// Needed even though Decimal already limits its result, because ParseCoords adds to those values:
// left=2147483647 alone gives a right edge of 2147483667, which is stored as 2147483647.
int32_t Clamp(long long value) {
    if (value > 0x7FFFFFFFLL) return 0x7FFFFFFF;
    if (value < -0x80000000LL) return static_cast<int32_t>(-0x7FFFFFFFLL - 1);
    return static_cast<int32_t>(value);
}

// A BEGIN or END node naming the signature.
bool IsBracket(const record_storage* node, BYTE bracket, WORD signature) {
    // Accepts a null node, so callers may pass a next pointer unchecked. The length must cover the
    // signature word at offset 4, hence at least 6 bytes.
    return node && node->data && node->length >= BRACKET_SIGNATURE_OFFSET + 2 && node->data[0] == bracket &&
           WordAt(node->data + BRACKET_SIGNATURE_OFFSET) == signature;
}

// Default is shape 4 but its counter comes first, so it maps to slot 0: default is at 10,
// rectangle at 12, circle at 14 and polygon at 16.
DWORD CounterOffset(WORD shape) {
    return MAP_COUNTER_OFFSET + 2 * (shape == AREA_SHAPE_DEFAULT ? 0 : shape);
}

// Appends the piece when it fits with the NUL.
void Append(char* text, size_t size, const std::string& piece) {
    // A piece that does not fit is dropped whole, never cut. With size 10 and 4 characters used, 5
    // more fit and 6 do not, since the NUL needs a byte. Text with no NUL within size is left
    // alone.
    size_t used = strnlen(text, size);
    if (used >= size || piece.size() >= size - used) return;
    memcpy(text + used, piece.c_str(), piece.size() + 1);
}

// Serves a single area: the shape given to the constructor selects the map counter to raise, the
// shape word of the AREAELEMENT and whether coordinates are parsed. Ok must be checked before the
// other methods, which write to the work buffer.
class MapWriter {
public:
    MapWriter(chunk_process_state* context, WORD shape) : context_(context), shape_(shape), work_(context->session) {}
    bool Ok() const { return work_.Ok(); }
    STATUS NewMap();
    STATUS CopyMap(record_storage* first);
    STATUS Area(const char* shapeString, const char* properties);

private:
    STATUS Send(const void* record, WORD signature, DWORD length) {
        return CopyCDUpdated(record, signature, length, &context_->sink);
    }
    STATUS Event(WORD signature, const _internal_SESS* session);
    chunk_process_state* context_;
    WORD shape_;
    LinkWork work_;
};

STATUS MapWriter::NewMap() {
    STATUS status = GenerateCDBegin(SIG_CD_MAPELEMENT, MAP_BRACKET_VERSION, &context_->sink);
    if (status) return status;
    // Zeroed, so the name length stays 0 and the record ends right after its fixed part.
    BYTE record[MAPELEMENT_FIXED_LENGTH] = {};
    WORD signature = SIG_CD_MAPELEMENT, length = sizeof record;
    memcpy(record, &signature, 2);
    memcpy(record + 2, &length, 2);
    for (WORD shape = AREA_SHAPE_RECTANGLE; shape <= AREA_SHAPE_DEFAULT; ++shape) {
        // Counters start at 1 and the shape about to be added counts as one more. For a polygon
        // offset 16 gets 2, while 10, 12 and 14 get 1; CopyMap keeps the same count by adding 1
        // for each new area.
        WORD counter = shape == shape_ ? 2 : 1;
        memcpy(record + CounterOffset(shape), &counter, 2);
    }
    return Send(record, SIG_CD_MAPELEMENT, sizeof record);
}

// Sends the map's records again, from its BEGIN up to but not including its END, so that the area
// written next falls inside the map.
STATUS MapWriter::CopyMap(record_storage* first) {
    record_buffer* b = &work_.buffer;
    for (record_storage* node = first;; node = node->next) {
        // A damaged list that never closes the map.
        if (!node) return STATUS_INTERRUPTED;
        if (IsBracket(node, SIG_END, SIG_CD_MAPELEMENT)) return NOERROR;
        // A length equal to the capacity is refused too, which keeps one byte free for the padding
        // below.
        if (!node->data || node->length >= b->capacity) return STATUS_BAD_ARGUMENT;
        memcpy(b->data, node->data, node->length);
        DWORD length = node->length;
        // An odd record is sent with a padding byte of its own.
        if (length & 1) b->data[length++] = 0;
        DWORD counter = CounterOffset(shape_);
        // Only the MAPELEMENT record carries the counters, and one too short to hold this shape's
        // counter is copied unchanged. The test uses the node's own length, so the padding byte is
        // not taken for data.
        if (node->signature == SIG_CD_MAPELEMENT && counter + 2 <= node->length) {
            WORD value = static_cast<WORD>(WordAt(b->data + counter) + 1);
            memcpy(b->data + counter, &value, 2);
        }
        STATUS status = Send(b->data, node->signature, length);
        if (status) return status;
        // Moved on only after the record has been sent, so after a failure the mark still names
        // the last record that went through.
        context_->read_ahead_mark = node->count;
    }
}

// Writes the session's formula code as an event record: a 32-byte fixed part with the code's
// length at offset 12, followed by the code itself. The caller checks the code's type and length
// first. The work buffer's former content is lost.
STATUS MapWriter::Event(WORD signature, const _internal_SESS* session) {
    record_buffer* b = &work_.buffer;
    STATUS status = RecordBufferStart(b, signature, RECORD_HEADER_WORD, EVENT_FIXED_LENGTH);
    if (status) return status;
    WORD one = 1;
    DWORD codeLength = session->hotspot_code_length;
    memcpy(b->data + 8, &one, 2);
    memcpy(b->data + 10, &one, 2);
    memcpy(b->data + 12, &codeLength, 4);
    RecordBufferAppend(b, session->hotspot_code, codeLength);
    status = RecordBufferFinish(b);
    if (status) return status;
    return Send(b->data, signature, b->length);
}

// Writes the area's bracket in a fixed order: BEGIN, AREAELEMENT, optional ID/NAME, optional
// events, END. A failure returns at once and leaves the bracket open.
STATUS MapWriter::Area(const char* shapeString, const char* properties) {
    STATUS status = GenerateCDBegin(SIG_CD_AREAELEMENT, MAP_BRACKET_VERSION, &context_->sink);
    if (status) return status;
    BYTE area[AREAELEMENT_FIXED_LENGTH + AREA_COORDS_MAX] = {};
    DWORD length = AREAELEMENT_FIXED_LENGTH;
    // Coordinates follow the fixed part directly: a rectangle gives 32 + 16 = 48 bytes, a triangle
    // 32 + 2 + 24 = 58. A default area has none, and a polygon whose point count is rejected adds
    // 0 bytes, so the record stays at 32.
    if (shape_ != AREA_SHAPE_DEFAULT) length += ParseCoords(context_->session, shapeString, area + length);
    WORD signature = SIG_CD_AREAELEMENT, word = static_cast<WORD>(length);
    memcpy(area, &signature, 2);
    memcpy(area + 2, &word, 2);
    memcpy(area + AREA_SHAPE_OFFSET, &shape_, 2);
    long long tab = 0;
    if (properties && Key(properties, "TabIndex=", &tab)) {
        // Only the low 16 bits are kept, so 65537 is stored as 1. Without the key the field stays
        // 0.
        WORD tabIndex = static_cast<WORD>(tab);
        memcpy(area + AREA_TAB_INDEX_OFFSET, &tabIndex, 2);
    }
    status = Send(area, SIG_CD_AREAELEMENT, length);
    if (status) return status;

    if (properties) {
        // Built in place in the work buffer, which has room for the strings that follow the fixed
        // part; the fixed part is cleared first because the buffer may hold an earlier record.
        BYTE* data = work_.buffer.data;
        memset(data, 0, sizeof(CDIDNAME));
        CDIDNAME* record = reinterpret_cast<CDIDNAME*>(data);
        record->Header.Signature = SIG_CD_IDNAME;
        record->Header.Length = sizeof(CDIDNAME);
        STATUS applied = NOERROR;
        // The limit is one byte below the sink's maximum, so that the padding of an odd record
        // cannot push it over.
        DWORD changed = ApplyPropertiesToIDNAMERecord(context_->session, record, SINK_MAX_RECORD_LENGTH - 1, nullptr,
                                                      "Hotspot", properties, nullptr, &applied);
        if (applied) return applied;
        // With nothing changed, no ID/NAME record is sent at all.
        if (changed) {
            DWORD idLength = record->Header.Length;
            // The length in the header is raised together with the padding, so header and sent
            // length agree: 37 bytes become 38.
            if (idLength & 1) {
                data[idLength] = 0;
                record->Header.Length = static_cast<uint16_t>(++idLength);
            }
            status = Send(data, SIG_CD_IDNAME, idLength);
            if (status) return status;
        }
    }

    const _internal_SESS* session = context_->session ? context_->session->internal : nullptr;
    // Events are written only for formula code that fits the session's slot; without a session the
    // area simply has none.
    if (session && session->hotspot_code_type == CODE_TYPE_FORMULA &&
        session->hotspot_code_length <= HOTSPOT_CODE_SLOT_SIZE) {
        status = Event(SIG_CD_EVENT, session);
        if (status) return status;
        char value[PROPERTY_BUFFER_SIZE];
        // The same code is sent a second time under the JavaScript signature, after the plain
        // event.
        if (properties && ExtractProperty(properties, "CommonJavaScript=", value) && strcasecmp(value, "Yes") == 0) {
            status = Event(SIG_CD_EVENT_JAVASCRIPT, session);
            if (status) return status;
        }
    }
    return GenerateCDEnd(SIG_CD_AREAELEMENT, MAP_BRACKET_VERSION, &context_->sink);
}

}  // namespace

WORD AreaShapeOf(const char* shapeString) {
    if (!shapeString) return AREA_SHAPE_RECTANGLE;
    if (stristr(shapeString, "default")) return AREA_SHAPE_DEFAULT;
    if (stristr(shapeString, "rect")) return AREA_SHAPE_RECTANGLE;
    if (stristr(shapeString, "circle")) return AREA_SHAPE_CIRCLE;
    if (stristr(shapeString, "poly")) return AREA_SHAPE_POLYGON;
    return AREA_SHAPE_RECTANGLE;
}

extern "C" {

DWORD ParseCoords(LSXLsiSession* /*session*/, const char* coordinates, BYTE* area) {
    if (!coordinates || !area) return 0;
    // The string itself decides between polygon and box here, not the shape found by AreaShapeOf.
    if (stristr(coordinates, "poly")) {
        long long count = 0;
        if (!Key(coordinates, "NumPoints=", &count) || count < 1 || count > AREA_POLYGON_POINTS_MAX) return 0;
        WORD points = static_cast<WORD>(count);
        memcpy(area, &points, 2);
        // Keys count from 1 but pairs are stored from 0: x3= and y3= go to offset 2 + 8 * 2 = 18.
        // A missing coordinate is 0, so the count always matches the pairs written.
        for (WORD i = 1; i <= points; ++i) {
            char key[16];
            long long x = 0, y = 0;
            snprintf(key, sizeof key, "x%d=", i);
            Key(coordinates, key, &x);
            snprintf(key, sizeof key, "y%d=", i);
            Key(coordinates, key, &y);
            int32_t pair[2] = {Clamp(x), Clamp(y)};
            memcpy(area + 2 + 8 * (i - 1), pair, 8);
        }
        return 2 + 8 * static_cast<DWORD>(points);
    }
    // The box starts as 0, 0, 20, 20, and each step below keeps right above left and bottom above
    // top. The order matters, since width and height are added to a left and top already read.
    long long left = 0, top = 0, right = COORD_DEFAULT_SIZE, bottom = COORD_DEFAULT_SIZE, value = 0;
    if (Key(coordinates, "left=", &value)) {
        left = value;
        // The default edge moves only when it would no longer lie beyond the start: left=10 alone
        // keeps right at 20, while left=50 moves it to 70.
        if (right <= left) right = left + COORD_DEFAULT_SIZE;
    }
    if (Key(coordinates, "top=", &value)) {
        top = value;
        if (bottom <= top) bottom = top + COORD_DEFAULT_SIZE;
    }
    // Width wins over right=. With left=50, width=30 gives right 80; a zero or negative width
    // falls back to 20.
    if (Key(coordinates, "width=", &value)) {
        right = left + value;
        if (right <= left) right = left + COORD_DEFAULT_SIZE;
    } else if (Key(coordinates, "right=", &value)) {
        right = value;
        // An explicit right edge is kept and the left one gives way: right=-5 with no left= moves
        // left to -25.
        if (right <= left) left = right - COORD_DEFAULT_SIZE;
    }
    if (Key(coordinates, "height=", &value)) {
        bottom = top + value;
        if (bottom <= top) bottom = top + COORD_DEFAULT_SIZE;
    } else if (Key(coordinates, "bottom=", &value)) {
        bottom = value;
        if (bottom <= top) top = bottom - COORD_DEFAULT_SIZE;
    }
    int32_t box[4] = {Clamp(left), Clamp(top), Clamp(right), Clamp(bottom)};
    memcpy(area, box, sizeof box);
    return sizeof box;
}

STATUS GenerateImageHotspot(WORD /*hotspotKind*/, DWORD /*notRead*/, const char* shapeString,
                            const char* properties, WORD /*notRead2*/, chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    MapWriter writer(context, AreaShapeOf(shapeString));
    if (!writer.Ok()) return STATUS_OUT_OF_MEMORY;
    record_storage* current = context->current_record;
    bool newMap = false;
    STATUS status = NOERROR;
    if (IsBracket(current, SIG_END, SIG_CD_MAPELEMENT)) {
        // The area joins the map that ends here.
    } else if (current && IsBracket(current->next, SIG_BEGIN, SIG_CD_MAPELEMENT)) {
        // The existing records go to the sink first, so the new area comes after the map's earlier
        // ones.
        status = writer.CopyMap(current->next);
    } else {
        // Without a following map to join, a new one: also with no current
        // record or none after it.
        newMap = true;
        status = writer.NewMap();
    }
    if (status) return status;
    status = writer.Area(shapeString, properties);
    // Only a map begun in this call is closed here; for a joined or copied map no END is sent.
    if (status || !newMap) return status;
    return GenerateCDEnd(SIG_CD_MAPELEMENT, MAP_BRACKET_VERSION, &context->sink);
}

STATUS CalculateMapElementAttributesString(const record_storage* node, char* text, size_t textSize, WORD code) {
    if (!node || !node->data || !text || textSize == 0 || node->signature != SIG_CD_MAPELEMENT) return NOERROR;
    if (code != 0 && code != 1) return NOERROR;
    // Guarantees that the subtraction below cannot wrap around. A shorter record adds no text and
    // is not an error.
    if (node->length < MAPELEMENT_FIXED_LENGTH) return NOERROR;
    DWORD nameLength = WordAt(node->data + MAP_NAME_LENGTH_OFFSET);
    // The name is cut at the end of the record.
    if (nameLength > node->length - MAPELEMENT_FIXED_LENGTH) nameLength = node->length - MAPELEMENT_FIXED_LENGTH;
    // The bytes need not end in a NUL, so they are copied by length; going through c_str
    // afterwards ends the name at the first NUL inside it.
    std::string name(reinterpret_cast<const char*>(node->data + MAPELEMENT_FIXED_LENGTH), nameLength);
    Append(text, textSize, "MapName='" + std::string(name.c_str()) + "' ");
    return NOERROR;
}

STATUS CalculateAreaElementAttributesString(const record_storage* node, char* text, size_t textSize, WORD code) {
    if (!node || !node->data || !text || textSize == 0 || node->signature != SIG_CD_AREAELEMENT) return NOERROR;
    if ((code == 6 || code == 8) && node->length >= AREA_SHAPE_OFFSET + 2) {
        // Indexed by the shape value; 0 and values above 4 read as a rectangle. The trailing space
        // separates the word from the next property.
        static const char* const kWords[] = {"rectangle ", "rectangle ", "circle ", "polygon ", "default "};
        WORD shape = WordAt(node->data + AREA_SHAPE_OFFSET);
        Append(text, textSize, "Shape=");
        Append(text, textSize, kWords[shape <= AREA_SHAPE_DEFAULT ? shape : 0]);
    }
    if ((code == 7 || code == 8) && node->length >= AREA_TAB_INDEX_OFFSET + 2) {
        char piece[32];
        snprintf(piece, sizeof piece, "TabIndex=%d ", WordAt(node->data + AREA_TAB_INDEX_OFFSET));
        Append(text, textSize, piece);
    }
    return NOERROR;
}

}  // extern "C"
