// Splitting a mail address into its user and domain parts.
#include "platform/mail_address.h"

#include <cstring>

#include "platform/status.h"

namespace {

// Splits an address at its last '@' in one backward scan: the parser empties both buffers, finds
// the used length and the '@', then hands each side to the helper that cuts it to its buffer.
void CopyCut(const char* from, size_t length, char* to, WORD size) {
    // With a size of 0, size - 1 is negative and the cast would make it a huge limit.
    if (size == 0) return;
    size_t n = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    if (n > 0) std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

extern "C" STATUS MailParseMailAddress(const char* address, WORD length, char* user, WORD userSize, char* domain,
                                       WORD domainSize) {
    const bool badBuffer = (user == nullptr && userSize > 0) || (domain == nullptr && domainSize > 0);
    if (user != nullptr && userSize > 0) user[0] = '\0';
    if (domain != nullptr && domainSize > 0) domain[0] = '\0';
    if (badBuffer || (address == nullptr && length > 0)) return ERR_BAD_PARAMETER;
    const char* end = length > 0 ? static_cast<const char*>(std::memchr(address, '\0', length)) : nullptr;
    size_t used = end != nullptr ? static_cast<size_t>(end - address) : length;
    size_t at = used;
    // Scanning from the end finds the last '@', so "a@b@c" gives "a@b" and "c". Without one, at
    // stays equal to used.
    for (size_t i = used; i > 0; --i) {
        if (address[i - 1] == '@') {
            at = i - 1;
            break;
        }
    }
    if (user != nullptr) CopyCut(address, at, user, userSize);
    if (domain != nullptr && at < used) CopyCut(address + at + 1, used - at - 1, domain, domainSize);
    return NOERROR;
}
