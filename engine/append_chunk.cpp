/*
 * Copies records from a source into the body that a running action is building. AppendChunk picks
 * the source by action (the chunk's own item, another chunk, an item of a given note, or a design
 * note), walks it and hands each record to AppendChunk_OneCDRecord, which filters, adapts and
 * emits it to the context's sink. Paragraph ids, font faces, links, form fields and attached
 * objects are adapted on the way, and append_state carries what one record leaves for the next.
 * Fonts are merged before the walk, and a failure puts the target note's saved items back.
 */
#include "engine/append_chunk.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/default_definition.h"
#include "core/face_remap.h"
#include "core/item.h"
#include "core/item_record_reader.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/append_undo.h"
#include "engine/carried_objects.h"
#include "engine/chunk.h"
#include "generation/colour_values.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/field_generation.h"
#include "generation/font_override.h"
#include "generation/font_strings.h"
#include "generation/paragraph_definitions.h"
#include "generation/record_sink.h"
#include "generation/resource_builders.h"
#include "generation/retrieval.h"
#include "generation/twips.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

// Records the copy treats apart.
enum : WORD {
    SIG_PAB_FORMULA_REF = 0x00BC,
    SIG_PAB_HIDE = 0xFFBB,
    SIG_PAB_SEGMENT = 0x00A6,
    SIG_FIELD_SECOND = 0xFFB0,
    SIG_FIELD_THIRD = 0xFFFE,
    SIG_FIELD_CONTROL = 0xFFF7,
    SIG_ROW_HEIGHT = 0x00E2,
};

// Section as the chunk's innermost target type.
constexpr WORD kTargetSection = 4;
// Largest remapped target face: the faces above are the session's own.
constexpr BYTE kHighestTargetFace = 199;
// Cell flags of AppendRow.
constexpr BYTE kCellColourSet = 0x01;
constexpr BYTE kCellCoveredVertically = 0x08;
constexpr BYTE kCellCentre = 0x20;
constexpr BYTE kCellBottom = 0x80;
// Graphic flag of wrapped text and the version AppendChunk gives it.
constexpr BYTE kGraphicWrapText = 0x02;
constexpr BYTE kGraphicVersion = 1;
// ID/NAME record of a cell: fixed part, then the six texts.
constexpr DWORD kCellHtmlFixed = 26;
constexpr size_t kTabLabelTextMax = 127;
constexpr DWORD kTabLabelKindOffset = 138;
constexpr DWORD kTabLabelTextOffset = 4;
constexpr WORD kTabLabelKind = 2;
constexpr WORD kRowNameKind = 1;
// Paragraph flags of bulleted and numbered lists, and how much further in
// a list paragraph sits in a cell.
constexpr WORD kListBullet = 0x0400;
constexpr WORD kListNumbered = 0x1000;
// A third of an inch, at 1,440 twips to the inch.
constexpr WORD kListIndent = 480;

const char kBody[] = "$Body";
const char kImageData[] = "$ImageData";

// The source for an append from an item; link matching uses its note and database but takes the
// item name from text1. Callers fill it through AppendItemSource before the action runs. The name
// is held as a pointer, so its text has to live until AppendChunk returns.
append_item_source g_item_source = {NULLHANDLE, NULLHANDLE, nullptr};

// The PAB id pairs of the running append: source id, id in the target.
struct pab_pair {
    WORD from;
    WORD to;
};

// The state of one AppendChunk call.
struct append_state {
    chunk_process_state* context;
    TarvoRTItem* target;
    NOTEHANDLE source_note;
    body_context* source;
    record_storage* node;  // the source record being handled (a listed source)
    // A source read record by record, without a list (null for a listed one).
    item_record_reader* reader;
    // The target's highest id plus 1. It also switches RemapPabIds on, so with 0 the source's ids
    // go through as they are.
    DWORD offset;          // PAB id offset; 0: no remapping
    bool copying;          // an action that copies records as they stand
    bool append_row;
    bool cell_values;      // AppendRow with cell values (p3 0)
    bool form_links_only;  // design bodies name $FormLinks
    // AppendRow with cell values.
    bool first_pabref_pending;
    bool first_text_pending;
    bool first_paragraph_pending;
    // Depth of the tables met inside a row written with cell values; while it is above 0 the
    // records are dropped.
    WORD nested_depth;
    // Column of the cell last prepared; it selects the property string that supplies the cell's
    // text, colour and alignment.
    WORD column;
    bool field_buffers;  // this call made the chunk's field buffers
    std::vector<pab_pair> pairs;
    std::vector<BYTE> copy;  // the record being changed; reused
    carried_objects carried;
    append_undo* undo;  // the target note's other items, put back on failure
};

bool IsTableBegin(WORD s) { return s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN; }
bool IsTableEnd(WORD s) { return s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND; }
bool IsCell(WORD s) { return s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL; }
bool IsFieldRecord(WORD s) {
    return s == SIG_CD_FIELD || s == SIG_FIELD_SECOND || s == SIG_FIELD_THIRD || s == SIG_FIELD_CONTROL;
}

STATUS Emit(append_state& st, const void* data, WORD signature, DWORD length) {
    return CopyCDUpdated(data, signature, length, &st.context->sink);
}

// On a miss *to keeps its old value, so the result has to be tested before the id is used.
bool LookUp(const append_state& st, WORD id, WORD* to) {
    for (const pab_pair& pair : st.pairs)
        if (pair.from == id) {
            *to = pair.to;
            return true;
        }
    return false;
}

// Adds or overwrites the pair of the source id. The map grows as needed, so
// an unmatched id never keeps a source value that the target may also use.
bool StorePair(append_state& st, WORD from, WORD to) {
    // When a source defines one id twice, the later target id replaces the earlier, and references
    // that follow name the later definition.
    for (pab_pair& pair : st.pairs)
        if (pair.from == from) {
            pair.to = to;
            return true;
        }
    try {
        st.pairs.push_back(pab_pair{from, to});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The source id moved above the target's ids. False when it would pass
// 16 bits: wrapped, it could name a definition the target has.
bool OffsetId(const append_state& st, WORD id, WORD* given) {
    // The sum is taken in 32 bits so that the overflow shows. With a highest target id of 40 the
    // offset is 41: source id 3 becomes 44, while 65,500 would become 65,541 and is refused.
    const DWORD moved = DWORD(id) + st.offset;
    if (moved > 0xFFFF) return false;
    *given = static_cast<WORD>(moved);
    return true;
}

// A definition record as the 92-byte form CompareParagraphs reads.
void AsDefinition(const BYTE* data, DWORD length, _CDPABDEFEXT* out) {
    std::memset(out, 0, sizeof *out);
    // A shorter record leaves zeros in the rest of the form and a longer one is cut, so
    // definitions of different stored sizes can be read in one layout.
    std::memcpy(out, data, length < sizeof *out ? length : sizeof *out);
    out->Pab.Header.Length = static_cast<WORD>(length < 0xFFFF ? length : 0xFFFF);
}

// Number of the source record being handled, from 1.
WORD SourceNumber(const append_state& st) {
    // The count of a listed node wins, then the reader's number. The context's own counter is the
    // last resort, as it counts the records handled, which differs from the position in the source
    // when the walk starts in the middle.
    if (st.node) return st.node->count;
    return st.reader ? st.reader->number() : st.context->record_number;
}

// The id of a target definition equal to the record, or 0.
WORD EqualTargetDefinition(append_state& st, const BYTE* data, DWORD length) {
    // Searches the target's pending list from its start and returns the first match of the same
    // length. Without a pending list nothing matches, and the caller then gives the definition a
    // new id above the target's. As 0 stands for no match, a definition with id 0 is not reused.
    if (length < sizeof(CDPABDEFINITION)) return 0;
    _internal_RTITEM* internal = st.target ? st.target->internal : nullptr;
    body_context* list = internal ? internal->pending : nullptr;
    if (!list) return 0;
    _CDPABDEFEXT mine;
    AsDefinition(data, length, &mine);
    for (record_storage* node = list->records; node; node = node->next) {
        if (node->signature != SIG_CD_PABDEFINITION || node->length != length) continue;
        _CDPABDEFEXT theirs;
        AsDefinition(node->data, node->length, &theirs);
        if (CompareParagraphs(st.context->session, &mine, &theirs, 1)) return theirs.Pab.PABID;
    }
    return 0;
}

// The source definition of the id, searched backwards from the node.
const record_storage* SourceDefinition(const record_storage* node, WORD id) {
    // The nearest definition before the node wins, since that is the one in force there. A null
    // node, as with a source read by the reader, gives null.
    for (const record_storage* n = node ? node->prev : nullptr; n; n = n->prev)
        if (n->signature == SIG_CD_PABDEFINITION && n->length >= sizeof(CDPABDEFINITION) &&
            WordAt(n->data + offsetof(CDPABDEFINITION, PABID)) == id)
            return n;
    return nullptr;
}

// Clamped whole number of a property: 0 to 65,535, no overflow.
WORD PropertyWord(const char* properties, const char* key, WORD fallback) {
    // The fallback serves a missing key. A key whose value does not start with a number gives 0,
    // as does a negative one: "12px" gives 12, "-5" gives 0 and "wide" gives 0.
    char value[PROPERTY_BUFFER_SIZE];
    if (!properties || !ExtractPropertySized(properties, key, value, sizeof value)) return fallback;
    const char* p = value;
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    unsigned long number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<unsigned long>(*p - '0');
        // Clamping after each digit keeps the next multiplication small: "700000" reaches 70,000
        // at its fifth digit, becomes 65,535, and is clamped there again after the sixth.
        if (number > 0xFFFF) number = 0xFFFF;
    }
    return negative ? 0 : static_cast<WORD>(number);
}

// Step of the image resource: size and wrapping from the operation's text.
void AdjustImageRecord(const append_state& st, BYTE* data, WORD signature, DWORD length) {
    // Writes into data, so MayChange has to report both record kinds for this action; otherwise
    // the source list would be altered. A missing width or height key keeps the record's own size.
    const _internal_SESS* internal = st.context->session->internal;
    const char* properties = internal ? internal->operation_properties : nullptr;
    if (signature == SIG_CD_IMAGEHEADER && length >= sizeof(CDIMAGEHEADER)) {
        CDIMAGEHEADER header;
        std::memcpy(&header, data, sizeof header);
        header.Width = PropertyWord(properties, "ImageWidth=", header.Width);
        header.Height = PropertyWord(properties, "ImageHeight=", header.Height);
        std::memcpy(data, &header, sizeof header);
    } else if (signature == SIG_CD_GRAPHIC && length >= sizeof(CDGRAPHIC)) {
        CDGRAPHIC graphic;
        std::memcpy(&graphic, data, sizeof graphic);
        graphic.Version = kGraphicVersion;
        char wrap[PROPERTY_BUFFER_SIZE];
        // The first four letters decide, in either case. The flag is added but not cleared: a
        // graphic that already wraps text stays so, whatever the property says.
        if (properties && ExtractPropertySized(properties, "WrapText=", wrap, sizeof wrap) &&
            strncasecmp(wrap, "WRAP", 4) == 0)
            graphic.Flags |= kGraphicWrapText;
        std::memcpy(data, &graphic, sizeof graphic);
    }
}

const char* ColumnString(const append_state& st) {
    // Guards the array, as the column comes from a stored cell. Callers treat null as a column
    // without values: the cell keeps its colour and alignment and gets an empty text.
    if (st.column >= TABLE_COLUMNS_MAX) return nullptr;
    return st.context->session->internal->table_columns.properties[st.column];
}

// A text property of the column string; empty when missing.
std::string ColumnValue(const char* properties, const char* key, bool* present) {
    // One buffer serves all calls, so the value is returned as a string of its own. EmitCellValue
    // can then hold several properties at once.
    static char value[PROPERTY_BUFFER_SIZE];
    *present = ExtractPropertySized(properties, key, value, sizeof value) != 0;
    return *present ? std::string(value) : std::string();
}

// The cell's ID/NAME record from the CellHTML keys.
STATUS EmitCellHtml(append_state& st, const char* properties) {
    // The order of the keys is the order of the lengths and of the texts in the record.
    static const char* const kKeys[6] = {"CellHTMLID=",    "CellHTMLClass=", "CellHTMLStyle=",
                                         "CellHTMLTitle=", "CellHTMLOther=", "CellHTMLName="};
    std::string texts[6];
    DWORD total = kCellHtmlFixed;
    for (int i = 0; i < 6; ++i) {
        bool present = false;
        texts[i] = ColumnValue(properties, kKeys[i], &present);
        if (texts[i].size() > 0xFFFF) texts[i].resize(0xFFFF);
        total += static_cast<DWORD>(texts[i].size());
    }
    // The record is padded to an even size. With an ID of "a1", a name of "cell" and the rest
    // empty, the total is 26 + 2 + 4 = 32 and needs no padding. The lengths 2, 0, 0, 0, 0, 4 go to
    // offsets 4 to 14, "a1" to 26 and "cell" to 28. With a name one letter longer the total of 33
    // becomes 34, and the last byte stays 0.
    const DWORD padded = total + (total & 1);
    // The header holds the length in 16 bits, so a longer set of texts is refused rather than
    // written with a wrapped length.
    if (padded > 0xFFFF) return STATUS_BAD_ARGUMENT;
    std::vector<BYTE> record(padded, 0);
    PutWord(record.data(), SIG_CD_TABLECELL_IDNAME);
    PutWord(record.data() + 2, static_cast<WORD>(padded));
    DWORD at = kCellHtmlFixed;
    for (int i = 0; i < 6; ++i) {
        PutWord(record.data() + 4 + 2 * i, static_cast<WORD>(texts[i].size()));
        std::memcpy(record.data() + at, texts[i].data(), texts[i].size());
        at += static_cast<DWORD>(texts[i].size());
    }
    return Emit(st, record.data(), SIG_CD_TABLECELL_IDNAME, padded);
}

STATUS EmitTabLabel(append_state& st, const std::string& text, WORD kind) {
    BYTE record[sizeof(CDTABLELABEL)] = {};
    static_assert(sizeof(CDTABLELABEL) >= kTabLabelKindOffset + 2, "tab label holds its kind word");
    PutWord(record, SIG_CD_TABLELABEL);
    PutWord(record + 2, static_cast<WORD>(sizeof record));
    // At most 127 bytes are copied from offset 4, which ends at 130. Byte 131 keeps its zero from
    // the initialisation, so the longest text is still terminated and stays clear of the kind word
    // at 138.
    std::memcpy(record + kTabLabelTextOffset, text.data(), text.size() < kTabLabelTextMax ? text.size()
                                                                                           : kTabLabelTextMax);
    PutWord(record + kTabLabelKindOffset, kind);
    return Emit(st, record, SIG_CD_TABLELABEL, sizeof record);
}

// The first TEXT of an AppendRow cell: the column's value in its place.
STATUS EmitCellValue(append_state& st, const BYTE* data, DWORD length) {
    // The source text is dropped but its font is kept, so the new value looks like the text it
    // replaces. Clearing first gives defined values when the record is shorter than CDTEXT.
    CDTEXT font;
    std::memset(&font, 0, sizeof font);
    std::memcpy(&font, data, length < sizeof font ? length : sizeof font);
    const char* properties = ColumnString(st);
    // A column without a string still gets a text record, an empty one, so the cell keeps its
    // font.
    if (!properties) return GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &st.context->sink);

    bool hasText = false;
    std::string text = ColumnValue(properties, "Text=", &hasText);
    // A string without the Text key is itself the cell's value, as in "Total". The font key is
    // then not looked at.
    if (!hasText) text = properties;
    STATUS status = NOERROR;
    DWORD rgb = 0;
    if (hasText) {
        bool hasFont = false;
        std::string fontText = ColumnValue(properties, "TextFont=", &hasFont);
        if (hasFont) {
            chunk_process_state* context = st.context;
            // The font string is parsed into the context's arrays and entry 0 is laid over the
            // source font. A colour comes back in rgb, apart from the font id, and needs a record
            // of its own.
            status = ParseFontString(fontText.c_str(), nullptr, st.target, context->parsed_font,
                                     context->parsed_font_flags);
            if (status == NOERROR)
                status = ApplyFontOverride(&font.FontID, &rgb, nullptr, &context->parsed_font[0],
                                           context->parsed_font_flags[0]);
            if (status != NOERROR) return status;
        }
    }
    // A coloured text is written as BEGIN, colour, TEXT, END, with BEGIN and END both naming TEXT
    // as the record they enclose. The END below depends on the same rgb test, so the two stay
    // paired.
    if (rgb) {
        CDBEGINRECORD begin = {};
        begin.Header.Signature = static_cast<BYTE>(SIG_CD_BEGIN);
        begin.Header.Length = sizeof begin;
        begin.Signature = SIG_CD_TEXT;
        status = Emit(st, &begin, SIG_CD_BEGIN, sizeof begin);
        if (status == NOERROR) status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), rgb, 0,
                                                             &st.context->sink);
    }
    if (status == NOERROR)
        status = GenerateCDText(reinterpret_cast<const BYTE*>(text.data()), static_cast<LONG>(text.size()), &font,
                                &st.context->sink);
    if (status == NOERROR && rgb) {
        CDBEGINRECORD end = {};
        end.Header.Signature = static_cast<BYTE>(SIG_CD_END);
        end.Header.Length = sizeof end;
        end.Signature = SIG_CD_TEXT;
        status = Emit(st, &end, SIG_CD_END, sizeof end);
    }
    if (status != NOERROR) return status;

    // Row height and labels belong to the row rather than to a cell, so they are taken from the
    // first column's string and written once, after that cell's text.
    if (st.column == 0) {
        bool present = false;
        std::string height = ColumnValue(properties, "RowHeight=", &present);
        if (present) {
            // The signature's low byte and the length 4 fill the first two bytes; the height
            // follows as a word at offset 2.
            BYTE record[4] = {static_cast<BYTE>(SIG_ROW_HEIGHT), 4, 0, 0};
            PutWord(record + 2, InchesToTwipsWord(std::atof(height.c_str())));
            status = Emit(st, record, SIG_ROW_HEIGHT, sizeof record);
        }
        std::string label = ColumnValue(properties, "TabLabel=", &present);
        if (status == NOERROR && present) status = EmitTabLabel(st, label, kTabLabelKind);
        std::string row = ColumnValue(properties, "RowName=", &present);
        if (status == NOERROR && present) status = EmitTabLabel(st, row, kRowNameKind);
    }
    bool present = false;
    std::string image = ColumnValue(properties, "BackgroundImage=", &present);
    if (status == NOERROR && present)
        status = GenerateResource(RESOURCE_KIND_BACKGROUND, RESOURCE_CLASS_IMAGE, image.c_str(), properties, 1,
                                  st.context, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string colour = ColumnValue(properties, "CellColor=", &present);
    if (status == NOERROR && present) {
        WORD index = 0;
        DWORD value = 0;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 127 would be where char is signed.
        for (char& c : colour) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ParseColorString(colour.c_str(), &index, &value);
        // The same key serves twice. PrepareCell has already put the colour's index into the cell
        // record; here its value goes into a separate colour record, unless that value is 0.
        if (value) status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_CELLCOLOR), value, 0, &st.context->sink);
    }
    // One key that starts with CellHTML is enough for the record. The texts of the missing keys
    // are then written with length 0.
    if (status == NOERROR && std::strstr(properties, "CellHTML")) status = EmitCellHtml(st, properties);
    return status;
}

// The cell of an AppendRow: spans stop it; with cell values its column's
// colour and alignment. 257 (extended error 20017) for a spanned cell.
STATUS PrepareCell(append_state& st, BYTE* data, DWORD length) {
    if (length < sizeof(CDTABLECELL)) return STATUS_BAD_ARGUMENT;
    CDTABLECELL cell;
    std::memcpy(&cell, data, sizeof cell);
    // A covered cell or one that spans rows shares its content with another row, so a copy of this
    // row alone would not stand by itself. The test runs before any change to the cell. Spans over
    // columns are not tested.
    if ((cell.Flags & kCellCoveredVertically) || cell.RowSpan > 1) {
        st.context->sink.extended_error = EXTENDED_SPANNED_ROW;
        if (st.context->chunk) st.context->chunk->extended_error = EXTENDED_SPANNED_ROW;
        return STATUS_INTERRUPTED;
    }
    if (!st.cell_values) return NOERROR;
    // Each prepared cell arms the three flags again. AppendChunk_OneCDRecord clears each one at
    // the first record of its kind, so a cell gets one reference, one text and one paragraph
    // however many the source has.
    st.first_pabref_pending = st.first_text_pending = st.first_paragraph_pending = true;
    st.column = cell.Column;
    const char* properties = ColumnString(st);
    if (!properties) return NOERROR;
    bool present = false;
    std::string colour = ColumnValue(properties, "CellColor=", &present);
    if (present) {
        for (char& c : colour) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        WORD index = 0;
        DWORD value = 0;
        ParseColorString(colour.c_str(), &index, &value);
        // The flag marks the colour as set even when the index is 0.
        cell.BackgroundColor = index;
        cell.Flags |= kCellColourSet;
    }
    // The words are compared by their first six letters, in either case. Other values leave the
    // flags as the source cell has them.
    const char* align = std::strstr(properties, "VertAlign=");
    if (align) {
        align += sizeof "VertAlign=" - 1;
        if (strncasecmp(align, "Center", 6) == 0) cell.Flags |= kCellCentre;
        else if (strncasecmp(align, "Bottom", 6) == 0) cell.Flags |= kCellBottom;
    }
    std::memcpy(data, &cell, sizeof cell);
    return NOERROR;
}

// PAB ids of one record (the copy in data). May emit a definition before it.
STATUS RemapPabIds(append_state& st, BYTE* data, WORD signature, DWORD length) {
    chunk_process_state* context = st.context;
    WORD to = 0;
    // The length test comes before the read, so a short record passes unchanged. An id without a
    // pair also stays as it is.
    auto lookUpAt = [&](DWORD offset) {
        if (length >= offset + 2 && LookUp(st, WordAt(data + offset), &to)) PutWord(data + offset, to);
    };
    switch (signature) {
    case SIG_PAB_FORMULA_REF:
        lookUpAt(2);
        lookUpAt(4);
        return NOERROR;
    case SIG_PAB_HIDE:
        lookUpAt(4);
        return NOERROR;
    case SIG_PAB_SEGMENT:
        lookUpAt(8);
        return NOERROR;
    case SIG_CD_PABDEFINITION: {
        if (length < sizeof(CDPABDEFINITION)) return NOERROR;
        const WORD id = WordAt(data + offsetof(CDPABDEFINITION, PABID));
        // An equal definition in the target lends its id; otherwise the id moves up by the offset.
        // The pair is stored in both cases, so later references in the source follow. For example,
        // with offset 41 and no equal, source id 3 is paired with 44.
        const WORD equal = EqualTargetDefinition(st, data, length);
        WORD given = equal;
        if (!equal && !OffsetId(st, id, &given)) return STATUS_STRUCTURE_ERROR;
        if (!StorePair(st, id, given)) return STATUS_OUT_OF_MEMORY;
        PutWord(data + offsetof(CDPABDEFINITION, PABID), given);
        return NOERROR;
    }
    case SIG_CD_PABREFERENCE: {
        if (length < sizeof(CDPABREFERENCE)) return NOERROR;
        const WORD id = WordAt(data + offsetof(CDPABREFERENCE, PABID));
        // A miss happens when a copied range starts after the definition: with records 50 to 60
        // copied, the definition may be record 12. SourceDefinition then looks back from the node.
        const bool hit = LookUp(st, id, &to);
        // A source read record by record is walked whole from its first
        // record: every definition before the reference is paired already.
        const record_storage* definition = hit ? nullptr : SourceDefinition(st.node, id);
        STATUS status = NOERROR;
        WORD given = hit ? to : id;
        if (definition) {
            // The found definition is copied first, because it gets a new id and the source list
            // must keep the old one.
            std::vector<BYTE> copy(definition->data, definition->data + definition->length);
            const WORD equal = EqualTargetDefinition(st, copy.data(), definition->length);
            // The definition itself comes along under the new id, and so
            // does the reference: both name the copied format.
            given = equal;
            if (!equal && !OffsetId(st, id, &given)) return STATUS_STRUCTURE_ERROR;
            if (!StorePair(st, id, given)) return STATUS_OUT_OF_MEMORY;
            // With an equal definition in the target the reference just takes its id. Otherwise
            // the definition has to be emitted now, ahead of the reference that names it.
            if (!equal) {
                PutWord(copy.data() + offsetof(CDPABDEFINITION, PABID), given);
                status = Emit(st, copy.data(), SIG_CD_PABDEFINITION, definition->length);
            }
        }
        // A source that opens with a reference and has no definition for it would name a format
        // nobody wrote. The sink's current definition is emitted under that id instead;
        // AppendChunk has set it to the defaults or to the paragraph in force at the insertion
        // point.
        if (status == NOERROR && (st.node || st.reader) && SourceNumber(st) == 1 && !definition) {
            _CDPABDEFEXT current = context->sink.current_pabdef;
            current.Pab.PABID = given;
            WORD currentLength = current.Pab.Header.Length;
            // A stored length outside the two known sizes falls back to the basic record, so the
            // emit does not read past the structure.
            if (currentLength < sizeof(CDPABDEFINITION) || currentLength > sizeof current)
                currentLength = sizeof(CDPABDEFINITION);
            status = Emit(st, &current, SIG_CD_PABDEFINITION, currentLength);
        }
        PutWord(data + offsetof(CDPABREFERENCE, PABID), given);
        return status;
    }
    default:
        return NOERROR;
    }
}

// Face numbers of a copied TEXT record after a font merge.
void RemapFace(const face_remap& remap, BYTE* data, DWORD length) {
    if (length < sizeof(CDTEXT) || !remap.count) return;
    BYTE& face = data[offsetof(CDTEXT, FontID)];
    // Standard faces have the same number in every font table and are left alone. The others are
    // looked up in the pairs that the merge of the font tables left in the session.
    if (face <= STANDARD_FACE_LAST) return;
    const WORD count = remap.count < FACE_REMAP_SIZE ? remap.count : FACE_REMAP_SIZE;
    for (WORD i = 0; i < count; ++i)
        if (remap.from[i] == face) {
            // A target above 199 would run into the session's own faces, so the source's number is
            // kept.
            if (remap.to[i] <= kHighestTargetFace) face = remap.to[i];
            return;
        }
}

// The field's name record after the source record being handled, unless
// its paragraph or text comes first.
bool FieldNameAhead(const append_state& st, record_view* name) {
    // Both ways stop at the first paragraph or text, because a name after it belongs to something
    // else. On success the view points into the source's own memory, and CollectField copies it at
    // once.
    if (st.reader) {
        static const WORD kStops[] = {SIG_CD_PARAGRAPH, SIG_CD_TEXT};
        return st.reader->FindAhead(SIG_CD_IDNAME, kStops, 2, name) == NOERROR;
    }
    for (const record_storage* n = st.node ? st.node->next : nullptr; n; n = n->next) {
        if (n->signature == SIG_CD_IDNAME) {
            *name = record_view{n->data, n->signature, n->length};
            return true;
        }
        if (n->signature == SIG_CD_PARAGRAPH || n->signature == SIG_CD_TEXT) return false;
    }
    return false;
}

// Form fields: the records go into the chunk's field buffers and the field
// is written once its FIELD record has come.
STATUS CollectField(append_state& st, const BYTE* data, WORD signature, DWORD length) {
    TarvoRTChunk* chunk = st.context->chunk;
    if (!chunk || !chunk->internal) return STATUS_BAD_ARGUMENT;
    _internal_RTCHUNK* internal = chunk->internal;
    // The buffers last over several calls: the first record of a field makes them, and its FIELD
    // record uses and frees them. The flag lets AppendChunk free them when the walk ends in
    // between.
    if (!st.field_buffers) {
        AllocateChunkFieldBuffers(internal);
        st.field_buffers = true;
    }
    for (BYTE* buffer : internal->field_buffers)
        if (!buffer) return STATUS_OUT_OF_MEMORY;
    // The slot is cleared first, so a short record leaves no bytes of an earlier one. A record
    // longer than the buffer is cut to its size.
    auto keep = [&](int slot, const BYTE* record, DWORD size) {
        std::memset(internal->field_buffers[slot], 0, CHUNK_FIELD_BUFFER_SIZE);
        std::memcpy(internal->field_buffers[slot], record, size < CHUNK_FIELD_BUFFER_SIZE ? size
                                                                                          : CHUNK_FIELD_BUFFER_SIZE);
    };
    switch (signature) {
    case SIG_FIELD_SECOND: keep(1, data, length); return NOERROR;
    case SIG_FIELD_THIRD: keep(2, data, length); return NOERROR;
    case SIG_FIELD_CONTROL: keep(3, data, length); return NOERROR;
    default: break;
    }
    // FIELD completes the set: slots 1 to 3 hold the records that came before it, slot 0 takes
    // FIELD itself and slot 4 the name found further on. A record of the first three kinds that
    // came after FIELD would start a new set.
    keep(0, data, length);
    record_view name;
    if (FieldNameAhead(st, &name)) keep(4, name.data, name.length);
    // The field adds to the note's field list and items: kept for a failure.
    STATUS status = st.undo ? st.undo->SaveBeforeFields() : NOERROR;
    if (status == NOERROR) status = GenerateField(nullptr, nullptr, 0, "Copy", st.context);
    // Freed on success and on failure alike, so the next field starts with fresh buffers.
    FreeChunkFieldBuffers(internal);
    st.field_buffers = false;
    return status;
}

// The sink's table level while a cell of it is open, else -1.
LONG OpenCellLevel(const record_sink_state& sink) {
    // The range test comes first because the level indexes the sink's arrays. Level 0 means
    // outside any table, and a table still waiting for its first cell has no cell to place a
    // paragraph in.
    const LONG level = sink.table_level;
    if (level <= 0 || level > SINK_MAX_TABLE_LEVEL || !sink.in_table[level] || sink.awaiting_first_cell[level])
        return -1;
    return level;
}

// A reference of a copied row in a cell whose definition has not come: the
// column's definition goes first and the reference names it, as the sink
// does for the cells it writes. Otherwise, with cell values, the reference
// is followed by an empty text in the item's default font. 1: handled.
STATUS RowReference(append_state& st, BYTE* data, DWORD length, bool* handled) {
    *handled = false;
    record_sink_state& sink = st.context->sink;
    const LONG level = OpenCellLevel(sink);
    if (level >= 0 && sink.cell_pabdef_pending[level]) {
        const WORD column = sink.cell_column[level];
        if (column < SINK_LEVEL_COLUMNS) {
            const _CDPABDEFEXT& saved = sink.column_pabdef[level][column];
            // A column without a saved definition, or with id 0, skips this part; the reference is
            // then emitted by itself.
            if (saved.Pab.Header.Signature == SIG_CD_PABDEFINITION && saved.Pab.PABID) {
                WORD savedLength = saved.Pab.Header.Length;
                if (savedLength < sizeof(CDPABDEFINITION) || savedLength > sizeof saved)
                    savedLength = sizeof(CDPABDEFINITION);
                _CDPABDEFEXT copy = saved;
                STATUS status = Emit(st, &copy, SIG_CD_PABDEFINITION, savedLength);
                if (status != NOERROR) return status;
                // Set after the definition is out and before the reference goes to the sink, so
                // the sink holds the column's id when the reference reaches it.
                sink.pending_pab_id = saved.Pab.PABID;
            }
        }
        *handled = true;
        return Emit(st, data, SIG_CD_PABREFERENCE, length);
    }
    // With handled still false the caller goes on with the record itself.
    if (!st.cell_values) return NOERROR;
    *handled = true;
    STATUS status = Emit(st, data, SIG_CD_PABREFERENCE, length);
    if (status != NOERROR) return status;
    const CDTEXT font = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    return GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &sink);
}

// A definition copied into an open cell takes the cell's margins (a list
// paragraph 480 twips further in), so that it sits inside the cell.
void PlaceInCell(const record_sink_state& sink, BYTE* data, DWORD length) {
    const LONG level = OpenCellLevel(sink);
    if (level < 0 || length < sizeof(CDPABDEFINITION)) return;
    CDPABDEFINITION pab;
    std::memcpy(&pab, data, sizeof pab);
    // With an inset of 100 and a left margin of 1,440 the paragraph starts at 1,540, or at 2,020
    // when it is a list. A right margin of 4,000 becomes 3,900. A covered cell keeps the right
    // margin of the source definition.
    const WORD base = static_cast<WORD>(sink.table_inset[level] + sink.cell_left_margin[level]);
    const WORD indent = (pab.Flags & (kListBullet | kListNumbered)) ? kListIndent : 0;
    pab.LeftMargin = static_cast<WORD>(base + indent);
    pab.FirstLineLeftMargin = static_cast<WORD>(base + indent);
    if (!sink.cell_covered[level])
        pab.RightMargin = static_cast<WORD>(sink.cell_right_margin[level] - sink.table_inset[level]);
    std::memcpy(data, &pab, sizeof pab);
}

bool IsPabRecord(WORD s) {
    return s == SIG_PAB_FORMULA_REF || s == SIG_PAB_HIDE || s == SIG_PAB_SEGMENT || s == SIG_CD_PABREFERENCE ||
           s == SIG_CD_PABDEFINITION;
}

// True when a step below may change the record in place.
bool MayChange(const append_state& st, const BYTE* source, WORD signature, DWORD length) {
    // This has to cover every later step that writes into data. A record reported here as
    // unchanged is passed on by its source pointer, so a write to it would alter the source list.
    // A new step that edits records needs its own case.
    if (st.offset && IsPabRecord(signature)) return true;
    if (st.context->action == APPEND_ACTION_IMAGE_RESOURCE &&
        (signature == SIG_CD_IMAGEHEADER || signature == SIG_CD_GRAPHIC))
        return true;
    if (st.append_row && IsCell(signature)) return true;
    if (!st.copying || st.cell_values) return false;
    if (signature == SIG_CD_PABDEFINITION) return true;
    // RemapFace has nothing to do without a merge result or for a standard face, so plain texts
    // are spared the copy.
    return signature == SIG_CD_TEXT && length >= sizeof(CDTEXT) && st.context->session->internal->font_remap.count &&
           source[offsetof(CDTEXT, FontID)] > STANDARD_FACE_LAST;
}

// One source record; 546 ends the walk.
STATUS AppendChunk_OneCDRecord(append_state& st, const BYTE* source, WORD signature, DWORD length) {
    chunk_process_state* context = st.context;
    // Counts skipped records too, as the range test below comes after it.
    ++context->record_number;
    const WORD number = SourceNumber(st);
    // A first number of 0 means the whole source. With 5 and 8, records 1 to 4 are passed over and
    // record 9 ends the walk, which the caller treats as a normal end.
    if (context->record_range[0]) {
        if (number < context->record_range[0]) return NOERROR;
        if (number > context->record_range[1]) return STATUS_NOT_FOUND;
    }
    // The source's definitions are not repeated for a new row; RowReference supplies the column's
    // definition from the sink where a cell still needs one.
    if (st.append_row && signature == SIG_CD_PABDEFINITION) return NOERROR;

    // Every change is made on a copy: the source list stays as it was.
    // A record that may change is changed on a copy: the source list stays
    // as it was. The others go to the sink as they stand.
    BYTE* data = const_cast<BYTE*>(source);
    if (MayChange(st, source, signature, length)) {
        std::vector<BYTE>& copy = st.copy;
        try {
            copy.assign(source, source + length);
        } catch (const std::bad_alloc&) {
            return STATUS_OUT_OF_MEMORY;
        }
        data = copy.data();
    }
    STATUS status = NOERROR;

    if (st.offset) {
        // Runs before the record is emitted, since it may first emit a definition that the record
        // refers to.
        status = RemapPabIds(st, data, signature, length);
        if (status != NOERROR) return status;
    }
    if (context->action == APPEND_ACTION_IMAGE_RESOURCE) AdjustImageRecord(st, data, signature, length);

    if (st.append_row && IsCell(signature)) {
        status = PrepareCell(st, data, length);
        if (status != NOERROR) return status;
    }
    // For a row built from cell values, what survives is the cell, its first paragraph, its first
    // reference and its first text, the latter replaced by the column's value. Nested tables are
    // dropped whole, and so are the remaining records.
    if (st.cell_values) {
        if (IsTableBegin(signature)) {
            ++st.nested_depth;
            return NOERROR;
        }
        if (IsTableEnd(signature)) {
            if (st.nested_depth) --st.nested_depth;
            return NOERROR;
        }
        if (st.nested_depth) return NOERROR;
        if (IsCell(signature)) return Emit(st, data, signature, length);
        if (signature == SIG_CD_PARAGRAPH && st.first_paragraph_pending) {
            st.first_paragraph_pending = false;
            return Emit(st, data, signature, length);
        }
        if (signature == SIG_CD_PABREFERENCE && st.first_pabref_pending) {
            st.first_pabref_pending = false;
            bool handled = false;
            status = RowReference(st, data, length, &handled);
            return handled || status != NOERROR ? status : Emit(st, data, signature, length);
        }
        if (signature == SIG_CD_TEXT && st.first_text_pending) {
            st.first_text_pending = false;
            return EmitCellValue(st, data, length);
        }
        return NOERROR;
    }
    // The chunk's own rows (AppendRow, SortByRow).
    if ((!st.copying || st.append_row) && signature == SIG_CD_PABREFERENCE && length >= sizeof(CDPABREFERENCE)) {
        bool handled = false;
        status = RowReference(st, data, length, &handled);
        if (handled || status != NOERROR) return status;
    }
    // Sorted rows end here: they stay in their own item, so fonts, links, fields and objects need
    // no work.
    if (!st.copying) return Emit(st, data, signature, length);
    if (signature == SIG_CD_PABDEFINITION) PlaceInCell(context->sink, data, length);

    const face_remap& remap = context->session->internal->font_remap;
    // A data pointer that differs from source shows that MayChange asked for a copy, so the face
    // may be changed.
    if (signature == SIG_CD_TEXT && data != source) RemapFace(remap, data, length);

    // Remembers what the latest BEGIN encloses. The test for name records further down depends on
    // it.
    if (signature == SIG_CD_BEGIN && length >= sizeof(CDBEGINRECORD))
        context->begin_stack[0] = WordAt(data + offsetof(CDBEGINRECORD, Signature));

    if (IsLinkByIndex(data, signature, length)) {
        std::vector<BYTE> inlined;
        WORD extended = 0;
        status = InlineLinkByIndex(context->session, st.source_note, st.form_links_only, data, signature, length,
                                   &inlined, &extended);
        // Passed on before the status is looked at, so the extended error survives a failure.
        if (extended) context->sink.extended_error = extended;
        if (status == STATUS_NOT_FOUND) return NOERROR;  // broken: dropped
        if (status != NOERROR) return status;
        // A link by index turns into the inline record kind. Other records that carry such a link
        // keep their signature and just get the new content.
        const WORD written = signature == SIG_LINK_BY_INDEX ? WORD(SIG_LINK_INLINE) : signature;
        return Emit(st, inlined.data(), written, static_cast<DWORD>(inlined.size()));
    }
    if (IsFieldRecord(signature)) {
        // The control record is both emitted and kept for the field. The other field records are
        // just collected, and GenerateField writes the field from them.
        if (signature == SIG_FIELD_CONTROL) {
            status = Emit(st, data, signature, length);
            if (status != NOERROR) return status;
        }
        return CollectField(st, data, signature, length);
    }
    // The name of a field was already taken by CollectField when it looked ahead, so a copy of
    // this record would give the field its name twice.
    if (signature == SIG_CD_IDNAME &&
        (context->begin_stack[0] == SIG_FIELD_CONTROL || context->begin_stack[0] == SIG_CD_FIELD))
        return NOERROR;
    // The object is carried to the target note before its record is emitted, so a failure here
    // leaves no record that points to a missing object.
    if (signature == SIG_OLE_OBJECT) status = CarryOleObject(data, signature, length, st.source_note, &st.carried);
    else status = CarryFileAttachment(data, signature, length, st.source_note, &st.carried);
    if (status != NOERROR) return status;
    return Emit(st, data, signature, length);
}

// The pattern by which the design note is looked up. Null tells AppendChunk that the action has no
// design note, so a new design action needs a case here.
const char* DesignPattern(WORD action) {
    switch (action) {
    case APPEND_ACTION_SUBFORM_BODY: return "+U";
    case APPEND_ACTION_FORM_BODY: return "-UW";
    case APPEND_ACTION_PAGE_BODY: return "+W";
    case APPEND_ACTION_IMAGE_RESOURCE: return "+i";
    default: return nullptr;
    }
}

void ResetCurrentDefinition(chunk_process_state* context) { SetDefaultDefinition(&context->sink.current_pabdef); }

// Where the walk of the chunk's own rows begins: at the range's first
// record, found from the node the caller knows or from the walk's current
// record (both in the list being walked), never by a walk from the item's
// first record for every row.
record_storage* RangeStart(const chunk_process_state* context, body_context* list, bool walkedList) {
    record_storage* first = GetNextCDRecord(list, nullptr);
    const WORD wanted = context->record_range[0];
    // The nodes kept in the context belong to the walked list. For another list they would lead
    // into the wrong records, so the search starts at its first record.
    if (!wanted || !walkedList) return first;
    // The kept first node is used if its number fits. Otherwise the search goes from the current
    // record in either direction: from record 118 to a wanted 120 takes two steps forward. If the
    // number is not in the list, the walk starts at the first record and the range test does the
    // filtering.
    record_storage* node = context->range_first_node && context->range_first_node->count == wanted
                               ? context->range_first_node
                               : context->current_record;
    if (!node) return first;
    while (node && node->count > wanted) node = node->prev;
    while (node && node->count < wanted) node = node->next;
    return node && node->count == wanted ? node : first;
}

}  // namespace

append_item_source* AppendItemSource() { return &g_item_source; }

// Runs in fixed phases: choose the source, save and merge the fonts, set id offset and range, open
// the source, walk it, then clean up. The argument highest is the highest paragraph id in use in
// the target; 0 leaves the source's ids alone. An action that appends nothing returns success
// before the chunk is checked.
STATUS AppendChunk(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    const WORD action = context->action;
    const char* pattern = DesignPattern(action);
    const bool ownRows = action == APPEND_ACTION_ROW || action == APPEND_ACTION_SORT_BY_ROW;
    if (!ownRows && !pattern && action != APPEND_ACTION_RT_CHUNK && action != APPEND_ACTION_RT_ITEM &&
        action != APPEND_ACTION_LINK_MATCHING)
        return NOERROR;
    if (!chunk || !chunk->item) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* session = context->session;
    face_remap& remap = session->internal->font_remap;
    TarvoRTItem* target = context->chunk && context->chunk->item ? context->chunk->item : chunk->item;

    append_state st;
    st.context = context;
    st.target = target;
    st.source_note = NULLHANDLE;
    st.source = nullptr;
    st.node = nullptr;
    st.reader = nullptr;
    st.undo = nullptr;
    st.offset = 0;
    // Three ways of working follow from this: SortByRow has neither copying nor cell_values,
    // AppendRow has copying with p3 set and cell_values with p3 at 0, and the other actions copy.
    st.copying = !ownRows || (action == APPEND_ACTION_ROW && context->p3 != 0);
    st.append_row = action == APPEND_ACTION_ROW;
    st.cell_values = st.append_row && context->p3 == 0;
    st.form_links_only = pattern && action != APPEND_ACTION_IMAGE_RESOURCE;
    st.first_pabref_pending = st.first_text_pending = st.first_paragraph_pending = st.cell_values;
    st.nested_depth = 0;
    st.column = 0;
    st.field_buffers = false;

    // The source.
    DBHANDLE sourceDb = NULLHANDLE;
    const char* sourceName = nullptr;
    TarvoRTItem* sourceItem = nullptr;
    NOTEHANDLE designNote = NULLHANDLE;
    STATUS status = NOERROR;
    if (ownRows) {
        sourceItem = chunk->item;
    } else if (action == APPEND_ACTION_RT_CHUNK) {
        // Leaving here needs no clean-up, because no note has been opened yet.
        if (!context->other_chunk || !context->other_chunk->item) return STATUS_BAD_ARGUMENT;
        sourceItem = context->other_chunk->item;
    } else if (pattern) {
        // The design note is looked up in the target's database by the name in text1. It stays
        // open during the walk, and each way out below closes it.
        status = OpenNoteInDB(session, target->db_handle, 0, context->text1, pattern, nullptr, &designNote, 0,
                              target->AutoDecrypt, &target->attachment_key);
        if (chunk) chunk->last_error = status;
        st.source_note = designNote;
        sourceDb = target->db_handle;
        sourceName = action == APPEND_ACTION_IMAGE_RESOURCE ? kImageData : kBody;
    } else {
        st.source_note = g_item_source.note;
        sourceDb = g_item_source.db;
        sourceName = action == APPEND_ACTION_LINK_MATCHING ? context->text1 : g_item_source.item_name;
        if (!st.source_note || !sourceName) status = STATUS_BAD_ARGUMENT;
    }
    if (sourceItem) {
        st.source_note = sourceItem->note_handle;
        sourceDb = sourceItem->db_handle;
        sourceName = sourceItem->item_name;
        if (!st.source_note || !sourceName) status = STATUS_BAD_ARGUMENT;
    }
    // Made before the first change to the target note. The fonts have to be saved before the
    // merge, or Restore would have no earlier state to return to. Own rows already use the item's
    // fonts and need neither step.
    append_undo undo(target->note_handle);
    st.undo = &undo;
    if (status == NOERROR && !ownRows) status = undo.SaveFonts();
    if (status == NOERROR && !ownRows) {
        status = target->MergeFontTables(st.source_note);
        if (status != NOERROR && chunk) chunk->last_error = status;
    }
    if (!ownRows) {
        // The extra 1 keeps source id 0 clear of the highest target id. The sum is made in 32
        // bits, so a highest id of 65,535 does not turn into 0, which would switch the remapping
        // off.
        st.offset = highest ? DWORD(highest) + 1 : 0;
        if (action == APPEND_ACTION_RT_CHUNK) {
            // The range set for the target chunk would filter the wrong records here. Another
            // chunk brings its own range from the session, a whole item or design body gets none,
            // and own rows keep the range their caller set.
            context->record_range[0] = session->internal->generation.first_record;
            context->record_range[1] = session->internal->generation.last_record;
        } else {
            context->record_range[0] = context->record_range[1] = 0;
        }
        // With the flag the copy continues the paragraph in force where it
        // goes: that definition, fetched from the target's records.
        const WORD inForce = context->sink.current_pabref.PABID;
        if (action == APPEND_ACTION_RT_CHUNK && context->p2 && inForce) {
            RetrievePABDEF(inForce, RETRIEVE_BACKWARD | RETRIEVE_FORWARD | RETRIEVE_FROM_CURRENT | RETRIEVE_FIRST_HIT,
                           context);
        }
        if (action == APPEND_ACTION_RT_CHUNK && context->p2 && inForce && context->retrieved_pab_id == inForce)
            context->sink.current_pabdef = context->retrieved_pabdef;
        else
            ResetCurrentDefinition(context);
    }
    if (status != NOERROR) {
        undo.Restore();
        if (designNote) NSFNoteClose(designNote);
        remap.count = 0;
        return status;
    }
    BeginCarrying(&st.carried, target->note_handle);

    // The same item as the target: its own pending records are walked.
    const bool sameItem = st.source_note == target->note_handle && sourceDb == target->db_handle &&
                          target->item_name && strcasecmp(sourceName, target->item_name) == 0;
    // Owned here and deleted after the walk. A list taken from the target's pending records
    // belongs to the item and stays.
    body_context* loaded = nullptr;
    // The rows of the walked item itself can be reached from the walk.
    const bool walkedList = ownRows && sameItem && target->internal->pending;
    // A whole other item is read record by record: no list is built for a
    // walk that goes once from its first record to its last.
    item_record_reader reader;
    if (!sameItem && !ownRows && action != APPEND_ACTION_RT_CHUNK) {
        status = reader.Open(st.source_note, sourceName);
        // A text item has no records for the reader, so it goes the way of a list below.
        if (status == NOERROR && !reader.text_item()) st.reader = &reader;
    }
    if (!st.reader && status == NOERROR) {
        if (sameItem) {
            if (!target->internal->pending)
                target->internal->pending = StoreItemsAndRecords(target, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
            st.source = target->internal->pending;
        } else {
            loaded = StoreItemsAndRecords(target, 0, 0, nullptr, 0, 0, st.source_note, sourceName);
            st.source = loaded;
        }
        // A missing item is no failure: the source is empty and nothing is appended. A partly
        // loaded one is refused, since the copy would lack records without any sign of it.
        if (!st.source)
            status = STATUS_OUT_OF_MEMORY;
        else if (st.source->status != NOERROR && st.source->status != ERR_ITEM_NOT_FOUND)
            status = st.source->status;
        else if (st.source->partial)
            status = STATUS_PARTIAL_ITEM;
    }

    context->previous_signature = 0;
    record_sink_state& sink = context->sink;
    // One source record; false ends the walk (status says why).
    auto walk = [&](record_storage* node, const BYTE* data, WORD signature, DWORD length) {
        // The level is kept here for actions that do not rewrite. It goes up before a table's
        // first record is handled and down after its last, so both are handled at the level of
        // their own table.
        if (!context->rewrites && IsTableBegin(signature) && sink.table_level <= 8) ++sink.table_level;
        st.node = node;
        context->current_record = node;
        status = AppendChunk_OneCDRecord(st, data, signature, length);
        // The end of the range arrives as this status and becomes a success.
        if (status == STATUS_NOT_FOUND) {
            status = NOERROR;
            return false;
        }
        if (status == 1540) status = NOERROR;
        if (status != NOERROR) return false;
        if (!context->rewrites && IsTableEnd(signature) && sink.table_level > 0) --sink.table_level;
        context->previous_signature = signature;
        return true;
    };
    record_storage* start = status == NOERROR && st.source ? RangeStart(context, st.source, walkedList) : nullptr;
    // The hint is good for one call; the next row has to bring its own.
    context->range_first_node = nullptr;
    if (st.reader && status == NOERROR) {
        record_view record;
        for (;;) {
            const STATUS read = st.reader->Next(&record);
            if (read != NOERROR) {
                // The reader reports its normal end with this status. Anything else is a real read
                // error and is kept.
                if (read != STATUS_NOT_FOUND) status = read;
                break;
            }
            if (!walk(nullptr, record.data, record.signature, record.length)) break;
        }
    } else {
        for (record_storage* node = start; node; node = GetNextCDRecord(st.source, node))
            if (!walk(node, node->data, node->signature, node->length)) break;
    }
    // The nodes of this list are gone after this call, so st.node is cleared right after it.
    if (loaded) DeleteBodyContext(session, loaded);
    st.node = nullptr;
    // Reached with buffers in place when the source ended, or the walk failed, before a FIELD
    // record completed the set.
    if (st.field_buffers) FreeChunkFieldBuffers(context->chunk->internal);

    // After an append into a section the paragraph in force is stated again, so that what follows
    // has a reference to start from. The definition goes before the reference that names it.
    if (status == NOERROR && chunk->target_type == kTargetSection) {
        if (context->pabdef_seen) {
            WORD length = sink.current_pabdef.Pab.Header.Length;
            if (length < sizeof(CDPABDEFINITION) || length > sizeof(_CDPABDEFEXT)) length = sizeof(CDPABDEFINITION);
            status = CopyCDUpdated(&sink.current_pabdef, SIG_CD_PABDEFINITION, length, &sink);
        }
        if (status == NOERROR)
            status = CopyCDUpdated(&sink.current_pabref, SIG_CD_PABREFERENCE, sizeof sink.current_pabref, &sink);
    }
    // Carried objects are let go first, then the saved items of the target note are put back.
    if (status != NOERROR) {
        DetachCarried(&st.carried);
        undo.Restore();
    }
    if (designNote) NSFNoteClose(designNote);
    // Cleared on success too, because the session outlives the call and a later copy must not use
    // the face pairs of this source.
    remap.count = 0;
    return status;
}

// AppendChunk also accepts image resources, link matching and the row actions, but those give
// false here.
bool HasBodyAppendStep(WORD action) {
    return action == APPEND_ACTION_RT_CHUNK || action == APPEND_ACTION_RT_ITEM ||
           action == APPEND_ACTION_SUBFORM_BODY || action == APPEND_ACTION_FORM_BODY ||
           action == APPEND_ACTION_PAGE_BODY;
}

WORD RunBodyAppendStep(chunk_process_state* context, bool atStart) {
    if (!context || !context->chunk) return STATUS_BAD_ARGUMENT;
    const bool before = context->chunk->insert_side == CHUNK_INSERT_BEFORE;
    // Meant to be called at both ends of the chunk, with one of the calls doing the work. With
    // insert_side set to before, the call with atStart true appends and the other returns success
    // at once.
    if (before != atStart) return NOERROR;
    // The append runs inside another walk and uses the same three context fields for its own. They
    // are put back so that the outer walk goes on where it stood; current_record could otherwise
    // point into a list that AppendChunk has already deleted.
    const WORD number = context->record_number;
    record_storage* current = context->current_record;
    const WORD previous = context->previous_signature;
    // For these actions p1 holds the target's highest paragraph id: with 40, the appended ids
    // start at 41.
    const STATUS status = AppendChunk(context->chunk, context, context->p1);
    context->record_number = number;
    context->current_record = current;
    context->previous_signature = previous;
    context->session->internal->font_remap.count = 0;
    MarkModified(context);
    return status;
}
