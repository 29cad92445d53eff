/*
 * Builds at compile time the table of record signatures that open, continue and close the target
 * types, and looks rows up in it. Target fills the lists of a row; Ordinal, HotspotType,
 * Excluding, Requiring and Markers then take that row by value and return it with one more group
 * of members set, so they nest in the table's initialiser. Two static assertions tie a row's
 * position to its type number, and TargetParameters depends on that to index without a search.
 * Unused slots stay 0, and SignatureInList is written so that this padding cannot match.
 */
#include "engine/target_parameters.h"

#include <initializer_list>

#include "engine/target_types.h"

namespace {

// A braced list of words together with its length, so that table rows can be written as plain
// lists. It holds up to TARGET_MEMBERS_MAX words; one more would write past w, which stops the
// constant evaluation of the table and so the build.
struct Words {
    WORD w[TARGET_MEMBERS_MAX];
    int n;
    constexpr Words(std::initializer_list<WORD> list) : w{}, n(0) {
        for (WORD word : list) w[n++] = word;
    }
};

// Copies the words to the front of the slots and leaves the others as they are, 0 in a new row.
// Words beyond N are dropped without an error, so a longer list needs a larger TARGET_ constant: a
// fifth initiator would simply be missing.
template <int N>
constexpr void Fill(WORD (&slots)[N], const Words& words) {
    for (int i = 0; i < words.n && i < N; ++i) slots[i] = words.w[i];
}

constexpr target_parameters Target(WORD type, Words initiators, Words begins, Words terminators,
                                   Words members, DWORD oneRecord, DWORD exclusiveEnd) {
    // Zeroing the row turns off the optional tests: counts of 0 mean no test, an ordinal offset of
    // 0 means counted occurrences, and null markers are absent ones.
    target_parameters row{};
    row.target_type = type;
    Fill(row.initiators, initiators);
    Fill(row.begin_constructs, begins);
    Fill(row.terminators, terminators);
    Fill(row.members, members);
    row.one_record = oneRecord;
    row.exclusive_end = exclusiveEnd;
    return row;
}

// Row and Column have the same record lists and differ here: Row reads byte 2 of the cell record
// and Column byte 3. A Row byte of 4 therefore means the fifth row.
constexpr target_parameters Ordinal(target_parameters row, WORD offset) {
    row.ordinal_offset = offset;
    return row;
}

// The hotspot type word of a hotspot begin record.
constexpr WORD kHotspotTypeOffset = 4;
// The hotspot flags of a hotspot begin record.
constexpr DWORD kHotspotFlagsOffset = 8;

constexpr target_parameters HotspotType(target_parameters row, Words types) {
    row.discriminator_offset = kHotspotTypeOffset;
    // The count keeps the unused slots out of the test. With {0xB, 0x20} it is 2, so the two zero
    // slots behind them do not let hotspot type 0 through. Give no more than
    // TARGET_DISCRIMINATORS_MAX types, because the count is not cut as the list is.
    row.discriminator_count = static_cast<WORD>(types.n);
    Fill(row.discriminators, types);
    return row;
}

// Popup and ComputedText both accept hotspot type 0x1 and are told apart by flag 0x40000: this
// excludes it for Popup, while Requiring demands it for ComputedText.
constexpr target_parameters Excluding(target_parameters row, DWORD mask) {
    row.exclusion_offset = kHotspotFlagsOffset;
    row.exclusion_count = 1;
    row.exclusion_masks[0] = mask;
    return row;
}

constexpr target_parameters Requiring(target_parameters row, DWORD mask, DWORD otherMask = 0) {
    row.requirement_offset = kHotspotFlagsOffset;
    // A second mask of 0 means there is none. Were it counted, it would share no bit with any
    // flags and so never add a match.
    row.requirement_count = otherMask ? 2 : 1;
    row.requirement_masks[0] = mask;
    row.requirement_masks[1] = otherMask;
    return row;
}

// The row keeps the pointers and not the characters, so pass string literals, which live as long
// as the program.
constexpr target_parameters Markers(target_parameters row, const char* opening, const char* secondOpening,
                                    const char* closing, const char* secondClosing) {
    row.opening_marker = opening;
    row.second_opening_marker = secondOpening;
    row.closing_marker = closing;
    row.second_closing_marker = secondClosing;
    return row;
}

// These are macros because a braced list has to appear in the call itself to convert to Words.
#define HOTSPOT_INITIATORS {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74}
#define HOTSPOT_BEGINS {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74}
#define HOTSPOT_TERMINATORS {0xAE, 0xAA}
#define HOTSPOT_MEMBERS {0xFFAD, 0xFFA9, 0xAE, 0xAA}
#define TEXT_INITIATORS {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5}
// Shorter than TEXT_INITIATORS: 0xFFC3 and 0xFFE5 can begin a text target as records, but a BEGIN
// that names them does not.
#define TEXT_BEGINS {0xFF85, 0xFFE4}
#define TEXT_TERMINATORS {0xFF85, 0xFFE4}

// The two zeros make the target run on past its first record and keep the closing record as part
// of it.
#define HOTSPOT_TARGET(type) Target(type, HOTSPOT_INITIATORS, HOTSPOT_BEGINS, HOTSPOT_TERMINATORS, HOTSPOT_MEMBERS, 0, 0)

}  // namespace

// initiators, BEGIN constructs, terminators, members, one record, exclusive end
constexpr target_parameters target_parameter_table[] = {
    Target(TARGETTYPE_TABLE, {0xA3, 0xFFFB, 0xCF}, {0xA3, 0xFFFB, 0xCF}, {0xA5, 0xD1},
           {0xA3, 0xA5, 0xA4, 0xFFFB, 0xCF, 0xD0, 0xD1}, 0, 0),
    HOTSPOT_TARGET(TARGETTYPE_HOTSPOT),
    HotspotType(HOTSPOT_TARGET(TARGETTYPE_BUTTON), {0x3}),
    HotspotType(Target(TARGETTYPE_SECTION, HOTSPOT_INITIATORS, HOTSPOT_BEGINS, HOTSPOT_TERMINATORS,
                       {0xFFAD, 0xFFA9, 0xAE, 0xAA, 0xFFAC}, 0, 0),
                {0xC, 0x7, 0xD}),
    Ordinal(Target(TARGETTYPE_ROW, {0xA4, 0xD0}, {0xA4, 0xD0}, {0xA4, 0xA5, 0xD0, 0xD1}, {0xA4, 0xD0}, 0, 1), 2),
    Ordinal(Target(TARGETTYPE_COLUMN, {0xA4, 0xD0}, {0xA4, 0xD0}, {0xA4, 0xA5, 0xD0, 0xD1}, {0xA4, 0xD0}, 0, 1), 3),
    HotspotType(HOTSPOT_TARGET(TARGETTYPE_FILE), {0x4}),
    Target(TARGETTYPE_DOCLINK, {0xFF92, 0xFF91}, {0xFF92, 0xFF91}, {0xFF92, 0xFF91}, {}, 1, 1),
    // 0xFF85 twice and no 0xFFE4 among the initiators, as the system has it.
    Target(TARGETTYPE_TEXT, {0xFF85, 0xFFC3, 0xFF85, 0xFFE5}, TEXT_BEGINS, TEXT_TERMINATORS, {0xFF85, 0xFFE4}, 1, 1),
    Target(TARGETTYPE_STYLIZEDTEXT, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS,
           {0xFF85, 0x83, 0x81, 0xFF82, 0xFFE4}, 0, 1),
    Target(TARGETTYPE_RAWTEXT, {0xFF85, 0xFFE4}, {0xFF85, 0xFFE4}, {0xFF85, 0xFFE4}, {0xFF85, 0xFFE4}, 1, 1),
    // Any record begins and ends it; the matching skips the lists.
    Target(TARGETTYPE_RECORD, {}, {}, {}, {}, 1, 0),
    Target(TARGETTYPE_OLEOBJECT, {0xFFA7}, {0xFFA7}, {0xFFA8}, {0xFFA7, 0xFFA8}, 0, 0),
    Target(TARGETTYPE_ANCHOR, {0xFFCB}, {0xFFCB}, {0xFFCB}, {0xFFCB}, 1, 1),
    Target(TARGETTYPE_GRAPHIC, {0x99}, {0x99}, {0x99, 0xFF85, 0x81, 0xAA, 0xAE}, {}, 0, 1),
    HotspotType(HOTSPOT_TARGET(TARGETTYPE_HYPERLINK), {0xB, 0x20}),
    Requiring(HotspotType(HOTSPOT_TARGET(TARGETTYPE_ACTIONHOTSPOT), {0x2}), 0x10, 0x100),
    Excluding(HotspotType(HOTSPOT_TARGET(TARGETTYPE_POPUP), {0x1, 0x16}), 0x40000),
    Target(TARGETTYPE_FIELD, {0xFF8A, 0xFFFE, 0xFFF7}, {0xFF8A, 0xFFF7, 0xFFFE}, {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7},
           {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7}, 1, 0),
    Target(TARGETTYPE_EVENT, {0xFFF9}, {0xFFF9}, {0xDE, 0xFF8A, 0xFFF7, 0xFF85, 0xFFF5}, {}, 0, 1),
    Target(TARGETTYPE_PARAGRAPH, {0x81, 0x83, 0xFF82}, {}, {0xA5, 0xD1, 0xA4, 0xD0}, {0x81, 0x83, 0xFF82, 0xBC, 0xFFBB},
           0, 1),
    Markers(Target(TARGETTYPE_XML, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS, TEXT_INITIATORS, 0, 0), "<?xml",
            "<xml", "<!-- /xml", "</xml>"),
    HotspotType(HOTSPOT_TARGET(TARGETTYPE_SUBFORM), {0xE}),
    Requiring(HotspotType(HOTSPOT_TARGET(TARGETTYPE_COMPUTEDTEXT), {0x1}), 0x40000),
    Markers(Target(TARGETTYPE_HTML, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS, {0xFF85, 0xFFE4}, 0, 0), "<html",
            "<!DOCTYPE html ", "</html>", nullptr),
    Markers(Target(TARGETTYPE_XHTML, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS, {0xFF85, 0xFFE4}, 0, 0),
            "<!DOCTYPE xhtml ", nullptr, "</html>", nullptr),
    Target(TARGETTYPE_HR, {0xFFC9}, {0xFFC9}, {0xFFC9}, {0xFFC9}, 1, 1),
    Target(TARGETTYPE_PASSTHRUHTML, {0xFFCC}, {0xFFCC}, {0xFFCD}, {0xFFCC, 0xFFCD}, 0, 0),
    Target(TARGETTYPE_LAYER, {0x6C}, {0x6C}, {0x6C}, {0x6C, 0xFF7A, 0x6B, 0x6A, 0x72, 0x63}, 0, 0),
    Target(TARGETTYPE_LAYOUTREGION, {0xB7}, {0xB7}, {0xB9}, {0xB7, 0xB9}, 0, 0),
    Requiring(HotspotType(HOTSPOT_TARGET(TARGETTYPE_URLLINK), {0xB, 0x20}), 0x1000),
    Target(TARGETTYPE_IMAGEMAP, {0xFFF4}, {0xFFF4}, {0xFFF4}, {0xFFF4}, 0, 0),
    Target(TARGETTYPE_GRAPHICHOTSPOT, {0xFFF5}, {0xFFF5}, {0xFFF5}, {0xFFF5}, 0, 0),
    Target(TARGETTYPE_IGNORED, {0x59}, {0x59}, {0x59}, {0x59}, 0, 0),
    Target(TARGETTYPE_NONBLANKTEXT, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS, {0xFF85, 0xFFE4}, 1, 1),
    Target(TARGETTYPE_PARAGRAPHLIST, {0x81, 0x83, 0xFF82}, {}, {0xA5, 0xD1, 0xA4, 0xD0},
           {0x81, 0x83, 0xFF82, 0xBC, 0xFFBB}, 0, 1),
    Markers(Target(TARGETTYPE_DELIMITEDHTML, TEXT_INITIATORS, TEXT_BEGINS, TEXT_TERMINATORS, {0xFF85, 0xFFE4}, 0, 0),
            "<html", "[<", ">]", nullptr),
};

constexpr int target_parameter_table_rows = sizeof(target_parameter_table) / sizeof(target_parameter_table[0]);
static_assert(target_parameter_table_rows == TARGETTYPE_LAST, "one row per target type but Everything");

namespace {

// The row count alone would not notice two rows that changed places, so each row's type is
// compared with its position plus one.
constexpr bool RowsInTypeOrder() {
    for (int i = 0; i < target_parameter_table_rows; ++i) {
        if (target_parameter_table[i].target_type != i + 1) return false;
    }
    return true;
}
static_assert(RowsInTypeOrder(), "row t-1 holds type t");

}  // namespace

const target_parameters* TargetParameters(WORD targetType) {
    // Both ends are refused before the subtraction: type 1 reads row 0, type 37 reads row 36, and
    // type 38 gives null.
    if (targetType == TARGETTYPE_EVERYTHING || targetType > target_parameter_table_rows) return nullptr;
    return &target_parameter_table[targetType - 1];
}

bool SignatureInList(WORD signature, const WORD* list, int count) {
    // Empty slots hold 0, so without this test a signature of 0 would match the padding. It also
    // lets callers pass the full slot count instead of the number of words in use.
    if (signature == 0 || !list) return false;
    for (int i = 0; i < count; ++i) {
        if (list[i] == signature) return true;
    }
    return false;
}
