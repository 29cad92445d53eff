// Zip archives built, read and unpacked in memory: minizip does the zip
// format over our file functions, which work on growing memory buffers.
// Buffers come from the session's tracked pool (the heap without a session).
//
// A storage holds two buffers: the archive (loaded, or written last) and
// the archive being written. The file functions tell them apart by the
// mode minizip opens with (a writer for 7 and 11, the reader for 5), so an
// archive can be read and rewritten at once; TarvoStopZip makes the written
// archive the storage's archive.
#ifndef MIME_ZIP_STORAGE_H
#define MIME_ZIP_STORAGE_H

#include <time.h>

#include "core/export.h"
#include "platform/timedate.h"
#include "platform/types.h"

class LSXLsiSession;

// The buffer a new archive starts with.
constexpr DWORD ZIP_START_CAPACITY = 16384;
// Seeks grow a writer by at least this.
constexpr DWORD ZIP_SEEK_GROWTH_MIN = 1024;
// No buffer grows past this: a 32-bit process cannot hold much more.
constexpr DWORD ZIP_BUFFER_MAX = 0x40000000;
// Entries whose uncompressed size passes this are not extracted.
constexpr DWORD ZIP_ENTRY_SIZE_MAX = 0x10000000;
// Most bytes deflate makes of one compressed byte.
constexpr unsigned long long ZIP_DEFLATE_RATIO_MAX = 1032;
// Longest entry name taken from an archive.
constexpr WORD ZIP_NAME_MAX = 255;
// Copy pieces of TarvoUnzipandRezip.
constexpr DWORD ZIP_COPY_BUFFER_SIZE = 8192;
// Attributes of a folder entry.
constexpr DWORD ZIP_FOLDER_ATTRIBUTES = 16;

// minizip's results this code gives itself.
constexpr int ZIP_RESULT_INTERNAL_ERROR = -104;
constexpr int ZIP_RESULT_OPEN_FAILED = -1;

// Entry flags.
enum : WORD {
    ZIP_ITEM_LISTED = 1,  // listed from an opened archive, not yet extracted
    ZIP_ITEM_DATA = 2,    // data held
    ZIP_ITEM_ADDED = 8,   // added to the archive being written, data not kept
};

// One buffer and its cursor, the stream the file functions hand minizip.
struct zip_buffer {
    BYTE* base;    // null when there is none
    BYTE* cursor;  // base plus the position
    DWORD used;
    DWORD capacity;
    LONG error;   // stream error; cleared by seek and close
    DWORD writer; // grows on writes and seeks; a reader never does
};

class DOVRA_EXPORT zip_item_storage {
public:
    LSXLsiSession* session;
    char* name;  // tracked copy
    WORD reserved;
    DWORD length;    // the data's length (uncompressed size when extracted)
    DWORD capacity;  // bytes allocated for the data
    WORD sequence;   // 1 for the first entry, then one more than the previous
    WORD flags;      // ZIP_ITEM_*
    BYTE* write_pointer;
    BYTE* data;  // tracked, or null
    WORD reserved2;
    zip_item_storage* next;
    zip_item_storage* previous;

    zip_item_storage(LSXLsiSession* session, const char* name);
    ~zip_item_storage();
    zip_item_storage(const zip_item_storage&) = delete;
    zip_item_storage& operator=(const zip_item_storage&) = delete;

    BYTE* GetBData();
    // Copies the bytes, with a NUL after them, unless data are held.
    void AddBData(const BYTE* bytes, DWORD length, int line, const char* file);
    // Reads the archive's current entry into the data, up to the length;
    // what unzReadCurrentFile returns.
    int AddBDataFromZip(void* unzipHandle);
    void DeleteData();
    // Grows the data by bytes (zero-filled); nothing changes when that
    // cannot be had.
    void ExtendZipItem(DWORD bytes, int line, const char* file);
};

struct DOVRA_EXPORT zipstorage {
    LSXLsiSession* session;
    zip_buffer archive;  // loaded or last written; what unzip reads
    zip_buffer output;   // the archive being written
    void* zip_handle;    // minizip's, or null
    void* unzip_handle;  // minizip's, or null
    TIMEDATE created;    // of the file or attachment it was loaded from
    TIMEDATE modified;
    zip_item_storage* items;  // list head; the storage deletes the list
    DWORD output_pending;     // written while a reader was open

    explicit zipstorage(LSXLsiSession* session);
    // Closes what is open and frees the buffers and the entry list.
    ~zipstorage();
    zipstorage(const zipstorage&) = delete;
    zipstorage& operator=(const zipstorage&) = delete;
};

// minizip's file functions over the storage (opaque) and a stream.
void* fopen_file_func(void* opaque, const char* name, int mode);
unsigned long fread_file_func(void* opaque, void* stream, void* buffer, unsigned long size);
unsigned long fwrite_file_func(void* opaque, void* stream, const void* buffer, unsigned long size);
long ftell_file_func(void* opaque, void* stream);
long fseek_file_func(void* opaque, void* stream, unsigned long offset, int origin);
int fclose_file_func(void* opaque, void* stream);
int ferror_file_func(void* opaque, void* stream);
// Grows the archive being written by bytes; false (nothing changed) when
// that cannot be had.
bool ExtendZipContext(zipstorage* storage, DWORD bytes);

extern "C" {

// A new archive (mode 2: adding to the loaded one, which stays until the
// stop) in the storage's writer; 0, or -1 when it cannot be started.
DOVRA_EXPORT int TarvoStartZip(zipstorage* storage, int mode);
// zipClose's result; on success the written archive becomes the storage's
// archive (once the reader closes, when one is open).
DOVRA_EXPORT int TarvoStopZip(zipstorage* storage);
// Opens an entry (a name ending in '/' or '\' is a folder, attributes 16),
// writes the bytes, closes it, as the flags ask; method 0 with store.
// 0, -104 for a null name or bytes, or minizip's result.
DOVRA_EXPORT int TarvoAddToZipFile(zipstorage* storage, const char* name, const BYTE* bytes, DWORD length,
                                   int openEntry, int closeEntry, int store);
// Finds (any case) or appends the entry record; bytes are copied only into
// a record without data. 0, or -1.
DOVRA_EXPORT int TarvoAddToZipItems(zipstorage* storage, const char* name, const BYTE* bytes, DWORD length);
// 0; 257 for missing arguments, nothing loaded or a file that cannot be
// written.
DOVRA_EXPORT STATUS SaveZipFileToDisk(zipstorage* storage, const char* path);
// Loads a copy of an archive: 0; 257 for missing arguments, an empty archive
// or while a reader is open; 263 without memory; 269 when the file's status
// cannot be read (from disk); the attachment reader's status (from a note;
// 546 when there is no such attachment).
DOVRA_EXPORT STATUS ReadZipFileFromBuffer(zipstorage* storage, const BYTE* bytes, DWORD length);
DOVRA_EXPORT STATUS ReadZipFileFromDisk(zipstorage* storage, const char* path);
DOVRA_EXPORT STATUS ReadZipFileFromAttachment(zipstorage* storage, NOTEHANDLE note, const char* attachmentName);
// Opens the loaded archive for reading; 0, or -1.
DOVRA_EXPORT int TarvoStartUnzip(zipstorage* storage);
// Closes the reader; unzCloseCurrentFile's result (-102 when no entry was
// open).
DOVRA_EXPORT int TarvoStopUnzip(zipstorage* storage);
// One record per entry whose name fits ZIP_NAME_MAX (longer ones are logged
// and skipped); the head, which is now the storage's list (the old list is
// freed; a caller that makes the head the storage's list changes nothing).
DOVRA_EXPORT zip_item_storage* TarvoCreateZipItemStorage(zipstorage* storage);
// 0; 1 when the entry cannot be extracted whole (a record holding data
// without overwrite, a size above ZIP_ENTRY_SIZE_MAX or one the archive
// cannot hold, a read or CRC failure: no data kept); 2 for missing
// arguments or an entry not in the archive.
DOVRA_EXPORT int TarvoUnzipFile(zipstorage* storage, zip_item_storage* item, WORD notRead, WORD overwrite);
// Extracts the storage's list under the prefix, folders included. 0; 1 when
// a name is absolute or has a ".." component (nothing is written), an entry
// cannot be extracted or a file cannot be written; 2 as above.
DOVRA_EXPORT int TarvoUnzipAllFiles(zipstorage* storage, WORD notRead, WORD overwrite, WORD notRead2,
                                    const char* prefix);
// Copies the reader's entries to the writer up to "content.xml" (flag set)
// or after it (flag clear). 0; -104 without both archives open or without
// the copy buffer; else the first failure.
DOVRA_EXPORT int TarvoUnzipandRezip(zipstorage* storage, int flag);
// A local calendar time as a TIMEDATE (zeroed when it cannot be converted).
DOVRA_EXPORT void GetFileT(const time_t* seconds, TIMEDATE* result);
DOVRA_EXPORT int mymkdir(const char* path);  // mkdir with 0775
DOVRA_EXPORT void change_file_date(const char* path, DWORD dosDate, const void* date);  // does nothing
}

#endif
