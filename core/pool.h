// The session's tracked memory pool. Every block is tagged with the source
// file and line that holds it, stays in the pool when released and is handed
// out again to a later request that fits; the pool is emptied, and blocks
// still held are logged as leaks, when the session ends.
#ifndef CORE_POOL_H
#define CORE_POOL_H

#include "core/export.h"
#include "core/messages.h"
#include "platform/types.h"

class LSXLsiSession;

// Blocks whose rounded size is at most this live in platform memory; larger
// ones on the heap.
constexpr DWORD POOL_PLATFORM_LIMIT = 65365;
// Largest block size; rounded sizes above it are cut to it.
constexpr DWORD POOL_SIZE_CUT = 4294967255u;
// Free bytes the pool always may keep for reuse: work buffers of up to a
// few MB are not given back and fetched again at every use.
constexpr unsigned long long POOL_KEEP_FREE_MIN = 2ull << 20;
// Length of a file tag including its NUL.
constexpr int POOL_TAG_SIZE = 10;

// One block of the pool, owned by the pool list.
struct DOVRA_EXPORT tarvo_allocation {
    DWORD size;                // usable bytes: the request rounded up to even
    DWORD use_count;           // how often the block was handed out
    WORD line;                 // holder's source line; 0 when free
    char file[POOL_TAG_SIZE];  // holder's source file; empty when free
    DWORD platform_memory;     // 1: data is the locked address of handle
    LSXLsiSession* session;    // session of the last allocation or release
    DHANDLE handle;
    void* data;
    tarvo_allocation* next;
    DWORD link_order;  // the pool's own: among blocks of one size, list order

    // Obtains the memory and links the block into the session's pool.
    tarvo_allocation(LSXLsiSession* session, unsigned long size);
    void* Allocate(LSXLsiSession* session, int line, const char* file, int zeroFill);
    void Deallocate(LSXLsiSession* session);
};

extern "C" {

// The largest free block that holds size bytes (the first block of the pool
// is tried first), or a new one; null when no memory could be had.
DOVRA_EXPORT tarvo_allocation* TarvoAllocate(LSXLsiSession* session, int line, const char* file, DWORD size,
                                             int zeroFill);
// The data of such a block, or null.
DOVRA_EXPORT void* TarvoAllocatePtr(LSXLsiSession* session, int line, const char* file, DWORD size,
                                    int zeroFill);
// A NUL-terminated copy of length bytes of text (all of it when length is 0),
// stopping early at a NUL of the source; null for a null text.
DOVRA_EXPORT char* TarvoAllocatePtrAndCopy(LSXLsiSession* session, int line, const char* file, const char* text,
                                           DWORD length);
// A copy of the value of key in a property string; null when the key is
// absent or its value empty.
DOVRA_EXPORT char* TarvoAllocatePtrExtractProperty(LSXLsiSession* session, int line, const char* file,
                                                   const char* properties, const char* key);
// Returns a block to the pool; its memory stays valid for reuse while the
// pool's free blocks hold no more than POOL_KEEP_FREE_MIN bytes or the bytes
// of the blocks in use, whichever is more. Past that, free blocks other than
// the first, largest first, are given back.
DOVRA_EXPORT void TarvoDeallocate(LSXLsiSession* session, tarvo_allocation* block);
// Returns the block with this data; a pointer the pool does not know is
// reported with the blocks it lies near, and nothing is released.
DOVRA_EXPORT void TarvoDeallocatePtr(LSXLsiSession* session, const void* data);
// Frees the whole pool, logging every block still held. With onlyWhenInUse
// set, a pool without a held block is left alone.
DOVRA_EXPORT void TarvoDeallocateAndFreeAll(LSXLsiSession* session, int onlyWhenInUse);
}

// Grows the held block whose data this is to at least size bytes, keeping
// its bytes; the block's data, which may have moved. Null, with the block
// unchanged, when it cannot grow or data is not a held block.
void* TarvoGrowPtr(LSXLsiSession* session, int line, const char* file, void* data, DWORD size);

// Convenience forms that tag the block with the caller's position.
#define POOL_ALLOC(session, size, zeroFill) TarvoAllocatePtr((session), __LINE__, DOVRA_SOURCE_FILE, (size), (zeroFill))
#define POOL_COPY(session, text, length) \
    TarvoAllocatePtrAndCopy((session), __LINE__, DOVRA_SOURCE_FILE, (text), (length))
#define POOL_FREE(session, data) TarvoDeallocatePtr((session), (data))

#endif
