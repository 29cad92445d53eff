// Design elements made or reused through the session, on stand-in
// databases: the items of each kind, overwriting, source files, messages and
// every failure path.
#include "core/design_element.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database_access.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/timedate.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/design_fixtures.h"
#include "tests/support/message_capture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/script_output.h"

namespace {

// Makes design elements in a scratch design.nsf through CreateDesignElement and CreateDesignNote,
// and compares whole stored notes with what is expected. StoreDesign writes a note to start from,
// Make asks the session for an element, and Find and Stored look at the database through handles
// of their own, so they see what was saved and not what the element merely holds in memory. A
// returned element belongs to the test: until deleted it sits on the session's list and keeps one
// note and one database open. The later tests make single updates, appends or allocations fail and
// check that nothing half done stays behind.
const char kDb[] = "design.nsf";
// The body a newly connected element holds before anything is written to it.
const StoredValue kBlank{TYPE_COMPOSITE, BlankRichTextValue()};

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
StoredValue Text(const std::string& text) { return {TYPE_TEXT, TextBytes(text)}; }
// Takes the raw bytes of the double, so a comparison is exact to the bit and never goes through
// text.
StoredValue Number(double value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return {TYPE_NUMBER, bytes};
}
// The expected bytes come from the fixture file, which the DesignFixtures test below compares with
// the output of its script.
StoredValue Info() {
    return {TYPE_COMPOSITE, Bytes(kDesignInfoDocument, kDesignInfoDocument + kDesignInfoDocumentLength)};
}
// The two halves go in with Innards[0] first, the order in which the stored item is compared.
StoredValue Time(const TIMEDATE& time) {
    Bytes bytes;
    cdbytes::PutDword(bytes, time.Innards[0]);
    cdbytes::PutDword(bytes, time.Innards[1]);
    return {TYPE_TIME, bytes};
}

// A body that differs from the blank one, so that a kept body can be told from a new one.
Bytes SomeRecords(const std::string& text) {
    return cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text(text)});
}

// Every item of a note by name; several values of one name are all kept.
using NoteItems = std::map<std::string, std::vector<StoredValue>>;

// Callback for NSFItemScan, called for each item. The value begins with its two-byte type, low
// byte first, and valueLength counts those two bytes: the text 5 arrives as three bytes, of which
// one is data. The name comes with a length, so it is not read up to a NUL.
STATUS CollectItem(WORD, WORD, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) {
    auto* items = static_cast<NoteItems*>(parameter);
    const BYTE* bytes = static_cast<const BYTE*>(value);
    WORD type = static_cast<WORD>(bytes[0] | bytes[1] << 8);
    (*items)[std::string(name, nameLength)].push_back({type, Bytes(bytes + 2, bytes + valueLength)});
    return NOERROR;
}

class DesignElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<LSXLsiSession>();
        capture_.Start();
        ASSERT_EQ(NSFDbCreate(kDb, 0, FALSE), NOERROR);
        // The clock is set so that a time the library stores in $FileModDT equals the one Now
        // returns, however long the test takes.
        PlatformTestSetClock(1700000000, 25);
    }
    void TearDown() override {
        PlatformTestResetFailures();
        PlatformTestClearClock();
        // The session goes before the counts are taken, so a note or database it should have
        // released by then shows up as open.
        session_.reset();
        capture_.Stop();
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
    }

    // The casts are needed because CreateDesignElement takes plain char pointers. Many callers
    // pass string literals, so the library must not write through them.
    TarvoRTItem* Make(const char* kind, const char* name, const char* properties = "", const char* db = kDb) {
        return session_->CreateDesignElement(const_cast<char*>(kind), const_cast<char*>(""), const_cast<char*>(db),
                                             const_cast<char*>(name), const_cast<char*>(properties));
    }

    // Walks the session's linked list of elements; deleting an element has to take it off.
    int ItemsOnList() const {
        int count = 0;
        for (TarvoRTItem* item = session_->rtitem_list; item; item = item->next) ++count;
        return count;
    }

    // The stored design note of the name, 0 when there is none.
    NOTEID Find(const std::string& name) {
        DBHANDLE db = NULLHANDLE;
        EXPECT_EQ(NSFDbOpen(kDb, &db), NOERROR);
        NOTEID id = 0;
        // All kinds of element are stored with the form class and differ in their $Flags, so one
        // class finds them all. On failure the id is set back to 0, whatever the lookup left in
        // it.
        if (NIFFindDesignNote(db, name.c_str(), NOTE_CLASS_FORM, &id) != NOERROR) id = 0;
        NSFDbClose(db);
        return id;
    }

    // Reads the note afresh from the database, so changes an element has made but not saved do not
    // appear. The class is handed back when a pointer is given for it.
    NoteItems Stored(NOTEID id, WORD* noteClass = nullptr) {
        NoteItems items;
        DBHANDLE db = NULLHANDLE;
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFDbOpen(kDb, &db), NOERROR);
        EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
        EXPECT_EQ(NSFItemScan(note, CollectItem, &items), NOERROR);
        if (noteClass) NSFNoteGetInfo(note, _NOTE_CLASS, noteClass);
        NSFNoteClose(note);
        NSFDbClose(db);
        return items;
    }

    // A design note written by the test itself: class 4, $TITLE and items.
    NOTEID StoreDesign(const std::string& title, const NoteItems& items) {
        DBHANDLE db = NULLHANDLE;
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFDbOpen(kDb, &db), NOERROR);
        EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
        WORD formClass = NOTE_CLASS_FORM;
        NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
        // The title is written here and not taken from items, so a stored note has one entry more
        // than the map it was made from.
        EXPECT_EQ(NSFItemSetText(note, "$TITLE", title.c_str(), 0xFFFF), NOERROR);
        for (const auto& item : items)
            for (const StoredValue& value : item.second)
                EXPECT_EQ(NSFItemAppend(note, 0, item.first.c_str(), static_cast<WORD>(item.first.size()), value.type,
                                        value.bytes.data(), static_cast<DWORD>(value.bytes.size())),
                          NOERROR);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        // The id is read after the update, which is what gives a new note its id.
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        NSFDbClose(db);
        return id;
    }

    static TIMEDATE Now() {
        TIMEDATE now;
        OSCurrentTIMEDATE(&now);
        return now;
    }

    ScratchDataDir dir_;
    std::unique_ptr<LSXLsiSession> session_;
    MessageCapture capture_;
};

TEST(DesignFixtures, StoredBytesAreWhatTheScriptWrites) {
    ExpectStoredFileIsScriptOutput("tests/support/make_design_fixtures.py", "tests/support/design_fixtures.cpp");
}

TEST_F(DesignElementTest, EachKindIsMadeWithItsItems) {
    // item names the body item the element is connected to, items is the complete stored note. As
    // the whole map is compared, an item too many fails just like one missing. No row lists the
    // body: connecting puts it on the open note and does not save it. Kinds are matched without
    // regard to case, as SUBFORM shows, and $ImageNames and $FileNames keep what follows the last
    // slash or backslash: web\index.html gives index.html.
    struct Case {
        const char* kind;
        const char* name;
        const char* item;
        NoteItems items;
    } cases[] = {
        {"Form", "Main", "$Body",
         {{"$TITLE", {Text("Main")}}, {"$Info", {Info()}}, {"$DesignerVersion", {Text("5")}}, {"$Flags", {Text("")}}}},
        {"image resource", "pictures/logo.gif", "$ImageData",
         {{"$TITLE", {Text("pictures/logo.gif")}},
          {"$DesignerVersion", {Text("5")}},
          {"$Flags", {Text("34CiQ")}},
          {"$ImageNames", {Text("logo.gif")}},
          {"$ImagesWide", {Number(1)}},
          {"$ImagesHigh", {Number(1)}},
          {"$ImagesColorize", {Number(0)}}}},
        {"Page", "Home", "$Body",
         {{"$TITLE", {Text("Home")}},
          {"$Info", {Info()}},
          {"$DesignerVersion", {Text("5")}},
          {"$Flags", {Text("C34WQ")}}}},
        {"Shared Field", "Common", "$Body",
         {{"$TITLE", {Text("Common")}},
          {"$Info", {Info()}},
          {"$DesignerVersion", {Text("5")}},
          {"$Flags", {Text("")}}}},
        {"SUBFORM", "Part", "$Body",
         {{"$TITLE", {Text("Part")}},
          {"$Info", {Info()}},
          {"$DesignerVersion", {Text("5")}},
          {"$Flags", {Text("CUA3")}}}},
        {"File Resource", "web\\index.html", "$FileData",
         {{"$TITLE", {Text("web\\index.html")}},
          {"$DesignerVersion", {Text("6")}},
          {"$Flags", {Text("345Cg>Q")}},
          {"$FlagsExt", {Text("D")}},
          {"$FileNames", {Text("index.html")}},
          {"$MimeType", {Text("text/html")}},
          {"$FileModDT", {Time(Now())}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TarvoRTItem* item = Make(c.kind, c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsConnected, 1);
        EXPECT_STREQ(item->item_name, c.item);
        EXPECT_EQ(item->last_status, NOERROR);
        // The open note has the blank body, while the stored note compared below has none.
        EXPECT_EQ(ItemValues(item->note_handle, c.item), std::vector<StoredValue>{kBlank});

        NOTEID id = Find(c.name);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(item->note_id, id);
        WORD noteClass = 0;
        EXPECT_EQ(Stored(id, &noteClass), c.items);
        EXPECT_EQ(noteClass, NOTE_CLASS_FORM);

        // The design-name opener finds the same note.
        DBHANDLE db = NULLHANDLE;
        NOTEHANDLE note = NULLHANDLE;
        // Id 0 makes OpenNote go by the name. It must reach the same note, so names are stored in
        // the form the lookup expects, path separators included.
        ASSERT_EQ(OpenNote(session_.get(), "", kDb, 0, c.name, nullptr, nullptr, &db, &note, 0, 0, nullptr), NOERROR);
        NOTEID opened = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &opened);
        EXPECT_EQ(opened, id);
        CloseNote(db, note);
        // Deleting closes the element's note and database and takes it off the list, which the end
        // of this test and TearDown both check.
        delete item;
    }
    EXPECT_TRUE(CapturedMessages().empty());
    EXPECT_EQ(ItemsOnList(), 0);
}

TEST_F(DesignElementTest, FileResourceFlagsFollowTheExtension) {
    // The extension is compared without regard to case. A style sheet has flags of its own and no
    // $MimeType, htm and html share theirs, and a script file gets the general flags without a
    // type. In dir.v2/file the dot belongs to the directory, so the name counts as having no
    // extension.
    struct Case {
        const char* name;
        const char* flags;
        const char* mimeType;  // null: no $MimeType
    } cases[] = {
        {"site.css", "D34C=Q", nullptr},      {"upper.CSS", "D34C=Q", nullptr},
        {"page.htm", "345Cg>Q", "text/html"}, {"page.HTML", "345Cg>Q", "text/html"},
        {"notes.txt", "345CgQ", "text/plain"}, {"code.js", "345CgQ", nullptr},
        {"no extension", "345CgQ", nullptr},  {"dir.v2/file", "345CgQ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarvoRTItem* item = Make("File Resource", c.name);
        ASSERT_NE(item, nullptr);
        delete item;
        NoteItems items = Stored(Find(c.name));
        // Indexing the map with a missing name gives an empty list, so an absent item fails the
        // comparison instead of throwing.
        EXPECT_EQ(items["$Flags"], std::vector<StoredValue>{Text(c.flags)});
        EXPECT_EQ(items["$FlagsExt"], std::vector<StoredValue>{Text("D")});
        if (c.mimeType) {
            EXPECT_EQ(items["$MimeType"], std::vector<StoredValue>{Text(c.mimeType)});
        } else {
            // Asks with count, as an index would add an empty entry for the name.
            EXPECT_EQ(items.count("$MimeType"), 0u);
        }
    }
}

TEST_F(DesignElementTest, ExistingElementIsReturnedAsItIs) {
    const NoteItems before = {{"$Body", {{TYPE_COMPOSITE, SomeRecords("kept")}}}, {"$Flags", {Text("C34WQ")}}};
    NOTEID id = StoreDesign("Home", before);
    // Taken from the database and not from before, since the stored note also has the $TITLE that
    // StoreDesign adds.
    const NoteItems stored = Stored(id);
    // Both words are in lower case: the kind and the stored title Home are found all the same. The
    // message then uses the proper name of the kind but the caller's spelling of the title.
    TarvoRTItem* item = Make("page", "home");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Page 'home' already exists."});
    EXPECT_EQ(item->note_id, id);
    EXPECT_EQ(ItemValues(item->note_handle, "$Body"), before.at("$Body"));
    delete item;
    // The whole note is compared, so returning an existing element must not save anything, not
    // even an item that was missing.
    EXPECT_EQ(Stored(id), stored);
}

// Overwrite= on an existing element deletes its body (one without a body
// is no failure) and connects a new blank one.
TEST_F(DesignElementTest, OverwriteGivesANewBlankBody) {
    struct Case {
        const char* name;
        NoteItems items;
    } cases[] = {
        {"with body", {{"$Body", {{TYPE_COMPOSITE, SomeRecords("old")}}}}},
        {"without body", {{"$Flags", {Text("C34WQ")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NOTEID id = StoreDesign(c.name, c.items);
        TarvoRTItem* item = Make("Page", c.name, "Overwrite=yes");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->note_id, id);
        // The id is the old one, so the note was reused. Its new body is blank even where there
        // was none to delete.
        EXPECT_EQ(ItemValues(item->note_handle, "$Body"), std::vector<StoredValue>{kBlank});
        delete item;
        // Deleting the old body is saved at once, the new blank one is not: an element dropped
        // without saving leaves a note without a body.
        EXPECT_EQ(Stored(id).count("$Body"), 0u);
    }
    EXPECT_TRUE(CapturedMessages().empty());
}

// A file resource is saved at once when it names its source file, unless
// OverrideSave= says no; a bare path is the source file and overwrites.
TEST_F(DesignElementTest, FileResourceWithSourceFileIsSaved) {
    // An empty SourceFile= counts as no source file. Quotes let a path contain a blank, as in the
    // second row. A value of Yes for OverrideSave= leaves the saving to the caller, while No
    // changes nothing.
    struct Case {
        const char* name;
        const char* properties;
        bool saved;
    } cases[] = {
        {"a.css", "SourceFile=/data/a.css", true},
        {"b.css", "SourceFile='/data/my b.css' OverrideSave=No", true},
        {"c.css", "SourceFile=/data/c.css OverrideSave=Yes", false},
        {"d.css", "SourceFile=", false},
        {"e.css", "", false},
        {"f.css", "/data/f.css", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        // Each element exists beforehand with a known body, so the result shows whether that body
        // was kept or replaced.
        NOTEID id = StoreDesign(c.name, {{"$FileData", {{TYPE_COMPOSITE, SomeRecords("old")}}}});
        TarvoRTItem* item = Make("File Resource", c.name, c.properties);
        ASSERT_NE(item, nullptr);
        // Only the bare path overwrites: the others keep the old body.
        const bool overwritten = c.properties[0] == '/';
        // For the bare path the body is the blank one: the source file is named but none of its
        // content is read into the element here.
        const std::vector<StoredValue> body =
            overwritten ? std::vector<StoredValue>{kBlank}
                        : std::vector<StoredValue>{{TYPE_COMPOSITE, SomeRecords("old")}};
        EXPECT_EQ(ItemValues(item->note_handle, "$FileData"), body);
        delete item;
        NoteItems stored = Stored(id);
        if (c.saved) {
            EXPECT_EQ(stored["$FileData"], body);
        } else if (overwritten) {
            EXPECT_EQ(stored.count("$FileData"), 0u);
        } else {
            EXPECT_EQ(stored["$FileData"], body);
        }
    }
}

TEST_F(DesignElementTest, BarePathSavesANewFileResource) {
    TarvoRTItem* item = Make("File Resource", "new.txt", "/data/new.txt");
    ASSERT_NE(item, nullptr);
    delete item;
    NoteItems stored = Stored(Find("new.txt"));
    // Unlike an ordinary new element, whose body is only in memory, this one has its blank body in
    // the database, because naming a source file saved it.
    EXPECT_EQ(stored["$FileData"], std::vector<StoredValue>{kBlank});
    EXPECT_EQ(stored["$MimeType"], std::vector<StoredValue>{Text("text/plain")});
}

TEST_F(DesignElementTest, UrlEncodeWorksOnACopyOfTheName) {
    // In read-only memory: encoding in place would crash.
    static const char kName[] = "my pictures\\new:logo.gif";
    TarvoRTItem* item = Make("Image Resource", kName, "URLEncode=Yes");
    ASSERT_NE(item, nullptr);
    delete item;
    EXPECT_STREQ(kName, "my pictures\\new:logo.gif");
    // The blank became a plus sign, the backslash a slash and the colon an underscore. $ImageNames
    // is cut from the encoded name, hence new_logo.gif and not logo.gif.
    NOTEID id = Find("my+pictures/new_logo.gif");
    ASSERT_NE(id, 0u);
    NoteItems stored = Stored(id);
    EXPECT_EQ(stored["$TITLE"], std::vector<StoredValue>{Text("my+pictures/new_logo.gif")});
    EXPECT_EQ(stored["$ImageNames"], std::vector<StoredValue>{Text("new_logo.gif")});

    // Without it the name is stored as given.
    item = Make("Image Resource", kName, "URLEncode=No");
    ASSERT_NE(item, nullptr);
    delete item;
    EXPECT_NE(Find(kName), 0u);
}

TEST_F(DesignElementTest, DatabaseThatCannotBeOpened) {
    TarvoRTItem* item = Make("Form", "F", "", "missing.nsf");
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(ItemsOnList(), 0);
    const std::vector<std::string>& messages = CapturedMessages();
    ASSERT_FALSE(messages.empty());
    // The opener reports first and the session adds its own message with the names. That one is
    // searched for in the whole list, so its position is left open.
    EXPECT_EQ(messages[0], "DOVRA: Unable to open database.");
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "DOVRA: Database 'missing.nsf' on server '' could not be accessed."),
              messages.end());
}

// Callers' texts of any length are cut so that the message keeps its end.
TEST_F(DesignElementTest, MessagesCutLongTexts) {
    const std::string longPath(6000, 'd');
    const std::string longServer(6000, 's');
    // Called directly because Make passes an empty server name, and here server and path are both
    // far longer than a message may be.
    TarvoRTItem* item = session_->CreateDesignElement(const_cast<char*>("Form"), const_cast<char*>(longServer.c_str()),
                                                      const_cast<char*>(longPath.c_str()), const_cast<char*>("F"),
                                                      const_cast<char*>(""));
    EXPECT_EQ(item, nullptr);
    const std::string suffix = "' could not be accessed.";
    bool found = false;
    for (const std::string& message : CapturedMessages()) {
        // 17 is the length of the text compared, so messages of other kinds are skipped; found
        // makes sure that at least one was checked.
        if (message.compare(0, 17, "DOVRA: Database '") != 0) continue;
        found = true;
        // Strictly below the buffer size, which leaves a byte for the closing NUL.
        EXPECT_LT(message.size(), static_cast<size_t>(SESSION_TEXT_SIZE));
        // Without this the subtraction below could wrap, as the sizes are unsigned.
        ASSERT_GT(message.size(), suffix.size());
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
    }
    EXPECT_TRUE(found);

    CapturedMessages().clear();
    const std::string longName(6000, 'n');
    StoreDesign(longName, {});
    item = Make("Page", longName.c_str());
    ASSERT_NE(item, nullptr);
    delete item;
    ASSERT_EQ(CapturedMessages().size(), 1u);
    const std::string& message = CapturedMessages()[0];
    EXPECT_LT(message.size(), static_cast<size_t>(SESSION_TEXT_SIZE));
    // The first 13 characters and the last 17 are both intact, so the cut was made inside the
    // name.
    EXPECT_EQ(message.compare(0, 13, "DOVRA: Page '"), 0);
    EXPECT_EQ(message.substr(message.size() - 17), "' already exists.");
}

TEST_F(DesignElementTest, BadArgumentsGiveNullAndTouchNothing) {
    // Null or empty arguments and unknown kinds are refused before the database is opened. The
    // Frameset row shows it: its database does not exist, yet no message about that is sent.
    struct Case {
        const char* kind;
        const char* name;
        const char* db;
    } cases[] = {
        {nullptr, "X", kDb}, {"Form", nullptr, kDb}, {"Form", "X", nullptr},
        {"Form", "", kDb},   {"View", "X", kDb},     {"Frameset", "X", "missing.nsf"},
    };
    for (const Case& c : cases) {
        TarvoRTItem* item = session_->CreateDesignElement(const_cast<char*>(c.kind), nullptr, const_cast<char*>(c.db),
                                                          const_cast<char*>(c.name), nullptr);
        EXPECT_EQ(item, nullptr);
    }
    EXPECT_EQ(ItemsOnList(), 0);
    EXPECT_TRUE(CapturedMessages().empty());
    EXPECT_EQ(Find("X"), 0u);
    // The lower level has a status of its own for an unknown kind, where the session method just
    // returns null.
    EXPECT_EQ(CreateDesignNote(session_.get(), "View", "", kDb, "X", "", "$Body", 0), STATUS_NOT_OPENED);
}

TEST_F(DesignElementTest, SuppressedMessagesAreNotSent) {
    StoreDesign("Home", {});
    GlobalSuppressMessages = 1;
    // Overwriting is off and the page exists, which would normally send the already exists
    // message; with the flag set nothing is sent and the status stays NOERROR.
    EXPECT_EQ(CreateDesignNote(session_.get(), "Page", "", kDb, "Home", "(+-*W", "$Body", 0), NOERROR);
    // The flag does not reach the message of the database opener, so that one still goes out.
    // CreateDesignNote itself gives NOERROR in this case, so its status does not tell a caller
    // that the database is missing.
    EXPECT_EQ(CreateDesignNote(session_.get(), "Page", "", "missing.nsf", "Home", "(+-*W", "$Body", 0), NOERROR);
    // Set back here because this fixture's TearDown leaves the flag alone, and later tests would
    // find their messages missing.
    GlobalSuppressMessages = 0;
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Unable to open database."});
}

TEST_F(DesignElementTest, FailedUpdateLeavesTheStoredElement) {
    NOTEID id = StoreDesign("Kept", {{"$Body", {{TYPE_COMPOSITE, SomeRecords("old")}}}});
    const NoteItems before = Stored(id);

    // Overwriting changes the open note first and then updates it, so a failed update has to leave
    // the stored body as it was.
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(Make("Page", "Kept", "Overwrite=Yes"), nullptr);
    // Proves that the update was reached, and that the null result does not come from an earlier
    // step.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Stored(id), before);

    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(Make("Page", "Fresh"), nullptr);
    EXPECT_EQ(Find("Fresh"), 0u);
    EXPECT_EQ(ItemsOnList(), 0);
}

// Each write of a new element counts: a failure of any of them stores
// nothing. The blank body after them is the connect's.
TEST_F(DesignElementTest, EveryFailingWriteStopsTheNewElement) {
    // writes is the number of appends before the note is stored, and it cannot be read off the
    // item list: index.html is listed above with seven items, while file.txt needs eight appends.
    // A change that adds or drops an append for one of these kinds has to change the number here.
    struct Case {
        const char* kind;
        const char* name;
        int writes;
    } cases[] = {
        {"Form", "form", 4},
        {"Image Resource", "image.gif", 7},
        {"File Resource", "file.txt", 8},
        {"File Resource", "file.css", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one name, which works because a failed write stores nothing: each round
        // again finds no element and takes the path for a new one. The last round, writes + 1,
        // hits the blank body.
        for (int n = 1; n <= c.writes + 1; ++n) {
            PlatformTestResetFailures();
            PlatformTestFailItemAppend(n);
            EXPECT_EQ(Make(c.kind, c.name), nullptr) << "write " << n;
            // Exactly one failure means the numbered append was really made; a count set too high
            // would show here.
            EXPECT_EQ(PlatformTestFailuresFired(), 1) << "write " << n;
            EXPECT_EQ(ItemsOnList(), 0);
            EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
            EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
            if (n <= c.writes) {
                EXPECT_EQ(Find(c.name), 0u) << "write " << n;
            }
        }
        // The element was stored; only its blank body could not be made.
        EXPECT_NE(Find(c.name), 0u);
    }
}

// An image resource exists whatever its import does: it is returned, and
// the import's failure is its last status.
TEST_F(DesignElementTest, ImageImportFailureIsTheLastStatus) {
    const Bytes graphic = cdbytes::Graphic(16, 16);
    // Stored beforehand with a graphic, so the third row covers an existing image resource and the
    // other two cover new ones.
    NOTEID withGraphic = StoreDesign("old.gif", {{"$ImageData", {{TYPE_COMPOSITE, cdbytes::Records({graphic})}}}});
    struct Case {
        const char* name;
        const char* properties;
    } cases[] = {
        {"new.gif", "SourceFile=/nonexistent/new.gif"},
        {"bare.gif", "/nonexistent/bare.gif"},
        {"old.gif", "SourceFile=/nonexistent/old.gif Overwrite=No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        TarvoRTItem* item = Make("Image Resource", c.name, c.properties);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsConnected, 1);
        // An element whose import failed is still connected and usable, so callers have to look at
        // last_status as well as at the pointer.
        EXPECT_NE(item->last_status, NOERROR);
        // The old graphic went before the import was tried.
        for (const StoredValue& value : ItemValues(item->note_handle, "$ImageData"))
            EXPECT_EQ(std::search(value.bytes.begin(), value.bytes.end(), graphic.begin(), graphic.end()),
                      value.bytes.end());
        delete item;
        EXPECT_NE(Find(c.name), 0u);
    }
    EXPECT_NE(withGraphic, 0u);
    EXPECT_EQ(ItemsOnList(), 0);
    // Chunks the failed import may have made must not stay on the session's list either.
    EXPECT_EQ(session_->rtchunk_list, nullptr);
}

// With an import filter for the source file's extension the image resource
// loses its old graphic and gets the one the filter made.
TEST_F(DesignElementTest, ImageImportThroughAFilter) {
    // The filter is looked up in the data directory: the TESTFILTER named in the setting below is
    // found as libTESTFILTER.so, here a link to the library the build made.
    ASSERT_EQ(symlink(DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so",
                      dir_.File("libTESTFILTER.so").c_str()),
              0);
    const Bytes old = cdbytes::Graphic(16, 16);
    StoreDesign("old.gif", {{"$ImageData", {{TYPE_COMPOSITE, cdbytes::Records({old})}}}});
    const Bytes made = cdbytes::Graphic(40, 30);
    Bytes cd;
    cdbytes::PutWord(cd, 1);
    cdbytes::AppendRecord(cd, made);
    const std::string converted = dir_.File("converted.cd");
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // filter reads it.
    std::ofstream(converted, std::ios::binary).write(reinterpret_cast<const char*>(cd.data()), cd.size());
    const std::string input = dir_.File("new.xyz");
    // The content does not matter, since the filter delivers the prepared file instead. Only the
    // extension chooses the filter, and .xyz matches the .XYZ of the setting.
    std::ofstream(input) << "anything";
    OSSetEnvironmentVariable(
        "EDITIMP1", ("Test,0,TESTFILTER,copy=" + converted + ";out=" + dir_.File("filter-out.cd") + ",.XYZ,").c_str());

    TarvoRTItem* item = Make("Image Resource", "old.gif", ("SourceFile=" + input).c_str());
    // Cleared before the assertion below, which would leave the test on failure and keep the
    // filter set for later tests.
    OSSetEnvironmentVariable("EDITIMP1", "");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->last_status, NOERROR);
    // A body may be spread over several values, so the findings are gathered over all of them
    // before they are judged.
    bool hasOld = false, hasNew = false;
    for (const StoredValue& value : ItemValues(item->note_handle, "$ImageData")) {
        hasOld |= std::search(value.bytes.begin(), value.bytes.end(), old.begin(), old.end()) != value.bytes.end();
        hasNew |= std::search(value.bytes.begin(), value.bytes.end(), made.begin(), made.end()) != value.bytes.end();
    }
    EXPECT_FALSE(hasOld);
    EXPECT_TRUE(hasNew);
    delete item;
    EXPECT_EQ(ItemsOnList(), 0);
}

// Overwriting an element whose note cannot be opened stops there with the
// open's status: no delete or update on a note that was never opened.
TEST_F(DesignElementTest, OverwriteStopsWhenTheNoteCannotBeOpened) {
    NOTEID id = StoreDesign("Existing", {{"$Body", {{TYPE_COMPOSITE, SomeRecords("old")}}}});
    const NoteItems before = Stored(id);
    int failures = 0;
    // Each round fails one allocation further on, until a round gets through with none failing;
    // the bound of 100 is there so that the loop ends in any case.
    for (int n = 1; n < 100; ++n) {
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        STATUS status = CreateDesignNote(session_.get(), "Page", "", kDb, "Existing", "(+-*W", "$Body", 1);
        // Switches the injection off before the checks, which allocate too, but keeps the count of
        // failures fired that is read below.
        PlatformTestFailAllocation(0);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
        if (PlatformTestFailuresFired() == 0) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        ++failures;
        EXPECT_EQ(status, ERR_MEMORY) << "allocation " << n;
        // Every failed round must leave the old body in place, and the next round depends on it:
        // without that body it would test a different path.
        EXPECT_EQ(Stored(id), before) << "allocation " << n;
    }
    // Guards against a loop that passes without having made anything fail. The last, undisturbed
    // round is the one that deletes the body checked below.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(Stored(id).count("$Body"), 0u);
}

TEST_F(DesignElementTest, FailedAllocationsNeverLeaveAnythingBehind) {
    StoreDesign("Existing", {{"$Body", {{TYPE_COMPOSITE, SomeRecords("old")}}}});
    StoreDesign("old.gif", {{"$ImageData", {{TYPE_COMPOSITE, cdbytes::Records({cdbytes::Graphic(16, 16)})}}}});
    struct Case {
        // Together the rows cover a new element, an overwritten one, imports into a new and an old
        // image resource, and a file resource that is saved at once.
        const char* kind;
        const char* name;  // "#" is replaced by the round
        const char* properties;
        // Set where an import follows the making of the element. There a failed allocation may
        // still return an element, with the failure in last_status; in the other rows it has to
        // give null.
        bool import;
    } cases[] = {
        {"Form", "form#", "", false},
        {"Page", "Existing", "Overwrite=Yes", false},
        {"Image Resource", "image#.gif", "SourceFile=/nonexistent/a.gif", true},
        {"Image Resource", "old.gif", "SourceFile=/nonexistent/a.gif", true},
        {"File Resource", "file#.htm", "SourceFile=/nonexistent/a.htm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        int failures = 0;
        for (int n = 1; n < 400; ++n) {
            std::string name = c.name;
            size_t mark = name.find('#');
            // A failed round may already have stored its element, so each round gets a name of its
            // own: form1, form2 and so on. With one name the next round would find the element and
            // no longer test making it.
            if (mark != std::string::npos) name.replace(mark, 1, std::to_string(n));
            PlatformTestResetFailures();
            PlatformTestFailAllocation(n);
            TarvoRTItem* item = Make(c.kind, name.c_str(), c.properties);
            PlatformTestFailAllocation(0);
            const bool fired = PlatformTestFailuresFired() > 0;
            // An element that is returned holds one note and one database and is on the list; a
            // null result must leave none of the three.
            EXPECT_EQ(PlatformTestOpenNoteCount(), item ? 1 : 0) << "allocation " << n;
            EXPECT_EQ(PlatformTestOpenDatabaseCount(), item ? 1 : 0) << "allocation " << n;
            EXPECT_EQ(ItemsOnList(), item ? 1 : 0) << "allocation " << n;
            if (item && fired) {
                EXPECT_TRUE(c.import) << "allocation " << n;
                EXPECT_NE(item->last_status, NOERROR) << "allocation " << n;
            }
            delete item;
            if (!fired) {
                EXPECT_NE(item, nullptr);
                break;
            }
            ++failures;
        }
        EXPECT_GT(failures, 0);
        // n ends at 399, so 399 failures would mean that no round ever got through. Fewer shows
        // that the loop ended at a round without a failure.
        EXPECT_LT(failures, 399);
    }
}

}  // namespace
