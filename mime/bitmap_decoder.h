// The old bitmap records (a bitmap header, run-coded bitmap segments and a
// pattern table) expanded into a file that begins "BM".
#ifndef MIME_BITMAP_DECODER_H
#define MIME_BITMAP_DECODER_H

#include "core/export.h"
#include "platform/types.h"

struct record_storage;

// Size of the file header written before the expanded bytes.
constexpr DWORD BITMAP_FILE_HEADER_SIZE = 20;
// The expanded bytes go into the work buffer from this offset on.
constexpr DWORD BITMAP_WORK_OFFSET = 18;

extern "C" {

// Expands the bitmap segments (150) that directly follow the bitmap header
// first (149) into buffer (bufferSize bytes) from BITMAP_WORK_OFFSET, then
// writes the header and the expanded bytes to the file. The pattern table
// (152) is the first one before the first text record; its entries are the
// whole 3-byte entries its record holds. 0; 1028 for no such records, a
// buffer too small to start or a file that cannot be made; 257 (and no
// file) when a segment's data size passes its record, a code runs past the
// segment's data, a run would pass the buffer's end or a pattern index is
// beyond the table.
DOVRA_EXPORT STATUS GenerateGraphicFileFromCDRecords2(BYTE* buffer, DWORD bufferSize, const char* path,
                                                      record_storage* first);
}

#endif
