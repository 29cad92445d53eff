// The create, open and update paths in a client process: this program's
// name holds "lnotes", so start-up labels it "Client" (and registers
// nothing); web_server stays 0.
#include "tests/gateway/open_paths_fixture.h"

#include <fstream>
#include <iterator>

#include "tests/support/stored_picture.h"

namespace {

using namespace openpaths;

::testing::Environment* const kStartup = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

using ClientPathsTest = OpenPathsTest;

TEST_F(ClientPathsTest, StartedAsAClient) {
    EXPECT_STREQ(stored_zarnclient, "Client");
    EXPECT_EQ(web_server, 0u);
}

// Event 7: a new memo is marked for conversion only under inbound rendering
// of at least 2.
TEST_F(ClientPathsTest, CreateMarksNewMemos) {
    struct Case {
        const char* what;
        const char* inbound;  // OstrelInboundRendering; null: absent
        const char* form;
        bool null_note;
        WORD notification;
        STATUS status;
        STATUS answer;
        bool marked;
    };
    const Case cases[] = {
        {"rendering 2", "2", "Memo", false, EM_AFTER, NOERROR, kContinue, true},
        {"rendering 5", "5", "Reply", false, EM_AFTER, NOERROR, kContinue, true},
        {"rendering 1", "1", "Memo", false, EM_AFTER, NOERROR, kContinue, false},
        {"rendering absent", nullptr, "Memo", false, EM_AFTER, NOERROR, kContinue, false},
        {"not a memo", "2", "Appointment", false, EM_AFTER, NOERROR, kContinue, false},
        {"no note", "2", "Memo", true, EM_AFTER, NOERROR, kContinue, false},
        {"before the event", "2", "Memo", false, EM_BEFORE, NOERROR, kForced, false},
        {"the create failed", "2", "Memo", false, EM_AFTER, 546, kForced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set("OstrelInboundRendering", c.inbound);
        Mail mail;
        mail.form = c.form;
        NewMail(mail);
        NOTEHANDLE none = NULLHANDLE;
        std::vector<DWORD> slots = {db_, c.null_note ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(&none))
                                                     : NotePointer()};
        EXPECT_EQ(Raise(EM_NSFNOTECREATE, c.notification, slots, c.status), c.answer);
        EXPECT_EQ(Has("OstrelConvert"), c.marked);
        if (c.marked) {
            char value[8] = "";
            NSFItemGetText(note_, "OstrelConvert", value, sizeof value);
            EXPECT_STREQ(value, "Y");
        }
        ExpectStoredBodyUnchanged();
    }
    Set("OstrelInboundRendering", nullptr);
}

// Events 5, 10 and 64 reach the inbound path unless a replication opens the
// note under OstrelNoInboundOnReplicate; 5 and 10 carry 16-bit flags, so
// only 64 can show 0x80000. Reaching the path shows as its switch line.
TEST_F(ClientPathsTest, OpenRoutingByEventAndFlags) {
    struct Case {
        const char* what;
        WORD event;
        DWORD flags;
        const char* no_inbound;  // OstrelNoInboundOnReplicate; null: absent
        WORD notification;
        STATUS status;
        STATUS answer;
        bool reached;
    };
    const Case cases[] = {
        {"open", EM_NSFNOTEOPEN, 0, nullptr, EM_AFTER, NOERROR, kContinue, true},
        {"open by id", EM_NSFNOTEOPENBYUNID, 0, nullptr, EM_AFTER, NOERROR, kContinue, true},
        {"open extended", EM_NSFNOTEOPENEXTENDED, 0, nullptr, EM_AFTER, NOERROR, kContinue, true},
        {"replicating, switch off", EM_NSFNOTEOPENEXTENDED, 0x88000, "0", EM_AFTER, NOERROR, kContinue, true},
        {"replicating, switch on", EM_NSFNOTEOPENEXTENDED, 0x88000, "1", EM_AFTER, NOERROR, kContinue, false},
        {"0x80000 alone", EM_NSFNOTEOPENEXTENDED, 0x80000, "1", EM_AFTER, NOERROR, kContinue, true},
        {"0x8000 alone", EM_NSFNOTEOPENEXTENDED, 0x8000, "1", EM_AFTER, NOERROR, kContinue, true},
        {"open: 16-bit flags", EM_NSFNOTEOPEN, 0x88000, "1", EM_AFTER, NOERROR, kContinue, true},
        {"open by id: 16-bit flags", EM_NSFNOTEOPENBYUNID, 0x88000, "1", EM_AFTER, NOERROR, kContinue, true},
        {"before the open", EM_NSFNOTEOPEN, 0, nullptr, EM_BEFORE, NOERROR, kForced, false},
        {"the open failed", EM_NSFNOTEOPEN, 0, nullptr, EM_AFTER, 546, kForced, false},
    };
    Trace(1);
    Mail mail;
    mail.mime_body = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path connects the MIME Body as rich text: a new mail each time.
        NewMail(mail);
        Set("OstrelNoInboundOnReplicate", c.no_inbound);
        inbound_rendering = 0;
        PlatformTestClearLog();
        EXPECT_EQ(Raise(c.event, c.notification, OpenSlots(c.event, c.flags), c.status), c.answer);
        EXPECT_EQ(Logged("Ostrel Gateway: Inbound rendering enabled"), c.reached) << AllLines();
    }
    Set("OstrelNoInboundOnReplicate", nullptr);
}

// With the event's trace level set, the label names the event, the note id
// (events 5 and 64) and the open flags.
TEST_F(ClientPathsTest, TracedLabelNamesEventNoteAndFlags) {
    Trace(5);
    Mail mail;
    mail.form = "Appointment";
    NewMail(mail);
    char id[16];
    snprintf(id, sizeof id, "%x", static_cast<unsigned>(id_));
    struct Case {
        WORD event;
        std::string label;
    };
    const Case cases[] = {
        {EM_NSFNOTEOPEN, std::string("Client:Open [") + id + "] Flags=24"},
        {EM_NSFNOTEOPENBYUNID, "Client:OpenByID Flags=24"},
        {EM_NSFNOTEOPENEXTENDED, std::string("Client:OpenExtended [") + id + "] Flags=10024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PlatformTestClearLog();
        EXPECT_EQ(Raise(c.event, EM_AFTER, OpenSlots(c.event, 0x10024)), kContinue);
        EXPECT_TRUE(Logged("Ostrel (" + c.label + "): OPEN: Ostrel not necessary for this document")) << AllLines();
    }
    // The process-wide level traces; without the event's level the label
    // is the process's alone.
    Set("OstrelDebug", "0");
    PlatformTestClearLog();
    EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
    EXPECT_TRUE(Logged("Ostrel (Client): OPEN: Ostrel not necessary for this document")) << AllLines();
}

// The inbound switch is logged when it changes, once.
TEST_F(ClientPathsTest, InboundSwitchLoggedOnceEach) {
    Trace(1);
    Mail mail;
    mail.mime_body = true;
    struct Step {
        const char* value;  // null: absent (1)
        const char* line;   // null: nothing logged
        WORD state;
    };
    const Step steps[] = {
        {nullptr, "Ostrel Gateway: Inbound rendering enabled", 1},
        {nullptr, nullptr, 1},
        {"1", nullptr, 1},
        {"3", "Ostrel Gateway: Inbound rendering switched to 3", 3},
        {"3", nullptr, 3},
        {"0", "Ostrel Gateway: Inbound rendering disabled", 0},
        {"0", nullptr, 0},
        {"2", "Ostrel Gateway: Inbound rendering enabled", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value ? s.value : "(absent)");
        NewMail(mail);
        Set("OstrelInboundRendering", s.value);
        PlatformTestClearLog();
        EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
        EXPECT_EQ(inbound_rendering, s.state);
        int lines = 0;
        for (const std::string& l : LogLines())
            if (l.find("Inbound rendering") != std::string::npos) ++lines;
        EXPECT_EQ(lines, s.line ? 1 : 0) << AllLines();
        if (s.line) {
            EXPECT_TRUE(Logged(s.line)) << AllLines();
        }
    }
    // Untraced, the state follows the setting silently.
    Trace(0);
    NewMail(mail);
    Set("OstrelInboundRendering", "0");
    PlatformTestClearLog();
    EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
    EXPECT_EQ(inbound_rendering, 0);
    EXPECT_TRUE(LogLines().empty()) << AllLines();
    Set("OstrelInboundRendering", nullptr);

    // A rich-text Body is left to the outbound paths.
    Trace(4);
    NewMail(Mail());
    PlatformTestClearLog();
    EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
    EXPECT_TRUE(Logged("Ostrel (Client:Open [" + [&] {
                    char id[16];
                    snprintf(id, sizeof id, "%x", static_cast<unsigned>(id_));
                    return std::string(id);
                }() + "] Flags=0): OPEN: Ostrel not necessary as Body is not in MIME"))
        << AllLines();
    ExpectUntouched();
}

// Events 47 and 102 before the update render a rich-text memo of a mailbox
// as MIME in the note; the platform then saves it.
TEST_F(ClientPathsTest, UpdateRoutingAndRendering) {
    struct Case {
        const char* what;
        WORD event;
        DWORD flags;
        const char* path;
        std::vector<std::string> send_to;
        WORD notification;
        bool null_note;
        STATUS answer;
        bool converted;
    };
    const Case cases[] = {
        {"update", EM_NSFNOTEUPDATE, 0, "mail.box", {"anna@example.de"}, EM_BEFORE, false, kContinue, true},
        {"update extended", EM_NSFNOTEUPDATEXTENDED, 0x10000, "mail.box", {"anna@example.de"}, EM_BEFORE, false,
         kContinue, true},
        {"flag 0x8000", EM_NSFNOTEUPDATEXTENDED, 0x8000, "mail.box", {"anna@example.de"}, EM_BEFORE, false, kContinue,
         false},
        {"update: 16-bit flags", EM_NSFNOTEUPDATE, 0x18000, "mail.box", {"anna@example.de"}, EM_BEFORE, false,
         kContinue, false},
        {"no note", EM_NSFNOTEUPDATE, 0, "mail.box", {"anna@example.de"}, EM_BEFORE, true, kContinue, false},
        {"after the update", EM_NSFNOTEUPDATE, 0, "mail.box", {"anna@example.de"}, EM_AFTER, false, kForced, false},
        {"not a mailbox", EM_NSFNOTEUPDATE, 0, "mail.nsf", {"anna@example.de"}, EM_BEFORE, false, kContinue, false},
        {"filter passes every mail", EM_NSFNOTEUPDATE, 0, "mail.box", {"anna@localhost"}, EM_BEFORE, false, kContinue,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail mail;
        mail.path = c.path;
        mail.send_to = c.send_to;
        NewMail(mail);
        std::vector<DWORD> slots = {c.null_note ? 0 : note_, c.flags};
        EXPECT_EQ(Raise(c.event, c.notification, slots), c.answer);
        if (c.converted) {
            EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
            EXPECT_TRUE(Has("$NoteHasNativeMIME"));
        } else {
            ExpectUntouched();
        }
        ExpectStoredBodyUnchanged();
    }
}

// A Body that is MIME already is not rendered again by either update event:
// the note keeps its part byte for byte.
TEST_F(ClientPathsTest, UpdateLeavesAMimeBodyAsItIs) {
    Mail mail;
    mail.mime_body = true;
    for (WORD event : {EM_NSFNOTEUPDATE, EM_NSFNOTEUPDATEXTENDED}) {
        SCOPED_TRACE(event);
        NewMail(mail);
        PlatformTestClearLog();
        EXPECT_EQ(Raise(event, EM_BEFORE, {note_, 0}), kContinue);
        EXPECT_EQ(BodyType(note_), TYPE_MIME_PART);
        ExpectUntouched();
        ExpectStoredBodyUnchanged();
        EXPECT_EQ(AllLines().find("Conversion to MIME failed"), std::string::npos) << AllLines();
    }
}

TEST_F(ClientPathsTest, UpdateSwitchesAndFilter) {
    Trace(1);
    // iNotes rendering off: nothing rendered, the change logged once.
    mime_rendering = 1;
    Set("OstreliNotesRendering", "0");
    for (int round = 0; round < 2; ++round) {
        NewMail(Mail());
        EXPECT_EQ(Raise(EM_NSFNOTEUPDATE, EM_BEFORE, {note_, 0}), kContinue);
        ExpectUntouched();
    }
    EXPECT_EQ(LoggedCount("Ostrel Gateway: iNotes MIME rendering disabled"), 1) << AllLines();
    EXPECT_EQ(mime_rendering, 0u);
    Set("OstreliNotesRendering", nullptr);

    // The recipient filter, by OstrelFilterMode (absent: every mail).
    Set("OstrelFilterMode", "1");
    Mail local;
    local.send_to = {"anna@localhost"};
    local.subject = "Local only";
    NewMail(local);
    PlatformTestClearLog();
    EXPECT_EQ(Raise(EM_NSFNOTEUPDATE, EM_BEFORE, {note_, 0}), kContinue);
    ExpectUntouched();
    EXPECT_TRUE(Logged("No recipients match filter. Subject=Local only")) << AllLines();
    EXPECT_EQ(filter_mode, 1);
    Set("OstrelFilterMode", nullptr);
    EXPECT_EQ(LoggedCount("Ostrel Gateway: iNotes MIME rendering enabled"), 1) << "on again once the switch went";
}

// The Body the update renders is a message the checker passes, its HTML
// part inline by a Content-Disposition header of its own.
TEST_F(ClientPathsTest, UpdatedBodyHasAnInlineHtmlPart) {
    Mail mail;
    mail.text = "Figures for the third quarter.";
    NewMail(mail);
    EXPECT_EQ(Raise(EM_NSFNOTEUPDATE, EM_BEFORE, {note_, 0}), kContinue);
    ASSERT_EQ(BodyType(note_), TYPE_MIME_PART);
    int status = 0;
    std::string said = CheckStoredMessage(&status);
    ASSERT_EQ(status, 0) << said;
    // The disposition, and no parameter of the type beside its charset.
    EXPECT_EQ(said, "inline ['charset']\n");
}


// A graphic kept aside that cannot be made inline (no memory, at each
// allocation in turn) leaves the Body unconverted with a log line, never
// converted without its picture.
TEST_F(ClientPathsTest, UpdateKeepsTheMailWhenAGraphicCannotBeInline) {
    const std::string stored = dir_.File("stored.jpg");
    int status = -1;
    std::string made = RunCommand("convert -size 40x30 xc:gray +noise Random -quality 90 '" + stored + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string sha = RunCommand("sha256sum '" + stored + "' | cut -c1-64");
    ASSERT_GE(sha.size(), 64u);
    std::string image;
    {
        std::ifstream in(stored, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Mail mail;
    mail.more = cdbytes::Records({cdbytes::Paragraph(), cdbytes::Graphic(40, 30), cdbytes::StorageLink(1, "Graphic")});
    int failed = 0;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        NewMail(mail);
        ASSERT_EQ(stored_picture::AttachStoredPicture(note_, db_, image, "Graphic", 40, 30), NOERROR);
        PlatformTestClearLog();
        PlatformTestFailAllocation(n);
        Raise(EM_NSFNOTEUPDATE, EM_BEFORE, {note_, 0});
        const int fired = PlatformTestFailuresFired();
        PlatformTestResetFailures();
        if (fired == 0) {
            EXPECT_EQ(BodyType(note_), TYPE_MIME_PART) << AllLines();
            break;
        }
        if (BodyType(note_) != TYPE_MIME_PART) {
            ++failed;
            EXPECT_FALSE(Has("$NoteHasNativeMIME"));
            EXPECT_NE(AllLines().find("Conversion to MIME failed"), std::string::npos) << AllLines();
            continue;
        }
        std::string checked;
        std::string said = CheckStoredMessage(&status, &checked);
        ASSERT_EQ(status, 0) << said;
        EXPECT_NE(checked.find("sha256=" + sha.substr(0, 64)), std::string::npos) << checked;
    }
    EXPECT_GT(failed, 0);
}

// A MIME mail opened in the client is connected as rich text in memory,
// with the OstrelRenderToRT marker once; the database keeps the MIME
// message. The message is the one the update path renders.
TEST_F(ClientPathsTest, InboundOpenConnectsInMemoryWithMarkerOnce) {
    Set("OstrelRenderToRT", "Rendered by Ostrel");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"marker appended", "Figures for the third quarter."},
        {"marker there already", "Rendered by Ostrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail mail;
        mail.text = c.text;
        NewMail(mail);
        ASSERT_EQ(Raise(EM_NSFNOTEUPDATE, EM_BEFORE, {note_, 0}), kContinue);
        ASSERT_EQ(BodyType(note_), TYPE_MIME_PART);
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        const Bytes message = BodyBytes(note_);
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &note_), NOERROR);

        EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
        ASSERT_EQ(BodyType(note_), TYPE_COMPOSITE) << AllLines();
        const Bytes body = BodyBytes(note_);
        EXPECT_EQ(Count(body, "Rendered by Ostrel"), 1);
        EXPECT_EQ(Count(body, c.text), 1);
        // Opened again, the note is rich text already: nothing is added.
        EXPECT_EQ(Raise(EM_NSFNOTEOPEN, EM_AFTER, OpenSlots(EM_NSFNOTEOPEN, 0)), kContinue);
        EXPECT_EQ(BodyBytes(note_), body);

        NOTEHANDLE stored = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &stored), NOERROR);
        EXPECT_EQ(BodyType(stored), TYPE_MIME_PART);
        EXPECT_EQ(BodyBytes(stored), message);
        NSFNoteClose(stored);
    }
    Set("OstrelRenderToRT", nullptr);
}

}  // namespace
