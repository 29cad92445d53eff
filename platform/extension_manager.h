/* Extension Manager of the platform stand-in: an add-in registers a handler
   for an event, to be called before and/or after the platform performs it.
   The platform's code raises the events (see platform/em_testing.h). */
#ifndef PLATFORM_EXTENSION_MANAGER_H
#define PLATFORM_EXTENSION_MANAGER_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Events the platform raises. */
#define EM_NSFNOTEOPEN 5
#define EM_NSFNOTECREATE 7
#define EM_NSFNOTEOPENBYUNID 10
#define EM_NSFNOTEUPDATE 47
#define EM_NSFNOTEOPENEXTENDED 64
#define EM_MAILSENDNOTE 83
#define EM_NSFNOTEUPDATEXTENDED 102
#define EM_NSFNOTEUPDATEMAILBOX 164

/* Registration flags: which notifications the handler wants. */
#define EM_REG_BEFORE 0x0001
#define EM_REG_AFTER 0x0002

/* Notification kind of an event record. */
#define EM_BEFORE 0
#define EM_AFTER 1

/* What a handler receives: the event, whether it is about to happen or has
   happened, the status of the call (after the event), and the call's
   arguments, one 32-bit slot each (a 16-bit argument fills a slot, a
   pointer is stored in one). */
struct EMRECORD {
    WORD EId;
    WORD NotificationType;
    STATUS Status;
    DWORD* Ap;
};
typedef struct EMRECORD EMRECORD;

typedef STATUS (*EMHANDLER)(EMRECORD* record);
typedef DWORD HEMREGISTRATION;

/* A new recursion id into *retRecursionID (never 0). A handler is not
   called again, on the same thread, for a registration of its recursion
   id while one of them is running. ERR_BAD_PARAMETER for a null pointer,
   ERR_EM_NO_RECURSION_ID when every id is in use. */
STATUS EMCreateRecursionID(WORD* retRecursionID);

/* Registers handler for eventId with the notifications flags asks for;
   the registration's handle (never 0) goes to *retHandle, which is 0 after
   a failure. ERR_BAD_PARAMETER for a null handler or handle pointer, an
   event of 0 or flags naming neither notification; ERR_EM_BAD_RECURSION_ID
   for an id EMCreateRecursionID did not give. */
STATUS EMRegister(WORD eventId, DWORD flags, EMHANDLER handler, WORD recursionId, HEMREGISTRATION* retHandle);

/* Ends a registration. ERR_EM_BAD_REGISTRATION when the handle is not a
   live registration. */
STATUS EMDeregister(HEMREGISTRATION handle);

PLATFORM_END

#endif
