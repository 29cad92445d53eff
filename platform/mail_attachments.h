/* The attachments of a mail message, as the platform's mail calls list them. */
#ifndef PLATFORM_MAIL_ATTACHMENTS_H
#define PLATFORM_MAIL_ATTACHMENTS_H

#include "platform/timedate.h"
#include "platform/types.h"

PLATFORM_BEGIN

/* The attachment number num (0-based) of the message, counting its "$FILE"
   items in order: TRUE and its item, name (cut to MAXPATH bytes with the NUL;
   fileName holds MAXPATH + 1 bytes), size, attributes, host type and times;
   every output may be null. FALSE past the last attachment, and for a bad
   note handle. A "$FILE" whose value is not a whole file object (short, type
   word not 3, name past the value) is not an attachment and is not counted. */
BOOL MailGetMessageAttachmentInfo(NOTEHANDLE message, WORD num, BLOCKID* retItem, char* fileName,
                                  DWORD* fileSize, WORD* fileAttributes, WORD* fileHostType,
                                  TIMEDATE* fileCreated, TIMEDATE* fileModified);

PLATFORM_END

#endif
