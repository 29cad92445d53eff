/*
 * Checks how the link settings in notes.ini steer a mail: MyGetEnvironmentString reads one setting
 * into a sized buffer, and ProcessZarnLinksLogic reads the settings into a zn_context, decides
 * whether the mail may go on, and runs the rewrite. A test writes notes.ini into a scratch data
 * directory, opens a new mail there and calls Run, then compares the return value, the context,
 * the log and the mail's items with what it expects. The settings have to be written before Run,
 * which reads them on each call. The debug level, the log and the injected failures belong to the
 * process, so the fixture resets them around each test.
 */
#include "gateway/link_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/gateway_globals.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/note_items.h"
#include "tests/support/scratch_dir.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// ISO-8859-1 bytes of a UTF-8 text, as notes.ini holds them, made by the
// platform's converter.
std::string Latin1FromUtf8(const std::string& utf8) {
    // Goes by way of the platform's own character set, LMBCS, because NLS_translate has LMBCS on
    // one side here and the loaded ISO-8859-1 table on the other.
    const std::string lmbcs = LmbcsFromUtf8(utf8);
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(NLS_CS_ISO88591, &info) != NOERROR) {
        ADD_FAILURE() << "no ISO-8859-1 converter";
        return std::string();
    }
    BYTE out[1024];
    // In: the room in the buffer; out: the bytes written. The result is built from this length, as
    // no terminator is counted on.
    WORD size = sizeof out;
    STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(lmbcs.data()), static_cast<WORD>(lmbcs.size()), out,
                                  &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, info);
    NLS_unload_charset(info);
    EXPECT_EQ(status, NOERROR);
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string StatusText(STATUS status) {
    char text[256];
    OSLoadString(NULLHANDLE, status, text, sizeof text);
    return text;
}

// Joins the log with a newline after each line, so a test can compare the whole log at once: an
// extra line fails it, and an empty log gives an empty string.
std::string LogLines() {
    std::string all;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) all += std::string(PlatformTestLogLine(i)) + "\n";
    return all;
}

// Fixture with one scratch directory, one context and at most one open mail. Loops that need a
// second mail call CloseMail first, since OpenMail overwrites both handles.
class LinkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_.reset(new zn_context());
        // A run that admits its mail sets this process-wide level from OstrelDebug, so the old
        // value is kept here and put back in TearDown; otherwise one test's level would change the
        // logging of the next.
        saved_debug_ = debug;
        debug = 0;
        PlatformTestClearLog();
    }
    void TearDown() override {
        // Comes first so that the note and database are closed while the scratch directory still
        // exists; members are destroyed after TearDown.
        CloseMail();
        debug = saved_debug_;
        // An injected failure that has not fired yet would otherwise hit the next test.
        PlatformTestResetFailures();
    }

    // Replaces the whole file, so a setting left out of this call is missing in the next run even
    // if an earlier case had it. Binary mode keeps the ISO-8859-1 bytes as given.
    void WriteIni(const Settings& settings) {
        std::ofstream out(dir_.File("notes.ini"), std::ios::binary | std::ios::trunc);
        for (const auto& s : settings) out << s.first << "=" << s.second << "\n";
    }

    // A new mail in a database at the path (folders made as needed).
    void OpenMail(const std::string& path) {
        // Makes each leading folder in turn: "mail/sales.nsf" gives "mail", "a/b/c.nsf" gives "a"
        // and then "a/b". The result of mkdir is not looked at, because a folder may be there from
        // an earlier case; one that is really missing shows up in NSFDbCreate.
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
            mkdir(dir_.File(path.substr(0, at)).c_str(), 0700);
        // FALSE means an existing file is not overwritten, so a loop that uses a path again has to
        // delete the database first. A failed ASSERT leaves this method but not the calling test.
        ASSERT_EQ(NSFDbCreate(path.c_str(), 0, FALSE), NOERROR) << path;
        ASSERT_EQ(NSFDbOpen(path.c_str(), &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        // 0xFFFF as the length tells the platform that the text ends at its NUL.
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Quarterly", 0xFFFF), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "RoutingState", "", 0xFFFF), NOERROR);
    }
    // Closes the note before the database that holds it. Clearing the handles makes a second call
    // harmless, which TearDown relies on after a test has closed its mail itself.
    void CloseMail() {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        note_ = NULLHANDLE;
        db_ = NULLHANDLE;
    }

    // Returns 1 when the mail may go on and 0 when it is stopped. The label names the process: it
    // selects the rendering switch and starts the log lines.
    int Run(const char* label = "Router", DWORD* modified = nullptr) {
        return ProcessZarnLinksLogic(db_, note_, label, modified, ctx_.get());
    }

    // Declared first and so destroyed last, after the other members.
    ScratchDataDir dir_;
    std::unique_ptr<zn_context> ctx_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    WORD saved_debug_ = 0;
};

// ---- MyGetEnvironmentString ----

TEST_F(LinkSettingsTest, EnvironmentStringIsTranslatedCutAndTerminatedWithinItsSize) {
    const std::string latin1 = Latin1FromUtf8("Grüße");
    // Five characters, one byte each; a UTF-8 text that slipped through unconverted would have
    // seven.
    ASSERT_EQ(latin1.size(), 5u);
    // U+0085 is one ISO-8859-1 byte and two bytes of the platform's set.
    const std::string control = Latin1FromUtf8("ab\xC2\x85");
    ASSERT_EQ(control.size(), 3u);
    WriteIni({{"Plain", "abcdefgh"}, {"Accented", latin1}, {"Control", control}, {"Empty", ""}});

    struct Case {
        const char* name;
        // Counts the terminator: "abcdefgh" needs 9, and a size of 8 leaves seven characters.
        // "Control" needs 5, two letters, a two-byte character and the NUL, so a size of 4 drops
        // that character whole.
        WORD size;
        std::string expected;
    } cases[] = {
        {"Plain", 20, "abcdefgh"},
        {"Plain", 9, "abcdefgh"},
        {"Plain", 8, "abcdefg"},
        {"Plain", 4, "abc"},
        {"Plain", 1, ""},
        {"Accented", 20, LmbcsFromUtf8("Grüße")},
        {"Accented", 4, LmbcsFromUtf8("Grü")},
        {"Control", 20, LmbcsFromUtf8("ab\xC2\x85")},
        {"Control", 4, "ab"},  // the two-byte character does not fit whole
        {"Empty", 20, ""},
        {"Missing", 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.size));
        // Larger than the largest size in the table, 20, so the byte just past the given size can
        // be checked inside the buffer.
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        const WORD length = MyGetEnvironmentString(c.name, buffer, c.size);
        EXPECT_EQ(length, c.expected.size());
        // strnlen returns the size itself when it finds no NUL. This has to be an ASSERT, because
        // the string built below would otherwise read on past the size.
        ASSERT_LT(strnlen(buffer, c.size), c.size) << "no terminator within the size";
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.size], '#') << "written past the size";
    }
    // With size 0 there is no room even for the terminator, so nothing may be written; a null
    // buffer gives length 0 as well.
    char untouched = '#';
    EXPECT_EQ(MyGetEnvironmentString("Plain", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(MyGetEnvironmentString("Plain", nullptr, 20), 0);
}

// ---- Doc-link type 0 and the rendering switch ----

TEST_F(LinkSettingsTest, DocLinkTypeZeroOrMissingReadsNothingElse) {
    // A null pointer stands for a notes.ini without the type line, which has to act like type 0.
    for (const char* type : std::vector<const char*>{"0", nullptr}) {
        SCOPED_TRACE(type ? type : "missing");
        // Settings of many kinds, each of which would show if it were read: in the context, in the
        // global debug level, in the log of admitted databases or as a note in the trace database.
        Settings settings = {{"OstrelHintServer", "hint"},     {"OstrelForceView", "view"},
                             {"OstrelMapDBTo", "http://x/"},   {"OstrelMapDBFrom1", "0123456789ABCDEF"},
                             {"OstrelMapDBTo1", "http://y/"},  {"OstrelExcludeHintServer1", "Local"},
                             {"OstrelLimitToDB1", "nowhere"},  {"OstrelExcludedLinkText", "gone"},
                             {"OstrelMode", "1"},              {"OstrelTraceDb", "trace.nsf"},
                             {"OstrelDebug", "4"}};
        if (type) settings.push_back({"OstrelDocLinkType", type});
        WriteIni(settings);
        OpenMail("mail.box");
        ASSERT_EQ(NSFDbCreate("trace.nsf", 0, FALSE), NOERROR);
        const std::vector<std::string> before = NoteItems(note_);

        // Fills every byte with a pattern, so a field that is merely cleared shows up as well as
        // one that is set. Only the two fields changed below may differ after the run.
        zn_context expected;
        std::memset(&expected, 0x5A, sizeof expected);
        // A byte copy carries the padding along, which an assignment need not do; the memcmp after
        // the run compares padding too.
        std::memcpy(ctx_.get(), &expected, sizeof expected);
        expected.doc_link_type = 0;
        // Type 0 still reads the rendering switch, and a missing switch counts as on.
        expected.render_follows = 1;
        DWORD modified = 0;

        EXPECT_EQ(Run("Router", &modified), 1);
        EXPECT_EQ(std::memcmp(ctx_.get(), &expected, sizeof expected), 0) << "a setting was read";
        EXPECT_EQ(NoteItems(note_), before) << "the mail was changed";
        EXPECT_EQ(modified, 0u);
        EXPECT_EQ(debug, 0) << "OstrelDebug was read";
        DBHANDLE trace = NULLHANDLE;
        ASSERT_EQ(NSFDbOpen("trace.nsf", &trace), NOERROR);
        // Starting from 0, the search would give the first note; not found means that the database
        // is still empty.
        NOTEID id = 0;
        EXPECT_EQ(PlatformTestNextNoteId(trace, 0, &id), ERR_ITEM_NOT_FOUND) << "a trace copy was written";
        NSFDbClose(trace);
        CloseMail();
        // The next pass creates both databases again under the same names.
        ASSERT_EQ(NSFDbDelete("mail.box"), NOERROR);
        ASSERT_EQ(NSFDbDelete("trace.nsf"), NOERROR);
    }
}

// "HTTP Server" goes by OstreliNotesRendering, while "Router" and "Http" go by
// OstrelOutboundRendering, and the other switch has no effect. "0" and "0ff" both turn rendering
// off; an empty or missing value leaves it on.
TEST_F(LinkSettingsTest, RenderingFollowsTheSwitchOfTheProcess) {
    struct Case {
        const char* label;
        Settings settings;
        DWORD expected;
    } cases[] = {
        {"Router", {}, 1},
        {"Router", {{"OstrelOutboundRendering", "0"}}, 0},
        {"Router", {{"OstrelOutboundRendering", "0ff"}}, 0},
        {"Router", {{"OstrelOutboundRendering", "1"}}, 1},
        {"Router", {{"OstrelOutboundRendering", ""}}, 1},
        {"Router", {{"OstreliNotesRendering", "0"}}, 1},
        {"HTTP Server", {{"OstreliNotesRendering", "0"}}, 0},
        {"HTTP Server", {{"OstrelOutboundRendering", "0"}}, 1},
        {"Http", {{"OstrelOutboundRendering", "0"}}, 0},
    };
    OpenMail("mail.box");
    for (const Case& c : cases) {
        // Type 0 ends the reading of settings early and type 4 goes on to the rewrite; the switch
        // must be taken over in both.
        for (const char* type : {"0", "4"}) {
            SCOPED_TRACE(std::string(c.label) + " type " + type + " case " + std::to_string(&c - cases));
            Settings settings = c.settings;
            settings.push_back({"OstrelDocLinkType", type});
            WriteIni(settings);
            // Neither 0 nor 1, so a run that leaves the field alone fails.
            ctx_->render_follows = 7;
            EXPECT_EQ(Run(c.label), 1);
            EXPECT_EQ(ctx_->render_follows, c.expected);
        }
    }
}

// ---- Lists ----

TEST_F(LinkSettingsTest, NumberedListsEndAtTheFirstMissingEntryAndAreCutToTheirFields) {
    // Both texts are longer than their fields: 100 characters are cut to 79 and 60 to 39, which
    // leaves a byte for the terminator.
    const std::string longServer(100, 's');
    const std::string longView(60, 'v');
    WriteIni({{"OstrelDocLinkType", "1"},
              {"OstrelHintServer", "Hub/Acme"},
              {"OstrelHintServer1", "One/Acme"},
              {"OstrelHintServer2", longServer},
              {"OstrelHintServer4", "Four/Acme"},
              {"OstrelForceView1", longView},
              {"OstrelForceView3", "Three"},
              {"OstrelExcludedLinkText", std::string(300, 'x')}});
    OpenMail("mail.box");
    // Entries expected to be empty must have been cleared by the run, since they start out as 'z'.
    std::memset(ctx_->hint_servers, 'z', sizeof ctx_->hint_servers);
    std::memset(ctx_->forced_views, 'z', sizeof ctx_->forced_views);
    ASSERT_EQ(Run(), 1);

    // Entry 0 comes from the setting without a number, and entry n from the one numbered n.
    // OstrelHintServer3 is missing, so the list ends there and OstrelHintServer4 is not taken.
    EXPECT_STREQ(ctx_->hint_servers[0], "Hub/Acme");
    EXPECT_STREQ(ctx_->hint_servers[1], "One/Acme");
    EXPECT_EQ(std::string(ctx_->hint_servers[2]), longServer.substr(0, 79));
    EXPECT_STREQ(ctx_->hint_servers[3], "");
    EXPECT_STREQ(ctx_->hint_servers[4], "") << "read past the first missing entry";
    EXPECT_STREQ(ctx_->forced_views[0], "");
    EXPECT_EQ(std::string(ctx_->forced_views[1]), longView.substr(0, 39));
    EXPECT_STREQ(ctx_->forced_views[3], "") << "read past the first missing entry";
    EXPECT_EQ(std::string(ctx_->excluded_link_text), std::string(255, 'x'));
}

// A source counts when it has a target or a forced view of the same number. In the first case
// source 2 counts through OstrelForceView2, source 3 has neither and ends the list at 2, and the
// complete pair 4 is not reached.
TEST_F(LinkSettingsTest, MapListEndsAtASourceWithNeitherTargetNorForcedView) {
    struct Case {
        const char* what;
        Settings settings;
        WORD count;
    } cases[] = {
        {"third source alone",
         {{"OstrelMapDBFrom1", "0123456789ABCDEF"},
          {"OstrelMapDBTo1", "http://one/"},
          {"OstrelMapDBFrom2", "1111222233334444"},
          {"OstrelForceView2", "ByDate"},
          {"OstrelMapDBFrom3", "5555666677778888"},
          {"OstrelMapDBFrom4", "9999AAAABBBBCCCC"},
          {"OstrelMapDBTo4", "http://four/"}},
         2},
        {"third source with a forced view",
         {{"OstrelMapDBFrom1", "0123456789ABCDEF"},
          {"OstrelMapDBTo1", "http://one/"},
          {"OstrelMapDBFrom2", "1111222233334444"},
          {"OstrelForceView2", "ByDate"},
          {"OstrelMapDBFrom3", "5555666677778888"},
          {"OstrelForceView3", "ByName"}},
         3},
        {"no source", {{"OstrelMapDBTo1", "http://one/"}}, 0},
    };
    OpenMail("mail.box");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = c.settings;
        settings.push_back({"OstrelDocLinkType", "8"});
        settings.push_back({"OstrelMapDBTo", "http://default/%s"});
        WriteIni(settings);
        std::memset(ctx_->map_sources, 'z', sizeof ctx_->map_sources);
        std::memset(ctx_->map_targets, 'z', sizeof ctx_->map_targets);
        ASSERT_EQ(Run(), 1);
        EXPECT_EQ(ctx_->map_count, c.count);
        // Entry 0 has no source: it holds the default target from OstrelMapDBTo, which is read
        // even when the list is empty. The count covers the numbered entries alone.
        EXPECT_STREQ(ctx_->map_sources[0], "");
        EXPECT_STREQ(ctx_->map_targets[0], "http://default/%s");
        if (c.count >= 2) {
            EXPECT_STREQ(ctx_->map_sources[1], "0123456789ABCDEF");
            EXPECT_STREQ(ctx_->map_targets[1], "http://one/");
            EXPECT_STREQ(ctx_->map_sources[2], "1111222233334444");
            EXPECT_STREQ(ctx_->map_targets[2], "");
            EXPECT_STREQ(ctx_->forced_views[2], "ByDate");
        }
        if (c.count == 3) {
            EXPECT_STREQ(ctx_->forced_views[3], "ByName");
        }
        EXPECT_STREQ(ctx_->map_targets[4], "") << "read past the end of the list";
    }
}

// One excluded server is enough to leave the included list unread. Replica IDs are read once
// either server list has an entry, so a replica ID by itself gives a count of 0.
TEST_F(LinkSettingsTest, IncludedServersAreIgnoredWhenAnExcludedOneIsSet) {
    struct Case {
        const char* what;
        Settings settings;
        WORD excluded, included, replicas;
    } cases[] = {
        {"excluded and included",
         {{"OstrelExcludeHintServer1", "Local"},
          {"OstrelExcludeHintServer2", "Old/Acme"},
          {"OstrelIncludeHintServer1", "Hub/Acme"},
          {"OstrelIncludeReplicaID1", "0123456789ABCDEF"}},
         2, 0, 1},
        {"included only",
         {{"OstrelIncludeHintServer1", "Hub/Acme"},
          {"OstrelIncludeHintServer2", "Spoke/Acme"},
          {"OstrelIncludeReplicaID1", "0123456789ABCDEF"},
          {"OstrelIncludeReplicaID2", "1111222233334444"}},
         0, 2, 2},
        {"replicas without a server", {{"OstrelIncludeReplicaID1", "0123456789ABCDEF"}}, 0, 0, 0},
    };
    OpenMail("mail.box");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = c.settings;
        settings.push_back({"OstrelDocLinkType", "2"});
        WriteIni(settings);
        // The context is not reset between cases, so each run has to replace what the one before
        // it stored.
        ASSERT_EQ(Run(), 1);
        EXPECT_EQ(ctx_->excluded_count, c.excluded);
        EXPECT_EQ(ctx_->included_count, c.included);
        EXPECT_EQ(ctx_->included_replica_count, c.replicas);
        if (c.excluded) {
            EXPECT_STREQ(ctx_->excluded_servers[0], "Local");
        }
        if (c.excluded) {
            EXPECT_STREQ(ctx_->included_servers[0], "");
        }
        if (c.included) {
            EXPECT_STREQ(ctx_->included_servers[1], "Spoke/Acme");
        }
        if (c.replicas) {
            EXPECT_STREQ(ctx_->included_replicas[0], "0123456789ABCDEF");
        }
        // The case before this one stored two replica IDs, so the empty text shows that the run
        // cleared them.
        if (!c.replicas) {
            EXPECT_STREQ(ctx_->included_replicas[0], "");
        }
    }
}

// ---- Limited databases ----

TEST_F(LinkSettingsTest, LimitedDatabasesAdmitANameAfterAFolderOnly) {
    // A limit matches where its first occurrence starts the path or follows a folder separator; it
    // need not reach the path's end, so "mail" admits "mail/sales.nsf". In "presales/sales.nsf"
    // the first "sales" follows an 'e', so the mail is refused although a later one follows the
    // slash. A missing or empty entry ends the list, and an empty first entry means no limit at
    // all.
    struct Case {
        const char* path;
        Settings limits;
        int expected;
    } cases[] = {
        {"mail/sales.nsf", {{"OstrelLimitToDB1", "sales.nsf"}}, 1},
        {"sales.nsf", {{"OstrelLimitToDB1", "sales.nsf"}}, 1},
        {"mail/presales.nsf", {{"OstrelLimitToDB1", "sales.nsf"}}, 0},
        // Only the first occurrence counts.
        {"presales/sales.nsf", {{"OstrelLimitToDB1", "sales"}}, 0},
        {"mail/presales.nsf", {{"OstrelLimitToDB1", "sales.nsf"}, {"OstrelLimitToDB2", "presales.nsf"}}, 1},
        {"mail/sales.nsf", {{"OstrelLimitToDB1", "x.nsf"}, {"OstrelLimitToDB3", "sales.nsf"}}, 0},
        {"mail/sales.nsf", {{"OstrelLimitToDB1", "x.nsf"}, {"OstrelLimitToDB2", ""}, {"OstrelLimitToDB3", "sales.nsf"}},
         0},
        {"mail/sales.nsf", {{"OstrelLimitToDB1", ""}}, 1},
        {"mail/sales.nsf", {{"OstrelLimitToDB1", "mail"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " case " + std::to_string(&c - cases));
        debug = 2;  // an admitted mail sets it from notes.ini
        Settings settings = c.limits;
        settings.push_back({"OstrelDocLinkType", "4"});
        WriteIni(settings);
        OpenMail(c.path);
        // Cleared after the mail is set up, so the exact comparison below sees the lines of the
        // run alone.
        PlatformTestClearLog();
        EXPECT_EQ(Run("Router [4]"), c.expected);
        const std::string log = LogLines();
        // Without a limit there is no decision to report, so the log stays empty even at level 2.
        if (c.limits[0].second.empty()) {
            EXPECT_EQ(log, "");
        } else if (c.expected) {
            EXPECT_EQ(log, "Router [4]: Allowed '" + std::string(c.path) + "' because one of limited dbs\n");
        } else {
            EXPECT_EQ(log, "Router [4]: Skipped '" + std::string(c.path) + "' because not one of limited dbs\n");
        }
        CloseMail();
        ASSERT_EQ(NSFDbDelete(c.path), NOERROR);
    }
}

TEST_F(LinkSettingsTest, LimitedDatabasesAdmitANameAfterABackslash) {
    WriteIni({{"OstrelDocLinkType", "4"}, {"OstrelLimitToDB1", "sales.nsf"}});
    // Done by hand instead of through OpenMail, because the database is created under a path with
    // a slash and opened under one with a backslash.
    mkdir(dir_.File("mail").c_str(), 0700);
    ASSERT_EQ(NSFDbCreate("mail/sales.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail\\sales.nsf", &db_), NOERROR);
    char path[MAXPATH + 1];
    ASSERT_EQ(NSFDbPathGet(db_, path, nullptr), NOERROR);
    // Without this check the test could pass through the slash rule, if the platform gave the path
    // back with a slash.
    ASSERT_STREQ(path, "mail\\sales.nsf") << "the path as opened";
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    EXPECT_EQ(Run(), 1);
}

TEST_F(LinkSettingsTest, UnreadableDatabasePathStopsTheMailWhenDatabasesAreLimited) {
    // A relative path longer than the path buffer opens, but cannot be read back.
    std::string path;
    while (path.size() < 280) path += "folder" + std::to_string(path.size()) + "/";
    path += "sales.nsf";
    // OpenMail makes the folders one level at a time, which this deeply nested path needs.
    OpenMail(path);
    char canonical[MAXPATH + 1];
    // Makes sure the path really cannot be read back; otherwise the cases below would test an
    // ordinary mismatch.
    ASSERT_EQ(NSFDbPathGet(db_, canonical, nullptr), ERR_PATH_TOO_LONG);

    // With a limit, an unreadable path stops the mail, and the reason is logged at level 2 but not
    // at 1. Without a limit the path does not matter and the mail passes.
    struct Case {
        WORD debugLevel;
        const char* limit;
        int expected;
        bool logged;
    } cases[] = {{2, "sales.nsf", 0, true}, {1, "sales.nsf", 0, false}, {2, nullptr, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.debugLevel) + (c.limit ? " limited" : " not limited"));
        Settings settings = {{"OstrelDocLinkType", "4"}};
        if (c.limit) settings.push_back({"OstrelLimitToDB1", c.limit});
        WriteIni(settings);
        // Set for each case, since an admitted mail replaces the level with the one from
        // notes.ini.
        debug = c.debugLevel;
        PlatformTestClearLog();
        EXPECT_EQ(Run("Router"), c.expected);
        EXPECT_EQ(LogLines(), c.logged ? "Router: Skipped because error with database and limited dbs: " +
                                             StatusText(ERR_PATH_TOO_LONG) + "\n"
                                       : "");
    }
}

// ---- The end of the settings ----

TEST_F(LinkSettingsTest, AdmittedMailRunsTheRewriteWithTheEventDebugLevel) {
    WriteIni({{"OstrelDocLinkType", "1"}, {"OstrelDebug", "3"}});
    OpenMail("mail.box");
    const std::vector<std::string> before = NoteItems(note_);
    DWORD modified = 0;
    EXPECT_EQ(Run("Router", &modified), 1);
    // Set although the mail has no Body and its items stay the same: it tells that the rewrite ran
    // through, not that something changed.
    EXPECT_EQ(modified, 1u);
    EXPECT_EQ(debug, 3);
    EXPECT_EQ(NoteItems(note_), before);
    // The caller may pass no place for the modified flag.
    EXPECT_EQ(Run("Router", nullptr), 1);
}

// A rewrite that fails leaves the mail as it was and stops it: no
// conversion may follow (0, modified untouched); the same mail passes once
// nothing fails, and then carries the marker instead of the stamp.
TEST_F(LinkSettingsTest, FailedRewriteStopsTheMail) {
    WriteIni({{"OstrelDocLinkType", "2"}, {"OstrelPrependDocLink", "1"}});
    const doclinkbytes::LinkIds ids = {{0x11223344, 0x85256E1D}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    const cdbytes::Bytes value = doclinkbytes::CompositeValue(
        {cdbytes::Paragraph(), cdbytes::Text("See"), doclinkbytes::LinkExport(ids, "Figures", "Hub")});
    for (bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "a link file not written" : "nothing fails");
        // Two names, because the first database is not deleted and OpenMail does not create over
        // an existing file.
        OpenMail(failing ? "failing.box" : "passing.box");
        // The value starts with its two-byte type word, while NSFItemAppend takes the type as an
        // argument, so the data begins two bytes in and is two bytes shorter.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data() + 2,
                                static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
        const std::vector<std::string> before = NoteItems(note_);
        // Armed after the mail is set up, so the first object write it meets is the link file that
        // type 2 attaches for the link.
        if (failing) PlatformTestFailObjectWrite(1);
        DWORD modified = 0;
        EXPECT_EQ(Run("Router", &modified), failing ? 0 : 1);
        EXPECT_EQ(modified, failing ? 0u : 1u);
        if (failing) {
            // Proves that the stop came from the injected failure and that the rewrite got as far
            // as writing the file.
            EXPECT_EQ(PlatformTestFailuresFired(), 1);
            EXPECT_EQ(NoteItems(note_), before);
        } else {
            EXPECT_TRUE(NSFItemIsPresent(note_, "OstrelLinksDone", 15));
        }
        EXPECT_FALSE(NSFItemIsPresent(note_, gStampDate, static_cast<WORD>(std::strlen(gStampDate))));
        // Needed inside the loop, as TearDown runs just once, after both passes.
        PlatformTestResetFailures();
        CloseMail();
    }
}

}  // namespace
