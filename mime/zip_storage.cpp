// The only translation unit that includes minizip: its ioapi.h switches
// glibc to 64-bit off_t, which the build already does everywhere.
#include "mime/zip_storage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/messages.h"
#include "core/pool.h"
#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

// Any non-null name: the storage is the file.
const char kArchiveName[] = "memory.zip";
// TarvoUnzipandRezip compares entry names with this case-blind, leaves the match out of the copy
// and switches copying on or off there.
const char kContentEntry[] = "content.xml";
// Given by ReadZipFileFromDisk when a file opened but fstat fails on it.
const STATUS kStatError = 269;

// Not zero-filled: the pool may hand out a block far larger than asked
// for, and every caller sets the bytes it uses.
void* Allocate(LSXLsiSession* session, DWORD size, int line) {
    // With a session the block comes from its pool, without one from the C heap. Release chooses
    // by the same test, so a block must go back with the session it was allocated with.
    if (session) return TarvoAllocatePtr(session, line, DOVRA_SOURCE_FILE, size, 0);
    // malloc(0) may return null, which the callers would take for a lack of memory.
    return std::malloc(size ? size : 1);
}

void Release(LSXLsiSession* session, void* data) {
    if (!data) return;
    if (session)
        TarvoDeallocatePtr(session, data);
    else
        std::free(data);
}

// An offset stays right when the block moves and a pointer does not, so Grow saves this and
// rebuilds the cursor from it.
DWORD Position(const zip_buffer* buffer) { return static_cast<DWORD>(buffer->cursor - buffer->base); }

// Clearing the whole struct also clears the capacity, the writer mark and the error; a null base
// is what the file functions test to refuse a buffer.
void FreeBuffer(LSXLsiSession* session, zip_buffer* buffer) {
    Release(session, buffer->base);
    std::memset(buffer, 0, sizeof *buffer);
}

// Bytes past the used size are never read; they are zeroed as the used
// size comes to include them (UseUpTo), not at every growth.
void UseUpTo(zip_buffer* buffer, DWORD end) {
    // Needs end within the capacity. With used at 100, an end of 150 zeroes bytes 100 to 149 and
    // makes used 150, while an end of 80 changes nothing.
    if (end <= buffer->used) return;
    std::memset(buffer->base + buffer->used, 0, end - buffer->used);
    buffer->used = end;
}

// Grows the buffer by n bytes, keeping the bytes and the cursor position.
bool Grow(LSXLsiSession* session, zip_buffer* buffer, DWORD n) {
    // Written as a subtraction because capacity + n could wrap in a DWORD; the first test keeps
    // the subtraction itself from wrapping.
    if (n > ZIP_BUFFER_MAX || buffer->capacity > ZIP_BUFFER_MAX - n) return false;
    const DWORD capacity = buffer->capacity + n;
    const DWORD position = buffer->base ? Position(buffer) : 0;
    BYTE* grown;
    if (!buffer->base) {
        grown = static_cast<BYTE*>(Allocate(session, capacity, __LINE__));
    } else if (session) {
        // Grown in place where the pool can: an archive of many megabytes
        // is not copied at every growth.
        grown = static_cast<BYTE*>(TarvoGrowPtr(session, __LINE__, DOVRA_SOURCE_FILE, buffer->base, capacity));
    } else {
        grown = static_cast<BYTE*>(std::realloc(buffer->base, capacity));
    }
    // No field has changed yet, and a failed realloc leaves the old block valid, so a heap buffer
    // can still be used after a false return.
    if (!grown) return false;
    buffer->base = grown;
    // The block may have moved, so the old cursor must not be used any more.
    buffer->cursor = grown + position;
    buffer->capacity = capacity;
    return true;
}

// Replaces the buffer's contents with a copy of bytes, the cursor at the start. The new block is
// made and filled before the old one is freed, so a failure leaves the buffer as it was. The
// length must not exceed the capacity, or the size of the zeroed tail would wrap.
bool NewBuffer(LSXLsiSession* session, zip_buffer* buffer, const BYTE* bytes, DWORD length, DWORD capacity,
               DWORD writer) {
    BYTE* base = static_cast<BYTE*>(Allocate(session, capacity, __LINE__));
    if (!base) return false;
    if (length) std::memcpy(base, bytes, length);
    std::memset(base + length, 0, capacity - length);
    FreeBuffer(session, buffer);
    buffer->base = base;
    buffer->cursor = base;
    buffer->used = length;
    buffer->capacity = capacity;
    buffer->writer = writer;
    return true;
}

// minizip passes opaque back as the first argument of each function, which is how they reach the
// session and the two buffers. The storage must therefore stay at its address as long as a handle
// opened with this table is open.
void fill_memory_filefunc(zlib_filefunc_def* table, zipstorage* storage) {
    table->zopen_file = fopen_file_func;
    table->zread_file = fread_file_func;
    table->zwrite_file = fwrite_file_func;
    table->ztell_file = ftell_file_func;
    table->zseek_file = fseek_file_func;
    table->zclose_file = fclose_file_func;
    table->zerror_file = ferror_file_func;
    table->opaque = storage;
}

// The written archive becomes the storage's archive.
void InstallOutput(zipstorage* storage) {
    FreeBuffer(storage->session, &storage->archive);
    // The struct copy hands the block over, and clearing output below leaves it a single owner;
    // otherwise the destructor would free it twice.
    storage->archive = storage->output;
    storage->archive.cursor = storage->archive.base;
    // Without the writer mark fwrite_file_func refuses the buffer and fseek_file_func stops at the
    // used size.
    storage->archive.writer = 0;
    std::memset(&storage->output, 0, sizeof storage->output);
    storage->output_pending = 0;
}

bool IsFolderName(const char* name) {
    // The length test comes first because an empty name has no last character to look at.
    size_t length = std::strlen(name);
    return length && (name[length - 1] == '/' || name[length - 1] == '\\');
}

// An entry name that would write outside the prefix: absolute, or with a
// ".." component.
bool IsHostileName(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return true;
    const char* part = name;
    // Goes component by component, with both slashes as separators. "a/../b" gives "a" and then
    // "..", which is refused; "a..b/c" gives "a..b" and "c" and passes, since only a whole
    // component of two dots counts.
    while (true) {
        size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.') return true;
        if (!part[length]) return false;
        part += length + 1;
    }
}

// Creates every directory of path from offset on, up to the last '/'.
void MakeParents(const std::string& path, size_t from) {
    // With the path "/tmp/x/a/b/c.txt" and from at 7, the length of "/tmp/x/", this makes
    // "/tmp/x/a" and then "/tmp/x/a/b"; the prefix itself is not made. Results are ignored because
    // mkdir also fails for a directory that exists, and one that is really missing shows when the
    // file is opened.
    for (size_t at = path.find('/', from); at != std::string::npos; at = path.find('/', at + 1))
        if (at > 0) mymkdir(path.substr(0, at).c_str());
}

// Name of the current entry, or false when it has none or it is too long.
bool CurrentName(unzFile file, char (&name)[ZIP_NAME_MAX + 2], unz_file_info* info) {
    std::memset(name, 0, sizeof name);
    // One byte less than the buffer: a name that fills it stays terminated.
    if (unzGetCurrentFileInfo(file, info, name, ZIP_NAME_MAX + 1, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // size_filename is the full length from the archive's directory even when only part of the
    // name fitted, so a cut name is noticed here and not taken for the entry's name.
    if (info->size_filename > ZIP_NAME_MAX) {
        AddInLogMessageText("DOVRA: zip entry name of %lu bytes skipped", 0,
                            static_cast<unsigned long>(info->size_filename));
        return false;
    }
    return name[0] != '\0';
}

// Extracts the archive's current entry into item: 0, or 1 when it failed.
int ExtractCurrentEntry(zipstorage* storage, zip_item_storage* item, WORD overwrite) {
    // Works on whatever entry the handle stands on, so the callers place it by name first.
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    unz_file_info info;
    if (unzGetCurrentFileInfo(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
    // Without overwrite an item that holds data fails and keeps them. With it the data go first,
    // so that ExtendZipItem starts from a capacity of 0 and makes a block of just size + 1 bytes.
    if (item->data) {
        if (!overwrite) return 1;
        item->DeleteData();
    }
    // Sizes the archive cannot hold are damage: an entry's data lie inside
    // the archive, stored data are as long as the entry, and deflate makes
    // at most ZIP_DEFLATE_RATIO_MAX bytes of each byte.
    const unsigned long long archive = storage->archive.used;
    // The order counts: compressed_size is held to the archive's size before it is multiplied. The
    // + 1 leaves slack for tiny entries: 9 compressed bytes may give up to 10 times
    // ZIP_DEFLATE_RATIO_MAX.
    if (info.uncompressed_size > ZIP_ENTRY_SIZE_MAX || info.compressed_size > archive ||
        info.uncompressed_size > (info.compressed_size + 1) * ZIP_DEFLATE_RATIO_MAX ||
        (info.compression_method == 0 && info.compressed_size != info.uncompressed_size))
        return 1;
    const DWORD size = static_cast<DWORD>(info.uncompressed_size);
    // One byte more, so that the data end in a NUL as added data do.
    item->ExtendZipItem(size + 1, __LINE__, DOVRA_SOURCE_FILE);
    // ExtendZipItem returns nothing, so a failure shows only in the data and the capacity.
    if (!item->data || item->capacity < size + 1) return 1;
    // Must be set before the read, because AddBDataFromZip takes the number of bytes to read from
    // length.
    item->length = size;
    // From here on each failure drops the data, so that a zeroed or half-filled block does not
    // pass for the entry's contents.
    if (unzOpenCurrentFilePassword(file, nullptr) != UNZ_OK) {
        item->DeleteData();
        return 1;
    }
    // A byte count or a negative minizip error; an empty entry gives 0, which matches its size.
    int read = item->AddBDataFromZip(file);
    int closed = unzCloseCurrentFile(file);  // a CRC error shows here
    // minizip compares the CRC only when the entry was read to its end, so the exact byte count
    // and the result of the close are needed together.
    if (read != static_cast<int>(size) || closed != UNZ_OK) {
        item->DeleteData();
        return 1;
    }
    item->write_pointer = item->data + size;
    // The item now holds its data and is no longer merely listed; the other flags stay.
    item->flags = static_cast<WORD>((item->flags & ~ZIP_ITEM_LISTED) | ZIP_ITEM_DATA);
    return 0;
}

// Where each name stands in the archive's directory, as unzLocateFile
// finds it: the first entry of that name, its names read as long as it
// reads them and compared as its default compares them.
class EntryIndex {
public:
    // Walks the whole directory once and leaves the handle away from where it stood, so callers
    // must place it again with GoTo. False when an entry's data or position cannot be read.
    bool Build(unzFile file) {
        // Asks the library by comparing "a" with "A" in mode 0, the mode TarvoUnzipFile passes to
        // unzLocateFile, so both ways of finding an entry agree on case.
        caseBlind_ = unzStringFileNameCompare("a", "A", 0) == 0;
        for (int result = unzGoToFirstFile(file); result == UNZ_OK; result = unzGoToNextFile(file)) {
            // One byte longer than the size passed to minizip, so a name that fills the buffer
            // still ends in a NUL.
            char name[kLocateNameMax + 1] = {};
            unz_file_info info;  // minizip writes it whether asked or not
            unz64_file_pos position;
            if (unzGetCurrentFileInfo(file, &info, name, kLocateNameMax, nullptr, 0, nullptr, 0) != UNZ_OK ||
                unzGetFilePos64(file, &position) != UNZ_OK)
                return false;
            // emplace leaves an existing key alone, where an assignment would let a later
            // duplicate win.
            positions_.emplace(Key(name), position);  // the first of a name stays
        }
        return true;
    }

    // Makes the entry of this name the current one; false when there is none.
    bool GoTo(unzFile file, const char* name) const {
        // Names of 256 bytes or more are refused, so 255 is the longest that can be found. A
        // stored key may be a longer name cut to 256 bytes, and this test keeps it from being
        // matched.
        if (std::strlen(name) >= kLocateNameMax) return false;
        auto found = positions_.find(Key(name));
        return found != positions_.end() && unzGoToFilePos64(file, &found->second) == UNZ_OK;
    }

private:
    // unzLocateFile's longest name.
    static constexpr size_t kLocateNameMax = 256;

    // When case does not count, "Doc/a.xml" becomes "DOC/A.XML", otherwise it stays as it is. Only
    // ASCII letters change. Build and GoTo must both make their keys here, or equal names would
    // miss each other.
    std::string Key(const char* name) const {
        std::string key(name);
        if (caseBlind_)
            for (char& c : key)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return key;
    }

    // Set by Build before the first key is made; changing it later would make the stored keys
    // unreachable.
    bool caseBlind_ = false;
    // Positions belong to the handle Build was given and are of use only while it is open.
    std::unordered_map<std::string, unz64_file_pos> positions_;
};

}  // namespace

// ---- Entry records ----

zip_item_storage::zip_item_storage(LSXLsiSession* owner, const char* entryName)
    : session(owner),
      name(nullptr),
      reserved(0),
      length(0),
      capacity(0),
      sequence(0),
      flags(0),
      write_pointer(nullptr),
      data(nullptr),
      reserved2(0),
      next(nullptr),
      previous(nullptr) {
    // A null name is kept as an empty one, so a null name field means only that the allocation
    // failed. A constructor cannot return that, so whoever creates an item must check name.
    const char* text = entryName ? entryName : "";
    size_t size = std::strlen(text) + 1;
    name = static_cast<char*>(Allocate(session, static_cast<DWORD>(size), __LINE__));
    if (name) std::memcpy(name, text, size);
}

// Frees only what the item owns and leaves its neighbours' links alone; FreeZipItems takes a whole
// list apart.
zip_item_storage::~zip_item_storage() {
    DeleteData();
    Release(session, name);
}

// The item keeps ownership, and the pointer is good until DeleteData, a successful ExtendZipItem
// or the destructor.
BYTE* zip_item_storage::GetBData() { return data; }

// Fills an item that has no data yet; one that has keeps them, and nothing reports it. The limit
// on count also leaves room for the byte added below.
void zip_item_storage::AddBData(const BYTE* bytes, DWORD count, int /*line*/, const char* /*file*/) {
    if (data || (!bytes && count) || count >= ZIP_BUFFER_MAX) return;
    BYTE* copy = static_cast<BYTE*>(Allocate(session, count + 1, __LINE__));
    if (!copy) return;
    if (count) std::memcpy(copy, bytes, count);
    // The closing NUL is counted in the capacity but not in the length.
    copy[count] = 0;
    data = copy;
    length = count;
    capacity = count + 1;
    write_pointer = data + length;
}

// Reads the open entry into the start of data, up to length bytes, so the caller sets length and
// makes the block first. Returns the bytes read or a negative minizip error.
int zip_item_storage::AddBDataFromZip(void* unzipHandle) {
    if (!unzipHandle || !data || length > capacity) return UNZ_PARAMERROR;
    if (length == 0) return 0;
    return unzReadCurrentFile(static_cast<unzFile>(unzipHandle), data, length);
}

// The name, the flags and the place in the list stay, so the item can be filled again.
void zip_item_storage::DeleteData() {
    Release(session, data);
    data = nullptr;
    length = 0;
    capacity = 0;
    write_pointer = nullptr;
}

// Adds bytes to the capacity and leaves the length alone. On a refusal or a failed allocation
// nothing changes, so callers must look at the capacity afterwards.
void zip_item_storage::ExtendZipItem(DWORD bytes, int /*line*/, const char* /*file*/) {
    if (bytes > ZIP_BUFFER_MAX || capacity > ZIP_BUFFER_MAX - bytes) return;
    BYTE* grown = static_cast<BYTE*>(Allocate(session, capacity + bytes, __LINE__));
    if (!grown) return;
    if (data) std::memcpy(grown, data, capacity);
    std::memset(grown + capacity, 0, bytes);
    Release(session, data);
    data = grown;
    capacity += bytes;
    // The write pointer is set anew because the data moved; it stands at the end of the used data,
    // held within the block.
    write_pointer = data + (length < capacity ? length : capacity);
}

// ---- The storage ----

zipstorage::zipstorage(LSXLsiSession* owner)
    : session(owner),
      archive(),
      output(),
      zip_handle(nullptr),
      unzip_handle(nullptr),
      created(),
      modified(),
      items(nullptr),
      output_pending(0) {}

namespace {
void FreeZipItems(zip_item_storage* items) {
    while (items) {
        // Read before the delete, since the item's memory is gone afterwards.
        zip_item_storage* next = items->next;
        delete items;
        items = next;
    }
}
}  // namespace

zipstorage::~zipstorage() {
    // The handles close before the buffers are freed because minizip still calls the file
    // functions while closing.
    if (unzip_handle) {
        unzCloseCurrentFile(static_cast<unzFile>(unzip_handle));
        unzClose(static_cast<unzFile>(unzip_handle));
    }
    // This writes the directory into output, which is freed next: an archive that was not stopped
    // with TarvoStopZip is dropped.
    if (zip_handle) zipClose(static_cast<zipFile>(zip_handle), nullptr);
    FreeBuffer(session, &archive);
    FreeBuffer(session, &output);
    FreeZipItems(items);
}

// ---- File functions ----

void* fopen_file_func(void* opaque, const char* /*name*/, int mode) {
    zipstorage* storage = static_cast<zipstorage*>(opaque);
    if (!storage) return nullptr;
    // minizip sets the write bit both for a new archive and for adding to one, so writers get
    // output and readers get archive. That lets a reader and a writer be open on one storage at
    // once.
    zip_buffer* buffer = (mode & ZLIB_FILEFUNC_MODE_WRITE) ? &storage->output : &storage->archive;
    // A null stream makes the open in minizip fail, which is how TarvoStartUnzip reports a storage
    // with nothing loaded.
    if (!buffer->base) return nullptr;
    buffer->cursor = buffer->base;
    buffer->error = 0;
    return buffer;
}

unsigned long fread_file_func(void* /*opaque*/, void* stream, void* out, unsigned long size) {
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    if (!buffer || !buffer->base || !out) return 0;
    // The cursor may stand past the used size after a seek inside the capacity, so that is tested
    // before the subtraction, which would wrap.
    const DWORD position = Position(buffer);
    // A short read takes nothing and leaves the cursor.
    if (position > buffer->used || buffer->used - position < size) return 0;
    std::memcpy(out, buffer->cursor, size);
    buffer->cursor += size;
    return size;
}

// Writes all of size or nothing: 0 means that the buffer and its cursor are unchanged in content
// and position.
unsigned long fwrite_file_func(void* opaque, void* stream, const void* in, unsigned long size) {
    zipstorage* storage = static_cast<zipstorage*>(opaque);
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    if (!storage || !buffer || !buffer->base || !buffer->writer || (!in && size)) return 0;
    const DWORD position = Position(buffer);
    // The position is within the capacity and so within ZIP_BUFFER_MAX; this test keeps the sum
    // and the cast below in range.
    if (size > ZIP_BUFFER_MAX - position) return 0;
    const DWORD end = position + static_cast<DWORD>(size);
    if (end > buffer->capacity) {
        const DWORD shortfall = end - buffer->capacity;
        // Grows by at least half, so many small writes cause few moves. With a capacity of 1000,
        // an end of 1100 is 100 short and adds 500, giving 1500; an end of 1600 is 600 short, over
        // the half, and adds 1600, giving 2600.
        const DWORD growth = shortfall >= buffer->capacity / 2 ? end : buffer->capacity / 2;
        if (!Grow(storage->session, buffer, growth)) return 0;
    }
    UseUpTo(buffer, position);  // a gap left by a seek reads as zeros
    if (size) std::memcpy(buffer->cursor, in, size);
    buffer->cursor += size;
    // Only moves up: minizip goes back to fill in sizes and the CRC in an entry's header, and that
    // must not cut off what follows.
    if (end > buffer->used) buffer->used = end;
    return size;
}

long ftell_file_func(void* /*opaque*/, void* stream) {
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    if (!buffer || !buffer->base) return -1;
    return static_cast<long>(Position(buffer));
}

long fseek_file_func(void* opaque, void* stream, unsigned long offset, int origin) {
    zipstorage* storage = static_cast<zipstorage*>(opaque);
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    if (!storage || !buffer || !buffer->base) return -1;
    // Offsets from the cursor or the end may be negative.
    long long target;
    // The offset arrives unsigned, so a negative one is a huge number until it is cast to long.
    // With 1000 bytes used, -22 from the end gives 978. The sum is made in long long so that it
    // can go below zero and be refused.
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: target = static_cast<long long>(offset); break;
        case ZLIB_FILEFUNC_SEEK_CUR: target = Position(buffer) + static_cast<long long>(static_cast<long>(offset)); break;
        case ZLIB_FILEFUNC_SEEK_END: target = buffer->used + static_cast<long long>(static_cast<long>(offset)); break;
        default: return -1;
    }
    if (target < 0 || target > ZIP_BUFFER_MAX) return -1;
    const DWORD position = static_cast<DWORD>(target);
    if (!buffer->writer) {
        // A reader never grows: the archive ends where its data end.
        if (position > buffer->used) return -1;
    } else if (position > buffer->capacity) {
        const DWORD excess = position - buffer->capacity;
        // A small excess still gets ZIP_SEEK_GROWTH_MIN bytes, so a row of short seeks does not
        // grow the block each time.
        if (!Grow(storage->session, buffer, excess > ZIP_SEEK_GROWTH_MIN ? excess : ZIP_SEEK_GROWTH_MIN)) return -1;
        if (origin == ZLIB_FILEFUNC_SEEK_SET) UseUpTo(buffer, position);
    }
    buffer->cursor = buffer->base + position;
    // A relative seek counts the gap as used at once. An absolute one inside the capacity only
    // moves the cursor, and the gap is zeroed by the next write, if one comes.
    if (origin != ZLIB_FILEFUNC_SEEK_SET) UseUpTo(buffer, position);
    buffer->error = 0;
    return 0;
}

// Frees nothing: the storage owns the buffer, and TarvoStopZip still needs the output after
// zipClose has come through here.
int fclose_file_func(void* /*opaque*/, void* stream) {
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    if (!buffer) return 0;
    buffer->cursor = buffer->base;
    buffer->error = 0;
    return 0;
}

int ferror_file_func(void* /*opaque*/, void* stream) {
    zip_buffer* buffer = static_cast<zip_buffer*>(stream);
    return buffer ? static_cast<int>(buffer->error) : 0;
}

// Makes room ahead of large writes. minizip holds the zip_buffer and not its block, so it does not
// notice that the block moved.
bool ExtendZipContext(zipstorage* storage, DWORD bytes) {
    return storage && storage->output.base && Grow(storage->session, &storage->output, bytes);
}

extern "C" {

// ---- Writing ----

int TarvoStartZip(zipstorage* storage, int mode) {
    if (!storage || storage->zip_handle) return ZIP_RESULT_OPEN_FAILED;
    const bool append = mode == 2;
    bool made;
    if (append) {
        // Adds to the loaded archive, which stays as it is until the stop.
        if (!storage->archive.base || !storage->archive.used) return ZIP_RESULT_OPEN_FAILED;
        // Never below the archive's size, as NewBuffer needs, with at least the usual starting
        // room.
        DWORD capacity = storage->archive.used > ZIP_START_CAPACITY ? storage->archive.used : ZIP_START_CAPACITY;
        // Appending works on a copy, so a failed or abandoned run leaves the loaded archive whole.
        made = NewBuffer(storage->session, &storage->output, storage->archive.base, storage->archive.used, capacity, 1);
    } else {
        made = NewBuffer(storage->session, &storage->output, nullptr, 0, ZIP_START_CAPACITY, 1);
    }
    if (!made) return ZIP_RESULT_OPEN_FAILED;
    // Any finished output still waiting for the reader to close was just replaced; with the flag
    // left set, TarvoStopUnzip would install an archive still being written.
    storage->output_pending = 0;
    zlib_filefunc_def table;
    fill_memory_filefunc(&table, storage);
    storage->zip_handle =
        zipOpen2(kArchiveName, append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &table);
    if (!storage->zip_handle) {
        FreeBuffer(storage->session, &storage->output);
        return ZIP_RESULT_OPEN_FAILED;
    }
    return ZIP_OK;
}

int TarvoStopZip(zipstorage* storage) {
    if (!storage || !storage->zip_handle) return ZIP_PARAMERROR;
    // The archive's directory is written only here, so output is no complete archive before this
    // returns.
    int result = zipClose(static_cast<zipFile>(storage->zip_handle), nullptr);
    // The handle is gone even when the close failed; clearing it now keeps the destructor from
    // closing it again.
    storage->zip_handle = nullptr;
    if (result != ZIP_OK) {
        FreeBuffer(storage->session, &storage->output);
        return result;
    }
    // An open reader holds offsets into the present archive buffer, so a swap now would change the
    // bytes beneath it. This is the case when entries are copied with TarvoUnzipandRezip.
    if (storage->unzip_handle)
        storage->output_pending = 1;  // installed when the reader closes
    else
        InstallOutput(storage);
    return result;
}

int TarvoAddToZipItems(zipstorage* storage, const char* name, const BYTE* bytes, DWORD length) {
    if (!storage || !name) return -1;
    zip_item_storage* item = storage->items;
    zip_item_storage* last = nullptr;
    // When no name matches, the loop ends with last at the tail, where the new item is linked.
    // Names compare without case, so "A.xml" finds "a.xml".
    for (; item; last = item, item = item->next)
        if (strcasecmp(item->name ? item->name : "", name) == 0) break;
    if (!item) {
        item = new (std::nothrow) zip_item_storage(storage->session, name);
        if (!item || !item->name) {
            delete item;
            return -1;
        }
        if (last) {
            last->next = item;
            item->previous = last;
            item->sequence = static_cast<WORD>(last->sequence + 1);
        } else {
            storage->items = item;
            item->sequence = 1;
        }
    }
    // An entry without bytes is only marked as added; one with bytes is marked as holding data.
    if (length) {
        item->AddBData(bytes, length, __LINE__, DOVRA_SOURCE_FILE);
        item->flags = static_cast<WORD>((item->flags & ~(ZIP_ITEM_LISTED | ZIP_ITEM_ADDED)) | ZIP_ITEM_DATA);
    } else {
        item->flags = static_cast<WORD>((item->flags & ~(ZIP_ITEM_LISTED | ZIP_ITEM_DATA)) | ZIP_ITEM_ADDED);
    }
    return 0;
}

int TarvoAddToZipFile(zipstorage* storage, const char* name, const BYTE* bytes, DWORD length, int openEntry,
                      int closeEntry, int store) {
    // bytes must not be null even when length is 0, so a caller that only opens or closes an entry
    // passes some valid pointer.
    if (!storage || !name || !bytes) return ZIP_RESULT_INTERNAL_ERROR;
    zipFile file = static_cast<zipFile>(storage->zip_handle);
    int result = ZIP_OK;
    // openEntry and closeEntry let one entry be written over several calls: the first opens, the
    // middle ones only write and the last closes. Each step runs only if those before it
    // succeeded.
    if (openEntry) {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local)) {
            info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
            info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
            info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
            info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
            info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
            info.tmz_date.tm_year = static_cast<uInt>(local.tm_year);
        }
        // Zero makes minizip take the date from tmz_date.
        info.dosDate = 0;
        const DWORD attributes = IsFolderName(name) ? ZIP_FOLDER_ATTRIBUTES : 0;
        info.internal_fa = attributes;
        info.external_fa = attributes;
        result = zipOpenNewFileInZip(file, name, &info, nullptr, 0, nullptr, 0, nullptr, store ? 0 : Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION);
        // Lists the entry without its bytes. The result is ignored because the entry is already
        // open in the archive, whether or not it could be listed.
        if (result == ZIP_OK) TarvoAddToZipItems(storage, name, nullptr, 0);
    }
    if (result == ZIP_OK && length) result = zipWriteInFileInZip(file, bytes, length);
    if (closeEntry && result == ZIP_OK) result = zipCloseFileInZip(file);
    return result;
}

// ---- Loading and saving ----

STATUS ReadZipFileFromBuffer(zipstorage* storage, const BYTE* bytes, DWORD length) {
    if (!storage || !bytes || !length || length > ZIP_BUFFER_MAX) return STATUS_INTERRUPTED;
    // The open reader works on the archive buffer.
    if (storage->unzip_handle) return STATUS_INTERRUPTED;
    // The bytes are copied, so the caller keeps its own, and the buffer is opened for reading
    // only. A failed allocation leaves the former archive in place.
    if (!NewBuffer(storage->session, &storage->archive, bytes, length, length, 0)) return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

STATUS ReadZipFileFromDisk(zipstorage* storage, const char* path) {
    if (!storage || !path || storage->unzip_handle) return STATUS_INTERRUPTED;
    FILE* file = std::fopen(path, "rb");
    if (!file) return STATUS_INTERRUPTED;
    struct stat info;
    // Asks the open file and not the path, so the size belongs to the file that is read below.
    if (fstat(fileno(file), &info) != 0) {
        std::fclose(file);
        return kStatError;
    }
    if (info.st_size <= 0 || static_cast<unsigned long long>(info.st_size) > ZIP_BUFFER_MAX) {
        std::fclose(file);
        return STATUS_INTERRUPTED;
    }
    const DWORD size = static_cast<DWORD>(info.st_size);
    BYTE* bytes = static_cast<BYTE*>(std::malloc(size));
    if (!bytes) {
        std::fclose(file);
        return STATUS_OUT_OF_MEMORY;
    }
    const bool read = std::fread(bytes, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    // The storage makes its own copy, so the temporary block is freed whatever the outcome.
    STATUS status = read && closed ? ReadZipFileFromBuffer(storage, bytes, size) : STATUS(STATUS_INTERRUPTED);
    std::free(bytes);
    if (status != NOERROR) return status;
    // The times are set only once the archive is loaded; a failed load leaves the former ones.
    time_t changed = info.st_ctime;
    time_t written = info.st_mtime;
    GetFileT(&changed, &storage->created);
    GetFileT(&written, &storage->modified);
    return NOERROR;
}

STATUS ReadZipFileFromAttachment(zipstorage* storage, NOTEHANDLE note, const char* attachmentName) {
    if (!storage || !note || !attachmentName || !*attachmentName) return STATUS_INTERRUPTED;
    attachment_file found;
    const size_t nameLength = std::strlen(attachmentName);
    // Keeps the cast to WORD below from cutting the length.
    if (nameLength > ATTACHMENT_NAME_MAX) return ERR_ITEM_NOT_FOUND;
    STATUS status = FindFileAttachment(note, attachmentName, static_cast<WORD>(nameLength), &found);
    if (status != NOERROR) return status;
    // Through the reader, which inflates a compressed attachment.
    unsigned char* bytes = nullptr;
    DWORD length = 0;
    status = ReadAttachmentBytes(note, found, &bytes, &length);
    if (status != NOERROR) return status;
    status = ReadZipFileFromBuffer(storage, bytes, length);
    // The reader hands the block over, and it is freed here because the storage has copied it.
    std::free(bytes);
    if (status != NOERROR) return status;
    storage->created = found.created;
    storage->modified = found.modified;
    return NOERROR;
}

STATUS SaveZipFileToDisk(zipstorage* storage, const char* path) {
    // Saves the installed archive, not the output: new entries are included only after
    // TarvoStopZip and, if a reader was open, TarvoStopUnzip.
    if (!storage || !path || !storage->archive.base) return STATUS_INTERRUPTED;
    FILE* file = std::fopen(path, "wb");
    if (!file) return STATUS_INTERRUPTED;
    const bool written = std::fwrite(storage->archive.base, 1, storage->archive.used, file) == storage->archive.used;
    // Buffered bytes may reach the disk only at the close, so its failure counts as a failed save.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? STATUS(NOERROR) : STATUS(STATUS_INTERRUPTED);
}

// ---- Reading ----

int TarvoStartUnzip(zipstorage* storage) {
    if (!storage || storage->unzip_handle) return ZIP_RESULT_OPEN_FAILED;
    storage->archive.error = 0;
    storage->archive.cursor = storage->archive.base;
    zlib_filefunc_def table;
    fill_memory_filefunc(&table, storage);
    storage->unzip_handle = unzOpen2(kArchiveName, &table);
    return storage->unzip_handle ? UNZ_OK : ZIP_RESULT_OPEN_FAILED;
}

int TarvoStopUnzip(zipstorage* storage) {
    if (!storage || !storage->unzip_handle) return UNZ_PARAMERROR;
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    // The value returned is that of closing the current entry; the reader is closed and its handle
    // cleared whatever it is.
    int result = unzCloseCurrentFile(file);
    unzClose(file);
    storage->unzip_handle = nullptr;
    // Only after unzClose, since the reader used the old archive until then.
    if (storage->output_pending) InstallOutput(storage);
    return result;
}

zip_item_storage* TarvoCreateZipItemStorage(zipstorage* storage) {
    if (!storage || !storage->unzip_handle) return nullptr;
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    zip_item_storage* head = nullptr;
    zip_item_storage* last = nullptr;
    for (int result = unzGoToFirstFile(file); result == UNZ_OK; result = unzGoToNextFile(file)) {
        char name[ZIP_NAME_MAX + 2];
        unz_file_info info;
        // Skipped entries take no sequence number, so the numbers follow the list and not the
        // archive's directory.
        if (!CurrentName(file, name, &info)) continue;
        zip_item_storage* item = new (std::nothrow) zip_item_storage(storage->session, name);
        if (!item || !item->name) {
            // Out of memory ends the walk, and the items listed so far are kept and returned.
            delete item;
            break;
        }
        item->flags = ZIP_ITEM_LISTED;
        item->sequence = last ? static_cast<WORD>(last->sequence + 1) : 1;
        item->previous = last;
        if (last)
            last->next = item;
        else
            head = item;
        last = item;
    }
    // The new list replaces the storage's own, which would otherwise be lost
    // when the caller makes the head the storage's list.
    if (storage->items != head) FreeZipItems(storage->items);
    storage->items = head;
    return head;
}

int TarvoUnzipFile(zipstorage* storage, zip_item_storage* item, WORD /*notRead*/, WORD overwrite) {
    if (!storage || !storage->unzip_handle || !item || !item->name) return 2;
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    // 2 means that the entry could not be looked up or found; 0 and 1 come from the extraction.
    if (unzLocateFile(file, item->name, 0) != UNZ_OK) return 2;
    return ExtractCurrentEntry(storage, item, overwrite);
}

int TarvoUnzipAllFiles(zipstorage* storage, WORD /*notRead*/, WORD overwrite, WORD /*notRead2*/,
                       const char* prefix) {
    if (!storage || !prefix) return 2;
    // Names that would leave the prefix stop the walk before anything is written.
    for (zip_item_storage* item = storage->items; item; item = item->next)
        if (!item->name || IsHostileName(item->name)) return 1;
    // An empty list is a success even with no reader open, so this comes before the handle test.
    if (!storage->items) return 0;
    if (!storage->unzip_handle) return 2;
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    // One walk of the directory finds every entry; a locate per entry would
    // walk it again from its start each time.
    EntryIndex index;
    if (!index.Build(file)) return 2;
    const size_t prefixLength = std::strlen(prefix);
    for (zip_item_storage* item = storage->items; item; item = item->next) {
        if (!index.GoTo(file, item->name)) return 2;
        // The result is not needed: a failed extraction leaves the item without data, which is
        // caught below, and an item kept because overwrite is 0 is written with the data it
        // already has.
        ExtractCurrentEntry(storage, item, overwrite);
        // Plain joining, so a directory prefix must end in a slash: "/tmp/x" and "a.txt" give
        // "/tmp/xa.txt".
        std::string path = std::string(prefix) + item->name;
        if (item->length == 0 && IsFolderName(item->name)) {
            MakeParents(path, prefixLength);
            continue;
        }
        if (!item->data) return 1;  // a damaged entry is not written empty
        MakeParents(path, prefixLength);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) return 1;
        const bool written = std::fwrite(item->data, 1, item->length, out) == item->length;
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed) return 1;
    }
    return 0;
}

int TarvoUnzipandRezip(zipstorage* storage, int flag) {
    if (!storage || !storage->unzip_handle || !storage->zip_handle) return ZIP_RESULT_INTERNAL_ERROR;
    BYTE* buffer = static_cast<BYTE*>(Allocate(storage->session, ZIP_COPY_BUFFER_SIZE, __LINE__));
    if (!buffer) return ZIP_RESULT_INTERNAL_ERROR;
    unzFile file = static_cast<unzFile>(storage->unzip_handle);
    // A nonzero flag copies the entries before content.xml, zero those after it. With mimetype,
    // content.xml and styles.xml, flag 1 copies mimetype and flag 0 copies styles.xml, so a caller
    // can write a new content.xml between two calls and keep the order. Without such an entry,
    // nonzero copies the whole archive and zero nothing.
    bool copying = flag != 0;
    int first = ZIP_OK;
    for (int result = unzGoToFirstFile(file); result == UNZ_OK; result = unzGoToNextFile(file)) {
        char name[ZIP_NAME_MAX + 2];
        unz_file_info info;
        if (!CurrentName(file, name, &info)) continue;
        if (strcasecmp(name, kContentEntry) == 0) {
            copying = flag == 0;
            continue;
        }
        if (!copying) continue;
        int status = unzOpenCurrentFilePassword(file, nullptr);
        bool opened = false;
        while (status == UNZ_OK) {
            int got = unzReadCurrentFile(file, buffer, ZIP_COPY_BUFFER_SIZE);
            if (got < 0) {
                status = got;
                break;
            }
            if (got == 0) {
                // The end of the entry closes the new one. For an empty entry nothing was opened
                // yet, so this one call opens and closes it.
                status = TarvoAddToZipFile(storage, name, buffer, 0, !opened, 1, 0);
                break;
            }
            status = TarvoAddToZipFile(storage, name, buffer, static_cast<DWORD>(got), !opened, 0, 0);
            opened = true;
        }
        int closed = unzCloseCurrentFile(file);
        // A CRC error shows only at this close, and it must not hide an earlier failure.
        if (status == ZIP_OK) status = closed;
        // Later entries are still tried after a failure, and the first one is what the caller
        // gets.
        if (first == ZIP_OK) first = status;
    }
    Release(storage->session, buffer);
    return first;
}

// ---- Helpers ----

void GetFileT(const time_t* seconds, TIMEDATE* result) {
    if (!seconds || !result) return;
    // Cleared first, so a failed conversion leaves zeros and not an old time.
    std::memset(result, 0, sizeof *result);
    struct tm local;
    if (!localtime_r(seconds, &local)) return;
    TIME time;
    std::memset(&time, 0, sizeof time);
    // struct tm counts years from 1900 and months and weekdays from 0, TIME from 1. Monday 5
    // January 2026 is year 126, month 0, weekday 1 there and 2026, 1, 2 here.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.weekday = local.tm_wday + 1;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.hundredth = 0;
    OSCurrentTimeZone(&time.zone, &time.dst);
    if (!TimeLocalToGM(&time)) *result = time.GM;
}

// Makes one level only, which is why MakeParents goes from the outermost directory inwards. The
// process's umask may take bits off the mode.
int mymkdir(const char* path) { return path ? mkdir(path, 0775) : -1; }

void change_file_date(const char* /*path*/, DWORD /*dosDate*/, const void* /*date*/) {}

}  // extern "C"
