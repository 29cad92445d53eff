// Hold mode and trace copies: a mail held by the administrator's OstrelMode
// stays in the mailbox, a trace copy keeps the mail as it was before the
// gateway changed it; and the copy of a Body an event keeps while it
// changes the mail.
#ifndef GATEWAY_HOLD_MODE_H
#define GATEWAY_HOLD_MODE_H

#include "core/item_values.h"
#include "platform/types.h"

// Sets RoutingState to "HOLD", its former value kept in ZARNRoutingState.
// A stamped or native-MIME mail, or one already held, is left as it is.
// Returns the first failing write (logged), else 0.
STATUS stop_mail_in_mailbox(NOTEHANDLE note);
// As stop_mail_in_mailbox for any mail that is not held already, stamped
// or converted too.
STATUS hold_mail_in_mailbox(NOTEHANDLE note);

// The Body of a mail as an event found it, and its native-MIME flag, kept
// while the event changes the mail: when a change could not put the Body's
// old values back (a put-back failed on this thread since the copy was
// taken), or the change is taken back, the copy is put back.
class KeptBody {
public:
    // Copies every value of both; on failure nothing is kept (the status).
    STATUS Take(NOTEHANDLE note);
    // Whether a put-back failed since Take.
    bool Lost() const { return ItemPutBackFailures() != failures_; }
    // Replaces each item by its copy (see SavedItemValues::Restore), unless
    // it holds just the copy's values still.
    STATUS PutBack();
    // Whether values of the copy still wait to be put back.
    bool Waiting() const { return body_.Holds() || native_mime_.Holds(); }

private:
    SavedItemValues body_;
    SavedItemValues native_mime_;
    unsigned long failures_ = 0;
};

// Copies the mail, without its object items, into the database at path
// under the mail's own UNID, holds the copy and saves it. Every failure is
// logged as a warning and returned; the mail itself is not changed.
STATUS copy_document_to_database(NOTEHANDLE note, const char* path);

// Appends a copy of every item of source except object items to target.
// Returns the first failing copy (the target then holds a part only).
STATUS copy_all_items_skip_objects(NOTEHANDLE source, NOTEHANDLE target);

#endif
