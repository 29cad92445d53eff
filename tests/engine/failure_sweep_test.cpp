// Every action that writes to a note, run with each injected failure (a
// lock, an allocation, an item append, an object write, a note update) at
// every point where one can fire: for n = 1, 2, ... until the switch no
// longer fires. A call that fails reports a non-zero status and leaves every
// item and attachment of the note byte-identical; a call that reports 0
// wrote what a run without failures writes. Nothing it made is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/item.h"
#include "core/item_properties.h"
#include "core/session.h"
#include "engine/action_parameters.h"
#include "engine/chunk.h"
#include "engine/chunk_properties_table.h"
#include "engine/rich_text_copy.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/property_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

// SetUp creates the database under this name, and the append cases pass the same name to have the
// source note read from it.
char kDatabase[] = "test.nsf";
char kBody[] = "Body";

Bytes Value(const std::vector<Bytes>& records) {
    Bytes value;
    for (const Bytes& record : records) cdbytes::AppendRecord(value, record);
    return value;
}

// The same bytes go into the body's image segment and into pic.gif, so the cases that change a
// graphic and the one that appends a file work from one image.
Bytes Gif() {
    Bytes gif = pb::Text("GIF89a");
    gif.insert(gif.end(), {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                           0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return gif;
}

// The body every action works on: two paragraphs, a two-cell table, a file
// hotspot naming the note's attachment and a graphic.
Bytes BodyValue() {
    // The case lists name pieces of this body by definition, such as "Paragraph 2", "Table 1",
    // "Hotspot 1", "Graphic 1" or "Text 1". Dropping or moving a record here can make DefineChunk
    // fail in Make, or point a case at another piece. The first text also has to differ from the
    // replacement texts, or a write would not show.
    return Value({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Paragraph one"),
                  cdbytes::Paragraph(), cdbytes::Text("second text"), cdbytes::PreTableBegin(1, 2),
                  cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("cell a"), cdbytes::TableCell(0, 1),
                  cdbytes::Text("cell b"), cdbytes::TableEnd(), cdbytes::Paragraph(),
                  attbytes::HotspotBegin(0xFFA9, 4, attbytes::FileHotspotData("a.txt", "a.txt")),
                  cdbytes::Text("icon"), cdbytes::HotspotEnd(0xAA), pb::Graphic(0, 0, 0, 0),
                  pb::ImageSegment(Gif()), cdbytes::Text("end")});
}

// What one call works with: a note made afresh from the master note, a
// session, the item connected to its Body and a chunk of it.
struct Env {
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    LSXLsiSession* session = nullptr;
    TarvoRTItem* item = nullptr;
    // Filled by the preparation of the CopyRTItem case and null otherwise; Release deletes it with
    // the rest.
    TarvoRTItem* other = nullptr;
    TarvoRTChunk* chunk = nullptr;
    NOTEID source = 0;  // a stored note whose Body the appends copy
    std::string dir;    // the scratch directory
};

struct Case {
    Case(const char* what, const char* definition, std::function<WORD(Env&)> call,
         std::function<void(Env&)> prepare = nullptr, bool stored = false)
        : what(what), definition(definition), call(std::move(call)), prepare(std::move(prepare)), stored(stored) {}
    // Borrowed, not copied: the string must outlive the case. Literals and the property table's
    // names do, and the action codes keep theirs in a static vector.
    const char* what;
    // Passed to DefineChunk when the environment is made; a definition that finds no chunk fails
    // the sweep before the call is run.
    const char* definition;
    // Returns 0 for success and non-zero for failure. The sweep picks the expected note state from
    // this value, so an answer of the opposite sense has to be turned round in the lambda.
    std::function<WORD(Env&)> call;
    std::function<void(Env&)> prepare;  // run before the switch is armed; may be empty
    // Compare the stored note, not the one in memory: a save whose update
    // fails keeps the committed edit in memory for the next try.
    bool stored;
};

enum Switch { kLock, kAllocation, kItemAppend, kObjectWrite, kNoteUpdate };
// Indexed by Switch, so the order must match the enumerators.
const char* const kSwitchNames[] = {"lock", "allocation", "item append", "object write", "note update"};

// Arms one switch to fire at its n-th chance, counted from 1. It does not disarm the others, so
// the sweep resets them before each run.
void Arm(Switch s, int n) {
    switch (s) {
    case kLock: PlatformTestFailLock(n); break;
    case kAllocation: PlatformTestFailAllocation(n); break;
    case kItemAppend: PlatformTestFailItemAppend(n); break;
    case kObjectWrite: PlatformTestFailObjectWrite(n); break;
    case kNoteUpdate: PlatformTestFailNoteUpdate(n); break;
    }
}

// The items as the comparison sees them: flags, name and value; an
// attachment's object id (new for every attach) is replaced by the object's
// bytes, and its times are left out.
struct Snapshot {
    // One string per item: the flags in decimal, a space, the name, a space, then the raw value
    // with its leading type word. Take depends on the two spaces to find the name.
    std::vector<std::string> items;
    bool operator==(const Snapshot& other) const { return items == other.items; }
};

// Lets the test framework print a mismatch. Values are binary and can be long, so it shows the
// full size and just the first 40 characters; two items that look alike here may differ further
// on.
std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    for (const std::string& item : s.items) out << "\n  [" << item.size() << "] " << item.substr(0, 40);
    return out;
}

// The scan hands its callback a single pointer, and the callback needs both the place to collect
// into and the database from which attachment objects are read.
struct ScanState {
    DBHANDLE db;
    Snapshot* snapshot;
};

STATUS TakeItem(WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) {
    ScanState* state = static_cast<ScanState*>(parameter);
    std::string item = std::to_string(flags) + " " + std::string(name, nameLength) + " ";
    const BYTE* bytes = static_cast<const BYTE*>(value);
    std::string data(reinterpret_cast<const char*>(bytes), length);
    // The value starts with a two-byte type, low byte first. The length test comes first so that
    // the fixed offsets used below are applied to a value holding a whole file object; a shorter
    // one is compared as it stands.
    if (length >= 2 + FILEOBJECT_CANONICAL_SIZE && bytes[0] == (TYPE_OBJECT & 0xFF) && bytes[1] == 0) {
        DWORD id = 0;
        // The object id is at offset 4: two bytes of type, then two bytes of the object header. It
        // is read from the original value because the copy in data is blanked next.
        std::memcpy(&id, bytes + 4, 4);
        std::memset(&data[4], 0, 4);
        // Offset 20 of the file object is offset 22 of the value, so bytes 22 to 37 are cleared.
        std::memset(&data[2 + 20], 0, 16);  // the times: a carried copy is made now
        DHANDLE object = NULLHANDLE;
        // Start 0 with the largest length asks for the whole object. The content goes into the
        // snapshot, so an attachment whose item survives but whose object was damaged still
        // compares as different.
        if (NSFDbReadObject(state->db, id, 0, 0xFFFFFFFFUL, &object) == NOERROR) {
            DWORD size = 0;
            OSMemGetSize(object, &size);
            const char* p = static_cast<const char*>(OSLockObject(object));
            data += " object ";
            data.append(p, size);
            OSUnlockObject(object);
            // The read gives the caller a handle to free. If it stayed live, the sweep's handle
            // count would blame the call under test.
            OSMemFree(object);
        } else {
            // An item left pointing at a deleted object gets its own text and so cannot equal an
            // intact attachment.
            data += " no object";
        }
    }
    state->snapshot->items.push_back(item + data);
    // A non-zero status would end the scan early and leave items out of the comparison.
    return NOERROR;
}

// Appends the item to the note the parameter names.
STATUS CopyItem(WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) {
    // The type is rebuilt from the first two bytes, low byte first, and passed on its own, since
    // the append takes the type apart from the data; hence bytes + 2 and length - 2. The rest is
    // copied unchanged, so an attachment item in the copy carries the same object id as the
    // master's.
    const BYTE* bytes = static_cast<const BYTE*>(value);
    return NSFItemAppend(*static_cast<NOTEHANDLE*>(parameter), flags, name, nameLength,
                         static_cast<WORD>(bytes[0] | (bytes[1] << 8)), bytes + 2, length - 2);
}

Snapshot Take(DBHANDLE db, NOTEHANDLE note) {
    Snapshot snapshot;
    ScanState state{db, &snapshot};
    // A non-fatal check, because a fatal one cannot be used in a function that returns a value.
    EXPECT_EQ(NSFItemScan(note, TakeItem, &state), NOERROR);
    // Values of one name keep their order; items of different names have
    // none between them (a rewrite appends the item's values anew).
    std::stable_sort(snapshot.items.begin(), snapshot.items.end(), [](const std::string& a, const std::string& b) {
        // The key is the text between the first two spaces. For "4 Body ..." the name starts at 2
        // and the next space is at 6, which gives the four characters "Body". Flags and value stay
        // out of the key; the stable sort then keeps several values of one name in their order on
        // the note, so a swap among them is still noticed.
        const size_t nameA = a.find(' ') + 1, nameB = b.find(' ') + 1;
        return a.compare(nameA, a.find(' ', nameA) - nameA, b, nameB, b.find(' ', nameB) - nameB) < 0;
    });
    return snapshot;
}

// The parameter is a group number that GroupCases turns into a list of cases. Database, files and
// the two notes are made once per group, the working note once per call.
class FailureSweepTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate(kDatabase, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(kDatabase, &db_), NOERROR);
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before the file is attached below.
        std::ofstream(dir_.File("a.txt")) << "attached bytes";
        const Bytes gif = Gif();
        std::ofstream(dir_.File("pic.gif"), std::ios::binary).write(reinterpret_cast<const char*>(gif.data()),
                                                                     static_cast<std::streamsize>(gif.size()));
        // The master stays open until TearDown because Make scans its items for each run. No case
        // is given this handle.
        ASSERT_EQ(NSFNoteCreate(db_, &master_), NOERROR);
        const Bytes body = BodyValue();
        ASSERT_EQ(NSFItemAppend(master_, 0, kBody, 4, TYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size())),
                  NOERROR);
        ASSERT_EQ(NSFNoteAttachFile(master_, "$FILE", 5, dir_.File("a.txt").c_str(), "a.txt", 0), NOERROR);
        ASSERT_EQ(NSFItemSetText(master_, "Subject", "sweep", 5), NOERROR);
        ASSERT_EQ(NSFNoteUpdate(master_, 0), NOERROR);

        NOTEHANDLE source = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &source), NOERROR);
        const Bytes copied = Value({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("copied")});
        ASSERT_EQ(NSFItemAppend(source, 0, kBody, 4, TYPE_COMPOSITE, copied.data(), static_cast<DWORD>(copied.size())),
                  NOERROR);
        // The update has to come before the id is read: a note gets its id when it is first
        // stored, and the append cases open this note by id.
        ASSERT_EQ(NSFNoteUpdate(source, 0), NOERROR);
        NSFNoteGetInfo(source, _NOTE_ID, &source_);
        NSFNoteClose(source);
    }
    void TearDown() override {
        // A fatal check can leave the sweep with a switch still armed; it is reset first so that
        // it cannot fire while the notes and the database are closed. The handle tests cover a
        // SetUp that stopped half way.
        PlatformTestResetFailures();
        if (master_) NSFNoteClose(master_);
        if (db_) NSFDbClose(db_);
    }

    // A fresh note holding copies of the master's items, and the rest of
    // the environment on it.
    bool Make(const Case& c, Env* env) {
        env->db = db_;
        env->source = source_;
        env->dir = dir_.path();
        if (NSFNoteCreate(db_, &env->note) != NOERROR) return false;
        // The working note is filled in memory and not stored here, so its id stays 0 until
        // something updates it.
        if (NSFItemScan(master_, CopyItem, &env->note) != NOERROR) return false;
        env->session = new LSXLsiSession();
        env->item = new TarvoRTItem(env->session);
        if (env->item->ConnectBackend(env->note, kBody, 0) != NOERROR) return false;
        env->chunk = env->item->DefineChunk(c.definition);
        if (!env->chunk) return false;
        // Runs last because a preparation may use the item and the chunk, and before the sweep
        // takes its snapshot, so whatever it changes on the note belongs to the starting state and
        // not to the call.
        if (c.prepare) c.prepare(*env);
        return true;
    }
    // The note as the case compares it.
    Snapshot Of(const Case& c, const Env& env) {
        if (!c.stored) return Take(db_, env.note);
        NOTEID id = 0;
        NSFNoteGetInfo(env.note, _NOTE_ID, &id);
        // For the Save case this is the starting state, as Make does not store the note. A save
        // that fails must still compare as "not stored"; one that reports 0 must compare as the
        // items written by the good run.
        if (!id) return Snapshot{{"not stored"}};
        NOTEHANDLE stored = NULLHANDLE;
        // A note that has an id but cannot be opened gets a text of its own, so it equals neither
        // the starting state nor a good result.
        if (NSFNoteOpen(db_, id, 0, &stored) != NOERROR) return Snapshot{{"unreadable"}};
        Snapshot snapshot = Take(db_, stored);
        NSFNoteClose(stored);
        return snapshot;
    }
    static void Release(Env* env) {
        // The chunk and the items go before the session they were built on, and the note is closed
        // last because the items are connected to it. Members that were not filled are null, which
        // delete accepts; the reset below keeps the next Make from meeting old pointers.
        delete env->chunk;
        delete env->other;
        delete env->item;
        delete env->session;
        if (env->note) NSFNoteClose(env->note);
        *env = Env();
    }

    // The whole sweep of one case.
    void Sweep(const Case& c) {
        SCOPED_TRACE(c.what);
        // Taken before the first environment exists. After each Release the count must be back at
        // this number, so a block that the call left behind shows as a difference.
        const int handles = PlatformTestLiveHandleCount();
        Env env;
        PlatformTestResetFailures();
        ASSERT_TRUE(Make(c, &env));
        const Snapshot before = Of(c, env);
        // The status may be non-zero, since some cases are refused even without an injected
        // failure. A run in which nothing fires must then return the same refusal.
        const WORD goodStatus = c.call(env);
        const Snapshot good = Of(c, env);
        Release(&env);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles) << "good run";
        // The switches are tried one at a time, so a run meets one kind of failure and the message
        // names it with its n.
        for (Switch s : {kLock, kAllocation, kItemAppend, kObjectWrite, kNoteUpdate}) {
            int n = 1;
            for (;; ++n) {
                // Ends the loop if the switch keeps firing, for instance when a call retries
                // without end or does more work the longer it is tried.
                ASSERT_LT(n, 5000) << kSwitchNames[s];
                // Reset before Make so that building the environment is not itself hit by a
                // failure.
                PlatformTestResetFailures();
                ASSERT_TRUE(Make(c, &env)) << kSwitchNames[s] << " " << n;
                // The two later comparisons mean something just when the fresh note equals the
                // first one; an earlier run that damaged the master or a shared object is caught
                // here.
                ASSERT_EQ(Of(c, env), before);
                // Armed after the snapshot, because taking one locks and allocates and would use
                // up the count meant for the call.
                Arm(s, n);
                const WORD status = c.call(env);
                // Asked before the reset, and the reset comes before the next snapshot so that
                // reading the note back cannot fail by injection.
                const bool fired = PlatformTestFailuresFired() > 0;
                PlatformTestResetFailures();
                const Snapshot after = Of(c, env);
                Release(&env);
                // Nothing fired, so n has passed the last chance. A call that takes three locks
                // fires at n = 1, 2 and 3; at n = 4 it must behave like the good run, and the
                // sweep moves on to the next switch.
                if (!fired) {
                    EXPECT_EQ(status, goodStatus) << kSwitchNames[s] << " " << n;
                    EXPECT_EQ(after, good) << kSwitchNames[s] << " " << n;
                    break;
                }
                // The failure fired, but the call may have got round it. Whichever status it
                // reports decides which of the two states the note has to be in; a half-written
                // note matches neither.
                if (status != NOERROR)
                    EXPECT_EQ(after, before) << kSwitchNames[s] << " " << n << " status " << status;
                else
                    EXPECT_EQ(after, good) << kSwitchNames[s] << " " << n << " reported 0";
                EXPECT_EQ(PlatformTestLiveHandleCount(), handles) << kSwitchNames[s] << " " << n;
                // Stops at the first bad point, as the following values of n would mostly repeat
                // the same message.
                if (HasFailure()) return;
            }
        }
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE master_ = NULLHANDLE;
    NOTEID source_ = 0;
};

// The chunk's methods take plain char pointers. The cast suits arguments that are just read:
// writing through a pointer to a literal is undefined.
char* Text(const char* text) { return const_cast<char*>(text); }

// A pending edit for the write-back cases: the item keeps its records until
// Commit or Save.
void PendingEdit(Env& env) {
    // Set before the edit; with it the changed records stay in the item, and the write falls to
    // the Commit or Save being swept.
    env.item->CacheRecords = 1;
    EXPECT_EQ(env.chunk->SetText("Text 1", "pending", 0, nullptr), NOERROR);
}

// Commit and Save get a pending edit so that there is something to write back. Save alone is
// compared through the stored note. Several other cases write an item of a new name beside Body,
// and a partly made one shows as an extra entry in the snapshot.
std::vector<Case> ItemCases() {
    return {
        {"Commit", "Everything", [](Env& e) { return WORD(e.item->Commit()); }, PendingEdit},
        {"Save", "Everything", [](Env& e) { return WORD(e.item->Save()); }, PendingEdit, true},
        {"CopyRTItem", "Everything", [](Env& e) { return WORD(CopyRTItem(e.item, e.other, 1, 0)); },
         [](Env& e) {
             // The target is connected under the name "Copy" on the same note, so whatever the
             // copy writes appears in the snapshot. It is deleted by Release.
             e.other = new TarvoRTItem(e.session);
             EXPECT_EQ(e.other->ConnectBackend(e.note, "Copy", 1), NOERROR);
         }},
        {"CopyBackend", "Everything", [](Env& e) { return WORD(e.item->CopyBackend(e.note, "Copy", 1)); }, nullptr},
        {"CreateBackend", "Everything", [](Env& e) { return WORD(e.item->CreateBackend(e.note, "New", 1)); },
         nullptr},
        {"CreateBlankRichTextItem", "Everything", [](Env& e) { return WORD(e.item->CreateBlankRichTextItem()); },
         nullptr},
        {"SetFormulaItem", "Everything", [](Env& e) { return WORD(e.item->SetFormulaItem("Hide", "@True", 5)); },
         nullptr},
        {"ResetHeaderFooter", "Everything",
         [](Env& e) { return WORD(e.item->ResetHeaderFooter(1, "head", 0, "Arial")); }, nullptr},
    };
}

std::vector<Case> EditCases() {
    return {
        {"SetText", "Everything", [](Env& e) { return e.chunk->SetText("Text 1", "replaced", 0, nullptr); }},
        {"Remove", "Paragraph 1", [](Env& e) { return e.chunk->Remove(); }},
        // The item is written before the hotspot's attachment goes.
        {"Remove file hotspot", "Hotspot 1", [](Env& e) { return e.chunk->Remove(); }},
        // Answered by the chunk's last error alone: a failure before the
        // action must leave one.
        {"HideFormula", "Paragraph 1",
         [](Env& e) {
             // The setter's own answer is dropped on purpose and last_error is returned, so a
             // failure that left it at 0 would be held to the good result and fail the comparison.
             e.chunk->SetPropertyText("HideFormula", "@True", 0);
             return e.chunk->last_error;
         }},
        {"RemoveHotspots", "Everything", [](Env& e) { return e.chunk->RemoveHotspots(); }},
        {"RemoveLinks", "Everything", [](Env& e) { return e.chunk->RemoveLinks(0); }},
        {"RemoveSections", "Everything", [](Env& e) { return e.chunk->RemoveSections(); }},
        {"RemoveFields", "Everything", [](Env& e) { return e.chunk->RemoveFields(nullptr, 0); }},
        {"ChangeParagraph", "Paragraph 2", [](Env& e) { return e.chunk->ChangeParagraph(Text("LEFTMARGIN=2"), nullptr, 0); }},
        {"ExpandPabDefs", "Everything", [](Env& e) { return e.chunk->ExpandPabDefs(nullptr); }},
        {"AppendParagraph", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendParagraph(Text("LEFTMARGIN=2"), nullptr, nullptr, 0); }},
        {"AppendAnchor", "Paragraph 1", [](Env& e) { return e.chunk->AppendAnchor(Text("top"), 3); }},
        {"AppendNewLines", "Paragraph 1", [](Env& e) { return e.chunk->AppendNewLines(2, 1); }},
        {"AppendTabs", "Paragraph 1", [](Env& e) { return e.chunk->AppendTabs(2); }},
        {"AppendPageBreak", "Paragraph 1", [](Env& e) { return e.chunk->AppendPageBreak(); }},
        {"AppendText", "Paragraph 1", [](Env& e) { return e.chunk->AppendText(Text("new"), 3, Text("Arial 12 Bold")); }},
        {"AppendHTML", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendHTML(Text("INLINE"), Text("<b>x</b> y"), nullptr); }},
        {"ChangeFont", "Everything", [](Env& e) { return e.chunk->ChangeFont(Text("Courier 9 Italic"), nullptr, 1); }},
        {"Highlight", "Everything", [](Env& e) { return e.chunk->Highlight(1); }},
        {"HighlightText", "Everything", [](Env& e) { return e.chunk->HighlightText(Text("text"), 0); }},
        {"ReplaceTextQuick", "Everything",
         [](Env& e) { return e.chunk->ReplaceTextQuick(Text("text"), 4, Text("words"), 5, nullptr); }},
    };
}

// The first two cases read the stored source note by database name and note id, so opening that
// note and copying its Body are swept as well as the write. The table cases start from the body's
// own two-cell table.
std::vector<Case> AppendCases() {
    return {
        {"AppendRTItem", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendRTItem(nullptr, kDatabase, e.source, kBody); }},
        {"AppendRTChunk", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendRTChunk(nullptr, kDatabase, e.source, kBody, Text("Text 1"), 0); }},
        {"AppendTable", "Paragraph 1", [](Env& e) { return e.chunk->AppendTable(2, 2, 0, nullptr, nullptr); }},
        {"AppendRow", "Table 1", [](Env& e) { return e.chunk->AppendRow(1, 0, nullptr); }},
        {"ChangeTable", "Table 1",
         [](Env& e) { return e.chunk->ChangeTable(Text("RowCycleMilliseconds=750"), 24); }},
        {"SortByRow", "Table 1", [](Env& e) { return e.chunk->SortByRow(1, 0, 0, 1, nullptr); }},
    };
}

std::vector<Case> GraphicCases() {
    return {
        {"AppendGraphic", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendGraphic(Text("File"), Text((e.dir + "/pic.gif").c_str()), nullptr); }},
        {"AppendFileAttachment", "Paragraph 1",
         [](Env& e) {
             // The joined path is a temporary string that lives until the whole call has returned,
             // so the pointer is valid throughout the append.
             return e.chunk->AppendFileAttachment(Text((e.dir + "/a.txt").c_str()), Text("b.txt"), 0, nullptr);
         }},
        {"RenameAttachment", "Hotspot 1", [](Env& e) { return e.chunk->RenameAttachment(Text("c.txt"), 1, nullptr); }},
        {"RefreshAttachmentIcon", "Hotspot 1", [](Env& e) { return e.chunk->RefreshAttachmentIcon(1, nullptr); }},
        {"AppendHotspot", "Paragraph 1",
         [](Env& e) { return e.chunk->AppendHotspot(Text("BUTTON FORMULA"), Text("1"), 1, nullptr, Text("go"), 2); }},
        {"AppendLink", "Paragraph 1",
         [](Env& e) {
             return e.chunk->AppendLink(Text("site"), 4, Text("http://example.com"), nullptr, nullptr, nullptr, 0,
                                        nullptr, 0, nullptr, 0);
         }},
        {"AppendLayer", "Paragraph 1",
         [](Env& e) {
             return e.chunk->AppendLayer(Text("1in"), Text("1in"), Text("2in"), Text("2in"), 2, nullptr, nullptr,
                                         nullptr, 0);
         }},
        {"SetImageHotspot", "Graphic 1",
         [](Env& e) {
             // The number after a text is its length: 18 for the address and 7 for "0,0,1,1".
             // Change them together with the text.
             return e.chunk->SetImageHotspot(Text("URL"), Text("http://example.com"), 18, nullptr, Text("0,0,1,1"), 7);
         }},
        {"graphic storage", "Graphic 1",
         [](Env& e) { return WORD(e.chunk->SetPropertyText("GraphicStorage", "storage", 7) ? 0 : 1); }},
    };
}

// Every property with a set action, by the chunk's setters: a text, or a
// number.
std::vector<Case> PropertyCases() {
    std::vector<Case> cases;
    // The table ends with a row whose name is null. New settable properties are swept without a
    // change here.
    for (const rtchunk_prop* row = rtchunk_prop_table; row->name; ++row) {
        if (!row->set_action || row->read_only) continue;
        // Copied into the lambda by value, since the case is called after this loop has ended; the
        // label uses the table's own string.
        const std::string name = row->name;
        const bool number = row->value_type == PROPERTY_TYPE_NUMBER;
        cases.push_back({row->name, "Everything", [name, number](Env& e) {
                             // Text properties get one and the same text of 8 characters whatever
                             // they expect, so some may be refused; the good run records that
                             // answer as the expected one.
                             const int done = number ? e.chunk->SetPropertyNumber(name.c_str(), 1)
                                                     : e.chunk->SetPropertyText(name.c_str(), "Arial 10", 8);
                             // The setters answer non-zero for success, the opposite of a status,
                             // so the sense is turned round. A failure that left no last error
                             // becomes 1; returning 0 would count it as a success.
                             return done ? WORD(0) : WORD(e.chunk->last_error ? e.chunk->last_error : 1);
                         }});
    }
    return cases;
}

// Every rewriting action code straight through the engine, with plain
// arguments (many are refused: the refusal must change nothing either).
std::vector<Case> ActionCodeCases() {
    // Static because the cases keep just a pointer to their name and are used after this function
    // returns. A later call clears the vector, so cases from an earlier call must be finished with
    // by then.
    static std::vector<std::string> names;
    std::vector<WORD> codes;
    for (int code = 1; code <= ACTION_TABLE_SECOND_RUN_END; ++code)
        if (ActionRewrites(static_cast<WORD>(code), 0)) codes.push_back(static_cast<WORD>(code));
    names.clear();
    // The names are completed in a loop of their own before a pointer to one is taken: a growing
    // vector moves its strings, and pointers taken earlier would be left dangling.
    for (WORD code : codes) names.push_back("action " + std::to_string(code));
    std::vector<Case> cases;
    for (size_t i = 0; i < codes.size(); ++i) {
        const WORD code = codes[i];
        cases.push_back({names[i].c_str(), "Paragraph 1", [code](Env& e) {
                             // The same small arguments go to each code. They are not chosen to
                             // make the action succeed; a refusal is a valid good result that the
                             // injected runs are measured against.
                             return e.chunk->AlterRichText(code, 1, 1, 0, 0, Text("1"), Text("1"), nullptr, nullptr);
                         }});
    }
    return cases;
}

// Five named lists, groups 0 to 4, and eight slices of the action codes, groups 5 to 12. A new
// named list needs a case in GroupCases and a change to the 5 used there as the slice base.
constexpr int kGroups = 5 + 8;

std::vector<Case> GroupCases(int group) {
    switch (group) {
    case 0: return ItemCases();
    case 1: return EditCases();
    case 2: return AppendCases();
    case 3: return GraphicCases();
    case 4: return PropertyCases();
    default: break;
    }
    // The action codes in slices of 16; the last slice takes the rest.
    std::vector<Case> all = ActionCodeCases();
    // Group 5 takes cases 0 to 15, group 6 takes 16 to 31, and group 12 takes 112 and up. The
    // minimum keeps both ends inside the list, so with fewer codes a late slice is empty and does
    // not run past the end.
    const size_t first = std::min(all.size(), static_cast<size_t>(group - 5) * 16);
    const size_t end = group == kGroups - 1 ? all.size() : std::min(all.size(), first + 16);
    return std::vector<Case>(all.begin() + first, all.begin() + end);
}

TEST_P(FailureSweepTest, EachFailurePointLeavesTheNoteOrWritesTheGoodResult) {
    for (const Case& c : GroupCases(GetParam())) {
        Sweep(c);
        // The remaining cases of the group are skipped after a failure; the other groups still run
        // as separate tests.
        if (HasFailure()) return;
    }
}

// The end of the range is excluded, so the parameters are 0 to kGroups - 1.
INSTANTIATE_TEST_SUITE_P(Groups, FailureSweepTest, ::testing::Range(0, kGroups));

}  // namespace
