#include "core/item_digest.h"

#include <cstdio>
#include <cstring>

#include "core/item.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

struct digest_sums {
    DWORD total_length;
    DWORD byte_sum;
    DWORD weighted_sum;
};

// Adds one value (its type word included) to the sums.
STATUS AddValue(BLOCKID value, DWORD length, bool first, digest_sums* sums) {
    sums->total_length += length;
    if (length == 0) return NOERROR;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (!bytes) return ERR_BAD_HANDLE;
    for (DWORD i = 0; i < length; ++i) {
        sums->byte_sum += bytes[i];
        if (first) sums->weighted_sum += bytes[i] * (i & 127);
    }
    OSUnlockBlock(value);
    return NOERROR;
}

// The rightmost width digits of number, zero-padded, at field; the NUL that
// snprintf adds lands on the next field's first byte or on the text's own NUL.
void WriteField(char* field, WORD width, DWORD number) {
    if (width == 0) return;
    unsigned long long limit = 1;
    for (WORD i = 0; i < width && limit <= number; ++i) limit *= 10;
    unsigned long shown = limit <= number ? static_cast<unsigned long>(number % limit) : number;
    std::snprintf(field, static_cast<size_t>(width) + 1, "%.*lu", static_cast<int>(width), shown);
}

}  // namespace

STATUS CalculateCRC(NOTEHANDLE note, const char* itemName, char* text, WORD lengthWidth, WORD sumWidth) {
    if (!text) return STATUS_BAD_ARGUMENT;
    size_t digits = static_cast<size_t>(lengthWidth) + 2 * static_cast<size_t>(sumWidth);
    std::memset(text, '0', digits);
    text[digits] = '\0';
    if (digits == 0) return NOERROR;
    // No item has such a name, and its 16-bit length would wrap.
    if (!itemName || !*itemName || std::strlen(itemName) > ITEM_NAME_MAX) return ERR_ITEM_NOT_FOUND;
    WORD nameLength = static_cast<WORD>(std::strlen(itemName));

    digest_sums sums = {0, 0, 0};
    BLOCKID item = NULLBLOCKID_INIT;
    BLOCKID value = NULLBLOCKID_INIT;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, itemName, nameLength, &item, nullptr, &value, &length);
    if (status != NOERROR) return status;
    for (bool first = true;; first = false) {
        status = AddValue(value, length, first, &sums);
        if (status != NOERROR) return status;
        BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, itemName, nameLength, &item, nullptr, &value, &length);
        if (status == ERR_ITEM_NOT_FOUND) break;
        if (status != NOERROR) return status;
    }

    WriteField(text, lengthWidth, sums.total_length);
    WriteField(text + lengthWidth, sumWidth, sums.byte_sum);
    WriteField(text + lengthWidth + sumWidth, sumWidth, sums.weighted_sum);
    text[digits] = '\0';
    return NOERROR;
}
