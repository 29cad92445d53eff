// CD files: the native word 1, then the canonical records of a rich text
// item as stored (first its $Fonts, then every value of the item's name),
// each padded to even length.
#ifndef GENERATION_CD_FILES_H
#define GENERATION_CD_FILES_H

#include "core/export.h"
#include "platform/types.h"

class TarvoRTItem;
struct chunk_process_state;

// Added to the session's append paragraph-id base for the imported ids.
constexpr WORD CD_IMPORT_PAB_SHIFT = 125;
// Extended errors: a CD file that cannot be read; an item that is not rich
// text.
constexpr WORD CD_FILE_EXTENDED_ERROR = 20032;
constexpr WORD CD_ITEM_EXTENDED_ERROR = 20029;
// A graphic file larger than this is not converted.
constexpr DWORD CD_GRAPHIC_FILE_MAX = 0x4000000;

extern "C" {

// Writes the item's records as a CD file (replacing any file of that name).
// 0; 257 when $Fonts or a value of the item is not composite (an item
// value also sets the item's extended error 20029); 1028 when the file
// cannot be made or written, as the graphic file writers report a file
// they cannot make; the platform's status masked with 0x3FFF. No file is
// left on failure.
DOVRA_EXPORT STATUS CopyRTItemToFile(TarvoRTItem* item, const char* path);

// Appends the records of the CD file to the state's output through the
// record sink, with font tables merged into the item's and paragraph ids
// shifted above the session's append base. The whole file is read and
// checked first: a damaged file adds nothing. Failure: the chunk's extended
// error 20032 and the status.
DOVRA_EXPORT STATUS AppendImportFile(const char* cdFile, chunk_process_state* state);

// One canonical record of a CD file (as EnumCompositeFile gives it).
DOVRA_EXPORT STATUS AppendCDFile_OneCDRecord(const char* record, WORD signature, DWORD length,
                                             chunk_process_state* state);
}

#endif
