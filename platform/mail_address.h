/* Mail addressing of the platform stand-in. */
#ifndef PLATFORM_MAIL_ADDRESS_H
#define PLATFORM_MAIL_ADDRESS_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Splits an address of length bytes (it ends earlier at a NUL) at its last
   '@': the text before it into user, the text after it into domain. Without
   an '@' the whole address is the user part and the domain is empty.
   Nothing is trimmed: "\"Ann\" <ann@example.org>" gives the user
   "\"Ann\" <ann" and the domain "example.org>". Each part is cut to fit its
   buffer's size with the NUL (a size of 0 writes nothing to that buffer).
   ERR_BAD_PARAMETER for a null address with a length above 0, or a null
   buffer with a size above 0; the buffers are then empty where they can be. */
STATUS MailParseMailAddress(const char* address, WORD length, char* user, WORD userSize, char* domain,
                            WORD domainSize);

PLATFORM_END

#endif
