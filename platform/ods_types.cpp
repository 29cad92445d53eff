// The field lists of every on-disk structure the stand-in converts.
#include "platform/ods_fields.h"

namespace ods {
namespace {

constexpr Field U8(WORD n) { return {Kind::U8, n, 0}; }
constexpr Field U16(WORD n) { return {Kind::U16, n, 0}; }
constexpr Field U32(WORD n) { return {Kind::U32, n, 0}; }
constexpr Field F64(WORD n) { return {Kind::F64, n, 0}; }
constexpr Field HDR = {Kind::Header, 1, 0};
constexpr Field WordsTo(WORD end) { return {Kind::WordsTo, end, 0}; }
constexpr Field LengthValue(WORD n) { return {Kind::Sub, n, kLengthValue}; }

constexpr BYTE B = ODS_HEADER_BYTE;
constexpr BYTE W = ODS_HEADER_WORD;
constexpr BYTE L = ODS_HEADER_LONG;
constexpr BYTE N = ODS_HEADER_NONE;
constexpr BYTE AnyB = kHeaderAny | ODS_HEADER_BYTE;
constexpr BYTE AnyL = kHeaderAny | ODS_HEADER_LONG;

// Length value: u16 flags, f64 value, u8 unit.
const Field kLengthValueFields[] = {U16(1), F64(1), U8(1)};

const Field kWord[] = {U16(1)};
const Field kDword[] = {U32(1)};
const Field kTimedate[] = {U32(2)};
// Replica id, view UNID, note UNID.
const Field kNoteLink[] = {U32(10)};
// Object type, object id, name length, host type, compression, attributes,
// flags, file size, created and modified time/dates.
const Field kFileObject[] = {U16(1), U32(1), U16(5), U32(1), U32(4)};
const Field kParagraph[] = {HDR};
// PABID .. tab count, 20 tab stops, Flags, tab types, Flags2.
const Field kPabDefinition[] = {HDR, U16(9), U16(20), U16(1), U32(1), U16(1)};
const Field kPabReference[] = {HDR, U16(1)};
const Field kText[] = {HDR, U32(1)};
const Field kHeaderOnly[] = {HDR};
const Field kFontTable[] = {HDR, U16(1)};
// Face number, family, name.
const Field kFace[] = {U8(1), U8(1), U8(32)};
// Type, flags, data length.
const Field kHotspotBegin[] = {HDR, U16(1), U32(1), U16(1)};
// Text length, reserved doubleword.
const Field kAnchor[] = {HDR, U16(1), U32(1)};
// Version, signature of the bracketed construct.
const Field kBeginEnd[] = {HDR, U16(2)};
// Interval, then reserved words.
const Field kTimerInfo[] = {HDR, U32(1), WordsTo(16)};
// Kind, flags, width, height, FONTID, then words.
const Field kEmbeddedControl[] = {HDR, U16(1), U32(1), U16(2), U32(1), WordsTo(64)};
// Flags, kind, word, data length, two run lengths, then words.
const Field kLinkData[] = {HDR, U32(1), U16(5), WordsTo(28)};
// Version, flags, part type, spare, byte count, boundary and headers
// lengths, spare, spare doubleword.
const Field kMimePart[] = {U16(1), U32(1), U8(2), U16(4), U32(1)};
// Version, flags, native-value, header-name, delimiter and body lengths.
const Field kRfc822ItemDesc[] = {U16(1), U32(1), U16(4)};
// Scheme, z-index, top, left, bottom, right, browser offsets.
const Field kPositioning[] = {HDR, U8(1), U32(1), LengthValue(4), F64(2)};
// Width, height, then words.
const Field kBoxSize[] = {HDR, LengthValue(2), WordsTo(116)};
// Header or footer: flags byte, face name, FONTID, text length.
const Field kHeaderFooter[] = {HDR, U8(1), U8(32), U32(1), U16(1)};
// Field: flags, data type, list delimiters, number and time formats, FONTID,
// then the lengths of its seven variable parts.
const Field kField[] = {HDR, U16(3), U8(8), U32(1), U16(7)};
// Image header: type, width, height, data size, segment count, flags,
// reserved.
const Field kImageHeader[] = {HDR, U16(3), U32(4)};

#define FIELDS(list) list, static_cast<BYTE>(sizeof(list) / sizeof(list[0]))

}  // namespace

const Sub kSubs[] = {
    {FIELDS(kLengthValueFields)},
};

// Sorted by number.
const Type kTypes[] = {
    {_WORD, N, FIELDS(kWord)},
    {_DWORD, N, FIELDS(kDword)},
    {_TIMEDATE, N, FIELDS(kTimedate)},
    {_NOTELINK, N, FIELDS(kNoteLink)},
    {_FILEOBJECT, N, FIELDS(kFileObject)},
    {_CDPARAGRAPH, B, FIELDS(kParagraph)},
    {_CDPABDEFINITION, W, FIELDS(kPabDefinition)},
    {_CDPABREFERENCE, B, FIELDS(kPabReference)},
    {_CDTEXT, W, FIELDS(kText)},
    {115, W, FIELDS(kHeaderOnly)},
    {116, W, FIELDS(kHeaderOnly)},
    {117, W, FIELDS(kHeaderFooter)},
    {118, W, FIELDS(kField)},
    {_CDFONTTABLE, W, FIELDS(kFontTable)},
    {_CDFACE, N, FIELDS(kFace)},
    {_CDHOTSPOTBEGIN, W, FIELDS(kHotspotBegin)},
    {559, W, FIELDS(kAnchor)},
    {577, B, FIELDS(kBeginEnd)},
    {578, B, FIELDS(kBeginEnd)},
    {581, B, FIELDS(kTimerInfo)},
    {611, W, FIELDS(kEmbeddedControl)},
    {_CDLINKDATA, W, FIELDS(kLinkData)},
    {_MIME_PART, N, FIELDS(kMimePart)},
    {_RFC822ITEMDESC, N, FIELDS(kRfc822ItemDesc)},
    {705, L, FIELDS(kImageHeader)},
    {809, B, FIELDS(kPositioning)},
    {810, B, FIELDS(kBoxSize)},
};
const size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// Sorted by number. Types of 0xFFxx records take the word header; types of
// 0x00xx records whose form is known take it, the others read it from the
// data.
const WordType kWordTypes[] = {
    {68, 12, W},     {72, 6, AnyB},   {97, 44, AnyB},  {112, 36, W},    {114, 24, AnyB},
    {162, 40, AnyB}, {163, 20, AnyB}, {164, 8, AnyB},  {165, 8, AnyB},  {166, 32, AnyL},
    {167, 28, AnyB}, {168, 28, AnyB}, {169, 20, AnyB}, {170, 20, AnyB}, {171, 12, AnyB},
    {172, 12, AnyB}, {173, 12, AnyB}, {174, 288, W},   {175, 8, W},     {176, 14, B},
    {177, 18, B},    {178, 8, B},     {188, 48, AnyB}, {218, 20, W},    {219, 8, W},
    {231, 2, B},     {237, 16, W},    {308, 12, W},    {340, 24, W},    {342, 20, W},
    {343, 28, AnyB}, {344, 44, AnyB}, {345, 18, AnyB}, {346, 44, AnyB}, {350, 52, W},
    {358, 14, W},    {359, 6, AnyB},  {360, 28, AnyB}, {379, 48, W},    {407, 44, AnyB},
    {466, 44, AnyB}, {482, 12, W},    {492, 6, W},     {493, 6, W},     {508, 8, W},
    {515, 24, W},    {541, 12, AnyB}, {554, 20, W},    {555, 8, AnyB},  {556, 8, W},
    {560, 16, W},    {561, 12, W},    {564, 8, W},     {565, 8, W},     {566, 12, W},
    {579, 4, AnyB},  {580, 4, AnyB},  {582, 4, AnyB},  {583, 140, W},   {610, 14, W},
    {615, 32, W},    {620, 272, W},   {621, 46, W},    {622, 42, W},    {623, 12, W},
    {626, 24, W},    {627, 52, W},    {628, 40, W},    {629, 12, W},    {632, 36, W},
    {633, 32, W},    {636, 36, W},    {637, 32, W},    {640, 48, W},    {645, 8, B},
    {646, 60, W},    {672, 88, W},    {674, 116, W},   {695, 18, W},    {706, 12, AnyB},
    {708, 26, W},    {719, 112, W},   {722, 44, W},    {728, 32, W},    {742, 16, W},
    {756, 28, W},    {765, 6, W},     {766, 8, AnyB},  {767, 28, W},    {808, 20, B},
    {816, 64, W},    {818, 160, W},   {822, 52, B},    {833, 156, W},   {834, 12, B},
    {835, 28, AnyB}, {836, 20, AnyB}, {847, 16, W},    {848, 28, W},    {849, 64, W},
    {857, 48, W},    {909, 16, W},    {912, 32, AnyB},
};
const size_t kWordTypeCount = sizeof(kWordTypes) / sizeof(kWordTypes[0]);

}  // namespace ods
