// Hold mode and trace copies: a held mail stays in the mailbox, a trace copy
// keeps the mail as it was before the gateway changed it.
#ifndef GATEWAY_HOLD_MODE_H
#define GATEWAY_HOLD_MODE_H

#include "platform/types.h"

// Sets RoutingState to "HOLD", its former value kept in ZARNRoutingState.
// A stamped or native-MIME mail, or one already held, is left as it is.
// Returns the first failing write (logged), else 0.
STATUS stop_mail_in_mailbox(NOTEHANDLE note);

// Copies the mail, without its object items, into the database at path
// under the mail's own UNID, holds the copy and saves it. Every failure is
// logged as a warning and returned; the mail itself is not changed.
STATUS copy_document_to_database(NOTEHANDLE note, const char* path);

// Appends a copy of every item of source except object items to target.
// Returns the first failing copy (the target then holds a part only).
STATUS copy_all_items_skip_objects(NOTEHANDLE source, NOTEHANDLE target);

#endif
