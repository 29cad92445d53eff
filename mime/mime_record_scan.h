// What the records of a rich text item ask of the MIME message made from
// it: which multipart levels, and the records that bring parts of their
// own (images, icons, image resources, attachments). Every test reads a
// record's field only when the record's length holds it; a record too
// short for a test does not match.
#ifndef MIME_MIME_RECORD_SCAN_H
#define MIME_MIME_RECORD_SCAN_H

#include <string>

#include "platform/types.h"

struct body_context;
struct record_storage;

struct mime_levels {
    bool mixed;        // file attachments
    bool related;      // images or pieces drawn with images
    bool alternative;  // an alternative level
};

// An attachment hotspot begin: 0xFFA9 of type 4 with a data length.
bool IsAttachmentHotspotBegin(const record_storage* node);
// A hotspot end (170).
bool IsHotspotEnd(const record_storage* node);
// A tab label (0xFFE3) that shows the tab icon (bit 0x2 at offset 138).
bool IsIconTabLabel(const record_storage* node);
// A pre-table record (0xFFFB) of a tabbed table (viewer byte 4).
bool IsTabbedPreTable(const record_storage* node);

enum mime_checkbox_rule {
    MIME_CHECKBOX_NONE = 0,
    MIME_CHECKBOX_UNCHECKED = 1,  // second flags word has 0x2000
    MIME_CHECKBOX_CHECKED = 2,    // second flags word has 0x0002
};
// The rule a paragraph definition (0xFF82) meets.
mime_checkbox_rule CheckboxRule(const record_storage* node);

// A doc link record (0xFF91, 0xFF92), or 0xFFF6, 0xFF71, 0xFF78, 0xFF5A
// whose word at offset 8 is 2.
bool IsLinkRecord(const record_storage* node);
// An image resource reference: 0xFFF6, 0xFF71, 0xFF78, 0xFF5A or 0xFF5B
// with kind 3 (offset 8), class 19 (offset 10), a name length (offset 12)
// and no server or file hint (offsets 14 and 16).
bool IsImageResourceReference(const record_storage* node);

// The levels the records ask for. File and buffer mode (alwaysRelated)
// are always related. Related and mixed both imply alternative (a mixed
// level holds the HTML as a part of its own); multipart (MultiPart=Yes or
// an AltMimeField= name) gives a body without either an alternative level.
// The scan stops once mixed and related are both known.
mime_levels ScanMimeRecords(const body_context* records, bool alwaysRelated, bool multipart);

// The object name (the first text of the data area, cut to the data
// length) and the file name (after its NUL) of an attachment hotspot, both
// bounded by the record. False when the node is not one or the object name
// is empty.
bool ReadAttachmentHotspotNames(const record_storage* node, std::string* objectName, std::string* fileName);

#endif
