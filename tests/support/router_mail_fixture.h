// The gateway's event handler as the simulated router runs it, for the
// programs that load the product library through the router (their names
// hold "router", so start-up accepts them): the router started once per
// process, mails written byte by byte into mail.box and what the handler
// left on them read back. Header only: these programs do not link the
// support library.
#ifndef TESTS_SUPPORT_ROUTER_MAIL_FIXTURE_H
#define TESTS_SUPPORT_ROUTER_MAIL_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/em_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/router_testing.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/body_value_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stored_picture.h"

namespace routermail {

using cdbytes::Bytes;

constexpr STATUS kContinue = 725;
constexpr WORD kMailboxNoHandler = 0x8000;
constexpr WORD kSendUpdateFlag = 0x0400;
constexpr char kLeakLine[] = "TarvoZNDeallocate all: Freeing";
constexpr char kFailedLine[] = "Conversion to MIME failed";
constexpr char kStampLine[] = "Cannot set OstrelStamp";
// The mail goes on as it came after its tries, with the status that ended them.
constexpr char kUnconvertedLine[] = "Mail goes on unconverted: ";

// The router and the gateway for the whole program: start-up runs once per
// process. OstrelForceRC is 0, so a handled event answers 0 and only the
// handler's early exits answer 725.
class RouterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = new ScratchDataDir();
        handles_before_ = PlatformTestLiveHandleCount();
        OSSetEnvironmentVariable("OstrelForceRC", "0");
        PlatformTestClearLog();
        ASSERT_EQ(PlatformTestRouterStart(DOVRA_LIBRARY_PATH), NOERROR);
        ASSERT_EQ(PlatformTestRouterEntryStatus(), NOERROR);
    }
    void TearDown() override {
        EXPECT_EQ(PlatformTestRouterStop(), NOERROR);
        // Nothing the gateway opened or allocated outlives CleanUp.
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles_before_);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
        delete dir_;
    }

private:
    ScratchDataDir* dir_ = nullptr;
    int handles_before_ = 0;
};

inline std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.push_back(PlatformTestLogLine(i));
    return lines;
}

inline int LinesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : LogLines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

inline std::string AllLines() {
    std::string all;
    for (const std::string& line : LogLines()) all += line + "\n";
    return all;
}

inline void Word(Bytes& out, uint16_t v) { cdbytes::PutWord(out, v); }
inline void Dword(Bytes& out, uint32_t v) { cdbytes::PutDword(out, v); }

inline Bytes ImageRecords(const std::string& image, uint16_t type, uint16_t width, uint16_t height) {
    Bytes out;
    stored_picture::ImageRecords(out, image, type, width, height);
    return out;
}

using stored_picture::AttachStoredPicture;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// A file in this process's own data directory: runs of the plain and the
// sanitizer builds at once never share one.
inline std::string Scratch(const std::string& name) {
    const char* dir = std::getenv("NOTES_DATA");
    return std::string(dir ? dir : ".") + "/" + name;
}

inline std::string Nsf() { return std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/nsf"; }

struct Mail {
    std::string subject = "Quarterly figures";
    std::vector<std::string> send_to = {"anna@example.de"};
    Bytes body;                // composite records; empty: a paragraph of text
    bool stamped = false;      // an OstrelStamp item already
    bool mime_body = false;    // Body is a MIME part already
    WORD note_class = NOTE_CLASS_DOCUMENT;
};

class RouterMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        PlatformTestClearLog();
        PlatformTestRouterClearRaises();
        if (NSFDbOpen(ROUTER_MAILBOX_FILE, &mailbox_) != NOERROR) {
            ASSERT_EQ(NSFDbCreate(ROUTER_MAILBOX_FILE, 0, FALSE), NOERROR);
            ASSERT_EQ(NSFDbOpen(ROUTER_MAILBOX_FILE, &mailbox_), NOERROR);
        }
    }
    void TearDown() override {
        PlatformTestResetFailures();
        if (note_) NSFNoteClose(note_);
        if (mailbox_) NSFDbClose(mailbox_);
        EXPECT_EQ(LinesWith(kLeakLine), 0) << AllLines();
    }

    static Bytes TextBody(const std::string& text) {
        return cdbytes::Records(
            {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text(text)});
    }

    // A new mail open on mail.box, not stored yet.
    void NewMail(const Mail& mail) {
        if (note_) NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(mailbox_, &note_), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Form", "Memo", 0xFFFF), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", mail.subject.c_str(), 0xFFFF), NOERROR);
        for (const std::string& to : mail.send_to)
            ASSERT_EQ(NSFItemAppendTextList(note_, "EnterSendTo", to.c_str(), static_cast<WORD>(to.size()), TRUE),
                      NOERROR);
        if (mail.mime_body) {
            // One part record (version 2, type 2, headers only) and its headers.
            const std::string headers = "Content-Type: text/plain\r\n\r\n";
            Bytes part;
            Word(part, 2);
            Dword(part, 0);
            part.push_back(2);
            part.push_back(0);
            Word(part, static_cast<uint16_t>(headers.size()));
            Word(part, 0);
            Word(part, static_cast<uint16_t>(headers.size()));
            Word(part, 0);
            Dword(part, 0);
            part.insert(part.end(), headers.begin(), headers.end());
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_MIME_PART, part.data(), static_cast<DWORD>(part.size())),
                      NOERROR);
        } else {
            body_ = mail.body.empty() ? TextBody("The figures are attached.") : mail.body;
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, body_.data(), static_cast<DWORD>(body_.size())),
                      NOERROR);
        }
        if (mail.stamped) {
            TIMEDATE when = {{100, 2460000}};
            ASSERT_EQ(NSFItemSetTime(note_, "OstrelStamp", &when), NOERROR);
        }
        if (mail.note_class != NOTE_CLASS_DOCUMENT) NSFNoteSetInfo(note_, _NOTE_CLASS, &mail.note_class);
    }

    // The copy delivered last, or null (a failure) when none is there.
    NOTEHANDLE OpenLastDelivered(DBHANDLE* delivered) {
        *delivered = NULLHANDLE;
        if (NSFDbOpen(ROUTER_DELIVERED_FILE, delivered) != NOERROR) {
            ADD_FAILURE() << "no delivered.nsf";
            return NULLHANDLE;
        }
        NOTEID last = 0;
        for (NOTEID after = 0; PlatformTestNextNoteId(*delivered, after, &after) == NOERROR;) last = after;
        NOTEHANDLE copy = NULLHANDLE;
        if (!last || NSFNoteOpen(*delivered, last, 0, &copy) != NOERROR) ADD_FAILURE() << "nothing delivered";
        return copy;
    }

    // Sends the stored mail (note_ closed) and opens the copy delivered; null
    // and a failure when the send fails or nothing arrives.
    NOTEHANDLE SendStoredAndOpenDelivered(DBHANDLE* delivered) {
        *delivered = NULLHANDLE;
        const NOTEID id = NoteId();
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
        const STATUS sent = PlatformTestRouterSend(id);
        if (sent != NOERROR) {
            ADD_FAILURE() << "send failed: " << sent;
            return NULLHANDLE;
        }
        return OpenLastDelivered(delivered);
    }

    // The mail the administrator's hold kept in mail.box (RoutingState
    // HOLD) rather than deliver it; null, and a failure, when it is not there.
    NOTEHANDLE OpenHeld(NOTEID id) {
        NOTEHANDLE held = NULLHANDLE;
        if (NSFNoteOpen(mailbox_, id, 0, &held) != NOERROR) {
            ADD_FAILURE() << "delivered, not held in mail.box";
            return NULLHANDLE;
        }
        char state[16] = "";
        NSFItemGetText(held, "RoutingState", state, sizeof state);
        EXPECT_STREQ(state, ROUTER_HOLD);
        return held;
    }

    NOTEID NoteId() {
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        return id;
    }
    WORD BodyType(NOTEHANDLE note) {
        return StoredItemType(note);
    }
    bool Has(NOTEHANDLE note, const char* name) {
        return NSFItemIsPresent(note, name, static_cast<WORD>(std::strlen(name))) != FALSE;
    }
    // Every Body value, type words dropped, back to back.
    Bytes BodyBytes(NOTEHANDLE note) {
        return StoredItemBytes(note);
    }
    // The mail as the handler left it: untouched, or converted (MIME Body
    // and the native-MIME flag), stamped or not.
    void ExpectUntouched(NOTEHANDLE note) {
        EXPECT_NE(BodyType(note), TYPE_MIME_PART);
        EXPECT_FALSE(Has(note, "$NoteHasNativeMIME"));
        EXPECT_FALSE(Has(note, "OstrelStamp"));
        EXPECT_EQ(BodyBytes(note), body_);
    }
    void ExpectConverted(NOTEHANDLE note, bool stamped) {
        EXPECT_EQ(BodyType(note), TYPE_MIME_PART);
        EXPECT_TRUE(Has(note, "$NoteHasNativeMIME"));
        EXPECT_EQ(Has(note, "OstrelStamp"), stamped);
    }

    // Deposits the open mail with the n-th call of a kind made to fail;
    // false when that failure did not fire (the deposit then went through).
    // A failure in the router's own update leaves the note unsaved: it is
    // deposited again, and the handler passes over what it stamped.
    bool DepositFailingAt(void (*arm)(int), int n) {
        PlatformTestResetFailures();
        PlatformTestClearLog();
        arm(n);
        STATUS deposited = PlatformTestRouterDeposit(note_, 0);
        const int fired = PlatformTestFailuresFired();
        PlatformTestResetFailures();
        if (fired == 0) {
            EXPECT_EQ(deposited, NOERROR);
            return false;
        }
        if (deposited != NOERROR) {
            EXPECT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
        }
        return true;
    }

    // The last raise the router made: its event and the handler's answer.
    PlatformTestRouterRaise LastRaise() {
        std::vector<PlatformTestRouterRaise> raises(64);
        int n = PlatformTestRouterRaises(raises.data(), static_cast<int>(raises.size()));
        EXPECT_GT(n, 0);
        return n > 0 ? raises[std::min(n, 64) - 1] : PlatformTestRouterRaise{};
    }
    std::vector<PlatformTestRouterRaise> Raises() {
        std::vector<PlatformTestRouterRaise> raises(64);
        int n = PlatformTestRouterRaises(raises.data(), static_cast<int>(raises.size()));
        raises.resize(std::min(n, 64));
        return raises;
    }

    // Reassembles the Body of a stored note and runs the checker on it.
    std::string CheckMessage(const char* db, NOTEID id, const std::string& options, int* status) {
        const std::string out = Scratch("message.eml");
        std::string said = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py reassemble " +
                                          std::string(db) + " " + std::to_string(id) + " Body '" + out + "' --nsf '" +
                                          Nsf() + "' 2>&1",
                                      status);
        if (*status != 0) return said;
        return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py check '" + out + "' " + options +
                              " 2>&1",
                          status);
    }

    DBHANDLE mailbox_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    Bytes body_;
};

}  // namespace routermail

#endif
