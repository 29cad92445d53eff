// ID tables: a header and the ids in increasing order, in one memory block.
// The block is taken at its full size when the table is made (a block never
// moves), and the header is checked against the block's size on every call,
// so a block that is not a table is never read past its end.
#include <algorithm>
#include <cstring>

#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

const DWORD kMagic = 0x49445442;  // "IDTB"
const DWORD kCapacity = 1048576;
const WORD kTableBlockType = 0x0900;

struct Header {
    DWORD magic;
    DWORD count;
    DWORD capacity;
    DWORD scanned;  // index of the next id a continued scan gives
};

// A locked table, or null; unlocks when it goes.
class LockedTable {
public:
    explicit LockedTable(DHANDLE handle) : handle_(handle) {
        DWORD size = 0;
        if (OSMemGetSize(handle, &size) != NOERROR) {
            status_ = ERR_BAD_HANDLE;
            return;
        }
        status_ = ERR_IDTABLE_BAD;
        if (size < sizeof(Header)) return;
        unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
        if (!p) {
            status_ = ERR_BAD_HANDLE;
            return;
        }
        locked_ = true;
        Header* h = reinterpret_cast<Header*>(p);
        if (h->magic != kMagic || h->capacity != kCapacity || size != sizeof(Header) + 4ULL * kCapacity ||
            h->count > h->capacity || h->scanned > h->count)
            return;
        header_ = h;
        ids_ = reinterpret_cast<NOTEID*>(p + sizeof(Header));
        status_ = NOERROR;
    }
    ~LockedTable() {
        if (locked_) OSUnlockObject(handle_);
    }
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;

    STATUS status() const { return status_; }
    Header* header() const { return header_; }
    NOTEID* ids() const { return ids_; }

private:
    DHANDLE handle_;
    bool locked_ = false;
    STATUS status_ = ERR_BAD_HANDLE;
    Header* header_ = nullptr;
    NOTEID* ids_ = nullptr;
};

}  // namespace

extern "C" {

STATUS IDCreateTable(DWORD alignment, DHANDLE* rethTable) {
    (void)alignment;
    if (!rethTable) return ERR_BAD_PARAMETER;
    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemoryAllocate(kTableBlockType, sizeof(Header) + 4 * kCapacity, &handle);
    *rethTable = NULLHANDLE;
    if (status != NOERROR) return status;
    Header* h = static_cast<Header*>(OSLockObject(handle));
    if (!h) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    h->magic = kMagic;
    h->capacity = kCapacity;
    OSUnlockObject(handle);
    *rethTable = handle;
    return NOERROR;
}

STATUS IDInsert(DHANDLE hTable, NOTEID id, BOOL* retfInserted) {
    if (retfInserted) *retfInserted = FALSE;
    LockedTable table(hTable);
    if (table.status() != NOERROR) return table.status();
    Header* h = table.header();
    NOTEID* ids = table.ids();
    NOTEID* end = ids + h->count;
    NOTEID* at = std::lower_bound(ids, end, id);
    if (at != end && *at == id) return NOERROR;
    if (h->count >= h->capacity) return ERR_IDTABLE_FULL;
    std::memmove(at + 1, at, (end - at) * sizeof(NOTEID));
    *at = id;
    ++h->count;
    // A walk goes on after the id it gave last.
    if (static_cast<DWORD>(at - ids) < h->scanned) ++h->scanned;
    if (retfInserted) *retfInserted = TRUE;
    return NOERROR;
}

BOOL IDScan(DHANDLE hTable, BOOL fFirst, NOTEID* retID) {
    if (!retID) return FALSE;
    LockedTable table(hTable);
    if (table.status() != NOERROR) return FALSE;
    Header* h = table.header();
    if (fFirst) h->scanned = 0;
    if (h->scanned >= h->count) return FALSE;
    *retID = table.ids()[h->scanned++];
    return TRUE;
}

}  // extern "C"
