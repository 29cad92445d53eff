// MIME part items: one item (type 25) per part of a message stored in a
// note, its value the part record (ODS type 639) followed by the boundary,
// headers and body areas. One builder writes them and one reader reads them,
// so every value the system makes fits a platform block and every value it
// reads is checked against its own length first.
#ifndef MIME_MIME_PART_ITEMS_H
#define MIME_MIME_PART_ITEMS_H

#include <cstdio>

#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;

// The part record in native form (ODS type 639: 20 bytes on disk, 24 here).
struct MIME_PART_NATIVE {
    WORD wVersion;      // 2
    DWORD dwFlags;      // MIME_PART_HAS_*
    BYTE cPartType;     // MIME_PART_PROLOG ..
    BYTE cSpare;
    WORD wByteCount;    // boundary + headers + body
    WORD wBoundaryLen;
    WORD wHeadersLen;
    WORD wSpare;
    DWORD dwSpare;
};
static_assert(sizeof(MIME_PART_NATIVE) == 24, "MIME_PART_NATIVE size");

constexpr WORD MIME_PART_VERSION = 2;
constexpr DWORD MIME_PART_HAS_BOUNDARY = 0x1;
constexpr DWORD MIME_PART_HAS_HEADERS = 0x2;
constexpr DWORD MIME_PART_BODY_IN_DBOBJECT = 0x4;  // the body area names a $FILE of the note
constexpr DWORD MIME_PART_SHARED_DBOBJECT = 0x8;   // with 4, on attachment parts
constexpr BYTE MIME_PART_PROLOG = 1;
constexpr BYTE MIME_PART_BODY = 2;
constexpr BYTE MIME_PART_EPILOG = 3;
constexpr BYTE MIME_PART_RETRIEVE_INFO = 4;
constexpr BYTE MIME_PART_MESSAGE = 5;

// The on-disk record's length.
constexpr DWORD MIME_PART_RECORD_SIZE = 20;
// One part value (record and areas, no type word) fills at most the writer's
// work block; its body area at most MIME_PART_BODY_MAX bytes.
constexpr DWORD MIME_PART_BLOCK_SIZE = 65406;
constexpr DWORD MIME_PART_BODY_MAX = 64382;
// Extended error of an item whose MIME conversion or export failed.
constexpr WORD MIME_EXTENDED_ERROR = 20014;
// Item flags of a part item (ITEM_SIGN | ITEM_SEAL).
constexpr WORD MIME_PART_ITEM_FLAGS = 3;

// The three areas of one part; a null pointer needs a length of 0.
struct mime_part_areas {
    const void* boundary;
    DWORD boundary_length;
    const void* headers;
    DWORD headers_length;
    const void* body;
    DWORD body_length;
};

// Builds one part value (record then areas, no type word) at the start of
// block. 1028 and nothing written when an area is null with a length, the
// body passes MIME_PART_BODY_MAX, or the value would pass
// MIME_PART_BLOCK_SIZE or capacity; else 0 and *valueLength.
STATUS BuildMimePartValue(DWORD flags, BYTE partType, const mime_part_areas& areas, unsigned char* block,
                          DWORD capacity, DWORD* valueLength);

// The writer's part builder: one work block of MIME_PART_BLOCK_SIZE bytes,
// and each part appended whole under one name or not at all.
class MimePartBuilder {
public:
    MimePartBuilder() = default;
    ~MimePartBuilder();
    MimePartBuilder(const MimePartBuilder&) = delete;
    MimePartBuilder& operator=(const MimePartBuilder&) = delete;

    // Allocates the work block; the platform's status when it cannot.
    STATUS Open();
    // Builds the part in the work block and appends it to the note as a
    // type-25 item of the name: 1028 (nothing appended) for a part that
    // cannot be built whole (BuildMimePartValue) or a missing block, note
    // or name; the append's status otherwise.
    STATUS Append(NOTEHANDLE note, const char* itemName, DWORD flags, BYTE partType, const mime_part_areas& areas);

private:
    DHANDLE block_ = NULLHANDLE;
};

// One part value read, areas pointing into the value.
struct mime_part_view {
    MIME_PART_NATIVE record;
    const unsigned char* boundary;
    WORD boundary_length;
    const unsigned char* headers;
    WORD headers_length;
    const unsigned char* body;
    WORD body_length;
};

// Reads a stored part value (type word first; valueLength counts it). 257
// (damaged) unless the type word is 25, the record lies inside the value
// and boundary + headers <= byte count <= valueLength - 2 - record length.
STATUS ReadMimePartValue(const void* value, DWORD valueLength, mime_part_view* part);

// Writes one part item to file: the boundary area when flag 1 is set, the
// headers area when flag 2 is set, then the body; with flag 4 the body is
// the named attachment's bytes (read through the attachment reader, which
// leaves no file behind) and a line break, the one that belongs to the next
// boundary. A part that cannot be read gets nothing written: 257 for a
// damaged value or a missing attachment, the platform's status otherwise;
// ERR_FILE_IO when the file refuses a write.
STATUS ProcessOneMimePartItem(LSXLsiSession* session, NOTEHANDLE note, BLOCKID item, BLOCKID value,
                              DWORD valueLength, FILE* file);

// Writes every item of the name in note order through
// ProcessOneMimePartItem. 0 at the end of the walk (also with no item of
// the name); the first failing part's or step's status otherwise, after
// what was written before it. An item of the name that is not type 25 is
// damaged (257).
STATUS ExportMimePartsToFile(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* file);

// File mode's copy of the existing part items of the item's note:
// ExportMimePartsToFile, a failure recorded as the item's last status with
// extended error MIME_EXTENDED_ERROR. Returns the export's status.
STATUS ExportItemMimePartsToFile(TarvoRTItem* item, const char* itemName, FILE* file);

#endif
