// The signatures the codec knows: ODS type, native size of the fixed
// structure, header form and special tail. Sorted by signature.

#include "core/record_codec.h"
#include "platform/ods.h"

namespace codec {
namespace {

// One-letter aliases keep the table rows narrow. A row with B, W or L converts only records whose
// first word has exactly that header form; a record in another form is passed through unchanged.
constexpr BYTE B = ODS_HEADER_BYTE;
constexpr BYTE W = ODS_HEADER_WORD;
constexpr BYTE L = ODS_HEADER_LONG;
// An open row takes the byte or the long form, whichever the record's first word shows, but not
// the word form.
constexpr BYTE O = kHeaderOpen;
constexpr Tail NO = Tail::None;

}  // namespace

// The native size must equal the one ODSRecordLength reports for the type, because ShapeOf
// compares them and a row with a differing size leaves its records unconverted without an error. A
// size of 0, as for 0xFF87 and 0xFF88, also means no conversion, though CanonicalLength still uses
// the row's type. Several signatures may share one type, as 631 does, and each row must name the
// tail itself. The array is constexpr so that the index below can be built from it at compile
// time.
constexpr SignatureRow kSignatures[] = {
    {0x0059, 912, 32, O, NO},  {0x0060, 836, 20, O, NO},  {0x0061, 835, 28, O, NO},
    {0x0062, 834, 12, B, NO},  {0x0063, 822, 52, B, NO},  {0x006A, 810, 116, B, NO},
    {0x006B, 809, 88, B, NO},  {0x006C, 808, 20, B, NO},  {0x006E, 766, 8, O, NO},
    {0x006F, 766, 8, O, NO},   {0x0072, 645, 8, B, NO},   {0x007C, 706, 12, O, NO},
    {0x007D, 705, 32, L, NO},  {0x007F, 231, 2, B, NO},   {0x0080, 114, 24, O, NO},
    {0x0081, 109, 2, B, NO},   {0x0083, 111, 4, B, NO},   {0x0086, 114, 24, O, NO},
    {0x008C, 72, 6, O, NO},    {0x008D, 97, 44, O, NO},   {0x0095, 162, 40, O, NO},
    {0x0096, 163, 20, O, NO},  {0x0097, 164, 8, O, NO},   {0x0098, 165, 8, O, NO},
    {0x0099, 166, 32, L, NO},  {0x009A, 171, 12, O, NO},  {0x009B, 172, 12, O, NO},
    {0x009C, 173, 12, O, NO},  {0x009D, 170, 20, O, NO},  {0x009E, 167, 28, O, NO},
    {0x009F, 168, 28, O, NO},  {0x00A0, 169, 20, O, NO},  {0x00A3, 176, 14, B, NO},
    {0x00A4, 177, 18, B, NO},  {0x00A5, 178, 8, B, NO},   {0x00A6, 188, 48, O, Tail::Word},
    {0x00AA, 231, 2, B, NO},   {0x00AE, 231, 2, B, NO},   {0x00B7, 343, 28, O, NO},
    {0x00B8, 344, 44, O, NO},  {0x00B9, 345, 18, O, NO},  {0x00BA, 346, 44, O, NO},
    {0x00BC, 359, 6, O, NO},   {0x00BD, 360, 28, O, NO},  {0x00C0, 407, 44, O, NO},
    {0x00C2, 466, 44, O, NO},  {0x00C5, 541, 12, O, NO},  {0x00C7, 555, 8, O, NO},
    {0x00CF, 176, 14, B, NO},  {0x00D0, 177, 18, B, NO},  {0x00D1, 178, 8, B, NO},
    {0x00D2, 645, 8, B, NO},   {0x00D3, 645, 8, B, NO},   {0x00DD, 577, 6, B, NO},
    {0x00DE, 578, 6, B, NO},   {0x00DF, 579, 4, O, NO},   {0x00E0, 580, 4, O, NO},
    {0x00E1, 581, 16, B, NO},  {0x00E2, 582, 4, O, NO},
    {0xFF5A, 631, 28, W, Tail::LinkData}, {0xFF5B, 631, 28, W, Tail::LinkData},
    {0xFF5C, 857, 48, W, NO},  {0xFF5D, 849, 64, W, NO},  {0xFF5E, 848, 28, W, NO},
    {0xFF5F, 847, 16, W, NO},  {0xFF65, 695, 18, W, NO},  {0xFF66, 637, 32, W, NO},
    {0xFF68, 909, 16, W, NO},  {0xFF69, 818, 160, W, NO}, {0xFF6D, 767, 28, W, NO},
    {0xFF70, 765, 6, W, NO},   {0xFF71, 631, 28, W, Tail::LinkData},
    {0xFF73, 756, 28, W, NO},  {0xFF74, 230, 16, W, NO},  {0xFF75, 629, 12, W, NO},
    {0xFF76, 728, 32, W, NO},  {0xFF77, 722, 44, W, NO},  {0xFF78, 631, 28, W, Tail::LinkData},
    {0xFF79, 719, 112, W, NO}, {0xFF7A, 708, 26, W, NO},  {0xFF7B, 708, 26, W, NO},
    {0xFF7E, 230, 16, W, NO},  {0xFF80, 833, 156, W, NO},
    {0xFF82, 110, 72, W, Tail::PabDefinition},
    {0xFF84, 112, 36, W, NO},  {0xFF85, 113, 8, W, NO},   {0xFF87, 115, 0, W, NO},
    {0xFF88, 116, 0, W, NO},   {0xFF8A, 118, 40, W, NO},  {0xFF8B, 119, 6, W, NO},
    {0xFF8E, 117, 48, W, NO},  {0xFF8F, 68, 12, W, NO},   {0xFF91, 72, 6, W, NO},
    {0xFF92, 97, 44, W, NO},   {0xFFA1, 174, 288, W, NO}, {0xFFA2, 175, 8, W, NO},
    {0xFFA7, 218, 20, W, NO},  {0xFFA8, 219, 8, W, NO},   {0xFFA9, 230, 16, W, NO},
    {0xFFAB, 237, 16, W, NO},  {0xFFAC, 308, 12, W, NO},  {0xFFAD, 230, 16, W, NO},
    {0xFFB0, 342, 20, W, NO},  {0xFFB1, 482, 12, W, NO},  {0xFFB2, 492, 6, W, NO},
    {0xFFB3, 493, 6, W, NO},   {0xFFBB, 358, 14, W, NO},  {0xFFBE, 340, 24, W, NO},
    {0xFFBF, 350, 52, W, NO},  {0xFFC1, 379, 48, W, NO},  {0xFFC3, 508, 8, W, NO},
    {0xFFC4, 515, 24, W, NO},  {0xFFC6, 554, 20, W, NO},  {0xFFC8, 556, 8, W, NO},
    {0xFFC9, 560, 16, W, NO},  {0xFFCA, 561, 12, W, NO},  {0xFFCB, 559, 12, W, NO},
    {0xFFCC, 564, 8, W, NO},   {0xFFCD, 565, 8, W, NO},   {0xFFCE, 566, 12, W, NO},
    {0xFFDC, 695, 18, W, NO},  {0xFFE3, 583, 140, W, NO}, {0xFFE4, 113, 8, W, NO},
    {0xFFE5, 508, 8, W, NO},   {0xFFE6, 621, 46, W, NO},  {0xFFE7, 622, 42, W, NO},
    {0xFFE8, 610, 14, W, NO},  {0xFFE9, 742, 16, W, NO},  {0xFFEA, 611, 64, W, NO},
    {0xFFEC, 620, 272, W, NO}, {0xFFED, 615, 32, W, NO},  {0xFFEE, 623, 12, W, NO},
    {0xFFEF, 626, 24, W, NO},  {0xFFF0, 627, 52, W, NO},  {0xFFF1, 628, 40, W, NO},
    {0xFFF2, 629, 12, W, NO},  {0xFFF4, 632, 36, W, NO},  {0xFFF5, 633, 32, W, NO},
    {0xFFF6, 631, 28, W, Tail::LinkData},
    {0xFFF7, 636, 36, W, NO},  {0xFFF8, 561, 12, W, NO},  {0xFFF9, 637, 32, W, NO},
    {0xFFFB, 640, 48, W, NO},  {0xFFFC, 646, 60, W, NO},  {0xFFFD, 674, 116, W, NO},
    {0xFFFE, 672, 88, W, NO},  {0xFFFF, 816, 64, W, NO},
};
// Taken from the initializer, so a new row is counted by itself; the header declares the array
// without a size, so other files need this count.
const size_t kSignatureCount = sizeof(kSignatures) / sizeof(kSignatures[0]);

namespace {

// Every known signature is 0x00xx or 0xFFxx: a row number, plus one, for
// each low byte of the two, so a record's row is one look away.
struct SignatureIndex {
    // First subscript 0 is for 0x00xx and 1 for 0xFFxx. An entry of 0 means no row, which is why
    // row numbers are stored plus one.
    BYTE rows[2][256];
};

constexpr SignatureIndex BuildIndex() {
    // Zeroing matters: low bytes that no row claims must stay 0 to read as unknown.
    SignatureIndex index{};
    // Two rows with the same signature would share an entry, and the later one would overwrite the
    // earlier.
    for (size_t i = 0; i < sizeof(kSignatures) / sizeof(kSignatures[0]); ++i)
        index.rows[kSignatures[i].signature >> 8 ? 1 : 0][kSignatures[i].signature & 0xFF] = static_cast<BYTE>(i + 1);
    return index;
}

// Proves at compile time what FindSignature takes for granted about the table.
constexpr bool IndexCoversTheTable() {
    const SignatureIndex index = BuildIndex();
    for (size_t i = 0; i < sizeof(kSignatures) / sizeof(kSignatures[0]); ++i) {
        const WORD signature = kSignatures[i].signature;
        // A signature such as 0x0159 would otherwise be filed among the 0xFFxx entries.
        if ((signature >> 8) != 0 && (signature >> 8) != 0xFF) return false;
        // Fails for the earlier of two rows with the same signature, since its entry holds the
        // later row's number.
        if (index.rows[signature >> 8 ? 1 : 0][signature & 0xFF] != i + 1) return false;
    }
    // At most 254 rows, so the row number plus one fits a BYTE.
    return sizeof(kSignatures) / sizeof(kSignatures[0]) < 0xFF;
}
static_assert(IndexCoversTheTable(), "every row is found through the index");

// Computed by the compiler, so lookups made during static initialization already find it filled.
constexpr SignatureIndex kIndex = BuildIndex();

}  // namespace

// For 0x0060 the entry rows[0][0x60] is 2, which gives kSignatures[1]. The lookup does not depend
// on the table's order.
const SignatureRow* FindSignature(WORD signature) {
    const BYTE high = static_cast<BYTE>(signature >> 8);
    // Without this test 0x0182 would be answered with the row of 0xFF82, as any non-zero high byte
    // selects the second half.
    if (high != 0 && high != 0xFF) return nullptr;
    const BYTE row = kIndex.rows[high ? 1 : 0][signature & 0xFF];
    return row ? &kSignatures[row - 1] : nullptr;
}

}  // namespace codec
