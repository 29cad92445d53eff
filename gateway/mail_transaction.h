// An event's change of a mail as one transaction: the mail's Body is kept
// as the event found it, the event's steps run, and one exit decides. Steps
// that did their work leave the mail changed. Steps that failed are taken
// back whole (the Body put back from the copy, each put-back tried again
// when its appends fail; the stamp, the marker and the link files they set
// taken off) and run again, a few times; a failure that lies in the mail
// itself is not run again. A mail whose Body cannot be put back is not
// whole: the caller must keep it from being saved or sent.
#ifndef GATEWAY_MAIL_TRANSACTION_H
#define GATEWAY_MAIL_TRANSACTION_H

#include "gateway/hold_mode.h"
#include "platform/types.h"

struct zn_attached_files;

// Runs of the steps, and put-backs of one take-back.
constexpr int ZN_STEP_RUNS = 3;
constexpr int ZN_PUT_BACK_TRIES = 3;

// What one run of the steps came to.
struct MailStepsRun {
    STATUS status;  // 0: done
    bool lasting;   // the failure lies in the mail: another run ends the same way
};

enum MailEnd {
    ZN_MAIL_CHANGED,      // the steps did their work
    ZN_MAIL_AS_IT_CAME,   // taken back: the Body as it came, unstamped
    ZN_MAIL_NOT_WHOLE,    // the Body could not be put back whole
};

class MailTransaction {
public:
    // files: where the steps list the link files they attach (may be null).
    MailTransaction(NOTEHANDLE note, zn_attached_files* files) : note_(note), files_(files) {}

    // Keeps the Body, then runs the steps until they do their work,
    // ZN_STEP_RUNS times at most. *why receives the failure the mail ends
    // with (0 when changed): the last run's, or the take-back's when the
    // Body is not whole.
    MailEnd Run(MailStepsRun (*steps)(void* data), void* data, STATUS* why);

    // Takes back what a failed run changed: the link files listed, the
    // Body and its flag from the copy, the marker when the mail came without
    // it, and the stamp. 0 when the Body is whole again, unmarked and
    // unstamped; else the failure that left it otherwise. A link file that
    // cannot be taken off stays, and the steps are not run again.
    STATUS TakeBack();

private:
    NOTEHANDLE note_;
    zn_attached_files* files_;
    KeptBody kept_;
    bool links_done_ = false;  // the mail came with the marker
    bool files_left_ = false;  // a link file could not be taken off
};

#endif
