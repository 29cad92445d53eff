// The Extension Manager: registrations kept in order, and the raise that
// calls them as the platform's own calls would.
#include "platform/extension_manager.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/em_testing.h"
#include "platform/failure_switches.h"
#include "platform/status.h"

namespace {

// Keeps handler registrations in one process-wide list behind a mutex and calls the matching ones
// when an event is raised. A caller first obtains a recursion id, registers a handler under it,
// and later ends the registration by its handle. A raise copies the matching registrations under
// the lock and runs the handlers with the lock released, so a handler may itself register,
// deregister or raise. Which recursion ids are busy, and how many handlers the last raise called,
// is kept per thread.
struct Registration {
    HEMREGISTRATION handle;
    WORD eventId;
    WORD recursionId;
    DWORD flags;
    EMHANDLER handler;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;  // in registration order
    HEMREGISTRATION lastHandle = 0;
    WORD lastRecursionId = 0;  // ids 1..lastRecursionId have been given
};

// Allocated once and not deleted, so a call made from a static destructor still finds the mutex
// and the list.
Registry& State() {
    static Registry* registry = new Registry;
    return *registry;
}

// Recursion ids whose handler runs on this thread, innermost last.
thread_local std::vector<WORD> tRunning;
thread_local int tLastRaiseCalls = 0;

// The caller must hold r.mutex, since the list is walked without locking here.
bool IsLive(Registry& r, HEMREGISTRATION handle) {
    for (const Registration& reg : r.registrations)
        if (reg.handle == handle) return true;
    return false;
}

}  // namespace

extern "C" {

STATUS EMCreateRecursionID(WORD* retRecursionID) {
    if (retRecursionID == nullptr) return ERR_BAD_PARAMETER;
    *retRecursionID = 0;
    if (failure_switches::Fires(failure_switches::kEMRegister)) return ERR_EM_REGISTER_FAILED;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Ids are 16 bits wide and not reused: after 65535 another increment would wrap to 0, the
    // value that means no id.
    if (r.lastRecursionId == 0xFFFF) return ERR_EM_NO_RECURSION_ID;
    *retRecursionID = ++r.lastRecursionId;
    return NOERROR;
}

STATUS EMRegister(WORD eventId, DWORD flags, EMHANDLER handler, WORD recursionId, HEMREGISTRATION* retHandle) {
    if (retHandle == nullptr) return ERR_BAD_PARAMETER;
    *retHandle = 0;
    if (handler == nullptr || eventId == 0 || (flags & (EM_REG_BEFORE | EM_REG_AFTER)) == 0)
        return ERR_BAD_PARAMETER;
    Registry& r = State();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        // Ids are given in sequence, so a range check tells whether one was given: after three
        // calls, 1 to 3 pass while 0 and 4 fail.
        if (recursionId == 0 || recursionId > r.lastRecursionId) return ERR_EM_BAD_RECURSION_ID;
    }
    // Asked after the arguments have passed, so a call refused for bad arguments does not use up
    // the armed countdown.
    if (failure_switches::Fires(failure_switches::kEMRegister)) return ERR_EM_REGISTER_FAILED;
    std::lock_guard<std::mutex> guard(r.mutex);
    // Handles are never given twice, so a stale one cannot end another's registration.
    if (r.lastHandle == 0xFFFFFFFFu) return ERR_MEMORY;
    Registration reg{++r.lastHandle, eventId, recursionId, flags, handler};
    r.registrations.push_back(reg);
    *retHandle = reg.handle;
    return NOERROR;
}

STATUS EMDeregister(HEMREGISTRATION handle) {
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = std::find_if(r.registrations.begin(), r.registrations.end(),
                           [handle](const Registration& reg) { return reg.handle == handle; });
    if (handle == 0 || it == r.registrations.end()) return ERR_EM_BAD_REGISTRATION;
    r.registrations.erase(it);
    return NOERROR;
}

STATUS PlatformTestEMRaise(WORD eventId, WORD notification, STATUS status, DWORD* args) {
    const DWORD wanted = notification == EM_AFTER ? EM_REG_AFTER : EM_REG_BEFORE;
    Registry& r = State();
    std::vector<Registration> called;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        // A handler registered while this raise runs is not in the copy and waits for the next
        // raise.
        for (const Registration& reg : r.registrations)
            if (reg.eventId == eventId && (reg.flags & wanted) != 0) called.push_back(reg);
    }
    STATUS result = NOERROR;
    int calls = 0;
    for (const Registration& reg : called) {
        // Compares recursion ids, not handles: a handler that raises again also silences other
        // registrations sharing its id, on this thread.
        if (std::find(tRunning.begin(), tRunning.end(), reg.recursionId) != tRunning.end()) continue;
        {
            // A handler may have ended a later registration.
            std::lock_guard<std::mutex> guard(r.mutex);
            if (!IsLive(r, reg.handle)) continue;
        }
        // Built afresh for each handler, so a change to the record's own fields does not reach the
        // next one; changes made through args do.
        EMRECORD record{eventId, notification, status, args};
        tRunning.push_back(reg.recursionId);
        result = reg.handler(&record);
        tRunning.pop_back();
        ++calls;
    }
    // Written at the end, so after nested raises the outer count replaces the inner ones.
    tLastRaiseCalls = calls;
    return result;
}

BOOL PlatformTestEMAnswerStopsCall(STATUS answer) {
    return answer != NOERROR && answer != EM_ANSWER_CONTINUE ? TRUE : FALSE;
}

int PlatformTestEMLastRaiseCalls(void) { return tLastRaiseCalls; }

int PlatformTestEMListRegistrations(PlatformTestEMRegistration* out, int max) {
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    int i = 0;
    for (const Registration& reg : r.registrations) {
        if (out != nullptr && i < max)
            out[i] = PlatformTestEMRegistration{reg.handle, reg.eventId, reg.recursionId, reg.flags};
        // Counts past max too, so a first call with null and 0 tells the caller how large an array
        // to bring.
        ++i;
    }
    return i;
}

void PlatformTestFailEMRegister(int n) { failure_switches::Arm(failure_switches::kEMRegister, n); }

}  // extern "C"
