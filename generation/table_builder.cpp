/*
 * Writes a complete table into the record sink, driven by the session's column set and its
 * operation properties string. GenerateTable checks the size and right edge, borrows one pooled
 * work block and runs a writer that sends the opening paragraph, the optional definition and
 * pre-table records, the table begin, the cells row by row and the closing records. Column strings
 * are parsed into plans before the first cell, and the plans then serve every row. Row 0 also
 * creates one paragraph definition per column, which later rows refer to by id. Statuses gather in
 * one result.
 */
#include "generation/table_builder.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/builder_status.h"
#include "generation/colour_values.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_tab_label.h"
#include "generation/emit_text.h"
#include "generation/font_strings.h"
#include "generation/hex_ids.h"
#include "generation/link_data.h"
#include "generation/property_value.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"
#include "generation/resource_builders.h"
#include "generation/resource_internal.h"
#include "generation/table_properties.h"
#include "generation/twips.h"

// Nonzero gives each cell its width as a share of the total width and, when there are no
// properties, sets the fit flag on the table begin.
DWORD global_adjustable_table = 0;

namespace {

// Twips, 1440 to the inch: a table starts one inch in by default, three quarters of an inch when
// it fits the window.
constexpr WORD DEFAULT_LEFT_EDGE = 1440;
constexpr WORD FIT_TO_WINDOW_LEFT_EDGE = 1080;
constexpr WORD HORIZ_INTER_CELL_SPACE = 40;
constexpr WORD VERT_INTER_CELL_SPACE = 60;
constexpr WORD TABLE_FLAG_FIT = 0x0001;
constexpr WORD TABLE_FLAG_BASE = 0x0002;
constexpr WORD CELL_INSET = 40;
constexpr BYTE CELL_FLAG_COLOR = 0x01;
constexpr BYTE CELL_FLAG_DEFAULT = 0x02;
constexpr BYTE CELL_FLAG_VALIGN_CENTER = 0x20;
constexpr BYTE CELL_FLAG_VALIGN_BOTTOM = 0x80;
// Single lines all round in both forms: 0x55 is 1 in each 2-bit side, and 0x1111 below is 1 in
// each 4-bit side.
constexpr BYTE CELL_BORDER_DEFAULT = 0x55;
constexpr WORD CELL_V42_BORDER_DEFAULT = 0x1111;
constexpr WORD PRETABLE_BRACKET_VERSION = 1;
constexpr WORD TEXT_BRACKET_VERSION = 0;
constexpr WORD BORDER_STYLE_IMAGE = 10;
constexpr DWORD BORDER_IMAGE_FLAG_PATH = 0x0C;
constexpr WORD BORDER_IMAGE_KIND = 3;
constexpr WORD TABLE_LABEL_TAB = 2;
constexpr WORD TABLE_LABEL_ROW_NAME = 1;
constexpr DWORD TABLE_PABDEF_FLAGS_CLEARED = 0x1000 | 0x0400;
constexpr WORD TABLE_PABDEF_FLAGS2 = 0x494;
constexpr WORD CELL_PABDEF_FLAGS2 = 0x440;
constexpr WORD CELL_PABDEF_FLAGS_KEEP = 0xEBFF;
constexpr WORD CELL_PABDEF_FLAGS_SET = 0x86;
constexpr WORD PABDEF_RIGHT_PERCENT = 100;
constexpr FONTID TAB_FONT_DEFAULT = 0x0A000001;  // face 1, 10 points
constexpr WORD DATA_EXTENSION_TAB_FONT_SIZE = 14;
// Pre-table begin with room for a TableName= value of the longest a
// property read gives, and its padding.
constexpr DWORD PRETABLE_CAPACITY = sizeof(CDPRETABLEBEGIN) + PROPERTY_BUFFER_SIZE + 2;

bool Has(const char* properties, const char* key) {
    return properties && ExtractPropertySized(properties, key, nullptr, 0) != 0;
}
bool Contains(const char* properties, const char* word) { return properties && stristr(properties, word); }

using Value = PropertyValue;

// The fallback is for an absent key only. Text that atof cannot read gives 0 twips, not the
// fallback.
WORD Twips(const char* properties, const char* key, WORD fallback) {
    Value value(properties, key);
    return value.present ? InchesToTwipsWord(atof(value.text)) : fallback;
}

// BorderKey, IdNameKey and ExtensionKey choose which optional records Wrapper sends.
// BorderThickness is matched as a bare word, so longer keys that begin with it count too.
bool BorderKey(const char* p) {
    return Has(p, "BorderColor=") || Has(p, "BorderStyle=") || Has(p, "BorderEffects=") ||
           Contains(p, "BorderThickness");
}
bool IdNameKey(const char* p) { return Contains(p, "TableHTML") || Has(p, "TableName="); }
bool ExtensionKey(const char* p) { return Has(p, "TabIndent=") || Has(p, "TabFont=") || Has(p, "TabsEqual="); }

// A cell string with any of these is not taken as the cell's text.
bool HasColumnKey(const char* p) {
    static const char* const kKeys[] = {"Text=",     "CellColor=", "TextFont=",        "VertAlign=", "RowHeight=",
                                        "TabLabel=", "RowName=",   "BackgroundImage=", "Width="};
    for (const char* key : kKeys)
        if (Has(p, key)) return true;
    return Contains(p, "CellHTML");
}

// One side of CellBorder=: 0 none, 1 single, 2 double, -1 not a side.
int BorderSide(char c) {
    switch (c) {
        case '0': case 'N': case 'n': return 0;
        case '1': case 'S': case 's': return 1;
        case '2': case 'D': case 'd': return 2;
        default: return -1;
    }
}

// Reads one character per side. A missing or unknown character repeats the side before it, so "DS"
// means a double top and three single sides: Border 0x65 and v42Border 0x1211. An empty text or an
// unknown first character leaves the cell without borders.
void ApplyCellBorder(const char* text, CDTABLECELL* cell) {
    // Top, bottom, left, right: the bits of single and double.
    static const BYTE kBorderBits[4][2] = {{0x10, 0x20}, {0x40, 0x80}, {0x01, 0x02}, {0x04, 0x08}};
    static const WORD kV42Bits[4][2] = {{0x0100, 0x0200}, {0x1000, 0x2000}, {0x0001, 0x0002}, {0x0010, 0x0020}};
    cell->Border = 0;
    cell->v42Border = 0;
    size_t length = strlen(text);
    int side = length > 0 ? BorderSide(text[0]) : -1;
    if (side < 0) return;
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0 && i < length && BorderSide(text[i]) >= 0) side = BorderSide(text[i]);
        if (side == 0) continue;
        cell->Border = static_cast<BYTE>(cell->Border | kBorderBits[i][side - 1]);
        cell->v42Border = static_cast<WORD>(cell->v42Border | kV42Bits[i][side - 1]);
    }
}

// The engine's default definition in 92 zeroed bytes, its length its own.
_CDPABDEFEXT DefaultDefinition(const chunk_process_state* context) {
    _CDPABDEFEXT pab = {};
    memcpy(&pab.Pab, &context->default_pabdef.Pab, sizeof(CDPABDEFINITION));
    WORD length = context->default_pabdef.Pab.Header.Length;
    // The length is later sent as the record's size, so one outside the two structure sizes is
    // replaced by the basic size.
    if (length < sizeof(CDPABDEFINITION) || length > sizeof(_CDPABDEFEXT)) length = sizeof(CDPABDEFINITION);
    pab.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    pab.Pab.Header.Length = length;
    return pab;
}

// The work block of the records built in place, returned on every exit.
class Work {
public:
    // The allocation may fail; GenerateTable has to test data() before it runs the writer.
    explicit Work(LSXLsiSession* session) : session_(session) {
        data_ = static_cast<BYTE*>(POOL_ALLOC(session, SINK_MAX_RECORD_LENGTH, 1));
    }
    ~Work() {
        if (data_) TarvoDeallocatePtr(session_, data_);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    BYTE* data() { return data_; }

private:
    LSXLsiSession* session_;
    BYTE* data_;
};

// What a column's string asks of each of its cells, read once per table:
// every row's cell of the column is the same.
struct ColumnPlan {
    bool has = false;  // the column has a string
    BYTE flags = CELL_FLAG_DEFAULT;
    WORD background = 0;
    // Zero here, as in textColor, means that no colour record is written.
    DWORD cellRgb = 0;
    bool colourSet = false;
    WORD colourIndex = 0;
    bool fontSet = false;
    FONTID font = 0;
    DWORD textColor = 0;
    std::string text;
    bool rowHeight = false;
    WORD rowHeightTwips = 0;
    bool tabLabel = false;
    std::string label;
    bool rowName = false;
    std::string rowNameText;
    bool hasBackground = false;
    std::vector<BYTE> backgroundLink;
    CDBACKGROUNDREPEAT backgroundRepeat = {};
    STATUS backgroundStatus = NOERROR;
    std::vector<BYTE> idName;  // the cell's ID/NAME record, or empty
};

// Holds references into the context and a work block it does not own, so both must outlive it. The
// block is shared by the records built in place, so each must be sent or copied out before the
// next is built.
class TableWriter {
public:
    // The initialisers follow context, session and internal without a test, so the caller must
    // have checked them. The item may be null.
    TableWriter(chunk_process_state* context, WORD columns, WORD rows, BYTE* work)
        : context_(context),
          sink_(&context->sink),
          session_(context->session),
          columns_(columns),
          rows_(rows),
          work_(work),
          set_(context->session->internal->table_columns),
          properties_(context->session->internal->operation_properties) {
        TarvoRTItem* item = sink_->item;
        item_ = item;
        text_template_ = {};
        text_template_.Header.Signature = SIG_CD_TEXT;
        text_template_.Header.Length = sizeof(CDTEXT);
        text_template_.FontID = EMIT_DEFAULT_FONTID;
        if (item && item->internal) text_template_ = item->internal->cdtext_template;
    }

    STATUS Run(WORD leftMargin, WORD leftEdge);

private:
    // Methods that drop a returned status rely on this: it has already been handed to result_,
    // from which Run takes its final status.
    STATUS Note(STATUS status) { return BuilderNote(&result_, status); }
    STATUS Send(const void* record, WORD signature, DWORD length) {
        return CopyCDUpdated(record, signature, length, sink_);
    }
    STATUS SendParagraph() {
        CDPARAGRAPH paragraph = {};
        paragraph.Header.Signature = static_cast<uint8_t>(SIG_CD_PARAGRAPH);
        paragraph.Header.Length = sizeof paragraph;
        return Send(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph);
    }
    // Sends a copy, so the context's default stays as it was. The id in it is only a proposal:
    // ResolveReferenceId prefers the sink's pending ids.
    STATUS SendReference() {
        CDPABREFERENCE reference = context_->default_pabref;
        reference.Header.Signature = static_cast<uint8_t>(SIG_CD_PABREFERENCE);
        reference.Header.Length = sizeof reference;
        return Send(&reference, SIG_CD_PABREFERENCE, sizeof reference);
    }
    WORD BaseId() const;
    STATUS TableDefinition(WORD leftMargin, WORD baseId);
    STATUS Wrapper();
    STATUS PreTableBegin();
    STATUS DataExtension();
    STATUS BorderRecords();
    STATUS BorderImage();
    STATUS IdName(WORD signature, const char* prefix, const char* properties, std::vector<BYTE>* keep = nullptr);
    void PlanColumn(WORD column, ColumnPlan* plan);
    STATUS Cell(WORD row, WORD column, WORD x, const CDTABLECELL& cellTemplate, WORD baseId);
    STATUS CellContent(WORD column, const ColumnPlan& plan);

    chunk_process_state* context_;
    record_sink_state* sink_;
    LSXLsiSession* session_;
    TarvoRTItem* item_;
    WORD columns_;
    WORD rows_;
    BYTE* work_;
    table_column_set& set_;
    const char* properties_;
    CDTEXT text_template_;
    builder_status result_ = {};
    DWORD border_style_ = 0;
    ColumnPlan plans_[TABLE_BUILDER_MAX_COLUMNS];
};

// Finds an id above those in use: two past the level's table start id, or one past the highest
// definition still pending in the item if that is larger. A start id of 3 gives 5; a pending
// definition 9 raises it to 10. Columns later take the ids after this one.
WORD TableWriter::BaseId() const {
    LONG level = sink_->table_level;
    if (level < 0 || level > SINK_MAX_TABLE_LEVEL) level = SINK_MAX_TABLE_LEVEL;
    DWORD base = static_cast<DWORD>(sink_->table_start_pab_id[level]) + 2;
    body_context* records = item_ && item_->internal ? item_->internal->pending : nullptr;
    if (records) {
        for (record_storage* node = GetNextCDRecord(records, nullptr); node; node = GetNextCDRecord(records, node)) {
            if (node->signature != SIG_CD_PABDEFINITION || node->length < offsetof(CDPABDEFINITION, PABID) + 2 ||
                !node->data)
                continue;
            WORD id;
            memcpy(&id, node->data + offsetof(CDPABDEFINITION, PABID), 2);
            if (id >= base) base = static_cast<DWORD>(id) + 1;
        }
    }
    // The sum is kept in a DWORD so that an id of 65535 gives 65536 and is clamped instead of
    // wrapping to 0.
    return static_cast<WORD>(base > 65535 ? 65535 : base);
}

// Needed when a table margin is given, or when the table stands in an outer cell whose first
// definition is still due; otherwise nothing is sent.
STATUS TableWriter::TableDefinition(WORD leftMargin, WORD baseId) {
    LONG level = sink_->table_level;
    bool cellPending = level >= 0 && level <= SINK_MAX_TABLE_LEVEL && sink_->cell_pabdef_pending[level];
    if (!Has(properties_, "TableMarginLeft=") && !Has(properties_, "TableMarginRight=") && !cellPending)
        return NOERROR;
    _CDPABDEFEXT pab = DefaultDefinition(context_);
    pab.Pab.PABID = baseId;
    pab.Pab.LeftMargin = leftMargin;
    pab.Pab.FirstLineLeftMargin = leftMargin;
    pab.Pab.RightMargin = 0;
    // The left margin is repeated at byte offsets 72 and 76, so these must change together with
    // the two fields above.
    PutWord(&pab, 72, leftMargin);
    PutWord(&pab, 76, leftMargin);
    PutWord(&pab, 82, PABDEF_RIGHT_PERCENT);
    PutWord(&pab, 68, TABLE_PABDEF_FLAGS2);
    pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags & ~TABLE_PABDEF_FLAGS_CLEARED);
    STATUS status = Note(Send(&pab, SIG_CD_PABDEFINITION, pab.Pab.Header.Length));
    // Changes the context, not just this record: the reference sent next and the one after the
    // table both propose this id.
    context_->default_pabref.PABID = baseId;
    STATUS reference = Note(SendReference());
    return status ? status : reference;
}

STATUS TableWriter::PreTableBegin() {
    record_buffer b;
    RecordBufferInit(&b, work_, PRETABLE_CAPACITY);
    STATUS status = RecordBufferStart(&b, SIG_CD_PRETABLEBEGIN, RECORD_HEADER_WORD, sizeof(CDPRETABLEBEGIN));
    if (status) return Note(status);
    CDPRETABLEBEGIN* pre = reinterpret_cast<CDPRETABLEBEGIN*>(work_);
    pre->Header.Length = sizeof(CDPRETABLEBEGIN);
    pre->Rows = static_cast<BYTE>(rows_);
    pre->Columns = static_cast<BYTE>(columns_);
    // The word has bits for columns 0-31 only.
    for (WORD c = 0; c < columns_ && c < 32; ++c)
        if (set_.fixed[c] == 1) pre->FixedColumns |= 1u << c;
    DWORD length = sizeof(CDPRETABLEBEGIN);
    status = ApplyPropertiesToTableRecord(session_, context_, SIG_CD_PRETABLEBEGIN, work_, &length,
                                          PRETABLE_CAPACITY, properties_, TRUE);
    if (status) return Note(status);
    return Note(Send(work_, SIG_CD_PRETABLEBEGIN, pre->Header.Length));
}

STATUS TableWriter::DataExtension() {
    CDTABLEDATAEXTENSION_TABFONT record = {};
    record.Fixed.Header.Signature = SIG_CD_TABLEDATAEXTENSION;
    record.Fixed.Header.Length = sizeof record;
    memcpy(record.TabFont, &TAB_FONT_DEFAULT, sizeof record.TabFont);
    record.Fixed.ExtensionSize = DATA_EXTENSION_TAB_FONT_SIZE;
    DWORD length = sizeof record;
    // A tab font that does not parse keeps the default font.
    ApplyPropertiesToTableRecord(session_, context_, SIG_CD_TABLEDATAEXTENSION, reinterpret_cast<BYTE*>(&record),
                                 &length, sizeof record, properties_, TRUE);
    return Note(Send(&record, SIG_CD_TABLEDATAEXTENSION, record.Fixed.Header.Length));
}

// Depends on border_style_, which BorderRecords sets first. A link is written only for the image
// style with a BorderImage= value; otherwise there is nothing to send, and that is a success.
STATUS TableWriter::BorderImage() {
    Value image(properties_, "BorderImage=");
    if (border_style_ != BORDER_STYLE_IMAGE || !image.present) return NOERROR;
    Value server(properties_, "BorderServer=");
    Value path(properties_, "BorderFilePath=");
    Value replica(properties_, "BorderReplica=");
    DWORD replicaId[2] = {0, 0};
    if (replica.present) ParseReplicaIdHex(replica.text, strlen(replica.text), HEX_ID_EXACT, replicaId);
    link_data_parts parts = {};
    parts.signature = SIG_CD_BORDERIMAGELINK;
    parts.flags = path.present && path.text[0] ? BORDER_IMAGE_FLAG_PATH : 0;
    parts.kind = BORDER_IMAGE_KIND;
    parts.link_class = RESOURCE_CLASS_IMAGE;
    parts.server = server.text;
    parts.server_length = strlen(server.text);
    parts.path = path.text;
    parts.path_length = strlen(path.text);
    parts.name = image.text;
    parts.name_length = strlen(image.text);
    parts.replica_slot = TRUE;
    parts.replica_id = replicaId;
    record_buffer b;
    RecordBufferInit(&b, work_, SINK_MAX_RECORD_LENGTH);
    STATUS status = BuildLinkDataRecord(&parts, &b);
    if (status) return Note(status);
    return Note(Send(work_, SIG_CD_BORDERIMAGELINK, b.length));
}

STATUS TableWriter::BorderRecords() {
    CDBORDERINFO border = {};
    border.Header.Signature = SIG_CD_BORDERINFO;
    border.Header.Length = sizeof border;
    // A failure here is noted, but the record still goes out with whatever was filled in.
    Note(ApplyPropertiesToBorderRecord(session_, SIG_CD_BORDERINFO, reinterpret_cast<BYTE*>(&border), sizeof border,
                                       sizeof border, properties_, TRUE));
    border_style_ = border.BorderStyle;
    STATUS status = Note(Send(&border, SIG_CD_BORDERINFO, sizeof border));
    STATUS image = BorderImage();
    return status ? status : image;
}

// Builds the record in the work block and either sends it or, given keep, copies it out.
// PlanColumn needs the copy because the next column's record overwrites the block. An unchanged
// record is not sent and leaves keep empty.
STATUS TableWriter::IdName(WORD signature, const char* prefix, const char* properties, std::vector<BYTE>* keep) {
    memset(work_, 0, sizeof(CDIDNAME));
    CDIDNAME* record = reinterpret_cast<CDIDNAME*>(work_);
    record->Header.Signature = signature;
    record->Header.Length = sizeof(CDIDNAME);
    STATUS status = NOERROR;
    // Room for the padding byte.
    DWORD changed = ApplyPropertiesToIDNAMERecord(session_, record, SINK_MAX_RECORD_LENGTH - 1, nullptr, prefix,
                                                  properties, nullptr, &status);
    if (status) return Note(status);
    if (!changed) return NOERROR;
    DWORD length = record->Header.Length;
    // The record is padded to an even length: at 37 bytes, byte 37 becomes 0 and the length 38.
    if (length & 1) {
        work_[length] = 0;
        record->Header.Length = static_cast<uint16_t>(++length);
    }
    if (keep) {
        keep->assign(work_, work_ + length);
        return NOERROR;
    }
    return Note(Send(work_, signature, length));
}

// The pre-table record is attempted in any case; the begin and end brackets are added only when
// border, name or extension records belong with it. Both brackets must carry the same signature
// and version.
STATUS TableWriter::Wrapper() {
    bool border = BorderKey(properties_);
    bool idName = IdNameKey(properties_);
    bool open = border || idName || ExtensionKey(properties_);
    STATUS status = NOERROR;
    if (open) status = Note(GenerateCDBegin(SIG_CD_PRETABLEBEGIN, PRETABLE_BRACKET_VERSION, sink_));
    PreTableBegin();
    if (ExtensionKey(properties_)) DataExtension();
    if (!open) return status;
    if (border) BorderRecords();
    if (idName) IdName(SIG_CD_IDNAME, "Table", properties_);
    return Note(GenerateCDEnd(SIG_CD_PRETABLEBEGIN, PRETABLE_BRACKET_VERSION, sink_));
}

// Turns one column string into the values that Cell and CellContent use, so no row parses the
// string again.
void TableWriter::PlanColumn(WORD column, ColumnPlan* plan) {
    const char* properties = set_.properties[column];
    plan->font = text_template_.FontID;
    if (!properties) return;
    plan->has = true;
    Value colour(properties, "CellColor=");
    WORD index = 0;
    DWORD rgb = 0;
    if (colour.present && ParseColorString(colour.text, &index, &rgb) == 0) {
        plan->background = index;
        plan->flags |= CELL_FLAG_COLOR;
        plan->cellRgb = rgb;
        plan->colourSet = true;
        plan->colourIndex = index;
    }
    Value fontText(properties, "TextFont=");
    if (fontText.present) {
        font_override overrides[2];
        DWORD flags[2][FONT_PART_COUNT];
        // A font text that does not parse keeps the template font.
        if (ParseFontString(fontText.text, nullptr, item_, overrides, flags) == 0) {
            FONTID fontId = plan->font;
            ApplyFontOverride(&fontId, &plan->textColor, nullptr, &overrides[0], flags[0]);
            plan->font = fontId;
            plan->fontSet = true;
        }
    }
    Value align(properties, "VertAlign=");
    // Six characters are compared without case, so a longer value such as "centered" also matches.
    if (align.present && strncasecmp(align.text, "Center", 6) == 0) plan->flags |= CELL_FLAG_VALIGN_CENTER;
    if (align.present && strncasecmp(align.text, "Bottom", 6) == 0) plan->flags |= CELL_FLAG_VALIGN_BOTTOM;
    Value text(properties, "Text=");
    // A string with no known key is itself the text: "Total" shows as Total, whereas "Width=2"
    // gives an empty cell. An explicit Text= comes before both.
    plan->text = text.present ? text.text : HasColumnKey(properties) ? "" : properties;
    // Row height, tab label and row name belong to the row, so only the first column's string
    // supplies them.
    if (column == 0) {
        Value height(properties, "RowHeight=");
        plan->rowHeight = height.present;
        if (height.present) plan->rowHeightTwips = InchesToTwipsWord(atof(height.text));
        Value label(properties, "TabLabel=");
        plan->tabLabel = label.present;
        plan->label = label.text;
        Value name(properties, "RowName=");
        plan->rowName = name.present;
        plan->rowNameText = name.text;
    }
    Value image(properties, "BackgroundImage=");
    if (image.present && image.text[0]) {
        plan->hasBackground = true;
        plan->backgroundStatus = PrepareBackground(RESOURCE_KIND_BACKGROUND, RESOURCE_CLASS_IMAGE, image.text,
                                                   properties, session_, &plan->backgroundLink,
                                                   &plan->backgroundRepeat);
    }
    if (Contains(properties, "CellHTML")) IdName(SIG_CD_TABLECELL_IDNAME, "Cell", properties, &plan->idName);
}

// For a column with a string, failed records are noted but do not stop the remaining ones, and the
// return is NOERROR, so Run goes on to the next cell. A column without a string sends one empty
// text and returns that status.
STATUS TableWriter::CellContent(WORD column, const ColumnPlan& plan) {
    CDTEXT font = text_template_;
    font.FontID = plan.font;
    if (!plan.has) return Note(GenerateCDText(nullptr, 0, &font, sink_));
    const BYTE* text = reinterpret_cast<const BYTE*>(plan.text.data());
    LONG length = static_cast<LONG>(plan.text.size());
    if (plan.textColor) {
        Note(GenerateCDBegin(SIG_CD_TEXT, TEXT_BRACKET_VERSION, sink_));
        Note(GenerateCDText(text, length, &font, sink_));
        Note(GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), plan.textColor, 0, sink_));
        Note(GenerateCDEnd(SIG_CD_TEXT, TEXT_BRACKET_VERSION, sink_));
    } else {
        Note(GenerateCDText(text, length, &font, sink_));
    }
    if (column == 0) {
        if (plan.rowHeight) {
            CDTABLEROWHEIGHT record = {};
            record.Header.Signature = static_cast<uint8_t>(SIG_CD_TABLEROWHEIGHT);
            record.Header.Length = sizeof record;
            record.Height = plan.rowHeightTwips;
            Note(Send(&record, SIG_CD_TABLEROWHEIGHT, sizeof record));
        }
        if (plan.tabLabel)
            Note(GenerateTabLabel(TABLE_LABEL_TAB, plan.label.c_str(), static_cast<WORD>(plan.label.size()), sink_));
        if (plan.rowName)
            Note(GenerateTabLabel(TABLE_LABEL_ROW_NAME, plan.rowNameText.c_str(),
                                  static_cast<WORD>(plan.rowNameText.size()), sink_));
    }
    // The background GenerateResource writes, built once for the column.
    if (plan.hasBackground)
        Note(plan.backgroundStatus ? plan.backgroundStatus
                                   : SendBackground(plan.backgroundLink, plan.backgroundRepeat, sink_));
    // An rgb of 0 sends no colour record, leaving the flag and index that Cell put in the cell
    // record.
    if (plan.cellRgb) Note(GenerateCDColorValue(static_cast<BYTE>(SIG_CD_CELLCOLOR), plan.cellRgb, 0, sink_));
    if (!plan.idName.empty())
        Note(Send(plan.idName.data(), SIG_CD_TABLECELL_IDNAME, static_cast<DWORD>(plan.idName.size())));
    return NOERROR;
}

// Sends the cell, a paragraph, in row 0 a definition, then the reference and the content. The
// order matters: the sink's TableCell arms the capture that the following definition fills, and
// the reference uses the captured id.
STATUS TableWriter::Cell(WORD row, WORD column, WORD x, const CDTABLECELL& cellTemplate, WORD baseId) {
    const ColumnPlan& plan = plans_[column];
    CDTABLECELL cell = cellTemplate;
    cell.Row = static_cast<BYTE>(row);
    cell.Column = static_cast<BYTE>(column);
    cell.LeftMargin = x;
    // Cannot pass 65535, because GenerateTable has summed the same widths from the same left edge.
    cell.RightMargin = static_cast<WORD>(x + set_.width[column]);
    cell.Width = 0;
    // The zero test guards the division. A column of 1440 in a total of 5760 gets a quarter of
    // TABLE_FRACTION_WHOLE.
    if (global_adjustable_table && set_.total_width)
        cell.Width = static_cast<WORD>(static_cast<DWORD>(set_.width[column]) * TABLE_FRACTION_WHOLE / set_.total_width);
    // Every cell's flags and colours come from its own string alone.
    cell.Flags = plan.flags;
    cell.BackgroundColor = plan.background;
    // The column set keeps what the last cell's string gave.
    if (plan.colourSet) {
        set_.cell_color_index = plan.colourIndex;
        set_.cell_color_rgb = plan.cellRgb;
    }
    if (plan.fontSet) {
        set_.text_color = plan.textColor;
        set_.text_font = plan.font;
    }
    // By now the sink's level includes this table, so an outermost table is at level 1 and nested
    // ones start at 2; Run's test for the begin record is made one level earlier.
    WORD cellSignature = sink_->table_level < 2 ? SIG_CD_TABLECELL : SIG_CD_NESTEDTABLECELL;
    cell.Header.Signature = static_cast<uint8_t>(cellSignature);
    cell.Header.Length = sizeof cell;
    STATUS status = Note(Send(&cell, cellSignature, sizeof cell));
    if (!status) status = Note(SendParagraph());
    if (status) return status;

    LONG level = sink_->table_level;
    if (level < 0 || level > SINK_MAX_TABLE_LEVEL) level = SINK_MAX_TABLE_LEVEL;
    WORD pabId;
    if (row == 0) {
        _CDPABDEFEXT pab = DefaultDefinition(context_);
        WORD inset = static_cast<WORD>(cell.LeftMargin + CELL_INSET);
        int left = pab.Pab.LeftMargin;
        int first = pab.Pab.FirstLineLeftMargin;
        if (left < inset) {
            int offset = first - left;
            if (offset >= 0) {
                left = inset;
                first = inset + offset;
            } else {
                first = inset;
                left = inset - offset;
            }
        }
        // Catches a left margin already inside the cell with a first line that hangs out: 1600 and
        // 1400 become 1600 and 1480.
        if (first < inset) first = inset;
        pab.Pab.LeftMargin = static_cast<WORD>(left);
        pab.Pab.FirstLineLeftMargin = static_cast<WORD>(first);
        pab.Pab.RightMargin = static_cast<WORD>(cell.RightMargin - CELL_INSET);
        pab.Pab.Flags = static_cast<WORD>((pab.Pab.Flags & CELL_PABDEF_FLAGS_KEEP) | CELL_PABDEF_FLAGS_SET);
        PutWord(&pab, 82, PABDEF_RIGHT_PERCENT);
        PutWord(&pab, 68, CELL_PABDEF_FLAGS2);
        // The base id itself is left for TableDefinition; with a base of 5, columns 0 to 2 get 6,
        // 7 and 8.
        pab.Pab.PABID = static_cast<WORD>(baseId + column + 1);
        status = Note(Send(&pab, SIG_CD_PABDEFINITION, pab.Pab.Header.Length));
        if (status) return status;
        // The sink keeps the definition in the level's block.
        pabId = sink_->column_pabdef[level][column].Pab.PABID;
        // The sink may have renumbered the definition, so its id is preferred; a zero means none
        // was captured, and the id sent here is used.
        if (!pabId) pabId = pab.Pab.PABID;
    } else {
        // Later rows define nothing; TableCell has refreshed the slot's margins but left the id
        // from row 0.
        pabId = sink_->column_pabdef[level][column].Pab.PABID;
    }
    // Makes the sink prefer this id to the default reference's. Clearing it afterwards keeps a
    // failed send from handing it to the next reference.
    sink_->pending_reference_id = pabId;
    status = Note(SendReference());
    sink_->pending_reference_id = 0;
    if (status) return status;
    return CellContent(column, plan);
}

// Stops at once when the first paragraph, the table begin or a cell fails; failures in the
// definition, the wrapper and the closing records are just noted, and writing goes on.
STATUS TableWriter::Run(WORD leftMargin, WORD leftEdge) {
    STATUS status = Note(SendParagraph());
    if (status) return status;
    // Must precede TableDefinition, whose own definition could otherwise be counted among the
    // pending ones.
    WORD baseId = BaseId();
    TableDefinition(leftMargin, baseId);
    if (properties_) Wrapper();

    CDTABLEBEGIN begin = {};
    WORD beginSignature = sink_->table_level > 0 ? SIG_CD_NESTEDTABLEBEGIN : SIG_CD_TABLEBEGIN;
    begin.Header.Signature = static_cast<uint8_t>(beginSignature);
    begin.Header.Length = sizeof begin;
    begin.LeftMargin = leftEdge;
    begin.HorizInterCellSpace = HORIZ_INTER_CELL_SPACE;
    begin.VertInterCellSpace = VERT_INTER_CELL_SPACE;
    begin.V4HorizInterCellSpace = Twips(properties_, "ColumnSpacing=", 0);
    begin.V4VertInterCellSpace = Twips(properties_, "RowSpacing=", 0);
    begin.Flags = TABLE_FLAG_BASE;
    if (!properties_ && global_adjustable_table) begin.Flags |= TABLE_FLAG_FIT;
    if (properties_) {
        DWORD length = sizeof begin;
        Note(ApplyPropertiesToTableRecord(session_, context_, beginSignature, reinterpret_cast<BYTE*>(&begin),
                                          &length, sizeof begin, properties_, TRUE));
    }
    status = Note(Send(&begin, beginSignature, sizeof begin));
    if (status) return status;

    CDTABLECELL cellTemplate = {};
    cellTemplate.Border = CELL_BORDER_DEFAULT;
    cellTemplate.Flags = CELL_FLAG_DEFAULT;
    cellTemplate.v42Border = CELL_V42_BORDER_DEFAULT;
    cellTemplate.RowSpan = 1;
    cellTemplate.ColumnSpan = 1;
    Value cellBorder(properties_, "CellBorder=");
    if (cellBorder.present) ApplyCellBorder(cellBorder.text, &cellTemplate);

    for (WORD c = 0; c < columns_; ++c) PlanColumn(c, &plans_[c]);
    for (WORD r = 0; r < rows_; ++r) {
        // Each row starts again at the left edge; with 1440 and widths 1000 and 2000, cells begin
        // at 1440 and 2440.
        WORD x = leftEdge;
        for (WORD c = 0; c < columns_; ++c) {
            status = Cell(r, c, x, cellTemplate, baseId);
            if (status) return status;
            x = static_cast<WORD>(x + set_.width[c]);
        }
    }

    Value cycle(properties_, "RowCycleMilliseconds=");
    if (cycle.present) {
        CDTIMERINFO timer = {};
        timer.Header.Signature = static_cast<uint8_t>(SIG_CD_TIMERINFO);
        timer.Header.Length = sizeof timer;
        long interval = strtol(cycle.text, nullptr, 10);
        timer.Interval = static_cast<uint32_t>(interval < 0 ? 0 : interval);
        Note(Send(&timer, SIG_CD_TIMERINFO, sizeof timer));
    }
    CDTABLEEND end = {};
    WORD endSignature = sink_->table_level < 2 ? SIG_CD_TABLEEND : SIG_CD_NESTEDTABLEEND;
    end.Header.Signature = static_cast<uint8_t>(endSignature);
    end.Header.Length = sizeof end;
    Note(Send(&end, endSignature, sizeof end));
    // A new paragraph, reference and empty text follow, so that content after the table does not
    // continue with the last cell's definition.
    Note(SendParagraph());
    Note(SendReference());
    sink_->pending_reference_id = 0;
    Note(GenerateCDText(nullptr, 0, &text_template_, sink_));
    // May report an error although the table was written to its end, because noted failures do not
    // stop it.
    return result_.first;
}

}  // namespace

extern "C" {

// Column and row counts run from 1 to their limits inclusive. Null properties are allowed and give
// the defaults; the column widths must already be in the session's column set.
STATUS GenerateTable(WORD columns, WORD rows, chunk_process_state* context) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    if (columns < 1 || columns > TABLE_BUILDER_MAX_COLUMNS || rows < 1 || rows > TABLE_BUILDER_MAX_ROWS)
        return STATUS_BAD_ARGUMENT;
    _internal_SESS* internal = context->session->internal;
    const char* properties = internal->operation_properties;
    WORD leftMargin = Twips(properties, "TableMarginLeft=", DEFAULT_LEFT_EDGE);
    WORD leftEdge = leftMargin;
    Value width(properties, "TableWidth=");
    // Only the table's edge moves; leftMargin still goes to the writer for the paragraph
    // definition.
    if (width.present && strcasecmp(width.text, "FIT_TO_WINDOW") == 0) leftEdge = FIT_TO_WINDOW_LEFT_EDGE;
    // Cell margins are words: a table that would pass them is refused.
    DWORD right = leftEdge;
    // Summed in a DWORD before anything is sent: an edge of 1440 and ten columns of 7000 make
    // 71440, which is refused.
    for (WORD c = 0; c < columns; ++c) right += internal->table_columns.width[c];
    if (right > 65535) return STATUS_BAD_ARGUMENT;

    Work work(context->session);
    // The first PARAGRAPH comes before the work block.
    TableWriter writer(context, columns, rows, work.data());
    // Without the work block the opening paragraph is still sent, as Run would do, and its own
    // failure outranks the memory error.
    if (!work.data()) {
        CDPARAGRAPH paragraph = {};
        paragraph.Header.Signature = static_cast<uint8_t>(SIG_CD_PARAGRAPH);
        paragraph.Header.Length = sizeof paragraph;
        STATUS status = CopyCDUpdated(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph, &context->sink);
        return status ? status : static_cast<STATUS>(STATUS_OUT_OF_MEMORY);
    }
    return writer.Run(leftMargin, leftEdge);
}
}
