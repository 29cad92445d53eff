// cdrecords: prints the rich text records of an item as the library loads
// them: number, signature name, native length and the fields that matter.
// The database path is relative to the data directory ($NOTES_DATA) unless
// absolute.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "tools/tool_support.h"

namespace {

// Opens the note, has the library load the named item into a body_context, and walks the context's
// two lists: the item's values first, then its records. Each record's signature is looked up in
// kNames, which gives the printed name and the field layout that FieldsOf decodes. Arguments are
// checked before a database is opened. Print owns the loaded data and main owns the note and
// database handles, and each releases what it owns before the exit status is returned.
const char kUsage[] =
    "usage: cdrecords DB NOTEID NAME\n"
    "       cdrecords help\n"
    "Prints every record of the rich text item NAME as the library loads it:\n"
    "number, signature, native length and its main fields; one line per item\n"
    "value first.\n"
    "DB is relative to the data directory, $NOTES_DATA (when unset,\n"
    "/var/lib/dovra/notesdata, made on first use), unless it starts with '/'.\n"
    "NOTEID is decimal or 0x-hex.\n";

// How a record's fields are shown.
enum class Fields { None, Text, PabDefinition, PabReference, BeginEnd, TableCell, PreTable, Graphic, Hotspot,
                    FontTable };

// One row of the lookup table: the signature is the key, the name is for display, and fields picks
// the case in FieldsOf.
struct SignatureName {
    WORD signature;
    const char* name;
    Fields fields;
};

// Names repeat: 0xFF85 and 0xFFE4 both print TEXT, so a name does not identify a signature. Find
// takes the first match, so a signature should have one row. Fields::None prints the name and
// length without fields; a new layout needs a Fields value and a case in FieldsOf as well as a
// row.
const SignatureName kNames[] = {
    {0x0081, "PARAGRAPH", Fields::None},
    {0x0083, "PABREFERENCE", Fields::PabReference},
    {0xFF82, "PABDEFINITION", Fields::PabDefinition},
    {0xFF85, "TEXT", Fields::Text},
    {0xFFE4, "TEXT", Fields::Text},
    {0x0099, "GRAPHIC", Fields::Graphic},
    {0x007C, "IMAGESEGMENT", Fields::None},
    {0x007D, "IMAGEHEADER", Fields::None},
    {0x0095, "BITMAPHEADER", Fields::None},
    {0x00A3, "TABLEBEGIN", Fields::None},
    {0x00A4, "TABLECELL", Fields::TableCell},
    {0x00A5, "TABLEEND", Fields::None},
    {0x00CF, "NESTEDTABLEBEGIN", Fields::None},
    {0x00D0, "NESTEDTABLECELL", Fields::TableCell},
    {0x00D1, "NESTEDTABLEEND", Fields::None},
    {0xFFFB, "PRETABLEBEGIN", Fields::PreTable},
    {0xFFE3, "TABLELABEL", Fields::None},
    {0xFF5C, "TABLEDATAEXTENSION", Fields::None},
    {0x00DD, "BEGIN", Fields::BeginEnd},
    {0x00DE, "END", Fields::BeginEnd},
    {0xFFA9, "HOTSPOTBEGIN", Fields::Hotspot},
    {0xFFAD, "V4HOTSPOTBEGIN", Fields::Hotspot},
    {0xFF7E, "HOTSPOTBEGIN", Fields::Hotspot},
    {0xFF74, "HOTSPOTBEGIN", Fields::Hotspot},
    {0x00AA, "HOTSPOTEND", Fields::None},
    {0x00AE, "V4HOTSPOTEND", Fields::None},
    {0xFFAB, "BUTTON", Fields::None},
    {0xFFAC, "BAR", Fields::None},
    {0xFFBB, "PABHIDE", Fields::None},
    {0x00BC, "PABFORMULAREF", Fields::None},
    {0xFF7A, "IDNAME", Fields::None},
    {0xFF7B, "IDNAME", Fields::None},
    {0xFF8A, "FIELD", Fields::None},
    {0xFF8B, "FONTTABLE", Fields::FontTable},
    {0xFF92, "LINKEXPORT2", Fields::None},
    {0xFFF6, "LINKDATA", Fields::None},
    {0xFFC4, "STORAGELINK", Fields::None},
    {0xFFC9, "HORIZONTALRULE", Fields::None},
    {0xFFCA, "ALTTEXT", Fields::None},
    {0xFF76, "CAPTION", Fields::None},
    {0xFFCB, "ANCHOR", Fields::None},
    {0xFFCC, "HTMLBEGIN", Fields::None},
    {0xFFCD, "HTMLEND", Fields::None},
    {0xFFDC, "BLOBPART", Fields::None},
    {0xFFEA, "EMBEDDEDCTL", Fields::None},
    {0xFFF2, "TARGET", Fields::None},
    {0xFFF4, "MAPELEMENT", Fields::None},
    {0xFFF5, "AREAELEMENT", Fields::None},
    {0xFFF9, "EVENT", Fields::None},
    {0xFFFC, "BORDERINFO", Fields::None},
    {0xFF68, "LARGEPARAGRAPH", Fields::None},
    {0x00D2, "TEXTCOLOR", Fields::None},
    {0x00E1, "TIMERINFO", Fields::None},
    {0x006A, "BOXSIZE", Fields::None},
    {0x006B, "POSITIONING", Fields::None},
    {0x006C, "LAYER", Fields::None},
};

// Returns null for a signature outside the table; both callers test for it.
const SignatureName* Find(WORD signature) {
    for (const SignatureName& row : kNames)
        if (row.signature == signature) return &row;
    return nullptr;
}

// An unlisted signature is shown by number, so 0x1234 prints as SIG_1234. BEGIN and END records
// also come here to name the signature they carry.
std::string NameOf(WORD signature) {
    const SignatureName* row = Find(signature);
    if (row) return row->name;
    char text[16];
    std::snprintf(text, sizeof text, "SIG_%04X", signature);
    return text;
}

// A field of the record, 0 when the record is too short for it.
WORD FieldWord(const record_storage* node, DWORD offset) { return WordOrZero(node->data, node->length, offset); }
DWORD FieldDword(const record_storage* node, DWORD offset) { return DwordOrZero(node->data, node->length, offset); }

// Printable text, cut at 60 characters.
std::string Quoted(const BYTE* text, DWORD length) {
    // The limit counts input bytes, not printed characters: a byte outside printable ASCII takes
    // four characters, so the result can be much longer than 60.
    std::string out = "\"";
    for (DWORD i = 0; i < length && i < 60; ++i) {
        BYTE c = text[i];
        // Escaping both characters keeps the closing quote unmistakable, and a backslash in the
        // data can't be taken for the start of a \x escape.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (length > 60) out += "...";
    return out + "\"";
}

// Fixed-size fields are formatted into the buffer and joined at the end. Text and font tables
// return from their own case, because their length varies and they are built in a std::string. A
// signature without a row is treated as Fields::None and gives an empty string.
std::string FieldsOf(const record_storage* node) {
    const SignatureName* row = Find(node->signature);
    char text[160] = "";
    switch (row ? row->fields : Fields::None) {
        case Fields::Text: {
            // The font is four packed bytes, lowest first: face, attributes, color, size.
            // 0x0A000104 prints as face=4 attrib=0x01 color=0 size=10.
            DWORD font = FieldDword(node, 4);
            std::snprintf(text, sizeof text, "face=%u attrib=0x%02X color=%u size=%u ", font & 0xFF,
                          (font >> 8) & 0xFF, (font >> 16) & 0xFF, font >> 24);
            // The text follows four bytes of header and four of font. The lengths are unsigned, so
            // without the test a record of 5 bytes would give 5 - 8, a huge count, and Quoted
            // would read past the record.
            DWORD length = node->length > 8 ? node->length - 8 : 0;
            return text + Quoted(node->data + 8, length);
        }
        case Fields::PabDefinition:
            // A short record still prints a full line: with 16 bytes the left margin at offset 14
            // is read, and right, first and later fields show 0.
            std::snprintf(text, sizeof text, "id=%u left=%u right=%u first=%u flags=0x%04X flags2=0x%04X",
                          FieldWord(node, 4), FieldWord(node, 14), FieldWord(node, 16), FieldWord(node, 18),
                          FieldWord(node, offsetof(CDPABDEFINITION, Flags)),
                          FieldWord(node, offsetof(CDPABDEFINITION, Flags2)));
            break;
        case Fields::PabReference:
            // The id is the one a PABDEFINITION line shows, so the two can be matched by eye.
            std::snprintf(text, sizeof text, "id=%u", FieldWord(node, 2));
            break;
        case Fields::BeginEnd:
            // The second word is itself a signature, that of the record the pair encloses: 0x00A3
            // prints as of=TABLEBEGIN.
            std::snprintf(text, sizeof text, "version=%u of=%s", FieldWord(node, 2),
                          NameOf(FieldWord(node, 4)).c_str());
            break;
        case Fields::TableCell:
            // These bytes are read directly, not through FieldWord, so the length must be tested
            // here; a shorter record shows no fields.
            if (node->length >= 4) std::snprintf(text, sizeof text, "row=%u column=%u", node->data[2], node->data[3]);
            break;
        case Fields::PreTable:
            // Offsets 8 and 9 are read, hence at least 10 bytes.
            if (node->length >= 10)
                std::snprintf(text, sizeof text, "rows=%u columns=%u", node->data[8], node->data[9]);
            break;
        case Fields::Graphic:
            std::snprintf(text, sizeof text, "width=%u height=%u resize=%u",
                          FieldWord(node, offsetof(CDGRAPHIC, DestWidth)),
                          FieldWord(node, offsetof(CDGRAPHIC, DestHeight)),
                          FieldWord(node, offsetof(CDGRAPHIC, Resize)));
            break;
        case Fields::Hotspot:
            std::snprintf(text, sizeof text, "type=%u flags=0x%08X data=%u", FieldWord(node, 4), FieldDword(node, 8),
                          FieldWord(node, 12));
            break;
        case Fields::FontTable: {
            // The faces the record holds, each {number, family, name[32]}.
            std::snprintf(text, sizeof text, "fonts=%u", FieldWord(node, 4));
            std::string out = text;
            const DWORD kHeader = 6, kFace = 34;
            // Takes whole faces only. With 74 bytes the faces at 6 and 40 fit exactly; with 73 the
            // second is left out. The fonts= number comes from the record itself and may differ
            // from the faces listed.
            for (DWORD at = kHeader; at + kFace <= node->length; at += kFace) {
                // Tested before a face is added, so a line may pass 200 characters by one face
                // before it is cut.
                if (out.size() >= 200) {
                    out += " ...";
                    break;
                }
                const BYTE* face = node->data + at;
                std::snprintf(text, sizeof text, " %u:", face[0]);
                // The name field has 32 bytes; stopping at 31 keeps the scan inside it even when
                // no null byte is there.
                DWORD name = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(face + 2), 31));
                out += text + Quoted(face + 2, name);
            }
            return out;
        }
        case Fields::None:
            break;
    }
    std::string out = text;
    // The cast is right just for side data of this type, so the signature is tested first.
    // Sequence 1 with offset 32 prints as at=1.0x20. A graphic has fields before it and needs the
    // space; a bitmap header has none.
    if ((node->signature == 0x0099 || node->signature == 0x0095) && node->side_data) {
        const record_position_info* at = static_cast<const record_position_info*>(node->side_data);
        std::snprintf(text, sizeof text, "%sat=%u.0x%X", out.empty() ? "" : " ", at->sequence,
                      static_cast<unsigned>(at->offset));
        out += text;
    }
    return out;
}

int Fail(const char* what, STATUS status) { return ReportFailure("cdrecords", what, status); }

// Returns the exit status. The session is declared first because the item and the context both use
// it, and the context is deleted before the item.
int Print(NOTEHANDLE note, const char* name) {
    LSXLsiSession session;
    TarvoRTItem* item = new TarvoRTItem(&session);
    body_context* context = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, note, name);
    int result = 0;
    if (!context) {
        std::fprintf(stderr, "cdrecords: cannot load %s\n", name);
        // Needs both an empty list and a clean status; an empty list with an error goes to the
        // branch below, which reports that error instead.
        result = 1;
    } else if (!context->first_body_item && context->status == NOERROR) {
        // A missing item loads as an empty list.
        result = Fail(name, ERR_ITEM_NOT_FOUND);
        DeleteBodyContext(&session, context);
    } else {
        // The record range of a value refers to the numbers in the first column of the record
        // lines that follow.
        for (const body_item* value = context->first_body_item; value; value = value->next)
            std::printf("value %u: %u bytes, records %u-%u\n", value->sequence, static_cast<unsigned>(value->size),
                        value->first_record, value->last_record);
        for (const record_storage* node = context->records; node; node = node->next) {
            std::string fields = FieldsOf(node);
            std::printf("%5u  %-18s %6u%s%s\n", node->count, NameOf(node->signature).c_str(),
                        static_cast<unsigned>(node->length), fields.empty() ? "" : "  ", fields.c_str());
        }
        // Checked after the loop, so the records loaded before an error are still shown, and the
        // exit status is then 1.
        if (context->status != NOERROR) result = Fail("records after the last shown cannot be read", context->status);
        DeleteBodyContext(&session, context);
    }
    delete item;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the count check, since a request for help has fewer words than a real run.
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    unsigned long noteId = 0;
    if (!ParseNumber(argv[2], &noteId)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(argv[1], &db);
    // Uses the database variant of the report, which can add a hint about the data directory; Fail
    // gives the plain form.
    if (status != NOERROR) return ReportDatabaseFailure("cdrecords", argv[1], status);
    NOTEHANDLE note = NULLHANDLE;
    status = NSFNoteOpen(db, static_cast<NOTEID>(noteId), 0, &note);
    if (status != NOERROR) {
        // From here on the database is open, so this early return has to close it. The normal path
        // closes the note before the database it came from.
        NSFDbClose(db);
        return Fail("cannot open the note", status);
    }
    int result = Print(note, argv[3]);
    NSFNoteClose(note);
    NSFDbClose(db);
    return result;
}
