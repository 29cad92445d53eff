// Graphic files written from image record groups, from an image-resource
// design note or from bytes in memory, and the CD file of an image import.
// Every file is made write-only with permission 0600; an existing one is
// emptied first.
#ifndef CORE_GRAPHIC_FILES_H
#define CORE_GRAPHIC_FILES_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
struct record_storage;

// The file bytes of the image group that starts at header, an IMAGEHEADER
// followed directly by an IMAGESEGMENT: the data of every directly
// following segment, in order. 0; 1028 when header does not start such a
// group, a segment's data size passes its record (checked before the file
// is made) or the file cannot be made or written (a file written in part
// is removed).
STATUS WriteImageGroupToFile(const record_storage* header, const char* path);

// The first record of an image group at or after first, or null: a bitmap
// header (149) or IMAGEHEADER ends the search, a text or paragraph record
// before it ends it with nothing.
const record_storage* FindImageGroup(const record_storage* first);

extern "C" {

// The plain GIF or JPEG file of the image group found from first. 0, or
// 1028 when there is none (a bitmap header is none) or the file cannot be
// made.
DOVRA_EXPORT STATUS GenerateGraphicFileFromCDRecords(DWORD notUsed, const char* path, record_storage* first);

// The image of the named image resource of the database. 0; 1028 when the
// resource cannot be connected or loaded, holds no image group or the file
// cannot be made; 263 when the temporary item cannot be made.
DOVRA_EXPORT STATUS GenerateGraphicFileFromImageResource(LSXLsiSession* session, const char* server,
                                                         const char* database, const char* resourceName,
                                                         const char* path);

// The bytes as the whole file. 0; 1028 for no path, no bytes with a count,
// or a file that cannot be made or written.
DOVRA_EXPORT STATUS GenerateGraphicFileFromData(const char* path, const BYTE* bytes, WORD count);

// The graphic file's image group as a CD file (generation/cd_files.cpp). 0 only
// for a whole group written; else the builder's status (1028 for a file that
// cannot be read or written, 257 for a JPEG without a frame header, 263) and
// no CD file.
DOVRA_EXPORT STATUS GenerateCDFileFromGraphicFile(DWORD notUsed, const char* graphicPath, const char* cdPath,
                                                  WORD imageType);
}

#endif
