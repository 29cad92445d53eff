// Mail selection: which mails the gateway renders.
#ifndef GATEWAY_RECIPIENT_FILTER_H
#define GATEWAY_RECIPIENT_FILTER_H

#include "platform/types.h"

// 1 when a recipient in EnterSendTo, EnterCopyTo or EnterBlindCopyTo is one
// the gateway renders for under the filter mode (0 every mail, 1 by the
// domain's top-level part, 2 any address with '@' and '.'), else 0.
int IncludesActionableAddress(NOTEHANDLE note, int mode, int web_flag);

// 1 when the note is a mail memo the gateway handles on the open, create and
// update paths, else 0.
int NoteIsOstrelNeeded(DBHANDLE db, NOTEHANDLE note, const char* label, int update_flag, int web_flag);

#endif
