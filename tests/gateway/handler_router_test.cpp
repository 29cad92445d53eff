// The gateway's event handler as the router runs it: the product library is
// loaded with dlopen by the simulated router (this program's name holds
// "router", so start-up accepts it), mails are deposited into and sent from
// mail.box, and what the handler left on each mail is read back. Mails are
// written byte by byte from the record layouts; converted bodies are
// reassembled and checked by the outside Python checker.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/router_mail_fixture.h"

namespace {

using namespace routermail;

::testing::Environment* const kRouter = ::testing::AddGlobalTestEnvironment(new RouterEnvironment);

using HandlerRouterTest = RouterMailTest;

// Which mails the handler converts on deposit, by the mail and the filter.
TEST_F(HandlerRouterTest, SelectionOnDeposit) {
    const std::string longDomain = "subdomain-of-the-research.example-lab.de";
    struct Case {
        const char* what;
        Mail mail;
        const char* filter_mode;  // null: not set
        WORD flags;
        bool converted;
    };
    auto to = [](std::vector<std::string> recipients) {
        Mail m;
        m.send_to = std::move(recipients);
        return m;
    };
    Mail stamped;
    stamped.stamped = true;
    Mail mime;
    mime.mime_body = true;
    Mail design;
    design.note_class = NOTE_CLASS_FORM;
    const Case cases[] = {
        {"a plain memo", Mail(), nullptr, 0, true},
        {"flag bit 0x8000", Mail(), nullptr, kMailboxNoHandler, false},
        {"not a document", design, nullptr, 0, false},
        {"stamped already", stamped, nullptr, 0, false},
        {"MIME Body", mime, nullptr, 0, false},
        {"two-letter top-level domain", to({"anna@example.at"}), "1", 0, true},
        {"info", to({"anna@example.info"}), "1", 0, true},
        {"six-letter top-level domain", to({"anna@example.museum"}), "1", 0, false},
        {"no dot in the domain", to({"anna@localhost"}), nullptr, 0, false},
        {"a domain of 40 characters", to({"anna@" + longDomain}), nullptr, 0, true},
        {"angle brackets", to({"<r@ex.de>"}), nullptr, 0, true},
        {"quoted name before the address", to({"\"Smith, Anna\" <anna@example.de>"}), nullptr, 0, true},
        {"mode 0: any recipient", to({"anna@localhost"}), "0", 0, true},
        {"mode 0: no recipient", to({}), "0", 0, true},
        {"mode 2: '@' and '.'", to({"anna@intranet.local"}), "2", 0, true},
        {"mode 2: no dot", to({"anna@localhost"}), "2", 0, false},
        {"mode 1: '@' and '.' only", to({"anna@intranet.local"}), "1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OSSetEnvironmentVariable("OstrelFilterMode", c.filter_mode);
        NewMail(c.mail);
        PlatformTestRouterClearRaises();
        ASSERT_EQ(PlatformTestRouterDeposit(note_, c.flags), NOERROR);
        std::vector<PlatformTestRouterRaise> raises = Raises();
        ASSERT_EQ(raises.size(), 2u);
        EXPECT_EQ(raises[0].eventId, 164);
        EXPECT_EQ(raises[0].notification, EM_BEFORE);
        EXPECT_EQ(raises[0].handlers, 1);
        EXPECT_EQ(raises[0].status, NOERROR) << "force_rc";
        EXPECT_EQ(raises[1].notification, EM_AFTER);
        EXPECT_EQ(raises[1].handlers, 0) << "registered for the before-notification only";
        if (c.converted) {
            ExpectConverted(note_, true);
        } else if (c.mail.mime_body) {
            EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
            EXPECT_FALSE(Has(note_, "OstrelStamp"));
        } else {
            EXPECT_EQ(Has(note_, "OstrelStamp"), c.mail.stamped);
            EXPECT_NE(BodyType(note_), TYPE_MIME_PART);
            EXPECT_EQ(BodyBytes(note_), body_);
        }
        EXPECT_EQ(LinesWith(kLeakLine), 0);
    }
}

// Events raised directly: an after-notification and the send flag are
// passed over, a null note handle answers 725 at once.
TEST_F(HandlerRouterTest, EarlyExits) {
    NewMail(Mail());
    DWORD modified = 0;
    struct Case {
        const char* what;
        WORD event;
        WORD notification;
        std::vector<DWORD> slots;
        STATUS expected;
    };
    const Case cases[] = {
        {"deposit, after", 164, EM_AFTER, {note_, 0}, NOERROR},
        {"send, after", 83, EM_AFTER, {note_, 0, 0, static_cast<DWORD>(reinterpret_cast<uintptr_t>(&modified))}, NOERROR},
        {"send with flag 0x0400", 83, EM_BEFORE,
         {note_, 0, kSendUpdateFlag, static_cast<DWORD>(reinterpret_cast<uintptr_t>(&modified))}, NOERROR},
        {"deposit with flag 0x8000", 164, EM_BEFORE, {note_, kMailboxNoHandler}, NOERROR},
        {"deposit, null note", 164, EM_BEFORE, {0, 0}, kContinue},
        {"send, null note", 83, EM_BEFORE, {0, 0, 0, 0}, kContinue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DWORD> slots = c.slots;
        EXPECT_EQ(PlatformTestEMRaise(c.event, c.notification, NOERROR, slots.data()), c.notification == EM_AFTER
                                                                                            ? NOERROR
                                                                                            : c.expected);
        ExpectUntouched(note_);
        EXPECT_EQ(modified, 0u);
    }
    // An after-notification reaches no handler at all: registered before only.
    std::vector<DWORD> slots = {note_, 0};
    PlatformTestEMRaise(164, EM_AFTER, NOERROR, slots.data());
    EXPECT_EQ(PlatformTestEMLastRaiseCalls(), 0);

    // Called with one all the same (the router's copy of the library, not a
    // second one), the handler passes it over and answers force_rc.
    void* library = dlopen(DOVRA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    auto handler = reinterpret_cast<EMHANDLER>(dlsym(library, "EMHandlerProc"));
    ASSERT_NE(handler, nullptr);
    std::vector<DWORD> sendSlots = {note_, 0, 0, static_cast<DWORD>(reinterpret_cast<uintptr_t>(&modified))};
    EMRECORD afterDeposit = {164, EM_AFTER, NOERROR, slots.data()};
    EMRECORD afterSend = {83, EM_AFTER, NOERROR, sendSlots.data()};
    EXPECT_EQ(handler(&afterDeposit), NOERROR);
    EXPECT_EQ(handler(&afterSend), NOERROR);
    EXPECT_EQ(handler(nullptr), kContinue);
    ExpectUntouched(note_);
    EXPECT_EQ(modified, 0u);
    dlclose(library);
}

// The stamp is set on deposit only; a mail sent unstamped is converted on
// the send event and delivered as MIME.
TEST_F(HandlerRouterTest, StampOnDepositOnly) {
    Mail mail;
    mail.subject = "Sent without a deposit stamp";
    NewMail(mail);
    // Stored without the handler (flag 0x8000), then sent.
    ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
    const NOTEID id = NoteId();
    NSFNoteClose(note_);
    note_ = NULLHANDLE;
    PlatformTestRouterClearRaises();
    ASSERT_EQ(PlatformTestRouterSend(id), NOERROR);
    PlatformTestRouterRaise raise = LastRaise();
    EXPECT_EQ(raise.eventId, 83);
    EXPECT_EQ(raise.status, NOERROR);

    DBHANDLE delivered = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(ROUTER_DELIVERED_FILE, &delivered), NOERROR);
    NOTEID deliveredId = 0;
    ASSERT_EQ(PlatformTestNextNoteId(delivered, 0, &deliveredId), NOERROR);
    NOTEHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(delivered, deliveredId, 0, &copy), NOERROR);
    ExpectConverted(copy, false);
    NSFNoteClose(copy);
    NSFDbClose(delivered);
    EXPECT_NE(NSFNoteOpen(mailbox_, id, 0, &copy), NOERROR) << "the mail left mail.box";

    int status = -1;
    std::string said = CheckMessage(ROUTER_DELIVERED_FILE, deliveredId, "", &status);
    EXPECT_EQ(status, 0) << said;
}

// The rendering switch: logged when it changes, once; off renders nothing.
TEST_F(HandlerRouterTest, RenderingSwitchLogsEachChangeOnce) {
    const char kEnabled[] = "Ostrel Gateway: Outbound MIME rendering enabled";
    const char kDisabled[] = "Ostrel Gateway: Outbound MIME rendering disabled";
    // Off first, whatever the earlier cases left.
    OSSetEnvironmentVariable("OstrelOutboundRendering", "0");
    NewMail(Mail());
    ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
    ExpectUntouched(note_);
    struct Step {
        const char* setting;
        bool converted;
        int enabled;
        int disabled;
    };
    const Step steps[] = {
        {"0", false, 0, 0},   // still off: nothing logged again
        {"1", true, 1, 0},    // on: logged once
        {nullptr, true, 0, 0},  // missing means on: no change
        {"0", false, 0, 1},   // off again
        {"0abc", false, 0, 0},
        {"yes", true, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.setting ? s.setting : "(missing)");
        OSSetEnvironmentVariable("OstrelOutboundRendering", s.setting);
        PlatformTestClearLog();
        NewMail(Mail());
        ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
        if (s.converted) {
            ExpectConverted(note_, true);
        } else {
            ExpectUntouched(note_);
        }
        EXPECT_EQ(LinesWith(kEnabled), s.enabled) << AllLines();
        EXPECT_EQ(LinesWith(kDisabled), s.disabled) << AllLines();
    }
    OSSetEnvironmentVariable("OstrelOutboundRendering", nullptr);
}

// A converted mail with a picture: the reassembled message passes the
// checker and its image decodes to the source bytes.
TEST_F(HandlerRouterTest, ConvertedBodyPassesTheChecker) {
    const std::string jpeg = Scratch("picture.jpg");
    int status = -1;
    std::string made = RunCommand("convert -size 64x48 xc:gray +noise Random -quality 90 '" + jpeg + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string image = ReadFile(jpeg);
    ASSERT_FALSE(image.empty());

    Mail mail;
    mail.body = TextBody("A picture follows.");
    cdbytes::AppendRecord(mail.body, cdbytes::Paragraph());
    cdbytes::AppendRecord(mail.body, cdbytes::Graphic(64, 48));
    Bytes records = ImageRecords(image, 2, 64, 48);
    mail.body.insert(mail.body.end(), records.begin(), records.end());
    NewMail(mail);
    ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
    ExpectConverted(note_, true);

    std::string said = CheckMessage(ROUTER_MAILBOX_FILE, NoteId(), "", &status);
    ASSERT_EQ(status, 0) << said;
    const std::string sha = RunCommand("sha256sum '" + jpeg + "' | cut -c1-64");
    ASSERT_GE(sha.size(), 64u);
    EXPECT_NE(said.find("part image/jpeg"), std::string::npos) << said;
    EXPECT_NE(said.find("sha256=" + sha.substr(0, 64)), std::string::npos) << said;
}

// A graphic kept in the note as an attachment of the graphic storage is
// written inline before the conversion, so the message carries it; the
// picture that was inline already stays as it was.
TEST_F(HandlerRouterTest, StorageLinkGraphicsBecomeInline) {
    const std::string stored = Scratch("stored.jpg");
    const std::string inlined = Scratch("inline.jpg");
    int status = -1;
    std::string made = RunCommand("convert -size 40x30 xc:gray +noise Random -quality 90 '" + stored +
                                      "' && convert -size 30x40 xc:gray +noise Random -quality 80 '" + inlined +
                                      "' 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << made;
    const std::string storedImage = ReadFile(stored);
    const std::string inlineImage = ReadFile(inlined);

    Mail mail;
    mail.body = TextBody("One picture kept aside, one inline.");
    cdbytes::AppendRecord(mail.body, cdbytes::Paragraph());
    cdbytes::AppendRecord(mail.body, cdbytes::Graphic(40, 30));
    cdbytes::AppendRecord(mail.body, cdbytes::StorageLink(1, "Graphic"));
    cdbytes::AppendRecord(mail.body, cdbytes::Paragraph());
    cdbytes::AppendRecord(mail.body, cdbytes::Graphic(30, 40));
    Bytes records = ImageRecords(inlineImage, 2, 30, 40);
    mail.body.insert(mail.body.end(), records.begin(), records.end());
    NewMail(mail);

    ASSERT_EQ(AttachStoredPicture(note_, mailbox_, storedImage, "Graphic", 40, 30), NOERROR);

    ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
    ExpectConverted(note_, true);
    std::string said = CheckMessage(ROUTER_MAILBOX_FILE, NoteId(), "", &status);
    ASSERT_EQ(status, 0) << said;
    for (const std::string& path : {stored, inlined}) {
        const std::string sha = RunCommand("sha256sum '" + path + "' | cut -c1-64");
        ASSERT_GE(sha.size(), 64u);
        EXPECT_NE(said.find("sha256=" + sha.substr(0, 64)), std::string::npos) << path << "\n" << said;
    }
}

std::vector<std::string>& StatusLines() {
    static std::vector<std::string> lines;
    return lines;
}

STATUS CaptureStatusLine(const char* text, WORD type) {
    StatusLines().push_back(std::to_string(type) + " " + (text ? text : ""));
    return NOERROR;
}

// The trace lines by OstrelDebug, read again at every event: in the server
// log, and the progress lines on the status line too.
TEST_F(HandlerRouterTest, TraceLinesFollowTheDebugLevel) {
    void* previous = OSSetSignalHandler(OS_SIGNAL_MESSAGE, reinterpret_cast<void*>(&CaptureStatusLine));
    struct Case {
        const char* what;
        const char* debug;  // null: not set
        Mail mail;
        bool send;          // stored without the handler, then sent
        std::vector<std::string> logged;
        std::vector<std::string> shown;
    };
    Mail mime;
    mime.mime_body = true;
    Mail local;
    local.send_to = {"anna@localhost"};
    const Case cases[] = {
        {"no debug level", nullptr, Mail(), false, {}, {}},
        {"level 5 on deposit", "5", Mail(), false,
         {"Ostrel Gateway: Trapping NSFNoteUpdateMailBox event (Before) (hnote=",
          "Ostrel: Converting email 'Quarterly figures'"},
         {"6 Ostrel: Converting email 'Quarterly figures'", "6 Converted to MIME by Ostrel"}},
        {"level 3 on send", "3", Mail(), true,
         {"EM_MAILSENDNOTE: UpdateFlags=0 (false)", "Ostrel: Converting email 'Quarterly figures'"},
         {"6 EM_MAILSENDNOTE: UpdateFlags=0 (false)", "6 Ostrel: Converting email 'Quarterly figures'",
          "6 Converted to MIME by Ostrel"}},
        {"level 1 on send", "1", Mail(), true, {"Ostrel: Converting email 'Quarterly figures'"},
         {"6 Ostrel: Converting email 'Quarterly figures'"}},
        {"level 5, MIME Body", "5", mime, false,
         {"Ostrel Gateway: Trapping NSFNoteUpdateMailBox event (Before) (hnote=",
          "Ostrel Gateway (Router): OPEN: Ostrel not necessary as Body is already MIME"},
         {}},
        {"level 2, no recipient passes", "2", local, false, {"No recipients match filter. Subject=Quarterly figures"},
         {}},
        {"level 1, no recipient passes", "1", local, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OSSetEnvironmentVariable("OstrelDebug", c.debug);
        NewMail(c.mail);
        if (c.send) {
            ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
            const NOTEID id = NoteId();
            NSFNoteClose(note_);
            note_ = NULLHANDLE;
            PlatformTestClearLog();
            StatusLines().clear();
            ASSERT_EQ(PlatformTestRouterSend(id), NOERROR);
        } else {
            PlatformTestClearLog();
            StatusLines().clear();
            ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
        }
        // Only the gateway's lines: the rendering switch line comes once per
        // process and the writer's own lines are not counted here.
        std::vector<std::string> logged;
        for (const std::string& line : LogLines())
            if (line.find("rendering enabled") == std::string::npos &&
                (line.rfind("Ostrel", 0) == 0 || line.rfind("EM_", 0) == 0 || line.rfind("No recipients", 0) == 0))
                logged.push_back(line);
        ASSERT_EQ(logged.size(), c.logged.size()) << AllLines();
        for (size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].rfind(c.logged[i], 0), 0u) << logged[i];
        EXPECT_EQ(StatusLines(), c.shown);
    }
    OSSetEnvironmentVariable("OstrelDebug", nullptr);
    OSSetSignalHandler(OS_SIGNAL_MESSAGE, previous);
}

// Conversions made to fail, at each allocation, each item append and each
// object write in turn: the failed try is taken back and made again, so the
// mail is converted whole and stamped; or, when even its copy could not be
// kept, left as it was with a line naming the status, and the send event
// converts it.
TEST_F(HandlerRouterTest, FailuresAreTriedAgainOrLeaveTheBody) {
    const std::string jpeg = Scratch("failures.jpg");
    int status = -1;
    // Large enough that its part travels as an attached file.
    std::string made =
        RunCommand("convert -size 300x300 xc:gray +noise Random -quality 98 '" + jpeg + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    Mail mail;
    mail.body = TextBody("Failures on the way.");
    cdbytes::AppendRecord(mail.body, cdbytes::Paragraph());
    cdbytes::AppendRecord(mail.body, cdbytes::Graphic(300, 300));
    Bytes records = ImageRecords(ReadFile(jpeg), 2, 300, 300);
    mail.body.insert(mail.body.end(), records.begin(), records.end());

    struct Kind {
        const char* what;
        void (*arm)(int);
    };
    const Kind kinds[] = {
        {"allocation", PlatformTestFailAllocation},
        {"item append", PlatformTestFailItemAppend},
        {"object write", PlatformTestFailObjectWrite},
    };
    for (const Kind& kind : kinds) {
        int retried = 0;
        for (int n = 1; n < 5000; ++n) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(n));
            NewMail(mail);
            if (!DepositFailingAt(kind.arm, n)) break;
            EXPECT_EQ(LinesWith(kLeakLine), 0) << AllLines();
            if (Has(note_, "OstrelStamp")) {
                ExpectConverted(note_, true);
                EXPECT_EQ(LinesWith(kUnconvertedLine), 0) << AllLines();
                // One failed try, logged, and the next one converted it.
                const int failedTries = LinesWith(kFailedLine) + LinesWith(kStampLine);
                EXPECT_LE(failedTries, 1) << AllLines();
                retried += failedTries;
                continue;
            }
            ExpectUntouched(note_);
            EXPECT_EQ(LinesWith(kUnconvertedLine), 1) << AllLines();
            // The send event converts it now.
            DBHANDLE delivered = NULLHANDLE;
            NOTEHANDLE copy = SendStoredAndOpenDelivered(&delivered);
            ASSERT_NE(copy, NULLHANDLE);
            ExpectConverted(copy, false);
            NSFNoteClose(copy);
            NSFDbClose(delivered);
        }
        EXPECT_GT(retried, 0) << kind.what;
    }
}

// A graphic that cannot be made inline (no memory at each allocation in
// turn) leaves the mail unconverted and unstamped, with a log line, rather
// than converted without its picture.
TEST_F(HandlerRouterTest, StorageLinkFailureLeavesTheMailUnconverted) {
    const std::string stored = Scratch("failing.jpg");
    int status = -1;
    std::string made = RunCommand("convert -size 40x30 xc:gray +noise Random -quality 90 '" + stored + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string storedImage = ReadFile(stored);
    const std::string sha = RunCommand("sha256sum '" + stored + "' | cut -c1-64");
    ASSERT_GE(sha.size(), 64u);
    Mail mail;
    mail.body = TextBody("A picture kept aside.");
    cdbytes::AppendRecord(mail.body, cdbytes::Paragraph());
    cdbytes::AppendRecord(mail.body, cdbytes::Graphic(40, 30));
    cdbytes::AppendRecord(mail.body, cdbytes::StorageLink(1, "Graphic"));

    int failed = 0;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        NewMail(mail);
        ASSERT_EQ(AttachStoredPicture(note_, mailbox_, storedImage, "Graphic", 40, 30), NOERROR);
        if (!DepositFailingAt(PlatformTestFailAllocation, n)) break;
        // Unconverted, as it came, with the status that ended its tries,
        // for the next event to try again; or converted with the picture.
        if (!Has(note_, "OstrelStamp")) {
            ++failed;
            ExpectUntouched(note_);
            EXPECT_EQ(LinesWith(kUnconvertedLine), 1) << AllLines();
            continue;
        }
        ExpectConverted(note_, true);
        std::string said = CheckMessage(ROUTER_MAILBOX_FILE, NoteId(), "", &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_NE(said.find("sha256=" + sha.substr(0, 64)), std::string::npos) << said;
    }
    EXPECT_GT(failed, 0);
}

// Recipients that cannot be read (each lock in turn made to fail) are a
// failure, logged with its status at any debug level: the mail is neither
// stamped nor changed. Left on deposit, the send event converts it; the
// send event lets it go on unconverted, never holds it.
TEST_F(HandlerRouterTest, UnreadableRecipientsAreLoggedAndLeaveTheMail) {
    const std::string line = "Ostrel Gateway (Router): Cannot read the recipients: ";
    OSSetEnvironmentVariable("OstrelDebug", nullptr);
    for (bool send : {false, true}) {
        SCOPED_TRACE(send ? "send" : "deposit");
        int unread = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE("lock " + std::to_string(n));
            NewMail(Mail());
            NOTEID id = 0;
            if (send) {
                ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
                id = NoteId();
                NSFNoteClose(note_);
                note_ = NULLHANDLE;
            }
            PlatformTestResetFailures();
            PlatformTestClearLog();
            PlatformTestFailLock(n);
            const STATUS status = send ? PlatformTestRouterSend(id) : PlatformTestRouterDeposit(note_, 0);
            const int fired = PlatformTestFailuresFired();
            PlatformTestResetFailures();
            if (fired == 0) break;
            int logged = 0;
            for (const std::string& l : LogLines())
                if (l.rfind(line, 0) == 0 && l.size() > line.size()) ++logged;
            if (logged == 0) continue;
            ++unread;
            EXPECT_EQ(logged, 1) << AllLines();
            EXPECT_EQ(status, NOERROR) << "the failure fell on the gateway only";
            if (send) {
                DBHANDLE delivered = NULLHANDLE;
                NOTEHANDLE copy = OpenLastDelivered(&delivered);
                ASSERT_NE(copy, NULLHANDLE);
                ExpectUntouched(copy);
                EXPECT_FALSE(Has(copy, "RoutingState"));
                NSFNoteClose(copy);
                NSFDbClose(delivered);
                continue;
            }
            ExpectUntouched(note_);
            id = NoteId();
            NSFNoteClose(note_);
            note_ = NULLHANDLE;
            ASSERT_EQ(PlatformTestRouterSend(id), NOERROR);
            DBHANDLE delivered = NULLHANDLE;
            ASSERT_EQ(NSFDbOpen(ROUTER_DELIVERED_FILE, &delivered), NOERROR);
            NOTEID deliveredId = 0;
            for (NOTEID after = 0; PlatformTestNextNoteId(delivered, after, &after) == NOERROR;) deliveredId = after;
            NOTEHANDLE copy = NULLHANDLE;
            ASSERT_EQ(NSFNoteOpen(delivered, deliveredId, 0, &copy), NOERROR);
            ExpectConverted(copy, false);
            NSFNoteClose(copy);
            NSFDbClose(delivered);
        }
        EXPECT_GT(unread, 0);
    }
}

// A Body whose record runs past its value is left as it was, with a log
// line, and no stamp: on deposit, and at the send event, which lets it go
// on as it came. No event tries such a Body twice.
TEST_F(HandlerRouterTest, DamagedBodyIsLeftUnconverted) {
    Mail mail;
    mail.body = TextBody("Before the damage.");
    cdbytes::AppendRecord(mail.body, cdbytes::WordRecordClaiming(0xFF85, 200, Bytes(12, 'x')));
    for (bool send : {false, true}) {
        SCOPED_TRACE(send ? "send" : "deposit");
        NewMail(mail);
        PlatformTestClearLog();
        if (!send) {
            ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
            ExpectUntouched(note_);
        } else {
            ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
            DBHANDLE delivered = NULLHANDLE;
            NOTEHANDLE copy = SendStoredAndOpenDelivered(&delivered);
            ASSERT_NE(copy, NULLHANDLE);
            ExpectUntouched(copy);
            NSFNoteClose(copy);
            NSFDbClose(delivered);
        }
        EXPECT_EQ(LinesWith(kFailedLine), 1) << AllLines();
        EXPECT_EQ(LinesWith(kUnconvertedLine), 1) << AllLines();
    }
}

}  // namespace
