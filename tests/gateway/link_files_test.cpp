/*
 * Checks how link texts are stored in a context, attached to a note as .ndl files, detached again,
 * and recognised when a note already has them. The fixture opens mail.box and gives each test a
 * zeroed context and a new note. append_ndl_file fills the context's ndl table, then
 * append_attachments_to_note turns the entries into attachments and empties the table, so a test
 * that needs the texts copies them in between. The contents are judged outside C++, by a Python
 * script and the nsf tool. Log lines and armed failures live outside the fixture, so they are
 * reset before a test relies on them.
 */
#include "gateway/link_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/allocator.h"
#include "core/status.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/mail_attachments.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/note_items.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// All ten words differ, so a text that swaps two halves or two fields cannot match what the script
// is told to expect.
const NOTELINK kDocLink = {{{0x11223344, 0xAABBCCDD}},
                           {{0x01020304, 0x0A0B0C0D}},
                           {{0x05060708, 0x0E0F1011}},
                           {{0x21222324, 0x2A2B2C2D}},
                           {{0x25262728, 0x2E2F3031}}};

// Cuts the full link down by clearing fields: 3 keeps everything, 2 clears the note pair, 1 clears
// the note and view pairs and leaves only File.
NOTELINK Kind(int kind) {
    NOTELINK link = kDocLink;
    if (kind < 3) link.NoteFile = link.NoteNote = CD_TIMEDATE{{0, 0}};
    if (kind < 2) link.ViewFile = link.ViewNote = CD_TIMEDATE{{0, 0}};
    return link;
}

// Each word is written in decimal with a space before it, so the result can follow the kind
// directly on the script's command line. The order is file, view, note, high-level part first.
std::string Words(const NOTELINK& link) {
    const CD_TIMEDATE* parts[] = {&link.File, &link.ViewFile, &link.ViewNote, &link.NoteFile, &link.NoteNote};
    std::string out;
    for (const CD_TIMEDATE* part : parts)
        for (DWORD word : part->Innards) out += " " + std::to_string(word);
    return out;
}

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.push_back(PlatformTestLogLine(i));
    return lines;
}

bool Logged(const std::string& part) {
    for (const std::string& line : LogLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Asks for index 0, 1, 2 and so on until the call reports no such attachment, so the names come
// back in index order and tests can compare the order as well.
std::vector<std::string> Attachments(NOTEHANDLE note) {
    std::vector<std::string> names;
    char name[MAXPATH + 1];
    for (WORD i = 0; MailGetMessageAttachmentInfo(note, i, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++i)
        names.push_back(name);
    return names;
}

class LinkFilesTest : public ::testing::Test {
protected:
    // Failures are disarmed before the database is created, so one armed by an earlier test cannot
    // hit the setup.
    void SetUp() override {
        PlatformTestClearLog();
        PlatformTestResetFailures();
        ASSERT_EQ(NSFDbCreate("mail.box", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
        Fresh();
    }
    // Disarming comes first so that cleanup does not run into an armed failure, and the note is
    // closed before the database it belongs to.
    void TearDown() override {
        PlatformTestResetFailures();
        Drop();
        if (db_) NSFDbClose(db_);
    }
    // A new context and a new mail.
    void Fresh() {
        // Releasing the previous pair first lets loops call this once per case; on the first call
        // from SetUp both are null and nothing happens.
        Drop();
        // Zeroed memory gives an empty ndl table, no hint servers and debug off. It pairs with
        // std::free in Drop.
        ctx_ = static_cast<zn_context*>(std::calloc(1, sizeof(zn_context)));
        std::strcpy(ctx_->doc_link_text, "Link");
        std::strcpy(ctx_->attachment_text, "Link");
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Links", 0xFFFF), NOERROR);
    }
    void Drop() {
        if (ctx_) {
            // What the context holds must be released while the context still exists. Clearing the
            // pointer and the handle afterwards makes a second Drop, as in TearDown, do nothing.
            TarvoZNDeallocateAndFreeAll(ctx_);
            std::free(ctx_);
            ctx_ = nullptr;
        }
        if (note_) NSFNoteClose(note_);
        note_ = NULLHANDLE;
    }
    // Takes the number append_ndl_file returned, which counts from 1, so text 1 is ndl[0]. Number
    // 0 means nothing was stored and must not be passed. The copy outlives the table entry.
    std::string StoredText(WORD number) {
        const zn_ndl_entry& entry = ctx_->dynamic.ndl[number - 1];
        return std::string(entry.text, entry.length);
    }
    void AttachReport() {
        const std::string path = dir_.File("report.txt");
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the file is attached.
        std::ofstream(path, std::ios::binary) << "quarterly figures\n";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
    }
    void Store(int count) {
        for (int i = 0; i < count; ++i) {
            WORD number = 0;
            ASSERT_EQ(append_ndl_file(ctx_, static_cast<WORD>(i + 1), &number, "Srv1", "Doc", "", &kDocLink, ""),
                      NOERROR);
            ASSERT_EQ(number, i + 1);
        }
    }
    // The single quotes keep values such as ($All) from being expanded by the shell, so no
    // argument may contain a single quote itself. Returns the script's output, which is "ok" and a
    // newline when the text matches.
    std::string CheckWithPython(const std::string& text, int kind, const NOTELINK& link, const char* hint,
                                const char* rem, const char* view) {
        const std::string file = dir_.File("check.ndl");
        std::ofstream(file, std::ios::binary) << text;
        return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/gateway/link_check.py ndl '" + file + "' " +
                          std::to_string(kind) + Words(link) + " '" + hint + "' '" + rem + "' '" + view + "'");
    }

    ScratchDataDir dir_;
    zn_context* ctx_ = nullptr;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(LinkFilesTest, TextNamesTheLinkByKindWithHintAndForcedView) {
    std::strcpy(ctx_->hint_servers[0], "Hub/Acme");
    struct Case {
        const char* name;
        int kind;
        const char* server;
        const char* anchor;
        const char* view;
        int checked_kind;  // the lines the file must have
        const char* hint;
    } cases[] = {
        {"database", 1, "Srv1", "", "", 1, "Srv1"},
        {"view", 2, "Srv1", "", "", 2, "Srv1"},
        {"document", 3, "Srv1", "", "", 3, "Srv1"},
        {"document with an anchor is written as a document", 3, "Srv1", "sec2", "", 3, "Srv1"},
        {"no server takes the default hint", 3, "", "", "", 3, "Hub/Acme"},
        {"forced view", 3, "Srv1", "", "($All)", 3, "Srv1"},
    };
    // The context is kept across the cases, so the returned numbers run from 1 to 6 although the
    // link number passed in stays 7.
    WORD expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NOTELINK link = Kind(c.kind);
        WORD number = 0;
        ASSERT_EQ(append_ndl_file(ctx_, 7, &number, c.server, "Budget 2026", c.anchor, &link, c.view), NOERROR);
        ASSERT_EQ(number, ++expected);
        EXPECT_EQ(ctx_->dynamic.ndl_count, expected);
        EXPECT_EQ(CheckWithPython(StoredText(number), c.checked_kind, link, c.hint, "Budget 2026", c.view), "ok\n");
    }
    // Without any hint there is no HINT line.
    ctx_->hint_servers[0][0] = '\0';
    WORD number = 0;
    NOTELINK link = Kind(1);
    ASSERT_EQ(append_ndl_file(ctx_, 8, &number, "", "c", "", &link, ""), NOERROR);
    EXPECT_EQ(CheckWithPython(StoredText(number), 1, link, "", "c", ""), "ok\n");
}

TEST_F(LinkFilesTest, AtMostTwoHundredTextsAreStored) {
    Store(200);
    // Preset so that the 0 below must come from the call. A full table is not an error; number 0
    // is the only sign that the text was not stored.
    WORD number = 99;
    EXPECT_EQ(append_ndl_file(ctx_, 201, &number, "Srv1", "Doc", "", &kDocLink, ""), NOERROR);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ctx_->dynamic.ndl_count, 200);
}

TEST_F(LinkFilesTest, NoMemoryForTheTextGives263AndNoFile) {
    PlatformTestFailAllocation(1);
    WORD number = 99;
    EXPECT_EQ(append_ndl_file(ctx_, 1, &number, "Srv1", "Doc", "", &kDocLink, ""), STATUS_OUT_OF_MEMORY);
    EXPECT_GT(PlatformTestFailuresFired(), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ctx_->dynamic.ndl_count, 0);
    EXPECT_TRUE(Logged("Ostrel: Memory could not be allocated at CDR1102"));
}

TEST_F(LinkFilesTest, FilesAreAttachedInOrderAndExtractAsStored) {
    AttachReport();
    Store(3);
    // Copied now because attaching empties the table.
    std::vector<std::string> texts = {StoredText(1), StoredText(2), StoredText(3)};
    zn_attached_files attached;
    ASSERT_EQ(append_attachments_to_note(ctx_, note_, &attached), NOERROR);
    EXPECT_EQ(attached.count, 3);
    EXPECT_EQ(ctx_->dynamic.ndl_count, 0);
    EXPECT_EQ(Attachments(note_), (std::vector<std::string>{"report.txt", "Link1.ndl", "Link2.ndl", "Link3.ndl"}));
    ASSERT_EQ(access(DOVRA_BINARY_DIR "/tools/nsf", X_OK), 0) << "the nsf tool is not built (target nsf)";
    // The nsf tool is a separate process that reads mail.box, so the note has to be saved before
    // its id is of use on the command line.
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &id);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Link" + std::to_string(i + 1) + ".ndl";
        const std::string out = dir_.File("out" + std::to_string(i));
        int status = -1;
        RunCommand(std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/nsf extract mail.box " +
                       std::to_string(id) + " " + name + " '" + out + "'",
                   &status);
        ASSERT_EQ(status, 0) << name;
        std::ifstream in(out, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str(), texts[i]);
        EXPECT_EQ(CheckWithPython(bytes.str(), 3, kDocLink, "Srv1", "Doc", ""), "ok\n");
    }
    // Removing them again leaves the note's own attachment.
    EXPECT_EQ(detach_attached_files(note_, &attached), NOERROR);
    EXPECT_EQ(attached.count, 0);
    EXPECT_EQ(Attachments(note_), (std::vector<std::string>{"report.txt"}));
}

TEST_F(LinkFilesTest, AFailingAttachmentLeavesTheNotesFilesAsTheyWere) {
    struct Failure {
        const char* name;
        void (*arm)(int);
    } failures[] = {
        {"object write", PlatformTestFailObjectWrite},
        {"item append", PlatformTestFailItemAppend},
        {"allocation", PlatformTestFailAllocation},
    };
    for (const Failure& f : failures) {
        // Round n makes the nth operation of this sort fail. The loop ends with the first round in
        // which nothing fired: if a run needs four writes, rounds 1 to 4 fail and round 5
        // succeeds. Each round starts afresh because even a failed attempt empties the table.
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(n));
            PlatformTestResetFailures();
            Fresh();
            AttachReport();
            Store(3);
            // Taken after the report is attached, so the comparison below covers the note's own
            // file too.
            const std::vector<std::string> before = NoteItems(note_);
            PlatformTestClearLog();
            f.arm(n);
            zn_attached_files attached;
            STATUS status = append_attachments_to_note(ctx_, note_, &attached);
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                EXPECT_EQ(attached.count, 3);
                break;
            }
            EXPECT_NE(status, NOERROR);
            // The two top bits of a STATUS are flags beside the error code; the caller must get
            // the code without them.
            EXPECT_EQ(status & 0xC000, 0);
            EXPECT_EQ(attached.count, 0);
            EXPECT_EQ(NoteItems(note_), before);
            EXPECT_EQ(ctx_->dynamic.ndl_count, 0);
            EXPECT_TRUE(Logged("Cannot attach link file 'Link"));
        }
    }
}

TEST_F(LinkFilesTest, ExistingLinkFilesAreFoundOnlyWhenAskedFor) {
    struct Case {
        const char* file;
        int found;
    } cases[] = {
        {"report.txt", 0}, {"Link1.ndl", 1}, {"OLD.NDL", 1}, {"a.ndl.txt", 0}, {"x.ndlx", 0}, {"ndl", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        const std::string path = dir_.File(c.file);
        std::ofstream(path, std::ios::binary) << "x";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
        // The same note is checked twice: without the setting the answer is 0 even for a link
        // file, with it the answer depends on the name.
        OSSetEnvironmentVariable("OstrelPreventMultipleProcessing", nullptr);
        EXPECT_EQ(check_for_existing_ndl_files(ctx_, note_), 0);
        OSSetEnvironmentVariable("OstrelPreventMultipleProcessing", "1");
        ctx_->dynamic.debug = 1;
        PlatformTestClearLog();
        EXPECT_EQ(check_for_existing_ndl_files(ctx_, note_), c.found);
        EXPECT_EQ(Logged("found existing NDL file skipping message"), c.found == 1);
        EXPECT_TRUE(Logged("checking attachment name '"));
    }
}

}  // namespace
