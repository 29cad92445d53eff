/*
 * Exercises the registration and raising of extension handlers: recursion ids, refused
 * registrations, call order, deregistration, nested raises and injected failures. Tests register
 * handlers through the fixture, raise an event with PlatformTestEMRaise, then compare the log that
 * the handlers wrote to g_calls and g_records. Handlers are plain functions, so their results and
 * behaviour are steered through file-level globals. The fixture resets the log and the results
 * before a test, but the globals that steer the raising handlers must be put back to zero by the
 * test that sets them.
 */
#include "platform/extension_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/em_testing.h"
#include "platform/status.h"
#include "platform/testing.h"

namespace {

// What the handlers saw, in call order: "<handler>:<event>/<notification>".
std::vector<std::string> g_calls;
// These are copies of the records, but the copied Ap still points at the array of whoever raised
// the event, so it can be read only while that array is alive.
std::vector<EMRECORD> g_records;
STATUS g_result_a = 0;
STATUS g_result_b = 0;

void Note(const char* who, const EMRECORD* record) {
    g_calls.push_back(std::string(who) + ":" + std::to_string(record->EId) + "/" +
                      std::to_string(record->NotificationType));
    g_records.push_back(*record);
}

STATUS HandlerA(EMRECORD* record) {
    Note("A", record);
    return g_result_a;
}

STATUS HandlerB(EMRECORD* record) {
    Note("B", record);
    return g_result_b;
}

class ExtensionManagerTest : public ::testing::Test {
protected:
    // Registrations belong to the process and not to the fixture, so a leftover from an earlier
    // test would add calls to this one's log. The assertion stops the test at once in that case.
    void SetUp() override {
        g_calls.clear();
        g_records.clear();
        g_result_a = 0;
        g_result_b = 0;
        PlatformTestResetFailures();
        ASSERT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 0);
    }
    // The result of EMDeregister is ignored because a test may already have ended some of these
    // handles itself. The empty list afterwards is what proves that nothing leaks into the next
    // test.
    void TearDown() override {
        for (HEMREGISTRATION handle : handles_) EMDeregister(handle);
        EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 0);
        PlatformTestResetFailures();
    }

    WORD NewId() {
        WORD id = 0;
        EXPECT_EQ(EMCreateRecursionID(&id), NOERROR);
        return id;
    }
    // For registrations that must succeed. The handle is remembered so that TearDown ends it;
    // tests that expect a refusal call EMRegister directly.
    HEMREGISTRATION Register(WORD event, DWORD flags, EMHANDLER handler, WORD id) {
        HEMREGISTRATION handle = 0;
        EXPECT_EQ(EMRegister(event, flags, handler, id, &handle), NOERROR);
        EXPECT_NE(handle, 0u);
        handles_.push_back(handle);
        return handle;
    }
    // Asks twice: a null buffer of size 0 yields the count, which sizes the vector for the call
    // that fills it.
    std::vector<PlatformTestEMRegistration> Listed() {
        std::vector<PlatformTestEMRegistration> out(PlatformTestEMListRegistrations(nullptr, 0));
        EXPECT_EQ(PlatformTestEMListRegistrations(out.data(), static_cast<int>(out.size())),
                  static_cast<int>(out.size()));
        return out;
    }

    std::vector<HEMREGISTRATION> handles_;
};

TEST_F(ExtensionManagerTest, RecursionIdsAreDistinctAndNeverZero) {
    WORD first = NewId();
    WORD second = NewId();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(EMCreateRecursionID(nullptr), ERR_BAD_PARAMETER);
}

TEST_F(ExtensionManagerTest, BadRegistrationsAreRefusedAndListNothing) {
    WORD id = NewId();
    struct Case {
        const char* what;
        WORD event;
        DWORD flags;
        EMHANDLER handler;
        WORD id;
        STATUS expected;
    };
    // The last row counts on id + 1 not having been handed out, as id is the newest one.
    const Case cases[] = {
        {"no handler", EM_MAILSENDNOTE, EM_REG_BEFORE, nullptr, id, ERR_BAD_PARAMETER},
        {"event 0", 0, EM_REG_BEFORE, HandlerA, id, ERR_BAD_PARAMETER},
        {"no notification", EM_MAILSENDNOTE, 0x0100, HandlerA, id, ERR_BAD_PARAMETER},
        {"recursion id 0", EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, 0, ERR_EM_BAD_RECURSION_ID},
        {"recursion id never given", EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, static_cast<WORD>(id + 1),
         ERR_EM_BAD_RECURSION_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a nonzero value so that the check for 0 proves the refused call wrote to it.
        HEMREGISTRATION handle = 77;
        EXPECT_EQ(EMRegister(c.event, c.flags, c.handler, c.id, &handle), c.expected);
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_EQ(EMRegister(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 0);
}

TEST_F(ExtensionManagerTest, RaiseCallsTheRegistrationsOfItsNotificationInOrder) {
    WORD first = NewId();
    WORD second = NewId();
    // The four registrations differ in event, notification and id, so a raise has something to
    // pass over. EM_MAILSENDNOTE with EM_BEFORE matches a and both; with EM_AFTER it matches both
    // and after.
    HEMREGISTRATION a = Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, first);
    HEMREGISTRATION other = Register(EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, HandlerA, first);
    HEMREGISTRATION both = Register(EM_MAILSENDNOTE, EM_REG_BEFORE | EM_REG_AFTER, HandlerB, second);
    HEMREGISTRATION after = Register(EM_MAILSENDNOTE, EM_REG_AFTER, HandlerA, second);

    std::vector<PlatformTestEMRegistration> listed = Listed();
    ASSERT_EQ(listed.size(), 4u);
    const HEMREGISTRATION handles[] = {a, other, both, after};
    const WORD events[] = {EM_MAILSENDNOTE, EM_NSFNOTEUPDATEMAILBOX, EM_MAILSENDNOTE, EM_MAILSENDNOTE};
    const DWORD flags[] = {EM_REG_BEFORE, EM_REG_BEFORE, EM_REG_BEFORE | EM_REG_AFTER, EM_REG_AFTER};
    const WORD ids[] = {first, first, second, second};
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[i].handle, handles[i]);
        EXPECT_EQ(listed[i].eventId, events[i]);
        EXPECT_EQ(listed[i].flags, flags[i]);
        EXPECT_EQ(listed[i].recursionId, ids[i]);
    }
    // A shorter buffer gets the first ones and the full count.
    PlatformTestEMRegistration one[1];
    EXPECT_EQ(PlatformTestEMListRegistrations(one, 1), 4);
    EXPECT_EQ(one[0].handle, a);

    DWORD slots[4] = {0xC0000004u, 0, 0x0400, 0};
    // Both results are nonzero, which shows that a handler's result does not stop the raise and
    // that the later one is returned: A then B gives 12 here, and B then A gives 725 for EM_AFTER
    // below.
    g_result_a = 725;
    g_result_b = 12;
    EXPECT_EQ(PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, slots), 12);
    EXPECT_EQ(PlatformTestEMLastRaiseCalls(), 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:83/0", "B:83/0"}));
    ASSERT_EQ(g_records.size(), 2u);
    // Compares addresses: handlers get the caller's own array, not a copy of it.
    EXPECT_EQ(g_records[0].Ap, slots);
    EXPECT_EQ(g_records[0].Ap[0], 0xC0000004u);
    EXPECT_EQ(g_records[0].Ap[2], 0x0400u);
    EXPECT_EQ(g_records[0].Status, NOERROR);

    // The records are emptied too, because the checks below index them from 0 again.
    g_calls.clear();
    g_records.clear();
    EXPECT_EQ(PlatformTestEMRaise(EM_MAILSENDNOTE, EM_AFTER, ERR_DB_UPDATE_FAILED, slots), 725);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B:83/1", "A:83/1"}));
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[1].Status, ERR_DB_UPDATE_FAILED);

    g_calls.clear();
    // This event is registered for EM_REG_BEFORE alone, so nothing runs and the result is NOERROR
    // although g_result_a is still 725.
    EXPECT_EQ(PlatformTestEMRaise(EM_NSFNOTEUPDATEMAILBOX, EM_AFTER, NOERROR, slots), NOERROR);
    EXPECT_EQ(PlatformTestEMLastRaiseCalls(), 0);
    EXPECT_EQ(PlatformTestEMRaise(EM_NSFNOTECREATE, EM_BEFORE, NOERROR, nullptr), NOERROR);
    EXPECT_EQ(PlatformTestEMLastRaiseCalls(), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ExtensionManagerTest, DeregisterEndsOneRegistrationOnce) {
    WORD id = NewId();
    HEMREGISTRATION a = Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id);
    HEMREGISTRATION b = Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerB, id);
    EXPECT_EQ(EMDeregister(a), NOERROR);
    EXPECT_EQ(EMDeregister(a), ERR_EM_BAD_REGISTRATION);
    EXPECT_EQ(EMDeregister(0), ERR_EM_BAD_REGISTRATION);
    // A number far beyond the handles given so far is refused like an ended one.
    EXPECT_EQ(EMDeregister(b + 1000), ERR_EM_BAD_REGISTRATION);
    std::vector<PlatformTestEMRegistration> listed = Listed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].handle, b);
    PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B:83/0"}));
    // A handle is never given again, so the stale one stays stale.
    HEMREGISTRATION c = Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id);
    EXPECT_NE(c, a);
    EXPECT_EQ(EMDeregister(a), ERR_EM_BAD_REGISTRATION);
}

// The recursion cases: a handler that raises events itself.
WORD g_raise_event = 0;
// Zero means that RaisingHandler ends nothing, just as a zero g_raise_event means that it raises
// nothing.
HEMREGISTRATION g_end_registration = 0;
// How many raising handlers are active at the moment, counted across threads.
int g_depth = 0;

STATUS RaisingHandler(EMRECORD* record) {
    Note("R", record);
    // Only the outermost call acts. If the recursion check failed to hold, the handler would be
    // entered again and log a second "R" instead of recursing without end.
    if (g_depth++ == 0) {
        if (g_raise_event != 0) PlatformTestEMRaise(g_raise_event, EM_BEFORE, NOERROR, nullptr);
        if (g_end_registration != 0) EMDeregister(g_end_registration);
    }
    --g_depth;
    return 0;
}

STATUS ThreadRaisingHandler(EMRECORD* record) {
    Note("T", record);
    if (g_depth++ == 0) {
        // Another thread is not inside the handler: it is called there.
        std::thread other([] { PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, nullptr); });
        other.join();
    }
    --g_depth;
    return 0;
}

// RaisingHandler and HandlerA share one id, HandlerB has the other. In the first case the outer
// raise calls R, the raise inside it skips R and calls B, and then the outer raise goes on to its
// own B, which gives R, B, B. In the second case the inner raise skips HandlerA, although that is
// a different function on a different event, because its id is the one running.
TEST_F(ExtensionManagerTest, AHandlerIsNotReenteredThroughItsRecursionIdOnItsThread) {
    WORD mine = NewId();
    WORD others = NewId();
    Register(EM_MAILSENDNOTE, EM_REG_BEFORE, RaisingHandler, mine);
    Register(EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, HandlerA, mine);
    Register(EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, HandlerB, others);
    Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerB, others);

    struct Case {
        WORD raised_inside;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // The same event: only the other id's handler runs inside.
        {EM_MAILSENDNOTE, {"R:83/0", "B:83/0", "B:83/0"}},
        // Another event: its registration of the running id is passed over too.
        {EM_NSFNOTEUPDATEMAILBOX, {"R:83/0", "B:164/0", "B:83/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised_inside);
        g_calls.clear();
        g_raise_event = c.raised_inside;
        PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, nullptr);
        EXPECT_EQ(g_calls, c.calls);
    }
    // SetUp does not clear this, and a later test registers RaisingHandler as well.
    g_raise_event = 0;
    // Once the handler has returned, its id runs again.
    g_calls.clear();
    PlatformTestEMRaise(EM_NSFNOTEUPDATEMAILBOX, EM_BEFORE, NOERROR, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:164/0", "B:164/0"}));
}

TEST_F(ExtensionManagerTest, AnotherThreadCallsAHandlerThatIsRunning) {
    Register(EM_MAILSENDNOTE, EM_REG_BEFORE, ThreadRaisingHandler, NewId());
    PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, nullptr);
    // The first entry comes from the test's thread and the second from the thread started inside
    // the handler.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"T:83/0", "T:83/0"}));
}

TEST_F(ExtensionManagerTest, ARegistrationEndedByAnEarlierHandlerIsNotCalled) {
    WORD id = NewId();
    Register(EM_MAILSENDNOTE, EM_REG_BEFORE, RaisingHandler, id);
    // Sharing the id is not what keeps HandlerA from running, since RaisingHandler has returned by
    // the time its turn comes. It is skipped because its registration was ended while the raise
    // was under way.
    HEMREGISTRATION later = Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id);
    g_end_registration = later;
    EXPECT_EQ(PlatformTestEMRaise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, nullptr), NOERROR);
    g_end_registration = 0;
    EXPECT_EQ(PlatformTestEMLastRaiseCalls(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"R:83/0"}));
    EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 1);
}

TEST_F(ExtensionManagerTest, InjectedFailuresStopARegistrationOrARecursionId) {
    WORD id = NewId();
    // The argument counts calls: with 2, the next registration succeeds and the one after it
    // fails.
    PlatformTestFailEMRegister(2);
    Register(EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, HandlerA, id);
    HEMREGISTRATION handle = 5;
    EXPECT_EQ(EMRegister(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id, &handle), ERR_EM_REGISTER_FAILED);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    // The failed call added nothing, so only the first registration is listed.
    EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 1);
    // It fires once.
    Register(EM_MAILSENDNOTE, EM_REG_BEFORE, HandlerA, id);

    // Creating a recursion id uses up the same countdown as registering, so it is the call that
    // fails here, and it sets the id to 0.
    PlatformTestFailEMRegister(1);
    WORD failed = 9;
    EXPECT_EQ(EMCreateRecursionID(&failed), ERR_EM_REGISTER_FAILED);
    EXPECT_EQ(failed, 0);
    // Reset disarms it.
    PlatformTestFailEMRegister(1);
    PlatformTestResetFailures();
    // NewId itself expects NOERROR, so this call is the check.
    NewId();
}

}  // namespace
