// Text lists in the LIST layout, encoded by the same code as text list items.
// The block is taken at the cap when the list is made, so adding an entry
// never moves the list, even while the caller holds it locked.
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/text_list.h"
#include "platform/typed_values.h"

namespace {

using nsf::GetWord;
using nsf::PutWord;

// The cap is the largest value a WORD holds, because list sizes and text lengths are passed and
// stored as WORDs.
const DWORD kMaxListBytes = 65535;
const WORD kListBlockType = 0x0500;

// The size of the list at p (prefix word included) when its counts and
// lengths lie within available bytes; false otherwise.
bool MeasureList(const unsigned char* p, size_t available, size_t prefix, size_t* size) {
    // Nothing is read before it is known to lie inside available: first the count word, then the
    // length table, and last the sum of the texts.
    if (available < prefix + 2) return false;
    size_t count = GetWord(p + prefix);
    size_t total = prefix + 2 + 2 * count;
    if (total > available) return false;
    for (size_t i = 0; i < count; ++i) total += GetWord(p + prefix + 2 + 2 * i);
    if (total > available) return false;
    *size = total;
    return true;
}

}  // namespace

extern "C" {

STATUS ListAllocate(WORD listEntries, WORD textSize, BOOL fPrefixDataType, DHANDLE* rethList, void** retpList,
                    WORD* retListSize) {
    if (rethList) *rethList = NULLHANDLE;
    if (retpList) *retpList = nullptr;
    if (retListSize) *retListSize = 0;
    if (!rethList || !retpList || !retListSize) return ERR_BAD_PARAMETER;
    DWORD prefix = fPrefixDataType ? 2 : 0;
    // The fixed part is the type word, the count and one length word per entry. With the prefix
    // and 3 entries that is 2 + 2 + 6 = 10 bytes. DWORD arithmetic keeps a large listEntries from
    // wrapping before the check below.
    DWORD size = prefix + 2 + 2UL * listEntries;
    if (size + textSize > kMaxListBytes) return ERR_LIST_FULL;
    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemAlloc(kListBlockType, kMaxListBytes, &handle);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
    // The caller gets no handle on this path, so the new block is freed here.
    if (!p) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    if (prefix) PutWord(p, TYPE_TEXT_LIST);
    // Encoding empty strings writes the count and a zero length for each entry, so the block holds
    // a whole list from the start. The lock is kept on success, because the caller receives the
    // address.
    std::vector<unsigned char> list = nsf::EncodeTextList(std::vector<std::string>(listEntries));
    std::memcpy(p + prefix, list.data(), list.size());
    *rethList = handle;
    *retpList = p;
    *retListSize = static_cast<WORD>(size);
    return NOERROR;
}

STATUS ListAddEntry(DHANDLE hList, BOOL fPrefixDataType, WORD* pListSize, WORD entryNumber, const char* text,
                    WORD textSize) {
    if (!pListSize || (!text && textSize)) return ERR_BAD_PARAMETER;
    // The block's real size bounds the caller's *pListSize, so the measuring below stays inside
    // the block.
    DWORD blockSize = 0;
    STATUS status = OSMemGetSize(hList, &blockSize);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(hList));
    if (!p) return ERR_BAD_HANDLE;
    size_t prefix = fPrefixDataType ? 2 : 0;
    size_t size = 0;
    // The measured size must equal *pListSize exactly; a list that ends early is refused just like
    // one that runs over.
    if (*pListSize > blockSize || !MeasureList(p, *pListSize, prefix, &size) || size != *pListSize ||
        (prefix && GetWord(p) != TYPE_TEXT_LIST)) {
        status = ERR_LIST_DAMAGED;
    } else if (entryNumber > GetWord(p + prefix)) {
        status = ERR_LIST_ENTRY;
    } else if (GetWord(p + prefix) == 0xFFFF || size + 2 + textSize > kMaxListBytes || size + 2 + textSize > blockSize) {
        status = ERR_LIST_FULL;
    } else {
        // The entries are copied out, extended and encoded again, since one more length word
        // shifts all the texts. Nothing is written back until the new text has been copied too, so
        // text may point into this same list.
        std::vector<std::string> entries;
        size_t count = GetWord(p + prefix);
        size_t offset = prefix + 2 + 2 * count;
        for (size_t i = 0; i < count; ++i) {
            size_t length = GetWord(p + prefix + 2 + 2 * i);
            entries.emplace_back(reinterpret_cast<const char*>(p + offset), length);
            offset += length;
        }
        entries.insert(entries.begin() + entryNumber, std::string(text ? text : "", textSize));
        std::vector<unsigned char> list = nsf::EncodeTextList(entries);
        // The new list is 2 + textSize bytes longer, which was checked above. A prefixed list
        // holding "ab" takes 8 bytes; adding "xyz" makes it 8 + 2 + 3 = 13.
        std::memcpy(p + prefix, list.data(), list.size());
        *pListSize = static_cast<WORD>(prefix + list.size());
    }
    OSUnlockObject(hList);
    return status;
}

STATUS ListGetText(const void* pList, BOOL fPrefixDataType, WORD entryNumber, char** retTextPointer,
                   WORD* retTextLength) {
    if (retTextPointer) *retTextPointer = nullptr;
    if (retTextLength) *retTextLength = 0;
    if (!pList) return ERR_BAD_PARAMETER;
    const unsigned char* p = static_cast<const unsigned char*>(pList);
    if (fPrefixDataType) {
        if (GetWord(p) != TYPE_TEXT_LIST) return ERR_BAD_ITEM_TYPE;
        // From here on offsets count from the count word, with or without a type word.
        p += 2;
    }
    WORD count = GetWord(p);
    if (entryNumber >= count) return ERR_LIST_ENTRY;
    size_t offset = 2 + 2UL * count;
    // Texts have no index of their own, so the lengths before the entry are summed. For "ab", "c",
    // "def", entry 2 starts at 2 + 6 + 2 + 1 = 11.
    for (WORD i = 0; i < entryNumber; ++i) offset += GetWord(p + 2 + 2 * i);
    if (retTextPointer) *retTextPointer = const_cast<char*>(reinterpret_cast<const char*>(p + offset));
    if (retTextLength) *retTextLength = GetWord(p + 2 + 2 * entryNumber);
    return NOERROR;
}

}  // extern "C"
