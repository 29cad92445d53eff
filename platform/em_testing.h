/* Controls of the stand-in's Extension Manager that only tests and the
   simulated router use: raising an event as the platform does, and looking
   at the registrations. */
#ifndef PLATFORM_EM_TESTING_H
#define PLATFORM_EM_TESTING_H

#include "platform/extension_manager.h"

PLATFORM_BEGIN

/* The answer of a handler that lets the platform go on. */
#define EM_ANSWER_CONTINUE ((STATUS)725)

/* Raises an event: builds its record (eventId, notification, status, args)
   and calls, in registration order, each handler registered for eventId
   whose flags ask for that notification (EM_REG_BEFORE for EM_BEFORE,
   EM_REG_AFTER for EM_AFTER). A registration whose recursion id already
   has a handler running on this thread is passed over. Returns the status
   of the last handler called, 0 when none was. */
STATUS PlatformTestEMRaise(WORD eventId, WORD notification, STATUS status, DWORD* args);
/* Whether a before-handler's answer makes the platform's call that the
   event wraps fail with that answer, the call not made: any answer but 0
   and EM_ANSWER_CONTINUE (725), which let the call go on. */
BOOL PlatformTestEMAnswerStopsCall(STATUS answer);
/* Handlers called by the last raise on this thread. */
int PlatformTestEMLastRaiseCalls(void);

/* One live registration. */
typedef struct {
    HEMREGISTRATION handle;
    WORD eventId;
    WORD recursionId;
    DWORD flags;
} PlatformTestEMRegistration;

/* Copies up to max live registrations, in registration order, into out
   (may be null when max is 0); returns how many are live. */
int PlatformTestEMListRegistrations(PlatformTestEMRegistration* out, int max);

/* The n-th EMRegister or EMCreateRecursionID from now (1 = the next) fails
   with ERR_EM_REGISTER_FAILED; 0 disarms. Fires once; reset by
   PlatformTestResetFailures. */
void PlatformTestFailEMRegister(int n);

PLATFORM_END

#endif
