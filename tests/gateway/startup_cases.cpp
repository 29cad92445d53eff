// Start-up and shut-down of the gateway as each kind of process sees it. This
// one source is built once per kind, and the program's own name (read from
// /proc) is what start-up decides by: STARTUP_KIND says which program this
// is. Start-up runs once per process, so every case runs in a forked child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/kept_memory.h"
#include "core/session.h"
#include "gateway/event_handler.h"
#include "gateway/gateway_globals.h"
#include "gateway/startup.h"
#include "platform/em_testing.h"
#include "platform/database.h"
#include "platform/extension_manager.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/body_value_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/failing_new.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro of its own, Clang through __has_feature; both end in
// this one macro, which DeathSignal tests. The two conditions stay nested, since a compiler
// without __has_feature could not parse the call in a joined one.
#define DOVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang's branch, to the same effect as the one above.
#define DOVRA_ASAN 1
#endif
#endif

#ifndef STARTUP_KIND
#error "STARTUP_KIND names the program: router, server, lnotes, http or plain"
#endif

namespace {

// The next two constants are built from this one, so it must stay first: within one source,
// globals are initialised in the order they are written.
const std::string kKind = STARTUP_KIND;
// For the kind router this is "test_gateway_startup_router". ProcessNameIsThisProgram holds it
// against the real path, so the build target has to carry exactly this name.
const std::string kProgram = "test_gateway_startup_" + kKind;
// True for the kinds in which start-up registers its events. The kind lnotes has a client name in
// ExpectedClient and is still not accepted.
const bool kAccepted = kKind == "router" || kKind == "server";

// The client name expected in stored_zarnclient; http and plain fall through to an empty one.
// SessionWithoutItsRecordIsNotKept also expects it in brackets at the start of a log line.
std::string ExpectedClient() {
    if (kKind == "router") return "Router";
    if (kKind == "server") return "Server";
    if (kKind == "lnotes") return "Client";
    return "";
}

// The list is made with 16 slots for the platform to fill and then cut to the count it returns, so
// size() is the number of live registrations.
std::vector<PlatformTestEMRegistration> Registrations() {
    std::vector<PlatformTestEMRegistration> list(16);
    int count = PlatformTestEMListRegistrations(list.data(), static_cast<int>(list.size()));
    list.resize(static_cast<size_t>(count));
    return list;
}

// Keeps the order of the registrations, so a comparison with this list checks the order as well as
// the events.
std::vector<WORD> RegisteredEvents() {
    std::vector<WORD> events;
    for (const PlatformTestEMRegistration& r : Registrations()) events.push_back(r.eventId);
    return events;
}

// Compares whole lines. The init lines ending in "..." and in " successful" share their start, and
// a prefix test could not tell them apart.
bool Logged(const std::string& line) {
    for (const std::string& l : LogLines())
        if (l == line) return true;
    return false;
}

// For lines whose tail varies, such as an error text. A line shorter than start compares unequal,
// so lengths need no check first.
bool LoggedStartingWith(const std::string& start) {
    for (const std::string& l : LogLines())
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

// Runs body in a forked child; its failures are reported there and fail the
// case here.
template <class Body>
void InChild(Body body) {
    // Text still buffered at the fork would be copied into the child and printed by both
    // processes.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child begins with an empty log, so a case that expects no lines at all counts just
        // what its own body caused.
        PlatformTestClearLog();
        body();
        fflush(stdout);
        // The exit status is the one thing the parent learns of the body's checks. An ASSERT in
        // the body merely returns from the lambda, so this line is still reached. _exit skips exit
        // handlers and static destructors, which is why stdout is flushed by hand before it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    // The exit status read below means something only after a normal exit, so a death by signal is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(wstatus)) << "child died of signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the child's failures are above";
}

// Settings are written in the parent before the fork, and the child's MainEntryPoint finds them
// there. Each test has a fixture of its own, but within a test's loop a setting stays until it is
// set again.
class GatewayStartupTest : public ::testing::Test {
protected:
    void Set(const char* name, const char* value) { OSSetEnvironmentVariable(name, value); }
    ScratchDataDir dir_;
};

TEST_F(GatewayStartupTest, ProgramNameDecidesTheKindOfProcess) {
    // The two levels lie on either side of the tracing threshold, level > 1, that the log checks
    // below use.
    for (long level : {0L, 2L}) {
        SCOPED_TRACE(level);
        Set("OstrelDebug", std::to_string(level).c_str());
        InChild([&] {
            // Taken before start-up, so that the same count after CleanUp shows every handle
            // opened in between was given back.
            int live_before = PlatformTestLiveHandleCount();
            EXPECT_EQ(MainEntryPoint(), NOERROR);
            // Expected in each kind of process, also where no event is registered; valid_time is
            // what differs between them.
            EXPECT_EQ(gHooksRegistered, 1u);
            EXPECT_EQ(gPathSeparator, '/');
            EXPECT_EQ(debug, level);
            EXPECT_EQ(std::string(stored_zarnclient), ExpectedClient());
            const std::string init = "Ostrel Gateway: Extension-Manager Init for '" + kProgram + "'";
            EXPECT_EQ(Logged(init + "..."), level > 1);
            if (kAccepted) {
                EXPECT_EQ(valid_time, 1u);
                std::vector<PlatformTestEMRegistration> list = Registrations();
                // An ASSERT, because the lines below index both entries.
                ASSERT_EQ(list.size(), 2u);
                EXPECT_EQ(list[0].eventId, EM_NSFNOTEUPDATEMAILBOX);
                EXPECT_EQ(list[1].eventId, EM_MAILSENDNOTE);
                for (const PlatformTestEMRegistration& r : list) {
                    EXPECT_EQ(r.flags, static_cast<DWORD>(EM_REG_BEFORE));
                    EXPECT_EQ(r.recursionId, gRecursionID);
                    EXPECT_NE(r.recursionId, 0);
                }
                // Row 0 of the hook table belongs to the mailbox event and row 1 to the send
                // event, in the order in which they were registered.
                EXPECT_EQ(ExtensionHookTable[0].handle, list[0].handle);
                EXPECT_EQ(ExtensionHookTable[1].handle, list[1].handle);
                EXPECT_EQ(gHandlerProc, &EMHandlerProc);
                EXPECT_NE(gSession_, nullptr);
                EXPECT_NE(GlobalCtx_, nullptr);
                EXPECT_EQ(web_server, 1u);
                EXPECT_EQ(Logged(init + " successful"), level > 1);
                // The server always shows its banner, the router only when tracing.
                EXPECT_EQ(LoggedStartingWith("Ostrel Gateway 3.0b: "), kKind == "server" || level > 1);
                CleanUp();
                EXPECT_EQ(Registrations().size(), 0u);
                EXPECT_EQ(gSession_, nullptr);
                EXPECT_EQ(GlobalCtx_, nullptr);
                EXPECT_EQ(ExtensionHookTable[0].handle, 0u);
                EXPECT_EQ(PlatformTestLiveHandleCount(), live_before);
            } else {
                EXPECT_EQ(valid_time, 0u);
                EXPECT_EQ(Registrations().size(), 0u);
                EXPECT_EQ(gSession_, nullptr);
                EXPECT_EQ(GlobalCtx_, nullptr);
                // The message for lnotes is due at either level, while the "excluded" line of the
                // other rejected kinds needs level 2.
                EXPECT_EQ(Logged("Ostrel Gateway: Product not intended for Notes client use!"), kKind == "lnotes");
                EXPECT_EQ(Logged("Ostrel Gateway: Extension-Manager for '" + kProgram + "' excluded"),
                          kKind != "lnotes" && level >= 2);
                EXPECT_FALSE(LoggedStartingWith("Ostrel Gateway 3.0b: "));
                if (kKind != "lnotes" && level == 0) {
                    // With tracing off, http and plain must leave the log empty.
                    EXPECT_EQ(LogLines().size(), 0u);
                }
            }
        });
    }
}

TEST_F(GatewayStartupTest, SecondStartRegistersNothingMore) {
    InChild([] {
        EXPECT_EQ(MainEntryPoint(), NOERROR);
        std::vector<WORD> first = RegisteredEvents();
        LSXLsiSession* session = gSession_;
        // Cleared between the two starts, so the empty log checked below shows that the second one
        // was silent.
        PlatformTestClearLog();
        EXPECT_EQ(MainEntryPoint(), NOERROR);
        EXPECT_EQ(RegisteredEvents(), first);
        // The same pointer: the second start neither replaced the session nor made another.
        EXPECT_EQ(gSession_, session);
        EXPECT_EQ(LogLines().size(), 0u);
        CleanUp();
    });
}

TEST_F(GatewayStartupTest, CleanUpAfterRejectedStartUpDoesNothing) {
    Set("OstrelDirectory", "");
    InChild([] {
        EXPECT_EQ(MainEntryPoint(), NOERROR);
        if (kAccepted) {
            CleanUp();
            EXPECT_EQ(Registrations().size(), 0u);
            return;
        }
        // A registration of this process's own, made past start-up, is not
        // CleanUp's to end.
        ASSERT_EQ(EMCreateRecursionID(&gRecursionID), NOERROR);
        // Start-up turned this process away, so the test supplies the recursion id and the handler
        // itself before it registers row 0.
        gHandlerProc = &EMHandlerProc;
        ASSERT_EQ(RegisterEntry(0), NOERROR);
        ASSERT_EQ(RegisteredEvents(), std::vector<WORD>({EM_NSFNOTEUPDATEMAILBOX}));
        CleanUp();
        EXPECT_EQ(RegisteredEvents(), std::vector<WORD>({EM_NSFNOTEUPDATEMAILBOX}));
        EXPECT_EQ(DeregisterEntry(0), NOERROR);
        EXPECT_EQ(Registrations().size(), 0u);
    });
}

TEST_F(GatewayStartupTest, ForcedStatusFromSettings) {
    struct Case {
        const char* value;  // null: absent
        LONG force;
    };
    // An absent setting gives 725, but "0" gives 0, so the two are told apart. Of "123456" the
    // first four digits count, giving 1234, and "x" gives 0 rather than the default.
    const Case cases[] = {{nullptr, 725}, {"0", 0}, {"12", 12}, {"123456", 1234}, {"x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        Set("OstrelForceRC", c.value);
        InChild([&] {
            MainEntryPoint();
            // Checked without regard to kAccepted: the setting is read even in a process that
            // registers nothing.
            EXPECT_EQ(force_rc, c.force);
            CleanUp();
        });
    }
}

TEST_F(GatewayStartupTest, WithoutDataDirectoryNothingIsRegistered) {
    const std::string too_long = "/" + std::string(300, 'd');
    struct Case {
        const char* name;
        const char* directory;  // OstrelDirectory; null: absent
        bool registered;
    };
    const Case cases[] = {
        {"absent", nullptr, false},
        {"empty", "", false},
        {"given", "/var/tmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("OstrelDirectory", c.directory);
        InChild([&] {
            // notes.ini is found through NOTES_INI; the data directory is one
            // the platform does not take.
            setenv("NOTES_INI", dir_.File("notes.ini").c_str(), 1);
            // Set in the child, so the parent and the next case keep their own environment.
            setenv("NOTES_DATA", too_long.c_str(), 1);
            // A missing directory is no error to the caller; it shows in the log line and in the
            // absent registrations.
            EXPECT_EQ(MainEntryPoint(), NOERROR);
            // With the platform's directory unusable, OstrelDirectory alone decides: "/var/tmp"
            // lets an accepted process register, while an absent or empty value does not.
            bool registered = kAccepted && c.registered;
            EXPECT_EQ(Registrations().size(), registered ? 2u : 0u);
            EXPECT_EQ(gSession_ != nullptr, registered);
            EXPECT_EQ(valid_time, registered ? 1u : 0u);
            EXPECT_EQ(Logged("Ostrel Gateway: Cannot read Notes directory location"), kAccepted && !c.registered);
            if (!registered) {
                EXPECT_EQ(GlobalCtx_, nullptr);
            }
            CleanUp();
            EXPECT_EQ(Registrations().size(), 0u);
        });
    }
}

TEST_F(GatewayStartupTest, ConfigDatabaseMeansNoTemplateContext) {
    Set("OstrelUseConfigDB", "1");
    InChild([] {
        EXPECT_EQ(MainEntryPoint(), NOERROR);
        // Without the setting an accepted process has a context after start-up, as
        // ProgramNameDecidesTheKindOfProcess checks. Here it has none, yet both events are
        // registered.
        EXPECT_EQ(GlobalCtx_, nullptr);
        EXPECT_EQ(Registrations().size(), kAccepted ? 2u : 0u);
        CleanUp();
    });
}

TEST_F(GatewayStartupTest, FailingRegistrationStopsThere) {
    if (!kAccepted) GTEST_SKIP() << "nothing is registered in this kind of process";
    struct Case {
        int fail;  // counts EMCreateRecursionID, then each EMRegister
        std::vector<WORD> left;
    };
    // Call 1 is the recursion id and call 2 the first event, so nothing is left after either
    // fails. Call 3 is the second event: the mailbox event is registered by then and stays so
    // until CleanUp.
    const Case cases[] = {{1, {}}, {2, {}}, {3, {EM_NSFNOTEUPDATEMAILBOX}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        InChild([&] {
            PlatformTestFailEMRegister(c.fail);
            EXPECT_NE(MainEntryPoint(), NOERROR);
            // Shows that the armed call was really reached, so the error above is the one provoked
            // here.
            EXPECT_EQ(PlatformTestFailuresFired(), 1);
            EXPECT_EQ(RegisteredEvents(), c.left);
            EXPECT_EQ(gSession_, nullptr);
            EXPECT_TRUE(LoggedStartingWith("Ostrel Gateway: General Error Initializing Extension Manager: "));
            CleanUp();
            EXPECT_EQ(Registrations().size(), 0u);
        });
    }
}

// A session whose record could not be had at start-up or at an event is
// not kept: the next mail, or the event's next try, makes one of its own
// and is converted.
TEST_F(GatewayStartupTest, SessionWithoutItsRecordIsNotKept) {
    if (!kAccepted) GTEST_SKIP() << "nothing is registered in this kind of process";
    struct Case {
        const char* what;
        int failing_mails;  // mails deposited while the record cannot be had
    };
    const Case cases[] = {{"the next mail converts", 0}, {"a mail whose try could not make it is tried again", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InChild([&] {
            DBHANDLE db = NULLHANDLE;
            // The children share one scratch directory and leave their databases in it, so each
            // case takes a name of its own: mail0.box, then mail1.box.
            const std::string path = "mail" + std::to_string(c.failing_mails) + ".box";
            ASSERT_EQ(NSFDbCreate(path.c_str(), 0, FALSE), NOERROR);
            ASSERT_EQ(NSFDbOpen(path.c_str(), &db), NOERROR);
            // Made before the failure is armed: the kept records' list.
            KeptSessionRecords();
            // The failure is aimed by size at the session's record, and fail_at 1 means the first
            // such allocation.
            failingnew::fail_size = sizeof(_internal_SESS);
            failingnew::failed = false;
            failingnew::fail_at = 1;
            // Losing the session does not fail start-up: both events are registered, and gSession_
            // stays null until a mail comes.
            EXPECT_EQ(MainEntryPoint(), NOERROR);
            EXPECT_TRUE(failingnew::failed);
            EXPECT_EQ(Registrations().size(), 2u);
            EXPECT_EQ(gSession_, nullptr);
            const cdbytes::Bytes body = cdbytes::Records(
                {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text("Figures")});
            // Runs one time more than failing_mails, so the last mail has no failure armed. With
            // 1, mail 0 meets the failure and mail 1 does not.
            for (int mail = 0; mail <= c.failing_mails; ++mail) {
                SCOPED_TRACE(mail);
                const bool failing = mail < c.failing_mails;
                NOTEHANDLE note = NULLHANDLE;
                ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
                ASSERT_EQ(NSFItemSetText(note, "Form", "Memo", 0xFFFF), NOERROR);
                ASSERT_EQ(NSFItemAppendTextList(note, "EnterSendTo", "anna@example.de", 15, TRUE), NOERROR);
                ASSERT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, body.data(),
                                        static_cast<DWORD>(body.size())),
                          NOERROR);
                PlatformTestClearLog();
                failingnew::failed = false;
                // One failure is armed at most, so the second try within the same event can get
                // its record and the mail is still converted.
                failingnew::fail_at = failing ? 1 : 0;
                DWORD slots[2] = {note, 0};
                PlatformTestEMRaise(EM_NSFNOTEUPDATEMAILBOX, EM_BEFORE, NOERROR, slots);
                // Disarmed before the checks, so that no allocation of theirs can be the one that
                // fails.
                failingnew::fail_at = 0;
                EXPECT_EQ(failingnew::failed, failing);
                // A try without a session is made again within the event,
                // which then makes a session of its own.
                EXPECT_EQ(LoggedStartingWith("Ostrel Gateway (" + ExpectedClient() + "): Cannot create the session"),
                          failing);
                ASSERT_NE(gSession_, nullptr);
                // A session can exist without its record, so the pointer to the session alone
                // would prove too little.
                EXPECT_NE(gSession_->internal, nullptr);
                EXPECT_EQ(StoredItemType(note), TYPE_MIME_PART);
                EXPECT_TRUE(NSFItemIsPresent(note, "OstrelStamp", 11));
                NSFNoteClose(note);
            }
            failingnew::fail_size = 0;
            CleanUp();
            NSFDbClose(db);
        });
    }
}

TEST_F(GatewayStartupTest, RegisterEntryByRow) {
    InChild([] {
        ASSERT_EQ(EMCreateRecursionID(&gRecursionID), NOERROR);
        gHandlerProc = &EMHandlerProc;
        // A value that neither outcome gives, so the 0 or 1 expected below must have been written
        // by RegisterEntry.
        web_server = 7;
        // Every kind of process takes both events of the table.
        EXPECT_EQ(RegisterEntry(1), NOERROR);
        EXPECT_EQ(web_server, kKind == "lnotes" ? 0u : 1u);
        EXPECT_EQ(RegisterEntry(0), NOERROR);
        // Row 1 was registered first, so its event leads the list, the reverse of the order at
        // start-up.
        EXPECT_EQ(RegisteredEvents(), std::vector<WORD>({EM_MAILSENDNOTE, EM_NSFNOTEUPDATEMAILBOX}));
        // The end row and rows past it register nothing.
        for (int row : {2, 3, 100, -1}) {
            EXPECT_EQ(RegisterEntry(row), NOERROR);
            EXPECT_EQ(DeregisterEntry(row), NOERROR);
        }
        EXPECT_EQ(Registrations().size(), 2u);
        EXPECT_EQ(DeregisterEntry(1), NOERROR);
        EXPECT_EQ(DeregisterEntry(1), NOERROR);  // no longer registered
        EXPECT_EQ(RegisteredEvents(), std::vector<WORD>({EM_NSFNOTEUPDATEMAILBOX}));
        EXPECT_EQ(DeregisterEntry(0), NOERROR);
        EXPECT_EQ(Registrations().size(), 0u);
    });
}

TEST_F(GatewayStartupTest, ProcessNameIsThisProgram) {
    InChild([] {
        char path[1024];
        ASSERT_EQ(ZNGetProcessName(path, sizeof path), 1);
        const std::string tail = "/" + kProgram;
        std::string name(path);
        // Without this check a shorter path would make the subtraction below wrap round, and
        // substr would throw.
        ASSERT_GE(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        EXPECT_STREQ(ZNFindNameWithoutPath(path), kProgram.c_str());
        char again[1024];
        EXPECT_EQ(GetNameOfProcess(again, sizeof again), 1);
        EXPECT_STREQ(again, path);
        // Cut to the buffer, terminated.
        char small[6];
        // The buffer has six bytes but the call is told of five, so the last 'x' shows whether
        // anything was written past the size given.
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(ZNGetProcessName(small, 5), 1);
        // Of five bytes one goes to the terminator, which leaves the first four characters of the
        // path.
        EXPECT_EQ(std::string(small), name.substr(0, 4));
        EXPECT_EQ(small[5], 'x');
        // One byte holds the terminator and no character: the result is an empty string and 0, not
        // 1.
        EXPECT_EQ(ZNGetProcessName(small, 1), 0);
        EXPECT_STREQ(small, "");
        EXPECT_EQ(ZNGetProcessName(nullptr, 10), 0);
    });
}

// A child that faults or is signalled after start-up, with its standard error
// read through a pipe; it must end on its own within the time allowed.
struct SignalOutcome {
    // Stays false when the pipe cannot be made or the child outlives the deadline; the caller
    // asserts it before it looks at wstatus.
    bool finished = false;
    int wstatus = 0;
    std::string error_output;
};

// Polls instead of waiting as InChild does, because a child caught in a signal loop would block a
// plain waitpid for good.
SignalOutcome RunSignalled(void (*provoke)()) {
    SignalOutcome outcome;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return outcome;
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        MainEntryPoint();
        provoke();
        provoke();  // a swallowed signal is caught again
        // Reached only if both signals were swallowed, so exit status 0 stands for exactly that.
        _exit(0);
    }
    close(pipe_ends[1]);
    // A blocking read would wait as long as the child is silent and alive, and the deadline would
    // not be looked at.
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!outcome.finished) {
        char buffer[256];
        ssize_t n;
        while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) outcome.error_output.append(buffer, size_t(n));
        pid_t done = waitpid(child, &outcome.wstatus, WNOHANG);
        if (done == child) {
            outcome.finished = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            // finished stays false here, which is how the caller learns of the hang; the waitpid
            // that follows collects the killed child.
            kill(child, SIGKILL);
            waitpid(child, &outcome.wstatus, 0);
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The child may have written between the last read and its end, so the pipe is emptied once
    // more.
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) outcome.error_output.append(buffer, size_t(n));
    close(pipe_ends[0]);
    return outcome;
}

// Both the pointer and its target are volatile, so the compiler has to load the null and carry out
// the store.
void Segfault() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// qemu-i386 does not trap an integer division by zero: the signal is raised.
void RaiseFpe() { raise(SIGFPE); }
// A raised signal does not come from a faulting instruction: if the handler swallows it, raise
// returns and the child goes on to its next step.
void RaiseIll() { raise(SIGILL); }
void RaiseTerm() { raise(SIGTERM); }
void RaiseAbrt() { raise(SIGABRT); }
void RaiseInt() { raise(SIGINT); }

// The signal a fatal case dies of. Under AddressSanitizer a fault or SIGFPE
// that nobody else catches is reported by the sanitizer, which then aborts.
int DeathSignal(int signal_number, bool caught) {
#ifdef DOVRA_ASAN
    // For SIGSEGV under the sanitizer in an accepted process, the level 1 row expects SIGABRT,
    // while the level 2 row, caught by the gateway, still expects SIGSEGV.
    if (!caught && (signal_number == SIGSEGV || signal_number == SIGFPE)) return SIGABRT;
#endif
    (void)caught;
    return signal_number;
}

TEST_F(GatewayStartupTest, SignalsEndOrAreSwallowedNeverLoop) {
    struct Case {
        const char* name;
        const char* level;
        void (*provoke)();
        int signal_number;
        bool caught;  // by the gateway, in a process it serves
        bool fatal;   // the program dies of the signal
    };
    // The rows give the levels: 0 catches nothing, 1 catches the signals listed except SIGSEGV,
    // and 2 adds SIGSEGV. Of those caught, SIGTERM, SIGABRT and SIGINT are swallowed, and the
    // others still end the program.
    const Case cases[] = {
        {"level 1 leaves SIGSEGV alone", "1", Segfault, SIGSEGV, false, true},
        {"level 2 catches SIGSEGV", "2", Segfault, SIGSEGV, true, true},
        {"SIGFPE", "1", RaiseFpe, SIGFPE, true, true},
        {"SIGILL", "1", RaiseIll, SIGILL, true, true},
        {"SIGTERM swallowed", "1", RaiseTerm, SIGTERM, true, false},
        {"SIGABRT swallowed", "1", RaiseAbrt, SIGABRT, true, false},
        {"SIGINT swallowed", "1", RaiseInt, SIGINT, true, false},
        {"level 0 catches nothing", "0", RaiseTerm, SIGTERM, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("OstrelSignalHandling", c.level);
        bool caught = kAccepted && c.caught;
        // A process the gateway does not serve has no handlers from it, so even a row marked as
        // swallowed ends by the signal's default action there.
        bool fatal = c.fatal || !kAccepted;
        SignalOutcome outcome = RunSignalled(c.provoke);
        ASSERT_TRUE(outcome.finished) << "the child hung and was killed";
        if (fatal) {
            ASSERT_TRUE(WIFSIGNALED(outcome.wstatus)) << "exit " << WEXITSTATUS(outcome.wstatus);
            EXPECT_EQ(WTERMSIG(outcome.wstatus), DeathSignal(c.signal_number, caught));
        } else {
            ASSERT_TRUE(WIFEXITED(outcome.wstatus));
            EXPECT_EQ(WEXITSTATUS(outcome.wstatus), 0);
        }
        std::string line = "Ostrel Gateway: fatal signal " + std::to_string(c.signal_number) +
                           ", default action restored\n";
        // The line is due when the gateway caught a signal and then let it kill the program.
        // Swallowed and uncaught signals must not produce it.
        bool fatal_line = caught && c.fatal;
        EXPECT_EQ(outcome.error_output.find(line) != std::string::npos, fatal_line) << outcome.error_output;
        if (fatal_line) {
            // One line, not one per return into the faulting instruction.
            EXPECT_EQ(outcome.error_output.find(line, outcome.error_output.find(line) + 1), std::string::npos);
        }
    }
}

}  // namespace
