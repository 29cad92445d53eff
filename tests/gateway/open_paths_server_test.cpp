// The open, create and update paths in a server process: this program's
// name holds "server", so start-up labels it "Server" and sets web_server.
// No process label begins with "HTTP", so the web paths are reached by
// calling ProcessOpenEvent and ProcessUpdateEvent with such a label.
#include "tests/gateway/open_paths_fixture.h"

namespace {

using namespace openpaths;

::testing::Environment* const kStartup = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

using ServerPathsTest = OpenPathsTest;

TEST_F(ServerPathsTest, StartedAsAServer) {
    EXPECT_STREQ(stored_zarnclient, "Server");
    EXPECT_EQ(web_server, 1u);
}

// A server creates no client notes: event 7 marks nothing.
TEST_F(ServerPathsTest, CreateMarksNothing) {
    Set("OstrelInboundRendering", "2");
    NewMail(Mail());
    EXPECT_EQ(Raise(EM_NSFNOTECREATE, EM_AFTER, {db_, NotePointer()}), kContinue);
    EXPECT_FALSE(Has("OstrelConvert"));
    Set("OstrelInboundRendering", nullptr);
}

TEST_F(ServerPathsTest, OpenOfAMimeMailReachesTheInboundPath) {
    Trace(1);
    Mail mail;
    mail.mime_body = true;
    NewMail(mail);
    EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
    EXPECT_TRUE(Logged("Ostrel Gateway: Inbound rendering enabled")) << AllLines();
    ExpectStoredBodyUnchanged();
}

// The web open renders a rich-text memo as MIME in the open note only, with
// the OstrelRenderToMIME marker once.
TEST_F(ServerPathsTest, WebOpenRendersInMemoryOnly) {
    Set("OstrelRenderToMIME", "RenderedByOstrel");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"marker appended", "The figures are attached."},
        {"marker there already", "RenderedByOstrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail mail;
        mail.path = "mail.nsf";
        mail.text = c.text;
        NewMail(mail);
        EXPECT_EQ(ProcessOpenEvent(db_, note_, "HTTP", 1), 0);
        ASSERT_EQ(BodyType(note_), TYPE_MIME_PART);
        EXPECT_TRUE(Has("$NoteHasNativeMIME"));
        const Bytes mime = BodyBytes(note_);
        EXPECT_EQ(Count(mime, "RenderedByOstrel"), 1);
        EXPECT_EQ(CountAsRead(mime, c.text), 1);
        ExpectStoredBodyUnchanged();
    }
    Set("OstrelRenderToMIME", nullptr);
}

// What keeps the web open from rendering: the note, a MIME Body, the
// link settings (run under the process's own label) and the iNotes switch.
TEST_F(ServerPathsTest, WebOpenSkips) {
    Trace(2);
    struct Case {
        const char* what;
        const char* path;
        const char* form;
        bool mime;
        std::vector<std::pair<const char*, const char*>> settings;
        const char* line;  // a line the skip logs; null: none
    };
    const Case cases[] = {
        {"not a memo", "mail.nsf", "Appointment", false, {}, nullptr},
        {"MIME already", "mail.nsf", "Memo", true, {}, nullptr},
        {"not one of the limited databases",
         "mail.nsf",
         "Memo",
         false,
         {{"OstrelDocLinkType", "1"}, {"OstrelLimitToDB1", "other.nsf"}},
         "Server: Skipped '"},
        {"held by the link settings",
         "mail.nsf",
         "Memo",
         false,
         {{"OstrelDocLinkType", "1"}, {"OstrelMode", "1"}},
         nullptr},
        {"iNotes rendering off", "mail.nsf", "Memo", false, {{"OstreliNotesRendering", "0"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& s : c.settings) Set(s.first, s.second);
        Mail mail;
        mail.path = c.path;
        mail.form = c.form;
        mail.mime_body = c.mime;
        NewMail(mail);
        PlatformTestClearLog();
        EXPECT_EQ(ProcessOpenEvent(db_, note_, "HTTP", 1), 0);
        EXPECT_EQ(BodyType(note_), c.mime ? TYPE_MIME_PART : TYPE_COMPOSITE);
        EXPECT_EQ(BodyBytes(note_), body_);
        if (c.line) {
            bool found = false;
            for (const std::string& l : LogLines()) found = found || l.rfind(c.line, 0) == 0;
            EXPECT_TRUE(found) << AllLines();
        }
        for (const auto& s : c.settings) Set(s.first, nullptr);
    }
}

TEST_F(ServerPathsTest, WebRenderingSwitchLoggedOnce) {
    Trace(1);
    Mail mail;
    mail.path = "mail.nsf";
    Set("OstreliNotesRendering", "0");
    mime_rendering = 1;
    for (int round = 0; round < 2; ++round) {
        NewMail(mail);
        EXPECT_EQ(ProcessOpenEvent(db_, note_, "HTTP", 1), 0);
        ExpectUntouched();
    }
    EXPECT_EQ(LoggedCount("Ostrel Gateway: iNotes MIME rendering disabled"), 1) << AllLines();
    Set("OstreliNotesRendering", nullptr);
    for (int round = 0; round < 2; ++round) {
        NewMail(mail);
        EXPECT_EQ(ProcessOpenEvent(db_, note_, "HTTP", 1), 0);
        EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
    }
    EXPECT_EQ(LoggedCount("Ostrel Gateway: iNotes MIME rendering enabled"), 1) << AllLines();
}

TEST_F(ServerPathsTest, OtherLabelsAreNoOpenPath) {
    Trace(1);
    NewMail(Mail());
    for (const char* label : {"Router", "", "Web"}) {
        SCOPED_TRACE(label);
        PlatformTestClearLog();
        EXPECT_EQ(ProcessOpenEvent(db_, note_, label, 1), 0);
        EXPECT_TRUE(Logged(std::string(label) + ": Open event caught for unknown reason")) << AllLines();
        ExpectUntouched();
    }
    EXPECT_EQ(ProcessOpenEvent(db_, note_, nullptr, 1), 0);
    ExpectUntouched();
}

// The web update renders any memo, in any database, for any recipient.
TEST_F(ServerPathsTest, WebUpdateRendersWithoutTheFilter) {
    Set("OstrelFilterMode", "1");
    Mail mail;
    mail.path = "mail.nsf";
    mail.send_to = {"anna@localhost"};
    NewMail(mail);
    EXPECT_EQ(ProcessUpdateEvent(db_, note_, "HTTP", 1), 0);
    EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
    ExpectStoredBodyUnchanged();
    // Without the web flag the filter applies, and so does the mailbox rule.
    NewMail(mail);
    EXPECT_EQ(ProcessUpdateEvent(db_, note_, "HTTP", 0), 0);
    ExpectUntouched();
    mail.path = "mail.box";
    NewMail(mail);
    EXPECT_EQ(ProcessUpdateEvent(db_, note_, "HTTP", 0), 0);
    ExpectUntouched();
    Set("OstrelFilterMode", nullptr);
}


// Without the web flag, recipients that cannot be read (each lock in turn
// made to fail) are logged with the status and the mail is not rendered.
TEST_F(ServerPathsTest, UpdateWithUnreadableRecipientsRendersNothing) {
    Set("OstrelFilterMode", "1");
    const std::string line = "Ostrel (HTTP): Cannot read the recipients: ";
    int unread = 0;
    for (int n = 1; n < 400; ++n) {
        SCOPED_TRACE("lock " + std::to_string(n));
        NewMail(Mail());
        PlatformTestResetFailures();
        PlatformTestClearLog();
        PlatformTestFailLock(n);
        EXPECT_EQ(ProcessUpdateEvent(db_, note_, "HTTP", 0), 0);
        const int fired = PlatformTestFailuresFired();
        PlatformTestResetFailures();
        if (fired == 0) {
            EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
            break;
        }
        int logged = 0;
        for (const std::string& l : LogLines())
            if (l.rfind(line, 0) == 0 && l.size() > line.size()) ++logged;
        if (logged == 0) continue;
        ++unread;
        EXPECT_EQ(logged, 1);
        ExpectUntouched();
    }
    EXPECT_GT(unread, 0);
    Set("OstrelFilterMode", nullptr);
}

// Traced, the paths say what they convert on the status line (and log the
// subject line); untraced they say nothing.
TEST_F(ServerPathsTest, ProgressOnTheStatusLine) {
    struct Case {
        const char* what;
        int level;
        bool update;
        std::string subject;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"open, untraced", 0, false, "Figures", {}},
        {"open", 1, false, "Figures", {"Ostrel: Converting outbound email (open) 'Figures'"}},
        {"open, no subject", 1, false, "", {"Ostrel: Converting email (open)"}},
        {"open, level 3", 3, false, "Figures",
         {"Ostrel: Converting outbound email (open) 'Figures'", "Converted to MIME by Ostrel (open)"}},
        {"update", 1, true, "Figures", {"Ostrel: Converting email (update) 'Figures'"}},
        {"update, level 3", 3, true, "",
         {"Ostrel: Converting email (update)", "Converted to MIME by Ostrel (update)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace(c.level);
        mime_rendering = 1;
        Mail mail;
        mail.path = "mail.nsf";
        mail.subject = c.subject;
        NewMail(mail);
        CapturedMessages().clear();
        PlatformTestClearLog();
        EXPECT_EQ(c.update ? ProcessUpdateEvent(db_, note_, "HTTP", 1) : ProcessOpenEvent(db_, note_, "HTTP", 1), 0);
        EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
        EXPECT_EQ(CapturedMessages(), c.shown);
        EXPECT_EQ(Logged(c.shown.empty() ? std::string() : c.shown[0]), !c.subject.empty() && c.level > 0)
            << AllLines();
    }
}

}  // namespace
