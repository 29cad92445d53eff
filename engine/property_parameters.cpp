/*
 * Maps each target type to an ordered list of property names and converts between a name and its
 * position in that list. The arrays hold the names, the table ties an array and a count to a type,
 * and both lookups reach their row through Row, which indexes the table by the type value itself.
 * Position is therefore the contract twice over: a row must stand at its type's number, and a name
 * must keep its slot, because that slot is the index callers exchange. All of it is constant data,
 * so no call order matters.
 */
#include "engine/property_parameters.h"

#include "core/names.h"
#include "engine/target_types.h"

// Indexes run from 0 for TableWidth to 28 for TabFont, so 29 means all of them. A name inserted in
// the middle would shift every later index.
const char* const TARGETTYPE_TABLEProperties[] = {
    "TableWidth", "RowDisplay", "RowCycleMilliseconds", "Transition", "CellBorderStyle",
    "CellBorderColor", "TableColorStyle", "TableColor", "TableBodyColor", "BorderStyle",
    "BorderColor", "BorderEffects", "BorderShadow", "BorderThicknessLeft", "BorderThicknessTop",
    "BorderThicknessRight", "BorderThicknessBottom", "R4Spacing", "TableName", "TableHTMLId",
    "TableHTMLClass", "TableHTMLStyle", "TableHTMLTitle", "TableHTMLOther", "TableHTMLName",
    "TabSide", "TabsEqual", "TabsIndent", "TabFont",
};

// Eight names take indexes 0 to 7. The nine null slots keep the count, and so the value for all,
// at 17.
const char* const TARGETTYPE_GRAPHICProperties[] = {
    "AltText", "Caption", "GraphicHTMLId", "GraphicHTMLClass", "GraphicHTMLStyle",
    "GraphicHTMLTitle", "GraphicHTMLOther", "GraphicHTMLName", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

const char* const TARGETTYPE_FIELDProperties[] = {"Fieldname"};

const char* const TARGETTYPE_LAYERProperties[] = {
    "Top", "Left", "LayerHTMLId", "LayerHTMLClass", "LayerHTMLStyle", "LayerHTMLTitle",
    "LayerHTMLOther", "LayerHTMLName", "Scheme", "ZIndex", "BrowserLeftOffset",
    "BrowserRightOffset", "BackgroundImage", "BackgroundRepeat", "BackgroundColor", "Width",
    "Height",
};

// The Section row has count 0 and no list, so through the lookups any Section name gives 0 and any
// index gives null.
const char* const TARGETTYPE_SECTIONProperties[] = {
    "BorderColor", "BorderStyle", "BorderInvisible", "ExpandEditing", "ExpandPreview",
    "ExpandPrinting", "ExpandReading", "Expanded", "PreviewOnly", "EditorsOnly",
    "TitleHiddenExpanded", "SectionHTMLId", "SectionHTMLClass", "SectionHTMLStyle",
    "SectionHTMLTitle", "SectionHTMLOther", "SectionHTMLName",
};

// Only the length of this list reaches the table. With the HR row's list null, looking up Width
// there gives 12, not its position 10.
const char* const TARGETTYPE_HORIZONTALRULEProperties[] = {
    "FitToWindow", "HRHTMLId", "HRHTMLClass", "HRHTMLStyle", "HRHTMLTitle", "HRHTMLOther",
    "HRHTMLName", "No3DShadow", "UseColor", "UseGradient", "Width", "Height",
};

namespace {

// Taking the array by reference lets the compiler deduce N; a plain pointer would not compile
// here.
template <typename T, int N>
constexpr WORD Count(T (&)[N]) {
    return static_cast<WORD>(N);
}

}  // namespace

// The Field row keeps its one name with a count of 0, so no index names it.
const property_parameters property_parameter_table[] = {
    {TARGETTYPE_EVERYTHING, 0, nullptr},
    {TARGETTYPE_TABLE, Count(TARGETTYPE_TABLEProperties), TARGETTYPE_TABLEProperties},
    {TARGETTYPE_HOTSPOT, 0, nullptr},
    {TARGETTYPE_BUTTON, 0, nullptr},
    {TARGETTYPE_SECTION, 0, nullptr},
    {TARGETTYPE_ROW, 0, nullptr},
    {TARGETTYPE_COLUMN, 0, nullptr},
    {TARGETTYPE_FILE, 0, nullptr},
    {TARGETTYPE_DOCLINK, 0, nullptr},
    {TARGETTYPE_TEXT, 0, nullptr},
    {TARGETTYPE_STYLIZEDTEXT, 0, nullptr},
    {TARGETTYPE_RAWTEXT, 0, nullptr},
    {TARGETTYPE_RECORD, 0, nullptr},
    {TARGETTYPE_OLEOBJECT, 0, nullptr},
    {TARGETTYPE_ANCHOR, 0, nullptr},
    {TARGETTYPE_GRAPHIC, Count(TARGETTYPE_GRAPHICProperties), TARGETTYPE_GRAPHICProperties},
    {TARGETTYPE_HYPERLINK, 0, nullptr},
    {TARGETTYPE_ACTIONHOTSPOT, 0, nullptr},
    {TARGETTYPE_POPUP, 0, nullptr},
    {TARGETTYPE_FIELD, 0, TARGETTYPE_FIELDProperties},
    {TARGETTYPE_EVENT, 0, nullptr},
    {TARGETTYPE_PARAGRAPH, 0, nullptr},
    {TARGETTYPE_XML, 0, nullptr},
    {TARGETTYPE_SUBFORM, 0, nullptr},
    {TARGETTYPE_COMPUTEDTEXT, 0, nullptr},
    {TARGETTYPE_HTML, 0, nullptr},
    {TARGETTYPE_XHTML, 0, nullptr},
    {TARGETTYPE_HR, Count(TARGETTYPE_HORIZONTALRULEProperties), nullptr},
    {TARGETTYPE_PASSTHRUHTML, 0, nullptr},
    {TARGETTYPE_LAYER, Count(TARGETTYPE_LAYERProperties), TARGETTYPE_LAYERProperties},
    {TARGETTYPE_LAYOUTREGION, 0, nullptr},
    {TARGETTYPE_URLLINK, 0, nullptr},
    {TARGETTYPE_IMAGEMAP, 1, nullptr},
    {TARGETTYPE_GRAPHICHOTSPOT, 8, nullptr},
    {TARGETTYPE_IGNORED, 0, nullptr},
    {TARGETTYPE_NONBLANKTEXT, 0, nullptr},
    {TARGETTYPE_PARAGRAPHLIST, 0, nullptr},
    {TARGETTYPE_DELIMITEDHTML, 0, nullptr},
};

const int property_parameter_table_rows = sizeof(property_parameter_table) / sizeof(property_parameter_table[0]);
// This checks the number of rows, not their order: a new type needs its row at the matching place.
static_assert(sizeof(property_parameter_table) / sizeof(property_parameter_table[0]) == TARGETTYPE_COUNT,
              "one row per target type");
// These pin the counts because a count doubles as the index for all; a changed list stops the
// build here.
static_assert(Count(TARGETTYPE_TABLEProperties) == 29, "the Table list");
static_assert(Count(TARGETTYPE_GRAPHICProperties) == 17, "the Graphic list with its empty slots");
static_assert(Count(TARGETTYPE_LAYERProperties) == 17, "the Layer list");
static_assert(Count(TARGETTYPE_HORIZONTALRULEProperties) == 12, "the HR names");

namespace {

// The row is picked by position and its target_type is not compared.
const property_parameters* Row(WORD targetType) {
    if (targetType >= property_parameter_table_rows) return nullptr;
    return &property_parameter_table[targetType];
}

}  // namespace

WORD LookupPropertyID(WORD targetType, const char* name) {
    const property_parameters* row = Row(targetType);
    if (!row) return 0;
    if (!row->names || !name || !*name) return row->count;
    for (WORD index = 0; index < row->count; ++index) {
        const char* slot = row->names[index];
        // Null slots are skipped before the compare. For Table, "TableColor" passes
        // TableColorStyle at 6 and returns 7.
        if (slot && TarvoCompareNames(slot, name) == 0) return index;
    }
    // Not found and all share this value, so a caller cannot tell a misspelt name from a request
    // for everything.
    return row->count;
}

const char* LookupPropertyString(WORD targetType, WORD index) {
    const property_parameters* row = Row(targetType);
    if (!row || !row->names || index >= row->count) return nullptr;
    return row->names[index];
}
