// Failures at every point of the three actions that change a mail's Body and
// put it back when they fail (deposit and send through the router, the
// server's update event), the put-back's own appends failing too: the mail
// is converted whole, or keeps its Body byte for byte, unstamped, and goes
// on so; none is held.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/doclink_bytes.h"
#include "tests/support/router_mail_fixture.h"

namespace {

using namespace routermail;

::testing::Environment* const kRouter = ::testing::AddGlobalTestEnvironment(new RouterEnvironment);

const char kNotRestoredLine[] = "could not be restored";
const char kUpdateDb[] = "updates.nsf";
const WORD kNoteLinkListType = 7;  // the $Links item's data type

enum class Action { kDeposit, kSend, kUpdate };

const char* ActionName(Action action) {
    switch (action) {
    case Action::kDeposit: return "deposit";
    case Action::kSend: return "send";
    default: return "update";
    }
}

// One failure switch, armed at its n-th call from now.
struct Switch {
    const char* what;
    void (*arm)(int n, int count);
    int count;  // the calls in a row that fail
    int step;   // points tried: 1, 1 + step, ...
    bool every_type;  // on each doc-link type, else on 0 and 2 (link files)
};

void FailAllocations(int n, int count) { PlatformTestFailAllocations(n, count); }
void FailObjectWrite(int n, int) { PlatformTestFailObjectWrite(n); }
void FailNoteUpdate(int n, int) { PlatformTestFailNoteUpdate(n); }
void FailLock(int n, int) { PlatformTestFailLock(n); }

// What the action left: the mail where it is now (mail.box, delivered.nsf
// or the update's database), read back from its database.
struct Outcome {
    bool delivered = false;
    bool held = false;
    bool stamped = false;
    bool links_done = false;
    WORD body_type = 0;
    Bytes body;
    int parts = 0;  // Body values
    bool native_mime = false;
    const char* db = ROUTER_MAILBOX_FILE;
    NOTEID id = 0;
};

class PutBackSweepTest : public RouterMailTest {
protected:
    void SetUp() override {
        RouterMailTest::SetUp();
        if (NSFDbOpen(kUpdateDb, &updates_) != NOERROR) {
            ASSERT_EQ(NSFDbCreate(kUpdateDb, 0, FALSE), NOERROR);
            ASSERT_EQ(NSFDbOpen(kUpdateDb, &updates_), NOERROR);
        }
        ASSERT_EQ(NSFDbOpen(ROUTER_DELIVERED_FILE, &delivered_) == NOERROR ||
                      (NSFDbCreate(ROUTER_DELIVERED_FILE, 0, FALSE) == NOERROR &&
                       NSFDbOpen(ROUTER_DELIVERED_FILE, &delivered_) == NOERROR),
                  true);
        library_ = dlopen(DOVRA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library_, nullptr) << dlerror();
        handler_ = reinterpret_cast<EMHANDLER>(dlsym(library_, "EMHandlerProc"));
        ASSERT_NE(handler_, nullptr);
        OSSetEnvironmentVariable("OstrelOutboundRendering", "1");
        OSSetEnvironmentVariable("OstreliNotesRendering", "1");
    }
    void TearDown() override {
        OSSetEnvironmentVariable("OstrelDocLinkType", nullptr);
        if (updates_) NSFDbClose(updates_);
        if (delivered_) NSFDbClose(delivered_);
        if (library_) dlclose(library_);
        RouterMailTest::TearDown();
    }

    // A memo with two doc links (an exported link and an indexed one with
    // its $Links entry) between paragraphs of text.
    static Bytes TwoLinkBody() {
        doclinkbytes::LinkIds ids = {{0x11223344, 0x55667788},
                                     {0x01010101, 0x02020202, 0x03030303, 0x04040404},
                                     {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x0D0D0D0D}};
        Bytes body = TextBody("The figures are in the report:");
        cdbytes::AppendRecord(body, cdbytes::Paragraph());
        cdbytes::AppendRecord(body, doclinkbytes::LinkExport(ids, "Figures 1", "CN=Hub/O=Acme"));
        cdbytes::AppendRecord(body, cdbytes::Paragraph());
        cdbytes::AppendRecord(body, cdbytes::Text("and the budget:"));
        cdbytes::AppendRecord(body, cdbytes::Begin(0xFF91));
        cdbytes::AppendRecord(body, cdbytes::DocLink(0));
        cdbytes::AppendRecord(body, cdbytes::End(0xFF91));
        return body;
    }
    static Bytes LinksTable() {
        doclinkbytes::LinkIds ids = {{0x99887766, 0x55443322},
                                     {0x05050505, 0x06060606, 0x07070707, 0x08080808},
                                     {0x1A1A1A1A, 0x1B1B1B1B, 0x1C1C1C1C, 0x1D1D1D1D}};
        return doclinkbytes::LinksTable({ids});
    }

    // The mail, open on its database and, but for a deposit, stored.
    void Prepare(Action action) {
        Mail mail;
        mail.subject = "Figures with links";
        mail.body = TwoLinkBody();
        if (action == Action::kUpdate) {
            if (note_) NSFNoteClose(note_);
            note_ = NULLHANDLE;
            DBHANDLE keep = mailbox_;
            mailbox_ = updates_;
            NewMail(mail);
            mailbox_ = keep;
        } else {
            NewMail(mail);
        }
        const Bytes links = LinksTable();
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, kNoteLinkListType, links.data(),
                                static_cast<DWORD>(links.size())),
                  NOERROR);
        if (action == Action::kDeposit) return;
        // Stored without the handler, as the mail the next event finds.
        if (action == Action::kSend)
            ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
        else
            ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        id_ = NoteId();
        ORIGINATORID oid;
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        unid_ = UNID{oid.File, oid.Note};
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
    }

    // Runs the action; the router's or the server's own failure is met as
    // they meet it (a deposit made again, an update not saved). The
    // failures fired, counted into fired_.
    void Run(Action action, const Switch* sw = nullptr, int n = 0) {
        fired_ = 0;
        PlatformTestResetFailures();
        PlatformTestClearLog();
        switch (action) {
        case Action::kDeposit: {
            if (sw) sw->arm(n, sw->count);
            if (PlatformTestRouterDeposit(note_, 0) != NOERROR) {
                fired_ += PlatformTestFailuresFired();
                PlatformTestResetFailures();
                EXPECT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
            }
            id_ = NoteId();
            NSFNoteClose(note_);
            note_ = NULLHANDLE;
            break;
        }
        case Action::kSend:
            if (sw) sw->arm(n, sw->count);
            sent_ = PlatformTestRouterSend(id_);
            break;
        default: {
            NOTEHANDLE note = NULLHANDLE;
            if (NSFNoteOpen(updates_, id_, 0, &note) != NOERROR) {
                ADD_FAILURE() << "the stored note does not open";
                return;
            }
            // As the server raises it before saving the note.
            if (sw) sw->arm(n, sw->count);
            DWORD slots[2] = {note, 0};
            EMRECORD record = {EM_NSFNOTEUPDATE, EM_BEFORE, NOERROR, slots};
            handler_(&record);
            NSFNoteUpdate(note, 0);
            NSFNoteClose(note);
            break;
        }
        }
        fired_ += PlatformTestFailuresFired();
    }

    Outcome Read(Action action) {
        PlatformTestResetFailures();
        Outcome out;
        NOTEHANDLE note = NULLHANDLE;
        if (action == Action::kUpdate) {
            EXPECT_EQ(NSFNoteOpen(updates_, id_, 0, &note), NOERROR);
            out.db = kUpdateDb;
        } else if (NSFNoteOpen(mailbox_, id_, 0, &note) != NOERROR) {
            EXPECT_EQ(NSFNoteOpenByUNID(delivered_, &unid_, 0, &note), NOERROR) << "neither in mail.box nor delivered";
            out.delivered = true;
            out.db = ROUTER_DELIVERED_FILE;
        }
        if (!note) return out;
        NSFNoteGetInfo(note, _NOTE_ID, &out.id);
        char state[16] = "";
        NSFItemGetText(note, "RoutingState", state, sizeof state);
        out.held = std::strcmp(state, ROUTER_HOLD) == 0;
        out.stamped = Has(note, "OstrelStamp");
        out.links_done = Has(note, "OstrelLinksDone");
        out.body_type = BodyType(note);
        out.body = BodyBytes(note);
        out.native_mime = Has(note, "$NoteHasNativeMIME");
        BLOCKID item{};
        for (STATUS s = NSFItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr); s == NOERROR;
             s = NSFItemInfoNext(note, item, "Body", 4, &item, nullptr, nullptr, nullptr))
            ++out.parts;
        NSFNoteClose(note);
        return out;
    }

    // The deposit learns its mail's UNID once it is stored.
    void RememberUnid() {
        ORIGINATORID oid;
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        unid_ = UNID{oid.File, oid.Note};
    }

    DBHANDLE updates_ = NULLHANDLE;
    DBHANDLE delivered_ = NULLHANDLE;
    void* library_ = nullptr;
    EMHANDLER handler_ = nullptr;
    NOTEID id_ = 0;
    UNID unid_{};
    STATUS sent_ = NOERROR;  // the last send's status
    int fired_ = 0;
};

// Every switch at its points on each action and doc-link type.
TEST_F(PutBackSweepTest, EveryFailurePointConvertsWholeOrKeepsTheMail) {
    const auto started = std::chrono::steady_clock::now();
    const Switch switches[] = {
        // One failed append is tried again; three in a row end the first
        // put-back, seven the writer's second try too.
        {"item appends x1", PlatformTestFailItemAppends, 1, 3, true},
        {"item appends x3", PlatformTestFailItemAppends, 3, 3, false},
        {"item appends x7", PlatformTestFailItemAppends, 7, 1, true},
        {"allocation", FailAllocations, 1, 3, false},
        {"object write", FailObjectWrite, 1, 1, false},
        {"note update", FailNoteUpdate, 1, 1, false},
        {"lock", FailLock, 1, 10, false},
    };
    const Action actions[] = {Action::kDeposit, Action::kSend, Action::kUpdate};
    const char* types[] = {"0", "1", "2", "8"};  // 0 first: the Body's own conversion
    for (const Action action : actions) {
        // The put-back's own failures are met, and mended from the kept
        // copy: a mail converted after them is whole.
        int mendedInAll = 0;
        int lostInAll = 0;
        int plainParts = 0;  // the conversion of the Body with its links as they are
        for (const char* type : types) {
            // The update path does not rewrite links.
            if (action == Action::kUpdate && std::strcmp(type, "0") != 0) continue;
            OSSetEnvironmentVariable("OstrelDocLinkType", type);
            // A run without failures: what a whole conversion gives.
            Prepare(action);
            if (action == Action::kDeposit) RememberUnid();
            Run(action);
            const Outcome good = Read(action);
            ASSERT_EQ(good.body_type, TYPE_MIME_PART) << ActionName(action) << " type " << type;
            ASSERT_GE(good.parts, 1);
            if (plainParts == 0) plainParts = good.parts;
            // The whole message reads back with all its parts.
            if (std::strcmp(type, "0") == 0 || std::strcmp(type, "2") == 0) {
                int status = -1;
                const std::string said = CheckMessage(good.db, good.id, "", &status);
                EXPECT_EQ(status, 0) << said;
            }
            for (const Switch& sw : switches) {
                if (!sw.every_type && std::strcmp(type, "0") != 0 && std::strcmp(type, "2") != 0) continue;
                int fired = 0;
                int lost = 0;
                int mended = 0;
                for (int n = 1; n < 100000; n += sw.step) {
                    SCOPED_TRACE(std::string(ActionName(action)) + ", type " + type + ", " + sw.what + " at " +
                                 std::to_string(n));
                    Prepare(action);
                    if (action == Action::kDeposit) RememberUnid();
                    Run(action, &sw, n);
                    const bool firedHere = fired_ > 0;
                    const Outcome out = Read(action);
                    if (!firedHere) {
                        EXPECT_EQ(out.body_type, TYPE_MIME_PART);
                        break;
                    }
                    ++fired;
                    const bool notRestored = LinesWith(kNotRestoredLine) > 0;
                    if (notRestored) ++lost;
                    // Never held, never refused: every run here is shorter
                    // than the put-backs take.
                    EXPECT_FALSE(out.held) << AllLines();
                    EXPECT_EQ(LinesWith("Mail refused"), 0) << AllLines();
                    if (out.body_type == TYPE_MIME_PART) {
                        // Converted whole: every part (links rewritten, or left as
                        // they were when the rewrite failed), the flag; stamped
                        // on deposit only.
                        if (notRestored) ++mended;
                        EXPECT_TRUE(out.parts == good.parts || out.parts == plainParts) << out.parts << AllLines();
                        EXPECT_TRUE(out.native_mime);
                        EXPECT_EQ(out.stamped, action == Action::kDeposit && good.stamped);
                        continue;
                    }
                    // Kept as it came: the Body byte for byte, unstamped and
                    // unmarked; its tries ended with a line naming the status,
                    // or the handler passed it over. The send event lets it go
                    // on so; after a deposit the send converts it.
                    EXPECT_EQ(out.body, body_) << AllLines();
                    EXPECT_FALSE(out.stamped) << AllLines();
                    EXPECT_FALSE(out.native_mime) << AllLines();
                    EXPECT_FALSE(out.links_done) << AllLines();
                    // Unless the router's own work failed: the mail then
                    // waits in mail.box as it was stored.
                    if (action == Action::kSend) {
                        EXPECT_EQ(out.delivered, sent_ == NOERROR) << AllLines();
                    }
                    if (action == Action::kDeposit) {
                        Run(Action::kSend);
                        const Outcome next = Read(Action::kSend);
                        EXPECT_TRUE(next.delivered);
                        EXPECT_EQ(next.body_type, TYPE_MIME_PART);
                        EXPECT_EQ(next.parts, good.parts);
                    }
                }
                std::printf("%s type %s %s: %d points, %d lost a put-back, %d converted whole after it\n",
                            ActionName(action), type, sw.what, fired, lost, mended);
                mendedInAll += mended;
                lostInAll += lost;
            }
        }
        EXPECT_GT(lostInAll, 0) << ActionName(action);
        if (action != Action::kUpdate) {
            EXPECT_GT(mendedInAll, 0) << ActionName(action);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("sweep: %.1f s\n", seconds);
}

// Runs of failed appends, 1 to 30 long, from two points of the deposit and
// of the send: a run the put-backs take leaves the mail converted whole or
// as it came, saved or sent. A longer one may leave a Body that cannot be
// put back: the handler then refuses the mail, the router's call fails,
// and nothing without its Body is saved or sent; the mail stays as its
// sender had it (the deposit's own note, the stored mail on send), and
// goes through whole once the failures are over. None is held.
TEST_F(PutBackSweepTest, RunsOfFailedAppendsNeverSaveOrSendAMailWithoutItsBody) {
    OSSetEnvironmentVariable("OstrelDocLinkType", "0");
    for (const Action action : {Action::kDeposit, Action::kSend}) {
        Prepare(action);
        if (action == Action::kDeposit) RememberUnid();
        Run(action);
        const Outcome good = Read(action);
        ASSERT_EQ(good.body_type, TYPE_MIME_PART);
        int refused = 0;
        for (int from : {1, 4}) {
            for (int count = 1; count <= 30; ++count) {
                SCOPED_TRACE(std::string(ActionName(action)) + ", " + std::to_string(count) +
                             " appends failing from append " + std::to_string(from));
                Prepare(action);
                PlatformTestResetFailures();
                PlatformTestClearLog();
                PlatformTestFailItemAppends(from, count);
                STATUS status;
                if (action == Action::kDeposit) {
                    status = PlatformTestRouterDeposit(note_, 0);
                    id_ = NoteId();
                } else {
                    status = PlatformTestRouterSend(id_);
                }
                PlatformTestResetFailures();
                EXPECT_NE(status, STATUS(725));
                if (status != NOERROR && LinesWith("Mail refused") == 1) {
                    ++refused;
                    EXPECT_GE(count, 9) << "a run the put-backs take";
                    if (action == Action::kDeposit) {
                        // Nothing written; the sender deposits its mail again.
                        EXPECT_EQ(id_, 0u);
                        NSFNoteClose(note_);
                        note_ = NULLHANDLE;
                        Prepare(action);
                        RememberUnid();
                        Run(action);
                    } else {
                        const Outcome kept = Read(action);
                        EXPECT_FALSE(kept.delivered);
                        EXPECT_FALSE(kept.held);
                        EXPECT_EQ(kept.body, body_);
                        EXPECT_FALSE(kept.stamped);
                        Run(action);
                    }
                    const Outcome after = Read(action);
                    EXPECT_EQ(after.body_type, TYPE_MIME_PART) << AllLines();
                    EXPECT_EQ(after.parts, good.parts);
                    continue;
                }
                // The run outlasted the handler and failed the router's
                // own copy: the stored mail waits in mail.box as it was.
                if (action == Action::kSend && status != NOERROR && LinesWith("Router: Unable to deliver") == 1) {
                    const Outcome kept = Read(action);
                    EXPECT_FALSE(kept.delivered);
                    EXPECT_FALSE(kept.held);
                    EXPECT_EQ(kept.body, body_);
                    Run(action);
                    EXPECT_EQ(Read(action).body_type, TYPE_MIME_PART) << AllLines();
                    continue;
                }
                EXPECT_EQ(status, NOERROR) << AllLines();
                if (action == Action::kDeposit) {
                    RememberUnid();
                    NSFNoteClose(note_);
                    note_ = NULLHANDLE;
                }
                const Outcome out = Read(action);
                EXPECT_FALSE(out.held) << AllLines();
                EXPECT_GE(out.parts, 1) << "without its Body" << AllLines();
                if (out.body_type == TYPE_MIME_PART) {
                    EXPECT_EQ(out.parts, good.parts) << AllLines();
                } else {
                    EXPECT_EQ(out.body, body_) << AllLines();
                    EXPECT_FALSE(out.stamped);
                    EXPECT_EQ(out.delivered, action == Action::kSend);
                }
            }
        }
        EXPECT_GT(refused, 0) << ActionName(action);
    }
}

}  // namespace
