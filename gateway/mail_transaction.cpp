#include "gateway/mail_transaction.h"

#include <string.h>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_files.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

bool HasItem(NOTEHANDLE note, const char* name) {
    return NSFItemIsPresent(note, name, static_cast<WORD>(strlen(name))) != FALSE;
}

STATUS DeleteIfThere(NOTEHANDLE note, const char* name) {
    const STATUS status = NSFItemDelete(note, name, static_cast<WORD>(strlen(name)));
    return status == ERR_ITEM_NOT_FOUND ? NOERROR : status;
}

}  // namespace

STATUS MailTransaction::TakeBack() {
    // A link file that stays leaves the Body whole; the steps are not run
    // again, which would attach it twice.
    if (files_ && files_->count && detach_attached_files(note_, files_) != NOERROR) files_left_ = true;
    // Most failed appends pass: a put-back is tried again before the Body
    // counts as lost.
    STATUS body = kept_.PutBack();
    for (int attempt = 1; attempt < ZN_PUT_BACK_TRIES && body != NOERROR && kept_.Waiting(); ++attempt)
        body = kept_.PutBack();
    if (body != NOERROR) return body;
    // Unconverted, the mail must not pass for converted or rewritten.
    const STATUS marker = links_done_ ? NOERROR : DeleteIfThere(note_, gLinksDone);
    const STATUS stamp = DeleteIfThere(note_, gStampDate);
    return marker != NOERROR ? marker : stamp;
}

MailEnd MailTransaction::Run(MailStepsRun (*steps)(void* data), void* data, STATUS* why) {
    *why = kept_.Take(note_);
    // Nothing changed yet: the mail goes on as it came.
    if (*why != NOERROR) return ZN_MAIL_AS_IT_CAME;
    links_done_ = HasItem(note_, gLinksDone);
    for (int run = 1;; ++run) {
        if (files_) files_->count = 0;
        const MailStepsRun done = steps(data);
        // A put-back that failed inside the steps may have left a part of
        // the Body: that is no change done.
        if (done.status == NOERROR && !kept_.Lost()) {
            *why = NOERROR;
            return ZN_MAIL_CHANGED;
        }
        *why = done.status != NOERROR ? done.status : STATUS(STATUS_PARTIAL_ITEM);
        const STATUS back = TakeBack();
        if (back != NOERROR) {
            *why = back;
            return ZN_MAIL_NOT_WHOLE;
        }
        if (done.lasting || files_left_ || run >= ZN_STEP_RUNS) return ZN_MAIL_AS_IT_CAME;
        // The Body is the one kept again: the next run keeps it anew.
        const STATUS kept = kept_.Take(note_);
        if (kept != NOERROR) return ZN_MAIL_AS_IT_CAME;
    }
}
