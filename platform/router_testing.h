/* A simulated mail router over the stand-in, for tests and the router
   program: it loads an Extension Manager add-in library, raises the mail
   events around its own work as the platform's router does, and delivers
   mail from the mailbox into a database of delivered mail.

   Both databases live in the data directory and are made when missing:
   mail.box (the mailbox) and delivered.nsf. A delivered mail keeps its
   UNID, which is how a delivery cut short is recognised at the next start.
   The router opens the databases for each call and closes them again; it
   keeps nothing open between calls. Lines it logs start with "Router: ". */
#ifndef PLATFORM_ROUTER_TESTING_H
#define PLATFORM_ROUTER_TESTING_H

#include "platform/database.h"
#include "platform/extension_manager.h"

PLATFORM_BEGIN

#define ROUTER_MAILBOX_FILE "mail.box"
#define ROUTER_DELIVERED_FILE "delivered.nsf"

/* RoutingState of a mail that stays in the mailbox. */
#define ROUTER_HOLD "HOLD"

/* Starts the router: loads the add-in library (dlopen), takes its
   MainEntryPoint (required) and CleanUp (optional), calls MainEntryPoint,
   then finishes deliveries cut short: a document of mail.box whose UNID
   is in delivered.nsf already is deleted from mail.box.
   ERR_ROUTER_RUNNING when started already; ERR_BAD_PARAMETER for a null
   path; ERR_LIBRARY_NOT_FOUND or ERR_LIBRARY_ENTRY_NOT_FOUND (logged) when
   the library does not load or has no MainEntryPoint; the status of a
   database that cannot be made or opened, or of a deletion that fails
   (logged; the add-in is then cleaned up and unloaded again). The status of
   MainEntryPoint does not stop the start (see PlatformTestRouterEntryStatus). */
STATUS PlatformTestRouterStart(const char* libraryPath);
/* The status MainEntryPoint returned at the last start. */
STATUS PlatformTestRouterEntryStatus(void);
/* Calls CleanUp, then unloads the library. ERR_ROUTER_NOT_RUNNING when not
   started. */
STATUS PlatformTestRouterStop(void);

/* Deposits a note that is open on mail.box: raises EM_NSFNOTEUPDATEMAILBOX
   before (slots: note handle, flags), NSFNoteUpdate, then raises it after
   with the update's status. A failed update is logged and returned; the
   note stays open and unsaved, so it can be deposited again. A handler
   that answers a status other than 0 and 725 before the event fails the
   deposit with it: the note is not written (logged). The caller
   closes the note. ERR_BAD_NOTE_HANDLE for a handle that is not an open
   note; ERR_BAD_PARAMETER for a note of another database. */
STATUS PlatformTestRouterDeposit(NOTEHANDLE note, WORD flags);
/* Deposits a copy of a note of another database (items in order and their
   attachment objects, a new UNID) as a new mail of mail.box; its note id
   goes to *retNoteID (may be null; 0 after a failure). A failure is logged
   and leaves mail.box as it was. */
STATUS PlatformTestRouterDepositCopy(DBHANDLE sourceDb, NOTEID sourceNoteID, NOTEID* retNoteID);

/* Sends one mail stored in mail.box: opens it and raises EM_MAILSENDNOTE
   before (slots: note handle, 0, flag word 0, address of a DWORD "modified"
   flag that starts at 0). A handler that answers a status other than 0
   and 725 fails the send with it: the mail stays in mail.box as it was
   stored (logged). A mail whose RoutingState is then "HOLD" is saved
   in mail.box and stays there; any other is copied (items in order, their
   attachment objects, the same UNID) into delivered.nsf in one update and
   deleted from mail.box. A failure is logged and returned, and leaves both
   databases as they were (the mail stays in mail.box, unchanged); a mail
   that was delivered but could not be deleted from mail.box is deleted at
   the next start. ERR_NOTE_NOT_FOUND for an id that is not a document of
   mail.box. */
STATUS PlatformTestRouterSend(NOTEID noteID);
/* Sends every document of mail.box whose RoutingState is not "HOLD", in
   note id order. The counts (either may be null) are the mails delivered
   and the mails held by the add-in now. Goes on after a failure and returns
   the first failing status. */
STATUS PlatformTestRouterSendAll(DWORD* retDelivered, DWORD* retHeld);

/* One raise of an event by the router and what the handlers answered. */
typedef struct {
    WORD eventId;
    WORD notification;
    STATUS status;   /* the last handler's status; 0 when none was called */
    WORD handlers;   /* handlers called */
} PlatformTestRouterRaise;

/* Copies up to max raises since the last clear, oldest first, into out
   (may be null when max is 0); returns how many there are (the latest 4,096
   are kept). */
int PlatformTestRouterRaises(PlatformTestRouterRaise* out, int max);
void PlatformTestRouterClearRaises(void);

PLATFORM_END

#endif
