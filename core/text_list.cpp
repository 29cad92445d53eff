/*
 * Joins the entries of a packed text list into one NUL-terminated text. The counts and lengths are
 * first checked against the size of the value, and then ListGetText fetches each entry for
 * copying. A failure in the copying loop still leaves a terminated text of the entries before it.
 */
#include "core/text_list.h"

#include <cstring>

#include "core/status.h"
#include "platform/status.h"
#include "platform/text_list.h"

STATUS ExtractTextList(const void* list, DWORD listLength, char* destination, DWORD capacity,
                       const char* separator, WORD* length) {
    if (length != nullptr) *length = 0;
    if (destination == nullptr || capacity == 0) return STATUS_BAD_ARGUMENT;
    destination[0] = '\0';
    const BYTE* bytes = static_cast<const BYTE*>(list);
    // ListGetText trusts the counts and lengths: check them against the value.
    if (bytes == nullptr || listLength < 2) return ERR_LIST_DAMAGED & 0x3FFF;
    // Copied bytewise, so the value need not be aligned.
    WORD count = 0;
    std::memcpy(&count, bytes, 2);
    // The header is the count word plus one length word per entry: 3 entries need 8 bytes before
    // any text.
    DWORD needed = 2 + 2 * static_cast<DWORD>(count);
    if (needed > listLength) return ERR_LIST_DAMAGED & 0x3FFF;
    for (WORD i = 0; i < count; ++i) {
        WORD entry = 0;
        std::memcpy(&entry, bytes + 2 + 2 * i, 2);
        needed += entry;
    }
    if (needed > listLength) return ERR_LIST_DAMAGED & 0x3FFF;

    if (separator == nullptr) separator = "";
    const DWORD separatorLength = static_cast<DWORD>(std::strlen(separator));
    DWORD used = 0;
    STATUS status = NOERROR;
    for (WORD i = 0; i < count; ++i) {
        char* text = nullptr;
        WORD textLength = 0;
        STATUS got = ListGetText(list, FALSE, i, &text, &textLength);
        if (got != NOERROR) {
            status = got & 0x3FFF;
            break;
        }
        // With capacity 8 and separator ", ", "abc" fits, but adding "def" makes 3 + 2 + 3 = 8 and
        // leaves no byte for the NUL, so "abc" alone stays.
        const DWORD joined = used + (i > 0 ? separatorLength : 0) + textLength;
        // The joined length is a 16-bit word, and the NUL needs its byte.
        if (joined >= capacity || joined > 0xFFFF) {
            status = STATUS_OUT_OF_MEMORY;
            break;
        }
        if (i > 0) {
            std::memcpy(destination + used, separator, separatorLength);
            used += separatorLength;
        }
        if (textLength != 0) std::memcpy(destination + used, text, textLength);
        used += textLength;
    }
    // Reached after a break too; used counts only whole entries.
    destination[used] = '\0';
    if (length != nullptr) *length = static_cast<WORD>(used);
    return status;
}
