// Mail selection: which mails the gateway renders.
#ifndef GATEWAY_RECIPIENT_FILTER_H
#define GATEWAY_RECIPIENT_FILTER_H

#include "platform/types.h"

// The answer of IncludesActionableAddress when a recipient item could not
// be read and none that was read passes: not the same as no recipient.
constexpr int ZN_RECIPIENTS_UNREADABLE = -1;

// 1 when a recipient in EnterSendTo, EnterCopyTo or EnterBlindCopyTo is one
// the gateway renders for under the filter mode (0 every mail, 1 by the
// domain's top-level part, 2 any address with '@' and '.'), else 0; or
// ZN_RECIPIENTS_UNREADABLE with the failing status in *failure (may be null).
int IncludesActionableAddress(NOTEHANDLE note, int mode, int web_flag, STATUS* failure = nullptr);

// 1 when the note is a mail memo the gateway handles on the open, create and
// update paths, else 0.
int NoteIsOstrelNeeded(DBHANDLE db, NOTEHANDLE note, const char* label, int update_flag, int web_flag);

#endif
