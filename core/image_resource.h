// Image-resource design notes made from an image record group.
#ifndef CORE_IMAGE_RESOURCE_H
#define CORE_IMAGE_RESOURCE_H

#include "core/export.h"
#include "platform/types.h"

struct record_storage;

// $ImageData values hold at most this many bytes of records.
constexpr DWORD IMAGE_RESOURCE_VALUE_LIMIT = 49022;

extern "C" {

// Stores a new image resource of the name (a design note of class 4 with
// $TITLE, $ImageNames, $Flags, $ImagesWide, $ImagesHigh, $ImagesColorize
// and the group's records, canonical and each padded to even, as
// $ImageData values) from the group that starts at first: GRAPHIC,
// IMAGEHEADER, IMAGESEGMENT, then further records of those three kinds.
// The GRAPHIC copy loses its destination size and resize word.
//
// A resource of the name is left as it is without replace (0); with
// replace the new note is stored first and the old one deleted after: on
// any failure the old one stays and no new note is left. 0; 1028 for no
// name or database or a list that does not start the group; the codec's
// or the platform's status otherwise.
DOVRA_EXPORT STATUS GenerateImageResourceFromCDRecords(const char* name, record_storage* first, DBHANDLE db,
                                                       DWORD replace);
}

#endif
