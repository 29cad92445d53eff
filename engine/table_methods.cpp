// The table methods of the chunk: each prepares what the engine needs and
// runs its actions through AlterRichText.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/item.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/property_parameters.h"
#include "engine/record_worker.h"
#include "engine/table_operations.h"
#include "engine/target_types.h"
#include "generation/table_builder.h"
#include "generation/twips.h"

namespace {

// Turns calls on a rich text chunk into engine actions: arguments are checked and reduced to
// numbers, texts and session state, then AlterRichText runs the action and the outcome is handed
// back. Column strings and widths travel through the session's table_columns, located record
// numbers through its generation state, and text answers through return_text. Appending a row
// therefore takes two actions, one to locate the row and one to copy it. A sort is a chain of
// passes, where a pass gathers the row keys and then writes the rows in order. Column strings are
// freed both before use and on the way out.
enum width_unit { UNIT_INCHES, UNIT_PIXELS, UNIT_PERCENT };

constexpr long kDefaultPixelMultiplier = 96;
constexpr long kMostPixelMultiplier = 999;
// Room for the blank, the key and the quoted width a column string gains.
constexpr size_t kWidthSuffixRoom = 64;

// "px" is looked for before the percent sign and must be lower case: "150px" gives pixels, "25%"
// gives percent, and a bare "2.5" takes the caller's default.
width_unit UnitOf(const char* value, width_unit otherwise) {
    if (std::strstr(value, "px")) return UNIT_PIXELS;
    if (std::strchr(value, '%')) return UNIT_PERCENT;
    return otherwise;
}

// Twips truncated toward zero and kept within a word; NaN counts as 0.
WORD ClampTwips(double twips) {
    // The negated test also holds for NaN, since an ordered comparison with NaN is false; a plain
    // twips <= 0 would let it through to the cast.
    if (!(twips > 0)) return 0;
    if (twips >= 65535.0) return 65535;
    return static_cast<WORD>(twips);
}

long TruncatedLong(double value) {
    // NaN is the one value unequal to itself. The bounds below keep the cast defined where long
    // has 32 bits, and hold the printed number to ten digits for the column string suffix.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647L;
    if (value <= -2147483647.0) return -2147483647L;
    return static_cast<long>(value);
}

// A freed slot is set to null, so this can run again on another path without freeing a string
// twice.
void FreeColumnStrings(LSXLsiSession* session) {
    table_column_set& set = session->internal->table_columns;
    for (char*& text : set.properties) {
        if (text) POOL_FREE(session, text);
        text = nullptr;
    }
}

// Copies the first 20 non-empty column strings; a null entry ends the
// array. False when memory fails.
bool CopyColumnStrings(LSXLsiSession* session, char** strings, WORD columns, size_t extra) {
    table_column_set& set = session->internal->table_columns;
    for (WORD c = 0; strings && c < columns && c < TABLE_COLUMN_STRINGS_MAX && strings[c]; ++c) {
        // An empty string leaves its slot null while the index moves on, so slot c still belongs
        // to column c. The slots must have been freed beforehand, because nothing is cleared here.
        if (!*strings[c]) continue;
        const size_t length = std::strlen(strings[c]);
        char* copy = static_cast<char*>(POOL_ALLOC(session, DWORD(length + extra + 1), 1));
        if (!copy) return false;
        std::memcpy(copy, strings[c], length + 1);
        set.properties[c] = copy;
    }
    return true;
}

// The answer lives in the session's own buffer, which the action fills after this has returned the
// pointer. The text lasts until the next call that clears or fills the same buffer.
char* ClearAnswer(LSXLsiSession* session) {
    session->return_text[0] = '\0';
    session->return_text_length = 0;
    return session->return_text;
}

char kNoSession[1];

}  // namespace

WORD TarvoRTChunk::AppendTable(WORD rows, WORD columns, int adjustable, char* properties, char** columnStrings) {
    last_error = 0;
    if (!session || !session->internal || !item) return last_error = STATUS_BAD_ARGUMENT;
    // Tested before any session state is touched; the column count is also a divisor below, so 0
    // must not pass.
    if (rows < 1 || rows > TABLE_BUILDER_MAX_ROWS || columns < 1 || columns > TABLE_BUILDER_MAX_COLUMNS)
        return last_error = TABLE_ERROR_OUT_OF_RANGE;
    global_adjustable_table = static_cast<DWORD>(adjustable);

    table_column_set& set = session->internal->table_columns;
    FreeColumnStrings(session);
    const WORD total = item->DefaultTableWidth;
    set.total_width = total;
    char value[64] = "";
    long multiplier = kDefaultPixelMultiplier;
    if (properties && ExtractPropertySized(properties, "PixelMultiplier=", value, sizeof value)) {
        multiplier = std::atol(value);
        // atol gives 0 for text without a number, so such a value falls back to 96 together with
        // negatives and anything above 999.
        if (multiplier <= 0 || multiplier > kMostPixelMultiplier) multiplier = kDefaultPixelMultiplier;
    }
    width_unit defaultUnit = UNIT_INCHES;
    value[0] = '\0';
    if (properties && ExtractPropertySized(properties, "DefaultWidthUnit=", value, sizeof value))
        defaultUnit = UnitOf(value, UNIT_INCHES);
    for (WORD c = 0; c < TABLE_COLUMNS_MAX; ++c) {
        // The columns start with equal shares and the remainder is dropped: a total of 10000 over
        // 3 columns gives 3333. A Width= in a column's string replaces its share further down.
        set.width[c] = c < columns ? static_cast<WORD>(total / columns) : 0;
        set.fixed[c] = 0;
    }
    if (!CopyColumnStrings(session, columnStrings, columns, kWidthSuffixRoom)) {
        FreeColumnStrings(session);
        return last_error = STATUS_OUT_OF_MEMORY;
    }
    for (WORD c = 0; c < columns && c < TABLE_COLUMN_STRINGS_MAX; ++c) {
        char* text = set.properties[c];
        value[0] = '\0';
        if (!text || !ExtractPropertySized(text, "Width=", value, sizeof value)) continue;
        double number = std::atof(value);
        const width_unit unit = UnitOf(value, defaultUnit);
        // The sign is a flag and not part of the size: with inches as the default unit, "Width=-2"
        // marks the column as fixed and then counts as 2 inches.
        if (number < 0) {
            set.fixed[c] = 1;
            number = -number;
        }
        // The suffix is written from the copy's NUL onward, which is why the copies were made with
        // kWidthSuffixRoom extra bytes. With ten digits it comes to at most 36 characters.
        char* end = text + std::strlen(text);
        if (unit == UNIT_PIXELS) {
            set.width[c] = static_cast<WORD>(InchesToTwipsClamped(number / double(multiplier), 0, 65535));
            std::snprintf(end, kWidthSuffixRoom, " CellHTMLOther=\"width='%ld'\"", TruncatedLong(number));
        } else if (unit == UNIT_PERCENT) {
            // With a total of 9360 twips, "25%" gives 2340.
            set.width[c] = ClampTwips(number / 100.0 * total);
            std::snprintf(end, kWidthSuffixRoom, " CellHTMLOther=\"width='%ld%%'\"", TruncatedLong(number));
        } else {
            set.width[c] = static_cast<WORD>(InchesToTwipsClamped(number, 0, 65535));
        }
    }

    // The session borrows the caller's properties for this one action; the earlier pointer goes
    // back afterwards so that the borrowed one is not kept.
    const char* saved = session->internal->operation_properties;
    session->internal->operation_properties = properties;
    // Columns go first and rows second, the order in which the start and stop steps pass p1 and p2
    // to GenerateTable.
    AlterRichText(TABLE_ACTION_APPEND_TABLE, columns, rows, 0, 0, properties, nullptr, nullptr, nullptr);
    session->internal->operation_properties = saved;
    FreeColumnStrings(session);
    return last_error;
}

WORD TarvoRTChunk::AppendRow(int mode, WORD row, char** columnStrings) {
    last_error = 0;
    if (!session || !session->internal) return last_error = STATUS_BAD_ARGUMENT;
    for (WORD slot = 1; slot <= CHUNK_EVENT_SLOTS; ++slot) CleanupEventRetString(slot);
    FreeColumnStrings(session);
    if (mode == 0 && !CopyColumnStrings(session, columnStrings, TABLE_COLUMN_STRINGS_MAX, 0)) {
        FreeColumnStrings(session);
        return last_error = STATUS_OUT_OF_MEMORY;
    }
    if (target_type != TARGETTYPE_TABLE && target_type != TARGETTYPE_ROW) {
        FreeColumnStrings(session);
        extended_error = TABLE_ERROR_NOT_TABLE_OR_ROW;
        return last_error = TABLE_ERROR_NOT_TABLE_OR_ROW;
    }
    engine_generation_state& answers = session->internal->generation;
    // Zeroed first, so that a locate that finds nothing leaves first_record at 0 and the append
    // below is skipped. CopyRow reads the same two numbers when the append runs.
    answers.first_record = answers.last_record = 0;
    char rowDefinition[16] = "Row 1";
    // For a table target the caller can choose the row to copy, and row 0 stands for the first. A
    // row target passes no definition, as the chunk itself already designates a row.
    if (target_type == TARGETTYPE_TABLE && row) std::snprintf(rowDefinition, sizeof rowDefinition, "Row %u", row);
    AlterRichText(ACTION_LOCATE, LOCATE_FOR_LAST_RECORD, 0, 0, 0, nullptr, nullptr,
                  target_type == TARGETTYPE_TABLE ? rowDefinition : nullptr, nullptr);
    if (answers.first_record) {
        AlterRichText(TABLE_ACTION_APPEND_ROW, answers.first_record, answers.last_record, WORD(mode ? 1 : 0), 0,
                      nullptr, nullptr, nullptr, nullptr);
    }
    FreeColumnStrings(session);
    return last_error;
}

WORD TarvoRTChunk::ChangeTable(char* properties, WORD length) {
    last_error = 0;
    // Null or empty text means no change and returns 0, even without a session.
    if (!properties || !length) return last_error;
    if (!session) return last_error = STATUS_BAD_ARGUMENT;
    char* copy = TarvoAllocatePtrAndCopy(session, __LINE__, DOVRA_SOURCE_FILE, properties, length);
    if (!copy) return last_error = STATUS_OUT_OF_MEMORY;
    AlterRichText(TABLE_ACTION_CHANGE_TABLE, 0, 0, 0, 0, copy, nullptr, nullptr, nullptr);
    POOL_FREE(session, copy);
    return last_error;
}

char* TarvoRTChunk::GetCellBorder(char* side) {
    if (!session) return kNoSession;
    char* answer = ClearAnswer(session);
    WORD code = 0;
    // The first letter decides, in either case: "right" gives 2. Null, empty or another letter
    // gives 0, which makes the record step answer all four sides. The cast is needed because
    // toupper is undefined for a negative char.
    switch (side ? std::toupper(static_cast<unsigned char>(side[0])) : 0) {
    case 'L': code = 1; break;
    case 'R': code = 2; break;
    case 'T': code = 3; break;
    case 'B': code = 4; break;
    default: break;
    }
    AlterRichText(TABLE_ACTION_CELL_BORDER, code, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return answer;
}

char* TarvoRTChunk::GetTableProperties(char* name) {
    if (!session) return kNoSession;
    char* answer = ClearAnswer(session);
    const WORD index = LookupPropertyID(TARGETTYPE_TABLE, name);
    AlterRichText(TABLE_ACTION_TABLE_PROPERTIES, index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return answer;
}

namespace {

const char* OrderText(bool numeric, bool reverse) {
    if (numeric) return reverse ? "Reverse Numeric" : "Numeric";
    return reverse ? "Reverse" : nullptr;
}

bool PropertyIsYes(const char* properties, const char* key) {
    char value[16] = "";
    return properties && ExtractPropertySized(properties, key, value, sizeof value) && strcasecmp(value, "Yes") == 0;
}

}  // namespace

WORD TarvoRTChunk::SortByRow(WORD column, int keepTitle, int numeric, int reverse, char* properties) {
    last_error = 0;
    if (!session || !session->internal) return last_error = STATUS_BAD_ARGUMENT;
    if (target_type != TARGETTYPE_TABLE) {
        extended_error = TABLE_ERROR_NOT_TABLE;
        return last_error = TABLE_ERROR_NOT_TABLE;
    }
    char value[64] = "";
    char kind[16] = "TEXT";
    if (properties && ExtractPropertySized(properties, "SortBy=", value, sizeof value) &&
        (strcasecmp(value, "TabLabel") == 0 || strcasecmp(value, "RowLabel") == 0))
        std::snprintf(kind, sizeof kind, "TabLabel");
    WORD titleRows = 1;
    value[0] = '\0';
    if (properties && ExtractPropertySized(properties, "TitleRows=", value, sizeof value)) {
        const long parsed = std::atol(value);
        titleRows = static_cast<WORD>(parsed < 0 ? 0 : parsed > 255 ? 255 : parsed);
        // The key step pins row 0 whenever keep is set, whatever the title count, so a count of 0
        // has to switch keep off.
        if (titleRows == 0) keepTitle = 0;
    }
    const WORD keep = keepTitle ? 1 : 0;

    // One complete sort per key, the least significant first; the sort is
    // stable, so earlier orders survive among equal keys.
    auto sortOnce = [&](WORD keyColumn, bool byNumber, bool backwards) {
        // Columns count from 1 here and from 0 in the records: column 3 becomes 2. Both 0 and 1
        // become 0, which the key step takes as any column.
        AlterRichText(TABLE_ACTION_ROW_KEYS, WORD(keyColumn ? keyColumn - 1 : 0), keep, titleRows, 0, nullptr, kind,
                      nullptr, nullptr);
        if (last_error != NOERROR) return;
        AlterRichText(TABLE_ACTION_SORT_BY_ROW, 0, 0, 0, 0, const_cast<char*>(OrderText(byNumber, backwards)),
                      properties, "Row *", this);
        // A pass with nothing to sort must not stop the passes for the remaining keys.
        if (last_error == STATUS_NOTHING_TO_SORT) last_error = 0;
    };
    // The main column is sorted last and so decides, with SecondaryCol1 the first to settle its
    // ties. Sorting (B,2), (A,2), (C,1) by column 2 with SecondaryCol1=1 gives A, B, C after the
    // first pass and C, A, B after the second.
    for (int n = 5; n >= 1 && last_error == NOERROR; --n) {
        char key[32];
        value[0] = '\0';
        std::snprintf(key, sizeof key, "SecondaryCol%d=", n);
        bool found = properties && ExtractPropertySized(properties, key, value, sizeof value);
        if (!found) {
            std::snprintf(key, sizeof key, "SecondaryRow%d=", n);
            found = properties && ExtractPropertySized(properties, key, value, sizeof value);
        }
        if (!found) continue;
        const long parsed = std::atol(value);
        const WORD secondary = static_cast<WORD>(parsed < 0 ? 0 : parsed > 0xFFFF ? 0xFFFF : parsed);
        std::snprintf(key, sizeof key, "SecondaryReverse%d=", n);
        const bool backwards = PropertyIsYes(properties, key);
        std::snprintf(key, sizeof key, "SecondaryNumeric%d=", n);
        const bool byNumber = PropertyIsYes(properties, key);
        sortOnce(secondary, byNumber, backwards);
    }
    if (last_error == NOERROR) sortOnce(column, numeric != 0, reverse != 0);
    // The status can still stand here when the key step reported it and so ended the passes; the
    // caller then gets success.
    if (last_error == STATUS_NOTHING_TO_SORT) last_error = 0;
    return last_error;
}
