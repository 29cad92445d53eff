// The open, create and update paths as the handler reaches them: events
// raised by calling EMHandlerProc directly with the argument slots of each
// event, in a program whose name gives the process label ("server" or
// "lnotes"). Mails are stored in a database and kept open, so what the
// paths changed in memory and what the database holds can both be read.
#ifndef TESTS_GATEWAY_OPEN_PATHS_FIXTURE_H
#define TESTS_GATEWAY_OPEN_PATHS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/event_handler.h"
#include "gateway/gateway_globals.h"
#include "gateway/open_paths.h"
#include "gateway/startup.h"
#include "platform/database.h"
#include "platform/extension_manager.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/body_value_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace openpaths {

using cdbytes::Bytes;

constexpr STATUS kContinue = 725;
// force_rc in these programs, so that the common exit and an answer of 725
// tell apart.
constexpr STATUS kForced = 0;

// Start-up once per program: it sets the process label by the program's name.
class StartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = new ScratchDataDir();
        ASSERT_EQ(MainEntryPoint(), NOERROR);
    }
    void TearDown() override {
        CleanUp();
        delete dir_;
    }

private:
    ScratchDataDir* dir_ = nullptr;
};

struct Mail {
    const char* path = "mail.box";
    const char* form = "Memo";
    std::string subject = "Quarterly figures";
    std::vector<std::string> send_to = {"anna@example.de"};
    std::string text = "The figures are attached.";
    bool mime_body = false;  // Body is one MIME part
    Bytes more;              // records after the text
};

// A MIME Body of one part: the part record (version 2, type 2, headers
// only) and its headers.
inline Bytes MimePart() {
    const std::string headers = "Content-Type: text/plain\r\n\r\n";
    Bytes part;
    cdbytes::PutWord(part, 2);
    cdbytes::PutDword(part, 0);
    part.push_back(2);
    part.push_back(0);
    cdbytes::PutWord(part, static_cast<uint16_t>(headers.size()));
    cdbytes::PutWord(part, 0);
    cdbytes::PutWord(part, static_cast<uint16_t>(headers.size()));
    cdbytes::PutWord(part, 0);
    cdbytes::PutDword(part, 0);
    part.insert(part.end(), headers.begin(), headers.end());
    return part;
}

class OpenPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        PlatformTestClearLog();
        force_rc = kForced;
        debug = 0;
        inbound_rendering = 0;
        mime_rendering = 0;
        capture_.Start();
    }
    void TearDown() override {
        PlatformTestResetFailures();
        Close();
    }

    void Set(const char* name, const char* value) { OSSetEnvironmentVariable(name, value); }
    // The trace level: notes.ini for the handler's label, the process-wide
    // level for the paths' traces (start-up reads it so).
    void Trace(int level) {
        Set("OstrelDebug", std::to_string(level).c_str());
        debug = static_cast<WORD>(level);
    }

    void Close() {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        note_ = NULLHANDLE;
        db_ = NULLHANDLE;
    }

    // The mail stored in its database and open.
    void NewMail(const Mail& mail) {
        Close();
        if (NSFDbOpen(mail.path, &db_) != NOERROR) {
            ASSERT_EQ(NSFDbCreate(mail.path, 0, FALSE), NOERROR);
            ASSERT_EQ(NSFDbOpen(mail.path, &db_), NOERROR);
        }
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        if (mail.form) {
            ASSERT_EQ(NSFItemSetText(note_, "Form", mail.form, 0xFFFF), NOERROR);
        }
        ASSERT_EQ(NSFItemSetText(note_, "Subject", mail.subject.c_str(), 0xFFFF), NOERROR);
        for (const std::string& to : mail.send_to)
            ASSERT_EQ(NSFItemAppendTextList(note_, "EnterSendTo", to.c_str(), static_cast<WORD>(to.size()), TRUE),
                      NOERROR);
        mime_ = mail.mime_body;
        if (mail.mime_body) {
            body_ = MimePart();
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_MIME_PART, body_.data(), static_cast<DWORD>(body_.size())),
                      NOERROR);
        } else {
            body_ = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1),
                                      cdbytes::Text(mail.text)});
            body_.insert(body_.end(), mail.more.begin(), mail.more.end());
            ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, body_.data(), static_cast<DWORD>(body_.size())),
                      NOERROR);
        }
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        NSFNoteGetInfo(note_, _NOTE_ID, &id_);
    }

    // Raises an event at the handler with these argument slots.
    STATUS Raise(WORD event, WORD notification, std::vector<DWORD> slots, STATUS status = NOERROR) {
        EMRECORD record{};
        record.EId = event;
        record.NotificationType = notification;
        record.Status = status;
        record.Ap = slots.data();
        return EMHandlerProc(&record);
    }
    DWORD NotePointer() { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(&note_)); }
    // Slots of the open events, as Part of the handler reads them.
    std::vector<DWORD> OpenSlots(WORD event, DWORD flags) {
        switch (event) {
        case EM_NSFNOTEOPEN: return {db_, id_, flags, NotePointer()};
        case EM_NSFNOTEOPENBYUNID: return {db_, 0, flags, NotePointer()};
        default: return {db_, id_, flags, 0, 0, NotePointer()};
        }
    }

    static WORD BodyType(NOTEHANDLE note) {
        return StoredItemType(note);
    }
    // Every Body value, type words dropped, back to back.
    static Bytes BodyBytes(NOTEHANDLE note) {
        return StoredItemBytes(note);
    }
    static int Count(const Bytes& bytes, const std::string& text) {
        const std::string all(bytes.begin(), bytes.end());
        int count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
    // Count of text in HTML as a reader sees it: every run of blanks and
    // line ends is one blank (wrapping puts line ends at blanks).
    static int CountAsRead(const Bytes& html, const std::string& text) {
        auto collapsed = [](const std::string& from) {
            std::string to;
            for (char byte : from) {
                const bool blank = byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
                if (!blank) to += byte;
                else if (to.empty() || to.back() != ' ') to += ' ';
            }
            return to;
        };
        const std::string read = collapsed(std::string(html.begin(), html.end()));
        return Count(Bytes(read.begin(), read.end()), collapsed(text));
    }
    bool Has(const char* name) { return NSFItemIsPresent(note_, name, static_cast<WORD>(std::strlen(name))) != FALSE; }

    // The Body as the database holds it, unchanged by the paths.
    void ExpectStoredBodyUnchanged() {
        NOTEHANDLE stored = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &stored), NOERROR);
        EXPECT_EQ(BodyType(stored), mime_ ? TYPE_MIME_PART : TYPE_COMPOSITE);
        EXPECT_EQ(BodyBytes(stored), body_);
        NSFNoteClose(stored);
    }
    void ExpectUntouched() {
        EXPECT_EQ(BodyBytes(note_), body_);
        EXPECT_FALSE(Has("$NoteHasNativeMIME"));
    }

    bool Logged(const std::string& line) {
        for (const std::string& l : LogLines())
            if (l == line) return true;
        return false;
    }
    int LoggedCount(const std::string& line) {
        int count = 0;
        for (const std::string& l : LogLines())
            if (l == line) ++count;
        return count;
    }
    std::string AllLines() {
        std::string all;
        for (const std::string& l : LogLines()) all += l + "\n";
        return all;
    }

    // Saves the converted mail, reassembles its Body through the nsf tool
    // and runs the checker (its report into checked, when given); then reads
    // the HTML part's disposition and Content-Type parameters with Python's
    // email package.
    std::string CheckStoredMessage(int* status, std::string* checked = nullptr) {
        EXPECT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        const std::string out = dir_.File("message.eml");
        char path[MAXPATH + 1] = "";
        NSFDbPathGet(db_, nullptr, path);
        const std::string nsf = std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/nsf";
        std::string said = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py reassemble '" +
                                          std::string(path) + "' " + std::to_string(id_) + " Body '" + out +
                                          "' --nsf '" + nsf + "' 2>&1",
                                      status);
        if (*status != 0) return said;
        said = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py check '" + out + "' 2>&1", status);
        if (*status != 0) return said;
        if (checked) *checked = said;
        return RunCommand("python3 -c 'import email, sys\n"
                          "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read())\n"
                          "for p in m.walk():\n"
                          "    if p.get_content_type() == \"text/html\":\n"
                          "        print(p.get_content_disposition(), sorted(k for k, v in p.get_params()[1:]))\n' '" +
                              out + "' 2>&1",
                          status);
    }

    ScratchDataDir dir_;
    MessageCapture capture_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    NOTEID id_ = 0;
    Bytes body_;
    bool mime_ = false;
};

}  // namespace openpaths

#endif
