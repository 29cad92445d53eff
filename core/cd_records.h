// Native (in-memory, i386) layouts of the CD records that the engine, the
// builders and the renderer read and write by field. Every structure is the
// natural i386 layout (32-bit and 64-bit fields on 4-byte boundaries); the
// asserts pin each size and each offset that callers rely on, so a layout
// change here shows at compile time. Canonical (on-disk) forms differ and
// are made by the record codec.
#ifndef CORE_CD_RECORDS_H
#define CORE_CD_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#define CD_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define CD_ASSERT_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

// Record signatures named by the engine.
enum : uint16_t {
    SIG_CD_PARAGRAPH = 0x0081,
    SIG_CD_PABDEFINITION = 0xFF82,
    SIG_CD_PABREFERENCE = 0x0083,
    SIG_CD_TEXT = 0xFF85,
    SIG_CD_FONTTABLE = 0xFF8B,
    SIG_CD_GRAPHIC = 0x0099,
    SIG_CD_TABLEBEGIN = 0x00A3,
    SIG_CD_TABLECELL = 0x00A4,
    SIG_CD_TABLEEND = 0x00A5,
    SIG_CD_NESTEDTABLEBEGIN = 0x00CF,
    SIG_CD_NESTEDTABLECELL = 0x00D0,
    SIG_CD_NESTEDTABLEEND = 0x00D1,
    SIG_CD_BEGIN = 0x00DD,
    SIG_CD_END = 0x00DE,
    SIG_CD_TIMERINFO = 0x00E1,
    SIG_CD_POSITIONING = 0x006B,
    SIG_CD_BOXSIZE = 0x006A,
    SIG_CD_HOTSPOTBEGIN = 0xFFA9,
    SIG_CD_V4HOTSPOTBEGIN = 0xFFAD,
    SIG_CD_ANCHOR = 0xFFCB,
    SIG_CD_PRETABLEBEGIN = 0xFFFB,
    SIG_CD_LINKDATA = 0xFFF6,
    SIG_CD_DOCUMENT = 0x0086,
    SIG_CD_HEADER = 0xFF8E,
    SIG_CD_FIELD = 0xFF8A,
    SIG_CD_IDNAME = 0xFF7A,
    SIG_CD_TABLECELL_IDNAME = 0xFF7B,
    SIG_CD_IMAGEHEADER = 0x007D,
};

// Headers. A byte header keeps the length in the byte after the signature;
// the long header's length sits after two bytes of padding in native form.
struct BSIG {
    uint8_t Signature;
    uint8_t Length;
};
struct WSIG {
    uint16_t Signature;
    uint16_t Length;
};
struct LSIG {
    uint16_t Signature;
    uint32_t Length;
};
CD_ASSERT_SIZE(BSIG, 2);
CD_ASSERT_SIZE(WSIG, 4);
CD_ASSERT_SIZE(LSIG, 8);
CD_ASSERT_OFFSET(LSIG, Length, 4);

typedef uint32_t FONTID;

struct CD_TIMEDATE {
    uint32_t Innards[2];
};
CD_ASSERT_SIZE(CD_TIMEDATE, 8);

// Replica id, view UNID, note UNID.
struct NOTELINK {
    CD_TIMEDATE File;
    CD_TIMEDATE ViewFile;
    CD_TIMEDATE ViewNote;
    CD_TIMEDATE NoteFile;
    CD_TIMEDATE NoteNote;
};
CD_ASSERT_SIZE(NOTELINK, 40);
CD_ASSERT_OFFSET(NOTELINK, ViewFile, 8);
CD_ASSERT_OFFSET(NOTELINK, NoteFile, 24);

struct CDPARAGRAPH {
    BSIG Header;
};
CD_ASSERT_SIZE(CDPARAGRAPH, 2);

struct CDPABREFERENCE {
    BSIG Header;
    uint16_t PABID;
};
CD_ASSERT_SIZE(CDPABREFERENCE, 4);
CD_ASSERT_OFFSET(CDPABREFERENCE, PABID, 2);

struct CDTEXT {
    WSIG Header;
    FONTID FontID;
};
CD_ASSERT_SIZE(CDTEXT, 8);
CD_ASSERT_OFFSET(CDTEXT, FontID, 4);

enum { CD_MAXTABS = 20 };

struct CDPABDEFINITION {
    WSIG Header;
    uint16_t PABID;
    uint16_t JustifyMode;
    uint16_t LineSpacing;
    uint16_t ParagraphSpacingBefore;
    uint16_t ParagraphSpacingAfter;
    uint16_t LeftMargin;
    uint16_t RightMargin;
    uint16_t FirstLineLeftMargin;
    uint16_t Tabs;
    int16_t Tab[CD_MAXTABS];
    uint16_t Flags;
    uint32_t TabTypes;
    uint16_t Flags2;
};
CD_ASSERT_SIZE(CDPABDEFINITION, 72);
CD_ASSERT_OFFSET(CDPABDEFINITION, PABID, 4);
CD_ASSERT_OFFSET(CDPABDEFINITION, JustifyMode, 6);
CD_ASSERT_OFFSET(CDPABDEFINITION, LineSpacing, 8);
CD_ASSERT_OFFSET(CDPABDEFINITION, ParagraphSpacingBefore, 10);
CD_ASSERT_OFFSET(CDPABDEFINITION, ParagraphSpacingAfter, 12);
CD_ASSERT_OFFSET(CDPABDEFINITION, LeftMargin, 14);
CD_ASSERT_OFFSET(CDPABDEFINITION, RightMargin, 16);
CD_ASSERT_OFFSET(CDPABDEFINITION, FirstLineLeftMargin, 18);
CD_ASSERT_OFFSET(CDPABDEFINITION, Tabs, 20);
CD_ASSERT_OFFSET(CDPABDEFINITION, Tab, 22);
CD_ASSERT_OFFSET(CDPABDEFINITION, Flags, 62);
CD_ASSERT_OFFSET(CDPABDEFINITION, TabTypes, 64);
CD_ASSERT_OFFSET(CDPABDEFINITION, Flags2, 68);

// Hide-when formula of a paragraph definition (0xFFBB): the formula text
// runs from the end of the fixed part to the end of the record.
struct CDPABHIDE {
    WSIG Header;
    uint16_t PABID;
    uint8_t Reserved[8];
};
CD_ASSERT_SIZE(CDPABHIDE, 14);
CD_ASSERT_OFFSET(CDPABHIDE, PABID, 4);

// Named style of a paragraph definition (0xA6); the name follows the fixed
// part.
struct CDSTYLENAME {
    BSIG Header;
    uint32_t Flags;
    uint16_t PABID;
};
CD_ASSERT_OFFSET(CDSTYLENAME, Flags, 4);
CD_ASSERT_OFFSET(CDSTYLENAME, PABID, 8);
constexpr size_t CDSTYLENAME_NAME_OFFSET = 10;

// The paragraph definition as the library keeps it: the definition, its
// margin offset and percent extension, and the Flags3 extension.
struct _CDPABDEFEXT {
    CDPABDEFINITION Pab;
    int16_t LeftMarginOffset;
    uint16_t LeftMarginPercent;
    int16_t FirstLineLeftMarginOffset;
    uint16_t FirstLineLeftMarginPercent;
    int16_t RightMarginOffset;
    uint16_t RightMarginPercent;
    uint32_t ExtensionMarker;  // bit 0x1: Flags3 present
    uint32_t Flags3;
};
CD_ASSERT_SIZE(_CDPABDEFEXT, 92);
CD_ASSERT_OFFSET(_CDPABDEFEXT, LeftMarginOffset, 72);
CD_ASSERT_OFFSET(_CDPABDEFEXT, LeftMarginPercent, 74);
CD_ASSERT_OFFSET(_CDPABDEFEXT, FirstLineLeftMarginOffset, 76);
CD_ASSERT_OFFSET(_CDPABDEFEXT, FirstLineLeftMarginPercent, 78);
CD_ASSERT_OFFSET(_CDPABDEFEXT, RightMarginOffset, 80);
CD_ASSERT_OFFSET(_CDPABDEFEXT, RightMarginPercent, 82);
CD_ASSERT_OFFSET(_CDPABDEFEXT, ExtensionMarker, 84);
CD_ASSERT_OFFSET(_CDPABDEFEXT, Flags3, 88);

// BEGIN and END records name the construct they bracket in their third word.
struct CDBEGINRECORD {
    BSIG Header;
    uint16_t Version;
    uint16_t Signature;
};
typedef CDBEGINRECORD CDENDRECORD;
CD_ASSERT_SIZE(CDBEGINRECORD, 6);
CD_ASSERT_OFFSET(CDBEGINRECORD, Version, 2);
CD_ASSERT_OFFSET(CDBEGINRECORD, Signature, 4);

// Spacings in twips.
struct CDTABLEBEGIN {
    BSIG Header;
    uint16_t LeftMargin;
    uint16_t HorizInterCellSpace;
    uint16_t VertInterCellSpace;
    uint16_t V4HorizInterCellSpace;
    uint16_t V4VertInterCellSpace;
    uint16_t Flags;  // 0x0001 fit to window
};
CD_ASSERT_SIZE(CDTABLEBEGIN, 14);
CD_ASSERT_OFFSET(CDTABLEBEGIN, LeftMargin, 2);
CD_ASSERT_OFFSET(CDTABLEBEGIN, HorizInterCellSpace, 4);
CD_ASSERT_OFFSET(CDTABLEBEGIN, VertInterCellSpace, 6);
CD_ASSERT_OFFSET(CDTABLEBEGIN, V4HorizInterCellSpace, 8);
CD_ASSERT_OFFSET(CDTABLEBEGIN, V4VertInterCellSpace, 10);
CD_ASSERT_OFFSET(CDTABLEBEGIN, Flags, 12);

struct CDTABLECELL {
    BSIG Header;
    uint8_t Row;     // 0-based
    uint8_t Column;  // 0-based
    uint16_t LeftMargin;   // twips
    uint16_t RightMargin;  // twips
    uint16_t Width;        // share of the table width, 28,800 for all of it
    uint8_t Border;        // 2 bits per side
    uint8_t Flags;         // 0x01 colour set, 0x04 and 0x08 covered by a span
    uint16_t v42Border;    // 4 bits per side
    uint8_t RowSpan;
    uint8_t ColumnSpan;
    uint16_t BackgroundColor;
};
CD_ASSERT_SIZE(CDTABLECELL, 18);
CD_ASSERT_OFFSET(CDTABLECELL, Row, 2);
CD_ASSERT_OFFSET(CDTABLECELL, Column, 3);
CD_ASSERT_OFFSET(CDTABLECELL, LeftMargin, 4);
CD_ASSERT_OFFSET(CDTABLECELL, RightMargin, 6);
CD_ASSERT_OFFSET(CDTABLECELL, Width, 8);
CD_ASSERT_OFFSET(CDTABLECELL, Border, 10);
CD_ASSERT_OFFSET(CDTABLECELL, Flags, 11);
CD_ASSERT_OFFSET(CDTABLECELL, v42Border, 12);
CD_ASSERT_OFFSET(CDTABLECELL, RowSpan, 14);
CD_ASSERT_OFFSET(CDTABLECELL, ColumnSpan, 15);
CD_ASSERT_OFFSET(CDTABLECELL, BackgroundColor, 16);

struct CDTABLEEND {
    BSIG Header;
    uint16_t Words[3];
};
CD_ASSERT_SIZE(CDTABLEEND, 8);

// A file kept in rich text (a style sheet or another file resource): the
// header gives the file's size, the segments after it carry its bytes.
enum : uint16_t {
    SIG_CD_FILESEGMENT = 0x0060,
    SIG_CD_FILEHEADER = 0x0061,
};

// Long header; FileExtLen bytes of file extension follow the fixed part.
struct CDFILEHEADER {
    LSIG Header;
    uint16_t FileExtLen;
    uint32_t FileDataSize;  // bytes of the whole file
    uint32_t SegCount;
    uint32_t Flags;
    uint32_t Reserved;
};
CD_ASSERT_SIZE(CDFILEHEADER, 28);
CD_ASSERT_OFFSET(CDFILEHEADER, FileExtLen, 8);
CD_ASSERT_OFFSET(CDFILEHEADER, FileDataSize, 12);
CD_ASSERT_OFFSET(CDFILEHEADER, SegCount, 16);

// Long header; DataSize file bytes follow the fixed part, padded to
// SegSize.
struct CDFILESEGMENT {
    LSIG Header;
    uint16_t DataSize;
    uint16_t SegSize;
    uint32_t Flags;
    uint32_t Reserved;
};
CD_ASSERT_SIZE(CDFILESEGMENT, 20);
CD_ASSERT_OFFSET(CDFILESEGMENT, DataSize, 8);
CD_ASSERT_OFFSET(CDFILESEGMENT, SegSize, 10);

// Font table of the note's $Fonts: the header, then Fonts CDFACE entries.
struct CDFONTTABLE {
    WSIG Header;
    uint16_t Fonts;
};
CD_ASSERT_SIZE(CDFONTTABLE, 6);
CD_ASSERT_OFFSET(CDFONTTABLE, Fonts, 4);

struct CDFACE {
    uint8_t Face;
    uint8_t Family;
    char Name[32];
};
CD_ASSERT_SIZE(CDFACE, 34);
CD_ASSERT_OFFSET(CDFACE, Name, 2);

// Graphic (long header).
struct CDGRAPHIC {
    LSIG Header;
    uint16_t DestWidth;
    uint16_t DestHeight;
    uint16_t Words[6];
    uint16_t Resize;
    uint8_t Version;
    uint8_t Flags;
    uint16_t Reserved[2];
};
CD_ASSERT_SIZE(CDGRAPHIC, 32);
CD_ASSERT_OFFSET(CDGRAPHIC, DestWidth, 8);
CD_ASSERT_OFFSET(CDGRAPHIC, DestHeight, 10);
CD_ASSERT_OFFSET(CDGRAPHIC, Resize, 24);
CD_ASSERT_OFFSET(CDGRAPHIC, Version, 26);
CD_ASSERT_OFFSET(CDGRAPHIC, Flags, 27);

struct CDTIMERINFO {
    BSIG Header;
    uint32_t Interval;  // milliseconds
    uint16_t Reserved[4];
};
CD_ASSERT_SIZE(CDTIMERINFO, 16);
CD_ASSERT_OFFSET(CDTIMERINFO, Interval, 4);

// Length value: flags (1 auto, 2 inherit), the number, its unit.
struct LENGTH_VALUE {
    uint16_t Flags;
    double Length;
    uint8_t Units;
};
CD_ASSERT_SIZE(LENGTH_VALUE, 16);
CD_ASSERT_OFFSET(LENGTH_VALUE, Length, 4);
CD_ASSERT_OFFSET(LENGTH_VALUE, Units, 12);

struct CDPOSITIONING {
    BSIG Header;
    uint8_t Scheme;  // 0 static, 1 absolute, 2 relative, 3 fixed
    int32_t ZIndex;
    LENGTH_VALUE Top;
    LENGTH_VALUE Left;
    LENGTH_VALUE Bottom;
    LENGTH_VALUE Right;
    double BrowserLeftOffset;
    double BrowserRightOffset;
};
CD_ASSERT_SIZE(CDPOSITIONING, 88);
CD_ASSERT_OFFSET(CDPOSITIONING, Scheme, 2);
CD_ASSERT_OFFSET(CDPOSITIONING, ZIndex, 4);
CD_ASSERT_OFFSET(CDPOSITIONING, Top, 8);
CD_ASSERT_OFFSET(CDPOSITIONING, Left, 24);
CD_ASSERT_OFFSET(CDPOSITIONING, Bottom, 40);
CD_ASSERT_OFFSET(CDPOSITIONING, Right, 56);
CD_ASSERT_OFFSET(CDPOSITIONING, BrowserLeftOffset, 72);
CD_ASSERT_OFFSET(CDPOSITIONING, BrowserRightOffset, 80);

struct CDBOXSIZE {
    BSIG Header;
    LENGTH_VALUE Width;
    LENGTH_VALUE Height;
    uint16_t Reserved[40];
};
CD_ASSERT_SIZE(CDBOXSIZE, 116);
CD_ASSERT_OFFSET(CDBOXSIZE, Width, 4);
CD_ASSERT_OFFSET(CDBOXSIZE, Height, 20);

// Hotspot begin (0xFFA9, 0xFFAD; also 0xFF74, 0xFF7E): data follows.
struct CDHOTSPOTBEGIN {
    WSIG Header;
    uint16_t Type;
    uint32_t Flags;
    uint16_t DataLength;
};
CD_ASSERT_SIZE(CDHOTSPOTBEGIN, 16);
CD_ASSERT_OFFSET(CDHOTSPOTBEGIN, Type, 4);
CD_ASSERT_OFFSET(CDHOTSPOTBEGIN, Flags, 8);
CD_ASSERT_OFFSET(CDHOTSPOTBEGIN, DataLength, 12);

// Target frame of a link (0xFFF2): the frame name follows the fixed part.
struct CDTARGET {
    WSIG Header;
    uint16_t TargetLength;
    uint16_t Flags;
    uint16_t Reserved[2];
};
CD_ASSERT_SIZE(CDTARGET, 12);
CD_ASSERT_OFFSET(CDTARGET, TargetLength, 4);

// Event of a hotspot (0xFFF9): its script text follows in 0xFFDC records.
struct CDEVENT {
    WSIG Header;
    uint16_t Flags;
    uint16_t Reserved6;
    uint16_t EventType;
    uint16_t ActionType;  // 4: JavaScript
    uint32_t ActionLength;
    uint8_t Reserved16[16];
};
CD_ASSERT_SIZE(CDEVENT, 32);
CD_ASSERT_OFFSET(CDEVENT, EventType, 8);
CD_ASSERT_OFFSET(CDEVENT, ActionType, 10);
CD_ASSERT_OFFSET(CDEVENT, ActionLength, 12);

// A part of an event's script text (0xFFDC). Its 32-bit length at 12 is two
// words so that the fixed part stays 18 bytes.
struct CDBLOBPART {
    WSIG Header;
    uint16_t Reserved4[4];
    uint16_t Length[2];
    uint16_t Reserved16;
};
CD_ASSERT_SIZE(CDBLOBPART, 18);
CD_ASSERT_OFFSET(CDBLOBPART, Length, 12);

struct CDANCHOR {
    WSIG Header;
    uint16_t TextLength;
    uint32_t Reserved;
};
CD_ASSERT_SIZE(CDANCHOR, 12);
CD_ASSERT_OFFSET(CDANCHOR, TextLength, 4);
CD_ASSERT_OFFSET(CDANCHOR, Reserved, 8);

// Link-data records (0xFFF6, 0xFF71, 0xFF78, 0xFF5A, 0xFF5B). After the
// fixed part: the first and second runs, then by kind the data (1, 5), a
// note link (flag 0x2) or a link-table index, then the data (2), or a
// TIMEDATE, then the data (3).
enum : uint32_t { LINKDATA_FLAG_FORMULA = 0x1, LINKDATA_FLAG_NOTELINK = 0x2 };
struct CDLINKDATA {
    WSIG Header;
    uint32_t Flags;
    uint16_t Kind;
    uint16_t Class;
    uint16_t DataLength;
    uint16_t Run1Length;
    uint16_t Run2Length;
    uint16_t Reserved[5];
};
CD_ASSERT_SIZE(CDLINKDATA, 28);
CD_ASSERT_OFFSET(CDLINKDATA, Flags, 4);
CD_ASSERT_OFFSET(CDLINKDATA, Kind, 8);
CD_ASSERT_OFFSET(CDLINKDATA, Class, 10);
CD_ASSERT_OFFSET(CDLINKDATA, DataLength, 12);
CD_ASSERT_OFFSET(CDLINKDATA, Run1Length, 14);
CD_ASSERT_OFFSET(CDLINKDATA, Run2Length, 16);

struct CDPRETABLEBEGIN {
    WSIG Header;
    uint32_t Flags;
    uint8_t Rows;
    uint8_t Columns;
    uint16_t Word10;
    uint32_t FixedColumns;   // bit c: column c (0-31) has a fixed width
    uint32_t FixedColumns2;  // bit c - 32: column c (32-63) has a fixed width
    uint8_t ViewerType;  // row display kind: 4 tabbed, 8 caption
    uint8_t Reserved21;
    uint16_t MinRowHeight;
    uint16_t Reserved24[2];
    // The colour styles read TableColor as StyleColor1 and BodyColor as
    // StyleColor2 (0x00BBGGRR): a solid table takes the table colour and
    // the body of a left-top table the body colour.
    uint32_t BodyColor;
    uint32_t TableColor;
    uint16_t BorderColorFlags;
    uint8_t BorderRed;
    uint8_t BorderGreen;
    uint8_t BorderBlue;
    uint8_t Reserved41;
    uint16_t NameLength;  // the name follows the fixed part
    uint16_t Reserved44[2];
};
CD_ASSERT_SIZE(CDPRETABLEBEGIN, 48);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, Flags, 4);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, Rows, 8);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, Columns, 9);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, FixedColumns, 12);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, FixedColumns2, 16);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, ViewerType, 20);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, MinRowHeight, 22);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, BodyColor, 28);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, TableColor, 32);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, BorderColorFlags, 36);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, BorderRed, 38);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, BorderBlue, 40);
CD_ASSERT_OFFSET(CDPRETABLEBEGIN, NameLength, 42);

// Form settings of a note's $Info: words after the header.
struct CDDOCUMENT {
    BSIG Header;
    uint16_t Words[11];
};
CD_ASSERT_SIZE(CDDOCUMENT, 24);
CD_ASSERT_OFFSET(CDDOCUMENT, Words, 2);

// Page header or footer ($Header, $Footer): the text and its NUL follow.
struct CDHEADER {
    WSIG Header;
    uint8_t Flags;
    char FaceName[32];
    FONTID Font;
    uint16_t HeadLength;  // text length with its NUL
};
CD_ASSERT_SIZE(CDHEADER, 48);
CD_ASSERT_OFFSET(CDHEADER, Flags, 4);
CD_ASSERT_OFFSET(CDHEADER, FaceName, 5);
CD_ASSERT_OFFSET(CDHEADER, Font, 40);
CD_ASSERT_OFFSET(CDHEADER, HeadLength, 44);

// HTML attributes: six text lengths, then the texts back to back (ID,
// class, style, title, other, name).
struct CDIDNAME {
    WSIG Header;
    uint16_t IDLength;
    uint16_t ClassLength;
    uint16_t StyleLength;
    uint16_t TitleLength;
    uint16_t ExtraLength;
    uint16_t NameLength;
    uint8_t Reserved[10];
};
CD_ASSERT_SIZE(CDIDNAME, 26);
CD_ASSERT_OFFSET(CDIDNAME, IDLength, 4);
CD_ASSERT_OFFSET(CDIDNAME, ClassLength, 6);
CD_ASSERT_OFFSET(CDIDNAME, StyleLength, 8);
CD_ASSERT_OFFSET(CDIDNAME, TitleLength, 10);
CD_ASSERT_OFFSET(CDIDNAME, ExtraLength, 12);
CD_ASSERT_OFFSET(CDIDNAME, NameLength, 14);

// Form field: the three compiled formulas, the name, the description and
// the text values follow, in that order.
struct CDFIELD {
    WSIG Header;
    uint16_t Flags;
    uint16_t DataType;
    uint16_t ListDelim;
    uint8_t NumberFormat[4];  // digits, format, attributes, spare
    uint8_t TimeFormat[4];    // date, time, zone, structure
    FONTID FontID;
    uint16_t DVLength;
    uint16_t ITLength;
    uint16_t TabOrder;
    uint16_t IVLength;
    uint16_t NameLength;
    uint16_t DescLength;
    uint16_t TextValueLength;
};
CD_ASSERT_SIZE(CDFIELD, 40);
CD_ASSERT_OFFSET(CDFIELD, NumberFormat, 10);
CD_ASSERT_OFFSET(CDFIELD, TimeFormat, 14);
CD_ASSERT_OFFSET(CDFIELD, FontID, 20);
CD_ASSERT_OFFSET(CDFIELD, DVLength, 24);
CD_ASSERT_OFFSET(CDFIELD, ITLength, 26);
CD_ASSERT_OFFSET(CDFIELD, IVLength, 30);
CD_ASSERT_OFFSET(CDFIELD, NameLength, 32);

// Image header (long header) of a GIF or JPEG picture.
struct CDIMAGEHEADER {
    LSIG Header;
    uint16_t ImageType;  // 1 GIF, 2 JPEG
    uint16_t Width;
    uint16_t Height;
    uint32_t ImageDataSize;
    uint32_t SegCount;
    uint32_t Flags;
    uint32_t Reserved;
};
CD_ASSERT_SIZE(CDIMAGEHEADER, 32);
CD_ASSERT_OFFSET(CDIMAGEHEADER, ImageType, 8);
CD_ASSERT_OFFSET(CDIMAGEHEADER, Width, 10);
CD_ASSERT_OFFSET(CDIMAGEHEADER, Height, 12);
CD_ASSERT_OFFSET(CDIMAGEHEADER, ImageDataSize, 16);
CD_ASSERT_OFFSET(CDIMAGEHEADER, SegCount, 20);

// Records of the emit primitives. Colour records (text colour, cell colour,
// layer background) and the table cell data record are byte-header records
// whose signature the caller gives.
enum : uint16_t {
    SIG_CD_LAYERBACKGROUNDCOLOR = 0x0072,
    SIG_CD_TEXTCOLOR = 0x00D2,
    SIG_CD_CELLCOLOR = 0x00D3,
    SIG_CD_TABLECELLDATA = 0x0057,  // as the HTML importer writes it
    SIG_CD_TABLELABEL = 0xFFE3,
};

enum : uint16_t { COLOR_VALUE_FLAGS_ISRGB = 0x0001 };

struct CDCOLOR {
    BSIG Header;
    uint16_t Flags;  // COLOR_VALUE_FLAGS_ISRGB
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Unused;
};
CD_ASSERT_SIZE(CDCOLOR, 8);
CD_ASSERT_OFFSET(CDCOLOR, Flags, 2);
CD_ASSERT_OFFSET(CDCOLOR, Red, 4);
CD_ASSERT_OFFSET(CDCOLOR, Green, 5);
CD_ASSERT_OFFSET(CDCOLOR, Blue, 6);
CD_ASSERT_OFFSET(CDCOLOR, Unused, 7);

// Table-cell data: Word2 counts the 32-bit flag words that start at
// Value1 (offset 12; readers take only those inside the record's length),
// Word4 is the kind. In the first flag word 0x1 marks a column header and
// 0x2 a row header.
enum : size_t { CD_TABLECELLDATA_FLAGS_OFFSET = 12 };
enum : uint32_t { TABLECELLDATA_COLUMN_HEADER = 0x1, TABLECELLDATA_ROW_HEADER = 0x2 };
struct CDTABLECELLDATA {
    BSIG Header;
    uint16_t Word2;    // flag word count, 2 as the importer writes it
    uint16_t Word4;    // kind, 131 as the importer writes it
    uint16_t Reserved6;
    uint32_t Reserved8;
    uint32_t Value1;
    uint32_t Value2;
};
CD_ASSERT_SIZE(CDTABLECELLDATA, 20);
CD_ASSERT_OFFSET(CDTABLECELLDATA, Word2, 2);
CD_ASSERT_OFFSET(CDTABLECELLDATA, Word4, 4);
CD_ASSERT_OFFSET(CDTABLECELLDATA, Reserved8, 8);
CD_ASSERT_OFFSET(CDTABLECELLDATA, Value1, 12);
CD_ASSERT_OFFSET(CDTABLECELLDATA, Value2, 16);

// Tab label of a tabbed table row: the label and its NUL in Label.
enum { CD_TABLELABEL_TEXT_MAX = 127 };
struct CDTABLELABEL {
    WSIG Header;
    char Label[CD_TABLELABEL_TEXT_MAX + 1];
    uint16_t Reserved[3];
    uint16_t Flags;
};
CD_ASSERT_SIZE(CDTABLELABEL, 140);
CD_ASSERT_OFFSET(CDTABLELABEL, Label, 4);
CD_ASSERT_OFFSET(CDTABLELABEL, Reserved, 132);
CD_ASSERT_OFFSET(CDTABLELABEL, Flags, 138);

// Section title bar (0xFFAC): flags, the title's font, a colour word, then
// the title and its NUL to the end of the record. Bits 28-30 of Flags are
// the border style.
enum : uint16_t { SIG_CD_SECTIONBAR = 0xFFAC, SIG_CD_BARHEADER = 0x0062 };
enum : uint32_t {
    BAR_EXPANDED = 0x00000010,
    BAR_TITLE_FORMULA = 0x00002000,
    BAR_BORDER_SHIFT = 28,
    BAR_BORDER_MASK = 0x70000000,
};
// The colour word and the title are read at their offsets: the fixed part
// (14 bytes) ends on a 2-byte boundary.
enum : uint32_t { CD_BAR_COLOR_OFFSET = 12, CD_BAR_TITLE_OFFSET = 14 };
struct CDBAR {
    WSIG Header;
    uint32_t Flags;
    uint32_t FontID;
};
CD_ASSERT_SIZE(CDBAR, 12);
CD_ASSERT_OFFSET(CDBAR, Flags, 4);
CD_ASSERT_OFFSET(CDBAR, FontID, 8);

// The header record that may follow a title bar (byte signature 0x62):
// Marker 0x80 selects the bar's framed forms.
enum : uint16_t { BARHEADER_MARKER = 0x80 };
struct CDBARHEADER {
    BSIG Header;
    uint16_t Version;  // 1
    uint16_t Marker;
    uint16_t Reserved6;
    uint32_t Reserved8;
    uint32_t Style;
};
CD_ASSERT_SIZE(CDBARHEADER, 16);
CD_ASSERT_OFFSET(CDBARHEADER, Version, 2);
CD_ASSERT_OFFSET(CDBARHEADER, Marker, 4);
CD_ASSERT_OFFSET(CDBARHEADER, Style, 12);

// Graphic and rule attribute records.
enum : uint16_t {
    SIG_CD_ALTTEXT = 0xFFCA,
    SIG_CD_CAPTION = 0xFF76,
    SIG_CD_HORIZONTALRULE = 0xFFC9,
};

// Colour value inside a record: flags (COLOR_VALUE_FLAGS_ISRGB and kin),
// then red, green, blue.
struct COLOR_VALUE {
    uint16_t Flags;
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Unused;
};
CD_ASSERT_SIZE(COLOR_VALUE, 6);
CD_ASSERT_OFFSET(COLOR_VALUE, Red, 2);
CD_ASSERT_OFFSET(COLOR_VALUE, Green, 3);
CD_ASSERT_OFFSET(COLOR_VALUE, Blue, 4);

// A colour record (0xD2 and kin) grown to hold the second colour of a
// gradient; its length byte is 14.
struct CDCOLORGRADIENT {
    BSIG Header;
    COLOR_VALUE Color;
    COLOR_VALUE Gradient;
};
CD_ASSERT_SIZE(CDCOLORGRADIENT, 14);
CD_ASSERT_OFFSET(CDCOLORGRADIENT, Color, 2);
CD_ASSERT_OFFSET(CDCOLORGRADIENT, Color.Red, 4);
CD_ASSERT_OFFSET(CDCOLORGRADIENT, Gradient, 8);
CD_ASSERT_OFFSET(CDCOLORGRADIENT, Gradient.Red, 10);
CD_ASSERT_OFFSET(CDCOLORGRADIENT, Gradient.Blue, 12);

// Alternative text of a graphic: the text follows the fixed part.
struct CDALTTEXT {
    WSIG Header;
    uint16_t TextLength;
    uint16_t Reserved6;
    uint32_t Reserved8;
};
CD_ASSERT_SIZE(CDALTTEXT, 12);
CD_ASSERT_OFFSET(CDALTTEXT, TextLength, 4);

// Caption of a graphic: the text follows the fixed part.
enum : uint8_t { CAPTION_POSITION_BELOW = 0, CAPTION_POSITION_CENTERED = 1 };
struct CDCAPTION {
    WSIG Header;
    uint16_t TextLength;
    uint8_t Position;
    uint8_t Reserved7;
    FONTID FontID;
    COLOR_VALUE FontColor;
    uint8_t Reserved[14];
};
CD_ASSERT_SIZE(CDCAPTION, 32);
CD_ASSERT_OFFSET(CDCAPTION, TextLength, 4);
CD_ASSERT_OFFSET(CDCAPTION, Position, 6);
CD_ASSERT_OFFSET(CDCAPTION, FontID, 8);
CD_ASSERT_OFFSET(CDCAPTION, FontColor, 12);
CD_ASSERT_OFFSET(CDCAPTION, FontColor.Red, 14);
CD_ASSERT_OFFSET(CDCAPTION, Reserved, 18);

// Horizontal rule. Width is per cent when it fits the window, else twips;
// the colours are palette indexes (0xFFFF none). A rule's colour record
// (0xD2) may follow it.
enum : uint32_t {
    HRULE_FLAG_USECOLOR = 0x0001,
    HRULE_FLAG_USEGRADIENT = 0x0002,
    HRULE_FLAG_FITTOWINDOW = 0x0004,
    HRULE_FLAG_NOSHADOW = 0x0008,
};
struct CDHRULE {
    WSIG Header;
    uint32_t Flags;
    uint16_t Width;
    uint16_t Height;  // twips
    uint16_t Color;
    uint16_t GradientColor;
};
CD_ASSERT_SIZE(CDHRULE, 16);
CD_ASSERT_OFFSET(CDHRULE, Flags, 4);
CD_ASSERT_OFFSET(CDHRULE, Width, 8);
CD_ASSERT_OFFSET(CDHRULE, Height, 10);
CD_ASSERT_OFFSET(CDHRULE, Color, 12);
CD_ASSERT_OFFSET(CDHRULE, GradientColor, 14);

// Image pieces, graphic placement extras and the old bitmap records.
enum : uint16_t {
    SIG_CD_IMAGESEGMENT = 0x007C,
    SIG_CD_BITMAPHEADER = 0x0095,
    SIG_CD_BITMAPSEGMENT = 0x0096,
    SIG_CD_PATTERNTABLE = 0x0098,
    SIG_CD_VERTICALALIGN = 0x00DF,
    SIG_CD_FLOATPOSITION = 0x00E0,
    SIG_CD_BORDERINFO = 0xFFFC,
};

// One piece of a GIF or JPEG file (long header): DataSize file bytes
// follow the fixed part, padded to SegSize (even).
struct CDIMAGESEGMENT {
    LSIG Header;
    uint16_t DataSize;
    uint16_t SegSize;
};
CD_ASSERT_SIZE(CDIMAGESEGMENT, 12);
CD_ASSERT_OFFSET(CDIMAGESEGMENT, DataSize, 8);
CD_ASSERT_OFFSET(CDIMAGESEGMENT, SegSize, 10);

// Run-coded bitmap bytes (long header); DataSize coded bytes follow.
struct CDBITMAPSEGMENT {
    LSIG Header;
    uint32_t Reserved[2];
    uint16_t ScanLines;
    uint16_t DataSize;
};
CD_ASSERT_SIZE(CDBITMAPSEGMENT, 20);
CD_ASSERT_OFFSET(CDBITMAPSEGMENT, DataSize, 18);

// Pattern table of a bitmap (long header): 3-byte entries follow.
struct CDPATTERNTABLE {
    LSIG Header;
};
CD_ASSERT_SIZE(CDPATTERNTABLE, 8);

// Border of a graphic, a table or a cell: style, the four side widths,
// flags, then the inner (padding) and outer (margin) widths. Only the left
// inner width is placed by the platform's field list; the other three
// follow the top, left, bottom, right order of the other two groups.
struct CDBORDERINFO {
    WSIG Header;
    uint32_t Flags;
    uint16_t BorderStyle;
    uint16_t BorderWidthTop;
    uint16_t BorderWidthLeft;
    uint16_t BorderWidthBottom;
    uint16_t BorderWidthRight;
    uint16_t Spare[3];
    uint16_t BorderFlags;  // 0x0001 drop shadow
    uint16_t DropShadowWidth;
    uint16_t InnerWidthTop;
    uint16_t InnerWidthLeft;  // the padding word
    uint16_t InnerWidthBottom;
    uint16_t InnerWidthRight;
    uint16_t OuterWidthTop;
    uint16_t OuterWidthLeft;
    uint16_t OuterWidthBottom;
    uint16_t OuterWidthRight;
    uint16_t ColorFlags;  // 1: the RGB bytes hold the colour
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t ColorPad;
    uint16_t Reserved[5];
};
CD_ASSERT_SIZE(CDBORDERINFO, 60);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderStyle, 8);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderWidthTop, 10);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderWidthLeft, 12);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderWidthBottom, 14);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderWidthRight, 16);
CD_ASSERT_OFFSET(CDBORDERINFO, BorderFlags, 24);
CD_ASSERT_OFFSET(CDBORDERINFO, DropShadowWidth, 26);
CD_ASSERT_OFFSET(CDBORDERINFO, InnerWidthTop, 28);
CD_ASSERT_OFFSET(CDBORDERINFO, InnerWidthLeft, 30);
CD_ASSERT_OFFSET(CDBORDERINFO, InnerWidthBottom, 32);
CD_ASSERT_OFFSET(CDBORDERINFO, InnerWidthRight, 34);
CD_ASSERT_OFFSET(CDBORDERINFO, OuterWidthTop, 36);
CD_ASSERT_OFFSET(CDBORDERINFO, OuterWidthLeft, 38);
CD_ASSERT_OFFSET(CDBORDERINFO, OuterWidthBottom, 40);
CD_ASSERT_OFFSET(CDBORDERINFO, OuterWidthRight, 42);
CD_ASSERT_OFFSET(CDBORDERINFO, ColorFlags, 44);
CD_ASSERT_OFFSET(CDBORDERINFO, Red, 46);
CD_ASSERT_OFFSET(CDBORDERINFO, Blue, 48);

// Tab and extension data of a table (0xFF5C). When ExtensionSize is above
// 13 the tab font follows the fixed part: FONTID at 48, then at 56 a colour
// flag word and the R, G, B bytes and a zero (62 bytes in all).
enum : uint16_t { SIG_CD_TABLEDATAEXTENSION = 0xFF5C };
struct CDTABLEDATAEXTENSION {
    WSIG Header;
    uint16_t Reserved4[4];
    uint16_t TabsEqual;
    uint16_t TabIndent;  // twips
    uint16_t Reserved16[12];
    uint16_t ExtensionSize;
    uint16_t Reserved42[3];
};
CD_ASSERT_SIZE(CDTABLEDATAEXTENSION, 48);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION, TabsEqual, 12);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION, TabIndent, 14);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION, ExtensionSize, 40);
struct CDTABLEDATAEXTENSION_TABFONT {
    CDTABLEDATAEXTENSION Fixed;
    uint8_t TabFont[4];  // a FONTID, kept as bytes so the record stays 62
    uint8_t Reserved52[4];
    uint16_t ColorFlags;
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t ColorPad;
};
CD_ASSERT_SIZE(CDTABLEDATAEXTENSION_TABFONT, 62);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION_TABFONT, TabFont, 48);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION_TABFONT, ColorFlags, 56);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION_TABFONT, Red, 58);
CD_ASSERT_OFFSET(CDTABLEDATAEXTENSION_TABFONT, ColorPad, 61);

// Float (0xE0: 1 left, 2 right) and vertical alignment (0xDF: 1 middle,
// 2 top, 5 bottom) of a graphic.
struct CDALIGNWORD {
    BSIG Header;
    uint16_t Value;
};
CD_ASSERT_SIZE(CDALIGNWORD, 4);
CD_ASSERT_OFFSET(CDALIGNWORD, Value, 2);

// Resource builders: storage links, old bitmap headers, pass-thru HTML
// brackets, background repeat and the row height of a table row.
enum : uint16_t {
    SIG_CD_STORAGELINK = 0xFFC4,
    SIG_CD_HTMLBEGIN = 0xFFCC,
    SIG_CD_HTMLEND = 0xFFCD,
    SIG_CD_BACKGROUNDREPEAT = 0xFFEE,
    SIG_CD_TABLEROWHEIGHT = 0x00E2,
};

// A picture kept elsewhere: the name follows the fixed part.
struct CDSTORAGELINK {
    WSIG Header;
    uint16_t StorageType;  // 4 an address, 1 otherwise
    uint16_t LoadType;     // 0 none, 1 deferred, 2 other
    uint16_t Reserved8;
    uint16_t NameLength;
    uint8_t Reserved12[12];
};
CD_ASSERT_SIZE(CDSTORAGELINK, 24);
CD_ASSERT_OFFSET(CDSTORAGELINK, StorageType, 4);
CD_ASSERT_OFFSET(CDSTORAGELINK, LoadType, 6);
CD_ASSERT_OFFSET(CDSTORAGELINK, NameLength, 10);

// Old bitmap header (long header).
struct CDBITMAPHEADER {
    LSIG Header;
    uint8_t Reserved8[16];
    uint16_t Width;
    uint16_t Height;
    uint8_t Reserved28[12];
};
CD_ASSERT_SIZE(CDBITMAPHEADER, 40);
CD_ASSERT_OFFSET(CDBITMAPHEADER, Width, 24);
CD_ASSERT_OFFSET(CDBITMAPHEADER, Height, 26);

// Pass-thru HTML begin and end: nothing after the header.
struct CDHTMLBRACKET {
    WSIG Header;
    uint32_t Reserved;
};
CD_ASSERT_SIZE(CDHTMLBRACKET, 8);

// How a background image repeats (1 once, 2 vertically, 3 horizontally,
// 4 tiled, 5 sized to fit, 6 centred).
struct CDBACKGROUNDREPEAT {
    WSIG Header;
    uint8_t Repeat;
    uint8_t Reserved[7];
};
CD_ASSERT_SIZE(CDBACKGROUNDREPEAT, 12);
CD_ASSERT_OFFSET(CDBACKGROUNDREPEAT, Repeat, 4);

// Height of a table row, twips.
struct CDTABLEROWHEIGHT {
    BSIG Header;
    uint16_t Height;
};
CD_ASSERT_SIZE(CDTABLEROWHEIGHT, 4);
CD_ASSERT_OFFSET(CDTABLEROWHEIGHT, Height, 2);

// A button (0xFFAB): a 16-byte head, then its text to the record's length.
struct CDBUTTON {
    WSIG Header;
    uint16_t Flags;
    uint16_t Width;
    uint16_t Height;
    uint16_t Lines;
    FONTID FontID;
};
CD_ASSERT_SIZE(CDBUTTON, 16);
CD_ASSERT_OFFSET(CDBUTTON, Flags, 4);
CD_ASSERT_OFFSET(CDBUTTON, FontID, 12);

// Doc links. 0xFF91 names its link by an index into the note's link
// table; 0xFF92 carries the note link itself. Both are followed, within
// the record's length, by three NUL-ended texts: pop-up, hint, anchor.
struct CDLINK {
    WSIG Header;
    uint16_t LinkID;
};
CD_ASSERT_SIZE(CDLINK, 6);
CD_ASSERT_OFFSET(CDLINK, LinkID, 4);

struct CDLINKEXPORT2 {
    WSIG Header;
    NOTELINK NoteLink;
};
CD_ASSERT_SIZE(CDLINKEXPORT2, 44);
CD_ASSERT_OFFSET(CDLINKEXPORT2, NoteLink, 4);

// Doc-link, layout-region and layer background signatures of the renderer.
enum : uint16_t {
    SIG_CD_LINK = 0xFF91,
    SIG_CD_LINKEXPORT2 = 0xFF92,
    SIG_CD_LAYOUT = 0x00B7,
    SIG_CD_LAYOUTTEXT = 0x00B8,
    SIG_CD_LAYOUTEND = 0x00B9,
    SIG_CD_LAYOUTFIELD = 0x00BA,
};
// A layer's background colour (0x72) has the colour record's layout.
CD_ASSERT_SIZE(CDCOLOR, 8);

// Layout region (0xB7). The width and height words are this project's
// choice of place: the region needs its size in twips and nothing else
// in the record gives it.
struct CDLAYOUT {
    BSIG Header;
    uint16_t Left;    // twips
    uint16_t Width;   // twips
    uint16_t Height;  // twips
    uint32_t Flags;
    uint16_t GridSize;
    uint8_t Reserved[14];
};
CD_ASSERT_SIZE(CDLAYOUT, 28);
CD_ASSERT_OFFSET(CDLAYOUT, Left, 2);
CD_ASSERT_OFFSET(CDLAYOUT, Width, 4);
CD_ASSERT_OFFSET(CDLAYOUT, Height, 6);
CD_ASSERT_OFFSET(CDLAYOUT, Flags, 8);

// A field placed in a layout region (0xBA); places in twips.
enum : uint32_t {
    LAYOUTFIELD_BORDER = 0x00000001,
    LAYOUTFIELD_LTR = 0x01000000,
    LAYOUTFIELD_RTL = 0x02000000,
    LAYOUTFIELD_NO_BORDER = 0x10000000,
    LAYOUTFIELD_CENTER = 0x20000000,
    LAYOUTFIELD_RIGHT = 0x40000000,
    LAYOUTFIELD_VCENTER = 0x80000000u,
};
struct CDLAYOUTFIELD {
    BSIG Header;
    uint16_t Reserved2;
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Height;
    FONTID Font;
    uint16_t Reserved16;
    uint16_t ColorFlags;  // COLOR_VALUE_FLAGS_ISRGB
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Reserved23;
    uint32_t Flags;  // LAYOUTFIELD_*
    uint8_t Reserved28[16];
};
CD_ASSERT_SIZE(CDLAYOUTFIELD, 44);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Left, 4);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Top, 6);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Width, 8);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Height, 10);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Font, 12);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, ColorFlags, 18);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Red, 20);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Blue, 22);
CD_ASSERT_OFFSET(CDLAYOUTFIELD, Flags, 24);

#endif
